// tk4-bench-ports: tk4ctl on 1, 4, 16 and 64 simulated transmitters at once, against one port.
//
// Every transmitter is a tk4-sim process of its own on a pseudo-terminal, paced at 2400 baud
// 8O1 with a fixed turnaround, so the processor time and memory measured are tk4ctl's alone
// (its rusage from wait4). Two operations: the single reading (`read`, five exchanges) and a
// configuration write (`set range ... -y`, 21 exchanges with two pauses of 100 ms). Each
// runs once untimed, then --runs times (5 by default); the table gives medians and the lowest
// and highest run.
//
//   wall       spawn of tk4ctl to its end; "x one port" against the same operation on one port
//   CPU        user + system time of tk4ctl, in all and per port (one operation each)
//   peak RSS   the largest resident set of tk4ctl, in all and per port beyond the first
#include "benchcommon.h"
#include "lockfolder.h"
#include "simprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. runCtl copies the environment from it for the
// child.
extern char **environ;

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

using bench::median;
using bench::monotonicNs;

// 64 simulators with their pipes, and tk4ctl with 64 ports, need more descriptors than the
// usual soft limit of 1024 leaves room for on some systems: the soft limit goes up to the hard.
rlim_t raiseDescriptorLimit()
{
    rlimit limit{};
    // A return of 0 means that the limit couldn't be read; main only prints the number.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. The limit is
        // read back afterwards, so the value returned is the one in force even if the change was
        // refused.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

struct CtlRun
{
    // True only for a normal exit with status 0 and exactly one good line per port; otherwise
    // error says what happened.
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
    double peakRssMb = 0;
    QString error;
};

// Runs tk4ctl once to its end; its stdout goes to `outputPath`.
CtlRun runCtl(const QString &program, const QStringList &arguments, const QString &configDir,
              const QString &outputPath, int expectedLines)
{
    CtlRun run;
    QList<QByteArray> args{program.toLocal8Bit()};
    for (const QString &a : arguments)
        args << a.toLocal8Bit();
    // These pointers lead into the byte arrays in args. The list is therefore filled completely
    // first, in a loop of its own, and must stay unchanged until the spawn. The closing null
    // pointer marks the end for the child.
    QList<char *> argv;
    for (QByteArray &a : args)
        argv << a.data();
    argv << nullptr;

    // Points tk4ctl at the benchmark's own folder, so the user's settings don't take part in the
    // measurement. An inherited entry is left out below, because with two entries of the same name
    // it would be open which one the child sees.
    const QByteArray own = "XDG_CONFIG_HOME=" + configDir.toLocal8Bit();
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        if (!QByteArray(*e).startsWith("XDG_CONFIG_HOME="))
            env << QByteArray(*e);
    }
    env << own;
    QList<char *> envp;
    for (QByteArray &e : env)
        envp << e.data();
    envp << nullptr;

    // Output goes to files rather than pipes. Nobody has to read while the child runs, so this
    // process can block in wait4 without a full pipe stopping the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outPath = outputPath.toLocal8Bit();
    // The same path serves each run. O_TRUNC clears the lines of the previous run, which would
    // otherwise be counted again.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const QByteArray errPath = outPath + ".err";
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    pid_t pid = -1;
    // Taken before the spawn, so the wall time includes creating the process and loading the
    // program.
    const qint64 startNs = monotonicNs();
    const int rc =
        posix_spawn(&pid, args.first().constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, with 0 for success. After a failure there is no
    // child to wait for, so the function leaves before wait4.
    if (rc != 0) {
        run.error = QStringLiteral("cannot start %1").arg(program);
        return run;
    }
    int status = 0;
    rusage usage{};
    // wait4 collects the child and fills in the resource usage of that child, not a sum over
    // earlier runs. A signal can interrupt the wait with EINTR; it is then simply taken up again.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = double(monotonicNs() - startNs) / 1e6;
    run.cpuMs = bench::cpuMs(usage);
    run.peakRssMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux

    // Read after the clock has stopped, so checking the output adds nothing to the wall time. If
    // the file can't be opened, both counts stay 0 and the run fails.
    QFile file(outputPath);
    int good = 0;
    int lines = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            ++lines;
            // A line that isn't valid JSON yields an empty object, whose "ok" reads as false: it
            // counts as a line but not as a good one.
            if (QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool())
                ++good;
        }
    }
    // Both counts have to match. On 4 ports, 3 good lines out of 4 fail, and so do 4 good lines
    // with a fifth beside them. WIFEXITED rules out a child ended by a signal.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && good == expectedLines &&
             lines == expectedLines;
    if (!run.ok) {
        QFile errors(QString::fromLocal8Bit(errPath));
        errors.open(QIODevice::ReadOnly);
        // The status shown is the raw value from wait4, in which exit code 1 appears as 256 on
        // Linux.
        run.error = QStringLiteral("tk4ctl ended with status %1, %2 of %3 ports ok; %4")
                        .arg(status)
                        .arg(good)
                        .arg(expectedLines)
                        .arg(QString::fromLocal8Bit(errors.readAll()).trimmed());
    }
    return run;
}

struct Operation
{
    QString name;
    // The command alone; main puts --json and the port list in front of it.
    QStringList arguments;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tk4-bench-ports"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "tk4ctl on many simulated transmitters at once, against one port: wall time, CPU per "
        "port, peak memory per port."));
    parser.addHelpOption();
    const bench::SharedOptions shared(QStringLiteral("case"), QStringLiteral(TK4_SIM_PROGRAM));
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("Port counts, comma-separated (default 1,4,16,64)."), QStringLiteral("list"),
        QStringLiteral("1,4,16,64"));
    const QCommandLineOption ctlOption(QStringLiteral("ctl"), QStringLiteral("tk4ctl to use."),
                                       QStringLiteral("path"), QStringLiteral(TK4CTL_PROGRAM));
    parser.addOptions(
        {shared.runsOption, portsOption, shared.turnaroundOption, shared.simOption, ctlOption});
    parser.process(app);
    const int runs = shared.runs(parser);
    const int turnaround = shared.turnaround(parser);
    QList<int> counts;
    // toInt() gives 0 for text that isn't a number, so such entries drop out together with zero
    // and negative counts.
    for (const QString &c : parser.value(portsOption).split(QLatin1Char(','))) {
        if (c.toInt() > 0)
            counts << c.toInt();
    }
    // The order matters: the row for one port has to come first, as the later rows are set against
    // it. A list of 16,4 becomes 1,4,16.
    std::sort(counts.begin(), counts.end());
    if (counts.isEmpty() || counts.first() != 1)
        counts.prepend(1); // the reference
    const int most = counts.last();

    // Called before any child is started, because child processes inherit the limit: tk4ctl with
    // many ports needs it as much as this process does.
    const rlim_t descriptors = raiseDescriptorLimit();
    QTemporaryDir scratch;
    // An empty folder that becomes tk4ctl's XDG_CONFIG_HOME.
    const QString configDir = scratch.filePath(QStringLiteral("config"));
    QDir().mkpath(configDir);

    // The simulators, one process each; the first n serve a run on n ports.
    std::vector<std::unique_ptr<bench::SimProcess>> sims;
    QStringList links;
    // Simulators for the largest count are started once and stay up for the whole table. The rows
    // for fewer ports therefore run with the remaining simulators idle beside them, under the same
    // conditions as the last row.
    for (int i = 0; i < most; ++i) {
        const QString link = scratch.filePath(QStringLiteral("tty%1").arg(i + 1));
        auto sim = std::make_unique<bench::SimProcess>(shared.sim(parser), link, turnaround);
        QString error;
        if (!sim->start(&error)) {
            err << "tk4-bench-ports: " << error << Qt::endl;
            return 1;
        }
        sims.push_back(std::move(sim));
        links << link;
    }

    const QList<Operation> operations = {
        {QStringLiteral("read"), {QStringLiteral("read")}},
        {QStringLiteral("configuration write"),
         {QStringLiteral("-y"), QStringLiteral("set"), QStringLiteral("range"), QStringLiteral("0"),
          QStringLiteral("2000"), QStringLiteral("--compensation"), QStringLiteral("on"),
          QStringLiteral("--sensor"), QStringLiteral("Pt100")}},
    };

    double load[3] = {-1, -1, -1};
    // getloadavg returns how many values it could supply. With fewer than three, all are set to
    // -1, which then stands for "unknown" in the text and in the JSON.
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
    const bench::LockFolder lockFolder = bench::portLockFolder();
    out << "tk4-bench-ports on " << QThread::idealThreadCount() << " CPUs, "
        << QSysInfo::kernelType() << ' ' << QSysInfo::kernelVersion() << Qt::endl
        << "load average at the start: " << QString::number(load[0], 'f', 2) << ' '
        << QString::number(load[1], 'f', 2) << ' ' << QString::number(load[2], 'f', 2) << Qt::endl
        << "port lock folder (QSerialPort): " << bench::describe(lockFolder) << Qt::endl;
    out << "tk4-sim processes paced at 2400 baud 8O1, turnaround " << turnaround << " ms; " << runs
        << " runs each, medians; descriptor limit " << qulonglong(descriptors) << Qt::endl
        << Qt::endl;
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
               .arg(QStringLiteral("operation"), -20)
               .arg(QStringLiteral("ports"), 5)
               .arg(QStringLiteral("wall ms"), 9)
               .arg(QStringLiteral("lowest-highest"), 15)
               .arg(QStringLiteral("x 1 port"), 9)
               .arg(QStringLiteral("CPU ms"), 8)
               .arg(QStringLiteral("CPU/port"), 9)
               .arg(QStringLiteral("RSS MB"), 7)
               .arg(QStringLiteral("MB/port+"), 9)
        << Qt::endl;
    out << QString(97, QLatin1Char('-')) << Qt::endl;

    QJsonArray results;
    bool allOk = true;
    const QString output = scratch.filePath(QStringLiteral("out.jsonl"));
    for (const Operation &op : operations) {
        double oneWall = 0;
        double oneRss = 0;
        for (int n : counts) {
            // The first n links go into a single -p argument, separated by commas, so one tk4ctl
            // process serves all n ports.
            const QStringList arguments =
                QStringList{QStringLiteral("--json"), QStringLiteral("-p"),
                            links.mid(0, n).join(QLatin1Char(','))} +
                op.arguments;
            QList<double> wall, cpu, rss;
            // Starts tk4ctl runs + 1 times: with --runs 5 there are six starts, and the one with k
            // = 0 stays out of the figures. It is still checked, so a failure there counts.
            for (int k = 0; k <= runs; ++k) {
                const CtlRun r = runCtl(parser.value(ctlOption), arguments, configDir, output, n);
                // A failure doesn't end the table. It is reported at once, and through allOk it
                // turns the exit status to 1.
                if (!r.ok) {
                    err << "tk4-bench-ports: " << op.name << " on " << n << " ports: " << r.error
                        << Qt::endl;
                    allOk = false;
                }
                if (k == 0)
                    continue; // untimed
                wall << r.wallMs;
                cpu << r.cpuMs;
                rss << r.peakRssMb;
            }
            const double w = median(wall);
            const double c = median(cpu);
            const double m = median(rss);
            // Sets the reference for this operation. Since counts begins with 1, both values are
            // in place before a row for more ports divides by or subtracts them.
            if (n == 1) {
                oneWall = w;
                oneRss = m;
            }
            // The growth is spread over the added ports: with 20 MB on one port and 38.9 MB on 64,
            // it is 18.9 / 63 = 0.3 MB each. One port has no added ports, and the condition also
            // avoids a division by zero.
            const double perPortMb = n > 1 ? (m - oneRss) / (n - 1) : 0;
            // Both are iterators into wall, so the list must hold at least one timed run and stay
            // unchanged until the row is written.
            const auto [low, high] = std::minmax_element(wall.begin(), wall.end());
            out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                       .arg(op.name, -20)
                       .arg(n, 5)
                       .arg(w, 9, 'f', 1)
                       .arg(QStringLiteral("%1-%2").arg(*low, 0, 'f', 1).arg(*high, 0, 'f', 1), 15)
                       .arg(w / oneWall, 9, 'f', 3)
                       .arg(c, 8, 'f', 1)
                       .arg(c / n, 9, 'f', 2)
                       .arg(m, 7, 'f', 1)
                       .arg(n > 1 ? QString::number(perPortMb, 'f', 3) : QStringLiteral("-"), 9)
                << Qt::endl;
            // Holds the same figures as the row above, unrounded. For one port the memory per
            // added port is 0 here, where the table shows a dash.
            results.append(QJsonObject{{QStringLiteral("operation"), op.name},
                                       {QStringLiteral("ports"), n},
                                       {QStringLiteral("wall_ms"), w},
                                       {QStringLiteral("wall_ms_lowest"), *low},
                                       {QStringLiteral("wall_ms_highest"), *high},
                                       {QStringLiteral("wall_ratio"), w / oneWall},
                                       {QStringLiteral("cpu_ms"), c},
                                       {QStringLiteral("cpu_ms_per_port"), c / n},
                                       {QStringLiteral("peak_rss_mb"), m},
                                       {QStringLiteral("rss_mb_per_added_port"), perPortMb}});
        }
    }
    out << Qt::endl
        << "  wall: spawn of tk4ctl to its end, median and lowest-highest of the runs; x 1 port:"
        << Qt::endl
        << "  the median against the same operation's median on one port" << Qt::endl
        << "  CPU: user + system time of tk4ctl; CPU/port: per port (one operation each)"
        << Qt::endl
        << "  RSS: peak resident set of tk4ctl; MB/port+: per port beyond the first" << Qt::endl;
    // Compact JSON has no line breaks, so the whole result is one line, which a script can pick
    // out of the text by its leading word.
    out << "BENCH "
        << QJsonDocument(
               QJsonObject{{QStringLiteral("results"), results},
                           {QStringLiteral("load_average"), QJsonArray{load[0], load[1], load[2]}},
                           {QStringLiteral("lock_folder"), bench::describe(lockFolder)}})
               .toJson(QJsonDocument::Compact)
        << Qt::endl;
    // The simulators are shared by all rows and are stopped only after the last one.
    for (auto &sim : sims)
        sim->stop();
    return allOk ? 0 : 1;
}
