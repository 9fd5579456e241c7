/*
 * Turns what the user names as a port into devices to open, and lists the devices that could be
 * named. resolvePorts maps the COM choices and refuses a device given twice; listSerialPorts joins
 * the system's ports with devices from the settings, and findCandidates builds on that list. They
 * all rest on identity, which reduces each device to one comparable text, while resolvePorts
 * compares network ports by host and port number, with a name lookup where the spellings differ.
 * Nothing here opens a port.
 */
#include "ports.h"

#include "networkaddress.h"
#include "output.h"
#include "portmapping.h"
#include "usage.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

namespace tk4::cli {

namespace {

// One text for one device: the file a path leads to, so that a link and its target, or
// COM1 and the device it maps to, compare equal.
QString identity(const QString &device)
{
    // A server port is one device whichever mode or spelling names it.
    if (isNetworkPortName(device)) {
        const auto address = parseNetworkPortName(device);
        // The endpoint leaves out the mode, so two modes of one server port give the same text; a
        // name that does not parse stands for itself.
        return QStringLiteral("net:") + (address ? address->endpoint() : device);
    }
#ifdef Q_OS_WIN
    // Port names ignore case on Windows, so com10 and COM10 must give one text.
    return device.toUpper();
#else
    const QFileInfo info(device);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the cleaned absolute path still
    // lets two spellings of a missing device match.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
#endif
}

// The addresses a host stands for, in one spelling each: an address itself, a name those
// the system resolves it to. The lookup waits a second at most (the time an open has); a
// name not resolved by then stands only for itself.
QStringList hostAddresses(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {normalisedHostAddress(literal)};
    // The name itself comes first, so the list is never empty and a failed lookup still matches
    // the same name.
    QStringList out{normalisedHostAddress(host)};
    // The lookup answers through an event loop, so a local one runs here; the application object
    // has to exist by then.
    QEventLoop wait;
    bool done = false;
    QTimer::singleShot(1000, &wait, &QEventLoop::quit);
    const int id = QHostInfo::lookupHost(host, &wait, [&](const QHostInfo &info) {
        for (const QHostAddress &a : info.addresses())
            out << normalisedHostAddress(a);
        done = true;
        wait.quit();
    });
    // The answer may already have come during lookupHost. A quit before exec has no effect, so
    // entering the loop then would wait out the full second.
    if (!done)
        wait.exec();
    // After a timeout the lookup is dropped, because its callback writes to locals of this
    // function.
    if (!done)
        QHostInfo::abortHostLookup(id);
    return out;
}

// Whether two network ports lead to one server port: the same port number at a host that
// is the same once spelled alike or once resolved (127.0.0.1 and localhost).
bool sameServerPort(const NetworkPortAddress &a, const NetworkPortAddress &b,
                    QHash<QString, QStringList> &resolved)
{
    if (a.port != b.port)
        return false;
    // Comparing the spellings first spares a lookup, and its wait of up to a second, when they
    // already agree.
    if (a.normalisedHost() == b.normalisedHost())
        return true;
    const auto addresses = [&](const QString &host) -> const QStringList & {
        auto it = resolved.find(host);
        if (it == resolved.end())
            it = resolved.insert(host, hostAddresses(host));
        return *it;
    };
    const QStringList &first = addresses(a.host);
    for (const QString &address : addresses(b.host)) {
        if (first.contains(address))
            return true;
    }
    return false;
}

QString comName(int index)
{
    return QStringLiteral("COM%1").arg(index + 1);
}

// The index of the port stored in the settings. An unusable value is reported on stderr, which
// keeps stdout for the records, and the run goes on with the index that storedPortChoice supplies.
int chosenPort()
{
    const StoredPortChoice stored = storedPortChoice(*openToolSettings());
    if (stored.unusable) {
        const QVariant &v = stored.value;
        const QString found = v.typeId() == QMetaType::QString
                                  ? QStringLiteral("\"%1\"").arg(v.toString())
                                  : QStringLiteral("a value of type %1 (%2)")
                                        .arg(QString::fromLatin1(v.typeName()), v.toString());
        writeLine(stderr, QStringLiteral("tk4ctl: the registry value ComPort "
                                         "(HKEY_CURRENT_USER\\Software\\QD\\TK4) is %1, not "
                                         "Com1..Com8: COM1 is used")
                              .arg(found));
    }
    return stored.index;
}

} // namespace

std::optional<int> comIndex(const QString &text)
{
    // Exactly four characters, so COM10 and COM01 are no choices.
    if (text.size() != 4 || !text.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
        return std::nullopt;
    // "com3" gives '3' - '1' = 2. COM0 gives -1, and a letter lands above the range, so the one
    // check below refuses both.
    const int digit = text[3].unicode() - '1';
    if (digit < 0 || digit >= PortChoiceCount)
        return std::nullopt;
    return digit;
}

// The examples follow what resolvePorts accepts: COM10 passes through as a device on Windows and
// is refused elsewhere.
QString portChoiceHint()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Port se volí volbou -p (-p COM1 až -p COM8 podle nastavení okna, "
                          "nebo jiný port, např. -p COM10).");
#else
    return QStringLiteral("Port se volí volbou -p (-p COM1 až -p COM8 podle nastavení okna, "
                          "nebo cesta k zařízení, např. -p /dev/ttyUSB0).");
#endif
}

QList<PortTarget> resolvePorts(const QStringList &values)
{
    QList<PortTarget> out;
    if (values.isEmpty()) {
        const int k = chosenPort();
        out.append({comName(k), portDevice(k)});
        return out;
    }
    // seen, servers and out grow together, one entry a port, so an index found in one names the
    // same port in the others.
    QStringList seen;
    QList<std::optional<NetworkPortAddress>> servers;
    // Kept across all comparisons of this call, so that a host is looked up, and a slow one waited
    // for, only once.
    QHash<QString, QStringList> resolved;
    for (const QString &value : values) {
        // split keeps empty parts, so "COM1," yields an empty second item, which is refused below.
        for (const QString &item : value.split(QLatin1Char(','))) {
            const QString name = item.trimmed();
            if (name.isEmpty())
                usageError(QStringLiteral("-p %1: an empty port name").arg(value));
            PortTarget target;
            if (const auto k = comIndex(name)) {
                target = {comName(*k), portDevice(*k)};
            } else {
#ifndef Q_OS_WIN
                // COM0, COM9 or COM12 get here because comIndex rejects them; without this check
                // they would be taken for a relative file path.
                static const QRegularExpression otherCom(QStringLiteral("^com[0-9]+$"),
                                                         QRegularExpression::CaseInsensitiveOption);
                if (otherCom.match(name).hasMatch())
                    usageError(QStringLiteral("-p %1: only COM1 to COM8 are port choices; give "
                                              "the device path instead (e.g. /dev/ttyUSB0)")
                                   .arg(name));
#endif
                target = {name, name};
            }
            // A malformed network port is refused before anything is sent on any port.
            QString problem;
            // The device is checked, not the typed item, since a COM choice may itself map to a
            // network port.
            if (isMistypedNetworkPortName(target.device, nullptr, &problem))
                usageError(QStringLiteral("-p %1: %2").arg(target.name, problem));
            if (isNetworkPortName(target.device) &&
                !parseNetworkPortName(target.device, nullptr, &problem))
                usageError(QStringLiteral("-p %1: %2").arg(target.name, problem));
            const QString id = identity(target.device);
            // Network ports skip the text comparison: the loop below covers them and also finds
            // two names of one host.
            const qsizetype before = isNetworkPortName(target.device) ? -1 : seen.indexOf(id);
            if (before >= 0) {
                const QString &first = out[before].name;
                usageError(first == target.name
                               ? QStringLiteral("port %1 is given twice").arg(target.name)
                               : QStringLiteral("port %1 is given twice (as %2 and as %3)")
                                     .arg(target.device, first, target.name));
            }
            // One server port under two names: resolved and compared.
            const auto server = isNetworkPortName(target.device)
                                    ? parseNetworkPortName(target.device)
                                    : std::optional<NetworkPortAddress>();
            // Does nothing for a serial port; the empty entries in servers are the serial ports
            // before this one.
            for (qsizetype i = 0; server && i < servers.size(); ++i) {
                if (servers[i] && sameServerPort(*servers[i], *server, resolved))
                    usageError(out[i].name == target.name
                                   ? QStringLiteral("port %1 is given twice").arg(target.name)
                                   : QStringLiteral("the server port %1 is given twice (as %2 "
                                                    "and as %3)")
                                         .arg(servers[i]->endpoint(), out[i].name, target.name));
            }
            // A network port's text is stored too, though never searched for, to keep the indexes
            // aligned.
            seen.append(id);
            servers.append(server);
            out.append(target);
        }
    }
    return out;
}

QList<ListedPort> listSerialPorts()
{
    QList<ListedPort> out;
    QStringList ids;
    QStringList comIds;
    for (int k = 0; k < PortChoiceCount; ++k)
        comIds << identity(portDevice(k));
    // Several choices may open one device, so all their names are collected.
    auto comsOf = [&](const QString &id) {
        QStringList names;
        for (int k = 0; k < PortChoiceCount; ++k) {
            if (comIds[k] == id)
                names << comName(k);
        }
        return names;
    };
    for (const SerialPortEntry &port : SystemSerialPortCatalog().ports()) {
        const QString id = identity(port.device);
        out.append({port, comsOf(id)});
        ids << id;
    }
#ifndef Q_OS_WIN
    const auto settings = openToolSettings();
    for (int k = 0; k < PortChoiceCount; ++k) {
        const QString key = QStringLiteral("Devices/Com%1").arg(k + 1);
        const QString device = settings->value(key).toString().trimmed();
        const bool network = isNetworkPortName(device);
        // A network port has no file to look for, so it is listed unchecked. If Com2 and Com5 both
        // lead to /dev/pts/3, k = 1 adds one row naming COM2 and COM5, and k = 4 is skipped
        // because the identity is already in ids.
        if (device.isEmpty() || (!network && !QFileInfo::exists(device)) || ids.contains(comIds[k]))
            continue;
        ListedPort e;
        e.port.device = device;
        if (network)
            e.port.description = QStringLiteral("network port");
        e.com = comsOf(comIds[k]);
        ids << comIds[k];
        out.append(e);
    }
#endif
    return out;
}

// Candidates carry the device as their name too, so results show the path even where a COM choice
// leads to it.
QList<PortTarget> findCandidates()
{
    QList<PortTarget> out;
    QStringList ids;
    for (const ListedPort &e : listSerialPorts()) {
        ids << identity(e.port.device);
        out.append({e.port.device, e.port.device});
    }
#ifndef Q_OS_WIN
    // On Windows the system lists every COM port there is; elsewhere a choice may lead to a
    // device the system does not list as a serial port.
    for (int k = 0; k < PortChoiceCount; ++k) {
        // portDevice also covers choices without an entry of their own in the settings, which
        // listSerialPorts passes over.
        const QString device = portDevice(k);
        if (!isNetworkPortName(device) && !QFileInfo::exists(device))
            continue;
        const QString id = identity(device);
        // Identities are compared, so a link to a device already listed is not tried a second
        // time.
        if (ids.contains(id))
            continue;
        ids << id;
        out.append({device, device});
    }
#endif
    return out;
}

} // namespace tk4::cli
