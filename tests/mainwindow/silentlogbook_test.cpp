// The program as it ships with its logbook on a server that takes the connection and never
// answers: nothing on the window's thread waits for it. A write's first byte goes out while
// no attempt to reach the server has ended (an attempt made before it on the window's thread
// would end only by its time-out), and the repeated reading keeps its 5 s beat while the
// logbook tries to deliver.
#include "programrig.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <optional>

#include <gtest/gtest.h>

namespace {

// On a thread of its own, so that it accepts while the test's thread is busy: takes every
// connection, reads what comes, writes nothing. Counts the connections taken and those that
// the other side ended.
class SilentServer : public QThread
{
public:
    SilentServer()
    {
        start();
        m_ready.acquire();
    }
    ~SilentServer() override { stop(); }

    // Closes every connection (the client sees the end at once) and ends the thread.
    void stop()
    {
        if (!isRunning())
            return;
        quit();
        wait();
    }
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted.loadAcquire(); }
    int endedByClient() const { return m_ended.loadAcquire(); }

protected:
    void run() override
    {
        QTcpServer server;
        bool closing = false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                m_accepted.fetchAndAddRelease(1);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, &closing] {
                    if (!closing)
                        m_ended.fetchAndAddRelease(1);
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        exec();
        closing = true;
        for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
            socket->abort();
    }

private:
    QSemaphore m_ready;
    quint16 m_port = 0;
    QAtomicInt m_accepted;
    QAtomicInt m_ended;
};

TEST(SilentLogbookServer, NeitherAWriteNorTheRepeatedReadingWaitsForIt)
{
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    tk4::logbook::LogbookSettings settings;
    settings.useServer = true;
    settings.server.host = QStringLiteral("127.0.0.1");
    settings.server.port = server.port();
    settings.server.database = QStringLiteral("tk4");
    settings.server.user = QStringLiteral("tk4");
    settings.server.sslMode = QStringLiteral("disable");
    settings.server.connectTimeoutS = 30; // an attempt on the window's thread: 30 s lost
    settings.retryIntervalMs = 0;         // every delivery tries the server again
    std::optional<ProgramRig> rig(std::in_place, settings);
    ProgramRig &tool = *rig;

    // The probe constant write: its first request, as the transmitter receives it.
    int endedAtFirstByte = -1;
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 114 && endedAtFirstByte < 0)
                             endedAtFirstByte = server.endedByClient();
                     });
    tool.mainWindow.probeConstantEdit->setText("1.5");
    tool.click(tool.mainWindow.writeProbeConstantButton);
    EXPECT_EQ(endedAtFirstByte, 0) << "an attempt to reach the server ended before the write";
    EXPECT_EQ(tool.requests(), (QStringList{"114/1132", "118/-1"}));
    EXPECT_EQ(tool.sim.transmitter().eepromFloat(1132), 1.5f);

    // The repeated reading while the write's entry waits for the server: each tick comes on
    // its beat, never early, and while no attempt to reach the server has ended.
    QElapsedTimer clock;
    QList<qint64> ticks;
    QList<int> endedAtTick;
    QObject::connect(&tool.mainWindow.repeatTimer, &QTimer::timeout, &tool.mainWindow, [&] {
        ticks << clock.elapsed();
        endedAtTick << server.endedByClient();
    });
    tool.sim.clearLog();
    clock.start();
    tool.click(tool.mainWindow.startRepeatButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 60000));
    tool.click(tool.mainWindow.stopRepeatButton);
    ASSERT_GE(ticks.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(ticks[k], 5000 * (k + 1)) << "tick " << k + 1;
        EXPECT_EQ(endedAtTick[k], 0) << "tick " << k + 1;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool.allLocked(false); }, 10000));

    server.stop(); // the logbook's attempt ends now, not after its 30 s
    rig.reset();
}

} // namespace
