// The Telnet stream: 255 doubled both ways, commands and subnegotiations taken out of the
// data wherever they fall, split across reads at any byte.
#include "telnetcodec.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

using Event = tk4::TelnetDecoder::Event;

TEST(TelnetCodec, EscapesEvery255)
{
    // A request's preamble is 255s.
    EXPECT_EQ(tk4::telnetEscape(bytes({0xFF, 0xFF, 0x82, 0x00})),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0x00}));
    EXPECT_EQ(tk4::telnetEscape(bytes({0x01, 0x02})), bytes({0x01, 0x02}));
    // SET-BAUDRATE 2400 (0x960) and a payload with a 255 in it.
    EXPECT_EQ(tk4::telnetSubnegotiation(44, bytes({1, 0, 0, 0x09, 0x60})),
              bytes({0xFF, 0xFA, 44, 1, 0, 0, 0x09, 0x60, 0xFF, 0xF0}));
    EXPECT_EQ(tk4::telnetSubnegotiation(44, bytes({1, 0, 0, 0xFF, 0x00})),
              bytes({0xFF, 0xFA, 44, 1, 0, 0, 0xFF, 0xFF, 0x00, 0xFF, 0xF0}));
    EXPECT_EQ(tk4::telnetCommand(251, 44), bytes({0xFF, 0xFB, 44}));
}

TEST(TelnetCodec, TakesCommandsOutOfTheDataAtEverySplit)
{
    // An answer's preamble (255 doubled), a NOP, a modem-state notification and a DO in the
    // middle of its data, and a 255 inside the notification.
    const QByteArray stream =
        bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x12, 0xFF, 0xF1, 0x34, 0xFF, 0xFA,
               44,   107,  0xFF, 0xFF, 0xFF, 0xF0, 0x56, 0xFF, 0xFD, 0x03, 0x78});
    const QByteArray data = bytes({0xFF, 0xFF, 0x86, 0x12, 0x34, 0x56, 0x78});
    const QList<Event> events = {{0xF1, 0, {}}, {0xFA, 44, bytes({107, 0xFF})}, {0xFD, 3, {}}};
    for (int split = 0; split <= stream.size(); ++split) {
        for (int second = split; second <= stream.size(); ++second) {
            tk4::TelnetDecoder decoder;
            QByteArray got;
            QList<Event> seen;
            decoder.decode(stream.left(split), got, seen);
            decoder.decode(stream.mid(split, second - split), got, seen);
            decoder.decode(stream.mid(second), got, seen);
            ASSERT_EQ(got, data) << "split at " << split << ", " << second;
            ASSERT_EQ(seen, events) << "split at " << split << ", " << second;
        }
    }
}

TEST(TelnetCodec, ASubnegotiationWithoutItsEndStopsAtTheNextCommand)
{
    tk4::TelnetDecoder decoder;
    QByteArray data;
    QList<Event> events;
    // IAC SB 44 112 3, then IAC NOP instead of IAC SE, then data.
    decoder.decode(bytes({0xFF, 0xFA, 44, 112, 3, 0xFF, 0xF1, 0x41}), data, events);
    EXPECT_EQ(data, QByteArray("A"));
    EXPECT_EQ(events, (QList<Event>{{0xFA, 44, bytes({112, 3})}, {0xF1, 0, {}}}));

    // A flood inside a subnegotiation keeps only its start.
    decoder.reset();
    data.clear();
    events.clear();
    decoder.decode(bytes({0xFF, 0xFA, 44}) + QByteArray(100000, 'x') + bytes({0xFF, 0xF0, 0x42}),
                   data, events);
    EXPECT_EQ(data, QByteArray("B"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_LE(events[0].payload.size(), tk4::TelnetDecoder::MaxSubnegotiation);
}

TEST(TelnetCodec, ASubnegotiationWithoutAnOptionSwallowsNothing)
{
    // IAC SB IAC SE: no option, so no subnegotiation; the SE stands alone and the answer's
    // bytes after it are data, at every split.
    const QByteArray stream = bytes({0xFF, 0xFA, 0xFF, 0xF0, 0xFF, 0xFF, 0x86, 0x41});
    for (int split = 0; split <= stream.size(); ++split) {
        tk4::TelnetDecoder decoder;
        QByteArray data;
        QList<Event> events;
        decoder.decode(stream.left(split), data, events);
        decoder.decode(stream.mid(split), data, events);
        EXPECT_EQ(data, bytes({0xFF, 0x86, 0x41})) << "split at " << split;
        EXPECT_EQ(events, (QList<Event>{{0xF0, 0, {}}})) << "split at " << split;
    }
}

} // namespace
