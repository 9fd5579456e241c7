/*
 * Turns a failed open of a local serial port into a cause, and the cause into Czech text for the
 * user. The error code of QSerialPort alone is too coarse, so on Unix the device file is examined
 * as well. When access is denied, the file's group and mode are compared with the groups of the
 * process and with the group database, and the advice follows from that comparison. Nothing is
 * kept between calls: the text for a denied device reads the file again, so it describes the state
 * at that moment and not at the failed open.
 */
#include "openfailure.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tk4 {

// Expects the error left by the failed open. The file checks run after the attempt, so a device
// unplugged in between can come out as NotFound.
OpenFailure classifyOpenFailure(const QString &device, QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
        return OpenFailure::None;
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::OpenError:
        return OpenFailure::Busy;
    case QSerialPort::PermissionError: {
#ifdef Q_OS_UNIX
        // PermissionError stands both for missing rights and for a port held by another program.
        // If the file exists and this user may read and write it, rights were not the obstacle and
        // the port counts as busy.
        const QByteArray path = QFile::encodeName(device);
        if (::access(path.constData(), F_OK) != 0)
            return OpenFailure::NotFound;
        return ::access(path.constData(), R_OK | W_OK) == 0 ? OpenFailure::Busy
                                                            : OpenFailure::AccessDenied;
#else
        Q_UNUSED(device);
        return OpenFailure::Busy;
#endif
    }
    case QSerialPort::UnsupportedOperationError:
        return OpenFailure::NotSerial;
    default:
        break;
    }
#ifdef Q_OS_UNIX
    // A file or a device of another kind opens and then refuses the terminal settings.
    struct stat st
    {
    };
    // stat() follows symbolic links, so a link to a port is judged by its target. If stat() itself
    // fails, the cause stays Other.
    if (::stat(QFile::encodeName(device).constData(), &st) == 0 && !S_ISCHR(st.st_mode))
        return OpenFailure::NotSerial;
#endif
    return OpenFailure::Other;
}

// Returns nullopt when the device cannot be examined; describeAccessDenied() then gives its first
// sentence without advice.
std::optional<DeviceAccess> readDeviceAccess(const QString &device)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return std::nullopt;
    DeviceAccess access;
    const group *g = ::getgrgid(st.st_gid);
    // A group id without an entry in the database is shown as its number, so the text still has
    // something to name.
    access.group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    access.groupIsRoot = st.st_gid == 0;
    // Both bits are needed: mode 0660 passes, 0640 does not.
    access.groupMayReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    // The groups this process carries: they decide the access, whatever the database says.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    // The first call only asked for the count. If either call fails, the list is empty and only
    // the effective group counts below.
    if (count > 0 && ::getgroups(count, groups.data()) < 0)
        groups.clear();
    // POSIX leaves open whether getgroups() includes the effective group, so that one is compared
    // separately.
    access.memberInProcess = ::getegid() == st.st_gid ||
                             std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();

    // The group database: the user's primary group or a member list that names the user.
    if (const passwd *pw = ::getpwuid(::geteuid())) {
        // The primary group is compared by id because a group's member list often leaves out users
        // who have it as primary.
        access.memberInDatabase = pw->pw_gid == st.st_gid;
        // The list ends with a null pointer; without a group entry the loop does not run. It reads
        // storage owned by getgrgid(), so no other group lookup may come between that call and
        // this loop.
        for (char **member = g ? g->gr_mem : nullptr; member && *member; ++member) {
            if (std::strcmp(*member, pw->pw_name) == 0)
                access.memberInDatabase = true;
        }
    }
    return access;
#else
    Q_UNUSED(device);
    return std::nullopt;
#endif
}

// The order of the tests matters, as each later text relies on the earlier ones having failed.
// With mode 0660 and a group the user is not in, the usermod advice appears; once the user is
// added but has not logged in again, the database knows it and the process does not, so the text
// asks for a new login.
QString describeAccessDenied(const QString &device, const std::optional<DeviceAccess> &access)
{
    QString text = QStringLiteral("K zařízení %1 nemáte přístup.").arg(device);
    if (!access)
        return text;
    const QString &group = access->group;
    // Tested before membership, so the usermod command below is never offered for the root group.
    if (access->groupIsRoot)
        return text + QStringLiteral(" Zařízení patří jen správci (skupina root); "
                                     "požádejte správce počítače o přístup.");
    if (!access->groupMayReadWrite)
        return text + QStringLiteral(" Zařízení patří skupině %1, ale ani ta k němu nemá právo "
                                     "čtení a zápisu: oprávnění zařízení jsou příliš úzká. "
                                     "Požádejte správce počítače, ať je rozšíří.")
                          .arg(group);
    if (access->memberInProcess)
        return text + QStringLiteral(" Do skupiny %1, které zařízení patří, už patříte, a přesto "
                                     "přístup nemáte: oprávnění zařízení jsou příliš úzká. "
                                     "Požádejte správce počítače o přístup.")
                          .arg(group);
    if (access->memberInDatabase)
        return text + QStringLiteral(" Do skupiny %1, které zařízení patří, jste přidáni, ale "
                                     "platí to až od příštího přihlášení: odhlaste se a znovu "
                                     "přihlaste.")
                          .arg(group);
    // One arg() call fills both places marked %1.
    return text + QStringLiteral(" Zařízení patří skupině %1; přidejte se do ní "
                                 "příkazem\n    sudo usermod -aG %1 $USER\n"
                                 "a pak se odhlaste a znovu přihlaste.")
                      .arg(group);
}

QString windowPortChoiceHint()
{
    return QStringLiteral("Port lze znovu vybrat v okně Komunikace.");
}

QString describeOpenFailure(const QString &device, OpenFailure kind, const QString &portChoiceHint)
{
    switch (kind) {
    case OpenFailure::None:
        return {};
    case OpenFailure::NotFound: {
        QString text =
            QStringLiteral("Zařízení %1 neexistuje. Je USB adaptér připojen?").arg(device);
        // Only this cause uses the hint; a caller without a window to choose the port in can pass
        // an empty string.
        if (!portChoiceHint.isEmpty())
            text += QLatin1Char(' ') + portChoiceHint;
        return text;
    }
    case OpenFailure::AccessDenied:
        return describeAccessDenied(device, readDeviceAccess(device));
    case OpenFailure::Busy:
        return QStringLiteral("Port %1 používá jiný program (jiné okno TK4_KONF, terminál, "
                              "...). Ukončete jej a zkuste to znovu.")
            .arg(device);
    case OpenFailure::NotSerial:
        return QStringLiteral("%1 není sériový port.").arg(device);
    case OpenFailure::LineSettingsRefused:
        return QStringLiteral("Port %1 nepřijal nastavení 2400 Bd, 8 datových bitů, lichá "
                              "parita, 1 stop bit; tento adaptér je neumí.")
            .arg(device);
    // These share the general sentence with Other, so a caller that wants the network cause must
    // ask the connection for it.
    case OpenFailure::HostNotFound:
    case OpenFailure::ConnectionRefused:
    case OpenFailure::ServerTimedOut:
    case OpenFailure::ServerClosed:
        // A network port's cause is told by its connection (describeNetworkFailure).
    case OpenFailure::Other:
        break;
    }
    return QStringLiteral("Port %1 se nepodařilo otevřít.").arg(device);
}

} // namespace tk4
