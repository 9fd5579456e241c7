// The logbook's exports without a window: the CSV cells a spreadsheet would run, the times
// with their offsets, and the export job on a real SQLite file: every entry of a filter in
// order, a cancel that leaves no file and the old one as it was, and one snapshot however
// the logbook grows meanwhile.
#include "logbookfill.h"
#include "logbookrig.h"
#include "logexport.h"
#include "logexportjob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tk4::logbook;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExportJobTest : public testing::TestWithParam<tk4test::Engine>
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<tk4test::LogbookRig>(GetParam());
        if (!rig->available())
            GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
        StoreStatus status;
        store = rig->open(&status);
        ASSERT_TRUE(store) << problemText(status).toStdString();
        fillLogbook(*store, Entries);
        source.server = rig->settings.useServer;
        source.serverSettings = rig->settings.server;
        source.path = rig->settings.localPath;
    }
    // Runs the job here; its outcome.
    struct Ended
    {
        bool written = false, cancelled = false;
        QString error;
    };
    Ended run(ExportJob &job)
    {
        Ended e;
        QObject::connect(&job, &ExportJob::finished,
                         [&](bool written, bool cancelled, const QString &error) {
                             e = {written, cancelled, error};
                         });
        job.run();
        return e;
    }
    QString file() const { return rig->folder() + QStringLiteral("/denik.csv"); }
    // The exports' files in the folder, with any temporary file of theirs.
    QStringList files() const
    {
        return QDir(rig->folder())
            .entryList({QStringLiteral("denik*")}, QDir::Files | QDir::Hidden);
    }

    static constexpr int Entries = 1200; // more than two of the job's pages
    std::unique_ptr<tk4test::LogbookRig> rig;
    std::unique_ptr<LogStore> store;
    StoreSource source;
};

} // namespace

TEST(LogbookCsv, CellsASpreadsheetWouldRunAreNeutralised)
{
    // What LibreOffice Calc and Excel take for a formula (or a DDE call) at a cell's start.
    const struct
    {
        const char *text;
        const char *cell;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"+420 777 123 456", "'+420 777 123 456"},
        {"-5 °C", "'-5 °C"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"Kotelna 2", "Kotelna 2"},
        {"a=b", "a=b"},
        {"1-2", "1-2"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(neutralisedCell(QString::fromUtf8(c.text)), QString::fromUtf8(c.cell)) << c.text;
    // In a line: neutralised first, then quoted as RFC 4180 wants it.
    Entry e = Entry::create(QStringLiteral("Zápis poznámky"));
    e.transmitter = QStringLiteral("=HYPERLINK(\"http://x\";\"y\")");
    e.technician = QStringLiteral("@Jana");
    e.outcome = Outcome::Done;
    const QByteArray line = entryCsvLine(e, tk4::CsvDialect::Czech);
    EXPECT_TRUE(line.contains(";'@Jana;")) << line.constData();
    EXPECT_TRUE(line.contains(";\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";")) << line.constData();
}

TEST(LogbookTimes, ShownWithTheirOffsetFromUtc)
{
    const QDateTime instant =
        QDateTime::fromString(QStringLiteral("2026-07-01T08:00:00Z"), Qt::ISODate);
    const struct
    {
        int offsetS;
        const char *shown;
    } cases[] = {
        {7200, "1. 7. 2026 10:00:00 +02:00"},  {3600, "1. 7. 2026 09:00:00 +01:00"},
        {0, "1. 7. 2026 08:00:00 +00:00"},     {-18000, "1. 7. 2026 03:00:00 -05:00"},
        {19800, "1. 7. 2026 13:30:00 +05:30"}, {-9000, "1. 7. 2026 05:30:00 -02:30"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownTime(instant.toOffsetFromUtc(c.offsetS)), QString::fromUtf8(c.shown));
    EXPECT_EQ(shownTime({}), QString());
}

TEST_P(ExportJobTest, EveryEntryOfTheFilterNewestFirstAPageAtATime)
{
    const QString csv = file();
    Filter filter;
    filter.technician = QStringLiteral("Technik 1"); // every third: i = 1, 4, 7, ...
    StoreStatus status;
    EXPECT_EQ(store->count(filter, &status), Entries / 3);
    EXPECT_EQ(store->count({}, &status), Entries);
    ExportJob job(source, filter, [&] { return csvWriter(csv, tk4::CsvDialect::Plain); });
    qint64 lastDone = -1, steps = 0;
    QObject::connect(&job, &ExportJob::progress, [&](qint64 done, qint64 total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        steps = total;
    });
    const Ended ended = run(job);
    ASSERT_TRUE(ended.written) << ended.error.toStdString();
    EXPECT_EQ(steps, Entries / 3);
    EXPECT_EQ(lastDone, steps);
    const QList<QByteArray> lines = fileBytes(csv).split('\n');
    ASSERT_EQ(lines.size(), Entries / 3 + 2); // the header, the entries, the last line's end
    EXPECT_TRUE(lines[0].startsWith("time,technician,"));
    // Newest first: i = 1198 (0x4ae) down to i = 1.
    EXPECT_TRUE(lines[1].contains(",000004ae-0000-4000-8000-000000000000,")) << lines[1].data();
    EXPECT_TRUE(lines[Entries / 3].contains(",00000001-0000-4000-8000-000000000000,"));
    EXPECT_EQ(files(), QStringList({"denik.csv"}));
}

TEST_P(ExportJobTest, CancelLeavesNoFileAndTheOldOneAsItWas)
{
    const QString csv = file();
    {
        QFile old(csv);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old export\n");
    }
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "second page" : "first entry");
        ExportJob job(source, {}, [&] { return csvWriter(csv, tk4::CsvDialect::Czech); });
        QObject::connect(&job, &ExportJob::progress, [&](qint64 done, qint64) {
            if (done >= (later ? ExportJob::PageSize + 1 : 1))
                job.cancel();
        });
        const Ended ended = run(job);
        EXPECT_FALSE(ended.written);
        EXPECT_TRUE(ended.cancelled);
        EXPECT_TRUE(ended.error.isEmpty());
        EXPECT_EQ(fileBytes(csv), QByteArray("the old export\n"));
        EXPECT_EQ(files(), QStringList({"denik.csv"}));
    }
}

TEST_P(ExportJobTest, OneSnapshotWhateverIsWrittenMeanwhile)
{
    // Another program stores an entry in the middle of the time span while the export reads:
    // the export holds the entries of its start, each once.
    const QString csv = file();
    ExportJob job(source, {}, [&] { return csvWriter(csv, tk4::CsvDialect::Plain); });
    bool added = false;
    QObject::connect(&job, &ExportJob::progress, [&](qint64 done, qint64) {
        if (added || done == 0)
            return;
        added = true;
        Entry e = Entry::create(QStringLiteral("Zápis K_sondy"));
        e.time = QDateTime::fromSecsSinceEpoch(1767225600 + 30).toOffsetFromUtc(3600);
        e.outcome = Outcome::Done;
        StoreStatus status;
        ASSERT_TRUE(store->put(e, Delivery::Kept, &status)) << problemText(status).toStdString();
    });
    const Ended ended = run(job);
    ASSERT_TRUE(ended.written) << ended.error.toStdString();
    EXPECT_TRUE(added);
    EXPECT_EQ(fileBytes(csv).count('\n'), Entries + 1);
    StoreStatus status;
    EXPECT_EQ(store->count({}, &status), Entries + 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportJobTest,
                         testing::Values(tk4test::Engine::Sqlite, tk4test::Engine::Postgres),
                         [](const auto &info) {
                             return tk4test::engineName(info.param).toStdString();
                         });
