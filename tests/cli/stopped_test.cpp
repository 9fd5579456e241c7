// The transmitter is never left stopped by tk4ctl: real signals sent to the real program while
// its configuration write runs (every write answered late), and the port pulled out in the
// middle of the write and plugged in again.
#include "ctlrun.h"

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include <gtest/gtest.h>

namespace {

#ifdef Q_OS_UNIX

using tk4sim::FaultKind;
using tk4sim::FaultRule;

// The write alone: what is read before it for the logbook is no part of these cases.
const QStringList SetRange = {"--json", "-y",   "--no-read-before", "set", "range",
                              "100",    "2000", "--compensation",   "on",  "--sensor",
                              "Pt100"};

// Every request of `command` answered `ms` later than it would be.
FaultRule slow(int command, int ms)
{
    FaultRule rule;
    rule.kind = FaultKind::Delay;
    rule.command = command;
    rule.ms = ms;
    return rule;
}

struct SignalCase
{
    const char *name;
    int first;  // sent when the first write arrives
    int second; // 0, or sent when "Continue" arrives (the first has been handled by then)
    int exitStatus;
};

const SignalCase SignalCases[] = {
    {"Term", SIGTERM, 0, 143},
    {"Hangup", SIGHUP, 0, 129},
    {"InterruptTwice", SIGINT, SIGINT, 130},
    {"TermThenInterrupt", SIGTERM, SIGINT, 143},
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Signals : public testing::TestWithParam<SignalCase>
{
protected:
    Signals() { clearToolSettings(); }
};

// The signal ends the write after the exchange in progress; "Continue" and "Reset" still go
// out, also when a further signal comes while they are under way.
TEST_P(Signals, EndTheWriteWithTheTransmitterRunning)
{
    const SignalCase &c = GetParam();
    auto sim = startSim();
    sim->addFault(slow(114, 600)); // WriteEEPROM
    sim->addFault(slow(116, 400)); // Continue
    QProcess *ctl = nullptr;
    bool firstSent = false;
    bool secondSent = false;
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (!ctl)
                             return;
                         if (e.command == 114 && !firstSent) {
                             firstSent = true;
                             ::kill(pid_t(ctl->processId()), c.first);
                         } else if (e.command == 116 && c.second && !secondSent) {
                             secondSent = true;
                             ::kill(pid_t(ctl->processId()), c.second);
                         }
                     });
    const CtlResult r = runCtl(QStringList{"-p", sim->linkPath()} + SetRange, 60000,
                               [&](QProcess &p) { ctl = &p; });
    ASSERT_TRUE(firstSent);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, c.exitStatus) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_EQ(r.objects().first().value("error").toString(), "cancelled");
    // Read the calibration points, Stop, the write that was under way, then Continue, Reset.
    EXPECT_EQ(loggedCommands(*sim), (QList<int>{113, 115, 114, 116, 118}));
    EXPECT_FALSE(sim->transmitter().isStopped());
    if (c.second) {
        ASSERT_TRUE(secondSent);
        EXPECT_TRUE(r.err.contains("tk4ctl ends once Continue and Reset have gone out"))
            << r.err.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Signals, testing::ValuesIn(SignalCases),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.name);
                         });

// Where no transmitter is held stopped, a second Ctrl+C still ends the program at once: the
// silent transmitter's second and third attempts are never sent.
TEST(Signals, SecondInterruptEndsAtOnceWhenNoTransmitterIsStopped)
{
    clearToolSettings();
    auto sim = startSim();
    sim->addFault(FaultRule{}); // no answer to anything
    QProcess *ctl = nullptr;
    bool sent = false;
    QObject::connect(
        sim.get(), &tk4sim::PtySimulator::requestReceived, [&](const tk4sim::RequestLogEntry &) {
            if (ctl && !sent) {
                sent = true;
                ::kill(pid_t(ctl->processId()), SIGINT);
                // The first is handled before the second comes.
                QTimer::singleShot(200, [&] { ::kill(pid_t(ctl->processId()), SIGINT); });
            }
        });
    const CtlResult r =
        runCtl({"--json", "-p", sim->linkPath(), "read"}, 60000, [&](QProcess &p) { ctl = &p; });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(sim->requestLog().size(), 1);
    EXPECT_TRUE(r.out.isEmpty()); // ended before the reading could be written
}

// `timeout` ends tk4ctl with SIGTERM in the middle of the factory writes.
TEST(Signals, TimeoutDuringTheWriteLetsTheTransmitterRun)
{
    clearToolSettings();
    auto sim = startSim();
    sim->addFault(slow(114, 600));
    const CtlResult r =
        runProgram(QStringLiteral("timeout"),
                   QStringList{"--preserve-status", "-s", "TERM", "3",
                               QStringLiteral(TK4CTL_PROGRAM), "-p", sim->linkPath()} +
                       SetRange);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 143) << r.err.constData();
    const QList<int> commands = loggedCommands(*sim);
    ASSERT_GE(commands.size(), 5);
    EXPECT_EQ(commands.mid(0, 3), (QList<int>{113, 115, 114}));
    EXPECT_EQ(commands.mid(commands.size() - 2), (QList<int>{116, 118}));
    EXPECT_FALSE(sim->transmitter().isStopped());
}

// The reader of the output goes away (tk4ctl ... | true) while one port's write holds its
// transmitter stopped: the other port's result, written meanwhile, must not end the program.
TEST(Signals, ClosedOutputDoesNotEndTheWrite)
{
    clearToolSettings();
    auto writing = startSim();
    writing->addFault(slow(114, 200));
    auto gone = startSim(); // pulled out at once: its result comes while the other writes
    gone->addFault(*tk4sim::parseFaultRule(QStringLiteral("vanish:index=1")));
    const CtlResult r = runProgram(QStringLiteral("bash"),
                                   QStringList{"-c", "\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}",
                                               QStringLiteral(TK4CTL_PROGRAM), "-p",
                                               writing->linkPath() + "," + gone->linkPath()} +
                                       SetRange);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    const QList<int> commands = loggedCommands(*writing);
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands.mid(commands.size() - 2), (QList<int>{116, 118}));
    EXPECT_EQ(commands.size(), 21); // the whole write
    EXPECT_FALSE(writing->transmitter().isStopped());
}

// The adapter pulled out when the range is sent (the 14th request) and plugged in again 3 s
// later: the link can only say that the port does not open; tk4ctl says what the transmitter
// was left with, sends "Continue" and "Reset" again once the port is back, and says so.
TEST(PortGone, InTheMiddleOfTheWriteContinueAndResetGoOutWhenItComesBack)
{
    clearToolSettings();
    auto sim = startSim();
    const auto gone = tk4sim::parseFaultRule(QStringLiteral("vanish:index=14,ms=3000"));
    ASSERT_TRUE(gone);
    sim->addFault(*gone);
    bool stoppedWhileGone = false;
    QObject::connect(sim.get(), &tk4sim::PtySimulator::vanished,
                     [&] { stoppedWhileGone = sim->transmitter().isStopped(); });
    const CtlResult r = runCtl(QStringList{"-p", sim->linkPath()} + SetRange);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_EQ(o.value("error").toString(), "open_failed");
    EXPECT_EQ(o.value("step").toString(), "WriteEEPROM 60");
    EXPECT_TRUE(o.value("resumed").toBool());
    EXPECT_EQ(o.value("message").toString(),
              "Nejde inicializovat " + sim->linkPath() + " port\nZařízení " + sim->linkPath() +
                  " neexistuje. Je USB adaptér připojen? Port se volí volbou -p (-p COM1 až -p "
                  "COM8 podle nastavení okna, nebo cesta k zařízení, např. -p "
                  "/dev/ttyUSB0).\nPřevodník zůstal zastaven s částí nové konfigurace. Zápis "
                  "konfigurace je třeba zopakovat.");
    const QString prefix = "tk4ctl: " + sim->linkPath() + ": ";
    EXPECT_EQ(r.errLines(),
              (QStringList{prefix + "the transmitter was left stopped with part of its new "
                                    "configuration; the configuration write must be repeated. "
                                    "Sending Continue and Reset again for up to 10 s",
                           prefix + "Continue and Reset went out: the transmitter runs again; "
                                    "repeat the configuration write"}));
    EXPECT_TRUE(stoppedWhileGone);
    const QList<int> commands = loggedCommands(*sim);
    EXPECT_EQ(commands.size(), 16);
    EXPECT_EQ(commands.mid(13), (QList<int>{114, 116, 118}));
    EXPECT_FALSE(sim->transmitter().isStopped());
}

// The adapter pulled out right after "Stop" (taken by the transmitter, its answer lost) and
// plugged in again while tk4ctl tries again: nothing was written, so tk4ctl sends "Continue"
// alone, again once the port is back, and says so.
TEST(PortGone, RightAfterStopContinueGoesOutWhenItComesBack)
{
    clearToolSettings();
    auto sim = startSim();
    const auto gone = tk4sim::parseFaultRule(QStringLiteral("vanish:index=2"));
    ASSERT_TRUE(gone);
    sim->addFault(*gone);
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 115)
                             sim->transmitter().setStopped(true);
                     });
    // Plugged in again once tk4ctl says that it sends "Continue" again.
    const CtlResult r =
        runCtl(QStringList{"-p", sim->linkPath()} + SetRange, 60000, [&](QProcess &p) {
            QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
                p.setReadChannel(QProcess::StandardError);
                if (!sim->isRunning() && p.peek(1 << 16).contains("Sending Continue again")) {
                    EXPECT_TRUE(sim->reappear());
                }
            });
        });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_EQ(o.value("error").toString(), "open_failed");
    EXPECT_EQ(o.value("step").toString(), "Stop");
    EXPECT_TRUE(o.value("resumed").toBool());
    EXPECT_TRUE(o.value("message").toString().endsWith(
        "\nPřevodník mohl zůstat zastaven: na Stop neodpověděl a Continue se nepodařilo poslat. "
        "Nic nebylo zapsáno. Zápis konfigurace je třeba zopakovat."))
        << o.value("message").toString().toStdString();
    const QString prefix = "tk4ctl: " + sim->linkPath() + ": ";
    EXPECT_EQ(r.errLines(),
              (QStringList{prefix + "the transmitter did not answer Stop and may be stopped; "
                                    "nothing was written, the configuration write must be "
                                    "repeated. Sending Continue again for up to 10 s",
                           prefix + "Continue went out: the transmitter runs again; repeat the "
                                    "configuration write"}));
    EXPECT_EQ(loggedCommands(*sim), (QList<int>{113, 115, 116}));
    EXPECT_FALSE(sim->transmitter().isStopped());
}

#endif

} // namespace
