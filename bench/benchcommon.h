// What the benchmark programs share: the processor time and the clocks they measure with,
// a wait in the event loop, the median, the heap in use, and the options every one of them
// takes (--runs, --turnaround, --sim).
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QCommandLineParser;
struct rusage;

namespace bench {

// User and system time in ms: of this process so far, or of what a usage counts (a child's
// from wait4).
double processCpuMs();
double cpuMs(const rusage &usage);

// The monotonic clock in ns.
qint64 monotonicNs();

// Waits in the event loop (the application's events go on).
void waitMs(int ms);

// The middle value, or the mean of the two middle ones; 0 for none.
double median(QList<double> values);

// The median and the worst of `runs` timed runs of `run` (ms), after one untimed run that warms
// the caches (as a window opened a second time).
struct Figures
{
    double median = 0;
    double worst = 0;
};
Figures measure(int runs, const std::function<void()> &run);

// Bytes of the heap in use, blocks mapped on their own included (glibc's count; the
// allocator's caches count as in use); -1 where it is not known.
qint64 heapInUse();

// --runs n (at least 1, default 5), --turnaround ms (at least 0, default 20) and --sim path.
// The options are handed to the parser by the program, in the order of its help text.
struct SharedOptions
{
    // runsOf: what one timed run is of ("operation" gives "Timed runs of each operation").
    SharedOptions(const QString &runsOf, const QString &defaultSim);

    int runs(const QCommandLineParser &parser) const;
    int turnaround(const QCommandLineParser &parser) const;
    QString sim(const QCommandLineParser &parser) const;

    const QCommandLineOption runsOption;
    const QCommandLineOption turnaroundOption;
    const QCommandLineOption simOption;
};

} // namespace bench
