#include "openfailure.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tk4 {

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
    if (::stat(QFile::encodeName(device).constData(), &st) == 0 && !S_ISCHR(st.st_mode))
        return OpenFailure::NotSerial;
#endif
    return OpenFailure::Other;
}

QString deviceGroupName(const QString &device)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    if (const group *g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
#else
    Q_UNUSED(device);
    return {};
#endif
}

QString describeOpenFailure(const QString &device, OpenFailure kind)
{
    switch (kind) {
    case OpenFailure::None:
        return {};
    case OpenFailure::NotFound:
        return QStringLiteral("Zařízení %1 neexistuje. Je USB adaptér připojen? "
                              "Port lze znovu vybrat v okně Komunikace.")
            .arg(device);
    case OpenFailure::AccessDenied: {
        QString text = QStringLiteral("K zařízení %1 nemáte přístup.").arg(device);
        const QString group = deviceGroupName(device);
        if (group.isEmpty())
            return text;
        if (group == QLatin1String("root") || group == QLatin1String("0"))
            return text + QStringLiteral(" Zařízení patří jen správci (skupina root); "
                                         "požádejte správce počítače o přístup.");
        return text + QStringLiteral(" Zařízení patří skupině %1; přidejte se do ní "
                                     "příkazem\n    sudo usermod -aG %1 $USER\n"
                                     "a pak se odhlaste a znovu přihlaste.")
                          .arg(group);
    }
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
