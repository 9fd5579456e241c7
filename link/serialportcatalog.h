// The serial ports present on this computer, as the port window lists them.
#pragma once

#include <QList>
#include <QString>

namespace tk4 {

struct SerialPortEntry
{
    QString device;      // the system location: /dev/ttyUSB0, COM3, ...
    QString description; // what the driver or the adapter says it is
    QString manufacturer;
    QString serialNumber;
    QString usbId;      // "0403:6001" (vendor:product, hex) for a USB adapter, else empty
    QString stableName; // Linux: /dev/serial/by-id/... pointing to the device, else empty

    friend bool operator==(const SerialPortEntry &, const SerialPortEntry &) = default;
};

// Where the port list comes from; tests put a list of their own here.
class SerialPortCatalog
{
public:
    virtual ~SerialPortCatalog() = default;
    virtual QList<SerialPortEntry> ports() const = 0;
};

// The operating system's list (QSerialPortInfo), sorted by device.
class SystemSerialPortCatalog : public SerialPortCatalog
{
public:
    QList<SerialPortEntry> ports() const override;
};

// The name under `byIdDir` (on Linux /dev/serial/by-id, where udev keeps one link per USB
// serial adapter, named after its maker, model and serial number) whose target is `device`;
// empty when there is none. The link stays the same whatever ttyUSB number the adapter gets.
QString stableDeviceName(const QString &device,
                         const QString &byIdDir = QStringLiteral("/dev/serial/by-id"));

// "0403:6001": four hex digits each.
QString usbIdText(quint16 vendor, quint16 product);

} // namespace tk4
