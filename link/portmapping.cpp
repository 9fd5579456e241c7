#include "portmapping.h"

namespace tk4 {

std::unique_ptr<QSettings> openToolSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("QD"), QStringLiteral("TK4"));
}

QString portDevice(int index)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(index + 1);
#else
    const auto settings = openToolSettings();
    const QString path =
        settings->value(QStringLiteral("Devices/Com%1").arg(index + 1)).toString().trimmed();
    return path.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(index) : path;
#endif
}

} // namespace tk4
