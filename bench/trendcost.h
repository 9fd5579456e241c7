// What the kept readings of the trend cost: the heap a week of readings every 5 s takes, the
// time to decimate it, and the Graf window on it: its heap, a frame, and its destruction (what
// quitting the program waits for), for a week without failed readings and weeks with them.
#pragma once

#include <QList>
#include <QtGlobal>

namespace bench {

// The Graf window on a week in which every `failEvery`-th reading failed (0: none failed).
struct TrendWindowCost
{
    int failEvery = 0;
    qint64 windowHeapBytes = -1; // the window's heap once it has drawn (glibc); -1 where unknown
    QList<double> frameMs;       // redraw() and everything it set off, until the event loop is idle
    QList<double> zoomFrameMs;   // the same after a zoom to the middle day
    double destroyMs = 0;        // deleting the window, until the event loop is idle
    qint64 heapLeftBytes = -1;   // heap still held after the window is gone
};

struct TrendCost
{
    qint64 samples = 0;
    qint64 heapBytes = -1;     // measured on the heap (glibc mallinfo2); -1 where unknown
    qint64 accountedBytes = 0; // MeasurementSeries::memoryBytes()
    double decimateMs = 0;     // one quantity of the whole series to `buckets` pixels
    int buckets = 0;
    QList<TrendWindowCost> windows; // failEvery 0, 1000, 100, 10
};

// Fills series with `samples` readings every 5 s; `runs` frames are timed for each week.
TrendCost measureTrendCost(qint64 samples, int runs);

} // namespace bench
