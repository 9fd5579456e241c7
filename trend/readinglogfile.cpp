/*
 * Appends readings to a CSV log line by line, syncing each one, and exports a whole series in one
 * go. open() accepts a file only if it is empty or starts with the header of the chosen dialect;
 * follow() then feeds new readings to append(), which formats them for writeLine(). Errors travel
 * as strings, empty for success. A failed append closes the file but keeps the connection, whose
 * handler skips readings until the next open(). The export shares none of this state.
 */
#include "readinglogfile.h"

#include "fileio.h"
#include "measurementseries.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace tk4 {

namespace {

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString openFailed(const QString &path, const QString &reason)
{
    return QStringLiteral("Záznam měření do souboru %1 nelze spustit: %2.")
        .arg(nativePath(path), reason);
}

} // namespace

ReadingLogFile::ReadingLogFile(QObject *parent) : QObject(parent) {}

ReadingLogFile::~ReadingLogFile()
{
    // Closed directly, not through stop(), so no activeChanged is emitted during destruction.
    if (m_file.isOpen())
        m_file.close();
}

QString ReadingLogFile::open(const QString &path, CsvDialect dialect)
{
    // A running log ends here even if the new file is then refused.
    close();
    const QByteArray header = formatCsvHeader(dialect);
    // Asked before the open below, which creates a missing file.
    const bool existed = QFileInfo::exists(path);
    if (QFileInfo(path).isDir())
        return openFailed(path, QStringLiteral("zvolená cesta je složka, ne soubor"));

    m_file.setFileName(path);
    // A successful call need not reset errno, so an older value could otherwise pass for the cause
    // of this failure.
    errno = 0;
    // Append puts each write at the end of the file. Unbuffered matters because writeLine() on
    // Unix writes to the descriptor itself, past any buffer of QFile.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return openFailed(path, lastFileErrorCause(m_file));

    m_needsLineEnd = false;
    const qint64 size = m_file.size();
    if (size > 0) {
        // m_file is open for writing only, so the header is read through a second handle.
        QFile reader(path);
        if (!reader.open(QIODevice::ReadOnly)) {
            m_file.close();
            return openFailed(path, QStringLiteral("soubor nelze přečíst"));
        }
        // The limit keeps a big file without line ends from being read whole.
        QByteArray first = reader.readLine(64 * 1024);
        const bool firstTerminated = first.endsWith('\n');
        if (firstTerminated)
            first.chop(1);
        if (first.endsWith('\r'))
            first.chop(1);
        // sizeof counts the closing zero of the string, hence the - 1: only the line end itself is
        // taken off the header.
        if (first != header.chopped(qsizetype(sizeof CsvLineEnd) - 1)) {
            m_file.close();
            CsvDialect other;
            if (csvDialectOfHeader(first, &other)) {
                return QStringLiteral("Soubor %1 obsahuje záznam ve formátu „%2“. Do něj se "
                                      "nepřipojí záznam ve formátu „%3“, aby se formáty "
                                      "nesmíchaly. Zvolte formát „%2“ nebo jiný soubor.")
                    .arg(nativePath(path), csvDialectName(other), csvDialectName(dialect));
            }
            return QStringLiteral("Soubor %1 není záznam měření: jeho první řádek není "
                                  "hlavička záznamu ve formátu „%2“. Aby se data nesmíchala, "
                                  "nic se do něj nezapíše. Zvolte jiný soubor.")
                .arg(nativePath(path), csvDialectName(dialect));
        }
        // A file may end in the middle of a line, after the header or after a partly written
        // reading. The next append() then starts with a line end, so the new reading does not run
        // into the old text.
        m_needsLineEnd = !firstTerminated;
        if (firstTerminated && reader.seek(size - 1))
            m_needsLineEnd = reader.read(1) != "\n";
    }

    m_path = path;
    m_dialect = dialect;
    m_linesWritten = 0;
    // An existing file that is empty gets the header as well. It is not counted in m_linesWritten.
    if (size == 0) {
        const QString reason = writeLine(header);
        if (!reason.isEmpty()) {
            m_file.close();
            return openFailed(path, reason);
        }
    }
#ifdef Q_OS_UNIX
    // Syncing a new file does not cover its entry in the folder, which needs a sync of its own.
    if (!existed)
        syncFolderOf(path);
#else
    Q_UNUSED(existed)
#endif
    emit activeChanged(true);
    return {};
}

QString ReadingLogFile::append(const MeasurementSample &sample)
{
    if (!m_file.isOpen())
        return QStringLiteral("Záznam měření neběží.");
    QByteArray line = formatCsvLine(sample, m_dialect);
    // Sent together with the reading; the flag is cleared only after success.
    if (m_needsLineEnd)
        line.prepend(CsvLineEnd);
    const QString reason = writeLine(line);
    if (!reason.isEmpty()) {
        const QString message =
            QStringLiteral("Zápis záznamu měření do souboru %1 selhal: %2. Záznam byl "
                           "zastaven; řádky zapsané dříve v souboru zůstaly.")
                .arg(nativePath(m_path), reason);
        // Emits activeChanged(false), so listeners hear of the stop before follow() emits
        // writeFailed.
        stop();
        return message;
    }
    m_needsLineEnd = false;
    ++m_linesWritten;
    return {};
}

// The line in one write, then synced to the disk. A line that went only in part is cut off.
QString ReadingLogFile::writeLine(const QByteArray &line)
{
    // The length to go back to if only part of the line gets written.
    const qint64 before = m_file.size();
#ifdef Q_OS_UNIX
    const int fd = m_file.handle();
    const char *data = line.constData();
    qsizetype left = line.size();
    int err = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        // No progress without an error is treated as a full disk; otherwise the loop could run
        // forever.
        if (written == 0) {
            err = ENOSPC;
            break;
        }
        data += written;
        left -= written;
    }
    if (left > 0) {
        if (left < line.size()) {
            // Should the cut fail too, the next run starts on a new line after the part.
            const bool cut = ::ftruncate(fd, before) == 0;
            Q_UNUSED(cut)
        }
        return fileErrorCause(err);
    }
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    // A device without a disk cache (a pipe, /dev/null) has nothing to sync.
    if (synced != 0 && errno != EINVAL && errno != EROFS)
        return fileErrorCause(errno);
    return {};
#else
    SetLastError(0);
    const qint64 written = m_file.write(line);
    if (written != line.size()) {
        const QString reason = lastFileErrorCause(m_file);
        if (written > 0)
            m_file.resize(before);
        return reason;
    }
#ifdef Q_OS_WIN
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return lastFileErrorCause(m_file);
#else
    if (!m_file.flush())
        return lastFileErrorCause(m_file);
#endif
    return {};
#endif
}

void ReadingLogFile::close()
{
    // Without a running log no activeChanged(false) is emitted.
    if (!m_file.isOpen())
        return;
    stop();
}

void ReadingLogFile::stop()
{
    m_file.close();
    emit activeChanged(false);
}

void ReadingLogFile::follow(const MeasurementSeries *series)
{
    // The old connection goes first, or a reading would be appended once per connection. A null
    // series only ends the following; the file stays open.
    disconnect(m_connection);
    if (!series)
        return;
    m_connection = connect(series, &MeasurementSeries::sampleAdded, this,
                           [this](const MeasurementSample &sample) {
                               if (!isOpen())
                                   return;
                               const QString message = append(sample);
                               if (!message.isEmpty())
                                   emit writeFailed(message);
                           });
}

QString exportCsv(const MeasurementSeries &series, const QString &path, CsvDialect dialect)
{
    WholeFileWriter file(path);
    // Holds `file` by reference, so the cause is the one at the time of the failure.
    const auto failed = [&path, &file] {
        return QStringLiteral("Měření nelze uložit do souboru %1: %2.")
            .arg(nativePath(path), file.cause());
    };
    if (!file.open())
        return failed();
    QByteArray chunk = formatCsvHeader(dialect);
    for (qsizetype i = 0; i < series.size(); ++i) {
        chunk += formatCsvLine(series.at(i), dialect);
        // Written in pieces of about 1 MiB, so a long series is not held as one text; the last
        // sample sends the rest.
        if (chunk.size() >= 1 << 20 || i + 1 == series.size()) {
            if (!file.write(chunk))
                return failed(); // the temporary file is dropped, the old one kept
            chunk.clear();
        }
    }
    // The loop does not run for an empty series, so its header is written here.
    if (series.isEmpty() && !file.write(chunk))
        return failed();
    if (!file.commit())
        return failed();
    return {};
}

} // namespace tk4
