/*
 * Turns the serial ports that QSerialPortInfo reports into entries for display, sorted by name and
 * number. ports() fills one entry per port and on Linux has stableDeviceName() find its lasting
 * link by comparing resolved paths. Nothing is kept between calls, so a later call sees adapters
 * plugged in since.
 */
#include "serialportcatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

namespace tk4 {

QString usbIdText(quint16 vendor, quint16 product)
{
    return QStringLiteral("%1:%2")
        .arg(vendor, 4, 16, QLatin1Char('0'))
        .arg(product, 4, 16, QLatin1Char('0'));
}

QString stableDeviceName(const QString &device, const QString &byIdDir)
{
    // Both sides are compared fully resolved, so a relative link such as ../../ttyUSB0 matches
    // /dev/ttyUSB0. An empty path (no such device) must stop here: a dangling link resolves to
    // empty too and would match.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir dir(byIdDir);
    // QDir::System lists links whose target is a device node (or is missing).
    const QFileInfoList links =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return {};
}

QList<SerialPortEntry> SystemSerialPortCatalog::ports() const
{
    QList<SerialPortEntry> out;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry e;
        e.device = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            e.usbId = usbIdText(info.vendorIdentifier(), info.productIdentifier());
#ifdef Q_OS_LINUX
        e.stableName = stableDeviceName(e.device);
#endif
        out << e;
    }
    // COM2 before COM10, ttyUSB2 before ttyUSB10.
    const auto split = [](const QString &device) {
        // COM10 splits into (COM, 10) and sorts after (COM, 2); a name without trailing digits
        // gets the number 0.
        qsizetype i = device.size();
        while (i > 0 && device[i - 1].isDigit())
            --i;
        return std::pair{device.left(i), device.mid(i).toULongLong()};
    };
    std::sort(out.begin(), out.end(), [&](const SerialPortEntry &a, const SerialPortEntry &b) {
        return split(a.device) < split(b.device);
    });
    return out;
}

} // namespace tk4
