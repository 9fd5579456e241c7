// Fuzz target: the parser of network port names (parseNetworkPortName) and what stands on
// it: the name's usual spelling, the normalised endpoint and the hint for a slash too few.
//
// Input layout:
//   byte 0      bit 0 selects the name's encoding: UTF-8, or UTF-16 from the bytes after;
//               bit 1 puts "tcp://" and bit 2 "rfc2217://" in front of the name (the parser
//               gets past the scheme more often); bit 3 a ":" and the next two bytes as a
//               port number after it.
//   the rest    the name.
//
// Checked:
//   - a name is refused with a reason in Czech and in English, never with an empty one;
//   - a name that parses is a network port name, has a host and a port of 1 to 65535, and
//     holds no blank;
//   - its usual spelling parses again, to the same mode, port and endpoint, and spells
//     itself (a parsed name parses again to itself);
//   - the endpoint is the same for both modes and does not change when normalised again;
//   - a name with a slash too few is never a network port name and gets a hint in both
//     languages that names a well-spelt scheme.
#include "fuzzcheck.h"
#include "networkaddress.h"

#include <cstring>
#include <vector>

namespace {

QString nameFrom(tk4fuzz::Input &in, std::uint8_t header)
{
    const auto *rest = reinterpret_cast<const char *>(in.rest());
    const auto n = qsizetype(in.restSize());
    QString name;
    if (header & 1) {
        std::vector<char16_t> units(std::size_t(n / 2)); // copied: the input is unaligned
        if (!units.empty())
            std::memcpy(units.data(), rest, units.size() * sizeof(char16_t));
        name = QString::fromUtf16(units.data(), qsizetype(units.size()));
    } else {
        name = QString::fromUtf8(rest, n);
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tk4fuzz::Input in(data, size);
    const std::uint8_t header = in.byte();
    QString port;
    if (header & 8)
        port = QStringLiteral(":%1").arg(in.word());
    QString name = nameFrom(in, header);
    if (header & 2)
        name.prepend(QStringLiteral("tcp://"));
    else if (header & 4)
        name.prepend(QStringLiteral("rfc2217://"));
    name += port;

    QString cs;
    QString en;
    const auto address = tk4::parseNetworkPortName(name, &cs, &en);
    if (!address) {
        TK4_REQUIRE(!cs.isEmpty() && !en.isEmpty(), "a refused name has its reason");
    } else {
        TK4_REQUIRE(tk4::isNetworkPortName(name), "a name that parses is a network port name");
        TK4_REQUIRE(!address->host.isEmpty(), "a name that parses has a host");
        TK4_REQUIRE(address->port >= 1, "a name that parses has a port of 1 to 65535");
        for (const QChar c : name)
            TK4_REQUIRE(!c.isSpace(), "a name that parses has no blank");

        const QString spelled = address->name();
        const auto again = tk4::parseNetworkPortName(spelled);
        TK4_REQUIRE(again.has_value(), "the usual spelling parses");
        TK4_REQUIRE(again->mode == address->mode, "the usual spelling keeps the mode");
        TK4_REQUIRE(again->port == address->port, "the usual spelling keeps the port");
        TK4_REQUIRE(again->endpoint() == address->endpoint(),
                    "the usual spelling keeps the endpoint");
        TK4_REQUIRE(again->name() == spelled, "the usual spelling spells itself");

        tk4::NetworkPortAddress other = *address;
        other.mode = address->mode == tk4::NetworkPortAddress::Mode::RawTcp
                         ? tk4::NetworkPortAddress::Mode::Rfc2217
                         : tk4::NetworkPortAddress::Mode::RawTcp;
        TK4_REQUIRE(other.endpoint() == address->endpoint(), "one endpoint for both modes");
        TK4_REQUIRE(tk4::normalisedHostAddress(address->normalisedHost()) ==
                        address->normalisedHost(),
                    "a normalised host stays as it is");
    }

    QString hintCs;
    QString hintEn;
    if (tk4::isMistypedNetworkPortName(name, &hintCs, &hintEn)) {
        TK4_REQUIRE(!tk4::isNetworkPortName(name), "a mistyped name is no network port name");
        TK4_REQUIRE(hintCs.contains(QLatin1String("://")) && hintEn.contains(QLatin1String("://")),
                    "the hint shows the two slashes");
    }
    return 0;
}
