// Debian's ser2net, started by a test on 127.0.0.1 in front of simulated transmitters: one
// connection a device, raw TCP or Telnet with RFC 2217, from a YAML file written into a
// temporary folder; its ports are picked free at run time. Ended with the rig.
#pragma once

#include "networkaddress.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

class Ser2NetRig
{
public:
    using Mode = tk4::NetworkPortAddress::Mode;

    ~Ser2NetRig() { stop(); }

    // A TCP port nobody listens on now (the system's pick for a socket bound to port 0).
    static quint16 freePort(const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
    {
        QTcpServer probe;
        if (!probe.listen(host, 0))
            return 0;
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    static QString program()
    {
        return QStandardPaths::findExecutable(
            QStringLiteral("ser2net"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
             QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    }

    // A connection to `device` (the pseudo-terminal's own path); `line` is what ser2net sets
    // the device to when a client connects, e.g. "2400o81" or "9600n82"; on 127.0.0.1, or on
    // ::1 with `ipv6`. Returns its index.
    int add(Mode mode, const QString &device, const QString &line, bool ipv6 = false)
    {
        const QHostAddress host(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
        m_connections.append({mode, device, line, freePort(host), host});
        return int(m_connections.size()) - 1;
    }

    quint16 port(int index) const { return m_connections[index].port; }
    QString url(int index) const
    {
        const Connection &c = m_connections[index];
        const QString host = c.host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[::1]")
                                 : QStringLiteral("127.0.0.1");
        return (c.mode == Mode::Rfc2217 ? QStringLiteral("rfc2217://%1:%2")
                                        : QStringLiteral("tcp://%1:%2"))
            .arg(host)
            .arg(c.port);
    }

    // Starts ser2net and waits (in the event loop) until every port takes connections.
    ::testing::AssertionResult start()
    {
        const QString exe = program();
        if (exe.isEmpty())
            return ::testing::AssertionFailure()
                   << "ser2net is not installed (scripts/install-deps.sh installs it)";
        if (!m_dir.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        QString yaml = QStringLiteral("%YAML 1.1\n---\n");
        for (int i = 0; i < m_connections.size(); ++i) {
            const Connection &c = m_connections[i];
            yaml +=
                QStringLiteral("connection: &tk4_%1\n"
                               "  accepter: %2tcp,%6,%3\n"
                               "  connector: serialdev,%4,%5,local\n")
                    .arg(i)
                    .arg(c.mode == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                    .arg(c.port)
                    .arg(c.device, c.line, c.host.toString());
        }
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(yaml.toUtf8()) != yaml.toUtf8().size())
            return ::testing::AssertionFailure() << "cannot write " << config.toStdString();
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // In the foreground, no UUCP lock files, its pid file in the temporary folder.
        m_program = exe;
        m_arguments = {QStringLiteral("-n"), QStringLiteral("-u"),
                       QStringLiteral("-c"), config,
                       QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))};
        m_process.start(m_program, m_arguments);
        if (!m_process.waitForStarted(5000))
            return ::testing::AssertionFailure() << "ser2net did not start";
        for (const Connection &c : std::as_const(m_connections)) {
            if (!waitListening(c.host, c.port))
                return ::testing::AssertionFailure()
                       << "ser2net does not listen on port " << c.port;
        }
        return ::testing::AssertionSuccess();
    }

    // The server dies at once (its connections drop with it).
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill(); // our own child, by its handle
            m_process.waitForFinished(5000);
        }
    }

    // After kill(): the server starts again with the same ports, without waiting for it.
    void startAgain() { m_process.start(m_program, m_arguments); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                kill();
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    struct Connection
    {
        Mode mode;
        QString device;
        QString line;
        quint16 port;
        QHostAddress host;
    };

    // Tries a connection every 20 ms for up to 5 s; the event loop runs meanwhile.
    bool waitListening(const QHostAddress &host, quint16 port)
    {
        for (int i = 0; i < 250; ++i) {
            QTcpSocket socket;
            QEventLoop loop;
            QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            socket.connectToHost(host, port);
            loop.exec();
            if (socket.state() == QAbstractSocket::ConnectedState) {
                socket.abort();
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QEventLoop pause;
            QTimer::singleShot(20, &pause, &QEventLoop::quit);
            pause.exec();
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_program;
    QStringList m_arguments;
    QList<Connection> m_connections;
};
