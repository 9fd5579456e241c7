// Files of the user's: saved whole or not at all, read up to a limit, and the cause of a
// failure in Czech. QtCore only.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace tk4 {

// The cause of a failed system call on a file, in Czech, lower case, to follow a colon:
// "na disku není místo", "disk je jen pro čtení", "složka neexistuje", ... `systemError` is
// errno (on Windows the code of GetLastError).
QString fileErrorCause(int systemError);

// The cause of a failed read of a file, in Czech, lower case, to follow a colon: "soubor
// neexistuje", "ke čtení souboru nemáte oprávnění", "zvolená cesta je složka, ne soubor", ...
QString fileReadErrorCause(int systemError);

// The cause of the last failed call on `file`: errno (GetLastError) when the call set it
// (clear it before the call), else what the file's error says.
QString lastFileErrorCause(const QFileDevice &file);

// Saves a new file in place of `path`: the bytes go into a temporary file beside it,
// unbuffered, so that every write's failure shows at once; then the file is flushed and
// synced to the disk, and only then renamed over `path` (and the folder synced). An old
// file at `path` stays as it was unless all of that worked; a failure drops the temporary
// file. Each step returns false on failure, cause() says why.
class WholeFileWriter
{
public:
    explicit WholeFileWriter(const QString &path);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    [[nodiscard]] bool open();
    // Appends `bytes`; may be called any number of times between open and commit.
    [[nodiscard]] bool write(const QByteArray &bytes);
    // Flush, sync, rename. After it the file at `path` holds every byte written.
    [[nodiscard]] bool commit();

    // Why the last step failed, in Czech (as fileErrorCause).
    QString cause() const { return m_cause; }

private:
    bool fail();

    QSaveFile m_file;
    QString m_cause;
};

// A new or renamed file's name is on the disk only once its folder is synced too (POSIX;
// nothing elsewhere, where the file system keeps names itself).
void syncFolderOf(const QString &path);

// `bytes` as the whole file `path` (WholeFileWriter). Returns an empty string when the file
// is on the disk, else the cause in Czech.
[[nodiscard]] QString writeWholeFile(const QString &path, const QByteArray &bytes);

// A file read up to a limit.
struct LimitedRead
{
    QByteArray bytes;        // at most limit + 1 bytes
    QString error;           // why the file could not be opened or read, in Czech
    bool openFailed = false; // error is the open's
    bool tooLarge = false;   // more than `limit` bytes: the source was not read to its end

    bool ok() const { return error.isEmpty() && !tooLarge; }
};

// Reads `path` to its end, but never more than `limit` + 1 bytes, whatever its size says:
// a device (/dev/zero) or a pipe that never ends reports 0 as its size.
LimitedRead readFileUpTo(const QString &path, qint64 limit);

} // namespace tk4
