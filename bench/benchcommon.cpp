/*
 * Measuring helpers for the benchmarks: clock and processor time readings, a timed-run loop
 * reduced to median and worst, and command-line values forced into a usable range.
 */
#include "benchcommon.h"

#include <QElapsedTimer>

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bench {

double cpuMs(const rusage &usage)
{
    // Seconds and microseconds are summed apart, then scaled: 1 s with 250000 µs user and 500000
    // µs system gives 1000 + 750 = 1750 ms.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts its own copy, so the caller's list keeps its order. Four values average indices 1 and
    // 2; five take index 2.
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures measure(int runs, const std::function<void()> &run)
{
    QList<double> ms;
    run();
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer t;
        t.start();
        run();
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    // Needs at least one timed run, since the maximum of an empty list cannot be dereferenced;
    // SharedOptions::runs() never gives less than 1.
    return {median(ms), *std::max_element(ms.cbegin(), ms.cend())};
}

qint64 heapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

SharedOptions::SharedOptions(const QString &runsOf, const QString &defaultSim)
    : runsOption(QStringLiteral("runs"),
                 QStringLiteral("Timed runs of each %1 (default 5).").arg(runsOf),
                 QStringLiteral("n"), QStringLiteral("5")),
      turnaroundOption(QStringLiteral("turnaround"),
                       QStringLiteral("The simulator's turnaround in ms (default 20)."),
                       QStringLiteral("ms"), QStringLiteral("20")),
      simOption(QStringLiteral("sim"), QStringLiteral("tk4-sim to use."), QStringLiteral("path"),
                defaultSim)
{
}

int SharedOptions::runs(const QCommandLineParser &parser) const
{
    // Text that is no number converts to 0, so "abc", like "0" or "-3", ends as 1 run.
    return std::max(1, parser.value(runsOption).toInt());
}

int SharedOptions::turnaround(const QCommandLineParser &parser) const
{
    // Here 0 is a valid value; "-5" and unreadable text both become 0, not the default of 20.
    return std::max(0, parser.value(turnaroundOption).toInt());
}

QString SharedOptions::sim(const QCommandLineParser &parser) const
{
    return parser.value(simOption);
}

} // namespace bench
