// The two menu actions on a scripted file choice: saving the readings and starting the log.
#include "csvdialectdialogs.h"
#include "qtprinters.h"
#include "readinglogfile.h"
#include "samples.h"
#include "scripteddialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;
using tk4::CsvDialect;
using tk4::CsvDialectDialogs;
using tk4::CsvTarget;

// Runs exportMeasurements() and startReadingLog() with a file dialog that answers from a field,
// and checks their result, the messages told and the file on the disk. A test sets `answer` before
// a call; left empty, it stands for a cancelled dialog. `asked` keeps the purpose of each
// question, which also shows when no question was put.
class ScriptedCsvDialogs : public CsvDialectDialogs
{
public:
    std::optional<CsvTarget> answer;
    QList<Purpose> asked;

    std::optional<CsvTarget> askSavePath(QWidget *, Purpose purpose) override
    {
        asked << purpose;
        return answer;
    }
};

// A file that cannot be opened gives empty bytes, which parseCsv() refuses for want of a header,
// so a missing file fails the test at r.ok().
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CsvDialectDialogs, NameFiltersOfTheFileDialog)
{
    EXPECT_EQ(tk4::csvNameFilter(CsvDialect::Czech),
              QStringLiteral("CSV pro český tabulkový procesor (*.csv)"));
    EXPECT_EQ(tk4::csvNameFilter(CsvDialect::Plain), QStringLiteral("CSV prosté (*.csv)"));
}

TEST(CsvDialectDialogs, ExportWritesTheChosenFileInTheChosenDialect)
{
    QTemporaryDir dir;
    tk4::MeasurementSeries series;
    ScriptedCsvDialogs files;
    ScriptedDialogs dialogs;

    // With no readings the user is told at once, before any file is asked for.
    EXPECT_FALSE(tk4::exportMeasurements(nullptr, series, files, dialogs));
    EXPECT_EQ(dialogs.messages, QStringList{"Zatím nejsou žádná měření k uložení."});
    EXPECT_TRUE(files.asked.isEmpty());

    for (qint64 i = 0; i < 20; ++i)
        series.append(runReading(i));
    EXPECT_FALSE(tk4::exportMeasurements(nullptr, series, files, dialogs)); // cancelled
    // Cancelling is not an error: the one message is still that of the empty series.
    EXPECT_EQ(dialogs.messages.size(), 1);

    const QString path = dir.filePath(QStringLiteral("mereni.csv"));
    files.answer = CsvTarget{path, CsvDialect::Plain};
    EXPECT_TRUE(tk4::exportMeasurements(nullptr, series, files, dialogs));
    EXPECT_EQ(files.asked.back(), CsvDialectDialogs::Purpose::Export);
    const tk4::CsvParseResult r = tk4::parseCsv(contents(path));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.dialect, CsvDialect::Plain);
    EXPECT_EQ(r.samples.size(), 20);

    // The folder "missing" is never made, so the write itself has to fail; that adds the second
    // message.
    files.answer = CsvTarget{dir.filePath(QStringLiteral("missing/mereni.csv")), CsvDialect::Czech};
    EXPECT_FALSE(tk4::exportMeasurements(nullptr, series, files, dialogs));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages.back().startsWith("Měření nelze uložit do souboru"));
}

TEST(CsvDialectDialogs, StartedLogFollowsTheSeriesAndARefusalIsTold)
{
    QTemporaryDir dir;
    tk4::MeasurementSeries series;
    series.append(runReading(0)); // kept before the log started: not logged
    ScriptedCsvDialogs files;
    ScriptedDialogs dialogs;
    tk4::ReadingLogFile log;

    const QString plain = dir.filePath(QStringLiteral("plain.csv"));
    {
        // The inner block closes the file, and so flushes the header, before the log opens it.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,"
                "conductivity_us\n");
    }
    // The file holds a plain header and the answer says Czech. The header found decides, so the
    // log is refused and stays closed.
    files.answer = CsvTarget{plain, CsvDialect::Czech};
    EXPECT_FALSE(tk4::startReadingLog(nullptr, log, series, files, dialogs));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("obsahuje záznam ve formátu „CSV prosté“"));
    EXPECT_FALSE(log.isOpen());

    files.answer = CsvTarget{plain, CsvDialect::Plain};
    ASSERT_TRUE(tk4::startReadingLog(nullptr, log, series, files, dialogs));
    EXPECT_EQ(files.asked.back(), CsvDialectDialogs::Purpose::Log);
    // Nothing calls log.append() here: the started log follows the series and takes each reading
    // as it is appended.
    series.append(runReading(1));
    series.append(runReading(2));
    log.close();
    series.append(runReading(3)); // after the stop: not logged
    const tk4::CsvParseResult r = tk4::parseCsv(contents(plain));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // Of the readings 0 to 3, number 0 came before the start and number 3 after the close, which
    // leaves 1 and 2.
    ASSERT_EQ(r.samples.size(), 2);
    // The plain dialect writes the offset from UTC with the time, so the readings can be compared
    // directly, without readBack().
    EXPECT_TRUE(sameSample(r.samples[0], runReading(1)));
    EXPECT_TRUE(sameSample(r.samples[1], runReading(2)));
    // Still the one message of the refusal: a log that starts and stops normally tells the user
    // nothing.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

} // namespace
