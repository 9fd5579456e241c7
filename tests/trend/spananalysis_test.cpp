// Decimation for display and the statistics of a shown span.
#include "samples.h"
#include "spananalysis.h"

#include <QSet>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;
using tk4::IndexSpan;
using tk4::MeasurementSeries;
using tk4::Quantity;

// The fixed UTC offset keeps these instants the same in whatever time zone the tests run.
const QDateTime T0 = stamp(2026, 12, 21, 10, 0, 0, 0, 3600);

// A reading every 5 s whose conductivity is `microsiemens` (NaN: a failed reading).
void appendConductivity(MeasurementSeries &series, double microsiemens)
{
    // The time comes from the size before the append, so reading i lies 5 * i seconds after T0. A
    // test that appends a reading directly must keep to this spacing, as the one at 50 s with
    // index 10 does.
    const QDateTime t = T0.addSecs(5 * series.size());
    if (std::isnan(microsiemens))
        series.append(failedReading(t));
    else
        series.append(reading(t, 1, 1, 1, 25, float(microsiemens * 1e-6)));
}

// The set answers only whether an index was kept. It hides order and repeats, so those have to be
// checked on the runs themselves.
QSet<qsizetype> allIndices(const QList<QList<qsizetype>> &runs)
{
    QSet<qsizetype> set;
    for (const auto &run : runs)
        for (qsizetype i : run)
            set.insert(i);
    return set;
}

TEST(Decimation, KeepsEveryBucketsMinimumAndMaximumAndASingleSampleSpike)
{
    MeasurementSeries series;
    const qsizetype n = 120000;
    for (qsizetype i = 0; i < n; ++i) {
        // The sine stays within 99 and 101 µS, so the two single readings below are the extremes
        // of the whole series.
        double us = 100.0 + std::sin(double(i) / 500.0);
        if (i == 54321)
            us = 5000.0; // one reading far above
        if (i == 77777)
            us = 1.0; // one far below
        appendConductivity(series, us);
    }
    const int buckets = 800;
    const auto runs = tk4::decimate(series, Quantity::Conductivity, IndexSpan{0, n}, buckets);

    ASSERT_EQ(runs.size(), 1);
    const QList<qsizetype> &run = runs.front();
    // Two extremes for each bucket plus the first and last reading: at most 1602 of the 120000.
    EXPECT_LE(run.size(), 2 * buckets + 2);
    EXPECT_EQ(run.front(), 0);
    EXPECT_EQ(run.back(), n - 1); // the newest value ends the line
    for (qsizetype k = 1; k < run.size(); ++k)
        ASSERT_LT(run[k - 1], run[k]); // arrival order, no repeats
    const QSet<qsizetype> kept = allIndices(runs);
    EXPECT_TRUE(kept.contains(54321));
    EXPECT_TRUE(kept.contains(77777));
    // Every bucket of 150 readings keeps its own extremes.
    for (qsizetype b = 0; b < buckets; ++b) {
        // Multiplying before dividing gives the bucket's first index: bucket 362 starts at 54300
        // and holds the spike at 54321. The strict comparisons below settle on the earliest of
        // equal values. Near a crest of the sine neighbours do round to the same single, so
        // decimate is expected to keep the earliest as well.
        qsizetype lo = b * n / buckets, hi = lo;
        for (qsizetype i = b * n / buckets; i < (b + 1) * n / buckets; ++i) {
            if (series.value(i, Quantity::Conductivity) < series.value(lo, Quantity::Conductivity))
                lo = i;
            if (series.value(i, Quantity::Conductivity) > series.value(hi, Quantity::Conductivity))
                hi = i;
        }
        EXPECT_TRUE(kept.contains(lo)) << "bucket " << b;
        EXPECT_TRUE(kept.contains(hi)) << "bucket " << b;
    }
}

TEST(Decimation, FailedReadingsAndNonFiniteValuesBreakTheLine)
{
    const double gap = std::numeric_limits<double>::quiet_NaN();
    MeasurementSeries series;
    // The failed readings get indices 3, 4 and 8. The two appends after the loop get 10 and 11.
    for (double us : {10.0, 11.0, 12.0, gap, gap, 15.0, 16.0, 17.0, gap, 19.0})
        appendConductivity(series, us);
    // An ok reading whose temperature came as infinity: a gap of the temperature only.
    series.append(reading(T0.addSecs(50), 1, 1, 1, std::numeric_limits<float>::infinity(), 2e-5f));
    appendConductivity(series, 21.0);

    using Runs = QList<QList<qsizetype>>;
    // Spans are half open: last is one past the final reading, 12 here.
    const IndexSpan all{0, series.size()};
    // With 100 buckets for 12 readings nothing is thinned out, so the runs list every usable
    // index. The parentheses around Runs keep the macro from splitting its arguments at the commas
    // in the braces.
    EXPECT_EQ(tk4::decimate(series, Quantity::Conductivity, all, 100),
              (Runs{{0, 1, 2}, {5, 6, 7}, {9, 10, 11}}));
    EXPECT_EQ(tk4::decimate(series, Quantity::Temperature, all, 100),
              (Runs{{0, 1, 2}, {5, 6, 7}, {9}, {11}}));
    EXPECT_EQ(tk4::decimate(series, Quantity::Conductivity, IndexSpan{3, 7}, 100), (Runs{{5, 6}}));
    // Readings 3 and 4 both failed: the result has no runs at all, not one empty run.
    EXPECT_TRUE(tk4::decimate(series, Quantity::Conductivity, IndexSpan{3, 5}, 100).isEmpty());
}

TEST(Decimation, GapsBreakTheDecimatedLineWhereTheyAre)
{
    MeasurementSeries series;
    for (qsizetype i = 0; i < 10000; ++i) {
        double us = 100.0 + double(i % 10);
        if (i == 5050 || i == 7010 || i == 7020 || i == 7030)
            us = std::numeric_limits<double>::quiet_NaN();
        if (i == 7015)
            us = -50.0; // between two gaps of one bucket
        appendConductivity(series, us);
    }
    // 100 buckets of 100 readings: the gap at 5050 cuts bucket 50, the three gaps in bucket
    // 70 leave 7011..7029 as a run of their own.
    const auto runs =
        tk4::decimate(series, Quantity::Conductivity, IndexSpan{0, series.size()}, 100);
    ASSERT_EQ(runs.size(), 4);
    // First and last index of each run, both included. The failed reading at 7020 lies inside the
    // third run and is not expected to split it, since only the first and last gap of bucket 70
    // bound that run.
    const QList<std::pair<qsizetype, qsizetype>> ends{
        {0, 5049}, {5051, 7009}, {7011, 7029}, {7031, 9999}};
    for (qsizetype r = 0; r < 4; ++r) {
        EXPECT_EQ(runs[r].front(), ends[r].first) << r;
        EXPECT_EQ(runs[r].back(), ends[r].second) << r;
    }
    EXPECT_TRUE(runs[2].contains(7015));
    qsizetype points = 0;
    for (const auto &run : runs)
        points += run.size();
    // The limit is 212 points for 9996 usable readings, so the breaks must not undo the thinning.
    EXPECT_LE(points, 2 * 100 + 2 * 4 + 4);
}

// One span over the readings of the test below, with the change expected for it. changeUs and
// intervalMs are compared only when hasChange is set.
struct ChangeCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    IndexSpan span;
    // Turns the 3 µS reading at 5 s into a failed one, which removes the exact partner of the
    // reading at 65 s.
    bool failAt5s;
    bool hasChange;
    double changeUs;
    // The real distance between the two readings compared, which need not be a minute: 65000 when
    // 65 s is set against 0 s.
    qint64 intervalMs;
};

// The parameterized tests are registered as Span/Statistics, so the plain TEST with the suite name
// Statistics further down does not clash with this fixture.
class Statistics : public testing::TestWithParam<ChangeCase>
{
};

TEST_P(Statistics, MinimumMaximumMeanAndTheChangeOverTheLastMinute)
{
    const ChangeCase &c = GetParam();
    const double gap = std::numeric_limits<double>::quiet_NaN();
    // Readings at 0, 5, ..., 65 s.
    MeasurementSeries series;
    // Index times 5 gives the second: 13 to 22 stand at 15 to 60 s, and 30 at 65 s.
    const QList<double> us{10, c.failAt5s ? gap : 3, gap, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                           30};
    for (double v : us)
        appendConductivity(series, v);

    const tk4::SpanStatistics st = tk4::spanStatistics(series, Quantity::Conductivity, c.span);
    // These totals hold for the whole span with the 3 µS reading present; the other cases check
    // the change alone.
    if (c.span.first == 0 && c.span.last == 14 && !c.failAt5s) {
        EXPECT_EQ(st.count, 13);
        EXPECT_NEAR(st.minimum, 3e-6, 1e-12);
        EXPECT_NEAR(st.maximum, 30e-6, 1e-12);
        EXPECT_NEAR(st.mean, 218.0 / 13.0 * 1e-6, 1e-12); // 10 + 3 + (13..22) + 30 = 218
    }
    EXPECT_EQ(st.hasChange, c.hasChange);
    if (c.hasChange) {
        EXPECT_NEAR(st.change, c.changeUs * 1e-6, 1e-12);
        EXPECT_EQ(st.changeIntervalMs, c.intervalMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Span, Statistics,
    testing::Values(
        // 30 at 65 s minus 3 at 5 s.
        ChangeCase{"WholeSpan", IndexSpan{0, 14}, false, true, 27, 60000},
        // The readings at 5 s and 10 s failed: 0 s (10) is nearer to 5 s than 15 s (13).
        ChangeCase{"ReadingAMinuteAgoFailed", IndexSpan{0, 14}, true, true, 20, 65000},
        // From 20 s on nothing lies within 10 s of 5 s.
        ChangeCase{"SpanShorterThanAMinute", IndexSpan{4, 14}, false, false, 0, 0},
        // Ends at 60 s (22): a minute before is 0 s (10).
        ChangeCase{"SpanEndingEarlier", IndexSpan{0, 13}, false, true, 12, 60000}),
    [](const testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST(Statistics, OnlyFailedReadingsGiveNothing)
{
    MeasurementSeries series;
    for (int i = 0; i < 3; ++i)
        appendConductivity(series, std::numeric_limits<double>::quiet_NaN());
    const auto st = tk4::spanStatistics(series, Quantity::Conductivity, IndexSpan{0, 3});
    EXPECT_EQ(st.count, 0);
    EXPECT_FALSE(st.hasChange);
}

TEST(SpanOfTimeRange, FromTheFirstReadingInRangeToTheLast)
{
    MeasurementSeries series;
    for (int i = 0; i < 14; ++i)
        appendConductivity(series, 10);
    const qint64 t0 = T0.toMSecsSinceEpoch();
    // Neither bound falls on a reading: 12 s moves up to 15 s and 31 s down to 30 s, index 6, so
    // last is 7.
    const IndexSpan span = tk4::spanOfTimeRange(series, t0 + 12000, t0 + 31000);
    EXPECT_EQ(span.first, 3); // 15 s
    EXPECT_EQ(span.last, 7);  // up to 30 s
    // The newest reading is at 65 s, so this range starts after it. The next one fits between the
    // readings at 0 and 5 s; both must give an empty span.
    EXPECT_TRUE(tk4::spanOfTimeRange(series, t0 + 66000, t0 + 99000).isEmpty());
    EXPECT_TRUE(tk4::spanOfTimeRange(series, t0 + 1000, t0 + 4000).isEmpty());
}

} // namespace
