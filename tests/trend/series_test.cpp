// The kept series: readings in arrival order, a failed reading as a gap.
#include "csvformat.h"
#include "measurementseries.h"
#include "samples.h"

#include <QSignalSpy>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;
using tk4::MeasurementSample;
using tk4::MeasurementSeries;
using tk4::Quantity;

// The middle reading has only a time. It must keep its place and its time in the series, while
// each of its quantities reads as NaN.
TEST(MeasurementSeries, FailedReadingInTheMiddleIsAGapNotZeros)
{
    MeasurementSeries series;
    QSignalSpy added(&series, &MeasurementSeries::sampleAdded);
    const auto t0 = stamp(2026, 12, 21, 10, 15, 30, 250, 3600);
    // The three times are 5 s apart, so the gap is expected at 10:15:35.250.
    const MeasurementSample first = reading(t0, 8103.73f, 123.4e-6f, 123.0e-6f, 25.0f, 123.4e-6f);
    const MeasurementSample last =
        reading(t0.addSecs(10), 8110.5f, 123.3e-6f, 122.9e-6f, 25.1f, 123.2e-6f);
    series.append(first);
    series.append(failedReading(t0.addSecs(5)));
    series.append(last);

    ASSERT_EQ(series.size(), 3);
    EXPECT_TRUE(sameSample(series.at(0), first));
    EXPECT_TRUE(sameSample(series.at(2), last));
    const MeasurementSample gap = series.at(1);
    EXPECT_FALSE(gap.ok);
    // The flag and the values are asked for both through the rebuilt sample and directly by index;
    // the two ways have to agree.
    EXPECT_FALSE(series.isOk(1));
    EXPECT_EQ(gap.time, t0.addSecs(5));
    for (Quantity q : tk4::AllQuantities) {
        EXPECT_TRUE(std::isnan(gap.value(q))); // never a number, least of all 0
        EXPECT_TRUE(std::isnan(series.value(1, q)));
    }
    // The gap is written as its time and empty fields, not as zeros.
    EXPECT_EQ(tk4::formatCsvLine(gap, tk4::CsvDialect::Plain),
              QByteArray("2026-12-21T10:15:35.250+01:00,,,,,") + tk4::CsvLineEnd);

    ASSERT_EQ(added.size(), 3);
    // The signal carries the sample itself, and the failed reading is announced like the others.
    EXPECT_TRUE(sameSample(added[1][0].value<MeasurementSample>(), gap));
    EXPECT_TRUE(sameSample(added[2][0].value<MeasurementSample>(), last));
}

// In UTC the first two readings are 00:59:55 and 01:00:00, 5 s apart though the clock shows almost
// an hour less. The fourth is 00:59:30, earlier even than the first, so sorting by clock time or
// by instant would change the order.
TEST(MeasurementSeries, ClockGoingBackKeepsArrivalOrder)
{
    // Daylight saving ends at 03:00 +02:00 (the clock shows 02:00 again), then the clock is
    // corrected 40 s back: the readings stay in the order they came.
    const QList<MeasurementSample> readings{
        reading(stamp(2026, 10, 25, 2, 59, 55, 0, 7200), 1, 1e-6f, 1e-6f, 20, 1e-6f),
        reading(stamp(2026, 10, 25, 2, 0, 0, 0, 3600), 2, 2e-6f, 2e-6f, 21, 2e-6f),
        reading(stamp(2026, 10, 25, 2, 0, 5, 0, 3600), 3, 3e-6f, 3e-6f, 22, 3e-6f),
        reading(stamp(2026, 10, 25, 1, 59, 30, 0, 3600), 4, 4e-6f, 4e-6f, 23, 4e-6f),
        failedReading(stamp(2026, 10, 25, 1, 59, 35, 0, 3600)),
        reading(stamp(2026, 10, 25, 1, 59, 40, 0, 3600), 6, 6e-6f, 6e-6f, 25, 6e-6f),
    };
    MeasurementSeries series;
    for (const MeasurementSample &s : readings)
        series.append(s);

    ASSERT_EQ(series.size(), readings.size());
    for (qsizetype i = 0; i < readings.size(); ++i) {
        EXPECT_TRUE(sameSample(series.at(i), readings[i])) << i;
        // The offset is kept for each reading, as +02:00 and +01:00 occur in one series.
        EXPECT_EQ(series.utcOffsetSeconds(i), readings[i].time.offsetFromUtc()) << i;
    }
    // Written in the same order, each with the clock time and offset it had.
    QByteArray file = tk4::formatCsvHeader(tk4::CsvDialect::Plain);
    for (qsizetype i = 0; i < series.size(); ++i)
        file += tk4::formatCsvLine(series.at(i), tk4::CsvDialect::Plain);
    const QList<QByteArray> lines = file.split('\n');
    // lines[0] is the header, so lines[n] holds the reading whose resistance is n.
    EXPECT_TRUE(lines[1].startsWith("2026-10-25T02:59:55.000+02:00,1,"));
    EXPECT_TRUE(lines[2].startsWith("2026-10-25T02:00:00.000+01:00,2,"));
    EXPECT_TRUE(lines[4].startsWith("2026-10-25T01:59:30.000+01:00,4,"));
    const tk4::CsvParseResult parsed = tk4::parseCsv(file);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    ASSERT_EQ(parsed.samples.size(), readings.size());
    // Compared without readBack(), because the plain dialect writes the offset and loses nothing.
    for (qsizetype i = 0; i < readings.size(); ++i)
        EXPECT_TRUE(sameSample(parsed.samples[i], readings[i])) << i;
}

TEST(MeasurementSeries, ManyBlocksKeepEverySample)
{
    MeasurementSeries series;
    // With blocks of 4096 this is 12305 readings: three full blocks and 17 readings in a fourth.
    const qint64 n = 3 * MeasurementSeries::BlockSize + 17;
    for (qint64 i = 0; i < n; ++i)
        series.append(runReading(i));
    ASSERT_EQ(series.size(), n);
    // Both sides of the first block border (4095 and 4096), a place inside the third block (8195)
    // and the last reading (12304).
    for (qint64 i : {qint64(0), MeasurementSeries::BlockSize - 1, MeasurementSeries::BlockSize,
                     2 * MeasurementSeries::BlockSize + 3, n - 1})
        EXPECT_TRUE(sameSample(series.at(i), runReading(i))) << i;
    // Four blocks of 4096 samples of 32 bytes, and their index.
    EXPECT_GE(series.memoryBytes(), 4 * 4096 * 32);
    // The blocks come to 524288 bytes, the fourth counted whole though it holds 17 readings. That
    // leaves less than 1024 bytes for the rest, so a larger sample or a spare block fails here.
    EXPECT_LT(series.memoryBytes(), 4 * 4096 * 32 + 1024);

    QSignalSpy cleared(&series, &MeasurementSeries::cleared);
    series.clear();
    EXPECT_EQ(series.size(), 0);
    EXPECT_EQ(cleared.size(), 1);
    // A cleared series must be usable again, with its indexes starting from 0.
    series.append(runReading(1));
    EXPECT_TRUE(sameSample(series.at(0), runReading(1)));
}

} // namespace
