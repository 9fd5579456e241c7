// Port names that lead to a serial device server on the network instead of a local device:
// tcp://HOST:PORT (a raw TCP connection; the server keeps the line at 2400 8O1) and
// rfc2217://HOST:PORT (Telnet with the Com Port Control option: the tool sets the line).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]).
#pragma once

#include <QString>

#include <optional>

namespace tk4 {

struct NetworkPortAddress
{
    enum class Mode { RawTcp, Rfc2217 };
    Mode mode = Mode::RawTcp;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;

    // The name in its usual spelling: scheme and host in lower case, IPv6 in brackets.
    QString name() const;
    // "host:port", the same for both modes: one server port is one device.
    QString endpoint() const;
};

// True when `name` is meant as a network port: it has a scheme ("xxx://"). Such a name is
// never a device path, whether it is well formed or not.
bool isNetworkPortName(const QString &name);

// The address of a network port name; nothing, with the reason, when it is not well formed:
// an unknown scheme, no host, no port, port 0 or above 65535, a path, a query, user
// information, a blank anywhere, an IPv6 address without brackets.
std::optional<NetworkPortAddress> parseNetworkPortName(const QString &name,
                                                       QString *czechProblem = nullptr,
                                                       QString *englishProblem = nullptr);

} // namespace tk4
