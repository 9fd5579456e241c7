#include "telnetcodec.h"

namespace tk4 {

using namespace telnet;

void TelnetDecoder::decode(const QByteArray &bytes, QByteArray &data, QList<Event> &events)
{
    for (const char ch : bytes) {
        const auto b = static_cast<quint8>(ch);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Command;
            else
                data.append(ch);
            break;
        case State::Command:
            if (b == IAC) {
                data.append(ch); // an escaped 255
                m_state = State::Data;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == SB) {
                m_verb = SB;
                m_sub.clear();
                m_state = State::Option;
            } else {
                // NOP, GA, DM, BRK, ... and a stray SE: nothing for the data.
                events.append({b, 0, {}});
                m_state = State::Data;
            }
            break;
        case State::Option:
            if (m_verb == SB && b == IAC) {
                // IAC SB without an option: no subnegotiation; the IAC starts the next
                // command (IAC SB IAC SE is a stray SE), so nothing after it is lost.
                m_state = State::Command;
            } else if (m_verb == SB) {
                m_sub.clear();
                m_sub.append(ch); // the option comes first
                m_state = State::Sub;
            } else {
                events.append({m_verb, b, {}});
                m_state = State::Data;
            }
            break;
        case State::Sub:
            if (b == IAC)
                m_state = State::SubIac;
            else if (m_sub.size() <= MaxSubnegotiation)
                m_sub.append(ch);
            break;
        case State::SubIac:
            if (b == IAC) {
                if (m_sub.size() <= MaxSubnegotiation)
                    m_sub.append(ch);
                m_state = State::Sub;
                break;
            }
            events.append({SB, quint8(m_sub.at(0)), m_sub.mid(1)});
            m_sub.clear();
            if (b == SE) {
                m_state = State::Data;
            } else {
                // IAC and a command other than SE ends the subnegotiation too (a server that
                // forgot its SE); the command then counts as it stands.
                m_state = State::Command;
                const char again = ch;
                QByteArray rest(1, again);
                decode(rest, data, events);
            }
            break;
        }
    }
}

QByteArray telnetEscape(const QByteArray &data)
{
    if (!data.contains(char(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char ch : data) {
        out.append(ch);
        if (quint8(ch) == IAC)
            out.append(ch);
    }
    return out;
}

QByteArray telnetCommand(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(IAC)).append(char(verb)).append(char(option));
    return out;
}

// Only the payload is escaped; a 255 in it left single would be read as the start of the closing
// IAC SE.
QByteArray telnetSubnegotiation(quint8 option, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(option));
    out.append(telnetEscape(payload));
    out.append(char(IAC)).append(char(SE));
    return out;
}

} // namespace tk4
