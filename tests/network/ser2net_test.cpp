// The transmitter's functions through Debian's ser2net on the loopback, raw and with RFC 2217:
// the same requests byte for byte as over a local port, the line the server set, and the
// failures of opening, of a port another client holds, of tcp:// on a Telnet port, of a
// server that goes away in the middle of a write, and of one that restarts between two
// exchanges.
#include "configuration.h"
#include "linerecorder.h"
#include "measuredvalues.h"
#include "networkrig.h"
#include "ser2netrig.h"
#include "usernote.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Mode = tk4::NetworkPortAddress::Mode;

// A reading, a configuration write and a note write (a note with the byte 255, "˙" in
// Windows-1250, which Telnet must double).
struct FunctionRun
{
    tk4::MeasuredValues reading;
    tk4::FunctionFailure configuration;
    tk4::FunctionFailure note;
};

FunctionRun runFunctions(ToolLink &tool)
{
    FunctionRun run;
    run.reading = tk4::readMeasuredValues(tool.link, tool.feedback, tk4::ReadingKind::Single);
    run.configuration =
        tk4::writeConfiguration(tool.link, tool.feedback, {100e-6f, 2000e-6f, false, 1});
    run.note = tk4::writeNote(tool.link, tool.feedback, QStringLiteral("čerpadlo ˙ 3"));
    return run;
}

class Ser2Net : public testing::Test
{
protected:
    void SetUp() override
    {
        rawSim = startNetworkSim();
        rfcSim = startNetworkSim();
        raw = server.add(Mode::RawTcp, rawSim->slavePath(), QStringLiteral("2400o81"));
        rfc = server.add(Mode::Rfc2217, rfcSim->slavePath(), QStringLiteral("9600n82"));
        ASSERT_TRUE(server.start());
        rawSim->clearLog();
        rfcSim->clearLog();
    }

    std::unique_ptr<tk4sim::PtySimulator> rawSim;
    std::unique_ptr<tk4sim::PtySimulator> rfcSim;
    Ser2NetRig server;
    int raw = 0;
    int rfc = 0;
};

TEST_F(Ser2Net, BothModesCarryTheSameWireAsALocalPort)
{
    auto localSim = startNetworkSim();
    ToolLink local(localSim->linkPath());
    const FunctionRun expected = runFunctions(local);
    ASSERT_TRUE(expected.reading.ok());
    ASSERT_FALSE(expected.configuration.failed());
    ASSERT_FALSE(expected.note.failed());

    struct Case
    {
        int connection;
        tk4sim::PtySimulator *sim;
    } cases[] = {{raw, rawSim.get()}, {rfc, rfcSim.get()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(server.url(c.connection).toStdString());
        ToolLink tool(server.url(c.connection));
        const FunctionRun run = runFunctions(tool);
        EXPECT_TRUE(tool.feedback.messages.isEmpty())
            << tool.feedback.messages.join('\n').toStdString();
        ASSERT_TRUE(run.reading.ok());
        EXPECT_EQ(*run.reading.conductivityS, *expected.reading.conductivityS);
        EXPECT_EQ(*run.reading.temperatureC, *expected.reading.temperatureC);
        EXPECT_FALSE(run.configuration.failed());
        EXPECT_FALSE(run.note.failed());
        EXPECT_EQ(tool.feedback.progress, local.feedback.progress);
        // Byte for byte the requests of the local port, every one answered at the first
        // attempt, and the EEPROM written alike.
        EXPECT_EQ(requestFrames(*c.sim), requestFrames(*localSim));
        for (const auto &e : c.sim->requestLog())
            EXPECT_EQ(e.attempt, 1);
        EXPECT_EQ(c.sim->transmitter().eepromImage(), localSim->transmitter().eepromImage());
        // Every request came over a line of 2400 baud, odd parity, 1 stop bit (set by the
        // server from its configuration, or by the tool through RFC 2217).
        const auto lines = c.sim->requestLineSettings();
        ASSERT_EQ(lines.size(), c.sim->requestLog().size());
        for (const auto &line : lines) {
            EXPECT_EQ(line.baud, 2400) << line.text().toStdString();
            EXPECT_TRUE(line.oddParity) << line.text().toStdString();
            EXPECT_EQ(line.stopBits, 1) << line.text().toStdString();
            EXPECT_EQ(line.dataBits, 8) << line.text().toStdString();
        }
    }
}

TEST(Ser2NetIpv6, AReadingOverAnIpv6Address)
{
    auto sim = startNetworkSim();
    Ser2NetRig server;
    const int c = server.add(Mode::Rfc2217, sim->slavePath(), QStringLiteral("9600n82"), true);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.url(c).startsWith(QStringLiteral("rfc2217://[::1]:")));
    ToolLink tool(server.url(c));
    const auto v = tk4::readMeasuredValues(tool.link, tool.feedback, tk4::ReadingKind::Single);
    EXPECT_TRUE(v.ok()) << tool.feedback.messages.join('\n').toStdString();
    EXPECT_EQ(sim->requestLog().size(), 5);
}

TEST_F(Ser2Net, ServerGoneInTheMiddleOfAnEepromWriteIsNoSuccess)
{
    ToolLink tool(server.url(rfc));
    tool.link.setResponseTimeout(300);
    tk4::LineRecorder monitor;
    monitor.attach(tool.link);
    // ser2net dies as the first block of the note reaches the transmitter.
    bool killed = false;
    QObject::connect(rfcSim.get(), &tk4sim::PtySimulator::requestReceived, rfcSim.get(),
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 114 && !killed) {
                             killed = true;
                             QTimer::singleShot(0, rfcSim.get(), [&] { server.kill(); });
                         }
                     });
    const auto f = tk4::writeNote(tool.link, tool.feedback, QStringLiteral("poznámka"));
    ASSERT_TRUE(killed);
    EXPECT_TRUE(f.failed());
    EXPECT_EQ(f.step, QStringLiteral("WriteEEPROM 512"));
    EXPECT_EQ(f.outcome, tk4::ExchangeOutcome::OpenFailed);
    // As a vanished local port: the attempt ends with the port closed, the next one cannot
    // open it, and says why.
    const auto &attempts = tool.link.lastReport().attempts;
    ASSERT_EQ(attempts.size(), 2);
    EXPECT_EQ(attempts[0].verdict, tk4::ExchangeOutcome::Timeout);
    EXPECT_EQ(attempts[1].verdict, tk4::ExchangeOutcome::OpenFailed);
    EXPECT_FALSE(tool.port.isOpen());
    ASSERT_EQ(tool.feedback.messages.size(), 1);
    EXPECT_EQ(tool.feedback.messages[0],
              QStringLiteral("Nejde inicializovat %1 port\nServer 127.0.0.1 odmítl spojení na "
                             "portu %2 (běží na něm ser2net s tímto portem?).")
                  .arg(server.url(rfc))
                  .arg(server.port(rfc)));
    // The line monitor tells it as it tells an adapter pulled out.
    QList<tk4::LineVerdict> verdicts;
    for (qint64 k = monitor.firstSerial(); k < monitor.endSerial(); ++k) {
        if (monitor.entry(k)->attempt > 0)
            verdicts << monitor.entry(k)->verdict;
    }
    EXPECT_EQ(verdicts,
              (QList<tk4::LineVerdict>{tk4::LineVerdict::PortLost, tk4::LineVerdict::OpenFailed}));
    // Only the first of the three blocks was ever sent.
    EXPECT_EQ(rfcSim->requestLog().size(), 1);
}

TEST_F(Ser2Net, APortHeldByAnotherClientSaysSo)
{
    // ser2net serves one client at a time: it tells a second one "Port already in use" and
    // closes. Raw and with RFC 2217 alike, the message names the cause, not the PC's port.
    for (const int c : {raw, rfc}) {
        SCOPED_TRACE(server.url(c).toStdString());
        ToolLink holder(server.url(c));
        ASSERT_EQ(holder.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3)).outcome,
                  tk4::ExchangeOutcome::Answered);
        ASSERT_TRUE(holder.port.isOpen());
        for (const bool english : {false, true}) {
            ToolLink tool(server.url(c));
            tool.port.setEnglishCauses(english);
            // However loaded the machine, the server's refusal comes within the wait.
            tool.port.networkDriver().setGreetingTime(900);
            const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
            EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::OpenFailed);
            EXPECT_EQ(report.attempts.size(), 1);
            ASSERT_EQ(tool.feedback.messages.size(), 1);
            const QString cause =
                english ? QStringLiteral("The server 127.0.0.1 closed the connection on port %1 "
                                         "before the line was ready (is another client using "
                                         "it?).")
                        : QStringLiteral("Server 127.0.0.1 ukončil spojení na portu %1 dřív, než "
                                         "byla linka připravena (používá ji jiný klient?).");
            // The server's words follow. Over RFC 2217 the tool's first negotiation may reach
            // a socket the server has closed already, and the reset that answers it can take
            // the words with it: only the cause is certain there.
            const QString words = english ? QStringLiteral(" The server said: \"Port already "
                                                           "in use\".")
                                          : QStringLiteral(" Server napsal: „Port already in "
                                                           "use“.");
            const QString message =
                QStringLiteral("Nejde inicializovat %1 port\n").arg(server.url(c)) +
                cause.arg(server.port(c));
            if (c == raw)
                EXPECT_EQ(tool.feedback.messages[0].toStdString(), (message + words).toStdString());
            else
                EXPECT_TRUE(tool.feedback.messages[0] == message ||
                            tool.feedback.messages[0] == message + words)
                    << tool.feedback.messages[0].toStdString();
        }
        // The holder goes on.
        EXPECT_EQ(holder.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3)).outcome,
                  tk4::ExchangeOutcome::Answered);
    }
}

TEST_F(Ser2Net, RawTcpOnATelnetPortIsTold)
{
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.port(rfc));
    ToolLink tool(name);
    tool.port.networkDriver().setGreetingTime(900);
    const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
    EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::OpenFailed);
    ASSERT_EQ(tool.feedback.messages.size(), 1);
    EXPECT_EQ(tool.feedback.messages[0].toStdString(),
              QStringLiteral("Nejde inicializovat %1 port\nServer 127.0.0.1 na portu %2 mluví "
                             "protokolem Telnet (začal jeho vyjednáváním); zadejte "
                             "rfc2217://127.0.0.1:%2.")
                  .arg(name)
                  .arg(server.port(rfc))
                  .toStdString());
    EXPECT_TRUE(rfcSim->requestLog().isEmpty());
}

TEST_F(Ser2Net, AServerRestartedBetweenExchangesIsReachedAgain)
{
    for (const int c : {raw, rfc}) {
        SCOPED_TRACE(server.url(c).toStdString());
        ToolLink tool(server.url(c));
        // The server's start takes its time on a loaded machine; the retries go on as long.
        tool.port.networkDriver().setOpenTimeout(15000);
        ASSERT_EQ(tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3)).outcome,
                  tk4::ExchangeOutcome::Answered);
        server.kill();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.port.isOpen(); }, 5000));
        // It is back a moment after the next exchange has begun: that exchange's first
        // connection is refused, a later one within the same attempt gets through.
        QObject context;
        QTimer::singleShot(200, &context, [&] { server.startAgain(); });
        const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
        EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::Answered);
        EXPECT_EQ(report.attempts.size(), 1);
        EXPECT_GT(tool.port.networkDriver().connection().connectTries(), 1);
        EXPECT_TRUE(tool.feedback.messages.isEmpty())
            << tool.feedback.messages.join('\n').toStdString();
    }
}

TEST(NetworkOpen, TheCauseStandsBelowTheMessage)
{
    const quint16 nobody = Ser2NetRig::freePort();
    struct Case
    {
        QString name;
        QString czech;
        QString english;
    } cases[] = {
        {QStringLiteral("tcp://127.0.0.1:%1").arg(nobody),
         QStringLiteral("Server 127.0.0.1 odmítl spojení na portu %1 (běží na něm ser2net s "
                        "tímto portem?).")
             .arg(nobody),
         QStringLiteral("The server 127.0.0.1 refused the connection on port %1 (is ser2net "
                        "running there with this port?).")
             .arg(nobody)},
        {QStringLiteral("rfc2217://tk4-no-such-host.invalid:2217"),
         QStringLiteral("Název počítače „tk4-no-such-host.invalid“ nelze přeložit na adresu "
                        "(překlep, nebo chybí připojení k síti?)."),
         QStringLiteral("The host name \"tk4-no-such-host.invalid\" cannot be resolved (a "
                        "typo, or no connection to the network?).")},
        {QStringLiteral("rfc2217://127.0.0.1:0"),
         QStringLiteral("„rfc2217://127.0.0.1:0“: číslo portu „0“ musí být od 1 do 65535."),
         QStringLiteral("\"rfc2217://127.0.0.1:0\": the port number \"0\" must be 1 to 65535")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (const bool english : {false, true}) {
            ToolLink tool(c.name);
            tool.port.setEnglishCauses(english);
            const auto report = tool.link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
            EXPECT_EQ(report.outcome, tk4::ExchangeOutcome::OpenFailed);
            EXPECT_EQ(report.attempts.size(), 1);
            ASSERT_EQ(tool.feedback.messages.size(), 1);
            EXPECT_EQ(tool.feedback.messages[0], QStringLiteral("Nejde inicializovat ") + c.name +
                                                     QStringLiteral(" port\n") +
                                                     (english ? c.english : c.czech));
        }
    }
}

} // namespace
