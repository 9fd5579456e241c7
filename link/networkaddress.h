// Port names that lead to a serial device server on the network instead of a local device:
// tcp://HOST:PORT (a raw TCP connection; the server keeps the line at 2400 8O1) and
// rfc2217://HOST:PORT (Telnet with the Com Port Control option: the tool sets the line).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]).
#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace tk4 {

struct NetworkPortAddress
{
    enum class Mode { RawTcp, Rfc2217 };
    Mode mode = Mode::RawTcp;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;

    // The name in its usual spelling: scheme and host in lower case, an address as
    // normalisedHostAddress spells it, IPv6 in brackets.
    QString name() const;
    // "host:port" in that spelling, the same for both modes: one server port is one device.
    QString endpoint() const;
    // The host without brackets in that spelling.
    QString normalisedHost() const;
};

// True when `name` is meant as a network port: it has a scheme ("xxx://"). Such a name is
// never a device path, whether it is well formed or not.
bool isNetworkPortName(const QString &name);

// True when `name` is meant as a network port name but lacks a slash after the scheme's
// colon (rfc2217:/box:2217, tcp:box:2001, or has backslashes there), with a hint at the name
// meant; such a name is no device path either.
bool isMistypedNetworkPortName(const QString &name, QString *czechHint = nullptr,
                               QString *englishHint = nullptr);

// One spelling for one address: an IPv6 address compressed and in lower case ([0::1] and
// [::1], [FE80::1] and [fe80::1] are one), an IPv4 address mapped into IPv6 as the IPv4
// address, a host name in lower case.
QString normalisedHostAddress(const QString &host);
QString normalisedHostAddress(const QHostAddress &address);

// The address of a network port name; nothing, with the reason, when it is not well formed:
// an unknown scheme, no host, no port, port 0 or above 65535, a path, a query, user
// information, a blank anywhere, an IPv6 address without brackets.
std::optional<NetworkPortAddress> parseNetworkPortName(const QString &name,
                                                       QString *czechProblem = nullptr,
                                                       QString *englishProblem = nullptr);

} // namespace tk4
