// The folder where QSerialPort puts its lock file (LCK..name) at every open of a port, and the
// file system it is on: on tmpfs (as a usual Debian installation has /run/lock) the lock file
// costs next to nothing; on a disk file system its fdatasync costs milliseconds an open.
#pragma once

#include <QString>

namespace bench {

struct LockFolder
{
    QString path;       // the folder QSerialPort chooses, as it names it ("/var/lock")
    QString resolved;   // with symbolic links resolved ("/run/lock")
    QString fileSystem; // "tmpfs", "ext2/3/4", ... or the magic number in hex
    bool onTmpfs = false;
};

// The first folder of QSerialPort's own list that is readable and writable, as it picks one.
LockFolder portLockFolder();

// "/var/lock -> /run/lock (ext2/3/4)"
QString describe(const LockFolder &folder);

} // namespace bench
