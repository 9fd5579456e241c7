/*
 * Saves a file under a temporary name and renames it into place, reads a file up to a limit, and
 * turns system error codes into Czech causes. WholeFileWriter goes open(), write(), commit(), and
 * writeWholeFile() runs these in one go. The causes rest on the system's last error, which is
 * shared by all calls of the thread: it is cleared before a call and has to be read right after
 * that call fails.
 */
#include "fileio.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
// mingw-w64 before version 11 lacks it (winerror.h: 433, "A device which does not exist was
// specified").
#ifndef ERROR_NO_SUCH_DEVICE
#define ERROR_NO_SUCH_DEVICE 433L
#endif
#endif

namespace tk4 {

// Worded for writing: ENOENT means a missing folder, as the file itself would be created. A code
// without its own wording is told by number: 5000 gives "chyba systému 5000".
QString fileErrorCause(int systemError)
{
#ifdef Q_OS_WIN
    switch (DWORD(systemError)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("na disku není místo");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("k zápisu do souboru nemáte oprávnění nebo ho má otevřený jiný "
                              "program");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("disk je chráněn proti zápisu");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("složka neexistuje");
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_INVALID:
    case ERROR_GEN_FAILURE:
    case ERROR_NO_SUCH_DEVICE:
        return QStringLiteral("disk nebo zařízení není dostupné (byl odpojen?)");
    default:
        return QStringLiteral("chyba systému %1").arg(systemError);
    }
#else
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota is told to the user as a full disk; the guard is for systems that do not
    // define the code.
    case EDQUOT:
#endif
        return QStringLiteral("na disku není místo");
    case EFBIG:
        return QStringLiteral("soubor dosáhl největší povolené velikosti");
    case EACCES:
    case EPERM:
        return QStringLiteral("k zápisu do souboru nemáte oprávnění");
    case EROFS:
        return QStringLiteral("disk je jen pro čtení");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("složka neexistuje");
    case EISDIR:
        return QStringLiteral("zvolená cesta je složka, ne soubor");
    case EIO:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("disk nebo zařízení není dostupné (byl odpojen?)");
    default:
        return QStringLiteral("chyba systému %1").arg(systemError);
    }
#endif
}

// Words only the codes that need another text for a reader and leaves the rest to
// fileErrorCause(). ENOENT is "soubor neexistuje" here but "složka neexistuje" there, while EIO
// has one wording for both.
QString fileReadErrorCause(int systemError)
{
#ifdef Q_OS_WIN
    switch (DWORD(systemError)) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("soubor neexistuje");
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("složka neexistuje");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("ke čtení souboru nemáte oprávnění nebo ho má otevřený jiný "
                              "program");
    default:
        return fileErrorCause(systemError);
    }
#else
    switch (systemError) {
    case ENOENT:
        return QStringLiteral("soubor neexistuje");
    case ENOTDIR:
        return QStringLiteral("složka v cestě neexistuje");
    case EACCES:
    case EPERM:
        return QStringLiteral("ke čtení souboru nemáte oprávnění");
    default:
        return fileErrorCause(systemError);
    }
#endif
}

// A system code other than 0 goes before file.error(), as it is more exact. Another system call
// can change that code, so nothing may come between the failure and this call.
QString lastFileErrorCause(const QFileDevice &file)
{
#ifdef Q_OS_WIN
    if (const DWORD err = GetLastError(); err != 0)
        return fileErrorCause(int(err));
#else
    if (errno != 0)
        return fileErrorCause(errno);
#endif
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("k zápisu do souboru nemáte oprávnění");
    case QFileDevice::ResourceError:
        return QStringLiteral("na disku není místo");
    default:
        return QStringLiteral("soubor nelze zapsat");
    }
}

namespace {

// Clears the system's last error before a call whose failure is asked about.
void clearSystemError()
{
    // A successful call need not reset errno, so without this an older failure could be named as
    // the cause.
    errno = 0;
#ifdef Q_OS_WIN
    SetLastError(0);
#endif
}

} // namespace

// A folder that cannot be opened or synced is passed over without a report. It is opened for
// reading because POSIX does not open a folder for writing.
void syncFolderOf(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

WholeFileWriter::WholeFileWriter(const QString &path) : m_file(path) {}

// After a successful commit() the file is closed and nothing is left to cancel; this serves a
// writer dropped between open() and commit().
WholeFileWriter::~WholeFileWriter()
{
    if (m_file.isOpen())
        m_file.cancelWriting(); // the temporary file goes, the old file stays
}

bool WholeFileWriter::fail()
{
    // Taken first, before any further call on the file can change the system's error.
    m_cause = lastFileErrorCause(m_file);
    m_file.cancelWriting();
    return false;
}

bool WholeFileWriter::open()
{
    const QFileInfo target(m_file.fileName());
    if (target.isDir()) {
        m_cause = QStringLiteral("zvolená cesta je složka, ne soubor");
        return false;
    }
    // An existing file that may not be written is not replaced either.
#ifdef Q_OS_UNIX
    if (target.exists() && ::access(QFile::encodeName(target.filePath()).constData(), W_OK) != 0) {
        // Only EACCES is told as a read-only file. Another code keeps its own wording, as EROFS
        // does with "disk je jen pro čtení".
        m_cause =
            errno == EACCES ? QStringLiteral("soubor je jen pro čtení") : fileErrorCause(errno);
        return false;
    }
#else
    if (target.exists() && !target.isWritable()) {
        m_cause = QStringLiteral("soubor je jen pro čtení");
        return false;
    }
#endif
    clearSystemError();
    // Unbuffered: the buffer of a small file would be written only inside commit(), whose
    // failure Qt 6.4 does not see before it renames the short file over the old one.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_cause = lastFileErrorCause(m_file);
        return false;
    }
    return true;
}

bool WholeFileWriter::write(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return false;
    clearSystemError();
    // Fewer bytes taken than given is a failure too, as a shortened file must not get to the
    // rename. Empty `bytes` give 0 of 0 and pass.
    if (m_file.write(bytes) != bytes.size())
        return fail();
    return true;
}

// The order matters: the data are synced under the temporary name before the rename, so that a
// power cut does not leave the final name on a file whose contents never got to the disk. Without
// an open file it returns false and sets no cause.
bool WholeFileWriter::commit()
{
    if (!m_file.isOpen())
        return false;
    clearSystemError();
    if (!m_file.flush())
        return fail();
#ifdef Q_OS_UNIX
    int synced;
    do {
        // A signal can interrupt the sync, which is then started again.
        synced = ::fsync(m_file.handle());
    } while (synced != 0 && errno == EINTR);
    // EINVAL: a file system that cannot sync; what it holds is as far as it goes.
    if (synced != 0 && errno != EINVAL)
        return fail();
#endif
#ifdef Q_OS_WIN
    // FlushFileBuffers() takes a Win32 handle, while handle() gives a C runtime descriptor.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return fail();
#endif
    // A sync that ended in EINVAL has left errno set; uncleared, it could be given as the cause of
    // a failed rename.
    clearSystemError();
    if (!m_file.commit()) {
        m_cause = lastFileErrorCause(m_file);
        return false;
    }
#ifdef Q_OS_UNIX
    // The new file is already in place, so a folder that fails to sync does not turn the result
    // into false.
    syncFolderOf(m_file.fileName());
#endif
    return true;
}

QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    WholeFileWriter file(path);
    // Stops at the first step that fails, whose cause is returned below; the destructor then
    // cancels what was begun.
    if (file.open() && file.write(bytes) && file.commit())
        return {};
    return file.cause();
}

// Reading one byte past the limit tells a full file from one too large. With a limit of 10, a file
// of 10 bytes ends at an empty read and is accepted; one of 1000 stops at 11 bytes and is too
// large.
LimitedRead readFileUpTo(const QString &path, qint64 limit)
{
    LimitedRead out;
    QFile file(path);
    // The system's error of the call that failed, in Czech.
    auto readCause = [] {
#ifdef Q_OS_WIN
        if (const DWORD err = GetLastError(); err != 0)
            return fileReadErrorCause(int(err));
#else
        if (errno != 0)
            return fileReadErrorCause(errno);
#endif
        return QStringLiteral("soubor nelze přečíst");
    };
    // The system's open() accepts a folder for reading on POSIX, so a folder is told apart
    // beforehand.
    if (QFileInfo(path).isDir()) {
        out.openFailed = true;
        out.error = QStringLiteral("zvolená cesta je složka, ne soubor");
        return out;
    }
    clearSystemError();
    if (!file.open(QIODevice::ReadOnly)) {
        out.openFailed = true;
        out.error = readCause();
        return out;
    }
    // Not by size(): 0 for a device or a pipe. A pipe gives what its writer has written so
    // far, so read until its end or until the limit is passed.
    while (out.bytes.size() <= limit) {
        const QByteArray part = file.read(limit + 1 - out.bytes.size());
        // An empty part is either the end or an error, and file.error() tells which. Bytes read
        // before an error stay in the result.
        if (part.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                out.error = readCause();
            break;
        }
        out.bytes += part;
    }
    out.tooLarge = out.bytes.size() > limit;
    return out;
}

} // namespace tk4
