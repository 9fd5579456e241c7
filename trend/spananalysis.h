// What the trend window draws and states about a span of the kept samples: the samples
// that keep the shape of a quantity at a given width, and its statistics. QtCore only.
//
// A value is usable when its reading is ok and the value is finite; a failed reading, and a
// value the transmitter sent as NaN or infinity, count as a gap of that quantity.
#pragma once

#include "measurementseries.h"

#include <QList>

namespace tk4 {

// Samples first .. last - 1 of a series, in arrival order.
struct IndexSpan
{
    qsizetype first = 0;
    qsizetype last = 0;
    qsizetype size() const { return last - first; }
    bool isEmpty() const { return last <= first; }
};

// From the first sample (by arrival) stamped at or after `from` to the last one stamped at
// or before `to`; empty when there is none. Samples inside it whose clock went back stay in.
IndexSpan spanOfTimeRange(const MeasurementSeries &series, qint64 fromMsecs, qint64 toMsecs);

// The samples to draw for one quantity of a span `buckets` units wide (pixels): runs of
// sample indices in arrival order, each run a line without gaps; a gap lies between two
// runs. A span of at most 2 x buckets samples comes back whole. A longer one is cut into
// `buckets` equal parts of consecutive samples (by arrival, like the readings' own
// spacing in time); each bucket gives its minimum and its maximum sample, and each run
// also keeps its first and last sample, so a spike of a single sample always survives and
// the line ends at the newest value. In a bucket with gaps, the part before its first gap
// and the part after its last gap join the runs on either side, and the samples between
// those gaps form one run of their own (first, minimum, maximum, last). So a span without
// gaps gives at most 2 x buckets + 2 indices, and a bucket with gaps at most 11.
QList<QList<qsizetype>> decimate(const MeasurementSeries &series, Quantity quantity, IndexSpan span,
                                 int buckets);

struct SpanStatistics
{
    qsizetype count = 0; // usable values in the span
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    // Value at the span's end minus the value about 60 s before it: the usable sample
    // nearest to (end - 60 s), within 10 s of it; none when there is no such sample.
    bool hasChange = false;
    double change = 0;
    qint64 changeIntervalMs = 0; // between the two samples compared
};

inline constexpr qint64 ChangeIntervalMs = 60000;
inline constexpr qint64 ChangeToleranceMs = 10000;

// Minimum, maximum, mean and the change over the last minute of one quantity in a span,
// gaps left out. Values as stored (siemens for conductances and conductivities).
SpanStatistics spanStatistics(const MeasurementSeries &series, Quantity quantity, IndexSpan span);

} // namespace tk4
