// The exchange's steps on the port, seen through a port that records what is done to it.
#include "devicelink.h"
#include "hex.h"
#include "scripteddialogs.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class RecordingPort : public tk4::SerialPortDriver
{
public:
    QStringList calls;
    QList<QByteArray> sent;
    bool openSucceeds = true;
    qint64 sendResult = -1; // -1: everything is written
    std::function<void()> onSend;

    void close() override
    {
        calls << "close";
        m_open = false;
    }
    void setComPort(const QString &device) override
    {
        calls << "port " + device;
        m_device = device;
    }
    void setComPortSpeed(int baud) override { calls << QString("speed %1").arg(baud); }
    void setComPortDataBits(int bits) override { calls << QString("bits %1").arg(bits); }
    void setComPortStopBits(tk4::StopBits s) override
    {
        calls << (s == tk4::StopBits::One ? "stop 1" : "stop 2");
    }
    void setComPortParity(tk4::Parity p) override
    {
        calls << (p == tk4::Parity::Odd ? "parity odd" : "parity other");
    }
    void setComPortHwHandshaking(tk4::Handshaking h) override
    {
        calls << (h == tk4::Handshaking::None ? "hw none" : "hw other");
    }
    void setComPortSwHandshaking(tk4::Handshaking h) override
    {
        calls << (h == tk4::Handshaking::None ? "sw none" : "sw other");
    }
    bool open() override
    {
        calls << "open";
        m_open = openSucceeds;
        return m_open;
    }
    bool isOpen() const override { return m_open; }
    QString comPort() const override { return m_device; }
    void setDTR(bool on) override { calls << (on ? "dtr on" : "dtr off"); }
    void setRTS(bool on) override { calls << (on ? "rts on" : "rts off"); }
    qint64 sendData(const quint8 *data, qint64 size) override
    {
        calls << "send";
        sent << QByteArray(reinterpret_cast<const char *>(data), size);
        if (onSend)
            onSend();
        return sendResult < 0 ? size : sendResult;
    }

    // An answer as the port would deliver it, a little after the request.
    void answerLater(const char *hex, int ms = 5)
    {
        const auto bytes = hexBytes(hex);
        QTimer::singleShot(ms, this, [this, bytes] {
            emit receiveData(
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        });
    }

private:
    bool m_open = false;
    QString m_device;
};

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

    EXPECT_FALSE(link.CommError);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(port.calls, OneAttempt + OneAttempt);
    ASSERT_EQ(port.sent.size(), 2);
    EXPECT_EQ(port.sent[0], port.sent[1]);
    EXPECT_EQ(hexText(reinterpret_cast<const quint8 *>(port.sent[0].constData()), 18),
              "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 04 6C 04 71");
    EXPECT_EQ(hexText(link.RxData.data(), 6), "00 00 81 00 00 00");
    // One time-out, the pauses of two attempts and the answer.
    EXPECT_GE(clock.elapsed(), 1000 + 2 * (20 + 40));
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(ExchangeSteps, BadCheckOnFirstAttemptFailsTheExchangeEvenIfTheSecondIsGood)
{
    int sends = 0;
    port.onSend = [&] { port.answerLater(++sends == 1 ? BadCheckAnswer : GoodAnswer); };
    link.SendAndWait();
    EXPECT_TRUE(link.CommError);
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, BadDelimiterClosesThePortAtOnce)
{
    port.onSend = [&] { port.answerLater("FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C"); };
    link.SendAndWait();
    EXPECT_TRUE(link.CommError);
    // After each send the answer's delimiter closes the port before the time-out.
    const QStringList expected = OneAttempt + QStringList{"close"};
    EXPECT_EQ(port.calls, expected + expected + expected);
    EXPECT_EQ(dialogs.messages, QStringList{"Chyba komunikace"});
}

TEST_F(ExchangeSteps, NothingWrittenEndsAtOnceWithItsMessage)
{
    port.sendResult = 0;
    link.SendAndWait();
    EXPECT_TRUE(link.CommError);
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
        EXPECT_TRUE(link.CommError);
        EXPECT_EQ(dialogs.messages, QStringList{"Nejde inicializovat /dev/ttyS0 port"});
    }
    EXPECT_TRUE(port.sent.isEmpty());
}

TEST_F(ExchangeSteps, RefusedFrameIsNotSent)
{
    link.BuildFrame("WriteEEPROM", 512, 30);
    link.SendAndWait();
    EXPECT_TRUE(link.CommError);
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
        innerError = link.CommError;
    });
    link.SendAndWait();
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(innerError);
    EXPECT_FALSE(link.CommError);
    EXPECT_FALSE(link.isBusy());
    EXPECT_EQ(port.sent.size(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(hexText(link.RxData.data(), 6), "00 00 81 00 00 00");
}

} // namespace
