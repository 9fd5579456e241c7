// Several ports at once, ports that fail, the port chosen in the window's settings, and
// Ctrl+C in the middle of a configuration write.
#include "ctlrun.h"

#include <QTemporaryDir>

#include <QElapsedTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

// Drives the command-line program against simulated transmitters and checks its exit status, its
// output and the requests that reached the simulators. A test sets up simulators, adds fault rules
// or stored settings, then calls runCtl, whose event loop lets the simulators answer while the
// child process runs. Faults must therefore be in place before that call, and the request log is
// read after it. The interrupt tests also hook the simulator's request signal, so that SIGINT is
// sent at a known point of the exchange. The settings store is shared by the tests, so the fixture
// empties it as each one starts.
class ManyPorts : public testing::Test
{
protected:
    ManyPorts() { clearToolSettings(); }
};

TEST_F(ManyPorts, EachPortFailsOnItsOwnAndTheOthersFinish)
{
    auto good = startSim();
    auto second = startSim();
    auto silent = startSim();
    silent->addFault(FaultRule{}); // no answer to anything
    auto vanishing = startSim();
    FaultRule vanish;
    vanish.kind = FaultKind::Vanish; // pulled out at the second request, and it stays away
    vanish.index = 2;
    vanishing->addFault(vanish);
    // Built from a live simulator's path, so it is specific to this run and has that path as a
    // prefix.
    const QString missing = good->linkPath() + ".missing";

    const QStringList ports = {good->linkPath(), silent->linkPath(), vanishing->linkPath(), missing,
                               second->linkPath()};
    // Mixes both ways of naming ports: the first three go in one comma-separated -p, the last two
    // in a -p of their own.
    const CtlResult r =
        runCtl({"--json", "-p", ports.mid(0, 3).join(','), "-p", ports[3], "-p", ports[4], "read"});
    // One failed port is enough for status 1, although two of the five succeed.
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.objects().size(), 5) << r.out.constData();
    for (const QString &p : {good->linkPath(), second->linkPath()}) {
        const QJsonObject o = r.objectOf(p);
        EXPECT_TRUE(o.value("ok").toBool()) << p.toStdString();
        EXPECT_NEAR(o.value("conductivity_us").toDouble(), 1000.5556, 1e-3);
    }
    const QJsonObject s = r.objectOf(silent->linkPath());
    EXPECT_FALSE(s.value("ok").toBool());
    EXPECT_EQ(s.value("error").toString(), "timeout");
    EXPECT_EQ(s.value("step").toString(), "ReadRAM 1");
    EXPECT_EQ(s.value("message").toString(), "Chyba komunikace");
    EXPECT_TRUE(s.value("rvod_ohm").isNull());
    EXPECT_EQ(silent->requestLog().size(), 3); // three attempts, then the reading ends

    const QJsonObject v = r.objectOf(vanishing->linkPath());
    EXPECT_FALSE(v.value("ok").toBool());
    // Either error is accepted for a port that disappears during the reading; the test does not
    // fix which one is reported.
    EXPECT_TRUE(v.value("error").toString() == "open_failed" ||
                v.value("error").toString() == "timeout")
        << v.value("error").toString().toStdString();
    EXPECT_TRUE(v.value("rvod_ohm").isDouble()); // the first record came before it went

    const QJsonObject m = r.objectOf(missing);
    EXPECT_EQ(m.value("error").toString(), "open_failed");
    EXPECT_EQ(m.value("message").toString(),
              "Nejde inicializovat " + missing + " port\nZařízení " + missing +
                  " neexistuje. Je USB adaptér připojen? Port se volí volbou -p (-p COM1 až -p "
                  "COM8 podle nastavení okna, nebo cesta k zařízení, např. -p /dev/ttyUSB0).");

    // Nobody waits for the silent port's three seconds: the good ports' lines come first.
    const QStringList lines = r.outLines();
    // Gives the index of a port's output line. The pattern relies on compact JSON without a space
    // after the colon, and its closing quote keeps the good port from matching the line of the
    // missing one, whose path merely continues with ".missing".
    auto lineOf = [&](const QString &port) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains("\"port\":\"" + port + "\""))
                return i;
        }
        // A -1 would pass as the smaller side of the comparisons below, but objectOf has by then
        // already failed the test for a good port without a line.
        return -1;
    };
    EXPECT_LT(lineOf(good->linkPath()), lineOf(silent->linkPath()));
    EXPECT_LT(lineOf(second->linkPath()), lineOf(silent->linkPath()));
}

TEST_F(ManyPorts, WithoutPortTheWindowsChoice)
{
    auto sim = startSim();
    tk4::openToolSettings()->setValue("ComPort", "Com2");
    // The index counts from 0, so 1 fills Devices/Com2, the entry that the stored choice "Com2"
    // refers to.
    mapChoice(1, sim->linkPath());
    const CtlResult r = runCtl({"--json", "get", "probe-constant"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_EQ(r.objects().first().value("port").toString(), "COM2");
    EXPECT_EQ(r.objects().first().value("probe_constant").toDouble(), 1.0);

    // COM1..COM8 map as in the window, whatever their case.
    mapChoice(6, sim->linkPath());
    const CtlResult named = runCtl({"--json", "-p", "com7", "get", "probe-constant"});
    ASSERT_EQ(named.objects().size(), 1);
    EXPECT_EQ(named.objects().first().value("port").toString(), "COM7");
    EXPECT_TRUE(named.objects().first().value("ok").toBool());
}

TEST_F(ManyPorts, TableOfSeveralPortsInTheirOrder)
{
    auto a = startSim();
    auto b = startSim();
    b->addFault(FaultRule{});
    // The failing port is named first on purpose: its row must stay first even though the other
    // port answers at once.
    const CtlResult r = runCtl({"-p", b->linkPath() + "," + a->linkPath(), "get", "coefficient"});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.outLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].split(' ', Qt::SkipEmptyParts),
              (QStringList{"port", "ok", "coefficient", "error", "step", "message"}));
    // Splitting at spaces drops the empty coefficient cell and cuts "ReadEEPROM 92" and "Chyba
    // komunikace" in two, which makes seven pieces. In the successful row the three error cells
    // are empty, so only three pieces remain.
    EXPECT_EQ(lines[1].split(' ', Qt::SkipEmptyParts),
              (QStringList{b->linkPath(), "false", "timeout", "ReadEEPROM", "92", "Chyba",
                           "komunikace"}));
    EXPECT_EQ(lines[2].split(' ', Qt::SkipEmptyParts), (QStringList{a->linkPath(), "true", "2"}));
}

#ifdef Q_OS_UNIX
// Ctrl+C while the configuration write runs (every write answered late): the write ends after
// the exchange in progress, "Continue" and "Reset" still go out, and the exit status says so.
TEST_F(ManyPorts, InterruptedConfigurationWriteLetsTheTransmitterRun)
{
    auto sim = startSim();
    FaultRule slow;
    slow.kind = FaultKind::Delay;
    slow.command = 114; // WriteEEPROM
    slow.ms = 600;
    sim->addFault(slow);
    // Stays null until runCtl hands over the started process. That process is a local of
    // runProgram, so the pointer must not be used after the call returns; the interrupted flag
    // sees to that once the signal has been sent.
    QProcess *ctl = nullptr;
    bool interrupted = false;
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) {
                         // Acts on the first write only. Its answer is held back for 600 ms, so
                         // the signal arrives while that exchange is still open.
                         if (e.command == 114 && !interrupted && ctl) {
                             interrupted = true;
                             ::kill(pid_t(ctl->processId()), SIGINT);
                         }
                     });
    const CtlResult r =
        runCtl({"--json", "-y", "-p", sim->linkPath(), "--no-read-before", "set", "range", "100",
                "2000", "--compensation", "on", "--sensor", "Pt100"},
               60000, [&](QProcess &p) { ctl = &p; });
    // Without this check, a run that never reached a write would be judged as if it had been
    // interrupted.
    ASSERT_TRUE(interrupted);
    // 130 is the shell convention of 128 plus the signal number, here 2 for SIGINT.
    EXPECT_EQ(r.exitCode, 130);
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_EQ(r.objects().first().value("error").toString(), "cancelled");

    // Read the calibration points, Stop, the write that was under way, then Continue, Reset.
    const QList<int> commands = loggedCommands(*sim);
    // The single 114 shows that no further write was started after the signal.
    EXPECT_EQ(commands, (QList<int>{113, 115, 114, 116, 118}));
    EXPECT_FALSE(sim->transmitter().isStopped());
}

// Ctrl+C during a restore, inside its configuration write: the same, and the groups after it
// are not written.
TEST_F(ManyPorts, InterruptedRestoreLetsTheTransmitterRun)
{
    auto sim = startSim();
    QTemporaryDir dir;
    const QString file = dir.filePath("tk4.json");
    ASSERT_EQ(runCtl({"-p", sim->linkPath(), "save", file}).exitCode, 0);
    // Drops the requests made by the save, which would otherwise stand before the restore's in the
    // list compared below. The delay is likewise added only after the save.
    sim->clearLog();
    FaultRule slow;
    slow.kind = FaultKind::Delay;
    slow.command = 114; // WriteEEPROM
    slow.ms = 600;
    sim->addFault(slow);
    QProcess *ctl = nullptr;
    bool interrupted = false;
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 114 && !interrupted && ctl) {
                             interrupted = true;
                             ::kill(pid_t(ctl->processId()), SIGINT);
                         }
                     });
    const CtlResult r = runCtl({"--json", "-y", "-p", sim->linkPath(), "restore", file}, 60000,
                               [&](QProcess &p) { ctl = &p; });
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(r.exitCode, 130);
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_EQ(r.objects().first().value("error").toString(), "cancelled");
    const QList<int> commands = loggedCommands(*sim);
    // A write for a later group would show up as another 114 in this list.
    EXPECT_EQ(commands, (QList<int>{113, 115, 114, 116, 118}));
    EXPECT_FALSE(sim->transmitter().isStopped());
}
#endif

} // namespace
