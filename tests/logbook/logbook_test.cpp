// The logbook on both engines: entries started and completed once, bound texts, filters and
// pages, the schema's migration, a newer schema, a kill -9 in the middle of the entries, two
// writers at once; then each engine's own faults.
#include "logbookrig.h"
#include "logexport.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QTimer>

#include <csignal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace tk4::logbook;
using tk4test::Engine;
using tk4test::LogbookRig;

namespace {

// Path of the helper program, fixed at compile time by the macro. It runs as a process of its own,
// so a test can kill it in the middle of its work or run two of them side by side.
const QString Helper = QStringLiteral(TK4_LOGBOOK_HELPER);

// Entry::create supplies the id, by which the tests find the entry again after storing it. The
// other fields are filled with distinct texts, so the read-back can be compared field by field,
// and callers overwrite what they need.
Entry sample(const QString &transmitter, const QString &operation = QStringLiteral("Zápis K_sondy"))
{
    Entry e = Entry::create(operation);
    e.port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    e.portById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    e.transmitter = transmitter;
    // 1.25 and 1.0 are exact binary fractions, so the float and the double given for each are the
    // same number. The later comparison of `written` with the stored value cannot fail over
    // rounding.
    e.written.insert(QStringLiteral("probe_constant"), singleField(1.25f, 1.25));
    e.before.insert(QStringLiteral("probe_constant"), singleField(1.0f, 1.0));
    return e;
}

// Builds the helper's "write" command: journal path, number of entries, pause between them in
// milliseconds. The arguments are positional, and the server's host, port, database and user
// follow only when the rig uses a server, so their order has to stay as it is.
QStringList argumentsFor(const LogbookRig &rig, int count, int pauseMs)
{
    QStringList args = {QStringLiteral("write"), rig.settings.localPath, QString::number(count),
                        QString::number(pauseMs)};
    if (rig.settings.useServer)
        args << rig.settings.server.host << QString::number(rig.settings.server.port)
             << rig.settings.server.database << rig.settings.server.user;
    return args;
}

// Every id printed "done" by a helper process.
class HelperRun
{
public:
    // The signal is connected before the process starts, so no early output is missed. The lambda
    // runs when an event loop or one of the process's own blocking waits handles the output, so
    // `done` grows only during such waits.
    explicit HelperRun(const QStringList &args)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            // One signal may stand for several lines or for half a line. canReadLine lets only
            // complete lines through, so an id cut off in the middle does not get into `done`.
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                // "done " is five characters long, so mid(5) leaves the bare id.
                if (line.startsWith(QLatin1String("done ")))
                    done << line.mid(5);
                if (onLine)
                    onLine(line);
            }
        });
        process.start(Helper, args);
    }
    // Waits in the event loop until `condition` holds or `ms` pass.
    bool waitFor(const std::function<bool()> &condition, int ms = 30000)
    {
        QEventLoop loop;
        QTimer tick;
        // The condition is polled every 5 ms. The end of the process stops the wait too, so a
        // helper that dies early fails the test at once and does not use up the whole time limit.
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (condition() || process.state() == QProcess::NotRunning)
                loop.quit();
        });
        // The loop is the timer's receiver. If the wait ends earlier, the connection goes with the
        // loop, and a late timeout does not reach a destroyed object.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        tick.start(5);
        loop.exec();
        // The loop can end through the condition, the end of the process or the timeout, so the
        // condition is asked once more and it alone decides the result.
        return condition();
    }
    // True only if the helper ended within 60 seconds, without a crash and with exit code 0. This
    // blocks without an event loop, but output that arrives during the wait is still signalled.
    bool finish()
    {
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    QStringList done;
    std::function<void(const QString &)> onLine;
};

// Reads the whole store, newest first, in pages of 500. The first search has no position, and each
// further one starts after the last entry of the page before.
QList<Entry> all(LogStore &store)
{
    StoreStatus status;
    QList<Entry> out;
    std::optional<std::pair<QString, qint64>> after;
    for (;;) {
        const LogStore::Page page = store.find({}, 500, after, &status);
        EXPECT_TRUE(status.ok()) << qPrintable(status.detail);
        out += page.entries;
        // A page that is not full is the last one. With 1000 entries the pages hold 500, 500 and
        // 0, and the empty one returns here, before entries.last() could be asked of an empty
        // list.
        if (page.entries.size() < 500)
            return out;
        // The time alone would not mark a position, because entries can share a moment. The
        // sequence number of the same row settles which of them have been read already.
        after = std::make_pair(LogStore::storedTime(page.entries.last().time), page.seqs.last());
    }
}

// Each TEST_P of this fixture runs once per engine. The bodies stay the same for both and ask
// useServer where the engines differ.
class Both : public testing::TestWithParam<Engine>
{
protected:
    // With a server, the courier has delivered what waits.
    void settle(Logbook &logbook)
    {
        // With a server an entry is first kept in the local journal, so a test that read the
        // server straight away could miss it. With SQLite alone there is no delivery to wait for.
        if (rig->settings.useServer) {
            EXPECT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
        }
    }
    void SetUp() override
    {
        rig = std::make_unique<LogbookRig>(GetParam());
        // A skip in SetUp keeps the test's body from running, so the bodies may take a working rig
        // for granted.
        if (!rig->available())
            GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
    }
    std::unique_ptr<LogbookRig> rig;
};

} // namespace

// Follows one entry through begin and finish, then tries to change it through the store and
// through plain SQL. What was stored first has to stand in both cases.
TEST_P(Both, EntryIsStartedThenCompletedOnceAndNeverEdited)
{
    Logbook logbook(rig->settings, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("TK4 linka 3"));
    EXPECT_TRUE(logbook.begin(e));
    settle(logbook);
    EXPECT_TRUE(logbook.problem().isEmpty()) << qPrintable(logbook.problem());
    StoreStatus status;
    // The entry is read back through a store opened separately, so the checks see what the
    // database holds and not what the logbook remembers.
    auto store = rig->open(&status);
    ASSERT_TRUE(store) << qPrintable(problemText(status));
    Entry stored = store->byId(e.id, &status);
    EXPECT_EQ(stored.outcome, Outcome::Started);
    EXPECT_EQ(stored.technician, QStringLiteral("Jana Nováková"));
    EXPECT_EQ(stored.portById, e.portById);
    EXPECT_EQ(stored.written, e.written);
    // Two QDateTime values are equal when they mean the same moment, whatever their offsets. The
    // offset is therefore checked by itself and again in the written form.
    EXPECT_EQ(stored.time.offsetFromUtc(), e.time.offsetFromUtc());
    EXPECT_EQ(isoTimeWithOffset(stored.time), isoTimeWithOffset(e.time));
    Filter unfinished;
    unfinished.outcome = Outcome::Started;
    // value(0) gives a default entry when the list is empty, so a missing entry shows up as a
    // failed comparison and not as a crash.
    EXPECT_EQ(store->find(unfinished, 10, {}, &status).entries.value(0).id, e.id);

    logbook.finish(e, Outcome::Failed, QStringLiteral("timeout"),
                   QStringLiteral("WriteEEPROM 1132"), QStringLiteral("Chyba komunikace"));
    settle(logbook);
    stored = store->byId(e.id, &status);
    EXPECT_EQ(stored.outcome, Outcome::Failed);
    // The outcome sits in a second row while the start row stays as it was. The filter therefore
    // has to judge the entry by both rows, or a finished entry would still be listed as started.
    EXPECT_TRUE(store->find(unfinished, 10, {}, &status).entries.isEmpty());
    EXPECT_TRUE(status.ok()) << qPrintable(problemText(status));
    EXPECT_EQ(stored.linkOutcome, QStringLiteral("timeout"));
    EXPECT_EQ(stored.step, QStringLiteral("WriteEEPROM 1132"));

    // A second outcome, a changed value or a delete: the entry stays as it was stored.
    Entry again = e;
    again.outcome = Outcome::Done;
    // put reports success for an entry that already has its outcome, yet the first outcome,
    // Failed, stands. A repeat is thus no error for the caller.
    EXPECT_TRUE(store->put(again, Delivery::Kept, &status));
    EXPECT_EQ(store->byId(e.id, &status).outcome, Outcome::Failed);
    // The journal's rows are never changed, not even by the database's owner.
    QSqlQuery q(store->database());
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE logbook_rows SET transmitter = 'x'")));
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE logbook_rows SET outcome = 'done'")));
    EXPECT_FALSE(q.exec(QStringLiteral("DELETE FROM logbook_rows")));
    // In PostgreSQL TRUNCATE is a statement of its own that does not fire row-level DELETE
    // triggers, so it needs its own refusal. SQLite has no such statement.
    if (rig->settings.useServer) {
        EXPECT_FALSE(q.exec(QStringLiteral("TRUNCATE logbook_rows")));
    }
    EXPECT_EQ(store->byId(e.id, &status).transmitter, QStringLiteral("TK4 linka 3"));
    // An outcome is a row of its own that points to the start.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT kind FROM logbook_rows ORDER BY seq")));
    QStringList kinds;
    while (q.next())
        kinds << q.value(0).toString();
    // Exactly two rows also show that the repeated put with Outcome::Done added no third one.
    EXPECT_EQ(kinds, QStringList({"start", "outcome"}));

    // A correction is an entry of its own that points to the old one.
    Entry correction = sample(QStringLiteral("TK4 linka 3"), QStringLiteral("Oprava záznamu"));
    correction.corrects = e.id;
    logbook.record(correction);
    settle(logbook);
    EXPECT_EQ(store->byId(correction.id, &status).corrects, e.id);
}

TEST_P(Both, TextGoesInOnlyAsBoundValues)
{
    Logbook logbook(rig->settings, QStringLiteral("test"));
    // The text closes a string literal, adds a statement and opens an SQL comment. It also carries
    // double quotes, Czech letters, a backslash and the LIKE wildcards % and _, so careless
    // quoting or pattern matching would change it or the result.
    const QString hostile = QStringLiteral("x'); DROP TABLE logbook_entries; -- \"„ž\"\\ %_?");
    Entry e = sample(hostile);
    e.message = hostile;
    logbook.record(e);
    // A NUL (which Qt's PostgreSQL driver would cut the statement at) and a lone surrogate
    // are made holdable when the entry is made; the entries after it flow as ever.
    Entry nul = sample(QStringLiteral("linka") + QChar(0) + QStringLiteral("4"));
    nul.message = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    logbook.record(nul);
    Entry after = sample(QStringLiteral("po NUL"));
    logbook.record(after);
    settle(logbook);
    StoreStatus status;
    auto store = rig->open(&status);
    ASSERT_TRUE(store);
    const Entry stored = store->byId(e.id, &status);
    EXPECT_EQ(stored.transmitter, hostile);
    EXPECT_EQ(stored.message, hostile);
    Filter f;
    // The filter has to take the same text as a plain value; of the three entries only the one
    // with exactly this transmitter may match.
    f.transmitter = hostile;
    EXPECT_EQ(store->find(f, 10, {}, &status).entries.size(), 1);
    EXPECT_EQ(store->byId(nul.id, &status).transmitter, QStringLiteral("linka\uFFFD4"));
    EXPECT_EQ(store->byId(nul.id, &status).message, QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(store->byId(after.id, &status).transmitter, QStringLiteral("po NUL"));
}

TEST_P(Both, FiltersPagesAndDistinctValuesNewestFirst)
{
    StoreStatus status;
    auto store = rig->open(&status);
    ASSERT_TRUE(store) << qPrintable(problemText(status));
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00+01:00"), Qt::ISODate);
    const QStringList operations = {QStringLiteral("Zápis K_sondy"),
                                    QStringLiteral("Zápis konfigurace")};
    // The properties repeat with different periods, so each filter has a countable answer:
    // transmitter by i % 3, operation by i % 2, a failure at every fifth, Petr for the first ten.
    // The entries lie one hour apart, from i = 0 at 08:00.
    for (int i = 0; i < 30; ++i) {
        Entry e = sample(QStringLiteral("T%1").arg(i % 3), operations[i % 2]);
        e.time = start.addSecs(3600 * i);
        e.technician = i < 10 ? QStringLiteral("Petr") : QStringLiteral("Jana");
        e.outcome = i % 5 == 0 ? Outcome::Failed : Outcome::Done;
        ASSERT_TRUE(store->put(e, Delivery::Kept, &status)) << qPrintable(status.detail);
    }
    // Two at the same moment keep the order they were stored in.
    Entry same1 = sample(QStringLiteral("T9"));
    Entry same2 = sample(QStringLiteral("T9"));
    // Ten days after the start is later than the last of the thirty, which lies 29 hours after it.
    // These two therefore come first, and only the order of storing can tell them apart: same2,
    // then same1.
    same1.time = same2.time = start.addDays(10);
    same1.technician = same2.technician = QStringLiteral("Jana");
    ASSERT_TRUE(store->put(same1, Delivery::Kept, &status));
    ASSERT_TRUE(store->put(same2, Delivery::Kept, &status));

    const QList<Entry> everything = all(*store);
    ASSERT_EQ(everything.size(), 32);
    EXPECT_EQ(everything[0].id, same2.id);
    EXPECT_EQ(everything[1].id, same1.id);
    // Starts by comparing entries 2 and 3. Entries 0 and 1 share a moment, and a strict comparison
    // would fail on them.
    for (int i = 3; i < everything.size(); ++i)
        EXPECT_GT(everything[i - 1].time, everything[i].time);

    Filter f;
    f.transmitter = QStringLiteral("T1");
    f.operation = operations[1];
    EXPECT_EQ(store->find(f, 100, {}, &status).entries.size(), 5); // i = 1, 7, 13, 19, 25
    f = {};
    f.outcome = Outcome::Failed;
    f.technician = QStringLiteral("Jana");
    EXPECT_EQ(store->find(f, 100, {}, &status).entries.size(), 4); // 10, 15, 20, 25
    f = {};
    // `since` is included and `until` is not: hours 5, 6 and 7 match, hour 8 does not, and the
    // newest of the three is hour 7.
    f.since = start.addSecs(3600 * 5);
    f.until = start.addSecs(3600 * 8);
    const auto span = store->find(f, 100, {}, &status).entries;
    ASSERT_EQ(span.size(), 3);
    EXPECT_EQ(span[0].time, start.addSecs(3600 * 7));
    // Any of several names (one typed in another case), with its count and its pages.
    f = {};
    f.transmitters = {QStringLiteral("T0"), QStringLiteral("T9")};
    const auto either = store->find(f, 100, {}, &status).entries;
    ASSERT_EQ(either.size(), 12); // the two at the same moment, then i = 27, 24, ..., 0
    EXPECT_EQ(either[0].id, same2.id);
    EXPECT_EQ(either[2].time, start.addSecs(3600 * 27));
    EXPECT_EQ(store->count(f, &status), 12);
    // either[4] is i = 21. With sequence number 0 the position lies behind the row stored at that
    // moment, so i = 21 is left out and i = 18, 15, ..., 0 remain, seven entries.
    const auto rest =
        store
            ->find(f, 100, std::make_pair(LogStore::storedTime(either[4].time), qint64(0)), &status)
            .entries;
    ASSERT_EQ(rest.size(), 7);
    EXPECT_EQ(rest[0].id, either[5].id);
    f.technician = QStringLiteral("Jana");
    EXPECT_EQ(store->count(f, &status), 8); // i = 12, 15, ..., 27 and the two
    EXPECT_EQ(store->count({}, &status), 32);

    // Pages: each the next after the last one's entry.
    const auto first = store->find({}, 10, {}, &status);
    // The first page holds entries 0 to 9 of the full list, so the second has to begin with entry
    // 10, with none repeated or left out.
    const auto second = store->find(
        {}, 10, std::make_pair(LogStore::storedTime(first.entries.last().time), first.seqs.last()),
        &status);
    EXPECT_EQ(second.entries[0].id, everything[10].id);

    EXPECT_EQ(store->distinct(QStringLiteral("transmitter"), &status),
              QStringList({QStringLiteral("T0"), QStringLiteral("T1"), QStringLiteral("T2"),
                           QStringLiteral("T9")}));
    EXPECT_EQ(store->distinct(QStringLiteral("technician"), &status),
              QStringList({QStringLiteral("Jana"), QStringLiteral("Petr")}));
}

// One database passes through four states: version 1, the current version, version 5 that still
// admits this program, and version 99 that does not. Each block closes its store before the next
// one opens the database.
TEST_P(Both, OlderSchemaIsMigratedNewerIsRefusedAndEntriesGoElsewhere)
{
    StoreStatus status;
    Entry old = sample(QStringLiteral("před migrací"));
    {
        // The second argument holds the schema at version 1, so that the plain open further down
        // has something to migrate.
        auto v1 = rig->open(&status, 1);
        ASSERT_TRUE(v1) << qPrintable(problemText(status));
        EXPECT_EQ(v1->schemaVersion(), 1);
        // An entry as version 1 kept it.
        QSqlQuery q(v1->database());
        q.prepare(QStringLiteral(
            "INSERT INTO logbook_entries (id, at_utc, utc_offset, technician, computer, program, "
            "port, port_by_id, transmitter, operation, written, before_values, outcome, "
            "link_outcome, step, message, finished_utc, corrects) VALUES (?, "
            "'2026-01-01T07:00:00.000Z', 3600, 'Petr', 'pc', 'TK4_KONF 0.1.0', 'COM1', '', ?, "
            "'Zápis K_sondy', '{}', '{}', 'done', '', '', '', '2026-01-01T07:00:01.000Z', '')"));
        q.addBindValue(old.id);
        q.addBindValue(old.transmitter);
        ASSERT_TRUE(q.exec()) << qPrintable(q.lastError().text());
    }
    {
        // Opening the store is what migrates it; there is no separate call.
        auto current = rig->open(&status);
        ASSERT_TRUE(current) << qPrintable(problemText(status));
        EXPECT_EQ(current->schemaVersion(), LogStore::SchemaVersion);
        const Entry migrated = current->byId(old.id, &status);
        EXPECT_EQ(migrated.transmitter, QStringLiteral("před migrací"));
        EXPECT_EQ(migrated.outcome, Outcome::Done);
        // The version 1 row was inserted without a result, so the migrated entry has to come back
        // with an empty one.
        EXPECT_TRUE(migrated.result.isEmpty());
        // 07:00 UTC with the stored offset of 3600 seconds reads as 08:00 at +01:00.
        EXPECT_EQ(isoTimeWithOffset(migrated.time),
                  QStringLiteral("2026-01-01T08:00:00.000+01:00"));
        QSqlQuery q(current->database());
        EXPECT_FALSE(q.exec(QStringLiteral("DELETE FROM logbook_entries"))); // version 2's rule
        EXPECT_FALSE(q.exec(QStringLiteral("DELETE FROM logbook_rows")));
        // A newer program's change that this one does not need: it keeps writing.
        EXPECT_TRUE(q.exec(QStringLiteral("UPDATE logbook_schema SET version = 5")));
    }
    {
        Logbook logbook(rig->settings, QStringLiteral("test"));
        Entry e = sample(QStringLiteral("schéma 5"));
        EXPECT_TRUE(logbook.record(e));
        settle(logbook);
        auto current = rig->open(&status);
        ASSERT_TRUE(current) << qPrintable(problemText(status));
        EXPECT_EQ(current->byId(e.id, &status).transmitter, QStringLiteral("schéma 5"));
        QSqlQuery q(current->database());
        // This time min_writer is raised along with the version. Version 5 alone did not stop the
        // program from writing; a min_writer of 99 does.
        EXPECT_TRUE(
            q.exec(QStringLiteral("UPDATE logbook_schema SET version = 99, min_writer = 99")));
    }
    EXPECT_FALSE(rig->open(&status));
    EXPECT_EQ(status.problem, StoreProblem::NewerSchema);
    EXPECT_TRUE(problemText(status).contains(QStringLiteral("aktualizujte program")));

    Logbook logbook(rig->settings, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("novější schéma"));
    logbook.record(e);
    // deliverNow makes sure that a delivery has been tried before problem() is read. Its failure
    // does not touch the entry, which the journal already holds.
    if (rig->settings.useServer) {
        EXPECT_FALSE(logbook.deliverNow(30000));
    }
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("novější verzi schématu (99)")))
        << qPrintable(logbook.problem());
    // With a server the local journal is still usable and keeps the entry. With SQLite the refused
    // file is the journal itself, so the entry goes to the spare file.
    const QString elsewhere = rig->settings.useServer ? rig->settings.localPath
                                                      : spareLogbookPath(rig->settings.localPath);
    // The user reads the path in the system's form (backslashes on Windows).
    EXPECT_TRUE(logbook.problem().contains(QDir::toNativeSeparators(elsewhere)))
        << qPrintable(logbook.problem());
    EXPECT_EQ(logbook.waitingCount(), 1);
    auto kept = LogStore::openSqlite(elsewhere, &status);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->byId(e.id, &status).transmitter, QStringLiteral("novější schéma"));
}

TEST_P(Both, KillNineDuringTheEntriesLosesNoneReportedDone)
{
    // 100000 entries without a pause are far more than the helper gets through before the fortieth
    // "done", so the kill meets it while it is writing.
    HelperRun run(argumentsFor(*rig, 100000, 0));
    ASSERT_TRUE(run.waitFor([&] { return run.done.size() >= 40; })) << run.done.size();
#ifdef Q_OS_WIN
    run.process.kill(); // TerminateProcess: no chance to finish anything, as SIGKILL
#else
    ::kill(pid_t(run.process.processId()), SIGKILL);
#endif
    // The process has to be gone before its journal is opened again. Lines it printed before the
    // kill can still be added to `done` here, and they count as promises too.
    run.process.waitForFinished();
    {
        // What the killed program had stored waits in its journal and goes out with the next.
        Logbook next(rig->settings, QStringLiteral("test"));
        settle(next);
    }
    StoreStatus status;
    auto store = rig->open(&status);
    ASSERT_TRUE(store) << qPrintable(problemText(status));
    const QList<Entry> kept = all(*store);
    QSet<QString> ids;
    int started = 0;
    for (const Entry &e : kept) {
        ids.insert(e.id);
        started += e.outcome == Outcome::Started;
    }
    // This is the guarantee under test: an id that was reported done has to be in the store.
    for (const QString &id : run.done)
        EXPECT_TRUE(ids.contains(id)) << qPrintable(id);
    EXPECT_LE(started, 1); // at most the one in flight, and that one truthfully unfinished
    // There may be more entries than reported ids, because the kill can fall between storing an
    // entry and printing its line.
    EXPECT_GE(kept.size(), run.done.size());
}

TEST_P(Both, TwoWritersAtOnceKeepEveryEntryOnce)
{
    // The constructor starts the process, so both helpers are running before the first finish()
    // waits. They share one journal and, with a server, one database.
    HelperRun a(argumentsFor(*rig, 150, 0));
    HelperRun b(argumentsFor(*rig, 150, 0));
    ASSERT_TRUE(a.finish());
    ASSERT_TRUE(b.finish());
    // The condition does not come true, so this only runs the event loop for a moment and lets
    // output that is still pending reach `done`.
    a.waitFor([] { return false; }, 1);
    StoreStatus status;
    auto store = rig->open(&status);
    ASSERT_TRUE(store);
    const QList<Entry> kept = all(*store);
    EXPECT_EQ(kept.size(), 300);
    QSet<QString> ids;
    for (const Entry &e : kept) {
        ids.insert(e.id);
        EXPECT_EQ(e.outcome, Outcome::Done);
    }
    // 300 entries with 300 different ids: none is missing and none was stored twice.
    EXPECT_EQ(ids.size(), 300);
    EXPECT_EQ(a.done.size() + b.done.size(), 300);
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameter, so
// engineName has to keep to these.
INSTANTIATE_TEST_SUITE_P(Engines, Both, testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto &info) { return engineName(info.param).toStdString(); });
