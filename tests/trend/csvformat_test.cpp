// The CSV dialects: exact header and lines, numbers that read back to the same single.
#include "csvformat.h"
#include "qtprinters.h"
#include "samples.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;
using tk4::CsvDialect;
using tk4::MeasurementSample;
using tk4::Quantity;

// Fixes the written CSV text byte by byte, then checks that parseCsv() gives the same readings
// back. Resistance and temperature are written as they are held, while the three conductance
// columns are held in siemens and written in µS, a decimal shift of 6. One parameterized suite
// takes single numbers through the formatter and the parser in both dialects, another feeds the
// parser malformed files and looks for a part of its message. The remaining tests cover whole
// files and the variants of time and line end that the parser accepts.
TEST(CsvFormat, HeadersOfBothDialects)
{
    // The first three bytes are the UTF-8 byte order mark. They belong to the Czech header: the
    // parser does not accept that header without them.
    EXPECT_EQ(tk4::formatCsvHeader(CsvDialect::Czech),
              QByteArray("\xEF\xBB\xBF"
                         "Čas;Rvod [Ohm];1/Rvod [µS];Vodivost před kompenzací [µS];Teplota [°C];"
                         "Vodivost po kompenzaci [µS]\n"));
    EXPECT_EQ(tk4::formatCsvHeader(CsvDialect::Plain),
              QByteArray("time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,"
                         "conductivity_us\n"));
}

TEST(CsvFormat, OneReadingInBothDialects)
{
    // The last argument of stamp() is the offset from UTC in seconds: 3600 becomes +01:00 in the
    // plain line, while the Czech line has the clock time alone. 123.4e-6 S is written as 123.4
    // µS.
    const MeasurementSample s = reading(stamp(2026, 12, 21, 10, 15, 30, 250, 3600), 8103.73f,
                                        123.4e-6f, 123e-6f, 25.0f, 123.4e-6f);
    EXPECT_EQ(tk4::formatCsvLine(s, CsvDialect::Czech),
              QByteArray("2026-12-21 10:15:30,250;8103,73;123,4;123;25;123,4\n"));
    EXPECT_EQ(tk4::formatCsvLine(s, CsvDialect::Plain),
              QByteArray("2026-12-21T10:15:30.250+01:00,8103.73,123.4,123,25,123.4\n"));
    // An offset of -(3 * 3600 + 30 * 60) = -12600 seconds must come out as -03:30, with the
    // minutes under the same sign. The 5 milliseconds are padded to three digits, 005.
    const MeasurementSample west =
        reading(stamp(2026, 3, 1, 8, 0, 0, 5, -(3 * 3600 + 30 * 60)), 1, 0, 0, -0.5f, 0);
    EXPECT_EQ(tk4::formatCsvLine(west, CsvDialect::Czech),
              QByteArray("2026-03-01 08:00:00,005;1;0;0;-0,5;0\n"));
    EXPECT_EQ(tk4::formatCsvLine(west, CsvDialect::Plain),
              QByteArray("2026-03-01T08:00:00.005-03:30,1,0,0,-0.5,0\n"));
    // A failed reading keeps its time and leaves the five values empty, so the line still has six
    // fields.
    const MeasurementSample utc = failedReading(stamp(2026, 7, 1, 23, 59, 59, 999, 0));
    EXPECT_EQ(tk4::formatCsvLine(utc, CsvDialect::Czech),
              QByteArray("2026-07-01 23:59:59,999;;;;;\n"));
}

// One number with the text expected in each dialect; `name` becomes the last part of the test's
// name, so it has to be unique and made of letters and digits.
struct NumberCase
{
    const char *name;
    float value;
    int shift; // 0: written as is (ohm, °C); 6: siemens written as µS
    const char *plain;
    const char *czech;
};

class CsvNumber : public testing::TestWithParam<NumberCase>
{
};

// The written text, and the single read back from a whole line of either dialect.
TEST_P(CsvNumber, WrittenShortestAndReadBackBitForBit)
{
    const NumberCase &c = GetParam();
    EXPECT_EQ(tk4::formatCsvNumber(c.value, c.shift, '.'), QByteArray(c.plain));
    EXPECT_EQ(tk4::formatCsvNumber(c.value, c.shift, ','), QByteArray(c.czech));

    // The other values are 1, so that the line is a complete reading whichever columns are
    // replaced below.
    MeasurementSample s = reading(stamp(2026, 12, 21, 10, 15, 30, 250, 3600), 1, 1, 1, 1, 1);
    // Ohm and °C columns for unshifted values, the µS columns for shifted ones.
    const QList<Quantity> columns =
        c.shift == 0 ? QList<Quantity>{Quantity::Resistance, Quantity::Temperature}
                     : QList<Quantity>{Quantity::Conductance, Quantity::ConductivityRaw,
                                       Quantity::Conductivity};
    // The same number goes into each column of its unit, so one case covers all the columns that
    // use its shift.
    for (Quantity q : columns)
        s.setValue(q, c.value);
    for (CsvDialect d : {CsvDialect::Czech, CsvDialect::Plain}) {
        const QByteArray line = tk4::formatCsvLine(s, d);
        const QByteArray text = d == CsvDialect::Czech ? c.czech : c.plain;
        // The separator in front ties the text to the start of a field: "0" cannot be found inside
        // "-0" or "10" this way.
        EXPECT_TRUE(line.contains((d == CsvDialect::Czech ? ";" : ",") + text))
            << line.toStdString();
        const tk4::CsvParseResult r = tk4::parseCsv(tk4::formatCsvHeader(d) + line);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.dialect, d);
        ASSERT_EQ(r.samples.size(), 1);
        // The comparison is with readBack(s, d) and not with s itself, because the Czech line has
        // lost the offset from UTC.
        EXPECT_TRUE(sameSample(r.samples[0], readBack(s, d))) << line.toStdString();
    }
}

constexpr float Inf = std::numeric_limits<float>::infinity();

// The limits between the notations are in here: 1e14 is written out and 1e15 becomes 1e+15; 1e-5
// is written out and 1.5e-6 becomes 1.5e-06. They apply to the shifted number, so 1e-7 S gives
// 0.1. The largest single turns into 3.4028235e+44 µS, which no single can hold, so the shift
// cannot be a multiplication in single precision. 16777217 is 2^24 + 1, which a single rounds to
// 16777216 before it is ever written.
INSTANTIATE_TEST_SUITE_P(
    Values, CsvNumber,
    testing::Values(
        NumberCase{"NegativeZero", -0.0f, 0, "-0", "-0"},
        NumberCase{"NegativeZeroSiemens", -0.0f, 6, "-0", "-0"},
        NumberCase{"Zero", 0.0f, 6, "0", "0"},
        NumberCase{"TenthOfAMicrosiemens", 1e-7f, 6, "0.1", "0,1"},
        NumberCase{"NegativeTenthOfAMicrosiemens", -1e-7f, 6, "-0.1", "-0,1"},
        NumberCase{"Conductivity", 123.4e-6f, 6, "123.4", "123,4"},
        NumberCase{"ThousandsOfMicrosiemens", 0.001234f, 6, "1234", "1234"},
        NumberCase{"FewNanosiemens", 2.5e-9f, 6, "0.0025", "0,0025"},
        NumberCase{"NearTheSingleLimit", 3.4e38f, 6, "3.4e+44", "3,4e+44"},
        NumberCase{"LargestSingle", std::numeric_limits<float>::max(), 6, "3.4028235e+44",
                   "3,4028235e+44"},
        NumberCase{"SmallestSingle", std::numeric_limits<float>::denorm_min(), 6, "1e-39", "1e-39"},
        // 1234.5678 is the single 1234.5677490234375; 1234.5677 is nearer than 1234.5678.
        NumberCase{"NegativeEightDigits", -1234.5678f, 0, "-1234.5677", "-1234,5677"},
        NumberCase{"OneThird", 1.0f / 3.0f, 0, "0.33333334", "0,33333334"},
        NumberCase{"TwoToThe24PlusOne", 16777217.0f, 0, "16777216", "16777216"},
        NumberCase{"FifteenDigitsPlain", 1e14f, 0, "100000000000000", "100000000000000"},
        NumberCase{"SixteenDigitsScientific", 1e15f, 0, "1e+15", "1e+15"},
        NumberCase{"NegativeHalfDegree", -0.5f, 0, "-0.5", "-0,5"},
        NumberCase{"FiveDecimalsPlain", 1e-5f, 0, "0.00001", "0,00001"},
        NumberCase{"SixDecimalsScientific", 1.5e-6f, 0, "1.5e-06", "1,5e-06"},
        NumberCase{"SmallestSingleOhm", std::numeric_limits<float>::denorm_min(), 0, "1e-45",
                   "1e-45"},
        NumberCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 6, "nan", "nan"},
        NumberCase{"Infinity", Inf, 0, "inf", "inf"},
        NumberCase{"MinusInfinity", -Inf, 6, "-inf", "-inf"}),
    [](const testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.name); });

// The single numbers are covered above; here the lines stand together in one file, with failed
// readings between good ones, so an error that shifts or drops a line shows up.
TEST(CsvFormat, WholeFileOfBothDialectsReadsBackExactly)
{
    QList<MeasurementSample> samples;
    for (qint64 i = 0; i < 200; ++i)
        samples << runReading(i); // with failed readings among them
    // Daylight saving ending, offsets east and west, awkward values.
    samples << reading(stamp(2026, 10, 25, 2, 30, 0, 0, 7200), -0.0f, 1e-7f, -1234.5678e-6f,
                       -40.25f, 3.4e38f)
            << reading(stamp(2026, 10, 25, 2, 30, 0, 0, 3600), 1.0f / 3.0f, 9.87654e-12f, 1e-30f,
                       99.99f, 0.000123456789f)
            << failedReading(stamp(2026, 6, 30, 23, 59, 59, 999, -(9 * 3600 + 30 * 60)))
            << reading(stamp(2027, 1, 1, 0, 0, 0, 1, 5 * 3600 + 45 * 60), 16777217.0f,
                       123.456789e-6f, 987.654321e-6f, 0.001f, 1.17549435e-38f);
    for (CsvDialect d : {CsvDialect::Czech, CsvDialect::Plain}) {
        QByteArray file = tk4::formatCsvHeader(d);
        for (const MeasurementSample &s : samples)
            file += tk4::formatCsvLine(s, d);
        // The mark may stand at the start of a Czech file and must be absent from a plain one.
        EXPECT_EQ(file.startsWith("\xEF\xBB\xBF"), d == CsvDialect::Czech);
        if (d == CsvDialect::Czech) { // no decimal point in the numbers of the Czech dialect
            // mid(1) leaves the time out and joins the other fields again. The header and the
            // empty piece after the last line end go through the same check.
            for (const QByteArray &line : file.split('\n'))
                EXPECT_FALSE(line.split(';').mid(1).join(';').contains('.')) << line.toStdString();
        }

        const tk4::CsvParseResult r = tk4::parseCsv(file);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.dialect, d);
        // Each line from the formatter ends in '\n', so the last one counts as terminated.
        EXPECT_FALSE(r.lastLineUnterminated);
        ASSERT_EQ(r.samples.size(), samples.size());
        // The two readings of 25 October 2026 show why readBack() is needed: 02:30 at +02:00 and
        // 02:30 at +01:00 are an hour apart, yet the Czech dialect writes 2026-10-25 02:30:00,000
        // for both.
        for (qsizetype i = 0; i < samples.size(); ++i)
            EXPECT_TRUE(sameSample(r.samples[i], readBack(samples[i], d))) << i;
    }
}

TEST(CsvFormat, CzechNumbersUseTheCommaOnlyBetweenDigits)
{
    // The time has the comma before its milliseconds too; ';' separates.
    const QByteArray line = tk4::formatCsvLine(reading(stamp(2026, 12, 21, 10, 15, 30, 250, 3600),
                                                       1.5f, 2.5e-6f, -3.5e-6f, 4.5f, 5.25e-6f),
                                               CsvDialect::Czech);
    // The line has six commas, one in the time and five in the numbers, and still splits into six
    // fields, since ';' alone separates them.
    EXPECT_EQ(line, QByteArray("2026-12-21 10:15:30,250;1,5;2,5;-3,5;4,5;5,25\n"));
}

struct BadFile
{
    const char *name;
    QByteArray bytes;
    const char *message; // a part of the error
};

class CsvParseError : public testing::TestWithParam<BadFile>
{
};

// `message` is UTF-8 and just a part of the expected text, hence fromUtf8() and contains().
TEST_P(CsvParseError, ToldWithItsLine)
{
    const tk4::CsvParseResult r = tk4::parseCsv(GetParam().bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(GetParam().message))) << r.error.toStdString();
}

// A QByteArray and not a character array, so that the cases below can append lines to it with +.
const QByteArray Plain = "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,"
                         "conductivity_us\n";
// The mark takes the first three bytes, so Czech.mid(3) is the same header without it.
const QByteArray Czech = "\xEF\xBB\xBF"
                         "Čas;Rvod [Ohm];1/Rvod [µS];Vodivost před kompenzací [µS];Teplota [°C];"
                         "Vodivost po kompenzaci [µS]\n";

INSTANTIATE_TEST_SUITE_P(
    Files, CsvParseError,
    testing::Values(BadFile{"Empty", "", "nezačíná hlavičkou"},
                    BadFile{"OtherText", "hello\n1,2\n", "nezačíná hlavičkou"},
                    BadFile{"CzechHeaderWithoutMark", Czech.mid(3), "nezačíná hlavičkou"},
                    BadFile{"TooFewFields", Plain + "2026-12-21T10:15:30.250+01:00,1,2,3\n",
                            "Řádek 2: počet polí je 4"},
                    BadFile{"PointInCzechNumber",
                            Czech + "2026-12-21T10:15:30.250+01:00;1;2;3;4;5\n"
                                    "2026-12-21T10:15:35.250+01:00;8103.73;2;3;4;5\n",
                            "Řádek 3, pole 2"},
                    BadFile{"CommaInPlainNumberSplitsIt",
                            Plain + "2026-12-21T10:15:30.250+01:00,8103,73,2,3,4,5\n",
                            "počet polí je 7"},
                    BadFile{"TimeWithoutOffset", Plain + "2026-12-21T10:15:30.250,1,2,3,4,5\n",
                            "Řádek 2: „2026-12-21T10:15:30.250“ není čas"},
                    BadFile{"CzechTimeWithAPoint", Czech + "2026-12-21 10:15:30.250;1;2;3;4;5\n",
                            "Řádek 2: „2026-12-21 10:15:30.250“ není čas ve tvaru 2026-12-21 "
                            "10:15:30,250."},
                    BadFile{"ClockTimeInPlain", Plain + "2026-12-21 10:15:30,250,1,2,3,4,5\n",
                            "počet polí je 7"},
                    BadFile{"SomeFieldsEmpty", Plain + "2026-12-21T10:15:30.250+01:00,1,,3,4,5\n",
                            "Řádek 2 má jen některé hodnoty"},
                    BadFile{"EmptyLine", Plain + "\n2026-12-21T10:15:30.250+01:00,1,2,3,4,5\n",
                            "Řádek 2: počet polí je 1"}),
    [](const testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

TEST(CsvFormat, OlderCzechFilesWithTheIsoTimeAreRead)
{
    // The two forms of time may be mixed in one Czech file, as happens when a log is continued.
    const tk4::CsvParseResult r = tk4::parseCsv(Czech + "2026-12-21T10:15:30.250+01:00;1;2;3;4;5\n"
                                                        "2026-12-21 10:15:35,250;1;2;3;4;5\n");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.samples.size(), 2);
    // The ISO form keeps its own offset; the clock time below has none and is taken as local time,
    // whatever the zone of the machine running the test.
    EXPECT_EQ(r.samples[0].time, stamp(2026, 12, 21, 10, 15, 30, 250, 3600));
    EXPECT_EQ(r.samples[1].time, QDateTime(QDate(2026, 12, 21), QTime(10, 15, 35, 250)));
}

TEST(CsvFormat, WindowsLineEndsAndAnUnterminatedLastLineAreRead)
{
    const QByteArray file = "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,"
                            "conductivity_us\r\n"
                            "2026-12-21T10:15:30.250+01:00,1,2,3,4,5\r\n"
                            "2026-12-21T10:15:35.250+01:00,,,,,";
    // The last line has no line end and no values. It is still read as a reading, and the missing
    // end is told separately in lastLineUnterminated.
    const tk4::CsvParseResult r = tk4::parseCsv(file);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_TRUE(r.lastLineUnterminated);
    ASSERT_EQ(r.samples.size(), 2);
    // The file holds µS and the sample siemens: the 2, 3 and 5 come back as 2e-6, 3e-6 and 5e-6.
    // The "\r" before the line end must not become a part of the last number.
    EXPECT_TRUE(sameSample(r.samples[0], reading(stamp(2026, 12, 21, 10, 15, 30, 250, 3600), 1,
                                                 2e-6f, 3e-6f, 4, 5e-6f)));
    // r.ok() speaks of the whole file, the sample's own `ok` of one reading: a failed reading is
    // valid content.
    EXPECT_FALSE(r.samples[1].ok);
}

} // namespace
