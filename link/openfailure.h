// Why a serial port could not be opened, in words a technician can act on.
#pragma once

#include <QSerialPort>
#include <QString>

#include <optional>

namespace tk4 {

enum class OpenFailure {
    None,                // it opened
    NotFound,            // no such device: the adapter is not plugged in, or the path is wrong
    AccessDenied,        // the user may not use the device
    Busy,                // another program has the port open
    NotSerial,           // the path is no serial port (a file, a device of another kind)
    LineSettingsRefused, // the port opened but refuses 2400 baud 8O1 (a server: a setting)
    HostNotFound,        // a network port: the host name is not known
    ConnectionRefused,   // a network port: nothing takes connections there
    ServerTimedOut,      // a network port: no connection or no acknowledgement in time
    ServerClosed,        // a network port: the server closed the connection at once
    Other,
};

// The kind of failure behind the error a QSerialPort reports after a failed open of
// `device`. QSerialPort says PermissionError both for a device the user may not open and for
// one that another program holds (its lock file, or the device's exclusive mode); on Unix the
// device's own permissions tell them apart. On Windows a port in use is refused as "access
// denied", so there it always counts as busy.
OpenFailure classifyOpenFailure(const QString &device, QSerialPort::SerialPortError error);

// "Port lze znovu vybrat v okně Komunikace."
QString windowPortChoiceHint();

// The cause as a Czech text for the message box (below "Nejde inicializovat ... port");
// empty for OpenFailure::None. `portChoiceHint` tells where the port is chosen again after a
// missing device: the window's port window, or tk4ctl's option.
QString describeOpenFailure(const QString &device, OpenFailure kind,
                            const QString &portChoiceHint = windowPortChoiceHint());

// What stands between the user and a device node that refused access (Unix): whether its
// group may read and write it, and whether the user belongs to that group in this process
// (the groups it was started with) or only in the group database (added since the login).
struct DeviceAccess
{
    QString group;            // the node's group: its name, or its number without one
    bool groupIsRoot = false; // the group root (number 0)
    bool groupMayReadWrite = false;
    bool memberInProcess = false;  // the process carries the group
    bool memberInDatabase = false; // the group database lists the user in it
};

// Read off the system for `device` (the link followed) and the current user; nullopt when
// the node cannot be read, and always elsewhere than on Unix.
std::optional<DeviceAccess> readDeviceAccess(const QString &device);

// The advice after "K zařízení ... nemáte přístup.": join the group only when the group may
// read and write the device and the user is not in it; log out and in when the user is in it
// only since the login; otherwise the device's own permissions are too tight.
QString describeAccessDenied(const QString &device, const std::optional<DeviceAccess> &access);

} // namespace tk4
