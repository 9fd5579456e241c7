// The register and a transmitter's page read from logbooks built here, on SQLite and on the
// throwaway PostgreSQL cluster; identities' faults; the server away; tk4ctl register and
// history.
#include "certificate.h"
#include "logbookrig.h"
#include "logbooksource.h"
#include "registerfixture.h"
#include "transmitterregister.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTimeZone>
#include <QTimer>

#include <cmath>
#include <random>

using namespace tk4::registry;
using tk4::logbook::Entry;
using tk4::logbook::Logbook;
using tk4test::Engine;
using tk4test::LogbookRig;

namespace {

using namespace registertest;

const RegisterRow *rowOf(const Register &reg, const QString &tag)
{
    for (const RegisterRow &r : reg.rows) {
        if (r.tag == tag)
            return &r;
    }
    return nullptr;
}

} // namespace

class RegisterOnEngine : public testing::TestWithParam<Engine>
{
};

TEST_P(RegisterOnEngine, RowsPageAndFaults)
{
    LogbookRig rig(GetParam());
    if (!rig.available())
        GTEST_SKIP() << "no PostgreSQL cluster (TK4_TEST_PG_DIR)";
    Logbook logbook(rig.settings, QStringLiteral("test"));
    fill(logbook);
    // The identities are entries of the journal like any other: stored on this computer and,
    // with the team's server, delivered by the courier. (An entry that found the journal
    // held by the courier for too long waits beside it, and goes in now.)
    logbook.deliver();
    ASSERT_TRUE(logbook.deliverNow(30000)) << logbook.problem().toStdString();
    EXPECT_EQ(logbook.waitingCount(), 0);
    ASSERT_TRUE(logbook.problem().isEmpty()) << logbook.problem().toStdString();
    {
        tk4::logbook::StoreStatus status;
        auto journal = tk4::logbook::LogStore::openSqlite(logbook.localPath(), &status);
        ASSERT_TRUE(journal) << tk4::logbook::problemText(status).toStdString();
        tk4::logbook::Filter created;
        created.operation = operation::Created;
        EXPECT_EQ(journal->count(created, &status), 3);
    }
    tk4::logbook::LogStore *store = logbook.readStore();
    ASSERT_NE(store, nullptr);

    const RegisterSettings settings;
    const Register reg = readRegister(*store, settings, Today);
    ASSERT_TRUE(reg.problem.isEmpty()) << reg.problem.toStdString();
    ASSERT_EQ(reg.rows.size(), 3);

    const RegisterRow *kotelna = rowOf(reg, QStringLiteral("Kotelna 2"));
    ASSERT_NE(kotelna, nullptr);
    EXPECT_EQ(kotelna->serial, QStringLiteral("1001"));
    EXPECT_EQ(kotelna->customer, QStringLiteral("Teplárna Sever"));
    EXPECT_EQ(kotelna->measuringPoint, QStringLiteral("Kotel K2"));
    EXPECT_EQ(kotelna->probeSerial, QStringLiteral("P-1"));
    ASSERT_TRUE(kotelna->last);
    EXPECT_EQ(kotelna->last->verdict, Verdict::Passed);
    EXPECT_EQ(kotelna->due.lastPassing, Today.addDays(-20));
    EXPECT_EQ(kotelna->due.due, Today.addDays(-20).addMonths(6));
    EXPECT_EQ(kotelna->due.state, DueState::Ok);
    ASSERT_TRUE(kotelna->kNow);
    EXPECT_NEAR(*kotelna->kNow, 1.05, 1e-6); // written by hand after the last check
    EXPECT_TRUE(kotelna->remark.contains(QStringLiteral("K_sondy zapsána ručně")));
    // K found: 1, then 1/0.98 twice: +2.04 % since the first.
    ASSERT_TRUE(kotelna->health.kChangePercent);
    EXPECT_NEAR(*kotelna->health.kChangePercent, (1.0 / 0.98 - 1) * 100, 1e-9);

    const RegisterRow *tower = rowOf(reg, QStringLiteral("Chladicí věž"));
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->due.due, Today.addDays(-120).addMonths(3));
    EXPECT_EQ(tower->due.state, DueState::Overdue);
    ASSERT_TRUE(tower->last);
    EXPECT_EQ(tower->last->verdict, Verdict::Missing);
    EXPECT_TRUE(tower->remark.contains(QStringLiteral("výsledek poslední kalibrace")))
        << tower->remark.toStdString();
    // The second registration of 1002 is told, with both tags; nothing of it is lost.
    ASSERT_EQ(tower->conflicts.size(), 1);
    EXPECT_TRUE(tower->conflicts.first().contains(QStringLiteral("„Chladicí věž“")));
    EXPECT_TRUE(tower->conflicts.first().contains(QStringLiteral("„Věž B“")));

    const RegisterRow *store2 = rowOf(reg, QStringLiteral("TK4 sklad"));
    ASSERT_NE(store2, nullptr);
    EXPECT_FALSE(store2->registered);
    EXPECT_EQ(store2->due.state, DueState::Overdue);
    EXPECT_EQ(store2->intervalMonths, 6);
    EXPECT_EQ(reg.overdueCount(), 2);
    EXPECT_EQ(overdueText(reg.overdueCount()), QStringLiteral("2 převodníky po termínu kalibrace"));

    // The page of one, by its serial number: all of its history and its entries.
    QString problem;
    const auto page = readPage(*store, settings, QStringLiteral("1001"), Today, &problem);
    ASSERT_TRUE(page) << problem.toStdString();
    ASSERT_EQ(page->events.size(), 3);
    EXPECT_EQ(page->events[1].verdict, Verdict::Passed);
    EXPECT_NEAR(*page->events[1].kFound, 1.0 / 0.98, 1e-12);
    EXPECT_EQ(page->entries.size(), 6); // its registration, three calibrations, two writes
    EXPECT_EQ(page->entries.first().operation, QStringLiteral("Zápis K_sondy"));
    ASSERT_TRUE(page->row.kNow);
    EXPECT_NEAR(*page->row.kNow, 1.05, 1e-6);
    EXPECT_EQ(page->row.due.due, kotelna->due.due);
    EXPECT_FALSE(readPage(*store, settings, QStringLiteral("9999"), Today, &problem));
    EXPECT_EQ(problem, QStringLiteral("Převodník „9999“ není v evidenci ani v deníku."));

    // The certificate's next date and the wizard's health line with one more finding.
    EXPECT_EQ(intervalOf(*store, settings, QStringLiteral("Chladicí věž")), 3);
    EXPECT_EQ(nextCalibrationText(QDate(2026, 8, 31), true, 6),
              QStringLiteral("28. 2. 2027 (interval 6 měsíců)"));
    EXPECT_EQ(nextCalibrationText(QDate(2026, 8, 31), false, 6), QString());
    CalibrationEvent now;
    now.time = daysAgo(0);
    now.kFound = 1.10;
    const ProbeHealth h = healthWith(*store, settings, QStringLiteral("Kotelna 2"), now);
    ASSERT_TRUE(h.kChangePercent);
    EXPECT_NEAR(*h.kChangePercent, 10.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Engines, RegisterOnEngine,
                         testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return tk4test::engineName(info.param).toStdString();
                         });

TEST(Register, ProbeFollowsItsMoves)
{
    LogbookRig rig(Engine::Sqlite);
    Logbook logbook(rig.settings, QStringLiteral("test"));
    // P-7 is calibrated on A twice (K found 1.00, then 1.02 half a year later), then moves to
    // B, where it is found 1.04 after another half year: B's probe drifts +4 %/year.
    QList<Entry> entries = {
        identity(operation::Created, daysAgo(800), id("A1", "Linka A", "P-7", 6)),
        identity(operation::Created, daysAgo(800), id("B1", "Linka B", "P-9", 6)),
        calibration(QStringLiteral("Linka B"), daysAgo(700), 1.0, 10.0, std::nullopt),
        calibration(QStringLiteral("Linka A"),
                    QDateTime(Today.addDays(-600), QTime(12, 0), QTimeZone::utc()), 1.0, 0.0,
                    std::nullopt),
        calibration(QStringLiteral("Linka A"),
                    QDateTime(Today.addDays(-600), QTime(12, 0), QTimeZone::utc())
                        .addMSecs(qint64(0.5 * 365.25 * 86400000)),
                    1.0, 1.0 / 1.02 * 100 - 100, std::nullopt),
        identity(operation::ProbeChanged, daysAgo(300), id("A1", "Linka A", "", 6), {}, "B1"),
        identity(operation::ProbeChanged, daysAgo(300), id("B1", "Linka B", "P-7", 6), "A1"),
        calibration(QStringLiteral("Linka B"),
                    QDateTime(Today.addDays(-600), QTime(12, 0), QTimeZone::utc())
                        .addMSecs(qint64(1.0 * 365.25 * 86400000)),
                    1.0, 1.0 / 1.04 * 100 - 100, std::nullopt),
    };
    for (Entry &e : entries)
        logbook.record(e);
    const Register reg = readRegister(*logbook.readStore(), RegisterSettings{}, Today);
    const RegisterRow *b = rowOf(reg, QStringLiteral("Linka B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->probeSerial, QStringLiteral("P-7"));
    ASSERT_TRUE(b->health.driftPercentPerYear);
    EXPECT_NEAR(*b->health.driftPercentPerYear, 4.0, 1e-6);
    // B's own old probe (found 1/1.1) is not P-7's history.
    EXPECT_NEAR(*b->health.kFirst, 1.0, 1e-12);
    const RegisterRow *a = rowOf(reg, QStringLiteral("Linka A"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->probeSerial.isEmpty());
    EXPECT_FALSE(a->health.kFirst); // no finding since its probe left

    IdentityBook book(LogbookSource(*logbook.readStore()).identityChanges(nullptr));
    EXPECT_EQ(book.holderOfProbe(QStringLiteral("P-7")), QStringLiteral("B1"));
    EXPECT_EQ(book.refusalOfNew(id("A1", "Linka C", "", 0)),
              QStringLiteral("Výrobní číslo A1 už má převodník „Linka A“: převodník „Linka C“ "
                             "nelze zaevidovat se stejným číslem."));
    EXPECT_EQ(book.refusalOfNew(id("C1", "linka a", "", 0)),
              QStringLiteral("Označení „linka a“ už má převodník s výrobním číslem A1: převodník "
                             "C1 potřebuje jiné označení."));
    EXPECT_EQ(book.refusalOfNew(id("C1", "Linka C", "", 0)), QString());
}

TEST(Register, ServerAwayReadsThisComputersFile)
{
    LogbookRig rig(Engine::Sqlite);
    tk4::logbook::LogbookSettings settings = rig.settings;
    settings.useServer = true;
    settings.server.host = rig.folder(); // no server's socket there
    settings.server.port = 1;
    settings.server.database = QStringLiteral("tk4");
    settings.server.connectTimeoutS = 1;
    Logbook logbook(settings, QStringLiteral("test"));
    Entry e = identity(operation::Created, daysAgo(1), id("77", "Čerpadlo", "", 0));
    logbook.record(e); // kept in this computer's file, to be delivered
    std::unique_ptr<tk4::logbook::LogStore> local;
    bool incomplete = false;
    QString problem;
    tk4::logbook::LogStore *store = registerStore(logbook, local, &incomplete, &problem);
    ASSERT_NE(store, nullptr) << problem.toStdString();
    EXPECT_TRUE(incomplete);
    const Register reg = readRegister(*store, RegisterSettings{}, Today);
    ASSERT_EQ(reg.rows.size(), 1);
    EXPECT_EQ(reg.rows.first().tag, QStringLiteral("Čerpadlo"));
    EXPECT_EQ(reg.rows.first().due.state, DueState::Overdue);
}

namespace {

struct CtlRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CtlRun ctl(const QString &home, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(TK4CTL_PROGRAM), args);
    loop.exec();
    CtlRun r;
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QList<QJsonObject> lines(const QByteArray &out)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

} // namespace

TEST(Tk4ctl, RegisterAndHistory)
{
    LogbookRig rig(Engine::Sqlite);
    {
        Logbook logbook(rig.settings, QStringLiteral("test"));
        fill(logbook);
    }
    const QString home = rig.folder();
    {
        QSettings s(home + QStringLiteral("/config/QD/TK4.conf"), QSettings::IniFormat);
        rig.settings.save(s);
    }

    CtlRun r = ctl(home, {QStringLiteral("--json"), QStringLiteral("register")});
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    QList<QJsonObject> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 3);
    QJsonObject kotelna;
    for (const QJsonObject &o : rows) {
        if (o.value(QStringLiteral("tag")).toString() == QStringLiteral("Kotelna 2"))
            kotelna = o;
    }
    EXPECT_EQ(kotelna.value(QStringLiteral("serial")).toString(), QStringLiteral("1001"));
    EXPECT_EQ(kotelna.value(QStringLiteral("state")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(kotelna.value(QStringLiteral("due")).toString(),
              Today.addDays(-20).addMonths(6).toString(Qt::ISODate));
    EXPECT_EQ(kotelna.value(QStringLiteral("result")).toString(), QStringLiteral("passed"));
    EXPECT_TRUE(r.err.contains("2 transmitters overdue"));

    r = ctl(home,
            {QStringLiteral("--json"), QStringLiteral("register"), QStringLiteral("--overdue")});
    EXPECT_EQ(r.exitCode, 3);
    rows = lines(r.out);
    ASSERT_EQ(rows.size(), 2);
    for (const QJsonObject &o : rows)
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QStringLiteral("overdue"));

    // Kotelna 2 is due in about 160 days: within 200, not within 100.
    r = ctl(home,
            {QStringLiteral("register"), QStringLiteral("--due-within"), QStringLiteral("200")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.out.contains("Kotelna 2"));
    r = ctl(home,
            {QStringLiteral("register"), QStringLiteral("--due-within"), QStringLiteral("100")});
    EXPECT_FALSE(r.out.contains("Kotelna 2"));
    EXPECT_TRUE(r.out.contains("TK4 sklad"));

    r = ctl(home, {QStringLiteral("--json"), QStringLiteral("history"), QStringLiteral("1001")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject history = QJsonDocument::fromJson(r.out).object();
    const QJsonArray events = history.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 3);
    EXPECT_NEAR(events[1].toObject().value(QStringLiteral("k_after")).toDouble(), 1.0 / 0.98,
                1e-12);
    EXPECT_EQ(
        history.value(QStringLiteral("due")).toObject().value(QStringLiteral("state")).toString(),
        QStringLiteral("ok"));

    r = ctl(home, {QStringLiteral("history"), QStringLiteral("chladicí věž")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("missing"));

    r = ctl(home, {QStringLiteral("history"), QStringLiteral("nic")});
    EXPECT_EQ(r.exitCode, 1);
    r = ctl(home,
            {QStringLiteral("register"), QStringLiteral("--due-within"), QStringLiteral("-5")});
    EXPECT_EQ(r.exitCode, 2);
    r = ctl(home, {QStringLiteral("log"), QStringLiteral("--overdue")});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(Register, RemarksForTheWizardAndTheCertificate)
{
    LogbookRig rig(Engine::Sqlite);
    Logbook logbook(rig.settings, QStringLiteral("test"));
    fill(logbook);
    // Kotelna 2's probe was found 1, 1/0.98, 1/0.98; now 1.12 and passing: +12 % since the
    // first, beyond the 10 % limit; due again in 6 months.
    const QJsonObject result =
        QJsonDocument::fromJson(
            R"({"mode":"calibrate","as_found":{"deviation_percent":-8.9,"probe_constant":1.0204},
            "k_before":1.0204,"k_proposed":1.12,"k_after":1.12,"written":true,
            "tolerance_percent":1,"outcome":"passed"})")
            .object();
    const QStringList remarks = calibrationRemarks(logbook, QStringLiteral("Kotelna 2"), result);
    ASSERT_EQ(remarks.size(), 4) << remarks.join(" | ").toStdString();
    EXPECT_TRUE(remarks[0].startsWith(QStringLiteral("sonda stárne: K +")))
        << remarks[0].toStdString();
    EXPECT_TRUE(remarks[1].contains(QStringLiteral("změnila o +12.0 % (mez ±10 %)")))
        << remarks[1].toStdString();
    EXPECT_EQ(remarks[3], QStringLiteral("Příští kalibrace: %1 (interval 6 měsíců)")
                              .arg(dayText(Today.addMonths(6))));
    EXPECT_TRUE(
        calibrationRemarks(logbook, QStringLiteral("Kotelna 2"),
                           QJsonObject{{QStringLiteral("outcome"), QStringLiteral("failed")}})
            .filter(QStringLiteral("Příští kalibrace"))
            .isEmpty());

    tk4::CalibrationResult certified;
    certified.setRegisterRemarks(remarks);
    EXPECT_TRUE(tk4::certificateHtml(certified).contains(QStringLiteral("sonda stárne: K +")));

    // With the team's server set, one that takes the connection and never answers: the
    // wizard asks on the window's thread, so the remarks come from this computer's journal
    // at once; a wait for the server would outlast the test's own time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    tk4::logbook::LogbookSettings team = rig.settings;
    team.useServer = true;
    team.server.host = QStringLiteral("127.0.0.1");
    team.server.port = silent.serverPort();
    team.server.database = QStringLiteral("tk4");
    team.server.user = QStringLiteral("tk4");
    team.server.sslMode = QStringLiteral("disable");
    team.server.connectTimeoutS = 3600;
    Logbook onTeam(team, QStringLiteral("test"));
    EXPECT_EQ(calibrationRemarks(onTeam, QStringLiteral("Kotelna 2"), result), remarks);
}

TEST(Register, AResultIsKeptOnlyOnceItsEntryHasItsOutcome)
{
    LogbookRig rig(Engine::Sqlite);
    Logbook logbook(rig.settings, QStringLiteral("test"));
    Entry identityEntry = identity(operation::Created, daysAgo(30), id("5001", "Linka 5", "", 6));
    logbook.record(identityEntry);
    // A calibration under way: stored as started with what it knew then.
    Entry run = calibration(QStringLiteral("Linka 5"), daysAgo(1), 1.0, 0.2, 1.0 / 1.002);
    const QJsonObject finalResult = run.result;
    run.result.insert(QStringLiteral("outcome"), QStringLiteral("incomplete"));
    run.result.insert(QStringLiteral("problem"), QStringLiteral("under way"));
    logbook.begin(run);
    LogbookSource::forgetResults();
    Register reg = readRegister(*logbook.readStore(), RegisterSettings{}, Today);
    ASSERT_EQ(reg.rows.size(), 1);
    ASSERT_TRUE(reg.rows.first().last);
    EXPECT_EQ(reg.rows.first().last->verdict, Verdict::Missing);
    // Its outcome and final result: the register, opened again in the same run, says so.
    run.result = finalResult;
    logbook.finish(run, tk4::logbook::Outcome::Done);
    reg = readRegister(*logbook.readStore(), RegisterSettings{}, Today);
    ASSERT_TRUE(reg.rows.first().last);
    EXPECT_EQ(reg.rows.first().last->verdict, Verdict::Passed);
    EXPECT_EQ(reg.rows.first().due.due, Today.addDays(-1).addMonths(6));
}

// What the register reads of a stored result's text, written out by hand for each: the
// keys at the top and in as_found / as_left only, a text read as the whole document reads
// it (escapes, white space, an exponent), a value of another type or null as none, a text
// that is no JSON object as nothing stored.
TEST(Register, StoredResultKeysAsTheWholeDocumentHasThem)
{
    struct Case
    {
        const char *text;
        const char *outcome;
        const char *started;
        std::optional<double> kBefore;
        std::optional<double> asFound;
        std::optional<double> asLeft;
        bool written;
        bool empty;
    };
    const std::optional<double> none;
    const Case cases[] = {
        {R"({"mode":"calibrate","outcome":"passed","k_before":1.25,"started":"S1",
             "as_found":{"deviation_percent":-0.5,"probe_constant":1.25,"outcome":"x"},
             "as_left":{"deviation_percent":0.01},"written":true,
             "standard":{"name":"1413 µS/cm","k_before":9,"ids":[1,{"outcome":"no"},[]]}})",
         "passed", "S1", 1.25, -0.5, 0.01, true, false},
        {R"({"outcome":"pa\u0073sed","started":"a\"b\\c"})", "passed", "a\"b\\c", none, none, none,
         false, false},
        {R"({"note":"line\nnext \u00e9 \/","outcome":"failed","zero_us":0})", "failed", "", none,
         none, none, false, false},
        {R"({"outcome":null,"k_before":"1.2","written":"true","as_found":5,"mode":{"a":1}})", "",
         "", none, none, none, false, false},
        {" {\n\t\"outcome\" : \"passed\" ,\r\n \"k_before\" : 1.5e0, \"written\" : false }\n",
         "passed", "", 1.5, none, none, false, false},
        {R"({"as_found":{},"k_before":-0,"outcome":"incomplete"})", "incomplete", "", 0.0, none,
         none, false, false},
        {R"({"outcome":"passed",})", "", "", none, none, none, false, true},
        {R"({"outcome":"passed"} x)", "", "", none, none, none, false, true},
        {R"({"outcome":"passed","k_before":01})", "", "", none, none, none, false, true},
        {R"(["passed"])", "", "", none, none, none, false, true},
        {"", "", "", none, none, none, false, true},
        {"{}", "", "", none, none, none, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const StoredResult r = storedResultOf(QByteArray(c.text));
        EXPECT_EQ(r.outcome, QString::fromUtf8(c.outcome));
        EXPECT_EQ(r.started, QString::fromUtf8(c.started));
        EXPECT_EQ(r.kBefore, c.kBefore);
        EXPECT_EQ(r.asFoundDeviationPercent, c.asFound);
        EXPECT_EQ(r.asLeftDeviationPercent, c.asLeft);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(r.empty, c.empty);
    }
}

// The keys picked out of a result's text are what the whole document gives, on texts that
// differ from stored results by a few bytes: a seeded run of single-byte edits (insert,
// delete, replace with a character JSON gives a meaning, or any byte) on real results, the
// texts kept that are UTF-8 as the server's are.
TEST(Register, StoredResultKeysOfEditedTextsAsTheWholeDocumentHasThem)
{
    const QByteArray seeds[] = {
        R"({"mode":"calibrate","outcome":"passed","k_before":1.0204,"k_proposed":1.12,)"
        R"("k_after":1.12,"written":true,"tolerance_percent":1,"zero_us":0.5,"started":)"
        R"("2026-12-01T10:00:00.000Z","as_found":{"deviation_percent":-8.9,)"
        R"("probe_constant":1.0204},"as_left":{"deviation_percent":0.01},"problem":"",)"
        R"("standard":{"name":"KCl 1413 µS/cm","lot":"A-1","ids":[1,2.5,{"x":null}]}})",
        R"({"mode":"check","outcome":"failed","problem":"Měření se neustálilo \u00e9\n",)"
        R"("as_found":{"deviation_percent":1.5e0,"probe_constant":-0},"written":false})",
    };
    const QByteArray alphabet = QByteArrayLiteral("{}[]\",:\\u0123456789.-+eE tfn\x01\xc3\xa9");
    std::mt19937 random(2404);
    auto same = [](const StoredResult &a, const StoredResult &b) {
        return a.mode == b.mode && a.outcome == b.outcome && a.problem == b.problem &&
               a.started == b.started && a.written == b.written &&
               a.tolerancePercent == b.tolerancePercent && a.kBefore == b.kBefore &&
               a.kProposed == b.kProposed && a.kAfter == b.kAfter && a.zeroUs == b.zeroUs &&
               a.asFoundDeviationPercent == b.asFoundDeviationPercent &&
               a.asFoundProbeConstant == b.asFoundProbeConstant &&
               a.asLeftDeviationPercent == b.asLeftDeviationPercent && a.empty == b.empty;
    };
    int differing = 0;
    for (int i = 0; i < 20000 && differing < 5; ++i) {
        QByteArray text = seeds[i % 2];
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            const int at = int(random() % (text.size() + 1));
            const char c = random() % 4 == 0 ? char(random() % 256)
                                             : alphabet.at(int(random() % alphabet.size()));
            switch (random() % 3) {
            case 0:
                text.insert(at, c);
                break;
            case 1:
                if (at < text.size())
                    text.remove(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = c;
            }
        }
        // The results come as the server's text, which is UTF-8 throughout.
        if (QString::fromUtf8(text).toUtf8() != text)
            continue;
        if (!same(storedResultOf(text), StoredResult::of(QJsonDocument::fromJson(text).object()))) {
            ++differing;
            ADD_FAILURE() << text.toStdString();
        }
    }
}

// The health limits as TK4.conf sets them ("Register/…"), read by tk4ctl register: a probe
// found 1.00 and, a year later (365.25 days), 1.02, the later check −1.96 % as found against
// a tolerance of ±1 %: K +2.0 % since the first, a drift of +2.0 %/year, one check out of
// tolerance. The defaults (10 %, 3 %/year, 2 in a row) warn of nothing; each limit lowered
// below what the probe did warns of it. The band of ±20 % is left where the line
// 1 + 0.02·t reaches 1.2, after 10 years (3652.5 days); a band of ±5 % after 2.5 years
// (913.125 days). A bad value leaves the default.
TEST(Tk4ctl, HealthLimitsFromTheSettingsFile)
{
    const QDateTime first(Today.addDays(-400), QTime(6, 0), QTimeZone::utc());
    const QDateTime second = first.addMSecs(qint64(365.25 * 86400000));
    const QString firstDay = dayText(first.date());
    const struct
    {
        const char *key;
        const char *value;
        QString warnings;
        QDate leavesBand;
    } cases[] = {
        {"", "", QString(), first.addDays(3652).date()},
        {"DriftLimitPercentPerYear", "1.5",
         QStringLiteral("K_sondy se mění o +2.0 % za rok (mez ±1.5 %/rok)."),
         first.addDays(3652).date()},
        {"KChangeLimitPercent", "1.5",
         QStringLiteral("K_sondy se od první kalibrace sondy (%1) změnila o +2.0 % (mez ±1.5 %).")
             .arg(firstDay),
         first.addDays(3652).date()},
        {"OutOfToleranceRun", "1",
         QStringLiteral("Odchylka jak nalezeno je mimo toleranci 1× po sobě."),
         first.addDays(3652).date()},
        {"BandPercent", "5", QString(), first.addDays(913).date()},
        {"DriftLimitPercentPerYear", "-1", QString(), first.addDays(3652).date()},
        {"KChangeLimitPercent", "mnoho", QString(), first.addDays(3652).date()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        LogbookRig rig(Engine::Sqlite);
        {
            Logbook logbook(rig.settings, QStringLiteral("test"));
            QList<Entry> entries = {
                identity(operation::Created, daysAgo(500), id("7001", "Linka 7", "P-70", 12)),
                calibration(QStringLiteral("Linka 7"), first, 1.0, 0.0, std::nullopt),
                calibration(QStringLiteral("Linka 7"), second, 1.0, (1 / 1.02 - 1) * 100,
                            std::nullopt, "failed"),
            };
            for (Entry &e : entries)
                logbook.record(e);
        }
        const QString home = rig.folder();
        {
            QSettings s(home + QStringLiteral("/config/QD/TK4.conf"), QSettings::IniFormat);
            rig.settings.save(s);
            if (*c.key)
                s.setValue(QStringLiteral("Register/") + QLatin1String(c.key),
                           QLatin1String(c.value));
        }
        const CtlRun r = ctl(home, {QStringLiteral("--json"), QStringLiteral("register")});
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString(); // due 12 months after the first
        const QList<QJsonObject> rows = lines(r.out);
        ASSERT_EQ(rows.size(), 1) << r.out.toStdString();
        const QJsonObject &row = rows.first();
        EXPECT_NEAR(row.value(QStringLiteral("k_change_percent")).toDouble(), 2.0, 1e-9);
        EXPECT_NEAR(row.value(QStringLiteral("drift_percent_per_year")).toDouble(), 2.0, 1e-9);
        EXPECT_EQ(row.value(QStringLiteral("warnings")).toString(), c.warnings);
        EXPECT_EQ(row.value(QStringLiteral("leaves_band")).toString(),
                  c.leavesBand.toString(Qt::ISODate));
    }
}
