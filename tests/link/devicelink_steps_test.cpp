// The exchange's steps on the port, seen through a port that records what is done to it.
#include "devicelink.h"
#include "hex.h"
#include "recordingport.h"
#include "scripteddialogs.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answer to ReadEEPROM 1132/4 with the payload 81 00 00 00.
constexpr const char *GoodAnswer = "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D";
constexpr const char *BadCheckAnswer = "FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9E";

const QStringList OneAttempt = {"close",  "port /dev/ttyS0", "speed 2400", "bits 8",
                                "stop 1", "parity odd",      "hw none",    "sw none",
                                "open",   "dtr on",          "rts on",     "send"};

class ExchangeSteps : public testing::Test
{
protected:
    ExchangeSteps()
    {
        QObject::connect(&link, &tk4::DeviceLink::AttemptFinished,
                         [this](int attempt) { attempts << attempt; });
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
    port.onSend = [&] {
        if (++sends == 2)
            port.answerLater(GoodAnswer);
    };
    QElapsedTimer clock;
    clock.start();
    link.SendAndWait();

    EXPECT_FALSE(link.rx().CommError);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(port.calls, OneAttempt + OneAttempt);
    ASSERT_EQ(port.sent.size(), 2);
    EXPECT_EQ(port.sent[0], port.sent[1]);
    EXPECT_EQ(hexText(reinterpret_cast<const quint8 *>(port.sent[0].constData()), 18),
              "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 04 6C 04 71");
    EXPECT_EQ(hexText(link.rx().RxData.data(), 6), "00 00 81 00 00 00");
    // One time-out, the pauses of two attempts and the answer.
    EXPECT_GE(clock.elapsed(), 1000 + 2 * (20 + 40));
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(ExchangeSteps, BadCheckOnFirstAttemptFailsTheExchangeEvenIfTheSecondIsGood)
{
    int sends = 0;
    port.onSend = [&] { port.answerLater(++sends == 1 ? BadCheckAnswer : GoodAnswer); };
    link.SendAndWait();
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, BadDelimiterClosesThePortAtOnce)
{
    port.onSend = [&] { port.answerLater("FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C"); };
    link.SendAndWait();
    EXPECT_TRUE(link.rx().CommError);
    // After each send the answer's delimiter closes the port before the time-out.
    const QStringList expected = OneAttempt + QStringList{"close"};
    EXPECT_EQ(port.calls, expected + expected + expected);
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, NothingWrittenEndsAtOnceWithItsMessage)
{
    port.sendResult = 0;
    link.SendAndWait();
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(port.calls, OneAttempt);
    EXPECT_TRUE(attempts.isEmpty());
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba na portu PC, nelze poslat data pres port !"});
}

TEST_F(ExchangeSteps, FailedOpenShowsOnlyItsOwnMessage)
{
    port.openSucceeds = false;
    for (int run = 0; run < 2; ++run) {
        dialogs.messages.clear();
        link.SendAndWait();
        EXPECT_TRUE(link.rx().CommError);
        EXPECT_EQ(dialogs.messages, QStringList{"Nejde inicializovat /dev/ttyS0 port"});
    }
    EXPECT_TRUE(port.sent.isEmpty());
}

TEST_F(ExchangeSteps, RefusedFrameIsNotSent)
{
    link.BuildFrame("WriteEEPROM", 512, 30);
    link.SendAndWait();
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ExchangeSteps, SecondExchangeInsideTheWaitIsRefusedAndLeavesTheFirstAlone)
{
    port.onSend = [&] { port.answerLater(GoodAnswer, 200); };
    bool innerError = false;
    bool busyInside = false;
    QTimer::singleShot(100, [&] {
        busyInside = link.isBusy();
        link.ReadKonst(92, 4); // builds its frame, then is refused
        innerError = link.rx().CommError;
    });
    link.SendAndWait();
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(innerError);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_FALSE(link.isBusy());
    EXPECT_EQ(port.sent.size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(hexText(link.rx().RxData.data(), 6), "00 00 81 00 00 00");
}

} // namespace
