// The simulator on its pseudo-terminal, opened as the tool opens its port: QSerialPort at
// 2400 8O1, closed and reopened for every attempt.
#include "ptysimulator.h"
#include "simtest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using simtest::bytes;
using simtest::floatBytes;
using simtest::frameFor;
using simtest::ToolSide;

namespace {

class Pty : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()) << sim.errorString().toStdString(); }

    std::unique_ptr<QSerialPort> openPort()
    {
        auto port = std::make_unique<QSerialPort>(sim.linkPath());
        port->setBaudRate(QSerialPort::Baud2400);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::OddParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite))
            return nullptr;
        port->clear(); // as the tool does: what arrived before the open is not for it

        QSerialPort *p = port.get();
        QObject::connect(p, &QSerialPort::readyRead, [this, p] {
            chunkTimesMs.append(clock.elapsed());
            tool.feed(p->readAll());
        });
        // A hung-up terminal reads as end of file: QSerialPort reports a read or resource
        // error, and goes on reporting it until the port is closed, as with a pulled adapter.
        QObject::connect(p, &QSerialPort::errorOccurred, [this, p](QSerialPort::SerialPortError e) {
            if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError) {
                portLost = true;
                p->close();
            }
        });
        return port;
    }

    // One attempt of the tool: send, then listen until the answer completes or fails.
    void attempt(QSerialPort &port, const QByteArray &frame, int timeoutMs = 500)
    {
        tool.arm();
        chunkTimesMs.clear();
        clock.start();
        port.write(frame);
        port.flush();
        simtest::waitUntil(
            &port, &QSerialPort::readyRead, [&] { return tool.complete() || tool.error(); },
            timeoutMs);
    }

    tk4sim::PtySimulator sim;
    ToolSide tool;
    QElapsedTimer clock;
    QList<qint64> chunkTimesMs;
    bool portLost = false;
};

TEST_F(Pty, AnswersAcrossReopenedPortsWithoutEcho)
{
    QByteArray lastAnswer;
    QObject::connect(&sim, &tk4sim::PtySimulator::answerSent,
                     [&](int, const QByteArray &b) { lastAnswer = b; });
    for (int i = 0; i < 3; ++i) {
        auto port = openPort();
        ASSERT_TRUE(port) << "open " << i;
        attempt(*port, frameFor("WriteEEPROM", 92, 4, floatBytes(float(i))));
        ASSERT_TRUE(tool.good()) << "attempt " << i;
        EXPECT_EQ(tool.received, lastAnswer); // nothing of the request comes back
        port->close();

        port = openPort();
        ASSERT_TRUE(port);
        attempt(*port, frameFor("ReadEEPROM", 92, 4));
        ASSERT_TRUE(tool.good());
        EXPECT_EQ(tool.payload(), floatBytes(float(i)));
    }
    EXPECT_EQ(sim.requestLog().size(), 6);
}

TEST_F(Pty, LateAnswerComesAtTheSecondAttempt)
{
    sim.addFault(*tk4sim::parseFaultRule("late:attempt=2"));
    const QByteArray frame = frameFor("ReadRAM", 9, 20);
    auto port = openPort();
    ASSERT_TRUE(port);
    attempt(*port, frame, 250);
    EXPECT_TRUE(tool.received.isEmpty());
    port->close();

    port = openPort();
    ASSERT_TRUE(port);
    attempt(*port, frame);
    EXPECT_TRUE(tool.good());
    EXPECT_EQ(tool.payloadFloat(8), 1.0f);
    const auto log = sim.requestLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].attempt, 1);
    EXPECT_EQ(log[1].attempt, 2);
}

TEST_F(Pty, VanishesAndComesBackAtTheSamePath)
{
    const QString link = sim.linkPath();
    sim.transmitter().setEepromFloat(92, 7.0f);
    auto port = openPort();
    ASSERT_TRUE(port);

    sim.vanish();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    simtest::waitUntil(
        port.get(), &QSerialPort::errorOccurred, [&] { return portLost; }, 1000);
    EXPECT_TRUE(portLost);
    EXPECT_FALSE(port->isOpen());
    port.reset();
    EXPECT_FALSE(openPort());

    ASSERT_TRUE(sim.reappear());
    EXPECT_EQ(sim.linkPath(), link);
    port = openPort();
    ASSERT_TRUE(port);
    attempt(*port, frameFor("ReadEEPROM", 92, 4));
    EXPECT_TRUE(tool.good());
    EXPECT_EQ(tool.payloadFloat(0), 7.0f);
}

TEST_F(Pty, VanishFaultReturnsAfterItsTime)
{
    sim.addFault(*tk4sim::parseFaultRule("vanish:index=1,ms=150"));
    bool gone = false;
    bool back = false;
    QObject::connect(&sim, &tk4sim::PtySimulator::vanished, [&] { gone = true; });
    QObject::connect(&sim, &tk4sim::PtySimulator::reappeared, [&] { back = true; });
    auto port = openPort();
    ASSERT_TRUE(port);
    attempt(*port, frameFor("ReadEEPROM", 92, 4), 100);
    EXPECT_TRUE(tool.received.isEmpty());
    EXPECT_TRUE(gone);
    EXPECT_FALSE(QFileInfo(sim.linkPath()).isSymLink());
    simtest::waitUntil(
        port.get(), &QSerialPort::errorOccurred, [&] { return portLost; }, 1000);
    EXPECT_TRUE(portLost);
    port.reset();

    simtest::waitUntil(
        &sim, &tk4sim::PtySimulator::reappeared, [&] { return back; }, 1000);
    ASSERT_TRUE(back);
    port = openPort();
    ASSERT_TRUE(port);
    attempt(*port, frameFor("ReadEEPROM", 92, 4));
    EXPECT_TRUE(tool.good());
}

TEST_F(Pty, PacedAnswerTakesTheWireTime)
{
    constexpr double ByteMs = 11.0 * 1000.0 / 2400.0;
    constexpr int Turnaround = 20;
    sim.setPaced(true);
    sim.setTurnaroundMs(Turnaround);
    auto port = openPort();
    ASSERT_TRUE(port);
    const QByteArray frame = frameFor("ReadRAM", 9, 20); // 17 bytes; the answer has 36
    attempt(*port, frame, 1000);
    ASSERT_TRUE(tool.good());
    ASSERT_EQ(tool.received.size(), 36);

    const double firstDue = (17 + 1) * ByteMs + Turnaround;
    const double lastDue = (17 + 36) * ByteMs + Turnaround; // 262.9 ms
    EXPECT_GE(double(chunkTimesMs.front()), firstDue - 1.0);
    EXPECT_GE(double(chunkTimesMs.back()), lastDue - 1.0);
    // Every byte has its own due time from the request's end, so a busy machine makes the
    // last byte late by one wake-up at most, never by a delay that grows byte by byte.
    EXPECT_LT(double(chunkTimesMs.back()), lastDue * 1.25);
    EXPECT_GE(tool.chunks, 18); // spread over the wire time, not one block
}

TEST(PtyLink, UsesTheCallersPathAndRemovesItAtTheEnd)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyTest");
    {
        tk4sim::PtySimulator sim;
        ASSERT_TRUE(sim.start(link)) << sim.errorString().toStdString();
        EXPECT_EQ(sim.linkPath(), link);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.slavePath());
    }
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    const QString plain = dir.filePath("plain");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    tk4sim::PtySimulator sim;
    EXPECT_FALSE(sim.start(plain));
    EXPECT_FALSE(sim.errorString().isEmpty());
    EXPECT_EQ(QFileInfo(plain).size(), 4);
}

} // namespace
