// Exchanges with the simulated transmitter through the real serial port code.
#include "devicelink.h"
#include "hex.h"
#include "qtserialportdriver.h"
#include "scripteddialogs.h"
#include "simrig.h"

#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

// Runs the real serial port driver against a simulated transmitter. A test sets faults on the rig
// and makes an exchange, which returns only once it has ended. It then compares the received
// state, the finished attempts, the dialog texts and the simulator's request log. The link holds
// pointers to the port and the dialogs, so both are declared before it and outlive it.
class SimExchange : public testing::Test
{
protected:
    SimExchange()
    {
        // The link asks for the choice through this callback, so a test changes ports by assigning
        // to the member. The number counts from zero: 0 is COM1 and 2 is the setting Devices/Com3.
        link.setPortChoice([this] { return choice; });
        QObject::connect(&link, &tk4::DeviceLink::AttemptFinished,
                         [this](int attempt) { attempts << attempt; });
    }

    // Skips the two status bytes that stand before the data in RxData, so n counts data bytes
    // only.
    std::string payload(int n) const { return hexText(link.rx().RxData.data() + 2, n); }

    SimRig rig;
    int choice = 0;
    tk4::QtSerialPortDriver port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link{&port, &dialogs};
    QList<int> attempts;
};

TEST_F(SimExchange, GoodExchange)
{
    rig.sim.transmitter().setEepromFloat(1132, 2.5f);
    link.readEeprom(1132, 4);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    EXPECT_EQ(attempts, QList<int>{1});
    // The first byte is the exponent, 81 for 2^0, and the fraction follows. 2.5 is 1.25 * 2^1,
    // which gives 82, and .25 * 128 = 32 gives 20.
    EXPECT_EQ(payload(4), "82 20 00 00");
    ASSERT_EQ(rig.sim.requestLog().size(), 1);
    const auto request = rig.sim.requestLog().first();
    EXPECT_EQ(request.command, 113);
    EXPECT_EQ(request.address, 1132);
    EXPECT_EQ(request.count, 4);
}

TEST_F(SimExchange, AnswerOnlyOnTheSecondAttempt)
{
    // A time-out leaves no lasting error: the answered second attempt makes the whole exchange
    // good. A bad check byte, in the next test, does not behave so.
    rig.sim.addFault(makeFault(FaultKind::Late));
    link.readEeprom(92, 4);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(rig.sim.requestLog().size(), 2);
}

TEST_F(SimExchange, BadCheckThenGoodAnswerStillFails)
{
    rig.sim.addFault(makeFault(FaultKind::BadCheck, 1));
    link.readEeprom(92, 4);
    EXPECT_TRUE(link.rx().CommError);
    // The good second answer ends the retries, so there is no third attempt, but the error from
    // the first one stays.
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(SimExchange, SilenceTakesThreeAttemptsAndLittleProcessorTime)
{
    rig.sim.addFault(makeFault(FaultKind::Silence));
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuMs();
    link.readEeprom(92, 4);
    const double cpu = cpuMs() - cpuBefore;
    const qint64 wall = clock.elapsed();

    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3}));
    EXPECT_EQ(rig.sim.requestLog().size(), 3);
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
    // Each attempt has pauses of 20 and 40 ms and a time-out of 1000 ms, 3180 ms for three. The
    // upper bound leaves 820 ms for everything else.
    EXPECT_GE(wall, 3 * (20 + 40 + 1000));
    EXPECT_LT(wall, 4000); // a wait of more than a second an attempt would show
    // The wait sleeps in the event loop; a spinning wait would use all of the wall time.
    EXPECT_LT(cpu, wall / 10.0) << "cpu " << cpu << " ms of " << wall << " ms";
    std::cout << "silent exchange: " << wall << " ms wall, " << cpu << " ms cpu\n";
}

TEST_F(SimExchange, MissingDeviceShowsTheOpenMessageWithoutRetry)
{
    tk4::openToolSettings()->setValue("Devices/Com3", "/nonexistent/ttyTK4");
    choice = 2;
    QElapsedTimer clock;
    clock.start();
    link.readEeprom(92, 4);
    EXPECT_TRUE(link.rx().CommError);
    EXPECT_EQ(dialogs.messages,
              QStringList{"Nejde inicializovat /nonexistent/ttyTK4 port\nZařízení "
                          "/nonexistent/ttyTK4 neexistuje. Je USB adaptér připojen? Port lze "
                          "znovu vybrat v okně Komunikace."});
    // A failed open is not reported as a finished attempt. The time limit below is half of one
    // time-out, so a wait for an answer would show as well.
    EXPECT_TRUE(attempts.isEmpty());
    EXPECT_LT(clock.elapsed(), 500);
}

TEST_F(SimExchange, PortChosenBetweenTwoExchangesTakesEffectAtTheNext)
{
    // The second simulator stands behind COM2, which the link uses once the choice is 1.
    SimRig second(1);
    link.readEeprom(92, 4);
    choice = 1;
    link.readEeprom(92, 4);
    EXPECT_FALSE(link.rx().CommError);
    EXPECT_EQ(rig.sim.requestLog().size(), 1);
    EXPECT_EQ(second.sim.requestLog().size(), 1);
}

TEST_F(SimExchange, ExchangeAskedForDuringTheWaitIsRefused)
{
    // The answer is held back so that the timer at 150 ms fires inside the outer wait, after the
    // 60 ms of pauses before the request. The timer can fire there because the wait runs the event
    // loop.
    rig.sim.addFault(makeFault(FaultKind::Delay, 1, 300));
    bool innerError = false;
    QTimer::singleShot(150, [&] {
        link.BuildFrame("Reset", 0, 0);
        link.exchangeBuiltFrame();
        // Kept at once, because the outer exchange sets the same CommError again when it ends.
        innerError = link.rx().CommError;
    });
    link.readEeprom(1132, 4);
    EXPECT_TRUE(innerError);
    EXPECT_FALSE(link.rx().CommError);
    // Only the outer read (113) reached the transmitter; the Reset was never sent.
    EXPECT_EQ(rig.commands(), QList<int>{113});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SimExchange, PortThatClosesInsideTheSendWroteNothing)
{
    // The adapter goes away between the port's opening and the request's write.
    QObject::connect(&link, &tk4::LinkProtocol::transferProgressChanged, &rig.sim, [this](int v) {
        // Progress 0 is reported after the open and before the write, which makes it the moment to
        // remove the device. The check on isRunning keeps a later 0 from removing it twice.
        if (v == 0 && rig.sim.isRunning())
            rig.sim.vanish();
    });
    const tk4::ExchangeReport r = link.exchange(
        tk4::Request::write(tk4::Command::WriteEEPROM, 1132, tk4::WriteData().appendFloat(1.25f)));
    EXPECT_EQ(r.outcome, tk4::ExchangeOutcome::NotWritten);
    EXPECT_TRUE(link.CommError());
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba na portu PC, nelze poslat data pres port !"});
}

TEST_F(SimExchange, PseudoTerminalOpensAfterNoiseAndAfterAFailedOpen)
{
    SimRig second(1);
    link.setResponseTimeout(100);
    // COM1 answers noise: a bad delimiter closes the port at once, at every attempt.
    rig.sim.addFault(makeFault(FaultKind::BadDelimiter));
    link.readEeprom(92, 4);
    EXPECT_TRUE(link.CommError());
    EXPECT_EQ(rig.sim.requestLog().size(), 3);
    // COM3 does not open.
    tk4::openToolSettings()->setValue("Devices/Com3", "/nonexistent/ttyTK4");
    choice = 2;
    link.readEeprom(92, 4);
    EXPECT_EQ(link.lastReport().outcome, tk4::ExchangeOutcome::OpenFailed);
    // One message comes from the noisy exchange and one from the failed open. They are cleared
    // below so that the last check covers COM2 alone.
    ASSERT_EQ(dialogs.messages.size(), 2);
    // COM2, a pseudo-terminal, opens after both, at every attempt.
    choice = 1;
    dialogs.messages.clear();
    for (int i = 0; i < 2; ++i) {
        link.readEeprom(92, 4);
        EXPECT_FALSE(link.CommError()) << dialogs.messages.join('|').toStdString();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Two requests for two exchanges: each was answered at its first attempt, without a hidden
    // retry.
    EXPECT_EQ(second.sim.requestLog().size(), 2);
}

TEST(PseudoTerminal, OnlyThePseudoTerminalMayRefuseTheLineSettings)
{
    SimRig rig;
    QTemporaryFile plain;
    // A QTemporaryFile has no file name until it has been opened.
    ASSERT_TRUE(plain.open());
    EXPECT_TRUE(tk4::isPseudoTerminal(rig.sim.linkPath())); // a link to /dev/pts/N
    EXPECT_TRUE(tk4::isPseudoTerminal(rig.sim.slavePath()));
    // A character device, yet no terminal: being a device node is not enough to count as a
    // pseudo-terminal.
    EXPECT_FALSE(tk4::isPseudoTerminal(QStringLiteral("/dev/null")));
    EXPECT_FALSE(tk4::isPseudoTerminal(plain.fileName()));
    EXPECT_FALSE(tk4::isPseudoTerminal(QStringLiteral("/dev/ttyS0")));
    EXPECT_FALSE(tk4::isPseudoTerminal(QStringLiteral("/nonexistent/ttyUSB0")));
}

} // namespace
