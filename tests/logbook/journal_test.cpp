// The journal as evidence: delivery marks exactly what it sent (the race with an outcome
// forced), a damaged page is told and the file can be set aside, a row the server refuses for
// good is set aside while the rest flows, a silent server keeps nobody waiting, the server's
// roles let a technician only append and read, and the hash chain finds an edit by the
// database's superuser on both engines; a server whose certificate a wrong authority is given
// for is told as such, and its entries wait on this computer.
#include "logbookfill.h"
#include "logbookrig.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

using namespace tk4::logbook;
using tk4test::Engine;
using tk4test::LogbookRig;

namespace {

Entry sample(const QString &transmitter)
{
    Entry e = Entry::create(QStringLiteral("Zápis K_sondy"));
    e.port = QStringLiteral("/dev/ttyUSB0");
    e.transmitter = transmitter;
    e.written.insert(QStringLiteral("probe_constant"), singleField(1.25f, 1.25));
    return e;
}

class ServerRig : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!rig.available())
            GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
    }
    bool admin(const QString &sql) { return rig.cluster->admin(rig.database, sql); }
    LogbookRig rig{Engine::Postgres};
};

// The server set up by an administrator, and a technician's login of its own.
class Roles : public ServerRig
{
protected:
    void SetUp() override
    {
        ServerRig::SetUp();
        if (IsSkipped())
            return;
        // The roles are the cluster's, shared by the tests running at once in databases of
        // their own; an advisory lock belongs to one database, so the lock that lets one test
        // set them up at a time is held in the database "postgres", by a session of its own,
        // until the script (one session, as psql runs it) has ended.
        const QString lockName = QStringLiteral("roles-lock-") + rig.database;
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), lockName);
            lock.setHostName(rig.cluster->dir);
            lock.setPort(rig.cluster->port);
            lock.setDatabaseName(QStringLiteral("postgres"));
            lock.setUserName(QStringLiteral("tk4"));
            ASSERT_TRUE(lock.open()) << qPrintable(lock.lastError().text());
            QSqlQuery q(lock);
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_lock(4031)")));
            const bool set = admin(LogStore::serverSetupStatements().join(QStringLiteral(";\n")));
            q.exec(QStringLiteral("SELECT pg_advisory_unlock(4031)"));
            q.finish();
            lock.close();
            ASSERT_TRUE(set);
        }
        QSqlDatabase::removeDatabase(lockName);
        technician = QStringLiteral("jana_%1").arg(rig.database);
        ASSERT_TRUE(admin(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles "
                                         "WHERE rolname = '%1') THEN CREATE ROLE %1 LOGIN IN "
                                         "ROLE tk4_technician; END IF; END $$")
                              .arg(technician)));
        rig.settings.server.user = technician;
    }
    QString technician;
};

// A server that accepts connections and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                m_held << s;
        });
    }
    int port() const { return m_server.serverPort(); }
    int accepted() const { return int(m_held.size()); }
    // Ends the silence: the server goes away, its listener first, so that an attempt started
    // meanwhile is refused at once instead of being held.
    void hangUp()
    {
        m_server.close();
        for (QTcpSocket *s : std::as_const(m_held))
            s->abort();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST_F(ServerRig, DeliveryMarksExactlyTheRowsItSentWhenAnOutcomeComesInBetween)
{
    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("závod"));
    ASSERT_TRUE(logbook.begin(e));
    // The outcome is stored while the courier holds the start it has read but not marked.
    bool forced = false;
    logbook.courier()->betweenReadAndMark = [&] {
        if (forced)
            return;
        forced = true;
        StoreStatus status;
        auto journal = LogStore::openSqlite(rig.settings.localPath, &status);
        Entry done = e;
        done.outcome = Outcome::Done;
        done.finished = QDateTime::currentDateTime();
        ASSERT_TRUE(journal && journal->put(done, Delivery::Waiting, &status));
    };
    logbook.deliverNow(30000);
    logbook.courier()->betweenReadAndMark = {};
    ASSERT_TRUE(forced);
    // The outcome was not marked with the start it came after: it went out too.
    EXPECT_EQ(logbook.waitingCount(), 0);
    EXPECT_TRUE(logbook.problem().isEmpty()) << qPrintable(logbook.problem());
    StoreStatus status;
    auto server = rig.open(&status);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->byId(e.id, &status).outcome, Outcome::Done);
}

TEST_F(ServerRig, ARowTheServerRefusesIsSetAsideToldAndSentAgainOnlyOnRequest)
{
    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry first = sample(QStringLiteral("první"));
    logbook.record(first);
    ASSERT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
    // The server refuses one transmitter's rows for good; the others go on.
    ASSERT_TRUE(admin(QStringLiteral("ALTER TABLE logbook_rows ADD CONSTRAINT no_bad CHECK "
                                     "(transmitter <> 'odmítnutý')")));
    Entry bad = sample(QStringLiteral("odmítnutý"));
    Entry good = sample(QStringLiteral("další"));
    logbook.record(bad);
    logbook.record(good);
    EXPECT_FALSE(logbook.deliverNow(30000));
    EXPECT_TRUE(logbook.problem().contains(bad.id))
        << qPrintable(logbook.problem()) << qPrintable(bad.id);
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("stranou")));
    EXPECT_EQ(logbook.setAsideRows().size(), 2); // its start and its outcome
    StoreStatus status;
    auto server = rig.open(&status);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->byId(good.id, &status).transmitter, QStringLiteral("další"));
    EXPECT_TRUE(server->byId(bad.id, &status).id.isEmpty());
    // Not retried by itself.
    EXPECT_FALSE(logbook.deliverNow(30000));
    EXPECT_EQ(logbook.setAsideRows().size(), 2);

    ASSERT_TRUE(admin(QStringLiteral("ALTER TABLE logbook_rows DROP CONSTRAINT no_bad")));
    EXPECT_TRUE(logbook.deliverNow(30000, true)) << qPrintable(logbook.problem());
    EXPECT_EQ(server->byId(bad.id, &status).outcome, Outcome::Done);
    EXPECT_TRUE(logbook.setAsideRows().isEmpty());
}

TEST_F(Roles, ATechnicianOnlyAppendsAndReadsAndTheServerStampsTheLogin)
{
    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("role"));
    logbook.record(e);
    ASSERT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
    StoreStatus status;
    auto own = rig.open(&status);
    ASSERT_TRUE(own) << qPrintable(problemText(status));
    EXPECT_EQ(own->byId(e.id, &status).transmitter, QStringLiteral("role"));
    QSqlQuery q(own->database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT server_user, server_time, technician FROM "
                                      "logbook_rows ORDER BY seq")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), technician);
    EXPECT_TRUE(q.value(1).toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Jana Nováková"));
    for (const char *sql :
         {"INSERT INTO logbook_rows (entry_id, kind, at_utc, utc_offset, technician, computer, "
          "program, port, port_by_id, transmitter, operation, written, before_values, corrects, "
          "outcome, link_outcome, step, message, finished_utc, result, server_user, server_time, "
          "content_hash, row_hash) SELECT 'x', kind, at_utc, utc_offset, 'jiný', computer, "
          "program, port, port_by_id, transmitter, operation, written, before_values, corrects, "
          "outcome, link_outcome, step, message, finished_utc, result, 'jiný', server_time, "
          "content_hash, row_hash FROM logbook_rows LIMIT 1",
          "UPDATE logbook_rows SET transmitter = 'x'", "DELETE FROM logbook_rows",
          "TRUNCATE logbook_rows", "ALTER TABLE logbook_rows DISABLE TRIGGER ALL",
          "DROP TRIGGER logbook_rows_kept ON logbook_rows", "CREATE TABLE logbook_stray (x int)",
          "UPDATE logbook_schema SET version = 1"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(q.exec(QString::fromUtf8(sql)));
        EXPECT_EQ(q.lastError().nativeErrorCode(), QStringLiteral("42501"))
            << qPrintable(q.lastError().text());
    }
    // The right revoked: the entry stays on this computer, set aside and told as such.
    ASSERT_TRUE(admin(QStringLiteral("REVOKE EXECUTE ON FUNCTION logbook_append(text, text, "
                                     "text, integer, text, text, text, text, text, text, text, "
                                     "text, text, text, text, text, text, text, text, text) "
                                     "FROM tk4_technician")));
    Entry refused = sample(QStringLiteral("bez práva"));
    logbook.record(refused);
    EXPECT_FALSE(logbook.deliverNow(30000));
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("nedovolil zápis")))
        << qPrintable(logbook.problem());
    EXPECT_TRUE(logbook.problem().contains(refused.id));
    EXPECT_FALSE(logbook.setAsideRows().isEmpty());
    ASSERT_TRUE(admin(QStringLiteral("GRANT EXECUTE ON FUNCTION logbook_append(text, text, "
                                     "text, integer, text, text, text, text, text, text, text, "
                                     "text, text, text, text, text, text, text, text, text) "
                                     "TO tk4_technician")));
    EXPECT_TRUE(logbook.deliverNow(30000, true)) << qPrintable(logbook.problem());
    EXPECT_EQ(own->byId(refused.id, &status).transmitter, QStringLiteral("bez práva"));
}

TEST_F(Roles, ALoginWithoutTheSchemaIsToldToAskTheAdministrator)
{
    LogbookSettings elsewhere = rig.settings;
    elsewhere.server.database = QStringLiteral("postgres");
    Logbook logbook(elsewhere, QStringLiteral("test"));
    Entry e = sample(QStringLiteral("bez schématu"));
    EXPECT_TRUE(logbook.record(e));
    EXPECT_FALSE(logbook.deliverNow(30000));
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("setup-server")))
        << qPrintable(logbook.problem());
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("až bude příčina odstraněna")));
}

TEST_F(Roles, TheChainIsIntactAndAnEditByTheSuperuserIsFoundOnBothEngines)
{
    Logbook logbook(rig.settings, QStringLiteral("test"));
    QList<Entry> entries;
    for (int i = 0; i < 5; ++i) {
        entries << sample(QStringLiteral("řetěz %1").arg(i));
        logbook.begin(entries.last());
        logbook.finish(entries.last(), Outcome::Done);
    }
    ASSERT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
    StoreStatus status;
    auto server = rig.open(&status);
    auto journal = LogStore::openSqlite(rig.settings.localPath, &status);
    ASSERT_TRUE(server && journal);
    for (LogStore *store : {server.get(), journal.get()}) {
        const ChainCheck c = store->verify();
        EXPECT_TRUE(c.status.ok());
        EXPECT_FALSE(c.broken) << qPrintable(c.what);
        EXPECT_EQ(c.rows, 10);
        EXPECT_EQ(c.lastHash.size(), 64);
    }
    // The first row's hashes, computed here from the canonical form as documented.
    QSqlQuery q(journal->database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT entry_id, at_utc, utc_offset, written, "
                                      "content_hash, row_hash FROM logbook_rows ORDER BY seq "
                                      "LIMIT 1")));
    ASSERT_TRUE(q.next());
    const QString id = q.value(0).toString();
    QByteArray canonical = "tk4-logbook-row-1\n";
    auto field = [&](const char *name, const QString &value) {
        const QByteArray v = value.toUtf8();
        canonical += QByteArray(name) + '=' + QByteArray::number(v.size()) + ':' + v + '\n';
    };
    field("entry_id", id);
    field("kind", QStringLiteral("start"));
    field("at_utc", q.value(1).toString());
    field("utc_offset", q.value(2).toString());
    field("technician", QStringLiteral("Jana Nováková"));
    field("computer", computerName());
    field("program", QStringLiteral("test"));
    field("port", QStringLiteral("/dev/ttyUSB0"));
    field("port_by_id", QString());
    field("transmitter", QStringLiteral("řetěz 0"));
    field("operation", QStringLiteral("Zápis K_sondy"));
    field("written", q.value(3).toString());
    field("before_values", QStringLiteral("{}"));
    field("corrects", QString());
    field("outcome", QStringLiteral("started"));
    for (const char *empty : {"link_outcome", "step", "message", "finished_utc", "result",
                              "server_user", "server_time"})
        field(empty, QString());
    const QByteArray content =
        QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(q.value(4).toByteArray(), content);
    EXPECT_EQ(q.value(5).toByteArray(),
              QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    // The superuser edits the third row past the triggers; the walk finds that row.
    ASSERT_TRUE(admin(QStringLiteral(
        "SET session_replication_role = replica; UPDATE logbook_rows SET transmitter = "
        "'přepsáno' WHERE seq = (SELECT seq FROM logbook_rows ORDER BY seq OFFSET 2 LIMIT 1)")));
    const ChainCheck edited = server->verify();
    EXPECT_TRUE(edited.broken);
    EXPECT_EQ(edited.brokenEntry, entries[1].id);
    EXPECT_TRUE(edited.what.contains(QStringLiteral("změněn"))) << qPrintable(edited.what);
    // ... and on the file, with its triggers dropped.
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TRIGGER logbook_rows_kept")));
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM logbook_rows WHERE seq = (SELECT seq FROM "
                                      "logbook_rows ORDER BY seq LIMIT 1 OFFSET 4)")));
    const ChainCheck removed = journal->verify();
    EXPECT_TRUE(removed.broken);
    EXPECT_EQ(removed.brokenEntry, entries[2].id); // the row after the one removed
    EXPECT_TRUE(removed.what.contains(QStringLiteral("nenavazuje"))) << qPrintable(removed.what);
}

TEST_F(ServerRig, ASilentServerKeepsNoEntryAndNoTickWaiting)
{
    SilentServer silent;
    LogbookSettings settings = rig.settings;
    settings.server.host = QStringLiteral("127.0.0.1");
    settings.server.port = silent.port();
    settings.server.connectTimeoutS = 20;
    Logbook logbook(settings, QStringLiteral("test"));
    // A tick of 100 ms on this thread, as the repeated reading's timer is on the window's.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 widest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        widest = qMax(widest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(100);
    // The first entry sets the courier on its way to the server, which holds it silent.
    QList<Entry> entries;
    entries << sample(QStringLiteral("ticho 0"));
    ASSERT_TRUE(logbook.begin(entries.last()));
    for (int i = 0; i < 1000 && silent.accepted() == 0; ++i)
        spin(20);
    ASSERT_GE(silent.accepted(), 1) << qPrintable(logbook.problem());
    const quint64 passes = logbook.courier()->state().passes;
    logbook.finish(entries.last(), Outcome::Done);
    for (int i = 1; i < 20; ++i) {
        entries << sample(QStringLiteral("ticho %1").arg(i));
        ASSERT_TRUE(logbook.begin(entries.last()));
        spin(20);
        logbook.finish(entries.last(), Outcome::Done);
        spin(20);
    }
    // Every entry stored while the courier still waits for the server's first word (its
    // connect timeout is 20 s), and the ticks went on meanwhile.
    EXPECT_EQ(logbook.courier()->state().passes, passes);
    EXPECT_LT(widest, 5000);
    EXPECT_EQ(logbook.waitingCount(), 20);
    StoreStatus status;
    auto journal = LogStore::openSqlite(settings.localPath, &status);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->byId(entries.last().id, &status).outcome, Outcome::Done);
    silent.hangUp();
    EXPECT_TRUE(logbook.courier()->stop(30000));
}

TEST(JournalFile, ADamagedPageIsToldWithWhatWasReadAndTheFileCanBeSetAside)
{
    LogbookRig rig(Engine::Sqlite);
    {
        StoreStatus status;
        auto store = rig.open(&status);
        ASSERT_TRUE(store);
        QSqlQuery(store->database()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (int i = 0; i < 3000; ++i) {
            Entry e = sample(QStringLiteral("T%1").arg(i % 7));
            e.message = QString(200, QLatin1Char('x'));
            e.outcome = Outcome::Done;
            ASSERT_TRUE(store->put(e, Delivery::Kept, &status)) << qPrintable(status.detail);
        }
        QSqlQuery(store->database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // A page of the entries' rows in the middle of the file overwritten (a bad sector): the
    // middle one of the table's leaf pages (type 13) that hold a start row.
    damageMiddleLeaf(rig.settings.localPath, "Z\xC3\xA1pis K_sondy");
    StoreStatus status;
    auto store = rig.open(&status);
    ASSERT_TRUE(store) << qPrintable(problemText(status));
    EXPECT_EQ(store->quickCheck().problem, StoreProblem::Corrupt);
    int read = 0;
    std::optional<std::pair<QString, qint64>> after;
    for (;;) {
        const auto page = store->find({}, 500, after, &status);
        read += int(page.entries.size());
        if (!status.ok() || page.entries.size() < 500)
            break;
        after = std::make_pair(LogStore::storedTime(page.entries.last().time), page.seqs.last());
    }
    EXPECT_EQ(status.problem, StoreProblem::Corrupt);
    EXPECT_TRUE(problemText(status).contains(QStringLiteral("deník je poškozený")));
    EXPECT_LT(read, 3000);
    store.reset();

    // Without a server the logbook checks it on a thread of its own and tells it once back on
    // the caller's thread, with the offer to set it aside.
    {
        Logbook local(rig.settings, QStringLiteral("test"));
        QEventLoop told;
        QString message;
        QObject::connect(&local, &Logbook::problemChanged, [&](const QString &m) {
            message = m;
            told.quit();
        });
        QTimer::singleShot(60000, &told, &QEventLoop::quit);
        local.checkJournalLater();
        EXPECT_FALSE(local.journalDamaged()); // not before the caller's loop turns
        told.exec();
        EXPECT_TRUE(local.journalDamaged());
        EXPECT_TRUE(message.contains(QStringLiteral("Soubor lze odložit"))) << qPrintable(message);
    }

    // The courier checks the journal when it first opens it; the damaged file goes aside,
    // kept as it was, and a new journal starts.
    LogbookSettings server = rig.settings;
    server.useServer = true;
    server.server.host = QStringLiteral("/nonexistent");
    server.server.port = 1;
    Logbook logbook(server, QStringLiteral("test"));
    logbook.deliverNow(30000);
    EXPECT_TRUE(logbook.journalDamaged()) << qPrintable(logbook.problem());
    EXPECT_TRUE(logbook.problem().contains(QStringLiteral("poškozený")))
        << qPrintable(logbook.problem());
    const QByteArray damaged = [&] {
        QFile f(rig.settings.localPath);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }();
    QString aside, error;
    ASSERT_TRUE(logbook.setAsideDamagedFile(&aside, &error)) << qPrintable(error);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(kept.readAll(), QCryptographicHash::Sha256), damaged);
    Entry fresh = sample(QStringLiteral("nový"));
    EXPECT_TRUE(logbook.record(fresh));
    auto renewed = LogStore::openSqlite(rig.settings.localPath, &status);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->byId(fresh.id, &status).transmitter, QStringLiteral("nový"));
    EXPECT_TRUE(renewed->quickCheck().ok());
    // Its owner's alone.
    EXPECT_EQ(QFileInfo(rig.settings.localPath).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}

TEST(JournalFile, TheDataFolderIsFoundFromEveryThreadWithoutTouchingTheProgramsNames)
{
    const QString name = QCoreApplication::applicationName();
    const QString organization = QCoreApplication::organizationName();
    const QString expected = defaultLogbookPath();
    EXPECT_TRUE(expected.endsWith(QStringLiteral("/QD/TK4/logbook.sqlite")))
        << qPrintable(expected);
    QList<QThread *> threads;
    QAtomicInt wrong;
    for (int i = 0; i < 8; ++i) {
        threads << QThread::create([&] {
            for (int k = 0; k < 200; ++k) {
                if (defaultLogbookPath() != expected)
                    wrong.ref();
            }
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(wrong.loadRelaxed(), 0);
    EXPECT_EQ(QCoreApplication::applicationName(), name);
    EXPECT_EQ(QCoreApplication::organizationName(), organization);
}

TEST_F(ServerRig, ARefusedLoginSaysWhenThePasswordFileIsOpenToOthers)
{
    QTemporaryDir home;
    const QString pgpass = home.filePath(QStringLiteral("pgpass"));
    {
        QFile f(pgpass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:nikdo:heslo\n");
    }
    const QByteArray before = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(pgpass));
    ServerSettings wrong = rig.settings.server;
    wrong.user = QStringLiteral("nikdo");
    struct Case
    {
        QFileDevice::Permissions mode;
        StoreProblem expected;
        const char *text;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
         StoreProblem::PasswordFileOpen, "chmod 600"},
        {QFile::ReadOwner | QFile::WriteOwner, StoreProblem::LoginRefused, "odmítl přihlášení"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QFile::setPermissions(pgpass, c.mode));
        StoreStatus status;
        EXPECT_FALSE(LogStore::openServer(wrong, &status));
        EXPECT_EQ(status.problem, c.expected) << qPrintable(problemText(status));
        EXPECT_TRUE(problemText(status).contains(QString::fromUtf8(c.text)))
            << qPrintable(problemText(status));
    }
    if (before.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", before);
    // A CA file makes the server verified in full unless another mode is chosen; "prefer"
    // is told as what it is.
    ServerSettings withCa;
    EXPECT_EQ(withCa.effectiveSslMode(), QStringLiteral("prefer"));
    withCa.caFile = QStringLiteral("/etc/ssl/tk4-ca.crt");
    EXPECT_EQ(withCa.effectiveSslMode(), QStringLiteral("verify-full"));
    EXPECT_EQ(sslModeText(QStringLiteral("prefer")), QStringLiteral("bez ověření serveru"));
}

// The server's certificate: a cluster of its own with TLS on 127.0.0.1 (TK4_TEST_PG_TLS_DIR)
// and two certificate authorities, the one that signed the server's certificate and another.
TEST(ServerTls, AWrongCaIsToldAsSuchWithWhereTheEntriesWaitAndTheRightOneConnects)
{
    const QString dir = qEnvironmentVariable("TK4_TEST_PG_TLS_DIR");
    const std::optional<tk4test::PgCluster> cluster =
        dir.isEmpty() ? std::nullopt : tk4test::PgCluster::inFolder(dir);
    if (!cluster)
        GTEST_SKIP() << "no PostgreSQL test cluster with TLS (TK4_TEST_PG_TLS_DIR): run through "
                        "CTest";
    LogbookRig rig(Engine::Sqlite);
    rig.settings.useServer = true;
    ServerSettings &server = rig.settings.server;
    server = cluster->server(QStringLiteral("tk4"));
    server.host = QStringLiteral("127.0.0.1");
    const QString rightCa = dir + QStringLiteral("/ca.crt");
    const QString otherCa = dir + QStringLiteral("/other-ca.crt");
    struct Case
    {
        QString caFile;
        const char *sslMode; // empty: the default with a CA file (verify-full)
        StoreProblem expected;
    } cases[] = {
        {otherCa, "", StoreProblem::WrongCa},
        {otherCa, "verify-ca", StoreProblem::WrongCa},
        {rightCa, "", StoreProblem::None},
        {rightCa, "verify-ca", StoreProblem::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.caFile, c.sslMode).toStdString());
        ServerSettings s = server;
        s.caFile = c.caFile;
        s.sslMode = QString::fromUtf8(c.sslMode);
        StoreStatus status;
        auto store = LogStore::openServer(s, &status);
        EXPECT_EQ(status.problem, c.expected) << qPrintable(problemText(status));
        if (c.expected == StoreProblem::WrongCa) {
            EXPECT_TRUE(problemText(status).contains(
                QStringLiteral("nelze ověřit zadanou certifikační autoritou")))
                << qPrintable(problemText(status));
            continue;
        }
        ASSERT_TRUE(store);
        QSqlQuery q(store->database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = "
                                          "pg_backend_pid()")) &&
                    q.next());
        EXPECT_TRUE(q.value(0).toBool());
    }

    // An entry made with the wrong CA stays in the journal and waits for the cause to go; with
    // the right one it is delivered.
    server.sslMode.clear();
    server.caFile = otherCa;
    Entry e = sample(QStringLiteral("TLS"));
    {
        Logbook logbook(rig.settings, QStringLiteral("test"));
        EXPECT_TRUE(logbook.record(e));
        EXPECT_FALSE(logbook.deliverNow(30000));
        const QString told = logbook.problem();
        EXPECT_TRUE(told.contains(QStringLiteral("certifikační autoritou"))) << qPrintable(told);
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(rig.settings.localPath)))
            << qPrintable(told);
        EXPECT_TRUE(told.contains(QStringLiteral("až bude příčina odstraněna")))
            << qPrintable(told);
        EXPECT_EQ(logbook.waitingCount(), 1);
    }
    server.caFile = rightCa;
    Logbook logbook(rig.settings, QStringLiteral("test"));
    EXPECT_TRUE(logbook.deliverNow(30000)) << qPrintable(logbook.problem());
    EXPECT_EQ(logbook.waitingCount(), 0);
    StoreStatus status;
    auto store = LogStore::openServer(server, &status);
    ASSERT_TRUE(store) << qPrintable(problemText(status));
    EXPECT_EQ(store->byId(e.id, &status).transmitter, QStringLiteral("TLS"));
}
