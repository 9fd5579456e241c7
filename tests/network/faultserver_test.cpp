// Faults that ser2net does not play, from small servers of the test's own on the loopback:
// one that closes at once, one that never answers the negotiation, one that refuses 2400 baud
// or odd parity or the option itself, one that answers with numbers no answer has, and one
// that puts Telnet commands into its answers.
#include "measuredvalues.h"
#include "networkrig.h"
#include "simframes.h"
#include "telnetcodec.h"
#include "tracecapture.h"
#include "transmitter.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using namespace tk4::telnet;

enum class Behaviour {
    CloseAtOnce,
    Silent,
    RefuseBaud,
    RefuseParity, // stays without parity (1)
    EvenParity,   // stays at even parity (3)
    RefuseOption,
    ShiftedAnswers, // answers command c as c + 132 with the value 0, never as c + 100
    Serve
};

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// An RFC 2217 server in front of a simulated transmitter, with the behaviour asked for.
class TestServer : public QObject
{
public:
    explicit TestServer(Behaviour behaviour) : m_behaviour(behaviour)
    {
        m_transmitter.setNoiseEnabled(false);
        // Port 0 lets the system pick a free port, which url() then reads back, so servers of
        // different tests do not collide.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, &TestServer::onConnection);
    }

    QString url(const char *scheme = "rfc2217") const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(m_server.serverPort());
    }

    int connections = 0;
    QList<QByteArray> commands; // the client's Com Port Control subnegotiations, in order
    QList<QByteArray> requests; // the request frames as they arrived, Telnet taken out
    // Set when a data byte comes before the purge command on its connection. It is not cleared by
    // a new connection, so one early byte on any of them stays visible.
    bool dataBeforePurge = false;

private:
    // The decoder, the request reader and the purge flag are shared by the whole server and
    // restarted here, so that half a Telnet command or frame from an earlier connection cannot run
    // into the next. This suits one client at a time; a second one would reset the state of the
    // first.
    void onConnection()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            ++connections;
            m_decoder.reset();
            m_reader.reset();
            m_purged = false;
            if (m_behaviour == Behaviour::CloseAtOnce) {
                s->close();
                s->deleteLater();
                continue;
            }
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onBytes(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void onBytes(QTcpSocket *s)
    {
        QByteArray data;
        QList<tk4::TelnetDecoder::Event> events;
        m_decoder.decode(s->readAll(), data, events);
        if (m_behaviour == Behaviour::Silent)
            return;
        for (const auto &e : std::as_const(events)) {
            if (e.verb == WILL && e.option == OptionComPort)
                s->write(tk4::telnetCommand(m_behaviour == Behaviour::RefuseOption ? DONT : DO,
                                            OptionComPort));
            if (e.verb != SB || e.option != OptionComPort || e.payload.isEmpty())
                continue;
            commands << e.payload;
            QByteArray value = e.payload.mid(1);
            const int command = quint8(e.payload[0]);
            if (command == 1 && m_behaviour == Behaviour::RefuseBaud)
                value = bytes({0, 0, 0x25, 0x80}); // stays at 9600
            if (command == 3 && m_behaviour == Behaviour::RefuseParity)
                value = bytes({1}); // stays without parity
            if (command == 3 && m_behaviour == Behaviour::EvenParity)
                value = bytes({3});
            if (command == 12)
                m_purged = true;
            // 132 and up: a shift by 32 and more, once taken as an acknowledgement of c.
            const int answer =
                m_behaviour == Behaviour::ShiftedAnswers ? command + 132 : command + 100;
            if (m_behaviour == Behaviour::ShiftedAnswers)
                value = bytes({0});
            s->write(tk4::telnetSubnegotiation(OptionComPort, QByteArray(1, char(answer)) + value));
        }
        for (const char c : data) {
            if (!m_purged)
                dataBeforePurge = true;
            if (const auto request = m_reader.feed(quint8(c))) {
                requests << request->frame;
                answer(s, m_transmitter.respond(request->frame));
            }
        }
    }

    // The answer in two pieces 30 ms apart, with a NOP, a modem-state notification (with a
    // 255 in it) and a renewed DO in the middle, and its 255s doubled.
    void answer(QTcpSocket *s, const QByteArray &frame)
    {
        // The cut is made before the 255s are doubled, so a doubled pair never falls apart between
        // the two pieces. With a frame of 20 bytes, bytes 0–2 and 3–9 go out now and 10–19 later.
        // The frame needs at least six bytes, or the length half - 3 turns negative, which mid()
        // takes as "up to the end".
        const int half = int(frame.size()) / 2;
        s->write(bytes({IAC, NOP}) + tk4::telnetEscape(frame.left(3)) + bytes({IAC, NOP}) +
                 tk4::telnetEscape(frame.mid(3, half - 3)) +
                 tk4::telnetSubnegotiation(OptionComPort, bytes({107, 0xFF})) +
                 tk4::telnetCommand(DO, OptionComPort));
        // Pushes the first piece out now; left in the buffer, it could go out together with the
        // second.
        s->flush();
        // The client may disconnect within the 30 ms and the socket then deletes itself; the
        // guarded pointer turns null and the rest is dropped. Passing this to the timer likewise
        // cancels the call if the server is destroyed first.
        QPointer<QTcpSocket> guard(s);
        const QByteArray rest = tk4::telnetEscape(frame.mid(half));
        QTimer::singleShot(30, this, [guard, rest] {
            if (guard) {
                guard->write(rest + bytes({IAC, NOP}));
                guard->flush();
            }
        });
    }

    Behaviour m_behaviour;
    QTcpServer m_server;
    tk4::TelnetDecoder m_decoder;
    tk4sim::RequestReader m_reader;
    tk4sim::Transmitter m_transmitter;
    bool m_purged = false;
};

TEST(NetworkFaults, TheOpenFailsWithTheServersReason)
{
    struct Case
    {
        Behaviour behaviour;
        QString cause;   // %1 the port
        QString english; // the cause in English, where it is checked too
    } cases[] = {
        {Behaviour::CloseAtOnce,
         QStringLiteral("Server 127.0.0.1 ukončil spojení na portu %1 dřív, než byla linka "
                        "připravena (používá ji jiný klient?)."),
         {}},
        {Behaviour::Silent,
         QStringLiteral("Server 127.0.0.1 na portu %1 nepotvrdil nastavení linky do 0,3 s "
                        "(vypršel čas: umí RFC 2217? Pro surové TCP použijte tcp://)."),
         {}},
        {Behaviour::RefuseBaud,
         QStringLiteral("Server 127.0.0.1 na portu %1 odmítl nastavení: rychlost 2400 Bd "
                        "(odpověděl 9600)."),
         {}},
        {Behaviour::RefuseParity,
         QStringLiteral("Server 127.0.0.1 na portu %1 odmítl nastavení: lichou paritu "
                        "(odpověděl 1: bez parity)."),
         {}},
        {Behaviour::EvenParity,
         QStringLiteral("Server 127.0.0.1 na portu %1 odmítl nastavení: lichou paritu "
                        "(odpověděl 3: sudá parita)."),
         QStringLiteral("The server 127.0.0.1 on port %1 refused the setting odd parity (it "
                        "answered 3: even parity).")},
        {Behaviour::RefuseOption,
         QStringLiteral("Server 127.0.0.1 na portu %1 odmítl řízení portu RFC 2217 (v ser2net: "
                        "accepter telnet(rfc2217),tcp,…; jinak použijte tcp://)."),
         {}},
        // Answers 133 to 144 acknowledge nothing: the line was never set up, so no request
        // goes out on it.
        {Behaviour::ShiftedAnswers,
         QStringLiteral("Server 127.0.0.1 na portu %1 nepotvrdil nastavení linky do 0,3 s "
                        "(vypršel čas: umí RFC 2217? Pro surové TCP použijte tcp://)."),
         {}},
    };
    for (const Case &c : cases) {
        for (const bool english : {false, true}) {
            if (english && c.english.isEmpty())
                continue;
            TestServer server(c.behaviour);
            SCOPED_TRACE(int(c.behaviour));
            ToolLink tool(server.url());
            tool.port.networkDriver().setOpenTimeout(300);
            tool.port.setEnglishCauses(english);
            const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
            EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::OpenFailed);
            EXPECT_EQ(report.attempts.size(), 1);
            EXPECT_TRUE(server.requests.isEmpty());
            if (c.behaviour == Behaviour::ShiftedAnswers) {
                EXPECT_EQ(server.commands.size(), 8); // every setting was answered
            }
            ASSERT_EQ(tool.feedback.messages.size(), 1);
            const QString port = server.url().section(QLatin1Char(':'), -1);
            EXPECT_EQ(tool.feedback.messages[0].toStdString(),
                      (QStringLiteral("Nejde inicializovat ") + server.url() +
                       QStringLiteral(" port\n") + (english ? c.english : c.cause).arg(port))
                          .toStdString());
        }
    }
}

// The trace of a network port: the negotiation with each acknowledgement and why the open
// failed; a refused connection tried again within the time-out.
TEST(NetworkFaults, TheTraceTellsTheNegotiationAndWhyTheOpenFailed)
{
    {
        TestServer server(Behaviour::EvenParity);
        const TraceCapture trace(QStringLiteral("tk4.network=true"));
        ToolLink tool(server.url());
        tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
        const QStringList lines = trace.of("tk4.network");
        const QString url = server.url();
        const QString port = url.section(QLatin1Char(':'), -1);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), url + QStringLiteral(" connecting, time-out 1000 ms, no proxy"));
        EXPECT_TRUE(lines.contains(url + QStringLiteral(" server: DO COM-PORT-OPTION")));
        EXPECT_TRUE(lines.contains(url + QStringLiteral(" RFC 2217: baud rate acknowledged as "
                                                        "2400 (2400 asked)")));
        EXPECT_TRUE(
            lines.contains(url + QStringLiteral(" RFC 2217: parity acknowledged as 3 (2 asked)")));
        EXPECT_TRUE(lines.last().startsWith(url + QStringLiteral(" did not open after ")));
        EXPECT_TRUE(lines.last().endsWith(
            QStringLiteral(" 1 connection(s) tried: The server 127.0.0.1 on port %1 refused the "
                           "setting odd parity (it answered 3: even parity).")
                .arg(port)))
            << lines.last().toStdString();
        EXPECT_TRUE(trace.of("tk4.link").isEmpty());
    }
    {
        QTcpServer closed; // a port on which nothing listens any more
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        const TraceCapture trace(QStringLiteral("tk4.network=true"));
        ToolLink tool(url);
        tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
        const QStringList lines = trace.of("tk4.network");
        ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[1].startsWith(url + QStringLiteral(" connection refused at ")))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" ms, trying again in 50 ms")));
        EXPECT_TRUE(lines[2].startsWith(url + QStringLiteral(" connecting again, try 2 at ")))
            << lines[2].toStdString();
        EXPECT_TRUE(lines.last().contains(
            QStringLiteral(
                "The server 127.0.0.1 refused the connection on port %1 (is ser2net running there "
                "with this port?).")
                .arg(url.section(QLatin1Char(':'), -1))))
            << lines.last().toStdString();
    }
}

TEST(NetworkFaults, ARawServerThatClosesAtOnceHasTheSameCauseAsOverRfc2217)
{
    TestServer server(Behaviour::CloseAtOnce);
    ToolLink tool(server.url("tcp"));
    tool.link.setResponseTimeout(150);
    // However loaded the machine, the server's close comes within the wait.
    tool.port.networkDriver().setGreetingTime(900);
    const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
    EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::OpenFailed);
    EXPECT_TRUE(tool.link.CommError());
    EXPECT_FALSE(tool.port.isOpen());
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(report.attempts.size(), 1);
    ASSERT_EQ(tool.feedback.messages.size(), 1);
    EXPECT_EQ(tool.feedback.messages[0].toStdString(),
              QStringLiteral("Nejde inicializovat %1 port\nServer 127.0.0.1 ukončil spojení na "
                             "portu %2 dřív, než byla linka připravena (používá ji jiný "
                             "klient?).")
                  .arg(server.url("tcp"), server.url().section(QLatin1Char(':'), -1))
                  .toStdString());
}

TEST(NetworkFaults, TelnetCommandsInTheMiddleOfAnswersAreTakenOut)
{
    TestServer server(Behaviour::Serve);
    ToolLink tool(server.url());
    const auto v = tk4::readMeasuredValues(tool.link, tool.feedback, tk4::ReadingKind::Single);
    ASSERT_TRUE(v.ok()) << tool.feedback.messages.join('\n').toStdString();
    EXPECT_TRUE(tool.feedback.messages.isEmpty());
    // lastReport() covers only the last of the five exchanges; the message check above speaks for
    // the earlier ones.
    EXPECT_EQ(tool.link.lastReport().attempts.size(), 1);
    // Five requests on one connection: the line set up once, the server's buffers purged
    // before each attempt and before any data, and the frames (their 255s doubled on the way)
    // arrived as built.
    ASSERT_EQ(server.requests.size(), 5);
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(tool.port.networkDriver().connectionsMade(), 1);
    EXPECT_FALSE(server.dataBeforePurge);
    // 0x0960 is 2400, the baud rate asked for. The order counts as well, because the lists are
    // compared element by element.
    QList<QByteArray> setup = {bytes({1, 0, 0, 0x09, 0x60}),
                               bytes({2, 8}),
                               bytes({3, 2}),
                               bytes({4, 1}),
                               bytes({5, 1}),
                               bytes({5, 8}),
                               bytes({5, 11}),
                               bytes({12, 3})};
    // The eight commands above already include the purge for the first request; four more purges
    // for the remaining requests make twelve.
    for (int i = 1; i < 5; ++i)
        setup << bytes({12, 3});
    EXPECT_EQ(server.commands, setup);
    EXPECT_EQ(server.requests.last(), tool.link.lastReport().attempts[0].request);
    // The preamble consists of 255s, so finding three in a row after Telnet decoding, in a frame
    // equal to the one built, shows that the doubling was undone exactly once.
    EXPECT_TRUE(server.requests.last().startsWith(bytes({0xFF, 0xFF, 0xFF})));
}

} // namespace
