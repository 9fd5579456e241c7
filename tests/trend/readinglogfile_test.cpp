// The reading log: append-only, one synced line a reading, refusal of foreign files, write
// failures that stop it cleanly; and the export of the whole series.
#include "filesizelimit.h"
#include "qtprinters.h"
#include "readinglogfile.h"
#include "samples.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using namespace trendtest;
using tk4::CsvDialect;
using tk4::ReadingLogFile;

// Whole files are compared with this byte for byte, so a changed column title has to be changed
// here too. The first three bytes are the UTF-8 byte order mark.
const QByteArray CzechHeader = "\xEF\xBB\xBF"
                               "Čas;Rvod [Ohm];1/Rvod [µS];Vodivost před kompenzací [µS];"
                               "Teplota [°C];Vodivost po kompenzaci [µS]\n";
// No byte order mark here, unlike the Czech header. The closing line end matters: one test below
// chops that single byte off to get a header without its end.
const QByteArray PlainHeader = "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,"
                               "conductivity_us\n";

// Opens the file afresh on each call, so it shows what has reached the file even while the log
// still holds it open. A file that cannot be opened gives "<missing>" rather than an empty array,
// which could pass for an empty file.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT macros return only from this helper, so a failure here is recorded but the calling
// test runs on. The QFile is closed on return, so the bytes are in the file before the caller
// opens it.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Each test gets its own empty folder and a log not yet opened. The log is declared after the
// folder and so destroyed before it, while the folder still exists.
class LogFile : public testing::Test
{
protected:
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    ReadingLogFile log;
};

TEST_F(LogFile, NewFileGetsTheHeaderThenOneLineAReading)
{
    // Set up before open(), as the signal for going active is the first of the two counted at the
    // end.
    QSignalSpy active(&log, &ReadingLogFile::activeChanged);
    const QString path = file("log.csv");
    ASSERT_EQ(log.open(path, CsvDialect::Czech), QString());
    EXPECT_TRUE(log.isOpen());
    EXPECT_EQ(contents(path), CzechHeader); // the header is on the disk before any reading
    const QDateTime t = stamp(2026, 12, 21, 10, 15, 30, 250, 3600);
    // The sample holds siemens and the file microsiemens: 123.4e-6 is expected as 123,4.
    EXPECT_EQ(log.append(reading(t, 8103.73f, 123.4e-6f, 123e-6f, 25.0f, 123.4e-6f)), QString());
    EXPECT_EQ(log.append(failedReading(t.addSecs(5))), QString());
    // The Czech line has the clock time without its offset and a comma before the milliseconds.
    // The failed reading keeps its time, followed by five separators with nothing between them.
    EXPECT_EQ(contents(path), CzechHeader + "2026-12-21 10:15:30,250;8103,73;123,4;123;25;123,4\n"
                                            "2026-12-21 10:15:35,250;;;;;\n");
    EXPECT_EQ(log.linesWritten(), 2);
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(active.size(), 2);
    EXPECT_EQ(active[0][0].toBool(), true);
    EXPECT_EQ(active[1][0].toBool(), false);
}

TEST_F(LogFile, AnExistingLogIsAppendedToNeverTruncated)
{
    for (CsvDialect d : {CsvDialect::Czech, CsvDialect::Plain}) {
        const QString path = file(d == CsvDialect::Czech ? "czech.csv" : "plain.csv");
        ASSERT_EQ(log.open(path, d), QString());
        for (qint64 i = 0; i < 3; ++i)
            ASSERT_EQ(log.append(runReading(i)), QString());
        log.close();
        const QByteArray first = contents(path);

        // The same object is opened again after close(), on a file that now has a header and three
        // lines.
        ASSERT_EQ(log.open(path, d), QString());
        // Reading 3 is a failed one (3 % 7 == 3), so the continued part starts with a line of
        // empty fields.
        for (qint64 i = 3; i < 5; ++i)
            ASSERT_EQ(log.append(runReading(i)), QString());
        log.close();
        const QByteArray both = contents(path);
        EXPECT_TRUE(both.startsWith(first));
        // Counts the first column's title with its separator; a header written again on reopening
        // would make it 2.
        EXPECT_EQ(both.count(d == CsvDialect::Czech ? "Čas;" : "time,"), 1); // one header
        const tk4::CsvParseResult r = tk4::parseCsv(both);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ASSERT_EQ(r.samples.size(), 5);
        // readBack() allows for the Czech dialect, which drops the UTC offset; a plain file has to
        // return the sample unchanged.
        for (qint64 i = 0; i < 5; ++i)
            EXPECT_TRUE(sameSample(r.samples[i], readBack(runReading(i), d))) << i;
    }
}

// One file that open() must refuse: its bytes, the dialect asked for, and a part of the message
// expected.
struct Foreign
{
    const char *name;
    QByteArray bytes;
    CsvDialect dialect;
    const char *message;
};

class ForeignFile : public testing::TestWithParam<Foreign>
{
};

TEST_P(ForeignFile, IsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.csv"));
    put(path, GetParam().bytes);
    ReadingLogFile log;
    QSignalSpy active(&log, &ReadingLogFile::activeChanged);
    const QString message = log.open(path, GetParam().dialect);
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().message))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path)));
    EXPECT_FALSE(log.isOpen());
    EXPECT_TRUE(active.isEmpty());
    // Appending to a log that is not open has to return a message; an empty string would mean the
    // reading was written.
    EXPECT_FALSE(log.append(runReading(0)).isEmpty());
    EXPECT_EQ(contents(path), GetParam().bytes);
}

// The time is in the plain dialect's form even under the Czech header. The messages expected below
// depend on the header, not on this line.
const char *const Line = "2026-12-21T10:15:30.250+01:00;1;2;3;4;5\n";

// mid(3) drops the three bytes of the byte order mark, and the titles alone are then not accepted
// as a Czech log. The names become parts of the test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFile,
    testing::Values(
        Foreign{"CzechLogChosenAsPlain", CzechHeader + Line, CsvDialect::Plain,
                "obsahuje záznam ve formátu „CSV pro český tabulkový procesor“"},
        Foreign{"PlainLogChosenAsCzech", PlainHeader + "2026-12-21T10:15:30.250+01:00,1,2,3,4,5\n",
                CsvDialect::Czech, "obsahuje záznam ve formátu „CSV prosté“"},
        Foreign{"CzechHeaderWithoutByteOrderMark", CzechHeader.mid(3) + Line, CsvDialect::Czech,
                "není záznam měření"},
        Foreign{"AnotherCsv", "time,value\n1,2\n", CsvDialect::Plain, "není záznam měření"},
        Foreign{"TextWithoutLineEnd", "poznámka", CsvDialect::Czech, "není záznam měření"}),
    [](const testing::TestParamInfo<Foreign> &info) { return std::string(info.param.name); });

TEST_F(LogFile, AnUnterminatedLastLineIsNotGluedTo)
{
    const QByteArray next = "2026-12-21T10:15:40.250+01:00,8103.73,123.4,123,25,123.4\n";
    const auto sample = reading(stamp(2026, 12, 21, 10, 15, 40, 250, 3600), 8103.73f, 123.4e-6f,
                                123e-6f, 25.0f, 123.4e-6f);
    // A run that ended in the middle of a line, and one that ended after a header without
    // its line end.
    for (const QByteArray &old :
         {PlainHeader + "2026-12-21T10:15:30.250+01:00,1,2,3,4,5\n2026-12-21T10:15:35.250+01:00,81",
          PlainHeader.chopped(1)}) {
        // Both rounds use the same path; put() truncates it, so nothing of the first round is left
        // in the second.
        const QString path = file("partial.csv");
        put(path, old);
        ASSERT_EQ(log.open(path, CsvDialect::Plain), QString());
        ASSERT_EQ(log.append(sample), QString());
        ASSERT_EQ(log.append(sample), QString());
        log.close();
        // Exactly one line end is added, before the first new line and not before the second. The
        // broken line stays as it was, and the header that lacked its end is completed, not
        // written again.
        EXPECT_EQ(contents(path), old + "\n" + next + next);
    }
}

TEST_F(LogFile, PathsThatCannotBeLogsAreTold)
{
    const QString missing = file("no such folder/log.csv");
    EXPECT_EQ(log.open(missing, CsvDialect::Czech),
              QStringLiteral("Záznam měření do souboru %1 nelze spustit: složka neexistuje.")
                  .arg(QDir::toNativeSeparators(missing)));
    EXPECT_TRUE(log.open(dir.path(), CsvDialect::Czech).contains("zvolená cesta je složka"));
    EXPECT_FALSE(log.isOpen());
#ifdef Q_OS_LINUX
    // /dev/full takes no byte: ENOSPC.
    EXPECT_EQ(log.open(QStringLiteral("/dev/full"), CsvDialect::Czech),
              QStringLiteral("Záznam měření do souboru /dev/full nelze spustit: na disku není "
                             "místo."));
    // The header is written within open(), so a full disk is told there and not at the first
    // reading.
    EXPECT_FALSE(log.isOpen());
#endif
}

#ifdef Q_OS_UNIX
class WriteFailure : public testing::TestWithParam<int>
{
};

// The parameter is the number of bytes the file may still grow by when the next reading comes.
TEST_P(WriteFailure, StopsTheLogWithItsMessageAndLeavesEarlierLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ReadingLogFile log;
    ASSERT_EQ(log.open(path, CsvDialect::Plain), QString());
    for (qint64 i = 0; i < 5; ++i)
        ASSERT_EQ(log.append(runReading(i)), QString());
    const QByteArray before = contents(path);

    tk4::MeasurementSeries series;
    // From here readings reach the log through the series, whose append() gives the log no way to
    // return a message; a failure is told by the signal instead.
    log.follow(&series);
    QSignalSpy failed(&log, &ReadingLogFile::writeFailed);
    QSignalSpy active(&log, &ReadingLogFile::activeChanged);
    {
        // No room at all, or room for a part of the next line only.
        const FileSizeLimit limit(rlim_t(before.size() + GetParam()));
        // Without a limit in force the write would succeed and the test would say nothing. With 10
        // bytes of room only "2026-12-21" of the next line fits. The limit object lives to the end
        // of this block, before the files are read again.
        ASSERT_TRUE(limit.isSet());
        series.append(runReading(5));
    }
    // Checked without running an event loop, so the signal has to come during series.append()
    // itself.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(),
              QStringLiteral("Zápis záznamu měření do souboru %1 selhal: soubor dosáhl největší "
                             "povolené velikosti. Záznam byl zastaven; řádky zapsané dříve v "
                             "souboru zůstaly.")
                  .arg(QDir::toNativeSeparators(path)));
    EXPECT_FALSE(log.isOpen());
    ASSERT_EQ(active.size(), 1);
    EXPECT_FALSE(active[0][0].toBool());
    EXPECT_EQ(contents(path), before); // a part of a line is cut off again

    series.append(runReading(6)); // the log has stopped: nothing more is written or told
    EXPECT_EQ(failed.size(), 1);
    // The limit object is gone by now, so an unchanged file shows that the log itself has stopped.
    EXPECT_EQ(contents(path), before);
}

INSTANTIATE_TEST_SUITE_P(Room, WriteFailure, testing::Values(0, 10),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("NoByte")
                                                    : std::string("PartOfALine");
                         });

// The writer is a process of its own, since SIGKILL cannot be caught and would end the test as
// well.
TEST_F(LogFile, AKilledWriterLeavesEveryCompletedLineIntact)
{
    const QString path = file("killed.csv");
    QProcess writer;
    writer.start(QStringLiteral(TK4_TREND_LOGWRITER), {path, QStringLiteral("czech")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QByteArray out;
    qint64 reported = 0;
    // Takes the second word of the last complete output line. If the output ends in "n 299\nn
    // 300\nn 3", the result is 300, as the unfinished line is left out. With one line only, the
    // inner search gives -1 and start becomes 0.
    const auto lastReported = [&] {
        out += writer.readAllStandardOutput();
        const qsizetype end = out.lastIndexOf('\n');
        const qsizetype start = out.lastIndexOf('\n', end - 1) + 1;
        if (end > 0)
            reported = out.mid(start, end - start).split(' ').value(1).toLongLong();
        return reported;
    };
    // Some hundreds of synced lines, then SIGKILL while it writes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastReported() >= 300; }, 60000))
        << writer.readAllStandardError().toStdString();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    // Collects what was still in the pipe when the writer died, so that the last reported count is
    // the one compared below.
    lastReported();

    QByteArray bytes = contents(path);
    // Only a line being written when the signal came may be missing its end.
    const qsizetype complete = bytes.lastIndexOf('\n') + 1;
    const QByteArray tail = bytes.mid(complete);
    bytes.truncate(complete);
    const tk4::CsvParseResult r = tk4::parseCsv(bytes);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // There may be more lines than reported: the kill can fall between writing a line and
    // reporting it.
    EXPECT_GE(r.samples.size(), reported); // every line reported as written is there
    // The index alone gives the expected sample, so a lost, doubled or swapped line shows up here.
    for (qsizetype i = 0; i < r.samples.size(); ++i)
        ASSERT_TRUE(sameSample(r.samples[i], readBack(runReading(i), CsvDialect::Czech))) << i;
    EXPECT_LT(tail.size(), 100);

    // The log goes on in the same file.
    ASSERT_EQ(log.open(path, CsvDialect::Czech), QString());
    ASSERT_EQ(log.append(runReading(r.samples.size())), QString());
    log.close();
    const QByteArray after = contents(path);
    EXPECT_TRUE(after.startsWith(bytes));
    // A cut-off tail stays in the file as a broken line before the new one, so the whole file is
    // parsed only when there was no tail.
    if (tail.isEmpty()) {
        const tk4::CsvParseResult again = tk4::parseCsv(after);
        ASSERT_TRUE(again.ok()) << again.error.toStdString();
        EXPECT_EQ(again.samples.size(), r.samples.size() + 1);
    }
}
#endif

TEST(Export, WritesEveryKeptReadingAsANewFile)
{
    QTemporaryDir dir;
    tk4::MeasurementSeries series;
    for (qint64 i = 0; i < 1000; ++i)
        series.append(runReading(i));
    for (CsvDialect d : {CsvDialect::Czech, CsvDialect::Plain}) {
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        // The file already exists in both rounds, so a parse that succeeds with exactly the
        // series' readings shows that the old content was replaced.
        put(path, "an older file\n");
        ASSERT_EQ(tk4::exportCsv(series, path, d), QString());
        const tk4::CsvParseResult r = tk4::parseCsv(contents(path));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // The parser finds the dialect from the file itself; it is not told which one was written.
        EXPECT_EQ(r.dialect, d);
        ASSERT_EQ(r.samples.size(), series.size());
        for (qsizetype i = 0; i < series.size(); ++i)
            ASSERT_TRUE(sameSample(r.samples[i], readBack(series.at(i), d))) << i;
    }
    const QString missing = dir.filePath(QStringLiteral("no such folder/export.csv"));
    EXPECT_TRUE(tk4::exportCsv(series, missing, CsvDialect::Czech)
                    .startsWith(QStringLiteral("Měření nelze uložit do souboru %1: ")
                                    .arg(QDir::toNativeSeparators(missing))));
    // A failed export must not create the missing folder or leave a file behind.
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
