// Each engine's faults: a file that is corrupt, read-only, locked by another program or on a
// full disk; a server that refuses the login, goes away in the middle of a delivery, or is
// stopped and started under a stream of entries. Each is told in Czech with where the
// entries now go, and no entry is lost or kept twice.
#include "logbookrig.h"
#include "logexport.h"
#include "smallfilesystem.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <future>
#include <thread>

using namespace tk4::logbook;
using tk4test::Engine;
using tk4test::LogbookRig;

namespace {

// The helper is used here in two modes: "lock" holds a database file, "write" produces a stream of
// entries.
const QString Helper = QStringLiteral(TK4_LOGBOOK_HELPER);

// The transmitter doubles as a label. The tests name their entries A, B, C and later compare the
// list of labels, which shows losses, repeats and a wrong order at once.
Entry sample(const QString &transmitter)
{
    Entry e = Entry::create(QStringLiteral("Zápis poznámky"));
    e.port = QStringLiteral("/dev/ttyUSB0");
    e.transmitter = transmitter;
    e.written.insert(QStringLiteral("note"), noteField(transmitter));
    return e;
}

// find gives the newest first, so the page is walked backwards. The limit of 1000 is far above the
// twenty entries that the largest caller stores.
QStringList transmittersOldestFirst(LogStore &store)
{
    StoreStatus status;
    QStringList out;
    const auto page = store.find({}, 1000, {}, &status);
    for (auto it = page.entries.rbegin(); it != page.entries.rend(); ++it)
        out << it->transmitter;
    return out;
}

// A file that cannot be opened gives an empty array, which differs from the expected bytes and so
// fails the caller's comparison.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SqliteFaults : public testing::Test
{
protected:
    LogbookRig rig{Engine::Sqlite};
    // Worked out from the rig's journal path on each call, as the logbook's messages are expected
    // to name it.
    QString spare() const { return spareLogbookPath(rig.settings.localPath); }
};

} // namespace

TEST_F(SqliteFaults, CorruptFileIsLeftAsItIsAndEntriesGoToTheSpareFile)
{
    // 20 bytes repeated 300 times make 6000, well past SQLite's 100-byte file header. An empty
    // file would not do, since SQLite takes that for a new database.
    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    {
        // The block closes the file, so all of the bytes are written before the logbook opens it.
        QFile f(rig.settings.localPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("A"));
    logbook.record(e);
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("poškozený")))
        << qPrintable(logbook.problem());
    EXPECT_TRUE(logbook.problem().contains(spare())) << qPrintable(logbook.problem());
    EXPECT_EQ(logbook.waitingCount(), 1);
    // Byte for byte the same: the logbook must neither repair the damaged file nor start it anew,
    // because something might still be recovered from it.
    EXPECT_EQ(fileBytes(rig.settings.localPath), garbage);
    StoreStatus status;
    auto kept = LogStore::openSqlite(spare(), &status);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->byId(e.id, &status).transmitter, QStringLiteral("A"));
}

TEST_F(SqliteFaults, FileLockedByAnotherProgramWaitsInTheSpareFileThenMovesInOrder)
{
    {
        StoreStatus status;
        // Creates the file with its schema and closes it again, so the helper locks a finished
        // database.
        ASSERT_TRUE(LogStore::openSqlite(rig.settings.localPath, &status));
    }
    QProcess holder;
    holder.start(Helper, {QStringLiteral("lock"), rig.settings.localPath});
    // The logbook may start only after the helper has said "locked". Otherwise it could reach the
    // file first and the test would meet no lock.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry a = sample(QStringLiteral("A"));
    logbook.record(a);
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("drží jiný program")))
        << qPrintable(logbook.problem());
    EXPECT_TRUE(logbook.problem().contains(spare()));
    EXPECT_EQ(logbook.waitingCount(), 1);

    // Closing the helper's standard input tells it to let go. The wait for its end makes sure that
    // the lock is gone before B is recorded.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    Entry b = sample(QStringLiteral("B"));
    // Recording B is all it takes to bring A home as well: the logbook tries the main file again
    // and moves the waiting entry in ahead of the new one.
    logbook.record(b);
    EXPECT_TRUE(logbook.problem().isEmpty()) << qPrintable(logbook.problem());
    EXPECT_EQ(logbook.waitingCount(), 0);
    StoreStatus status;
    auto store = LogStore::openSqlite(rig.settings.localPath, &status);
    ASSERT_TRUE(store);
    EXPECT_EQ(transmittersOldestFirst(*store), QStringList({"A", "B"}));
}

TEST_F(SqliteFaults, TwoConnectionsOpeningANewFileAtOnceBothOpenIt)
{
    // The window's logbook and its delivery open a journal that does not exist yet at the same
    // moment: both get it, in the write-ahead log mode, neither is sent to the spare file.
    const QDir folder = QFileInfo(rig.settings.localPath).dir();
    // The race exists only while the file is being created, and its window is short. Hence many
    // rounds, each with a file name not used before.
    for (int round = 0; round < 200; ++round) {
        const QString path = folder.filePath(QStringLiteral("new-%1.sqlite").arg(round));
        // The promise works as a starting signal: the other thread waits for it, and set_value
        // releases it just as this thread goes on to open the same file.
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        StoreStatus otherStatus;
        bool otherOpened = false;
        std::thread other([&] {
            started.wait();
            // The store is opened and closed within this thread, because a Qt database connection
            // may be used only in the thread that made it. What leaves the thread is a flag and a
            // status, read after join().
            otherOpened = LogStore::openSqlite(path, &otherStatus) != nullptr;
        });
        go.set_value();
        StoreStatus status;
        auto store = LogStore::openSqlite(path, &status);
        // The join has to come before the assertions. ASSERT_TRUE returns from the test on
        // failure, and destroying a thread that was not joined ends the whole program.
        other.join();
        ASSERT_TRUE(store) << round << ": " << qPrintable(problemText(status));
        ASSERT_TRUE(otherOpened) << round << ": " << qPrintable(problemText(otherStatus));
        QSqlQuery mode(store->database());
        ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
        EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
    }
}

TEST_F(SqliteFaults, ReadOnlyAndFullFileSystemsKeepEntriesInMemoryUntilTheyCanBeStored)
{
    // `expected` is the piece of the Czech message that names the cause.
    struct Case
    {
        const char *name;
        const char *expected;
    } cases[] = {{"read-only", "jen pro čtení"}, {"full", "není místo"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogbookRig local(Engine::Sqlite);
        // Half a megabyte holds the new journal with its first entry and is still quickly filled.
        SmallFileSystem fs(512 * 1024);
        TK4_REQUIRE_SMALL_FILE_SYSTEM(fs);
        local.settings.localPath = fs.path(QStringLiteral("logbook.sqlite"));
        // `name` is a plain char pointer, and == on two of those would compare addresses;
        // QByteArray compares the text.
        const bool readOnly = QByteArray(c.name) == "read-only";
        auto logbook = std::make_unique<Logbook>(local.settings, QStringLiteral("test"));
        Entry a = sample(QStringLiteral("A"));
        logbook->record(a); // the file is made while there is room
        ASSERT_TRUE(logbook->problem().isEmpty()) << qPrintable(logbook->problem());
        if (readOnly) {
            // The program started again on a file system mounted read-only meanwhile.
            logbook.reset();
            ASSERT_TRUE(fs.setReadOnly(true));
            logbook = std::make_unique<Logbook>(local.settings, QStringLiteral("test"));
        } else {
            // Here the same logbook goes on with the file it already has open, unlike the
            // read-only case, which opens the file anew.
            ASSERT_TRUE(fs.fill());
        }

        Entry b = sample(QStringLiteral("B"));
        logbook->begin(b);
        logbook->finish(b, Outcome::Done);
        EXPECT_TRUE(logbook->problem().contains(QString::fromUtf8(c.expected)))
            << qPrintable(logbook->problem());
        EXPECT_TRUE(logbook->problem().contains(QStringLiteral("jen v paměti")));
        // Both the start and the outcome of B could not be stored, yet one entry is waiting: the
        // count goes by entries and not by steps.
        EXPECT_EQ(logbook->waitingCount(), 1);

        // The same logbook object has to live on through the repair, because B exists only in its
        // memory.
        if (readOnly)
            ASSERT_TRUE(fs.setReadOnly(false));
        else
            fs.makeRoom();
        Entry d = sample(QStringLiteral("C"));
        // The next record tries the file again and stores B before the new entry, which clears the
        // problem without a restart.
        logbook->record(d);
        EXPECT_TRUE(logbook->problem().isEmpty()) << qPrintable(logbook->problem());
        EXPECT_EQ(logbook->waitingCount(), 0);
        StoreStatus status;
        auto store = LogStore::openSqlite(local.settings.localPath, &status);
        ASSERT_TRUE(store) << qPrintable(problemText(status));
        EXPECT_EQ(transmittersOldestFirst(*store), QStringList({"A", "B", "C"}));
        // The outcome was kept in memory together with the start, so B does not arrive as
        // unfinished.
        EXPECT_EQ(store->byId(b.id, &status).outcome, Outcome::Done);
    }
}

namespace {

class ServerFaults : public testing::Test
{
protected:
    // Without the cluster the test is skipped here, before a body uses rig.cluster or the server's
    // settings.
    void SetUp() override
    {
        if (!rig.available())
            GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
    }
    LogbookRig rig{Engine::Postgres};
};

} // namespace

TEST_F(ServerFaults, RefusedLoginKeepsEntriesOnThisComputerUntilTheLoginWorks)
{
    // Only the user differs. The journal path stays the same, which lets the second logbook find
    // what the first one left.
    LogbookSettings wrong = rig.settings;
    wrong.server.user = QStringLiteral("nikdo");
    Entry a = sample(QStringLiteral("A"));
    {
        Logbook logbook(wrong, QStringLiteral("test"));
        // record succeeds as soon as the journal has the entry, whatever the server says; the
        // refused login comes out in the delivery.
        EXPECT_TRUE(logbook.record(a)); // stored in the journal
        EXPECT_FALSE(logbook.deliverNow(30000));
        EXPECT_TRUE(logbook.problem().contains(QStringLiteral("odmítl přihlášení")))
            << qPrintable(logbook.problem());
        EXPECT_TRUE(logbook.problem().contains(rig.settings.localPath));
        EXPECT_EQ(logbook.waitingCount(), 1);
    }
    // The first logbook is gone by now, so A can only come from the journal file. Delivering it
    // needs no new entry to set it off.
    Logbook logbook(rig.settings, QStringLiteral("test"));
    EXPECT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
    EXPECT_EQ(logbook.waitingCount(), 0);
    StoreStatus status;
    auto server = rig.open(&status);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->byId(a.id, &status).transmitter, QStringLiteral("A"));
    // A delivery with nothing waiting counts as a success and must not send A again.
    EXPECT_TRUE(logbook.deliverNow(30000)); // nothing twice
    EXPECT_EQ(transmittersOldestFirst(*server), QStringList({"A"}));
}

TEST_F(ServerFaults, ServerGoingAwayInTheMiddleOfADeliveryDeliversEachOnceInOrder)
{
    StoreStatus status;
    QStringList expected;
    {
        auto local = LogStore::openSqlite(rig.settings.localPath, &status);
        ASSERT_TRUE(local);
        // The entries go straight into the journal, marked as waiting. No logbook exists yet, so
        // none is delivered before the trigger is in place. The labels run from E00 to E19.
        for (int i = 0; i < 20; ++i) {
            Entry e = sample(QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')));
            e.outcome = Outcome::Done;
            ASSERT_TRUE(local->put(e, Delivery::Waiting, &status));
            expected << e.transmitter;
        }
        // Opening the server's store creates logbook_rows, which has to exist before a trigger can
        // be put on it.
        ASSERT_TRUE(rig.open(&status)); // the schema
    }
    // The server ends the connection when the eighth entry comes in.
    ASSERT_TRUE(rig.cluster->admin(
        rig.database,
        QStringLiteral("CREATE FUNCTION drop_me() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "IF (SELECT count(*) FROM logbook_rows) >= 8 THEN PERFORM "
                       "pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$")));
    // The function counts the rows already in the table. While there are fewer than eight, an
    // insert passes; from eight on, it ends its own connection. Rows are counted here, not
    // entries, and a completed entry can take more than one row.
    ASSERT_TRUE(
        rig.cluster->admin(rig.database, QStringLiteral("CREATE TRIGGER drop_me BEFORE INSERT ON "
                                                        "logbook_rows FOR EACH ROW EXECUTE "
                                                        "FUNCTION drop_me()")));
    Logbook logbook(rig.settings, QStringLiteral("test"));
    EXPECT_FALSE(logbook.deliverNow(30000));
    const int left = logbook.waitingCount();
    // The break has to fall inside the delivery, with some entries through and some still waiting.
    // The exact number is left open.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 20);
    // The trigger has to go first, because with eight rows in the table it would end the next
    // connection as well.
    ASSERT_TRUE(
        rig.cluster->admin(rig.database, QStringLiteral("DROP TRIGGER drop_me ON logbook_rows")));
    EXPECT_TRUE(logbook.deliverNow(30000));
    EXPECT_EQ(logbook.waitingCount(), 0);
    auto server = rig.open(&status);
    ASSERT_TRUE(server);
    // The full list in order also covers an entry whose storing and confirmation were torn apart
    // by the break: sent a second time, it must not appear twice.
    EXPECT_EQ(transmittersOldestFirst(*server), expected);
}

TEST_F(ServerFaults, ServerStoppedAndStartedUnderAStreamDeliversEachOnceInOrder)
{
    // A cluster of its own: the others' tests keep theirs running meanwhile.
    QTemporaryDir folder;
    const QString dir = folder.filePath(QStringLiteral("pg"));
    const QString script = QStringLiteral(TK4_SOURCE_DIR "/scripts/pg-test-cluster.sh");
    ASSERT_EQ(QProcess::execute(script, {QStringLiteral("start"), dir}), 0);
    // Stopped and removed however the test ends.
    const std::shared_ptr<void> removal(nullptr, [&](void *) {
        // A shared_ptr runs its deleter even when it holds a null pointer, so this also happens
        // when an ASSERT leaves the test early. It is declared after `folder` and so destroyed
        // before it, which stops the cluster while its directory still exists.
        QProcess::execute(script, {QStringLiteral("stop"), dir});
    });
    const std::optional<tk4test::PgCluster> cluster = tk4test::PgCluster::inFolder(dir);
    ASSERT_TRUE(cluster);
    const tk4test::PgCluster &own = *cluster;
    const auto server = own.server(QStringLiteral("tk4"));
    QProcess writer;
    QStringList done;
    int mostWaiting = 0;
    bool stopped = false;
    bool started = false;
    QEventLoop loop;
    QObject::connect(&writer, &QProcess::readyReadStandardOutput, [&] {
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            if (line.startsWith(QLatin1String("done ")))
                done << line.mid(5);
            // Keeps the highest number of waiting entries reported, as the measure of how far the
            // journal filled up during the stop.
            if (line.startsWith(QLatin1String("waiting ")))
                mostWaiting = qMax(mostWaiting, line.mid(8).toInt());
            // The size stays at 20 while other lines come in, so the flag keeps the server from
            // being paused twice. With the resume at 60, about forty entries are written in
            // between.
            if (done.size() == 20 && !stopped) {
                stopped = true;
                own.control(QStringLiteral("pause"));
            }
            if (done.size() == 60 && !started) {
                started = true;
                own.control(QStringLiteral("resume"));
            }
        }
    });
    QObject::connect(&writer, &QProcess::finished, &loop, &QEventLoop::quit);
    QTemporaryDir local;
    // The same argument order as the helper's "write" mode takes elsewhere: 100 entries with a
    // pause of 5 ms, then the server of this test's own cluster.
    writer.start(Helper, {QStringLiteral("write"), local.filePath(QStringLiteral("l.sqlite")),
                          QStringLiteral("100"), QStringLiteral("5"), server.host,
                          QString::number(server.port), server.database, server.user});
    // Ends the wait after two minutes if the helper hangs; the checks below then fail for want of
    // entries.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_TRUE(stopped && started);
    // Shows that the stop really took effect. If the server had stayed reachable, the entries
    // would not have piled up and the test would prove nothing.
    EXPECT_GT(mostWaiting, 10);
    ASSERT_EQ(done.size(), 100);

    StoreStatus status;
    {
        auto store = LogStore::openServer(server, &status);
        ASSERT_TRUE(store) << qPrintable(problemText(status));
        QSqlQuery q(store->database());
        // An entry has one start row, and seq gives the order of arrival. Comparing this list with
        // the printed ids checks for losses, repeats and order in one step.
        ASSERT_TRUE(q.exec(
            QStringLiteral("SELECT entry_id FROM logbook_rows WHERE kind = 'start' ORDER BY seq")));
        QStringList arrived;
        while (q.next())
            arrived << q.value(0).toString();
        EXPECT_EQ(arrived, done);
    }
}

TEST(LogbookCsv, BothDialectsQuoteWhatNeedsIt)
{
    Entry e = Entry::create(QStringLiteral("Zápis poznámky"));
    e.time =
        QDateTime::fromString(QStringLiteral("2026-12-21T10:15:30.250+01:00"), Qt::ISODateWithMs);
    // Pins the offset to 3600 seconds, so the expected "+01:00" does not depend on the time zone
    // of the computer that runs the test.
    e.time = e.time.toOffsetFromUtc(3600);
    e.technician = QStringLiteral("Jana Nováková");
    // The text holds a semicolon and double quotes. The semicolon separates fields in the Czech
    // dialect but not in the plain one, while the quotes call for quoting in both.
    e.transmitter = QStringLiteral("linka 3; \"nádrž\"");
    e.outcome = Outcome::Done;
    const QByteArray czech = entriesCsv({e}, tk4::CsvDialect::Czech);
    // The file opens with the UTF-8 byte order mark, then the two bytes of "Č". The literal is
    // split because a hex escape takes in every hex digit that follows, and the "a" of "as" is
    // one.
    EXPECT_TRUE(czech.startsWith("\xEF\xBB\xBF\xC4\x8C"
                                 "as;Technik;"));
    // A quoted field has its inner quotes doubled. Empty fields stay empty between the separators,
    // and the outcome is written in Czech.
    EXPECT_TRUE(
        czech.contains("2026-12-21T10:15:30.250+01:00;Jana Nováková;;;;;\"linka 3; \"\"nádrž\"\"\";"
                       "Zápis poznámky;;;provedeno;"));
    const QByteArray plain = entriesCsv({e}, tk4::CsvDialect::Plain);
    // The plain dialect begins directly with the header, without a byte order mark, and uses
    // commas and English names.
    EXPECT_TRUE(plain.startsWith("time,technician,computer,"));
    // Doubled quotes without quotes around the field would be broken CSV, so that form must not
    // appear.
    EXPECT_TRUE(plain.contains(",linka 3; \"\"nádrž\"\",") == false);
    EXPECT_TRUE(plain.contains(",\"linka 3; \"\"nádrž\"\"\",Zápis poznámky,,,done,"));
}
