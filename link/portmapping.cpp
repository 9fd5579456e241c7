#include "portmapping.h"

namespace tk4 {

std::unique_ptr<QSettings> openToolSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("QD"), QStringLiteral("TK4"));
    // The current user's own values only: no system-wide file, no organisation-wide default.
    settings->setFallbacksEnabled(false);
    return settings;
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
