// The exchange's steps on the port, seen through a port that records what is done to it.
#include "devicelink.h"
#include "hex.h"
#include "recordingport.h"
#include "scripteddialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answer to ReadEEPROM 1132/4 with the payload 81 00 00 00.
constexpr const char *GoodAnswer = "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D";
// The check byte is the XOR of the bytes from the delimiter 86 on, which gives 9D for this answer.
// 9E breaks the check and nothing else.
constexpr const char *BadCheckAnswer = "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9E";

// The port calls of one attempt, in the order they must come: close whatever was open, set the
// line, open, raise DTR and RTS, send. No close follows the send, so an attempt that is answered
// or times out leaves the port open until the next one closes it.
const QStringList OneAttempt = {"close",  "port /dev/ttyS0", "speed 2400", "bits 8",
                                "stop 1", "parity odd",      "hw none",    "sw none",
                                "open",   "dtr on",          "rts on",     "send"};

// Drives the link over a port without a device. RecordingPort lists the calls and the sent blocks,
// and its onOpen and onSend hooks let a test place an answer at an exact step. Tests compare the
// whole call list, so an added, dropped or reordered call fails them.
class ExchangeSteps : public testing::Test
{
protected:
    ExchangeSteps()
    {
        QObject::connect(&link, &tk4::DeviceLink::AttemptFinished,
                         [this](int attempt) { attempts << attempt; });
        // Tests that call exchangeBuiltFrame send this frame; those that pass a Request to
        // exchange do not depend on it.
        link.BuildFrame("ReadEEPROM", 1132, 4);
    }

    RecordingPort port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link{&port, &dialogs};
    QList<int> attempts;
};

TEST_F(ExchangeSteps, EveryAttemptReopensThePortAndSendsTheSameBlock)
{
    int sends = 0;
    // The first request stays unanswered and runs into its time-out; only the second gets an
    // answer.
    port.onSend = [&] {
        if (++sends == 2)
            port.answerLater(GoodAnswer);
    };
    QElapsedTimer clock;
    clock.start();
    link.exchangeBuiltFrame();

    EXPECT_FALSE(link.rx().CommError);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(port.calls, OneAttempt + OneAttempt);
    ASSERT_EQ(port.sent.size(), 2);
    EXPECT_EQ(port.sent[0], port.sent[1]);
    // Six FF, the delimiter 82, five address bytes, command 71 (113), then 03 for the three bytes
    // that follow: address 04 6C (4 * 256 + 108 = 1132) and count 04. The last 71 is the check
    // byte and only happens to equal the command.
    EXPECT_EQ(hexText(reinterpret_cast<const quint8 *>(port.sent[0].constData()), 18),
              "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 04 6C 04 71");
    // RxData begins after the answer's byte count 06: two status bytes, then the four data bytes.
    EXPECT_EQ(hexText(link.rx().RxData.data(), 6), "00 00 81 00 00 00");
    // One time-out, the pauses of two attempts and the answer.
    EXPECT_GE(clock.elapsed(), 1000 + 2 * (20 + 40));
    EXPECT_LT(clock.elapsed(), 1900); // a third attempt would take a second more
}

TEST_F(ExchangeSteps, BadCheckOnFirstAttemptFailsTheExchangeEvenIfTheSecondIsGood)
{
    int sends = 0;
    port.onSend = [&] { port.answerLater(++sends == 1 ? BadCheckAnswer : GoodAnswer); };
    link.exchangeBuiltFrame();
    EXPECT_TRUE(link.rx().CommError);
    // The good answer stops the retries at two, although the exchange has already failed.
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, BadDelimiterClosesThePortAtOnce)
{
    // The delimiter is 87 instead of 86 and the check byte is changed to match (9C), so the
    // delimiter alone is wrong.
    port.onSend = [&] { port.answerLater("FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C"); };
    link.exchangeBuiltFrame();
    EXPECT_TRUE(link.rx().CommError);
    // After each send the answer's delimiter closes the port before the time-out.
    const QStringList expected = OneAttempt + QStringList{"close"};
    // Each attempt ends with the close made for the bad delimiter, and the next still begins with
    // its own. Two closes therefore stand side by side between attempts.
    EXPECT_EQ(port.calls, expected + expected + expected);
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, NothingWrittenEndsAtOnceWithItsMessage)
{
    // The port opens but accepts no byte. The send is still recorded, so the calls equal one full
    // attempt, yet no attempt is reported as finished and none follows.
    port.sendResult = 0;
    link.exchangeBuiltFrame();
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(port.calls, OneAttempt);
    EXPECT_TRUE(attempts.isEmpty());
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba na portu PC, nelze poslat data pres port !"});
}

TEST_F(ExchangeSteps, FailedOpenShowsOnlyItsOwnMessage)
{
    port.openSucceeds = false;
    // The second run shows that a failed open leaves nothing behind: the same single message comes
    // again.
    for (int run = 0; run < 2; ++run) {
        dialogs.messages.clear();
        link.exchangeBuiltFrame();
        EXPECT_TRUE(link.rx().CommError);
        EXPECT_EQ(dialogs.messages, QStringList{"Nejde inicializovat /dev/ttyS0 port"});
    }
    EXPECT_TRUE(port.sent.isEmpty());
}

TEST_F(ExchangeSteps, RefusedFrameIsNotSent)
{
    // BuildFrame refuses this frame. The good frame built by the fixture must not go out in its
    // place, and the port is not even closed.
    link.BuildFrame("WriteEEPROM", 512, 30);
    link.exchangeBuiltFrame();
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ExchangeSteps, SecondExchangeInsideTheWaitIsRefusedAndLeavesTheFirstAlone)
{
    // The request goes out after about 60 ms of pauses and is answered 200 ms later, so the timer
    // at 100 ms falls inside the wait.
    port.onSend = [&] { port.answerLater(GoodAnswer, 200); };
    bool innerError = false;
    bool busyInside = false;
    QTimer::singleShot(100, [&] {
        busyInside = link.isBusy();
        link.readEeprom(92, 4); // builds its frame, then is refused
        // The refusal sets the CommError that both exchanges share, and the outer one clears it on
        // success. It has to be read here.
        innerError = link.rx().CommError;
    });
    link.exchangeBuiltFrame();
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(innerError);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_FALSE(link.isBusy());
    EXPECT_EQ(port.sent.size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The refused read built its own frame but did not disturb the data received for the first.
    EXPECT_EQ(hexText(link.rx().RxData.data(), 6), "00 00 81 00 00 00");
}

TEST_F(ExchangeSteps, BytesBeforeTheSecondRequestNeverJudgeIt)
{
    // The tail of a late answer to attempt 1, with a bad delimiter, arrives while attempt 2
    // waits before its request; the answer to attempt 2 is good.
    int opens = 0;
    // The bytes come with the open, before the request is sent. If they were judged, the 00 after
    // FF would count as a bad delimiter and close the port.
    port.onOpen = [&] {
        if (++opens == 2)
            port.deliver("FF 00 12 34 56");
    };
    int sends = 0;
    port.onSend = [&] {
        if (++sends == 2)
            port.answerLater(GoodAnswer);
    };
    const tk4::ExchangeReport report =
        link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
    EXPECT_TRUE(report.ok());
    EXPECT_FALSE(link.CommError());
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(port.calls, OneAttempt + OneAttempt); // the port was not closed by the tail
}

TEST_F(ExchangeSteps, ReportNamesTheOutcomeAndKeepsEveryAttempt)
{
    // The bad address and bad delimiter rows each change one byte of the good answer and turn the
    // check byte from 9D to 9C to match, so that only the named error remains.
    const struct
    {
        const char *answer; // to every attempt; empty: none
        tk4::ExchangeOutcome outcome;
        int attempts;
    } cases[] = {
        {GoodAnswer, tk4::ExchangeOutcome::Answered, 1},
        {"", tk4::ExchangeOutcome::Timeout, 2},
        {BadCheckAnswer, tk4::ExchangeOutcome::BadCheck, 2},
        {"FF FF 86 3A BD EF B1 35 71 06 00 00 81 00 00 00 9C", tk4::ExchangeOutcome::BadAddress, 2},
        {"FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C", tk4::ExchangeOutcome::BadDelimiter,
         2},
        {"FF FF 86 3A BD EF B1 34 71 1A", tk4::ExchangeOutcome::Overrun, 2}, // byte count 26
    };
    // Two short attempts are enough to see that every attempt is kept.
    link.setAttempts(2);
    // Keeps the silent case short: 2 * (20 + 40 + 150) = 420 ms at least. Each test has its own
    // link, so the setting does not reach other tests.
    link.setResponseTimeout(150);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // Makes first() below the first block of this case. Comparing every attempt with it also
        // shows that a retry sends the same bytes.
        port.sent.clear();
        port.onSend = [&] {
            if (*c.answer)
                port.answerLater(c.answer);
        };
        const tk4::ExchangeReport r =
            link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
        EXPECT_EQ(r.outcome, c.outcome);
        ASSERT_EQ(r.attemptsUsed(), c.attempts);
        EXPECT_EQ(r.command, tk4::Command::ReadEEPROM);
        EXPECT_EQ(r.address, 1132);
        EXPECT_EQ(r.count, 4);
        for (const tk4::AttemptRecord &a : r.attempts) {
            EXPECT_EQ(a.request, port.sent.first());
            // A byte takes 11 bits on the line: start, 8 data, parity and stop. 18 * 11 = 198 bits
            // at 2400 baud make 82500 microseconds.
            EXPECT_EQ(a.requestWireUs(), 18 * 11 * 1000000LL / 2400); // 18 bytes, 82.5 ms
            if (*c.answer) {
                // The record keeps the answer as it came, with the leading FF bytes, even when it
                // was rejected.
                const auto bytes = hexBytes(c.answer);
                EXPECT_EQ(a.answer, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                               qsizetype(bytes.size())));
                EXPECT_GE(a.firstByteUs, 0);
            } else {
                EXPECT_TRUE(a.answer.isEmpty());
                // -1 marks that no byte arrived, since 0 is a valid time.
                EXPECT_EQ(a.firstByteUs, -1);
            }
        }
        if (c.outcome == tk4::ExchangeOutcome::Answered) {
            // Offset 0 is the first data byte after the status bytes; 81 00 00 00 there is 1.0.
            EXPECT_EQ(r.payloadFloat(0), 1.0f);
        }
    }
}

TEST_F(ExchangeSteps, FailuresBeforeTheLineHaveTheirOwnOutcome)
{
    port.openSucceeds = false;
    EXPECT_EQ(link.exchange(tk4::Request::plain(tk4::Command::Reset)).outcome,
              tk4::ExchangeOutcome::OpenFailed);
    port.openSucceeds = true;
    port.sendResult = 0;
    EXPECT_EQ(link.exchange(tk4::Request::plain(tk4::Command::Reset)).outcome,
              tk4::ExchangeOutcome::NotWritten);
    // With -1 the send succeeds again. The answer then comes 100 ms after the request, so the
    // timer at 80 ms finds the link waiting.
    port.sendResult = -1;
    port.onSend = [&] { port.answerLater(GoodAnswer, 100); };
    // Starts as an outcome that the check below rejects, so a timer that never fired would fail
    // the test.
    tk4::ExchangeOutcome inner = tk4::ExchangeOutcome::Answered;
    QTimer::singleShot(
        80, [&] { inner = link.exchange(tk4::Request::plain(tk4::Command::Reset)).outcome; });
    EXPECT_TRUE(link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4)).ok());
    EXPECT_EQ(inner, tk4::ExchangeOutcome::Busy);
}

TEST_F(ExchangeSteps, WaitEndedByTheApplicationQuittingIsAFailure)
{
    // The answer would come after the application has been told to quit: the wait ends at
    // once, and with no answer the exchange has failed, with no further attempt.
    port.onSend = [&] { port.answerLater(GoodAnswer, 300); };
    // Falls after the 60 ms of pauses and well before the answer, so it is the wait itself that is
    // interrupted.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    const tk4::ExchangeReport r =
        link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(link.CommError());
    // The attempt that was cut short is still kept in the report.
    EXPECT_EQ(r.attemptsUsed(), 1);
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
    // The application's own loop clears the quit for the tests that follow.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // Returns as soon as the timer set above has run; without that timer this loop would not end.
    QCoreApplication::exec();
}

} // namespace
