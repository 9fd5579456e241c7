// What the kept readings of the trend cost: the heap a week of readings every 5 s takes,
// and the time to decimate it and to redraw the trend window on it.
#pragma once

#include <QtGlobal>

namespace bench {

struct TrendCost
{
    qint64 samples = 0;
    qint64 heapBytes = -1;     // measured on the heap (glibc mallinfo2); -1 where unknown
    qint64 accountedBytes = 0; // MeasurementSeries::memoryBytes()
    double decimateMs = 0;     // one quantity of the whole series to `buckets` pixels
    int buckets = 0;
    double redrawMs = 0; // TrendWindow::redraw() on the whole series, shown offscreen
};

// Fills a series with `samples` readings every 5 s; timings are medians of `runs`.
TrendCost measureTrendCost(qint64 samples, int runs);

} // namespace bench
