/*
 * Keeps the per-user settings that tie the COM choices to serial devices or network ports, checks
 * those settings and device paths, and hands out running report numbers. The functions that need
 * the store open it through openToolSettings(), except storedPortChoice(), which reads the one it
 * is given. Reading a choice's device falls back to a default name, while storing one first passes
 * it through serialDeviceProblem() and then confirms the write. Problems come back as Czech text
 * for the user, and an empty string means there is none.
 */
#include "portmapping.h"

#include "fileio.h"
#include "networkaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tk4 {

namespace {
// The index counts from 0 and the key from 1: index 0 is stored under "Devices/Com1".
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

// Adds one to the stored counter under a lock shared between programs and returns it behind the
// year: a stored 41 in 2025 gives "2025-0042". A missing counter reads as 0, so the first number
// is 0001; above 9999 the number just grows longer. The counter does not start again with a new
// year. Empty when the lock is not obtained or the new value cannot be stored.
QString takeServiceNumber(const QDate &date)
{
    const auto settings = openToolSettings();
#ifdef Q_OS_WIN
    // The settings live in the registry here, with no file to put a lock beside, so the lock goes
    // to the temporary folder.
    QLockFile lock(QDir::temp().filePath(QStringLiteral("QD-TK4.protocol-lock")));
#else
    // Before the first settings are written the folder may not exist, and the lock file could not
    // be created in it.
    QDir().mkpath(QFileInfo(settings->fileName()).absolutePath());
    QLockFile lock(settings->fileName() + QStringLiteral(".protocol-lock"));
#endif
    // Waits up to five seconds for another holder. The lock is released when it goes out of scope,
    // thus only after the second sync() has written the new number.
    if (!lock.tryLock(5000))
        return {};
    settings->sync(); // what another program wrote before the lock was taken
    const QString key = QStringLiteral("Report/LastProtocolNumber");
    const qint64 number = settings->value(key).toLongLong() + 1;
    settings->setValue(key, number);
    settings->sync();
    // A number that was not stored is not handed out, or the next call would give the same one
    // again.
    if (settings->status() != QSettings::NoError)
        return {};
    return QStringLiteral("%1-%2").arg(date.year()).arg(number, 4, 10, QLatin1Char('0'));
}

#ifndef Q_OS_WIN
namespace {

// The reason why one line of an INI file would be misread; empty when it reads as written.
// QSettings writes "[section]" headers and "key=value" lines; a value may be quoted, with
// backslash escapes inside the quotes.
QString iniLineProblem(const QString &line)
{
    // Trimming also takes off the carriage return that a file with Windows line ends leaves after
    // the split at '\n'.
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return {};
    if (text.startsWith(QLatin1Char('[')))
        return text.endsWith(QLatin1Char(']')) ? QString()
                                               : QStringLiteral("neuzavřený název oddílu");
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("chybí „=“ mezi klíčem a hodnotou");
    if (text.left(equals).trimmed().isEmpty())
        return QStringLiteral("hodnota bez klíče");
    // Follows the quotes through the value: a backslash inside them skips the next character, so
    // "a\"b" counts as closed, while "abc without its second quote leaves `quoted` true.
    bool quoted = false;
    for (qsizetype i = equals + 1; i < text.size(); ++i) {
        if (quoted && text[i] == QLatin1Char('\\'))
            ++i;
        else if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
    }
    return quoted ? QStringLiteral("neuzavřené uvozovky: další řádky by se staly částí hodnoty")
                  : QString();
}

// The settings file's size is small; a larger file is no settings file of this tool.
constexpr qint64 MaxSettingsFileBytes = 1 << 20;

} // namespace
#endif

QString toolSettingsProblem()
{
#ifdef Q_OS_WIN
    return {};
#else
    const QString path = openToolSettings()->fileName();
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Soubor nastavení %1 nelze přečíst (%2).")
            .arg(path, info.isDir() ? QStringLiteral("je to složka")
                                    : QStringLiteral("chybí právo čtení"));
    // One byte more than the limit is enough to tell that the file is too large, without loading
    // all of it.
    const QByteArray bytes = file.read(MaxSettingsFileBytes + 1);
    if (bytes.size() > MaxSettingsFileBytes)
        return QStringLiteral("Soubor nastavení %1 je příliš velký (víc než 1 MiB), nejde o "
                              "soubor nastavení tohoto programu.")
            .arg(path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("Soubor nastavení %1 nelze přečíst (není v kódování UTF-8).")
            .arg(path);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString problem = iniLineProblem(lines[i]);
        if (!problem.isEmpty())
            return QStringLiteral("Soubor nastavení %1 nelze přečíst: řádek %2: %3.")
                .arg(path)
                .arg(i + 1)
                .arg(problem);
    }
    return {};
#endif
}

// Run before any setting is changed, since the first change overwrites a file that could not be
// read properly. Returns the problem together with what became of the backup copy, or an empty
// string when the file is fine or does not exist.
QString checkToolSettingsAtStartUp()
{
#ifdef Q_OS_WIN
    return {};
#else
    const QString problem = toolSettingsProblem();
    if (problem.isEmpty())
        return {};
    const QString path = openToolSettings()->fileName();
    const QString copy = path + QStringLiteral(".bak");
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return problem;
    // The copy replaces an older one only once it is whole on the disk.
    const QByteArray bytes = original.read(MaxSettingsFileBytes + 1);
    // An oversized file is not copied at all: only its beginning was read, and a cut copy would
    // replace an older whole one.
    const QString cause = bytes.size() > MaxSettingsFileBytes
                              ? QStringLiteral("soubor je příliš velký")
                              : writeWholeFile(copy, bytes);
    if (!cause.isEmpty())
        return problem + QStringLiteral(" Jeho kopii %1 se nepodařilo uložit (%2); první změna "
                                        "nastavení soubor přepíše.")
                             .arg(copy, cause);
    return problem + QStringLiteral(" Jeho obsah je uschován v %1; první změna nastavení "
                                    "soubor přepíše.")
                         .arg(copy);
#endif
}

// Finds the choice whose name matches exactly, case included: "Com3" gives index 2. With no match
// the index keeps its default.
StoredPortChoice storedPortChoice(const QSettings &settings)
{
    StoredPortChoice out;
    const QVariant value = settings.value(QStringLiteral("ComPort"));
    for (int i = 0; i < PortChoiceCount; ++i) {
        // The type is checked first because QVariant would also turn a list with the single entry
        // "Com1" into that text.
        if (value.typeId() == QMetaType::QString &&
            value.toString() == QStringLiteral("Com%1").arg(i + 1)) {
            out.index = i;
            return out;
        }
    }
#ifdef Q_OS_WIN
    // The registry keeps a value's type: REG_SZ reads as text, REG_DWORD as a number,
    // REG_BINARY as bytes, REG_MULTI_SZ as a list.
    out.unusable = value.isValid();
    out.value = value;
#endif
    return out;
}

QString storedPortChoiceProblem(const StoredPortChoice &choice)
{
    if (!choice.unusable)
        return {};
    QString found;
    switch (choice.value.typeId()) {
    case QMetaType::QString:
        found = QStringLiteral("„%1“").arg(choice.value.toString());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        found = QStringLiteral("číslo %1").arg(choice.value.toString());
        break;
    default:
        found = QStringLiteral("údaj jiného typu (%1)")
                    .arg(QString::fromLatin1(choice.value.typeName()));
        break;
    }
    return QStringLiteral("Hodnota ComPort v registru (HKEY_CURRENT_USER\\Software\\QD\\TK4) "
                          "má být text Com1 až Com8, je tam %1. Platí COM1; uložená hodnota "
                          "zůstává, dokud volbu neuložíte tlačítkem OK v okně Com.")
        .arg(found);
}

// The device a choice opens. With nothing stored, index 0 gives /dev/ttyS0 on Unix and COM1 on
// Windows; a stored local path has no effect on Windows.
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

// The order of the checks decides which message the user gets: each later one relies on the
// earlier ones having passed, and the first that fails is returned.
QString serialDeviceProblem(const QString &path)
{
    // A network name has no device node, so only its form is judged; the parsed address is not
    // needed here.
    if (isNetworkPortName(path)) {
        QString problem;
        parseNetworkPortName(path, &problem);
        return problem;
    }
    // Has to come before the path checks, which would otherwise complain of a missing full path
    // instead of the mistyped prefix.
    if (QString hint; isMistypedNetworkPortName(path, &hint))
        return hint;
    if (path.trimmed().isEmpty())
        return QStringLiteral("Zadejte cestu k sériovému zařízení, např. /dev/ttyUSB0.");
    // portDevice() trims what it reads, so a path with outer spaces would come back as a different
    // one.
    if (path != path.trimmed())
        return QStringLiteral("Cesta „%1“ začíná nebo končí mezerou.").arg(path);
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    if (!info.isAbsolute() && !path.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
#else
    if (!info.isAbsolute())
#endif
        return QStringLiteral("Zadejte úplnou cestu k zařízení (začínající /), ne „%1“.").arg(path);
    // exists() follows the link, so a dangling link counts as missing; caught here first, it gets
    // the hint about the adapter.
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
    // stat() follows links too, so a link is judged by the device it points to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Zařízení %1 nelze prověřit.").arg(path);
    // Block devices, sockets and pipes are no regular files and get this far; only character
    // devices pass.
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 není sériové zařízení.").arg(path);
#endif
    return {};
}

// Stores the device for a choice and returns true only once the write is confirmed. On failure the
// previous value stays in force and `error`, which may be null, receives the reason.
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
    // Checked before anything is set, so a store that could not be read is not written over.
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("Soubor nastavení %1 nelze přečíst; přiřazení se neuložilo.")
                        .arg(settings->fileName()));
    const QString key = deviceKey(index);
    const QVariant before = settings->value(key);
    settings->setValue(key, device);
    // setValue() alone changes only the value in memory; sync() writes it out, and only then does
    // status() tell whether that worked.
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
