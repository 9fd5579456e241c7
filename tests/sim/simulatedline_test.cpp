// The simulated line without a pseudo-terminal: what it hands over is fed straight into the
// tool's parser. Unpaced throughout.
#include "simtest.h"
#include "simulatedline.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using simtest::bytes;
using simtest::floatBytes;
using simtest::frameFor;
using simtest::ToolSide;

namespace {

// Joins a SimulatedLine to the tool's parser by signals: attempt() hands a request to the line,
// transmit feeds what comes back into the tool, and answerSent ends the wait. Each test gets a
// fresh line, so the log, the rules and the answer count start anew.
class Line : public testing::Test
{
protected:
    Line()
    {
        QObject::connect(&line, &tk4sim::SimulatedLine::transmit, [this](const QByteArray &b) {
            chunkTimesMs.append(clock.elapsed());
            tool.feed(b);
        });
        QObject::connect(&line, &tk4sim::SimulatedLine::answerSent,
                         [this](int, const QByteArray &b) {
                             sent = b;
                             ++answers;
                         });
        QObject::connect(&line, &tk4sim::SimulatedLine::vanishRequested,
                         [this](int ms) { vanishComeback = ms; });
    }

    void rule(const char *text)
    {
        // A failed ASSERT leaves this helper, not the test that called it; the test then runs on
        // without the rule.
        const auto r = tk4sim::parseFaultRule(QString::fromLatin1(text));
        ASSERT_TRUE(r) << text;
        line.addFault(*r);
    }

    // One attempt: the request goes out and the tool listens until the answer is out, the
    // port vanished, or timeoutMs passed.
    void attempt(const QByteArray &frame, int timeoutMs = 300)
    {
        // Arming, clearing and starting the clock come before receive(), so that nothing the line
        // emits during that call is lost or wiped afterwards.
        tool.arm();
        chunkTimesMs.clear();
        sent.clear();
        vanishComeback = -1;
        // The count grows through the whole test, so the wait compares it with its value before
        // this request; an earlier answer cannot end the wait.
        const int before = answers;
        clock.start();
        line.receive(frame);
        simtest::waitUntil(
            &line, &tk4sim::SimulatedLine::answerSent, [&] { return answers > before; }, timeoutMs);
    }

    // True for any byte at all, even of a damaged answer; tool.good() is the stricter question.
    bool answered() const { return !tool.received.isEmpty(); }

    tk4sim::SimulatedLine line;
    ToolSide tool;
    QElapsedTimer clock;
    QList<qint64> chunkTimesMs;
    QByteArray sent;
    int answers = 0;
    // Holds the ms carried by vanishRequested, or -1 while no vanish was asked for since the
    // attempt began.
    int vanishComeback = -1;
};

// What the tool should see after one request under the rule. complete and commError are
// independent: a trailing byte sets both, a truncated answer neither.
struct FaultEffect
{
    const char *rule;
    bool bytesArrive;
    bool complete;
    bool commError;
    int closeRequests;
};

// Line already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class EachFault : public Line, public testing::WithParamInterface<FaultEffect>
{
};

TEST_P(EachFault, ProducesTheFailureItNames)
{
    const FaultEffect f = GetParam();
    rule(f.rule);
    attempt(frameFor("ReadEEPROM", 1132, 4));
    EXPECT_EQ(answered(), f.bytesArrive);
    EXPECT_EQ(tool.complete(), f.complete);
    EXPECT_EQ(tool.error(), f.commError);
    EXPECT_EQ(tool.closeRequests, f.closeRequests);
    ASSERT_EQ(line.requestLog().size(), 1);
    // The kind's name is taken from the parsed rule, so "truncate:keep=8" is expected in the log
    // as plain truncate.
    EXPECT_EQ(line.requestLog().front().faults,
              QStringList{tk4sim::faultKindName(tk4sim::parseFaultRule(f.rule)->kind)});
}

// "late" stays silent here because its default is to answer from attempt 2 and each case sends a
// single request.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EachFault,
    testing::Values(FaultEffect{"silence", false, false, false, 0},
                    FaultEffect{"badcheck", true, false, true, 0},
                    FaultEffect{"badaddress", true, false, true, 0},
                    FaultEffect{"baddelimiter", true, false, true, 1},
                    FaultEffect{"truncate", true, false, false, 0}, // the tool times out
                    FaultEffect{"truncate:keep=8", true, false, false, 0},
                    FaultEffect{"trailing", true, true, true, 0},
                    FaultEffect{"trailing:value=0x9D", true, true, false, 0}, // = check byte
                    FaultEffect{"late", false, false, false, 0},
                    FaultEffect{"delay:ms=50", true, true, false, 0},
                    FaultEffect{"gaps:ms=5", true, true, false, 0}));

TEST_F(Line, CleanAnswerComesAsOneBlock)
{
    attempt(frameFor("ReadEEPROM", 1132, 4));
    EXPECT_TRUE(tool.good());
    EXPECT_EQ(tool.chunks, 1);
    // 81 00 00 00 is 1.0 in the device's float format, the value a fresh transmitter holds at
    // 1132.
    EXPECT_EQ(tool.payload(), bytes("81000000"));
    EXPECT_EQ(tool.received, sent);
}

TEST_F(Line, TruncatedAnswerStopsShort)
{
    rule("truncate:keep=8");
    attempt(frameFor("ReadEEPROM", 1132, 4));
    // Eight bytes of the twenty: five FF, then 86 3A BD.
    EXPECT_EQ(tool.received, bytes("FFFFFFFFFF863ABD"));
}

TEST_F(Line, DelayHoldsTheAnswerBack)
{
    rule("delay:ms=120");
    attempt(frameFor("ReadEEPROM", 1132, 4), 1000);
    ASSERT_TRUE(tool.good());
    ASSERT_FALSE(chunkTimesMs.isEmpty());
    // The clock starts just before the request is handed over, so the first byte cannot count less
    // than the delay; the upper bound leaves 80 ms for a busy machine.
    EXPECT_GE(chunkTimesMs.front(), 120);
    EXPECT_LT(chunkTimesMs.front(), 200);
}

TEST_F(Line, GapsDeliverByteByByte)
{
    rule("gaps:ms=15");
    attempt(frameFor("ReadEEPROM", 1132, 4), 2000);
    ASSERT_TRUE(tool.good());
    // Twenty bytes have 19 gaps, so the last byte is due 285 ms after the first and must not come
    // before 277.
    EXPECT_EQ(tool.chunks, 20); // one chunk per byte of the answer
    // Byte i leaves i gaps after the first. A busy receiver sees a byte late, never early,
    // so only the first byte's own lateness (a few ms) is allowed for.
    for (int i = 1; i < chunkTimesMs.size(); ++i)
        EXPECT_GE(chunkTimesMs[i] - chunkTimesMs[0], 15 * i - 8) << "byte " << i;
}

TEST_F(Line, VanishTakesThePortInsteadOfAnswering)
{
    rule("vanish:ms=700");
    attempt(frameFor("WriteEEPROM", 1132, 4, floatBytes(3.0f)), 100);
    EXPECT_FALSE(answered());
    EXPECT_EQ(vanishComeback, 700);
    EXPECT_EQ(line.transmitter().eepromFloat(1132), 1.0f); // never heard
}

// Four requests in order and whether each gets a good answer. A spoiled answer counts as false in
// answered, although bytes arrive.
struct Selection
{
    const char *rule;
    std::array<const char *, 4> requests; // "RAM" or "EEP", each a different frame
    std::array<bool, 4> answered;
};

class Selectors : public Line, public testing::WithParamInterface<Selection>
{
};

TEST_P(Selectors, PickTheirRequests)
{
    const Selection s = GetParam();
    rule(s.rule);
    for (int i = 0; i < 4; ++i) {
        const bool ram = QByteArray(s.requests[i]) == "RAM";
        // The address changes with i, so no request repeats an earlier one and none is taken for a
        // retry.
        const QByteArray frame =
            ram ? frameFor("ReadRAM", quint16(i + 1), 20) : frameFor("ReadEEPROM", quint16(i), 4);
        attempt(frame, s.answered[i] ? 300 : 60);
        EXPECT_EQ(tool.good(), s.answered[i]) << "request " << i + 1;
    }
}

// Selectors in one rule must all match, and next is used up by matching requests alone: with
// cmd=ReadRAM,next=1 the first RAM is silenced and the second answered.
INSTANTIATE_TEST_SUITE_P(
    Rules, Selectors,
    testing::Values(
        Selection{"silence:index=3", {"EEP", "EEP", "EEP", "EEP"}, {true, true, false, true}},
        Selection{"silence:cmd=111", {"EEP", "RAM", "EEP", "RAM"}, {true, false, true, false}},
        Selection{"silence:next=2", {"EEP", "RAM", "EEP", "RAM"}, {false, false, true, true}},
        Selection{
            "silence:cmd=ReadRAM,next=1", {"RAM", "RAM", "EEP", "RAM"}, {false, true, true, true}},
        Selection{
            "badcheck:index=2,cmd=113", {"EEP", "EEP", "RAM", "EEP"}, {true, false, true, true}}));

// The three vectors run in parallel, one entry per request; answered again means a good answer.
struct AttemptCase
{
    const char *rule;
    std::vector<char> frames; // 'A' or 'B': two different requests
    std::vector<int> attempts;
    std::vector<bool> answered;
};

class Attempts : public Line, public testing::WithParamInterface<AttemptCase>
{
};

// The attempt number rises when the same frame follows one that got no good answer; a different
// frame or a good answer sets it back to 1. It also starts over after the third attempt, so four
// silenced requests count 1, 2, 3, 1.
TEST_P(Attempts, CountIdenticalRetriesOfUnansweredRequests)
{
    const AttemptCase c = GetParam();
    if (*c.rule)
        rule(c.rule);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const QByteArray frame =
            c.frames[i] == 'A' ? frameFor("ReadRAM", 9, 20) : frameFor("ReadEEPROM", 92, 4);
        attempt(frame, c.answered[i] ? 300 : 60);
        EXPECT_EQ(tool.good(), c.answered[i]) << "request " << i + 1;
        EXPECT_EQ(line.requestLog().back().attempt, c.attempts[i]) << "request " << i + 1;
    }
}

// In the late:attempt=2 case the fifth request is silent again: the fourth was answered, so the
// same frame counts as attempt 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Attempts,
    testing::Values(
        AttemptCase{"", {'A', 'A', 'B'}, {1, 1, 1}, {true, true, true}},
        AttemptCase{
            "silence:next=2", {'A', 'A', 'A', 'A'}, {1, 2, 3, 1}, {false, false, true, true}},
        AttemptCase{"silence", {'A', 'A', 'A', 'A'}, {1, 2, 3, 1}, {false, false, false, false}},
        AttemptCase{"silence:next=1", {'A', 'B', 'B'}, {1, 1, 1}, {false, true, true}},
        AttemptCase{"badcheck:next=1", {'A', 'A'}, {1, 2}, {false, true}},
        AttemptCase{"late:attempt=2",
                    {'A', 'A', 'B', 'B', 'B'},
                    {1, 2, 1, 2, 1},
                    {false, true, false, true, false}},
        AttemptCase{"late:attempt=3", {'A', 'A', 'A'}, {1, 2, 3}, {false, false, true}}));

TEST_F(Line, AnswerCutShortByTheNextRequestCountsAsUnanswered)
{
    // The tool gives up on a slow answer and repeats the request before it is complete.
    rule("gaps:ms=40,next=1");
    const QByteArray frame = frameFor("ReadEEPROM", 92, 4);
    attempt(frame, 150);
    EXPECT_FALSE(tool.complete());
    attempt(frame);
    EXPECT_TRUE(tool.good());
    EXPECT_EQ(tool.received, sent); // nothing of the first answer after the second began
    EXPECT_EQ(line.requestLog().back().attempt, 2);
}

TEST_F(Line, LogRecordsTheWireTraffic)
{
    QList<tk4sim::RequestLogEntry> signalled;
    QObject::connect(&line, &tk4sim::SimulatedLine::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) { signalled.append(e); });

    const QByteArray write = frameFor("WriteEEPROM", 1132, 4, floatBytes(2.0f));
    QByteArray foreign = frameFor("ReadRAM", 1, 20);
    // Flipping the same bit in an address byte and in the check byte keeps the XOR check valid, so
    // the frame is refused for its address and not as damaged.
    foreign[9] = char(quint8(foreign.at(9)) ^ 0x10);
    foreign[foreign.size() - 1] = char(quint8(foreign.back()) ^ 0x10);
    attempt(write);
    attempt(frameFor("ReadRAM", 9, 20));
    attempt(foreign, 60);
    EXPECT_FALSE(answered());

    const QList<tk4sim::RequestLogEntry> log = line.requestLog();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(signalled.size(), 3);
    EXPECT_EQ(log[0].index, 1);
    EXPECT_EQ(log[0].command, 114);
    EXPECT_EQ(log[0].address, 1132);
    EXPECT_EQ(log[0].count, 4);
    EXPECT_EQ(log[0].data, bytes("82000000"));
    // rawData is address, count and data together: 04 6C is 1132, 04 the count, and the rest is
    // what data holds.
    EXPECT_EQ(log[0].rawData, bytes("046C0482000000"));
    EXPECT_EQ(log[0].frame, write);
    EXPECT_EQ(log[0].attempt, 1);
    EXPECT_TRUE(log[0].forMe);
    EXPECT_EQ(log[1].command, 111);
    EXPECT_EQ(log[1].address, 9);
    EXPECT_EQ(log[1].count, 20);
    EXPECT_TRUE(log[1].data.isEmpty());
    EXPECT_GE(log[1].timeUs, log[0].timeUs);
    // A request for another address is still logged and signalled, with forMe false.
    EXPECT_FALSE(log[2].forMe);
    EXPECT_EQ(signalled[2].frame, foreign);

    line.clearLog();
    EXPECT_TRUE(line.requestLog().isEmpty());
    attempt(frameFor("Reset", 0, 0));
    ASSERT_EQ(line.requestLog().size(), 1);
    // Clearing the log restarts the index at 1. Reset carries no address, which the log shows as
    // -1.
    EXPECT_EQ(line.requestLog()[0].index, 1);
    EXPECT_EQ(line.requestLog()[0].address, -1);
}

TEST_F(Line, RequestsForOthersUseUpNoRule)
{
    rule("silence:next=1");
    QByteArray foreign = frameFor("ReadEEPROM", 92, 4);
    foreign[8] = char(0x00); // address byte 2
    // Byte 8 went from BD to 00, so the check byte changes by the same BD.
    foreign[foreign.size() - 1] = char(quint8(foreign.back()) ^ 0xBD);
    attempt(foreign, 60);
    // Silence here proves the rule was still unspent after the foreign request; the next request
    // finds it used up.
    attempt(frameFor("ReadEEPROM", 92, 4), 60);
    EXPECT_FALSE(answered());
    attempt(frameFor("ReadEEPROM", 92, 4));
    EXPECT_TRUE(tool.good());
}

TEST_F(Line, RequestInPiecesIsReadWhole)
{
    const QByteArray frame = frameFor("ReadEEPROM", 1132, 4);
    tool.arm();
    // Noise and an answer-like byte in front, then the request a byte at a time.
    line.receive(bytes("00 13 86"));
    for (char c : frame)
        line.receive(QByteArray(1, c));
    // attempt() sends a frame in one call, so this test arms and waits by itself; answers is still
    // 0 in a fresh fixture.
    simtest::waitUntil(
        &line, &tk4sim::SimulatedLine::answerSent, [&] { return answers > 0; }, 300);
    EXPECT_TRUE(tool.good());
    ASSERT_EQ(line.requestLog().size(), 1);
    EXPECT_EQ(line.requestLog()[0].frame, frame);
}

} // namespace
