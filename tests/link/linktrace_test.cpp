// The link's trace: off by default; with its rule on, an exchange with the simulated
// transmitter logs its attempt (command, address, outcome, times) and its frames in hex.
#include "devicelink.h"
#include "qtserialportdriver.h"
#include "scripteddialogs.h"
#include "simrig.h"
#include "tracecapture.h"

#include <gtest/gtest.h>

namespace {

class LinkTrace : public testing::Test
{
protected:
    SimRig rig;
    tk4::QtSerialPortDriver port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link{&port, &dialogs};
};

TEST_F(LinkTrace, IsOffByDefault)
{
    const TraceCapture trace;
    link.readEeprom(1132, 4);
    ASSERT_FALSE(link.rx().CommError);
    EXPECT_TRUE(trace.messages.isEmpty()) << trace.messages.first().text.toStdString();
}

TEST_F(LinkTrace, TheRuleShowsEachAttemptAndItsFrames)
{
    const TraceCapture trace(QStringLiteral("tk4.link*=true"));
    rig.sim.transmitter().setEepromFloat(1132, 2.5f);
    link.setOperation(QStringLiteral("Čtení K_sondy"));
    link.readEeprom(1132, 4);
    ASSERT_FALSE(link.rx().CommError);

    const QString device = rig.sim.linkPath();
    const QStringList attempts = trace.of("tk4.link");
    ASSERT_EQ(attempts.size(), 1) << attempts.join('\n').toStdString();
    const QString what = device + QStringLiteral(" ReadEEPROM(113) 1132/4 \"Čtení K_sondy\"");
    EXPECT_TRUE(
        attempts[0].startsWith(what + QStringLiteral(" attempt 1 of 3: answered; sent at ")))
        << attempts[0].toStdString();
    // 18 bytes at 11 bits each, 2400 baud: 82.5 ms; the answer's times follow.
    EXPECT_TRUE(attempts[0].contains(QStringLiteral(", 18 B out (82.5 ms on the line), ")))
        << attempts[0].toStdString();
    EXPECT_TRUE(attempts[0].contains(QStringLiteral(" ms after the send")));

    // ReadEEPROM (113) at 1132 = 04 6C, 4 bytes, check byte the XOR from the delimiter on.
    const QStringList wire = trace.of("tk4.link.wire");
    ASSERT_EQ(wire.size(), 2) << wire.join('\n').toStdString();
    EXPECT_EQ(wire[0], what + QStringLiteral(" attempt 1 of 3 request: FF FF FF FF FF FF 82 3A BD "
                                             "EF B1 34 71 03 04 6C 04 71"));
    // The answer: the device's address, 113 again, 6 data bytes: two status bytes and 2.5.
    EXPECT_TRUE(wire[1].startsWith(what + QStringLiteral(" attempt 1 of 3 answer: FF ")))
        << wire[1].toStdString();
    EXPECT_TRUE(wire[1].contains(QStringLiteral(" 86 3A BD EF B1 34 71 06 ")))
        << wire[1].toStdString();
    EXPECT_TRUE(wire[1].contains(QStringLiteral(" 82 20 00 00 "))) << wire[1].toStdString();
    for (const TraceCapture::Message &m : trace.messages)
        EXPECT_EQ(m.type, QtDebugMsg) << m.text.toStdString();
}

TEST_F(LinkTrace, ARetriedExchangeShowsEveryAttemptAndHowItEnded)
{
    const TraceCapture trace(QStringLiteral("tk4.link=true"));
    rig.sim.addFault(makeFault(tk4sim::FaultKind::Late)); // the first answer comes too late
    link.readEeprom(92, 4);
    ASSERT_FALSE(link.rx().CommError);

    const QString what = rig.sim.linkPath() + QStringLiteral(" ReadEEPROM(113) 92/4");
    const QStringList lines = trace.of("tk4.link");
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(what + QStringLiteral(" attempt 1 of 3: timeout; sent at ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(what + QStringLiteral(" attempt 2 of 3: answered; ")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], what + QStringLiteral(": exchange answered after 2 attempt(s)"));
    EXPECT_TRUE(trace.of("tk4.link.wire").isEmpty());
}

} // namespace
