// tk4ctl log on a logbook longer than a page: the table comes a page at a time, newest first,
// its columns in line from the first row to the last, the widest value being on the last page;
// and the transmitter's name in any case. A damaged file shows what can be read and says why
// the rest is not; --verify names the row where an edited journal breaks its chain; the SQL
// of --setup-server goes through psql into an empty database and gives the roles.
#include "logbookfill.h"
#include "logbookrig.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

using namespace tk4::logbook;

namespace {

// tk4ctl with a scratch home of its own: its journal is in the default place.
struct Ctl
{
    Ctl()
    {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        QDir().mkpath(home.filePath(QStringLiteral("data/QD/TK4")));
    }
    QString journal() const { return home.filePath(QStringLiteral("data/QD/TK4/logbook.sqlite")); }
    struct Result
    {
        int status = -1;
        QString out, err;
    };
    Result run(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TK4CTL_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir home;
    QProcessEnvironment env;
};

} // namespace

TEST(CtlLog, ALongTableComesAPageAtATimeInStraightColumns)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("data/QD/TK4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        StoreStatus status;
        auto store = LogStore::openSqlite(folder + QStringLiteral("/logbook.sqlite"), &status);
        ASSERT_TRUE(store);
        fillLogbook(*store, 2500);
        Entry oldest = Entry::create(QStringLiteral("Zápis poznámky"));
        oldest.time = QDateTime::fromSecsSinceEpoch(1767225600 - 3600).toOffsetFromUtc(3600);
        oldest.transmitter = QStringLiteral("Kotelna s velmi dlouhým jménem");
        oldest.outcome = Outcome::Done;
        ASSERT_TRUE(store->put(oldest, Delivery::Kept, &status));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    auto log = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TK4CTL_PROGRAM), QStringList{QStringLiteral("log")} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QString::fromUtf8(p.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // The transmitter in any case: TK4-3 is i = 3, 13, ..., 2493.
    EXPECT_EQ(
        log({QStringLiteral("--json"), QStringLiteral("--transmitter"), QStringLiteral("tk4-3")})
            .size(),
        250);
    const QStringList lines = log({});
    ASSERT_EQ(lines.size(), 1 + 2501);
    const qsizetype column = lines[0].indexOf(QStringLiteral("operation"));
    ASSERT_GT(column, 0);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2026-01-02T18:39:00.000+01:00"))) // i = 2499
        << lines[1].toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Kotelna s velmi dlouhým jménem")));
    for (qsizetype i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].indexOf(QStringLiteral("Zápis "), 29), column) << i;
}

TEST(CtlLog, ADamagedFileShowsWhatCanBeReadAndSaysItIsDamaged)
{
    Ctl ctl;
    {
        StoreStatus status;
        auto store = LogStore::openSqlite(ctl.journal(), &status);
        ASSERT_TRUE(store);
        fillLogbook(*store, 3000);
        QSqlQuery(store->database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    damageMiddleLeaf(ctl.journal(), "Z\xC3\xA1pis K_sondy");
    struct Case
    {
        QStringList args;
        int heading; // lines before the entries
    } cases[] = {{{QStringLiteral("log")}, 1},
                 {{QStringLiteral("log"), QStringLiteral("--json")}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Ctl::Result r = ctl.run(c.args);
        EXPECT_EQ(r.status, 1);
        const qsizetype shown = r.out.count(QLatin1Char('\n')) - c.heading;
        EXPECT_GT(shown, 0) << qPrintable(r.err);
        EXPECT_LT(shown, 3000);
        EXPECT_TRUE(r.err.contains(QStringLiteral("deník je poškozený"))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("beyond the %1 entries shown").arg(shown)))
            << qPrintable(r.err);
    }
}

TEST(CtlLog, VerifyNamesTheEntryWhereAnEditedJournalBreaksItsChain)
{
    // Three entries, each a start row and an outcome row; the file's triggers dropped, as an
    // editor of the file can, and one row changed or removed.
    struct Case
    {
        const char *edit;
        int brokenRow; // the row the walk stops at, and its entry
        int brokenEntry;
        const char *what;
    } cases[] = {
        {"UPDATE logbook_rows SET transmitter = 'přepsáno' WHERE seq = 3", 3, 1, "změněn"},
        {"DELETE FROM logbook_rows WHERE seq = 4", 5, 2, "nenavazuje"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edit);
        Ctl ctl;
        {
            StoreStatus status;
            auto store = LogStore::openSqlite(ctl.journal(), &status);
            ASSERT_TRUE(store);
            fillLogbook(*store, 3);
            QSqlQuery q(store->database());
            for (const char *sql :
                 {"DROP TRIGGER logbook_rows_fixed", "DROP TRIGGER logbook_rows_kept", c.edit})
                ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
        }
        const Ctl::Result r = ctl.run({QStringLiteral("log"), QStringLiteral("--verify")});
        EXPECT_EQ(r.status, 1) << qPrintable(r.err);
        const QString entry = QStringLiteral("%1-0000-4000-8000-000000000000")
                                  .arg(c.brokenEntry, 8, 16, QLatin1Char('0'));
        EXPECT_TRUE(r.out.contains(QStringLiteral("BROKEN at row %1 ").arg(c.brokenRow)))
            << qPrintable(r.out);
        EXPECT_TRUE(r.out.contains(QStringLiteral("(entry %1)").arg(entry))) << qPrintable(r.out);
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.what))) << qPrintable(r.out);
    }
}

TEST(CtlLog, TheSetupSqlGoesThroughPsqlIntoAnEmptyDatabaseAndGivesTheRoles)
{
    const std::optional<tk4test::PgCluster> cluster = tk4test::PgCluster::fromEnvironment();
    if (!cluster)
        GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
    Ctl ctl;
    const Ctl::Result printed = ctl.run({QStringLiteral("log"), QStringLiteral("--setup-server")});
    ASSERT_EQ(printed.status, 0) << qPrintable(printed.err);
    const QString database =
        QStringLiteral("s_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
    ASSERT_TRUE(cluster->admin(QStringLiteral("postgres"),
                               QStringLiteral("CREATE DATABASE %1").arg(database)));
    // As the printed text says: psql, stopping at the first error. The roles are the
    // cluster's: the tests that set them up take turns under one advisory lock.
    const QString bin =
        qEnvironmentVariable("TK4_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin"));
    QProcess psql;
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), database);
        lock.setHostName(cluster->dir);
        lock.setPort(cluster->port);
        lock.setDatabaseName(QStringLiteral("postgres"));
        lock.setUserName(QStringLiteral("tk4"));
        ASSERT_TRUE(lock.open());
        QSqlQuery q(lock);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_advisory_lock(4031)")));
        psql.start(bin + QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), cluster->dir,
                    QStringLiteral("-p"), QString::number(cluster->port), QStringLiteral("-U"),
                    QStringLiteral("tk4"), QStringLiteral("-d"), database});
        psql.write(printed.out.toUtf8());
        psql.closeWriteChannel();
        EXPECT_TRUE(psql.waitForFinished(120000));
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(4031)"));
        q.finish();
        lock.close();
    }
    QSqlDatabase::removeDatabase(database);
    EXPECT_EQ(psql.exitCode(), 0);
    const QString errors = QString::fromUtf8(psql.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("ERROR"))) << qPrintable(errors);

    // The owner logs in nowhere and owns the tables and the function; a technician's role
    // reads and calls the function, and no more.
    const QString checks = QStringLiteral(
        "DO $$ BEGIN "
        "IF (SELECT rolcanlogin FROM pg_roles WHERE rolname = 'tk4_owner') THEN "
        "RAISE 'tk4_owner may log in'; END IF; "
        "IF EXISTS (SELECT 1 FROM pg_tables WHERE tablename LIKE 'logbook%' AND tableowner <> "
        "'tk4_owner') THEN RAISE 'a table of another owner'; END IF; "
        "IF (SELECT pg_get_userbyid(proowner) FROM pg_proc WHERE proname = 'logbook_append') <> "
        "'tk4_owner' OR NOT (SELECT prosecdef FROM pg_proc WHERE proname = 'logbook_append') "
        "THEN RAISE 'logbook_append is not the owner''s security definer'; END IF; "
        "IF NOT has_function_privilege('tk4_technician', (SELECT oid FROM pg_proc WHERE proname "
        "= 'logbook_append'), 'EXECUTE') THEN RAISE 'no EXECUTE'; END IF; "
        "IF has_function_privilege('public', (SELECT oid FROM pg_proc WHERE proname = "
        "'logbook_append'), 'EXECUTE') THEN RAISE 'EXECUTE for everyone'; END IF; "
        "IF NOT has_table_privilege('tk4_technician', 'logbook_rows', 'SELECT') THEN "
        "RAISE 'no SELECT'; END IF; "
        "IF has_table_privilege('tk4_technician', 'logbook_rows', "
        "'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') THEN "
        "RAISE 'more than SELECT'; END IF; "
        "IF has_schema_privilege('tk4_technician', 'public', 'CREATE') THEN "
        "RAISE 'CREATE in the schema'; END IF; "
        "END $$");
    EXPECT_TRUE(cluster->admin(database, checks));
    // A technician's login appends through the program.
    const QString login = QStringLiteral("petr_%1").arg(database);
    ASSERT_TRUE(cluster->admin(database, QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE "
                                                        "tk4_technician")
                                             .arg(login)));
    {
        ServerSettings server = cluster->server(database);
        server.user = login;
        StoreStatus status;
        auto store = LogStore::openServer(server, &status);
        ASSERT_TRUE(store) << qPrintable(problemText(status));
        fillLogbook(*store, 1);
        EXPECT_EQ(store->verify().rows, 2);
    }
    cluster->admin(QStringLiteral("postgres"),
                   QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database));
    cluster->admin(QStringLiteral("postgres"), QStringLiteral("DROP ROLE %1").arg(login));
}
