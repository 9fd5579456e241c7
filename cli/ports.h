// The ports tk4ctl talks to: the -p values resolved to devices, the port chosen in the
// window's settings when there is none, and the serial ports of the system.
#pragma once

#include "serialportcatalog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::cli {

struct PortTarget
{
    QString name;   // as results name it: "COM1".."COM8", or the device as given
    QString device; // what is opened
};

// 0 for "COM1" ... 7 for "COM8", in any case; nothing for any other text.
std::optional<int> comIndex(const QString &text);

// Where tk4ctl's user chooses the port again, at the end of a missing device's cause.
QString portChoiceHint();

// The values of -p (each one port, or several separated by commas): COM1..COM8 map as the
// window maps them (portDevice); another COM name (COM9, COM0) is refused except on Windows,
// where it is the name of a port; anything else is a device. Without values: the port chosen
// in the window's settings ("ComPort", COM1 when there is none). Refuses an empty item and a
// port given twice, also under two names (COM1 and the device it maps to).
QList<PortTarget> resolvePorts(const QStringList &values);

// A port of the list: the port as the system reports it, and the choices that open it.
struct ListedPort
{
    SerialPortEntry port;
    QStringList com; // the choices COM1..COM8 that open this device
};

// The system's serial ports as the port window lists them (SystemSerialPortCatalog, in the
// order of their devices), and after them the devices that a choice of the window's settings
// maps to explicitly ("Devices/Com<k>") when the system does not list them (a simulator's
// pseudo-terminal, a symbolic link).
QList<ListedPort> listSerialPorts();

// What `find` tries without -p: every listed port and the device of each choice COM1..COM8
// that exists, each once.
QList<PortTarget> findCandidates();

} // namespace tk4::cli
