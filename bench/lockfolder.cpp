/*
 * Probes a fixed list of folders in order, takes the first usable one and asks the kernel which
 * file system holds it. The result is filled in stages, so a failed step returns what is known so
 * far: an empty path when no folder fits, an empty file system name when statfs fails. The text
 * form relies on the empty path to tell the first case.
 */
#include "lockfolder.h"

#include <QFileInfo>
#include <QStringList>

#include <sys/vfs.h>

namespace bench {

LockFolder portLockFolder()
{
    // QSerialPort's order of lock folders on Unix (qserialport_unix.cpp).
    static const QStringList candidates = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
    };
    LockFolder folder;
    for (const QString &c : candidates) {
        const QFileInfo info(c);
        // All three tests follow symbolic links, so a link to a writable folder qualifies under
        // its own name.
        if (info.isDir() && info.isReadable() && info.isWritable()) {
            folder.path = c;
            folder.resolved = info.canonicalFilePath();
            break;
        }
    }
    if (folder.path.isEmpty())
        return folder;
    struct statfs fs
    {
    };
    if (::statfs(folder.resolved.toLocal8Bit().constData(), &fs) != 0)
        return folder;
    // The field is signed on common platforms; in 32 bits 0x9123683E would be negative, so the
    // value is compared as unsigned.
    const auto magic = static_cast<unsigned long>(fs.f_type);
    switch (magic) {
    case 0x01021994UL:
        folder.fileSystem = QStringLiteral("tmpfs");
        folder.onTmpfs = true;
        break;
    case 0xEF53UL:
        folder.fileSystem = QStringLiteral("ext2/3/4");
        break;
    case 0x58465342UL:
        folder.fileSystem = QStringLiteral("xfs");
        break;
    case 0x9123683EUL:
        folder.fileSystem = QStringLiteral("btrfs");
        break;
    case 0x794C7630UL:
        folder.fileSystem = QStringLiteral("overlay");
        break;
    default:
        // An unlisted type stays identifiable: 4660 becomes "0x1234".
        folder.fileSystem = QStringLiteral("0x%1").arg(magic, 0, 16);
    }
    return folder;
}

QString describe(const LockFolder &folder)
{
    if (folder.path.isEmpty())
        return QStringLiteral("none found");
    const QString where = folder.resolved == folder.path
                              ? folder.path
                              : QStringLiteral("%1 -> %2").arg(folder.path, folder.resolved);
    return QStringLiteral("%1 (%2)").arg(where, folder.fileSystem);
}

} // namespace bench
