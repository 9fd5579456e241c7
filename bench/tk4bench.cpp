// tk4-bench: every operation of the main window against the floor that the line sets.
//
// The real windows and handlers, offscreen, drive the real link and QSerialPort code against
// the simulated transmitter tk4-sim, a process of its own on a pseudo-terminal, paced at 2400
// baud 8O1 with a fixed turnaround. The processor time measured is thus the tool's alone.
// Side by side, the same handlers run on a baseline that behaves as the original platform
// did: received bytes handed over on a 50 ms poll, and a wait that spins.
//
// Floor of one exchange: 20 ms + max(40 ms, request wire time + turnaround + answer wire
// time), wire time = bytes x 11 / 2400 s; an operation's floor is the sum over its exchanges
// plus its own pauses. Byte counts come from the simulator's trace of the run itself.
#include "baselineport.h"
#include "benchcommon.h"
#include "devicelink.h"
#include "linemonitor.h"
#include "linemonitorwindow.h"
#include "lockfolder.h"
#include "mainwindow.h"
#include "portmapping.h"
#include "portwindow.h"
#include "scripteddialogs.h"
#include "secondarywindows.h"
#include "simprocess.h"
#include "startup.h"
#include "timeline.h"
#include "trendcost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// 11 bits at 2400 bits a second: 11000 / 2400 = 4.583 ms a byte.
constexpr double ByteMs = 11.0 * 1000.0 / 2400.0; // 8O1: start, 8 data, parity, stop
// The three pauses are taken from DeviceLink, so the floor follows the link's own values. The
// printed legend and the key pause20_ms spell the 20 ms out and do not follow.
constexpr int SettleMs = tk4::DeviceLink::SettleBeforeSendMs;
constexpr int AfterSendMs = tk4::DeviceLink::PauseAfterSendMs;
constexpr int TimeoutMs = tk4::DeviceLink::ResponseTimeoutMs;

// The stream buffers its text until flush() or a full buffer, which is why long sections flush at
// their end: their figures then show while the next benchmark is still running.
QTextStream out(stdout);

using bench::heapInUse;
using bench::median;
using bench::processCpuMs;
using bench::waitMs;

// The program's four windows in the program's order, on one serial port driver (the tool's own
// when `port` is null), attached to port choice COM1, and the line monitor recording as in the
// program (unless `monitored` is false).
struct ToolSet
{
    // With a null port the link is given the set's own driver, ownPort. A port passed in stays the
    // caller's and has to outlive the set, because the link goes on using the pointer.
    ToolSet(QString setName, tk4::SerialPortDriver *port, bool shown = true, bool monitored = true)
        : name(std::move(setName)), link(port ? port : &ownPort, &dialogs), mainWindow(&dialogs),
          portWindow(&dialogs, &link, &mainWindow), linearizationWindow(&mainWindow),
          informationWindow(&mainWindow)
    {
        dialogs.defaultAnswer = true; // every confirmation is answered Yes
        portWindow.portChoiceGroup->setItemIndex(0);
        portWindow.setMainWindow(&mainWindow);
        mainWindow.setWindows(&link, &portWindow, &informationWindow);
        // Left out with --no-monitor; monitor then stays null, and whoever uses it has to check
        // for that.
        if (monitored)
            monitor = tk4::installLineMonitor(mainWindow.toolsMenu(), link, &dialogs, &mainWindow);
        if (shown)
            mainWindow.show();
    }
    tk4::LineMonitor *monitor = nullptr; // belongs to mainWindow
    // Set by main() after construction, for the baseline only. It stays null in the tool's set, so
    // measure() tests it before each use. The set does not own it.
    bench::SpinningWait *spin = nullptr; // the baseline's wait

    // Members are constructed in this order and destroyed in reverse. The link takes the addresses
    // of dialogs and ownPort, and the windows take those of dialogs, link and mainWindow, so each
    // has to stay below what it points to.
    QString name;
    ScriptedDialogs dialogs;
    tk4::QtSerialPortDriver ownPort;
    tk4::DeviceLink link;
    tk4::MainWindow mainWindow;
    tk4::PortWindow portWindow;
    tk4::LinearizationWindow linearizationWindow;
    tk4::InformationWindow informationWindow;
};

// One row of the operations table. measure() calls prepare before the clock starts and run while
// it is going, so filling in the form costs nothing in the figures and only the handler is timed.
struct Operation
{
    QString name;
    // Counted into the floor and taken off the time between the exchanges. If a handler's pause
    // changes, this number has to change with it, or the difference shows up as time over the
    // floor.
    int pausesMs; // the operation's own pauses, beyond those of its exchanges
    std::function<void(tk4::MainWindow &)> prepare;
    std::function<void(tk4::MainWindow &)> run;
};

// The handlers are called directly, not through button clicks. The clock stops when run returns,
// so a handler listed here has to return only after its last exchange has ended. The names are
// what --only matches and what the summary carries.
QList<Operation> operations()
{
    using tk4::MainWindow;
    return {
        {QStringLiteral("single reading"), 0, [](MainWindow &) {},
         [](MainWindow &f) { f.onReadConductivity(); }},
        {QStringLiteral("probe constant write"), 0,
         [](MainWindow &f) { f.probeConstantEdit->setText(QStringLiteral("1")); },
         [](MainWindow &f) { f.onWriteProbeConstant(); }},
        {QStringLiteral("configuration write, Pt100"), 200,
         [](MainWindow &f) {
             // The fields are set again before each run, so every run starts from the same form,
             // whatever the operation before it left in the window.
             f.rangeStartEdit->setText(QStringLiteral("0"));
             f.rangeEndEdit->setText(QStringLiteral("2000"));
             f.sensorGroup->setItemIndex(1);
             f.compensationCombo->setEditText(QStringLiteral("Zapnuta"));
         },
         [](MainWindow &f) { f.onWriteConfiguration(); }},
        {QStringLiteral("note write"), 0,
         [](MainWindow &f) {
             f.userNoteEdit->setText(QStringLiteral("Benchmark: probe EZ3X in line 2, tank B"));
         },
         [](MainWindow &f) { f.onWriteNote(); }},
        {QStringLiteral("note read"), 0, [](MainWindow &) {},
         [](MainWindow &f) { f.onReadNote(); }},
        {QStringLiteral("comparator write"), 0,
         [](MainWindow &f) {
             f.comparatorEnabledCheck->setChecked(true);
             f.switchOnLimitEdit->setText(QStringLiteral("1500"));
             f.switchOffLimitEdit->setText(QStringLiteral("1400"));
             f.switchOnDelayEdit->setText(QStringLiteral("5"));
             f.switchOffDelayEdit->setText(QStringLiteral("5"));
         },
         [](MainWindow &f) { f.onWriteComparator(); }},
        {QStringLiteral("polarization on"), 0,
         [](MainWindow &f) { f.polarizationGroup->setItemIndex(1); },
         [](MainWindow &f) { f.onWritePolarization(); }},
    };
}

// The result of one pass of one operation on one tool set, as measure() returns it. wallMs and
// cpuMs are measured in this process; the floor, the counts and simLateMs come from the
// simulator's trace.
struct Run
{
    double wallMs = 0;
    double cpuMs = 0;
    double floorMs = 0;
    double simLateMs = 0; // how much later than its pacing model the simulator answered
    // Counts the traced first attempts, while attempts counts them all. One exchange that needed
    // two retries gives exchanges 1 and attempts 3, so the two differ exactly when something was
    // repeated.
    int exchanges = 0;
    int attempts = 0;
    int bytesOut = 0;
    int bytesIn = 0;
    QStringList messages;
    // From the tool's timeline: the time over the floor, by where it goes.
    bool timed = false;
    double portMs = 0;    // closing and opening the port
    double settleMs = 0;  // the 20 ms settle beyond 20 ms, without the port
    double lineMs = 0;    // request handed over to last answer byte, beyond the pacing model
    double finishMs = 0;  // last answer byte to the end of the exchange
    double betweenMs = 0; // outside the exchanges, beyond the operation's own pauses
};

// The pause after the send runs alongside the transfer, hence the maximum and not a sum. With 17
// bytes out, 36 back and 20 ms turnaround: 53 x 4.583 + 20 = 262.9 ms, more than 40, so the floor
// is 282.9 ms. With 4 bytes in all, 38.3 ms is less than 40 and the floor is 60 ms.
double exchangeFloorMs(int requestBytes, int answerBytes, int turnaroundMs)
{
    return SettleMs +
           std::max<double>(AfterSendMs, (requestBytes + answerBytes) * ByteMs + turnaroundMs);
}

// Runs one operation once on `set` and returns its figures. `other` gives up the port and its
// spinning wait first. The timeline listens to the tool's link and port only, so it may be passed
// only when `set` is the tool; without it the breakdown of the time over the floor stays at zero.
Run measure(ToolSet &set, ToolSet &other, const std::function<void(tk4::MainWindow &)> &prepare,
            const std::function<void(tk4::MainWindow &)> &run, int pausesMs, bench::SimProcess &sim,
            int turnaroundMs, bench::Timeline *timeline = nullptr)
{
    // One set at a time holds the simulator's port (it is opened exclusively).
    other.link.serialPort->close();
    // The lists go on growing from run to run. Cleared here, they hold at the end only what this
    // run brought up.
    set.dialogs.messages.clear();
    set.dialogs.questions.clear();
    prepare(set.mainWindow);
    waitMs(30); // pending paints and the like, outside the measurement
    // The result is dropped on purpose: this discards trace lines of earlier work, so that the
    // second call below returns the exchanges of this run alone. It comes after the wait, which
    // lets late lines arrive first.
    sim.takeExchanges();
    if (timeline)
        timeline->clear();

    // The spinning wait is on only while the baseline is measured. Switching the other set off
    // first keeps it out of the tool's run.
    if (other.spin)
        other.spin->setEnabled(false);
    if (set.spin)
        set.spin->setEnabled(true);

    Run r;
    QElapsedTimer wall;
    // The processor time is read before the wall clock starts and again after the wall time has
    // been taken, so the cost of reading it never counts in wallMs.
    const double cpu0 = processCpuMs();
    wall.start();
    run(set.mainWindow);
    r.wallMs = double(wall.nsecsElapsed()) / 1e6;
    r.cpuMs = processCpuMs() - cpu0;

    waitMs(60); // the simulator's last trace lines
    r.messages = set.dialogs.messages;
    // The floor starts from the operation's own pauses; the loop over the trace adds the share of
    // each attempt.
    r.floorMs = pausesMs;
    const QList<bench::TracedExchange> traced = sim.takeExchanges();
    if (timeline) {
        const QList<bench::ExchangeTimes> seen = timeline->exchanges();
        // The two lists are paired by index, which holds only if they are equally long. The
        // timeline has one record per exchange, the trace one per attempt, so a run with a retry
        // does not match. It stays untimed and summarize() leaves it out of the breakdown.
        r.timed = seen.size() == traced.size();
        double inExchanges = 0;
        for (qsizetype i = 0; r.timed && i < seen.size(); ++i) {
            const bench::ExchangeTimes &x = seen[i];
            const bench::TracedExchange &e = traced[i];
            // What the line needs by the pacing model: both frames at 4.583 ms a byte plus the
            // turnaround. It is the same term as in exchangeFloorMs(), without the 40 ms minimum.
            const double model = (e.requestBytes + e.answerBytes) * ByteMs + turnaroundMs;
            r.portMs += x.portMs;
            // What is left of the time before the send once the 20 ms and the port are taken off.
            // Start at 0, send at 23.5 and 2.0 in the port give 1.5 ms. Port, settle, line and
            // finish add up to the exchange's length less 20 ms less the model. With betweenMs
            // they make up wall minus floor, as long as the model is no shorter than the 40 ms
            // pause.
            r.settleMs += x.sendMs - x.startMs - SettleMs - x.portMs;
            r.lineMs += x.lastRxMs - x.sendMs - model;
            r.finishMs += x.endMs - x.lastRxMs;
            inExchanges += x.endMs - x.startMs;
        }
        // The wall time not spent inside an exchange, such as the handler's work before, between
        // and after them. The configuration write has its 200 ms of pauses taken off here.
        r.betweenMs = r.wallMs - inExchanges - pausesMs;
    }
    for (const bench::TracedExchange &e : traced) {
        ++r.attempts;
        // Retries carry a higher attempt number, so they raise attempts but not exchanges.
        if (e.attempt == 1)
            ++r.exchanges;
        r.bytesOut += e.requestBytes;
        r.bytesIn += e.answerBytes;
        // An attempt with no answer bytes has no answer time to compare, so it adds to the floor
        // but not to simLateMs.
        if (e.answerBytes > 0) {
            r.floorMs += exchangeFloorMs(e.requestBytes, e.answerBytes, turnaroundMs);
            // Both stamps are the simulator's, so this shows its own lateness and not the tool's.
            // It is time that also sits in wallMs, and the breakdown table takes it off again in
            // its last column.
            r.simLateMs += (e.answerMs - e.requestMs) -
                           ((e.requestBytes + e.answerBytes) * ByteMs + turnaroundMs);
        } else {
            // An attempt without an answer: its settle, its pause and the whole time-out.
            r.floorMs += SettleMs + AfterSendMs + TimeoutMs;
        }
    }
    return r;
}

// The lowest and highest of a figure over the runs, beside its median.
struct Spread
{
    // The order low, median, high is relied on by the braces in spread().
    double low = 0, median = 0, high = 0;
};

// An empty list gives three zeros. It has to be caught first, because minmax_element would return
// the end iterator, which must not be dereferenced.
Spread spread(const QList<double> &v)
{
    if (v.isEmpty())
        return {};
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return {*low, median(v), *high};
}

// One operation over all its runs. The single figures are medians, the Spread fields add the
// extremes, and the counts are those of the last run.
struct Summary
{
    double wallMs = 0, cpuMs = 0, floorMs = 0, ratio = 0, simLateMs = 0;
    Spread wall, cpu, ratios;
    double portMs = 0, settleMs = 0, lineMs = 0, finishMs = 0, betweenMs = 0;
    int exchanges = 0, attempts = 0, bytesOut = 0, bytesIn = 0;
    QStringList messages;
};

// Condenses the runs of one operation on one tool set. Each figure is collected into a list of its
// own and its median taken separately, so the parts of the breakdown need not add up exactly to
// the medians of wall minus floor.
Summary summarize(const QList<Run> &runs)
{
    Summary s;
    QList<double> wall, cpu, floor, ratio, late, port, settle, line, finish, between;
    for (const Run &r : runs) {
        // Runs whose timeline did not match the trace carry zeros in these fields. Taken along,
        // they would pull the medians down, so the breakdown may rest on fewer runs than the wall
        // time does.
        if (r.timed) {
            port << r.portMs;
            settle << r.settleMs;
            line << r.lineMs;
            finish << r.finishMs;
            between << r.betweenMs;
        }
        wall << r.wallMs;
        cpu << r.cpuMs;
        floor << r.floorMs;
        // The ratio is formed run by run and its median taken afterwards, so each run is compared
        // with its own floor: 290 ms over 282.9 ms gives 1.025. A floor of 0, with nothing traced
        // and no pauses, gives 0 instead of a division by zero.
        ratio << (r.floorMs > 0 ? r.wallMs / r.floorMs : 0);
        late << r.simLateMs;
        for (const QString &m : r.messages) {
            // A text that comes up in several runs is kept once, in the order of its first
            // appearance. silentExchange() relies on this when it compares the list with a single
            // message.
            if (!s.messages.contains(m))
                s.messages << m;
        }
    }
    s.wall = spread(wall);
    s.cpu = spread(cpu);
    s.ratios = spread(ratio);
    s.wallMs = median(wall);
    s.cpuMs = median(cpu);
    s.floorMs = median(floor);
    s.ratio = median(ratio);
    s.simLateMs = median(late);
    s.portMs = median(port);
    s.settleMs = median(settle);
    s.lineMs = median(line);
    s.finishMs = median(finish);
    s.betweenMs = median(between);
    // last() must not be called on an empty list, which is what the baseline has with
    // --no-baseline. The counts then stay 0.
    if (!runs.isEmpty()) {
        s.exchanges = runs.last().exchanges;
        s.attempts = runs.last().attempts;
        s.bytesOut = runs.last().bytesOut;
        s.bytesIn = runs.last().bytesIn;
    }
    return s;
}

// Describes the machine for the report's heading and the summary: processor threads, processor
// model, kernel type and version. The model is the part that can be missing, and then reads
// "unknown CPU".
QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        // Read in one go, since files under /proc report a size of 0 and cannot be read by their
        // size.
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                // The line is repeated for each logical processor; the first is enough.
                break;
            }
        }
    }
    return QStringLiteral("%1 x %2, %3 %4")
        .arg(QThread::idealThreadCount())
        .arg(cpu.isEmpty() ? QStringLiteral("unknown CPU") : cpu, QSysInfo::kernelType(),
             QSysInfo::kernelVersion());
}

QString fmt(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

// The median first, then the range, as in "285.0 [283.1-290.4]".
QString fmt(const Spread &v, int decimals = 1)
{
    return QStringLiteral("%1 [%2-%3]")
        .arg(fmt(v.median, decimals), fmt(v.low, decimals), fmt(v.high, decimals));
}

// In the order that the keys ending in _min_median_max promise. This differs from the printed
// form, where the median comes first.
QJsonArray json(const Spread &v)
{
    return {v.low, v.median, v.high};
}

// The part of the summary that the tool and the baseline share. The plain keys hold medians;
// readers of the BENCH line find the figures by these names.
QJsonObject json(const Summary &s)
{
    return {{"ms", s.wallMs},
            {"cpu_ms", s.cpuMs},
            {"ratio", s.ratio},
            {"ms_min_median_max", json(s.wall)},
            {"cpu_ms_min_median_max", json(s.cpu)},
            {"ratio_min_median_max", json(s.ratios)},
            {"sim_late_ms", s.simLateMs},
            {"attempts", s.attempts}};
}

// The breakdown of the time over the floor, as medians. It is written for the tool only, because
// the baseline is measured without a timeline.
QJsonObject overJson(const Summary &s)
{
    return {{"port_ms", s.portMs},     {"settle_ms", s.settleMs},   {"line_ms", s.lineMs},
            {"finish_ms", s.finishMs}, {"between_ms", s.betweenMs}, {"sim_late_ms", s.simLateMs}};
}

struct Cost
{
    double wallMs = 0;
    double cpuMs = 0;
};

// The median wall and processor time of `what`, done `times` times.
Cost cost(int times, const std::function<void()> &what)
{
    // Both times are kept for each call and their medians taken separately, so a single disturbed
    // call does not shift the result. As in measure(), the processor readings lie outside the wall
    // time.
    QList<double> wall, cpu;
    for (int i = 0; i < times; ++i) {
        const double c0 = processCpuMs();
        QElapsedTimer t;
        t.start();
        what();
        wall << double(t.nsecsElapsed()) / 1e6;
        cpu << processCpuMs() - c0;
    }
    return {median(wall), median(cpu)};
}

// What the benchmarks share: the options, the simulators and the two tool sets on them, and
// what each benchmark leaves for the targets and the summary.
struct Bench
{
    // The references point to objects of main(), which have to live until the last benchmark has
    // run.
    const QCommandLineParser &parser;
    QString dir; // scratch
    // main() fills the fields from parser to timeline by position. A field added among them needs
    // its value at the same place there. The defaults here apply only where nothing is passed.
    int runs = 5;
    int silentRuns = 3;
    int startupRuns = 5;
    int turnaround = 20;
    bool withBaseline = true;
    bool monitored = true;
    bool monitorWindow = false;
    bench::SimProcess &sim;
    // A second simulator, started so that it never answers. It is reached through port choice
    // COM2.
    bench::SimProcess &silent;
    ToolSet &tool;
    ToolSet &baseline;
    bench::Timeline &timeline;

    // Filled by the benchmarks as they run; main() prints it at the end with the machine's data
    // added.
    QJsonObject summary{}; // the BENCH line: each benchmark's figures under keys of its own
    QJsonObject targets{}; // each target's key, met or not
    QStringList targetLines{};
    QStringList problems{}; // noted under the targets

    // A target: its line under "targets:" (the text before its verdict) and its key.
    void addTarget(const QString &key, const QString &text, bool met)
    {
        targets.insert(key, met);
        // Both values go in with one arg() call, which replaces the markers in a single pass. A
        // percent sign with a digit inside the text is therefore not taken for a marker.
        targetLines << QStringLiteral("  %1%2\n")
                           .arg(text, met ? QStringLiteral("met") : QStringLiteral("MISSED"));
    }
};

// The options of the benchmarks below (beyond the shared ones, which main() reads).
const QCommandLineOption
    onlyOption(QStringLiteral("only"),
               QStringLiteral("Only the operations whose name contains this text."),
               QStringLiteral("text"));
// The default path is a macro set when the benchmark is built; the option replaces it for one run.
const QCommandLineOption toolOption(QStringLiteral("tool"), QStringLiteral("TK4_KONF to start."),
                                    QStringLiteral("path"), QStringLiteral(TK4_TOOL_PROGRAM));
const QCommandLineOption
    probeOption(QStringLiteral("probe-plugins"),
                QStringLiteral("Folder holding generic/ with the start-up probe plugin."),
                QStringLiteral("path"), QStringLiteral(TK4_PROBE_PLUGIN_DIR));
const QCommandLineOption
    noXOption(QStringLiteral("no-x"),
              QStringLiteral("Start-up offscreen only, not also on the X server of $DISPLAY."));

// Every operation of the main window, the tool beside the baseline, against the floor.
void operationsAgainstTheFloor(Bench &b)
{
    ToolSet &tool = b.tool;
    ToolSet &baseline = b.baseline;
    bench::SimProcess &sim = b.sim;
    const int runs = b.runs;
    const int turnaround = b.turnaround;
    QList<Operation> ops = operations();
    if (b.parser.isSet(onlyOption)) {
        const QString only = b.parser.value(onlyOption);
        // The comparison is case-sensitive and matches anywhere in the name: "note" keeps "note
        // write" and "note read".
        ops.removeIf([&only](const Operation &op) { return !op.name.contains(only); });
    }
    // One untimed pass of each: fonts, first paints, the first open of the port.
    for (const Operation &op : ops) {
        // The results are thrown away, and no timeline is passed.
        measure(tool, baseline, op.prepare, op.run, op.pausesMs, sim, turnaround);
        if (b.withBaseline)
            measure(baseline, tool, op.prepare, op.run, op.pausesMs, sim, turnaround);
    }

    QList<QList<Run>> toolRuns(ops.size()), baseRuns(ops.size());
    // The runs are the outer loop and the operations the inner one, with the baseline right after
    // the tool. A passing load on the machine then touches one run of several operations, which
    // the medians absorb, and not all runs of a single one.
    for (int r = 0; r < runs; ++r) {
        for (qsizetype i = 0; i < ops.size(); ++i) {
            const Operation &op = ops[i];
            // The timeline goes with the tool's runs only, since it is connected to the tool's
            // link and port.
            toolRuns[i] << measure(tool, baseline, op.prepare, op.run, op.pausesMs, sim, turnaround,
                                   &b.timeline);
            if (b.withBaseline)
                baseRuns[i] << measure(baseline, tool, op.prepare, op.run, op.pausesMs, sim,
                                       turnaround);
        }
    }
    // Header.
    const QString header = QStringLiteral("%1 %2 %3 %4 | %5 %6 %7 %8 | %9 %10 %11 | %12 %13")
                               .arg(QStringLiteral("operation"), -27)
                               .arg(QStringLiteral("exch"), 4)
                               .arg(QStringLiteral("out/in B"), 9)
                               .arg(QStringLiteral("floor ms"), 8)
                               .arg(QStringLiteral("tool ms"), 8)
                               .arg(QStringLiteral("x floor"), 7)
                               .arg(QStringLiteral("CPU ms"), 6)
                               .arg(QStringLiteral("CPU %"), 5)
                               .arg(QStringLiteral("base ms"), 8)
                               .arg(QStringLiteral("x floor"), 7)
                               .arg(QStringLiteral("CPU ms"), 7)
                               .arg(QStringLiteral("time t/b"), 8)
                               .arg(QStringLiteral("CPU t/b"), 7);
    // A negative width in arg() aligns to the left, a positive one to the right. The rows below
    // repeat the header's widths, so a column changed in one place has to be changed in the other.
    out << header << "\n" << QString(header.size(), QLatin1Char('-')) << "\n";

    QJsonArray jsonOps;
    bool allWithinFloor = true;
    double worstCpuShare = 0;
    // Taken by reference here because inside the loops `b` is the baseline's Summary and hides the
    // Bench.
    QStringList &problems = b.problems;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Summary t = summarize(toolRuns[i]);
        const Summary b = summarize(baseRuns[i]);
        // Judged by the median ratio of the tool's runs: 1.02 allows 5.7 ms on a floor of 282.9
        // ms. The baseline has no part in the verdict.
        allWithinFloor = allWithinFloor && t.ratio <= 1.02;
        // 2 ms of processor time in an operation of 285 ms are a share of 0.7 %. The worst
        // operation decides the target, not the average.
        worstCpuShare = std::max(worstCpuShare, t.cpuMs / t.wallMs);
        // Any message shown, or any repeated attempt, is noted under the targets, because the wall
        // time then contains more than a plain exchange. The figures are still printed and judged.
        if (!t.messages.isEmpty() || t.attempts != t.exchanges)
            problems << QStringLiteral("%1 (tool): %2 attempts for %3 exchanges; %4")
                            .arg(ops[i].name)
                            .arg(t.attempts)
                            .arg(t.exchanges)
                            .arg(t.messages.join(QStringLiteral(" | ")));
        if (!b.messages.isEmpty() || b.attempts != b.exchanges)
            problems << QStringLiteral("%1 (baseline): %2 attempts for %3 exchanges; %4")
                            .arg(ops[i].name)
                            .arg(b.attempts)
                            .arg(b.exchanges)
                            .arg(b.messages.join(QStringLiteral(" | ")));
        out << QStringLiteral("%1 %2 %3 %4 | %5 %6 %7 %8 | %9 %10 %11 | %12 %13")
                   .arg(ops[i].name, -27)
                   .arg(t.exchanges, 4)
                   .arg(QStringLiteral("%1/%2").arg(t.bytesOut).arg(t.bytesIn), 9)
                   .arg(fmt(t.floorMs), 8)
                   .arg(fmt(t.wallMs), 8)
                   .arg(fmt(t.ratio, 3), 7)
                   .arg(fmt(t.cpuMs), 6)
                   .arg(fmt(100.0 * t.cpuMs / t.wallMs, 2), 5)
                   .arg(fmt(b.wallMs), 8)
                   .arg(fmt(b.ratio, 3), 7)
                   .arg(fmt(b.cpuMs), 7)
                   .arg(fmt(t.wallMs / b.wallMs, 3), 8)
                   .arg(fmt(t.cpuMs / b.cpuMs, 4), 7)
            << "\n";
        jsonOps.append(QJsonObject{{"name", ops[i].name},
                                   {"exchanges", t.exchanges},
                                   {"bytes_out", t.bytesOut},
                                   {"bytes_in", t.bytesIn},
                                   {"floor_ms", t.floorMs},
                                   {"tool", json(t)},
                                   {"tool_over_floor", overJson(t)},
                                   {"baseline", json(b)},
                                   {"time_tool_per_baseline", t.wallMs / b.wallMs},
                                   {"cpu_tool_per_baseline", t.cpuMs / b.cpuMs}});
    }
    out << "\nspread over the " << runs << " runs (median [lowest-highest]):\n"
        << QStringLiteral("%1 %2 %3 | %4 %5\n")
               .arg(QStringLiteral("operation"), -27)
               .arg(QStringLiteral("tool x floor"), -22)
               .arg(QStringLiteral("tool CPU ms"), -19)
               .arg(QStringLiteral("base x floor"), -22)
               .arg(QStringLiteral("base CPU ms"), 0);
    // The highest ratio of any single run. It is shown in the target's text for information; the
    // verdict rests on the medians.
    double worstRunRatio = 0;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Summary t = summarize(toolRuns[i]);
        const Summary b = summarize(baseRuns[i]);
        worstRunRatio = std::max(worstRunRatio, t.ratios.high);
        out << QStringLiteral("%1 %2 %3 | %4 %5\n")
                   .arg(ops[i].name, -27)
                   .arg(fmt(t.ratios, 3), -22)
                   .arg(fmt(t.cpu, 1), -19)
                   .arg(fmt(b.ratios, 3), -22)
                   .arg(fmt(b.cpu, 1), 0);
    }
    out << "\nthe tool's time over the floor, by where it goes (ms, summed over the exchanges, "
           "median):\n"
        << QStringLiteral("%1 %2 | %3 %4 %5 %6 %7 | %8 %9\n")
               .arg(QStringLiteral("operation"), -27)
               .arg(QStringLiteral("over"), 6)
               .arg(QStringLiteral("port"), 6)
               .arg(QStringLiteral("settle"), 6)
               .arg(QStringLiteral("line"), 6)
               .arg(QStringLiteral("finish"), 6)
               .arg(QStringLiteral("between"), 7)
               .arg(QStringLiteral("sim late"), 8)
               .arg(QStringLiteral("x floor, sim late taken off"), 0);
    // "over" is the median wall time less the median floor. The last column shows the tool without
    // the simulator's delay: 290 ms with 4 ms late on a floor of 282.9 ms gives 1.011 instead of
    // 1.025.
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Summary t = summarize(toolRuns[i]);
        out << QStringLiteral("%1 %2 | %3 %4 %5 %6 %7 | %8 %9\n")
                   .arg(ops[i].name, -27)
                   .arg(fmt(t.wallMs - t.floorMs), 6)
                   .arg(fmt(t.portMs), 6)
                   .arg(fmt(t.settleMs), 6)
                   .arg(fmt(t.lineMs), 6)
                   .arg(fmt(t.finishMs), 6)
                   .arg(fmt(t.betweenMs), 7)
                   .arg(fmt(t.simLateMs), 8)
                   .arg(fmt((t.wallMs - t.simLateMs) / t.floorMs, 3), 8);
    }
    out << "  port: closing and opening the port; settle: the 20 ms pause before the send "
           "beyond 20 ms;\n"
           "  line: request handed to the port to the last answer byte received, beyond "
           "(bytes x 4.583 ms + turnaround);\n"
           "  finish: last byte to the end of the exchange; between: outside the exchanges "
           "beyond the operation's pauses;\n"
           "  sim late: the simulator's own answer end beyond its pacing model, by its clock "
           "(part of line).\n";
    out.flush();
    b.summary.insert(QStringLiteral("operations"), jsonOps);
    b.addTarget(QStringLiteral("floor"),
                QStringLiteral("every operation within 1.02 x floor (median; worst run %1): ")
                    .arg(fmt(worstRunRatio, 3)),
                allWithinFloor);
    // The share is kept as a fraction and multiplied by 100 only for printing, so 0.01 is the 1 %
    // of the text.
    b.addTarget(QStringLiteral("cpu_share"),
                QStringLiteral("CPU under 1 % of wall (worst %1 %):      ")
                    .arg(fmt(100.0 * worstCpuShare, 2)),
                worstCpuShare < 0.01);
}

// What every attempt costs besides the line, each part on its own.
void attemptCosts(Bench &b)
{
    ToolSet &tool = b.tool;
    bench::SimProcess &sim = b.sim;
    // The tool opens the same pseudo-terminal below, and it can be opened by one driver at a time.
    b.baseline.link.serialPort->close();
    tk4::SerialPortDriver &port = *tool.link.serialPort;
    const Cost settings = cost(50, [] { (void)tk4::portDevice(0); });
    // Works on the driver itself, past the link, so no exchange is started and nothing is sent.
    // The device path is set before each open, and after the last round the port is left open.
    const Cost reopen = cost(50, [&port, &sim] {
        port.close();
        port.setComPort(sim.linkPath());
        port.open();
    });
    // What the median shows above the 20 ms asked for is how much the pause overshoots. An
    // overshoot of this kind lands in the settle column of the breakdown.
    const Cost settle = cost(20, [&tool] { tool.link.pause(SettleMs); });
    // repaint() paints at once, where update() would leave the work to the event loop and outside
    // the timing. The bar is moved as well, so that both repaints have a change to show. With
    // --hidden nothing is painted and only the calls are measured.
    const Cost repaint = cost(20, [&tool] {
        tool.mainWindow.lockButtons();
        tool.mainWindow.transferByteBar->setValue(0);
        tool.mainWindow.repaint();
        tool.mainWindow.unlockButtons();
        tool.mainWindow.transferByteBar->setValue(100);
        tool.mainWindow.repaint();
    });
    out << "\ncosts of one attempt besides the line (median wall / CPU, ms):\n"
        << QStringLiteral("  port choice to device (settings read):  %1 / %2\n")
               .arg(fmt(settings.wallMs, 3), fmt(settings.cpuMs, 3))
        << QStringLiteral("  port close and open (QSerialPort):      %1 / %2\n")
               .arg(fmt(reopen.wallMs, 3), fmt(reopen.cpuMs, 3))
        << QStringLiteral("  pause(%1) of the settle:                %2 / %3\n")
               .arg(SettleMs)
               .arg(fmt(settle.wallMs, 3), fmt(settle.cpuMs, 3))
        << QStringLiteral("  main window repainted twice (lock, unlock): %1 / %2\n")
               .arg(fmt(repaint.wallMs, 3), fmt(repaint.cpuMs, 3));
    b.summary.insert(QStringLiteral("attempt_costs"),
                     QJsonObject{{"settings_ms", settings.wallMs},
                                 {"settings_cpu_ms", settings.cpuMs},
                                 {"reopen_ms", reopen.wallMs},
                                 {"reopen_cpu_ms", reopen.cpuMs},
                                 {"pause20_ms", settle.wallMs},
                                 {"repaint_ms", repaint.wallMs},
                                 {"repaint_cpu_ms", repaint.cpuMs}});
    out.flush();
}

// A silent exchange: no answer, three attempts, then "Chyba komunikace".
void silentExchange(Bench &b)
{
    ToolSet &tool = b.tool;
    ToolSet &baseline = b.baseline;
    const int silentRuns = b.silentRuns;
    // With --silent-runs 0 both stay at their zeros, and the summary below is still written with
    // them.
    Summary silentTool, silentBase;
    if (silentRuns > 0) {
        // Any operation of a single exchange would do; the reading needs no fields filled in, so
        // its prepare step is empty.
        auto onSilent = [](tk4::MainWindow &f) { f.onReadConductivity(); };
        QList<Run> st, sb;
        // Choice 1 is COM2, which main() maps to the silent simulator. Both sets are switched, and
        // both are switched back after the runs, because the benchmarks that follow expect the
        // answering one on COM1.
        for (ToolSet *set : {&tool, &baseline})
            set->portWindow.portChoiceGroup->setItemIndex(1);
        for (int r = 0; r < silentRuns; ++r) {
            const auto nothing = [](tk4::MainWindow &) {};
            // Each attempt adds settle, pause and time-out to the floor, so three attempts make
            // three times that sum. The trace then has three entries for one exchange, and the run
            // counts as untimed in the breakdown.
            st << measure(tool, baseline, nothing, onSilent, 0, b.silent, b.turnaround,
                          &b.timeline);
            if (b.withBaseline)
                sb << measure(baseline, tool, nothing, onSilent, 0, b.silent, b.turnaround);
        }
        for (ToolSet *set : {&tool, &baseline})
            set->portWindow.portChoiceGroup->setItemIndex(0);
        silentTool = summarize(st);
        silentBase = summarize(sb);
        // arg() fills the lowest marker that is left, not the next one in the text. That is why
        // the number of runs is passed last although %9 stands near the front.
        out << QStringLiteral("\nsilent exchange (%1 attempts, floor %2 ms, %9 runs): tool %3 ms, "
                              "CPU %4 ms (%5 %); baseline %6 ms, CPU %7 ms; CPU tool/baseline "
                              "%8\n")
                   .arg(silentTool.attempts)
                   .arg(fmt(silentTool.floorMs))
                   .arg(fmt(silentTool.wall))
                   .arg(fmt(silentTool.cpu, 2))
                   .arg(fmt(100.0 * silentTool.cpuMs / silentTool.wallMs, 2))
                   .arg(fmt(silentBase.wallMs))
                   .arg(fmt(silentBase.cpuMs))
                   .arg(fmt(silentTool.cpuMs / silentBase.cpuMs, 4))
                   .arg(silentRuns);
        // One message is expected whatever the number of runs, since summarize() keeps equal texts
        // once. An empty list, another text or a second one is noted.
        if (silentTool.messages != QStringList{QStringLiteral("Chyba komunikace")})
            b.problems << QStringLiteral("silent exchange (tool): messages %1")
                              .arg(silentTool.messages.join(QStringLiteral(" | ")));
    }
    b.summary.insert(QStringLiteral("silent"), QJsonObject{{"floor_ms", silentTool.floorMs},
                                                           {"tool", json(silentTool)},
                                                           {"baseline", json(silentBase)}});
    // A benchmark told to do no runs has nothing to judge, so its target counts as met.
    b.addTarget(QStringLiteral("silent_cpu"),
                QStringLiteral("silent exchange under 30 ms CPU:          "),
                silentRuns == 0 || silentTool.cpuMs < 30);
}

// The ports closed before their simulators go: a port left open on a pseudo-terminal whose
// other end has closed reports a hang-up at every pass of the event loop, so that the Graf
// window's frames below, timed until the event loop is idle, would never end.
void closeTheLine(Bench &b)
{
    b.tool.link.serialPort->close();
    b.baseline.link.serialPort->close();
    b.sim.stop();
    b.silent.stop();
}

// The line monitor's ring: its memory as allocated, full of attempts, after a flood of
// noise; and what recording one attempt costs.
void lineMonitorRing(Bench &b)
{
    // A filled-in record, made once and recorded over and over. Its bytes are filler: only their
    // number matters here, and nothing is sent.
    tk4::AttemptRecord attempt;
    attempt.number = 1;
    attempt.request = QByteArray(17, char(0xFF));
    attempt.answer = QByteArray(36, char(0xFF));
    attempt.sentAtMs = 1;
    attempt.firstByteUs = 100000;
    attempt.lastByteUs = 260000;
    attempt.endedUs = 260100;
    attempt.verdict = tk4::ExchangeOutcome::Answered;
    const QByteArray noise(4096, char(0x55));
    // Taken after the sample attempt and the noise are allocated, so their memory is not charged
    // to the recorder.
    const qint64 heap0 = heapInUse();
    // Created on the heap so that the recorder's own size counts in heapEmpty together with what
    // it allocates.
    auto recorder = std::make_unique<tk4::LineRecorder>();
    const qint64 heapEmpty = heapInUse() - heap0;
    const QString operation = QStringLiteral("Čtení vodivosti");
    constexpr int Attempts = 200000;
    const double cpu0 = processCpuMs();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Attempts; ++i)
        recorder->recordAttempt(attempt, operation, true);
    // The average over all calls, because a single one is too short for the clock. The first
    // calls, which fill the ring, are part of it.
    const double recordNs = double(t.nsecsElapsed()) / Attempts;
    // Milliseconds to nanoseconds, then per attempt: 100 ms for 200000 attempts are 100 x 1e6 /
    // 200000 = 500 ns.
    const double recordCpuNs = (processCpuMs() - cpu0) * 1e6 / Attempts;
    const qint64 heapFull = heapInUse() - heap0;
    for (int k = 0; k < 256; ++k) // 1 MiB
        recorder->recordUnexpected(noise, 1000 + k);
    // Measured from the same start as the other two. A figure near heapFull means that the noise
    // took the place of older rows and did not add memory.
    const qint64 heapFlood = heapInUse() - heap0;
    out << QStringLiteral("\nline monitor ring: %1 rows of %2 B = %3 B; heap measured: %4 B "
                          "empty, %5 B full of attempts, %6 B after 1 MiB of noise; one "
                          "attempt recorded in %7 ns (CPU %8 ns)\n")
               .arg(recorder->capacity())
               .arg(sizeof(tk4::LineEntry))
               .arg(recorder->memoryBytes())
               .arg(heapEmpty)
               .arg(heapFull)
               .arg(heapFlood)
               .arg(fmt(recordNs, 0), fmt(recordCpuNs, 0));
    QJsonObject monitorJson{{"connected", b.monitored},
                            {"window_open", b.monitorWindow},
                            {"ring_rows", recorder->capacity()},
                            {"ring_bytes", double(recorder->memoryBytes())},
                            {"heap_empty_bytes", double(heapEmpty)},
                            {"heap_full_bytes", double(heapFull)},
                            {"heap_flood_bytes", double(heapFlood)},
                            {"record_ns", recordNs}};
    // The tool's own recorder, not the one filled above. Its count comes from the benchmarks on
    // the line that ran before, and the key is missing with --no-monitor.
    if (b.tool.monitor)
        monitorJson.insert(QStringLiteral("rows_recorded"),
                           double(b.tool.monitor->recorder().endSerial()));
    b.summary.insert(QStringLiteral("line_monitor"), monitorJson);
}

// Start-up of the program itself to its main window painted: offscreen, and on the X server
// of $DISPLAY where there is one.
void startUp(Bench &b)
{
    const QCommandLineParser &parser = b.parser;
    const int startupRuns = b.startupRuns;
    QStringList platforms{QStringLiteral("offscreen")};
    // The second platform needs a display to be named in the environment; --no-x leaves it out all
    // the same.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !parser.isSet(noXOption))
        platforms << QStringLiteral("xcb");
    double startup = 0, rss = 0; // the worst median over the platforms
    QJsonObject startupJson;
    for (const QString &platform : platforms) {
        QList<double> painted, exposed, rssMb;
        for (int r = 0; r < startupRuns; ++r) {
            // All runs and both platforms share one folder inside the scratch folder, so the
            // started program does not touch the user's settings. mkpath() accepts a folder that
            // already exists.
            const QString config = b.dir + QStringLiteral("/startup-config");
            QDir().mkpath(config);
            const bench::StartupRun s = bench::runStartup(parser.value(toolOption), platform,
                                                          parser.value(probeOption), config, 500);
            if (!s.error.isEmpty())
                b.problems << QStringLiteral("start-up: %1").arg(s.error);
            // A run that gave no start-up time adds no sample, so the number of runs printed below
            // can be lower than the number asked for.
            if (s.startupMs > 0) {
                painted << s.startupMs;
                exposed << s.exposedMs;
                rssMb << s.peakRssMb;
            }
        }
        // With --startup-runs 0 the loop ends before anything is printed; the summary then holds
        // zeros and an empty start-up object.
        if (startupRuns == 0)
            break;
        const Spread p = spread(painted), e = spread(exposed), m = spread(rssMb);
        // With no usable run on a platform the value becomes 1e9, so that the target is missed.
        // The 0 from an empty spread would look like an excellent result.
        startup = std::max(startup, painted.isEmpty() ? 1e9 : p.median);
        // The memory is judged by the highest run, where the start-up time is judged by the
        // median.
        rss = std::max(rss, rssMb.isEmpty() ? 1e9 : m.high);
        out << QStringLiteral("\nTK4_KONF start-up (%1, %2 runs; ms, median [lowest-highest]): to "
                              "the main window painted %3 (first expose %4); peak resident "
                              "memory %5 MB\n")
                   .arg(platform == QLatin1String("xcb")
                            ? QStringLiteral("X server %1").arg(qEnvironmentVariable("DISPLAY"))
                            : platform)
                   .arg(painted.size())
                   .arg(fmt(p), fmt(e), fmt(m));
        startupJson.insert(platform, QJsonObject{{"painted_ms", json(p)},
                                                 {"exposed_ms", json(e)},
                                                 {"peak_rss_mb", json(m)}});
    }
    b.summary.insert(QStringLiteral("startup_ms"), startup);
    b.summary.insert(QStringLiteral("peak_rss_mb"), rss);
    b.summary.insert(QStringLiteral("startup"), startupJson);
    // The slower platform decides, since startup holds the larger of the medians.
    b.addTarget(QStringLiteral("startup"),
                QStringLiteral("start-up under 250 ms (median, %1): ")
                    .arg(platforms.join(QStringLiteral(" and "))),
                startupRuns == 0 || (startup > 0 && startup < 250));
    b.addTarget(QStringLiteral("rss"),
                QStringLiteral("peak resident memory under 45 MB (highest run): "),
                startupRuns == 0 || (rss > 0 && rss < 45));
}

// The trend's kept readings: a week of readings every 5 s, and the Graf window on weeks
// without and with failed readings.
void trendCost(Bench &b)
{
    // 7 x 24 x 3600 / 5 = 120960 samples. The number of runs is passed on for the timings.
    const bench::TrendCost trend = bench::measureTrendCost(7 * 24 * 3600 / 5, b.runs);
    // A negative heap figure is not used; the size that the series itself accounts for takes its
    // place. Megabytes here are 10^6 bytes, so the limit of 8 MB leaves about 66 bytes for each of
    // the 120960 samples.
    const double trendMb =
        double(trend.heapBytes >= 0 ? trend.heapBytes : trend.accountedBytes) / 1e6;
    out << QStringLiteral(
               "\ntrend, a week of readings every 5 s (%1 samples): %2 MB (10^6 B) on the heap "
               "(%3 B a sample; the series accounts for %4 B); decimation of one "
               "quantity to %5 pixels %6 ms (median)\n")
               .arg(trend.samples)
               .arg(fmt(trendMb, 2))
               .arg(fmt(double(trend.heapBytes) / double(trend.samples), 1))
               .arg(trend.accountedBytes)
               .arg(trend.buckets)
               .arg(fmt(trend.decimateMs, 2));
    out << "Graf window on the week (frame: redraw until the event loop is idle; ms, median "
           "[lowest-highest] of the runs):\n"
        << "failed readings   window heap MB   frame, whole week      frame, one day zoomed   "
           "destroy ms   heap left MB\n";
    double worstFrame = 0, worstWindowMb = 0, worstDestroy = 0;
    QJsonArray trendWindowsJson;
    // One entry for each kind of week measured; failEvery is 0 for the week without failed
    // readings. The worst value over all entries goes into the target.
    for (const bench::TrendWindowCost &w : trend.windows) {
        const double windowMb = double(w.windowHeapBytes) / 1e6;
        const double frame = median(w.frameMs);
        const double zoomFrame = median(w.zoomFrameMs);
        // Compares medians, of the whole week and of the zoomed day alike. The highest single
        // frame is printed and written to the summary but not judged.
        worstFrame = std::max({worstFrame, frame, zoomFrame});
        worstWindowMb = std::max(worstWindowMb, windowMb);
        worstDestroy = std::max(worstDestroy, w.destroyMs);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(w.failEvery == 0 ? QStringLiteral("none")
                                         : QStringLiteral("1 in %1").arg(w.failEvery),
                        -17)
                   .arg(fmt(windowMb, 2), -16)
                   .arg(fmt(spread(w.frameMs)), -22)
                   .arg(fmt(spread(w.zoomFrameMs)), -23)
                   .arg(fmt(w.destroyMs, 1), -12)
                   .arg(fmt(double(w.heapLeftBytes) / 1e6, 2));
        trendWindowsJson.append(
            QJsonObject{{"fail_every", w.failEvery},
                        {"window_heap_bytes", w.windowHeapBytes},
                        {"frame_ms", frame},
                        {"zoom_frame_ms", zoomFrame},
                        {"frame_ms_min_median_max", json(spread(w.frameMs))},
                        {"zoom_frame_ms_min_median_max", json(spread(w.zoomFrameMs))},
                        {"destroy_ms", w.destroyMs},
                        {"heap_left_bytes", w.heapLeftBytes}});
    }
    b.summary.insert(QStringLiteral("trend"), QJsonObject{{"samples", trend.samples},
                                                          {"heap_bytes", trend.heapBytes},
                                                          {"accounted_bytes", trend.accountedBytes},
                                                          {"decimate_ms", trend.decimateMs},
                                                          {"windows", trendWindowsJson}});
    // One verdict for four limits: a single value at or above its limit misses the target, and the
    // table above shows which one it was.
    b.addTarget(
        QStringLiteral("trend"),
        QStringLiteral("trend: a week under 8 MB, the Graf window under 8 MB, a frame and "
                       "its\n  destruction under 100 ms, with failed readings or without: "),
        trendMb < 8 && worstWindowMb < 8 && worstFrame < 100 && worstDestroy < 100);
}

// The benchmarks. They run and print in this order, those that talk to the simulators
// (usesLine) before the others: the simulators stop in between. To add one: a function of
// `Bench &` that prints its section to `out` (after a blank line), puts its figures into
// b.summary under keys of its own and its targets through b.addTarget; then a row here.
struct Benchmark
{
    const char *name; // for --bench
    // Rows with false run after the ports are closed and the simulators stopped, so they must not
    // start an exchange. A benchmark that needs an answer has to say true.
    bool usesLine;
    void (*run)(Bench &);
};

// The names are what --bench accepts and what its help text lists. The order within each kind is
// the order of the rows, whatever order the option names them in.
const Benchmark Benchmarks[] = {
    {"operations", true, operationsAgainstTheFloor},
    {"attempt-costs", true, attemptCosts},
    {"silent", true, silentExchange},
    {"line-monitor", false, lineMonitorRing},
    {"startup", false, startUp},
    {"trend", false, trendCost},
};

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, because the platform plugin is chosen there.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tool's settings in a scratch folder, not the user's.
    QTemporaryDir scratch;
    // Set before the first settings object is made, as a new path does not reach objects that
    // exist already. The scratch folder is declared first and so removed last, after the
    // simulators whose links lie in it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tk4-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Every operation of TK4_KONF against the wire-time floor, beside a "
                       "baseline with a 50 ms receive poll and a spinning wait."));
    parser.addHelpOption();
    const bench::SharedOptions shared(QStringLiteral("operation"), QStringLiteral(TK4_SIM_PROGRAM));
    const QCommandLineOption silentOption(
        QStringLiteral("silent-runs"),
        QStringLiteral("Runs of the silent exchange, about 3 s each (default 3)."),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption startupOption(QStringLiteral("startup-runs"),
                                           QStringLiteral("Start-ups of TK4_KONF (default 5)."),
                                           QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption noBaselineOption(QStringLiteral("no-baseline"),
                                              QStringLiteral("The tool alone (for profiling)."));
    const QCommandLineOption hiddenOption(
        QStringLiteral("hidden"),
        QStringLiteral("The main windows are not shown: nothing is painted (diagnosis)."));
    const QCommandLineOption noMonitorOption(
        QStringLiteral("no-monitor"),
        QStringLiteral("Without the line monitor's recorder (to compare with)."));
    const QCommandLineOption monitorWindowOption(
        QStringLiteral("monitor-window"),
        QStringLiteral("The tool's line monitor window open during the operations."));
    QStringList names;
    for (const Benchmark &benchmark : Benchmarks)
        names << QString::fromLatin1(benchmark.name);
    const QCommandLineOption benchOption(
        QStringLiteral("bench"),
        QStringLiteral("Only these benchmarks, comma-separated (default all: %1).")
            .arg(names.join(QLatin1Char(','))),
        QStringLiteral("names"));
    parser.addOptions({shared.runsOption, silentOption, startupOption, shared.turnaroundOption,
                       shared.simOption, toolOption, probeOption, onlyOption, noBaselineOption,
                       hiddenOption, noMonitorOption, monitorWindowOption, noXOption, benchOption});
    // Ends the program by itself on --help or an unknown option.
    parser.process(app);
    const int runs = shared.runs(parser);
    const int turnaround = shared.turnaround(parser);
    QStringList chosen = names;
    if (parser.isSet(benchOption)) {
        chosen = parser.value(benchOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : std::as_const(chosen)) {
            // An unknown name ends the program with code 2 before any simulator is started, so a
            // typing error does not pass for an empty result.
            if (!names.contains(name)) {
                QTextStream(stderr) << "tk4-bench: no benchmark " << name << " (there are "
                                    << names.join(QStringLiteral(", ")) << ")" << Qt::endl;
                return 2;
            }
        }
    }

    QTextStream err(stderr);
    const QString dir = scratch.path();
    // Each simulator puts its link into the scratch folder under a name of its own, so two
    // benchmarks running side by side do not meet.
    bench::SimProcess sim(shared.sim(parser), dir + QStringLiteral("/ttyTK4"), turnaround);
    bench::SimProcess silent(shared.sim(parser), dir + QStringLiteral("/ttyTK4-silent"), turnaround,
                             {QStringLiteral("--fault"), QStringLiteral("silence")});
    QString why;
    // The second is started only if the first one came up, so `why` tells of the one that failed.
    // The exit code is 1.
    if (!sim.start(&why) || !silent.start(&why)) {
        err << "tk4-bench: " << why << Qt::endl;
        return 1;
    }
    {
        // Port choice 0 leads to the answering simulator and choice 1 to the silent one. The
        // entries have to be there before an operation opens a port, because the device is looked
        // up in the settings.
        const auto settings = tk4::openToolSettings();
        settings->setValue(QStringLiteral("Devices/Com1"), sim.linkPath());
        settings->setValue(QStringLiteral("Devices/Com2"), silent.linkPath());
    }

    const bench::LockFolder lockFolder = bench::portLockFolder();
    // Taken before the benchmarks add load of their own. Three times -1 stands for a load that
    // could not be read.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
    const QString loadText =
        QStringLiteral("%1 %2 %3").arg(fmt(load[0], 2), fmt(load[1], 2), fmt(load[2], 2));
    out << "tk4-bench on " << machine() << "\n"
        << "load average at the start: " << loadText << "\n"
        << "port lock folder (QSerialPort): " << bench::describe(lockFolder) << "\n"
        << "2400 baud 8O1 (" << fmt(ByteMs, 3) << " ms a byte), turnaround " << turnaround
        << " ms, " << runs << " runs each, medians; spreads as median [lowest-highest]\n\n";
    out.flush();

    // The tool's own QSerialPort driver, with its close and open timed.
    bench::TimedPortDriver toolPort;
    const bool shown = !parser.isSet(hiddenOption);
    const bool monitored = !parser.isSet(noMonitorOption);
    ToolSet tool(QStringLiteral("tool"), &toolPort, shown, monitored);
    // Connected before the first exchange; measure() clears its records before each run it times.
    bench::Timeline timeline(tool.link, toolPort);
    bench::PollingPortDriver pollingPort;
    ToolSet baseline(QStringLiteral("baseline"), &pollingPort, shown, monitored);
    // Without the recorder there is no monitor to show and the pointer is null, so
    // --monitor-window has no effect together with --no-monitor.
    const bool monitorWindow = monitored && parser.isSet(monitorWindowOption);
    if (monitorWindow)
        tool.monitor->showWindow();
    out << "line monitor: "
        << (!monitored      ? "not connected"
            : monitorWindow ? "recording, the tool's window open"
                            : "recording, window closed")
        << "\n\n";
    bench::SpinningWait spin(&baseline.link);
    // From here on measure() can switch the wait on for the baseline's runs and off for the
    // tool's.
    baseline.spin = &spin;

    // The values go by position and have to follow the order of the fields in Bench. A negative
    // count, or one that is not a number, becomes 0, and the part it belongs to is skipped.
    Bench b{parser,
            dir,
            runs,
            std::max(0, parser.value(silentOption).toInt()),
            std::max(0, parser.value(startupOption).toInt()),
            turnaround,
            !parser.isSet(noBaselineOption),
            monitored,
            monitorWindow,
            sim,
            silent,
            tool,
            baseline,
            timeline};
    // Those on the line first, then the simulators stop, then the others.
    for (const bool onLine : {true, false}) {
        // Done at the start of the second pass even if no benchmark was chosen for the first, so
        // the others always find the ports closed.
        if (!onLine)
            closeTheLine(b);
        for (const Benchmark &benchmark : Benchmarks) {
            if (benchmark.usesLine == onLine && chosen.contains(QLatin1String(benchmark.name)))
                benchmark.run(b);
        }
    }

    out << "\ntargets:\n";
    for (const QString &line : std::as_const(b.targetLines))
        out << line;
    // The notes follow the verdicts and do not change them.
    for (const QString &p : std::as_const(b.problems))
        out << "note: " << p << "\n";

    // A copy, to which the data of the machine and of this run are added, so that two results can
    // be compared knowing where they came from.
    QJsonObject summary = b.summary;
    summary.insert(QStringLiteral("machine"), machine());
    summary.insert(QStringLiteral("turnaround_ms"), turnaround);
    summary.insert(QStringLiteral("runs"), runs);
    summary.insert(QStringLiteral("load_average"), QJsonArray{load[0], load[1], load[2]});
    summary.insert(QStringLiteral("lock_folder"),
                   QJsonObject{{"path", lockFolder.path},
                               {"resolved", lockFolder.resolved},
                               {"file_system", lockFolder.fileSystem},
                               {"tmpfs", lockFolder.onTmpfs}});
    summary.insert(QStringLiteral("targets"), b.targets);
    // The compact form has no line breaks, so the whole summary is one line that a script can find
    // by its first word.
    out << "\nBENCH " << QJsonDocument(summary).toJson(QJsonDocument::Compact) << "\n";
    out.flush();
    // Missed targets do not change the exit code; whoever needs a verdict reads it from the
    // summary's targets.
    return 0;
}
