// Why a serial port could not be opened, in words a technician can act on.
#pragma once

#include <QSerialPort>
#include <QString>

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

// The cause as a Czech text for the message box (below "Nejde inicializovat ... port");
// empty for OpenFailure::None.
QString describeOpenFailure(const QString &device, OpenFailure kind);

// Unix: the group that owns the device node (the link followed), e.g. "dialout"; its number
// when the group has no name; empty when the node cannot be read. Empty elsewhere.
QString deviceGroupName(const QString &device);

} // namespace tk4
