#include "networkaddress.h"

#include <QHostAddress>

namespace tk4 {

namespace {

const QLatin1String schemeMark("://");

// Takes ASCII letters and digits only, so an accented letter is refused where QChar's own letter
// test would let it through. Dotted IPv4 addresses pass by the same set.
bool isHostNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('.') || c == QLatin1Char('_');
}

} // namespace

QString NetworkPortAddress::name() const
{
    const QString scheme =
        mode == Mode::Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://");
    return scheme + endpoint();
}

QString NetworkPortAddress::normalisedHost() const
{
    return normalisedHostAddress(host);
}

QString NetworkPortAddress::endpoint() const
{
    const QString h = normalisedHost();
    return (h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h) +
           QLatin1Char(':') + QString::number(port);
}

QString normalisedHostAddress(const QString &host)
{
    QHostAddress literal;
    // What does not parse as an address is a host name, and host names do not distinguish case.
    if (!literal.setAddress(host))
        return host.toLower();
    return normalisedHostAddress(literal);
}

QString normalisedHostAddress(const QHostAddress &address)
{
    // An IPv4 address mapped into IPv6 (::ffff:127.0.0.1) reaches the same socket as the
    // IPv4 address itself.
    bool v4 = false;
    // The flag v4 turns true only for an IPv6 address that converts. An address with a scope is
    // left out, since the IPv4 form could not carry the scope.
    const quint32 ipv4 =
        address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty()
            ? address.toIPv4Address(&v4)
            : 0;
    if (v4)
        return QHostAddress(ipv4).toString();
    return address.toString().toLower();
}

bool isNetworkPortName(const QString &name)
{
    const qsizetype mark = name.trimmed().indexOf(schemeMark);
    return mark > 0;
}

bool isMistypedNetworkPortName(const QString &name, QString *czech, QString *english)
{
    if (isNetworkPortName(name))
        return false;
    const QString text = name.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString scheme = text.left(colon).toLower();
    // Without a colon, left(-1) has returned the whole text, so the plain name tcp would pass for
    // the scheme; the test of colon rules it out.
    if (colon < 0 || (scheme != QLatin1String("tcp") && scheme != QLatin1String("rfc2217")))
        return false;
    // tcp:host:port, rfc2217:/host:port, rfc2217:\\host:port: the slashes after the colon
    // are two.
    qsizetype start = colon + 1;
    while (start < text.size() &&
           (text[start] == QLatin1Char('/') || text[start] == QLatin1Char('\\')))
        ++start;
    const QString meant = scheme + schemeMark + text.mid(start);
    if (czech)
        *czech = QStringLiteral("„%1“: za „%2:“ patří dvě lomítka: %3.")
                     .arg(name, text.left(colon), meant);
    if (english)
        *english = QStringLiteral("\"%1\": \"%2:\" takes two slashes: %3")
                       .arg(name, text.left(colon), meant);
    return true;
}

// Expects a name that isNetworkPortName accepts, as everything is cut at the mark. The checks run
// from the general to the particular, and the first that fails decides the message; the message
// strings are left untouched on success.
std::optional<NetworkPortAddress> parseNetworkPortName(const QString &name, QString *czech,
                                                       QString *english)
{
    // Either message pointer may be null. The returned nullopt becomes the empty optional of the
    // caller's return type.
    const auto refuse = [&](const QString &cs, const QString &en) {
        if (czech)
            *czech = cs;
        if (english)
            *english = en;
        return std::nullopt;
    };
    const QString example = QStringLiteral("rfc2217://192.168.1.20:2217");
    // Blanks at the ends are refused too, although isNetworkPortName trims them before it looks.
    for (const QChar c : name) {
        if (c.isSpace())
            return refuse(
                QStringLiteral("Síťový port „%1“ obsahuje mezeru; zadejte ho bez mezer, např. %2.")
                    .arg(name, example),
                QStringLiteral("network port \"%1\" contains a blank; write it without blanks, "
                               "e.g. %2")
                    .arg(name, example));
    }
    const qsizetype mark = name.indexOf(schemeMark);
    // The scheme is compared in lower case, while the message about an unknown one quotes it as
    // typed.
    const QString scheme = name.left(mark).toLower();
    NetworkPortAddress address;
    if (scheme == QLatin1String("tcp"))
        address.mode = NetworkPortAddress::Mode::RawTcp;
    else if (scheme == QLatin1String("rfc2217"))
        address.mode = NetworkPortAddress::Mode::Rfc2217;
    else
        return refuse(QStringLiteral("„%1“: neznámý druh síťového portu „%2://“; použijte "
                                     "tcp://POČÍTAČ:PORT nebo rfc2217://POČÍTAČ:PORT.")
                          .arg(name, name.left(mark)),
                      QStringLiteral("\"%1\": unknown kind of network port \"%2://\"; use "
                                     "tcp://HOST:PORT or rfc2217://HOST:PORT")
                          .arg(name, name.left(mark)));

    const QString rest = name.mid(mark + schemeMark.size());
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        if (rest.contains(c))
            return refuse(QStringLiteral("„%1“: za číslem portu nesmí nic být (cesta, dotaz); "
                                         "zadejte jen %2://POČÍTAČ:PORT.")
                              .arg(name, scheme),
                          QStringLiteral("\"%1\": nothing may follow the port number (a path, a "
                                         "query); give only %2://HOST:PORT")
                              .arg(name, scheme));
    }
    // Must come before the colons are counted: user:word@host:4001 has two, and would otherwise be
    // reported as an IPv6 address without brackets.
    if (rest.contains(QLatin1Char('@')))
        return refuse(QStringLiteral("„%1“: jméno uživatele ani heslo se do síťového portu "
                                     "nepíše; zadejte %2://POČÍTAČ:PORT.")
                          .arg(name, scheme),
                      QStringLiteral("\"%1\": a network port takes no user name or password; "
                                     "give %2://HOST:PORT")
                          .arg(name, scheme));

    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("„%1“: adresa IPv6 nemá uzavírací závorku ].").arg(name),
                          QStringLiteral("\"%1\": the IPv6 address lacks its closing ]").arg(name));
        // In [fe80::1]:2217 the bracket closes at 8, so the host is the seven characters from 1
        // and what follows is :2217.
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refuse(
                QStringLiteral("„%1“: za adresou IPv6 musí následovat :PORT.").arg(name),
                QStringLiteral("\"%1\": the IPv6 address must be followed by :PORT").arg(name));
        // Nothing after the bracket means no port, and a lone colon leaves portText empty; both
        // are refused further down, together with the same cases of an unbracketed host.
        hasPort = !after.isEmpty();
        portText = after.mid(1);
        QHostAddress v6;
        // The protocol is tested as well, because an IPv4 address in brackets parses as an address
        // but does not belong there.
        if (!v6.setAddress(host) || v6.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(
                QStringLiteral("„%1“: „%2“ v závorkách není adresa IPv6.").arg(name, host),
                QStringLiteral("\"%1\": \"%2\" in brackets is no IPv6 address").arg(name, host));
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        // The first and the last colon differ only when there are several, which no host name or
        // IPv4 address has.
        if (colon >= 0 && rest.indexOf(QLatin1Char(':')) != colon)
            return refuse(QStringLiteral("„%1“: adresu IPv6 pište v hranatých závorkách, např. "
                                         "%2://[fe80::1]:2217.")
                              .arg(name, scheme),
                          QStringLiteral("\"%1\": write an IPv6 address in brackets, e.g. "
                                         "%2://[fe80::1]:2217")
                              .arg(name, scheme));
        host = colon >= 0 ? rest.left(colon) : rest;
        hasPort = colon >= 0;
        portText = colon >= 0 ? rest.mid(colon + 1) : QString();
        // An empty host clears the flag too, but is caught first below, so that it gets the
        // message about a missing host.
        bool nameOk = !host.isEmpty() && !host.startsWith(QLatin1Char('-')) &&
                      !host.startsWith(QLatin1Char('.'));
        for (const QChar c : host)
            nameOk = nameOk && isHostNameChar(c);
        if (host.isEmpty())
            return refuse(QStringLiteral("„%1“: chybí počítač (název nebo adresa serveru), např. "
                                         "%2.")
                              .arg(name, example),
                          QStringLiteral("\"%1\": the host (the server's name or address) is "
                                         "missing, e.g. %2")
                              .arg(name, example));
        if (!nameOk)
            return refuse(
                QStringLiteral("„%1“: „%2“ není název počítače ani adresa IPv4.").arg(name, host),
                QStringLiteral("\"%1\": \"%2\" is neither a host name nor an IPv4 "
                               "address")
                    .arg(name, host));
    }
    if (!hasPort || portText.isEmpty())
        return refuse(
            QStringLiteral("„%1“: chybí číslo portu serveru (:PORT), např. %2.").arg(name, example),
            QStringLiteral("\"%1\": the server's port number (:PORT) is missing, "
                           "e.g. %2")
                .arg(name, example));
    // Five digits at most keep toInt within range, and the digit test shuts out signs such as +80.
    // 99999 passes here and fails the range test; 123456 becomes -1 and fails there too.
    bool digits = portText.size() <= 5;
    for (const QChar c : portText)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int port = digits ? portText.toInt() : -1;
    if (port < 1 || port > 65535)
        return refuse(
            QStringLiteral("„%1“: číslo portu „%2“ musí být od 1 do 65535.").arg(name, portText),
            QStringLiteral("\"%1\": the port number \"%2\" must be 1 to 65535")
                .arg(name, portText));
    address.host = host;
    address.port = quint16(port);
    return address;
}

} // namespace tk4
