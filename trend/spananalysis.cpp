/*
 * Picks the samples to draw for a span and computes its statistics, reading the series by index
 * without building sample objects. decimate sorts each bucket's usable values into Parts around
 * its gaps, and Runs joins those Parts across buckets into unbroken lines. spanStatistics makes
 * one pass forward for the totals and one backward for the change. Both share the same test for a
 * usable value, so they agree on what a gap is. Indices must be passed on in arrival order, as
 * Runs relies on it.
 */
#include "spananalysis.h"

#include <cmath>
#include <limits>

namespace tk4 {

namespace {

bool usable(const MeasurementSeries &series, qsizetype i, Quantity q)
{
    return series.isOk(i) && std::isfinite(series.value(i, q));
}

// The usable samples of a part of a bucket: where it starts and ends, where its extremes are.
struct Part
{
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype minIndex = -1;
    qsizetype maxIndex = -1;
    float minValue = 0;
    float maxValue = 0;

    bool isValid() const { return first >= 0; }

    void add(qsizetype i, float v)
    {
        if (first < 0) {
            first = last = minIndex = maxIndex = i;
            minValue = maxValue = v;
            return;
        }
        last = i;
        // Strict comparison: among equal values the earliest sample stays the extreme, here and in
        // merge.
        if (v < minValue) {
            minValue = v;
            minIndex = i;
        }
        if (v > maxValue) {
            maxValue = v;
            maxIndex = i;
        }
    }

    // Takes in a later part.
    void merge(const Part &later)
    {
        if (!later.isValid())
            return;
        if (!isValid()) {
            *this = later;
            return;
        }
        last = later.last;
        if (later.minValue < minValue) {
            minValue = later.minValue;
            minIndex = later.minIndex;
        }
        if (later.maxValue > maxValue) {
            maxValue = later.maxValue;
            maxIndex = later.maxIndex;
        }
    }
};

// Collects the runs: parts are added in arrival order; a break closes the open run.
class Runs
{
public:
    void add(const Part &part)
    {
        if (!part.isValid())
            return;
        if (m_first < 0)
            m_first = part.first;
        m_last = part.last;
        // The two extremes go in by arrival, not by value, so the line does not run backwards. The
        // run's ends are added when it closes.
        push(std::min(part.minIndex, part.maxIndex));
        push(std::max(part.minIndex, part.maxIndex));
    }

    void addSample(qsizetype i)
    {
        if (m_first < 0)
            m_first = i;
        m_last = i;
        push(i);
    }

    void breakRun()
    {
        if (m_first < 0)
            return;
        // With samples 10 to 20, minimum at 14 and maximum at 12, the open run holds 12, 14 and is
        // closed as 10, 12, 14, 20. An end that is itself an extreme is not added twice.
        if (m_open.front() != m_first)
            m_open.prepend(m_first);
        if (m_open.back() != m_last)
            m_open.append(m_last);
        m_runs.append(std::move(m_open));
        m_open = {};
        m_first = m_last = -1;
    }

    QList<QList<qsizetype>> take()
    {
        // The last run has no gap after it, so it is closed here.
        breakRun();
        return std::move(m_runs);
    }

private:
    void push(qsizetype i)
    {
        // Skips an index already in the run, as when one sample is both minimum and maximum of its
        // part.
        if (m_open.isEmpty() || m_open.back() < i)
            m_open.append(i);
    }

    QList<QList<qsizetype>> m_runs;
    QList<qsizetype> m_open;
    qsizetype m_first = -1;
    qsizetype m_last = -1;
};

} // namespace

IndexSpan spanOfTimeRange(const MeasurementSeries &series, qint64 fromMsecs, qint64 toMsecs)
{
    IndexSpan span;
    const qsizetype n = series.size();
    qsizetype first = 0;
    // Both scans stop at the first stamp within their limit, and the samples between are not
    // tested. That keeps the span contiguous when the clock went back inside it.
    while (first < n && series.msecsSinceEpoch(first) < fromMsecs)
        ++first;
    qsizetype last = n;
    while (last > first && series.msecsSinceEpoch(last - 1) > toMsecs)
        --last;
    if (last > first) {
        span.first = first;
        span.last = last;
    }
    return span;
}

QList<QList<qsizetype>> decimate(const MeasurementSeries &series, Quantity quantity, IndexSpan span,
                                 int buckets)
{
    Runs runs;
    const qsizetype n = span.size();
    if (n <= 0)
        return {};
    // Past this point each bucket has at least two samples, so none is empty.
    if (buckets < 1 || n <= 2 * qsizetype(buckets)) {
        for (qsizetype i = span.first; i < span.last; ++i) {
            if (usable(series, i, quantity))
                runs.addSample(i);
            else
                runs.breakRun();
        }
        return runs.take();
    }

    for (qsizetype b = 0; b < buckets; ++b) {
        // Multiplying before dividing spreads the remainder: 10 samples in 4 buckets start at 0,
        // 2, 5 and 7. Each bucket ends where the next begins, so no sample is lost or counted
        // twice.
        const qsizetype from = span.first + n * b / buckets;
        const qsizetype to = span.first + n * (b + 1) / buckets;
        Part beforeGaps, betweenGaps, afterGaps;
        bool sawGap = false;
        for (qsizetype i = from; i < to; ++i) {
            if (usable(series, i, quantity)) {
                (sawGap ? afterGaps : beforeGaps).add(i, series.value(i, quantity));
            } else if (!sawGap) {
                sawGap = true;
            } else {
                // Another gap shows that the samples since the previous one lie between gaps. For
                // 1, 2, gap, 3, gap, 4 the parts become {1, 2}, {3} and {4}.
                betweenGaps.merge(afterGaps);
                afterGaps = Part();
            }
        }
        runs.add(beforeGaps);
        if (sawGap) {
            // Ends the run that may have come from earlier buckets; the part after the last gap is
            // left open for the next bucket to continue.
            runs.breakRun();
            if (betweenGaps.isValid()) {
                runs.add(betweenGaps);
                runs.breakRun();
            }
            runs.add(afterGaps);
        }
    }
    return runs.take();
}

SpanStatistics spanStatistics(const MeasurementSeries &series, Quantity quantity, IndexSpan span)
{
    SpanStatistics st;
    double sum = 0;
    qsizetype end = -1;
    for (qsizetype i = span.first; i < span.last; ++i) {
        if (!usable(series, i, quantity))
            continue;
        const double v = series.value(i, quantity);
        if (st.count == 0) {
            st.minimum = st.maximum = v;
        } else {
            st.minimum = std::min(st.minimum, v);
            st.maximum = std::max(st.maximum, v);
        }
        sum += v;
        ++st.count;
        // Ends up as the last usable sample, so gaps at the end of the span do not prevent a
        // change value.
        end = i;
    }
    // Avoids dividing by zero; the result keeps its defaults, with hasChange false.
    if (st.count == 0)
        return st;
    st.mean = sum / double(st.count);

    // Back from the end (by arrival) to the sample nearest to a minute before it.
    const qint64 endMs = series.msecsSinceEpoch(end);
    const qint64 target = endMs - ChangeIntervalMs;
    qsizetype best = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (qsizetype i = end - 1; i >= span.first; --i) {
        if (!usable(series, i, quantity))
            continue;
        const qint64 t = series.msecsSinceEpoch(i);
        const qint64 distance = t > target ? t - target : target - t;
        // With the end at 100,000 ms the target is 40,000. Samples at 45,000 and 35,000 are
        // equally near; the scan meets 45,000 first and the strict comparison keeps it.
        if (distance <= ChangeToleranceMs && distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
        if (t < target - ChangeToleranceMs)
            break;
    }
    if (best >= 0) {
        st.hasChange = true;
        st.change = double(series.value(end, quantity)) - double(series.value(best, quantity));
        // The real distance between the two samples, which may differ from 60 s by up to the
        // tolerance.
        st.changeIntervalMs = endMs - series.msecsSinceEpoch(best);
    }
    return st;
}

} // namespace tk4
