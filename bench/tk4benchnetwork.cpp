// tk4-bench-network: the transmitter's functions over a network serial server (Debian's
// ser2net on the loopback, raw TCP and RFC 2217) beside the same functions on the local
// port, each against the floor that the line sets, with the processor time they take.
//
// tk4-sim runs as a process of its own on a pseudo-terminal, paced at 2400 baud 8O1 with a
// fixed turnaround; ser2net serves that pseudo-terminal. Floor of one exchange: 20 ms +
// max(40 ms, request wire time + turnaround + answer wire time); byte counts come from the
// simulator's trace of the run itself. The processor time is this process's: the tool's link
// and port code, not ser2net's or the simulator's.
#include "benchcommon.h"
#include "configuration.h"
#include "devicelink.h"
#include "measuredvalues.h"
#include "portdriver.h"
#include "probeconstant.h"
#include "session.h"
#include "simprocess.h"
#include "usernote.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// A character in 8O1 takes 11 bits on the line: start, 8 data, parity and stop. At 2400 baud that
// is 4.583 ms a byte, so 24 bytes need 110 ms.
constexpr double ByteMs = 11.0 * 1000.0 / 2400.0;

QTextStream out(stdout);

using bench::median;
using bench::processCpuMs;
using bench::waitMs;

// Answers yes to each question, so the writes run unattended, and keeps the messages instead of
// showing them. main takes an empty list as part of success: one message is enough to mark the
// result as failed.
class QuietFeedback : public tk4::OperationFeedback
{
public:
    void showMessage(const QString &text) override { messages << text; }
    bool confirm(const QString &) override { return true; }
    void setProgress(int) override {}
    QStringList messages;
};

struct Operation
{
    QString name;
    // Waits that belong to the operation itself. They leave no bytes in the simulator's trace, so
    // they are added to the floor once per run.
    int pausesMs;
    // Returns true on success; each entry below reduces the result type of its own function to
    // that.
    std::function<bool(tk4::DeviceLink &, QuietFeedback &)> run;
};

QList<Operation> operations()
{
    return {
        {QStringLiteral("single reading"), 0,
         [](tk4::DeviceLink &l, QuietFeedback &f) {
             return tk4::readMeasuredValues(l, f, tk4::ReadingKind::Single).ok();
         }},
        {QStringLiteral("probe constant write"), 0,
         [](tk4::DeviceLink &l, QuietFeedback &f) {
             return !tk4::writeProbeConstant(l, f, 1.0f).failed();
         }},
        {QStringLiteral("configuration write, Pt100"), 200,
         [](tk4::DeviceLink &l, QuietFeedback &f) {
             return !tk4::writeConfiguration(l, f, {0.0f, 2000e-6f, false, 1}).failed();
         }},
        {QStringLiteral("note write"), 0,
         [](tk4::DeviceLink &l, QuietFeedback &f) {
             return !tk4::writeNote(l, f, QStringLiteral("Benchmark: probe EZ3X in line 2, tank B"))
                         .failed();
         }},
        {QStringLiteral("note read"), 0,
         [](tk4::DeviceLink &l, QuietFeedback &f) { return tk4::readNote(l, f).text.has_value(); }},
    };
}

quint16 freePort()
{
    // Listening on port 0 lets the system pick an unused port. The result is 0 if even that fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Has to be read before close(), since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool waitListening(quint16 port)
{
    // A refused connection comes back at once, so 250 tries with 20 ms between them give the
    // server about 5 s to come up. A try that gets no answer is cut off after 500 ms.
    for (int i = 0; i < 250; ++i) {
        QTcpSocket socket;
        // Three things can end this loop: the connection, an error or the timer. The signals are
        // connected before connectToHost() so that none is missed, and the loop is the timer's
        // context, so a timer still pending dies with it.
        QEventLoop loop;
        QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        socket.connectToHost(QHostAddress::LocalHost, port);
        loop.exec();
        // The socket's state decides, because the end of the loop doesn't tell which of the three
        // came first.
        if (socket.state() == QAbstractSocket::ConnectedState)
            return true;
        waitMs(20);
    }
    return false;
}

struct Result
{
    // The times and the ratio are medians over the timed runs. exchanges and attempts hold the
    // last run's counts, while ok covers all runs.
    double wallMs = 0, cpuMs = 0, floorMs = 0, ratio = 0;
    int exchanges = 0, attempts = 0;
    bool ok = true;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tk4-bench-network"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The transmitter's functions over ser2net on the loopback (raw TCP, RFC 2217) beside "
        "the local port, against the wire-time floor."));
    parser.addHelpOption();
    const bench::SharedOptions shared(QStringLiteral("operation"), QStringLiteral(TK4_SIM_PROGRAM));
    const QCommandLineOption chardelayOption(
        QStringLiteral("no-chardelay"),
        QStringLiteral("ser2net sends each byte from the line at once (chardelay: false) "
                       "instead of its default gathering wait."));
    parser.addOptions(
        {shared.runsOption, shared.turnaroundOption, shared.simOption, chardelayOption});
    parser.process(app);
    const int runs = shared.runs(parser);
    const int turnaround = shared.turnaround(parser);
    QTextStream err(stderr);

    const QString ser2net = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (ser2net.isEmpty()) {
        err << "tk4-bench-network: ser2net is not installed (scripts/install-deps.sh)" << Qt::endl;
        return 1;
    }
    // Declared before the simulator and the server, and so destroyed after them: the link, the
    // configuration and the pid file stay in place while those two objects exist.
    QTemporaryDir dir;
    bench::SimProcess sim(shared.sim(parser), dir.filePath(QStringLiteral("ttyTK4")), turnaround);
    QString why;
    if (!sim.start(&why)) {
        err << "tk4-bench-network: " << why << Qt::endl;
        return 1;
    }
    // ser2net gets the device behind the simulator's link. This must follow sim.start(), because
    // canonicalFilePath() returns an empty string for a path that doesn't exist.
    const QString pty = QFileInfo(sim.linkPath()).canonicalFilePath();
    const quint16 rawPort = freePort();
    const quint16 rfcPort = freePort();
    const QString options = parser.isSet(chardelayOption)
                                ? QStringLiteral("  options:\n    chardelay: false\n")
                                : QString();
    // Both entries lead to the same pseudo-terminal. Raw TCP carries no line settings, so its
    // entry fixes 2400 8O1; the RFC 2217 entry starts at 9600 8N1, which a client can change
    // through the protocol. The path and the options go in with one arg() call, so a percent sign
    // in the path isn't taken for a place marker.
    const QString yaml =
        QStringLiteral("%YAML 1.1\n---\n"
                       "connection: &raw\n  accepter: tcp,127.0.0.1,%1\n"
                       "  connector: serialdev,%3,2400o81,local\n%4"
                       "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                       "  connector: serialdev,%3,9600n81,local\n%4")
            .arg(rawPort)
            .arg(rfcPort)
            .arg(pty, options);
    QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!config.open(QIODevice::WriteOnly) || config.write(yaml.toUtf8()) < 0) {
        err << "tk4-bench-network: cannot write " << config.fileName() << Qt::endl;
        return 1;
    }
    // Flushes the text to the file, which ser2net reads as it starts.
    config.close();
    QProcess server;
    // With its output discarded, ser2net gives this process nothing to read, which would otherwise
    // count in the processor time.
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    // -n keeps ser2net in the foreground, so terminate() at the end reaches the server itself and
    // not a parent that has already left.
    server.start(ser2net, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                           config.fileName(), QStringLiteral("-P"),
                           dir.filePath(QStringLiteral("ser2net.pid"))});
    // A started process need not be listening yet, so both ports are tried before the first
    // measurement.
    if (!server.waitForStarted(5000) || !waitListening(rawPort) || !waitListening(rfcPort)) {
        err << "tk4-bench-network: ser2net did not come up" << Qt::endl;
        return 1;
    }

    // Runs parallel to names, and the order matters: index 0 is the local port, which is left out
    // of the worst network ratio, and the table's columns follow the same sequence.
    const QStringList ports = {sim.linkPath(), QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort),
                               QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfcPort)};
    const QStringList names = {QStringLiteral("local"), QStringLiteral("tcp"),
                               QStringLiteral("rfc2217")};
    out << "tk4-bench-network: ser2net "
        << (parser.isSet(chardelayOption) ? "(chardelay off)" : "(defaults)")
        << " on 127.0.0.1, tk4-sim paced at 2400 baud 8O1, turnaround " << turnaround << " ms, "
        << runs << " runs each, medians\n\n";
    out << QStringLiteral("%1 %2 %3 | %4 %5 %6 | %7 %8 %9 | %10 %11 %12\n")
               .arg(QStringLiteral("operation"), -27)
               .arg(QStringLiteral("exch"), 4)
               .arg(QStringLiteral("floor"), 7)
               .arg(QStringLiteral("local"), 7)
               .arg(QStringLiteral("x fl"), 6)
               .arg(QStringLiteral("CPU"), 5)
               .arg(QStringLiteral("tcp"), 7)
               .arg(QStringLiteral("x fl"), 6)
               .arg(QStringLiteral("CPU"), 5)
               .arg(QStringLiteral("rfc2217"), 7)
               .arg(QStringLiteral("x fl"), 6)
               .arg(QStringLiteral("CPU"), 5);
    out.flush();

    bool allOk = true;
    double worst = 0;
    for (const Operation &op : operations()) {
        QList<Result> results;
        for (int p = 0; p < ports.size(); ++p) {
            tk4::PortDriver port;
            QuietFeedback feedback;
            tk4::DeviceLink link(&port, &feedback);
            const QString device = ports[p];
            link.setDevice([device] { return device; });
            // The return value is dropped, but a message left in feedback still makes the result
            // fail.
            op.run(link, feedback); // untimed: the first open, the first allocations
            waitMs(60);
            // Takes the untimed run's exchanges out of the trace, or the first timed run would
            // count them in its floor.
            sim.takeExchanges();
            QList<double> wall, cpu, floor, ratio;
            Result r;
            for (int i = 0; i < runs; ++i) {
                QElapsedTimer t;
                // The processor time is read before the timer starts and again after the elapsed
                // time is taken, so neither reading falls into the wall time.
                const double c0 = processCpuMs();
                t.start();
                const bool ok = op.run(link, feedback);
                const double ms = double(t.nsecsElapsed()) / 1e6;
                cpu << processCpuMs() - c0;
                wall << ms;
                waitMs(60); // the simulator's last trace lines
                double fl = op.pausesMs;
                int exchanges = 0;
                int attempts = 0;
                for (const bench::TracedExchange &e : sim.takeExchanges()) {
                    ++attempts;
                    if (e.attempt == 1)
                        ++exchanges;
                    // With a turnaround of 5 ms, 10 bytes both ways take 45.8 + 5 = 50.8 ms and
                    // count as 70.8 ms; 4 bytes take 23.3 ms, less than the 40 ms minimum, and
                    // count as 60 ms.
                    fl += 20 + std::max<double>(40, (e.requestBytes + e.answerBytes) * ByteMs +
                                                        turnaround);
                }
                floor << fl;
                // Each run is divided by its own floor. The ratio printed is the median of these,
                // not the quotient of the two medians, and may differ from it slightly.
                ratio << ms / fl;
                r.exchanges = exchanges;
                r.attempts = attempts;
                // A repeated exchange raises the floor as well, so the ratio alone could hide it.
                // Comparing attempts with exchanges makes such a run fail.
                r.ok = r.ok && ok && feedback.messages.isEmpty() && attempts == exchanges;
            }
            // The next route leads to the same pseudo-terminal, so this one is given up first.
            port.close();
            r.wallMs = median(wall);
            r.cpuMs = median(cpu);
            r.floorMs = median(floor);
            r.ratio = median(ratio);
            allOk = allOk && r.ok;
            if (p > 0)
                worst = std::max(worst, r.ratio);
            if (!r.ok)
                err << op.name << " over " << names[p] << ": " << feedback.messages.join(" | ")
                    << Qt::endl;
            results << r;
        }
        // The exchange count and the floor shown are those of the local port; each ratio still
        // rests on the floor of its own route.
        out << QStringLiteral("%1 %2 %3")
                   .arg(op.name, -27)
                   .arg(results[0].exchanges, 4)
                   .arg(QString::number(results[0].floorMs, 'f', 1), 7);
        for (const Result &r : results)
            out << QStringLiteral(" | %1 %2 %3")
                       .arg(QString::number(r.wallMs, 'f', 1), 7)
                       .arg(QString::number(r.ratio, 'f', 3), 6)
                       .arg(QString::number(r.cpuMs, 'f', 1), 5);
        out << "\n";
        out.flush();
    }
    out << "\n  floor and times in ms, x fl: time / floor, CPU: this process's processor time in "
           "ms\n"
        << "  worst network ratio " << QString::number(worst, 'f', 3)
        << (worst <= 1.03 ? " (target <= 1.03 met)" : " (target <= 1.03 MISSED)") << "\n";
    server.terminate();
    server.waitForFinished(5000);
    // The exit status reports whether the operations succeeded. A missed ratio target is only
    // printed.
    return allOk ? 0 : 1;
}
