// The serial port driver holding bytes back while the receiver waits for a known number of
// them, on a pseudo-terminal pair: the test writes to the master side, the driver has the
// other. The port runs at 110 baud (100 ms a byte at 8O1), so that a batch's deadline lies far
// beyond the test's own waits even on a loaded machine.
#include "qtserialportdriver.h"

#include <QElapsedTimer>
#include <QList>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class PseudoTerminalPair
{
public:
    PseudoTerminalPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~PseudoTerminalPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    const QString &slave() const { return m_slave; }
    bool write(const QByteArray &bytes)
    {
        return ::write(m_master, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    }

private:
    int m_master = -1;
    QString m_slave;
};

class ReceiveBatch : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.slave().isEmpty());
        port.setComPort(pty.slave());
        port.setComPortSpeed(110);
        port.setComPortDataBits(8);
        port.setComPortStopBits(tk4::StopBits::One);
        port.setComPortParity(tk4::Parity::Odd);
        ASSERT_TRUE(port.open());
        QObject::connect(&port, &tk4::SerialPortDriver::receiveData,
                         [this](const QByteArray &b) { events << b; });
    }

    PseudoTerminalPair pty;
    tk4::QtSerialPortDriver port;
    QList<QByteArray> events;
};

TEST_F(ReceiveBatch, AwaitedBytesComeInOneEventAndEveryByteAloneOtherwise)
{
    ASSERT_TRUE(pty.write(QByteArrayLiteral("\x01")));
    QTRY_COMPARE(events.size(), 1);

    port.awaitBytes(5);
    ASSERT_TRUE(pty.write(QByteArrayLiteral("\x02\x03\x04")));
    QTest::qWait(100); // the batch's deadline is 600 ms away
    EXPECT_EQ(events.size(), 1);
    ASSERT_TRUE(pty.write(QByteArrayLiteral("\x05\x06")));
    QTRY_COMPARE(events.size(), 2);
    EXPECT_EQ(events[1], QByteArrayLiteral("\x02\x03\x04\x05\x06"));

    // The batch covered one event: the next byte comes alone again.
    ASSERT_TRUE(pty.write(QByteArrayLiteral("\x07")));
    QTRY_COMPARE(events.size(), 3);
    EXPECT_EQ(events[2], QByteArrayLiteral("\x07"));
}

TEST_F(ReceiveBatch, ABatchThatStopsShortIsHandedOverAtItsDeadline)
{
    port.awaitBytes(5);
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    ASSERT_TRUE(pty.write(QByteArrayLiteral("\x11\x12")));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
    EXPECT_EQ(events[0], QByteArrayLiteral("\x11\x12"));
    // Five bytes and one more at 100 ms each; a timer never fires early.
    EXPECT_GE(sinceAsked.elapsed(), 600);
}

TEST_F(ReceiveBatch, NoMoreThanEightAreHeldBack)
{
    port.awaitBytes(40); // forty would take 4.1 s
    ASSERT_TRUE(pty.write(QByteArray(8, '\x55')));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 2000);
    EXPECT_EQ(events[0].size(), 8);
}

} // namespace
