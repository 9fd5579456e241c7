// The transmitters' register on a logbook of (by default) 1000 transmitters and 500 000
// entries over ten years: each transmitter registered once, calibrated twice a year (20 000
// calibrations with their stored results), the rest the other operations. How long opening
// the register takes (its rows with due dates and probe health) and a transmitter's page
// (all of its calibrations and its entries), each with its own connection as the window's
// reading thread and tk4ctl make it, on SQLite and, given a server, PostgreSQL.
//   tk4-bench-register [--entries N] [--runs R] [--server SOCKET_DIR PORT]
#include "benchcommon.h"
#include "logbooksource.h"
#include "logstore.h"
#include "transmitterregister.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tk4::logbook;
using namespace tk4::registry;

namespace {

// The SQL built in fill() has this number written into it as i % 1000 and i / 1000, so a change
// here has to be made there too; otherwise perTransmitter and the step between entries no longer
// fit the rows.
constexpr int Transmitters = 1000;

// A calibration's result as the calibration stores it (about 1.2 kB), with @K (the constant
// in use), @D (the as-found deviation), @P (the constant found), @O (the outcome) and @S
// (the start) filled in per row.
const char *const ResultTemplate =
    R"({"as_found":{"accepted_early":false,"conductance_us":1228.6,"deviation_percent":@D,)"
    R"("measured_us":1413.2,"probe_constant":@K,"readings":61,"spread_percent":0.041,"stable":true,)"
    R"("standard_us":1412.9,"temperature_c":24.98,"temperature_spread_c":0.02,)"
    R"("time":"@S","window_s":60},"as_left":{"accepted_early":false,"conductance_us":1228.6,)"
    R"("deviation_percent":0.01,"measured_us":1413.0,"probe_constant":@P,"readings":61,)"
    R"("spread_percent":0.04,"stable":true,"standard_us":1412.9,"temperature_c":25.01,)"
    R"("temperature_spread_c":0.02,"time":"@S","window_s":60},"early_acceptance":false,)"
    R"("finished":"@S","k_after":@P,"k_before":@K,"k_change_percent":0.1,"k_proposed":@P,)"
    R"("max_change_percent":20,"max_spread_percent":0.2,"max_temperature_spread_c":0.1,)"
    R"("mode":"calibrate","note":"TK4 bench","outcome":"@O","problem":null,)"
    R"("standard":{"expired":false,"expiry":"2027-03-31","id":"1413us","lot":"2291",)"
    R"("name":"1413 µS/cm","nominal_us":1413,"source":"manufacturer table"},)"
    R"("started":"@S","tolerance_percent":1,"verdict":"pass","written":true,"zero_us":0})";

// fill() picks from this list with (i / 7) % 10 and loops over exactly ten entries, so the length
// has to stay ten. The texts go between single quotes in the SQL unescaped, so none may hold an
// apostrophe.
const char *const Operations[] = {"Zápis K_sondy",
                                  "Zápis konfigurace",
                                  "Zápis koeficientu",
                                  "Zápis komparátoru",
                                  "Uložení kalibrace nuly",
                                  "Vynulování kalibrace nuly",
                                  "Zápis kompenzace polarizace",
                                  "Zápis poznámky",
                                  "Uložení konfigurace",
                                  "Obnovení z konfigurace"};

// The rows are made inside the database: one INSERT ... SELECT over a number series for the start
// rows, one for the outcome rows, with each column an SQL expression in the entry number i. That
// keeps the same data on both engines, apart from the SQL dialect chosen by pg. Returns false at
// the first statement that fails, after printing its error.
bool fill(LogStore &store, int entries)
{
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 10LL * 365 * 86400;
    // With fewer entries than transmitters the quotient would be 0 and the next line would divide
    // by it, hence at least 1.
    const int perTransmitter = qMax(1, entries / Transmitters);
    // For 500 000 entries: 500 per transmitter, 315 360 000 s / 500 = 630 720 s, or 7.3 days. A
    // calibration every 25th entry then comes every 182.5 days, twice a year.
    const qint64 step =
        10LL * 365 * 86400 / perTransmitter; // seconds between a transmitter's entries
    const bool pg = store.isServer();
    // i: the entry; k = i % 1000 the transmitter, j = i / 1000 its entry's number. j = 0 is its
    // registration, every 25th from 12 on a calibration (one in 11 failed), the rest others.
    const QString k = QStringLiteral("(i % 1000)");
    // Both operands are integers, so SQL drops the remainder: i = 12421 is transmitter 421, entry
    // 12, which is its first calibration.
    const QString j = QStringLiteral("(i / 1000)");
    // The number is padded to four digits, so transmitter 421 is TK4-0421, the key benchEngine()
    // looks up.
    const QString tag = pg ? QStringLiteral("'TK4-' || lpad((i % 1000)::text, 4, '0')")
                           : QStringLiteral("printf('TK4-%04d', i % 1000)");
    // The last term sets the transmitters one second apart within a round, so their entries do not
    // share a time. For i = 12421 and a step of 630 720 s the entry lies 12 * 630720 + 421 = 7 569
    // 061 s after the start.
    const QString epoch =
        QStringLiteral("(%1 + (i / 1000) * %2 + (i % 1000))").arg(start).arg(step);
    // Both dialects have to give the same text, ISO 8601 in UTC with three decimals of a second
    // and a closing Z, or the two engines would be measured on different data.
    const QString at =
        pg ? QStringLiteral("to_char(to_timestamp(%1) AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                 .arg(epoch)
           : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', %1, 'unixepoch')").arg(epoch);
    // Turns a numeric SQL expression into text with six decimals, since replace() puts text into
    // the template. PostgreSQL's round() takes a number of decimals only for numeric, hence the
    // cast.
    auto num = [pg](const QString &x) {
        return pg ? QStringLiteral("round((%1)::numeric, 6)::text").arg(x)
                  : QStringLiteral("printf('%.6f', %1)").arg(x);
    };
    // The constant rises by 0.0004 with each entry, so a transmitter's calibrations show a drift.
    // For i = 12421 it is 1.0 + 0.0842 + 0.0048 = 1.089.
    const QString kInUse = QStringLiteral("(1.0 + %1 * 0.0002 + %2 * 0.0004)").arg(k, j);
    // 1.5 % lies beyond the template's tolerance of 1 %, 0.3 % within it; the same i % 11 test
    // chooses the outcome, so deviation and outcome agree.
    const QString dev = QStringLiteral("(CASE WHEN i % 11 = 0 THEN 1.5 ELSE 0.3 END)");
    QString result = QStringLiteral("'%1'").arg(QString::fromUtf8(ResultTemplate));
    // Wraps the template in one SQL replace() per mark, which the database evaluates for each row.
    // The three texts go in through a single arg() call: the expressions hold % signs of their
    // own, and chained calls would search the text already inserted for place markers.
    for (const auto &[mark, value] :
         {std::pair{QStringLiteral("@K"), num(kInUse)},
          {QStringLiteral("@P"),
           num(kInUse + QStringLiteral(" / (1 + ") + dev + QStringLiteral(" / 100)"))},
          {QStringLiteral("@D"), num(dev)},
          {QStringLiteral("@O"),
           QStringLiteral("CASE WHEN i % 11 = 0 THEN 'failed' ELSE 'passed' END")},
          {QStringLiteral("@S"), at}})
        result = QStringLiteral("replace(%1, '%2', %3)").arg(result, mark, value);
    // Dividing by 7 first makes one transmitter's operations vary: its next entry is 1000 further
    // on, which moves i / 7 by 142 or 143 and so the choice by 2 or 3.
    QString other = QStringLiteral("CASE (i / 7) % 10");
    for (int o = 0; o < 10; ++o)
        other += QStringLiteral(" WHEN %1 THEN '%2'").arg(o).arg(QString::fromUtf8(Operations[o]));
    other += QStringLiteral(" END");
    const QString operation =
        QStringLiteral("CASE WHEN %1 = 0 THEN 'Zaevidování převodníku' WHEN %1 % 25 = 12 THEN "
                       "'Kalibrace v kalibračním roztoku' ELSE %2 END")
            .arg(j, other);
    // The registration carries the serial number without padding, so transmitter 977 is S977, the
    // second key benchEngine() looks up. The interval of 6 months matches the spacing of the
    // calibrations.
    const QString written =
        QStringLiteral("CASE WHEN %1 = 0 THEN '{\"register\":{\"serial\":\"S' || %2 || '\","
                       "\"tag\":\"' || %3 || '\",\"probe_serial\":\"P-' || %2 || '\","
                       "\"interval_months\":6}}' ELSE '{\"probe_constant\":{\"device_bytes\":"
                       "\"81 20 00 00\",\"value\":1.25}}' END")
            .arg(j, k, tag);
    // QString::arg() has no escape for a percent sign, so the doubled one passes through it
    // unchanged; it is turned back into a single one where %RES is filled in below.
    const QString resultColumn =
        QStringLiteral("CASE WHEN %1 %% 25 = 12 AND %1 > 0 THEN %2 ELSE '' END").arg(j, result);
    // The condition matches the one behind the stored result's outcome. Entry 12001, for instance,
    // is transmitter 1's entry 12 and divisible by 11 (1091 * 11), so both say failed.
    const QString outcome =
        QStringLiteral("CASE WHEN %1 % 25 = 12 AND i % 11 = 0 THEN 'failed' ELSE 'done' END")
            .arg(j);
    // Each entry a start row and an outcome row, as the journal keeps them; the hashes are
    // placeholders (the chain is not what is measured here).
    const QString columns = QStringLiteral(
        "entry_id, kind, at_utc, utc_offset, technician, computer, program, port, port_by_id, "
        "transmitter, operation, written, before_values, corrects, outcome, link_outcome, step, "
        "message, finished_utc, result, server_user, server_time, content_hash, row_hash");
    // The id is made from i alone, so the start row and the outcome row of an entry get the same
    // one. 12421 is 3085 in hexadecimal and gives 00003085-0000-4000-8000-000000003085.
    const QString id = pg ? QStringLiteral("lpad(to_hex(i), 8, '0') || '-0000-4000-8000-' || "
                                           "lpad(to_hex(i), 12, '0')")
                          : QStringLiteral("printf('%08x-0000-4000-8000-%012x', i, i)");
    QStringList statements;
    // The start rows go in with the first statement and the outcome rows with the second, so no
    // outcome is inserted before its start.
    for (const bool start : {true, false}) {
        // Either list has to give 24 values in the order of the columns above. An outcome row
        // leaves the transmitter, the operation and the written values empty, so these are found
        // only through the start row with its id.
        QString select =
            start ? QStringLiteral("SELECT %ID, 'start', %AT, 3600, 'Technik ' || (i % 20), 'pc' "
                                   "|| (i % 7), 'bench', 'COM1', '', %TAG, %OP, %WR, '{}', '', "
                                   "'started', '', '', '', '', '', '', '', 'bench', 'bench'")
                  : QStringLiteral("SELECT %ID, 'outcome', %AT, 3600, 'Technik ' || (i % 20), "
                                   "'pc' || (i % 7), 'bench', '', '', '', '', '', '', '', %OUT, "
                                   "'', '', '', %AT, %RES, '', '', 'bench', 'bench'");
        // The marks are filled one after the other over the growing text, so no inserted
        // expression may hold a mark that is still to come.
        select.replace(QStringLiteral("%ID"), id)
            .replace(QStringLiteral("%AT"), at)
            .replace(QStringLiteral("%TAG"), tag)
            .replace(QStringLiteral("%OP"), operation)
            .replace(QStringLiteral("%WR"), written)
            .replace(QStringLiteral("%OUT"), outcome)
            .replace(QStringLiteral("%RES"),
                     QString(resultColumn).replace(QStringLiteral("%%"), QStringLiteral("%")));
        // Filled in by hand: the generators' own format strings hold % signs that arg() would
        // take.
        QString sql = pg ? QStringLiteral("INSERT INTO logbook_rows (@COLUMNS) @SELECT FROM "
                                          "generate_series(0, @LAST) AS g(i)")
                         : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + "
                                          "1 FROM n WHERE i + 1 < @COUNT) INSERT INTO "
                                          "logbook_rows (@COLUMNS) @SELECT FROM n");
        // Both series run from 0 to entries - 1: generate_series() includes its end, while the
        // recursion stops by comparing i + 1 with the count. The SELECT goes in last, so the
        // earlier replacements do not search it.
        sql.replace(QStringLiteral("@LAST"), QString::number(entries - 1))
            .replace(QStringLiteral("@COUNT"), QString::number(entries))
            .replace(QStringLiteral("@COLUMNS"), columns)
            .replace(QStringLiteral("@SELECT"), select);
        statements << sql;
    }
    // Gives the query planner statistics on the new rows; without them it would choose its plans
    // blind and the times would say little about a logbook in use.
    statements << QStringLiteral("ANALYZE");
    QSqlQuery q(store.database());
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

using bench::Figures;
using bench::measure;

// Flushes after each line, so that a result shows as soon as it is measured even when the output
// goes to a pipe or a file.
void report(const char *engine, const char *what, const Figures &f, const QString &found)
{
    std::printf("%-10s %-40s %8.1f %8.1f  %s\n", engine, what, f.median, f.worst,
                qPrintable(found));
    std::fflush(stdout);
}

// open() is called inside the measured function and the store is destroyed at its end, so
// connecting and closing belong to each run. The blocks depend on their order: the second opening
// of the register relies on what the first has left behind.
void benchEngine(const char *engine, const std::function<std::unique_ptr<LogStore>()> &open,
                 int runs)
{
    // As the window and tk4ctl read: each read on a connection of its own.
    const RegisterSettings settings;
    // Taken once, so that a benchmark running over midnight judges the due dates of its runs by
    // the same day.
    const QDate today = QDate::currentDate();
    // Holds what the last run found. It is printed beside the times, so a read that failed or
    // found nothing cannot pass for a fast one.
    QString found;
    // tk4ctl register, and the window's first "Převodníky…": nothing read before.
    Figures f = measure(runs, [&] {
        // Has to stand inside the measured function: called once before it, it would leave only
        // the first run without kept results.
        LogbookSource::forgetResults();
        std::unique_ptr<LogStore> store = open();
        const Register reg = readRegister(*store, settings, today);
        found = QStringLiteral("%1 rows, %2 overdue%3")
                    .arg(reg.rows.size())
                    .arg(reg.overdueCount())
                    .arg(reg.problem.isEmpty() ? QString() : QStringLiteral(", ") + reg.problem);
    });
    report(engine, "register: first opening", f, found);
    // The window's next openings: what was read once is kept for the run.
    f = measure(runs, [&] {
        std::unique_ptr<LogStore> store = open();
        const Register reg = readRegister(*store, settings, today);
        found = QStringLiteral("%1 rows").arg(reg.rows.size());
    });
    report(engine, "register: opened again", f, found);
    // One key is a tag and the other a serial number, of transmitters 421 and 977. With 500 000
    // entries each has 500 entries, of which 20 are calibrations (entries 12, 37, up to 487).
    for (const char *key : {"TK4-0421", "S977"}) {
        f = measure(runs, [&] {
            LogbookSource::forgetResults();
            std::unique_ptr<LogStore> store = open();
            QString problem;
            const auto page = readPage(*store, settings, QString::fromLatin1(key), today, &problem);
            // A page without a known drift shows 0.00 here, the same as one that does not drift.
            found = page ? QStringLiteral("%1 calibrations, %2 entries, drift %3 %/year")
                               .arg(page->events.size())
                               .arg(page->entries.size())
                               .arg(page->row.health.driftPercentPerYear.value_or(0), 0, 'f', 2)
                         : problem;
        });
        report(engine, key[0] == 'S' ? "page: by serial number" : "page: by tag", f, found);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int entries = 500000;
    int runs = 9;
    QString serverDir;
    int serverPort = 0;
    // An option counts only when its values follow it; one that stands last without them falls
    // through to the usage text and exit code 2. A failed fill or server connection ends with 1.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--entries") && i + 1 < args.size())
            entries = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--server") && i + 2 < args.size()) {
            serverDir = args[++i];
            serverPort = args[++i].toInt();
        } else {
            std::fprintf(
                stderr, "usage: tk4-bench-register [--entries N] [--runs R] [--server DIR PORT]\n");
            return 2;
        }
    }
    std::printf("%d transmitters, %d entries, median and worst of %d runs (ms)\n", Transmitters,
                entries, runs);
    std::printf("%-10s %-40s %8s %8s  %s\n", "engine", "what", "median", "worst", "found");

    // Deletes the directory and the logbook in it when main() returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbook.sqlite"));
    StoreStatus status;
    QElapsedTimer fillTime;
    fillTime.start();
    {
        // The block closes the filling connection before the file's size is taken and the measured
        // connections are opened.
        auto store = LogStore::openSqlite(path, &status);
        if (!store || !fill(*store, entries))
            return 1;
    }
    std::printf("sqlite     filled in %.1f s, file %.0f MB\n", fillTime.elapsed() / 1000.0,
                double(QFile(path).size()) / 1e6);
    benchEngine(
        "sqlite", [&] { return LogStore::openSqlite(path, &status); }, runs);

    // Nothing here empties the server's logbook: the rows are added to what the database holds and
    // stay there after the run, unlike the SQLite file.
    if (!serverDir.isEmpty()) {
        ServerSettings server;
        // The PostgreSQL client library takes a host that starts with a slash as the directory of
        // a Unix socket. Such a connection carries no TLS, which fits the mode disable below.
        server.host = serverDir;
        server.port = serverPort;
        server.database = QStringLiteral("tk4");
        server.user = QStringLiteral("tk4");
        server.sslMode = QStringLiteral("disable");
        fillTime.restart();
        {
            auto store = LogStore::openServer(server, &status);
            if (!store) {
                std::fprintf(stderr, "server: %s\n", qPrintable(problemText(status)));
                return 1;
            }
            if (!fill(*store, entries))
                return 1;
        }
        std::printf("postgres   filled in %.1f s\n", fillTime.elapsed() / 1000.0);
        benchEngine(
            "postgres", [&] { return LogStore::openServer(server, &status); }, runs);
    }
    return 0;
}
