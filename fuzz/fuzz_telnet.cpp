// Fuzz target: the Telnet decoder of the network ports (TelnetDecoder) and what the tool
// builds for the wire (telnetEscape, telnetCommand, telnetSubnegotiation).
//
// Input layout:
//   byte 0      header: bits 0..3 are k, the number of chunk-size bytes that follow; bit 4
//               selects script mode.
//   k bytes     chunk sizes, used in turn: size byte s gives a chunk of s + 1 bytes (stream
//               mode; k = 0 cuts the stream into chunks of 1 to 7 bytes by its own bytes).
//   the rest    stream mode: the bytes from the server.
//               script mode: steps, each an operation byte (its value modulo 4) and its
//               operands: 0 data (a length byte, then that many bytes), 1 a negotiation
//               (verb byte, modulo 4 gives WILL, WONT, DO, DONT; option byte), 2 a
//               subnegotiation (option byte, 255 taken as 254; a length byte modulo 65, the
//               payload), 3 another command (a byte, modulo 10 gives SE or NOP..GA).
//
// Checked:
//   - stream mode: the stream decoded whole, in the chunks given and byte by byte gives
//     the same data and the same events; there are never more data bytes than stream bytes;
//     a subnegotiation's payload is never longer than MaxSubnegotiation, only it has one, and
//     only it and a negotiation have an option; no event is an IAC (an escaped 255 is data);
//   - script mode: the steps written as the tool writes them (data escaped, IAC verb option,
//     IAC SB option payload IAC SE, IAC command) decode to exactly the steps' data and
//     events, whole and byte by byte.
#include "fuzzcheck.h"
#include "telnetcodec.h"

#include <vector>

namespace {

using Event = tk4::TelnetDecoder::Event;
using namespace tk4::telnet;

struct Decoded
{
    QByteArray data;
    QList<Event> events;
    bool operator==(const Decoded &) const = default;
};

// The stream fed in pieces of the sizes `cut` gives, one after another.
template <typename Cut> Decoded decodeInPieces(const QByteArray &stream, Cut cut)
{
    tk4::TelnetDecoder decoder;
    Decoded out;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype n = std::min<qsizetype>(cut(at), stream.size() - at);
        decoder.decode(stream.mid(at, n), out.data, out.events);
        at += n;
    }
    return out;
}

Decoded decodeWhole(const QByteArray &stream)
{
    tk4::TelnetDecoder decoder;
    Decoded out;
    decoder.decode(stream, out.data, out.events);
    return out;
}

void checkEvents(const Decoded &d)
{
    for (const Event &e : d.events) {
        TK4_REQUIRE(e.verb != IAC, "an escaped 255 is data, never an event");
        if (e.verb == SB)
            TK4_REQUIRE(e.payload.size() <= tk4::TelnetDecoder::MaxSubnegotiation,
                        "a subnegotiation keeps at most MaxSubnegotiation bytes");
        else
            TK4_REQUIRE(e.payload.isEmpty(), "only a subnegotiation has a payload");
        if (e.verb != SB && (e.verb < WILL || e.verb > DONT))
            TK4_REQUIRE(e.option == 0, "a command other than a negotiation has no option");
    }
}

void streamMode(tk4fuzz::Input &in, int k)
{
    std::vector<int> sizes;
    for (int i = 0; i < k; ++i)
        sizes.push_back(in.byte() + 1);
    const QByteArray stream(reinterpret_cast<const char *>(in.rest()), qsizetype(in.restSize()));

    const Decoded whole = decodeWhole(stream);
    std::size_t next = 0;
    const Decoded chunked = decodeInPieces(stream, [&](qsizetype at) -> qsizetype {
        if (sizes.empty())
            return quint8(stream[at]) % 7 + 1;
        return sizes[next++ % sizes.size()];
    });
    const Decoded bytewise = decodeInPieces(stream, [](qsizetype) { return qsizetype(1); });
    TK4_REQUIRE(chunked == whole, "decoding in chunks gives what decoding whole gives");
    TK4_REQUIRE(bytewise == whole, "decoding byte by byte gives what decoding whole gives");
    TK4_REQUIRE(whole.data.size() <= stream.size(), "no more data than bytes came");
    checkEvents(whole);
}

void scriptMode(tk4fuzz::Input &in)
{
    QByteArray stream;
    Decoded expected;
    static const quint8 verbs[] = {WILL, WONT, DO, DONT};
    for (int step = 0; step < 64 && in.restSize() > 0; ++step) {
        switch (in.byte() % 4) {
        case 0: {
            QByteArray data;
            for (int n = in.byte(); n > 0; --n)
                data.append(char(in.byte()));
            stream += tk4::telnetEscape(data);
            expected.data += data;
            break;
        }
        case 1: {
            const quint8 verb = verbs[in.byte() % 4];
            const quint8 option = in.byte();
            stream += tk4::telnetCommand(verb, option);
            expected.events.append({verb, option, {}});
            break;
        }
        case 2: {
            quint8 option = in.byte();
            if (option == IAC)
                option = 254; // IAC SB IAC is no subnegotiation
            QByteArray payload;
            for (int n = in.byte() % (tk4::TelnetDecoder::MaxSubnegotiation + 1); n > 0; --n)
                payload.append(char(in.byte()));
            stream += tk4::telnetSubnegotiation(option, payload);
            expected.events.append({SB, option, payload});
            break;
        }
        default: {
            // SE alone, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA.
            const int pick = in.byte() % 10;
            const quint8 command = pick == 0 ? SE : quint8(NOP + pick - 1);
            stream += QByteArray(1, char(IAC)) + char(command);
            expected.events.append({command, 0, {}});
            break;
        }
        }
    }
    TK4_REQUIRE(decodeWhole(stream) == expected, "what the tool writes decodes to itself");
    TK4_REQUIRE(decodeInPieces(stream, [](qsizetype) { return qsizetype(1); }) == expected,
                "what the tool writes decodes to itself byte by byte");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tk4fuzz::Input in(data, size);
    const std::uint8_t header = in.byte();
    if (header & 0x10)
        scriptMode(in);
    else
        streamMode(in, header & 0x0F);
    return 0;
}
