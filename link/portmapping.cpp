#include "portmapping.h"

#include "networkaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tk4 {

namespace {
QString deviceKey(int index)
{
    return QStringLiteral("Devices/Com%1").arg(index + 1);
}
} // namespace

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
    const auto settings = openToolSettings();
    const QString path = settings->value(deviceKey(index)).toString().trimmed();
#ifdef Q_OS_WIN
    // A network port can be kept for a choice here too; otherwise choice k is COMk.
    return isNetworkPortName(path) ? path : QStringLiteral("COM%1").arg(index + 1);
#else
    return path.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(index) : path;
#endif
}

QString serialDeviceProblem(const QString &path)
{
    if (isNetworkPortName(path)) {
        QString problem;
        parseNetworkPortName(path, &problem);
        return problem;
    }
    if (path.trimmed().isEmpty())
        return QStringLiteral("Zadejte cestu k sériovému zařízení, např. /dev/ttyUSB0.");
    if (path != path.trimmed())
        return QStringLiteral("Cesta „%1“ začíná nebo končí mezerou.").arg(path);
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    if (!info.isAbsolute() && !path.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
#else
    if (!info.isAbsolute())
#endif
        return QStringLiteral("Zadejte úplnou cestu k zařízení (začínající /), ne „%1“.").arg(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("Odkaz %1 neukazuje na žádné zařízení. Je USB adaptér "
                              "připojen?")
            .arg(path);
    if (!info.exists())
        return QStringLiteral("Zařízení %1 neexistuje.").arg(path);
    if (info.isDir())
        return QStringLiteral("%1 je složka, ne sériové zařízení.").arg(path);
    if (info.isFile())
        return QStringLiteral("%1 je obyčejný soubor, ne sériové zařízení.").arg(path);
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Zařízení %1 nelze prověřit.").arg(path);
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 není sériové zařízení.").arg(path);
#endif
    return {};
}

bool storePortDevice(int index, const QString &device, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
#ifdef Q_OS_WIN
    if (!isNetworkPortName(device))
        return fail(QStringLiteral("Ve Windows otevírá volba COMk vždy port COMk; vyberte číslo "
                                   "portu v seznamu Nast.  COM."));
#endif
    if (index < 0 || index >= PortChoiceCount)
        return fail(QStringLiteral("Vyberte nejdřív volbu COM1 až COM8."));
    const QString problem = serialDeviceProblem(device);
    if (!problem.isEmpty())
        return fail(problem);

    const auto settings = openToolSettings();
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("Soubor nastavení %1 nelze přečíst; přiřazení se neuložilo.")
                        .arg(settings->fileName()));
    const QString key = deviceKey(index);
    const QVariant before = settings->value(key);
    settings->setValue(key, device);
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    // The file has not changed (it is replaced as a whole or not at all); the value is put
    // back so that this run goes on with what the file holds.
    if (before.isValid())
        settings->setValue(key, before);
    else
        settings->remove(key);
    return fail(QStringLiteral("Přiřazení se nepodařilo uložit do %1 (soubor nebo složka je "
                               "chráněna proti zápisu?). Platí dosavadní nastavení.")
                    .arg(settings->fileName()));
}

} // namespace tk4
