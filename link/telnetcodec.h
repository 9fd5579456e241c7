// The Telnet byte stream (RFC 854, 855) as a serial line over TCP uses it: data bytes with
// IAC (255) doubled, option negotiation (WILL, WONT, DO, DONT) and subnegotiations
// (IAC SB option ... IAC SE), which carry the Com Port Control option of RFC 2217.
#pragma once

#include <QByteArray>
#include <QList>

namespace tk4 {

namespace telnet {
inline constexpr quint8 SE = 240;
inline constexpr quint8 NOP = 241;
inline constexpr quint8 SB = 250;
inline constexpr quint8 WILL = 251;
inline constexpr quint8 WONT = 252;
inline constexpr quint8 DO = 253;
inline constexpr quint8 DONT = 254;
inline constexpr quint8 IAC = 255;

inline constexpr quint8 OptionBinary = 0;
inline constexpr quint8 OptionSuppressGoAhead = 3;
inline constexpr quint8 OptionComPort = 44;
} // namespace telnet

class TelnetDecoder
{
public:
    // What came in besides data: a negotiation (verb WILL/WONT/DO/DONT and its option), a
    // subnegotiation (verb SB, its option and its bytes, IAC IAC made one 255) or another
    // command (verb NOP, GA, ...; option 0).
    struct Event
    {
        quint8 verb = 0;
        quint8 option = 0;
        QByteArray payload;
        friend bool operator==(const Event &, const Event &) = default;
    };

    // Takes the next bytes of the stream; a command may be split anywhere between two calls.
    // Appends the data bytes to `data` and what else came to `events`.
    void decode(const QByteArray &bytes, QByteArray &data, QList<Event> &events);
    void reset() { *this = TelnetDecoder(); }

    // The longest subnegotiation kept; the rest of a longer one is dropped.
    static constexpr int MaxSubnegotiation = 64;

private:
    enum class State { Data, Command, Option, Sub, SubIac };
    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
};

// `data` as Telnet data: every 255 doubled.
QByteArray telnetEscape(const QByteArray &data);
// IAC verb option.
QByteArray telnetCommand(quint8 verb, quint8 option);
// IAC SB option payload IAC SE, with 255 in the payload doubled.
QByteArray telnetSubnegotiation(quint8 option, const QByteArray &payload);

} // namespace tk4
