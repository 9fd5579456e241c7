// The service logbook with many entries (by default half a million: ten years of a thousand
// transmitters): how long opening it takes (connection, schema check, the filters' choices,
// the first page) and each filter's first page, on SQLite and, given a server, PostgreSQL;
// first what one entry costs the write it belongs to, with a local file and with a server
// that accepts the connection and never answers; then the exports of the SQLite file as the window
// runs them (CSV of every entry, PDF of the newest --pdf-entries) and `tk4ctl log` of every entry,
// each in a process of its own for its time and peak memory, with the longest pause of the
// exporting program's own thread (what the window's timers would see).
//   tk4-bench-logbook [--entries N] [--runs R] [--pdf-entries M] [--server SOCKET_DIR PORT]
#include "benchcommon.h"
#include "logbook.h"
#include "logbookpdf.h"
#include "logexportjob.h"
#include "logstore.h"
#include "operationlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. runChild() reads it to hand its children this
// process's environment.
extern char **environ;

using namespace tk4::logbook;

namespace {

// operationCase() puts these between single quotes in SQL unescaped, so an entry must hold no
// apostrophe. The filters in benchEngine() look for "Zápis konfigurace" by its exact text.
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

// Builds the SQL expression that picks an operation from the row number i. Integer division keeps
// one operation for seven entries in a row: i = 0 to 6 give Operations[0], 7 to 13 give
// Operations[1], and i = 70 starts again at Operations[0].
QString operationCase()
{
    QString sql = QStringLiteral("CASE (i / 7) % 10");
    // The 10 here, the modulus above and the length of Operations go together: a remainder without
    // a WHEN would give NULL.
    for (int k = 0; k < 10; ++k)
        sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(k).arg(QString::fromUtf8(Operations[k]));
    return sql + QStringLiteral(" END");
}

// Lets the database generate the rows itself: one INSERT ... SELECT for the starts, one for the
// outcomes, then ANALYZE. Every value follows from i, so each fill gives the same data and the
// filters below have known matches; a second fill of one store would repeat the entry ids. Stops
// at the first failing statement and returns false.
bool fill(LogStore &store, int entries)
{
    // Each entry a start row and an outcome row, as the journal keeps them; the hashes are
    // placeholders (the chain is not what is measured here).
    QSqlQuery q(store.database());
    // 24 columns. The SELECT supplies entry_id itself and %6 the other 23 in this order, so a
    // column added here needs a value in both branches of rest and not only in one.
    const QString columns = QStringLiteral(
        "entry_id, kind, at_utc, utc_offset, technician, computer, program, port, port_by_id, "
        "transmitter, operation, written, before_values, corrects, outcome, link_outcome, step, "
        "message, finished_utc, result, server_user, server_time, content_hash, row_hash");
    // The first matching WHEN wins: i = 50 is failed, i = 97 cancelled, and i = 4850, a multiple
    // of both, failed. In half a million entries 10000 are failed.
    const QString outcome = QStringLiteral(
        "CASE WHEN i % 50 = 0 THEN 'failed' WHEN i % 97 = 0 THEN 'cancelled' ELSE 'done' END");
    // Two SQL literals in one string: %3 fills both written and before_values.
    const QString values =
        QStringLiteral("'{\"probe_constant\":{\"device_bytes\":\"81 20 00 00\",\"value\":1.25}}', "
                       "'{\"probe_constant\":{\"device_bytes\":\"81 00 00 00\",\"value\":1}}'");
    QStringList statements;
    // Both passes compute the same entry_id and time from i, which is what ties an outcome row to
    // its start. The outcome row leaves transmitter, operation and values empty, so a filter on
    // transmitter and outcome together needs something from each of the two rows.
    for (const bool start : {true, false}) {
        // %6: the start's fields or the outcome's.
        const QString rest =
            start ? QStringLiteral("'start', %T, 3600, 'Technik ' || (i % 20), 'pc' || (i % 7), "
                                   "'bench', 'COM1', '', %X, %2, %3, '', 'started', '', '', '', "
                                   "'', '', '', '', 'bench', 'bench'")
                  : QStringLiteral("'outcome', %T, 3600, 'Technik ' || (i % 20), 'pc' || (i % "
                                   "7), 'bench', '', '', '', '', '', '', '', %4, '', '', '', %T, "
                                   "'', '', '', 'bench', 'bench'");
        QString sql;
        if (store.isServer()) {
            sql = QStringLiteral("INSERT INTO logbook_rows (%1) SELECT lpad(to_hex(i), 8, '0') || "
                                 "'-0000-4000-8000-' || lpad(to_hex(i), 12, '0'), %6 FROM "
                                 "generate_series(0, %5) AS g(i)");
            // %6 goes in first because its text brings the %T, %X, %2, %3 and %4 that the later
            // replacements fill.
            sql.replace(QStringLiteral("%6"), rest);
            // Entries lie 631 s apart from Unix time 1700000000, so 500000 of them span about ten
            // years. The other engine's branch uses the same formula, and benchEngine() and
            // benchExports() repeat it to find an entry's time.
            sql.replace(QStringLiteral("%T"),
                        QStringLiteral("to_char(to_timestamp(1700000000 + i::bigint * 631) AT "
                                       "TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"));
            // 7919 shares no factor with 1000, so any 1000 consecutive entries name each
            // transmitter once, in scattered order. The bigint is needed: from i = 271182 the
            // product no longer fits PostgreSQL's 32-bit integer and the statement would fail.
            sql.replace(QStringLiteral("%X"),
                        QStringLiteral("'TK4-' || lpad(((i::bigint * 7919) % 1000)::text, 4, "
                                       "'0')"));
            // generate_series includes its upper end, hence entries - 1; the recursive query for
            // SQLite stops by i + 1 < entries and takes the count itself. Both end at i = entries
            // - 1.
            sql.replace(QStringLiteral("%5"), QString::number(entries - 1));
        } else {
            sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i + 1 < %5) INSERT INTO logbook_rows (%1) SELECT "
                                 "printf('%08x-0000-4000-8000-%012x', i, i), %6 FROM n");
            sql.replace(QStringLiteral("%6"), rest);
            sql.replace(QStringLiteral("%T"),
                        QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 631, "
                                       "'unixepoch')"));
            sql.replace(QStringLiteral("%X"),
                        QStringLiteral("printf('TK4-%04d', (i * 7919) % 1000)"));
            sql.replace(QStringLiteral("%5"), QString::number(entries));
        }
        // Filled in by hand: the generators' own format strings hold % signs that arg() would
        // take.
        sql.replace(QStringLiteral("%1"), columns)
            .replace(QStringLiteral("%2"), operationCase())
            .replace(QStringLiteral("%3"), values)
            .replace(QStringLiteral("%4"), outcome);
        statements << sql;
    }
    // Gives the query planner statistics about the new rows, so the timed queries are planned for
    // the table's real size and not for an empty one.
    statements << QStringLiteral("ANALYZE");
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// What an entry costs the operation it belongs to: begin() (stored as started) is what comes
// before the write's first byte, finish() what comes after its last. A tick of 100 ms on the
// same thread stands for the repeated reading's timer.
void entryCost(const char *where, const LogbookSettings &settings, int count)
{
    Logbook logbook(settings, QStringLiteral("tk4-bench"));
    QList<double> begins, finishes;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 widest = 0;
    QTimer tick;
    // Keeps the longest time between two ticks. The timer can fire only while an event loop runs,
    // so time that begin() or finish() blocks this thread shows up as a gap above the normal 100
    // ms.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        widest = qMax(widest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(100);
    for (int i = 0; i < count; ++i) {
        Entry e = Entry::create(QStringLiteral("Zápis K_sondy"));
        e.port = QStringLiteral("/dev/ttyUSB0");
        e.transmitter = QStringLiteral("TK4-%1").arg(i % 10);
        e.written.insert(QStringLiteral("probe_constant"), singleField(1.25f, 1.25));
        QElapsedTimer t;
        t.start();
        logbook.begin(e);
        begins << double(t.nsecsElapsed()) / 1e6;
        // The write itself: two exchanges at 2400 baud take about 0.2 s.
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
        t.restart();
        logbook.finish(e, Outcome::Done);
        finishes << double(t.nsecsElapsed()) / 1e6;
    }
    // Takes the list by value, so sorting leaves the caller's list in its order of measurement.
    // For 200 times the median is index 100, the 99th percentile index 198 and the worst index
    // 199.
    auto show = [&](const char *what, QList<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-10s %-46s %8.2f %8.2f %8.2f\n", where, what, ms[ms.size() / 2],
                    ms[int(ms.size() * 0.99)], ms.last());
    };
    show("entry: begin (before the first byte)", begins);
    show("entry: finish (after the last byte)", finishes);
    std::printf("%-10s %-46s %8lld ms (100 ms timer), %d waiting at the end\n", where,
                "entry: widest tick gap", widest, logbook.waitingCount());
    std::fflush(stdout);
    // Comes after the count of waiting entries is printed, so that figure shows what had piled up
    // during the run and not what is left after stopping. There may be no courier, hence the test.
    if (logbook.courier())
        logbook.courier()->stop(30000);
}

using bench::Figures;
using bench::measure;

void report(const char *engine, const QString &what, const Figures &f, int rows)
{
    std::printf("%-10s %-46s %8.1f %8.1f %6d\n", engine, qPrintable(what), f.median, f.worst, rows);
    std::fflush(stdout);
}

// Times one engine through the store that open returns, so both engines get the same queries and
// their lines can be compared. Where a measured body sets rows, each run overwrites it and the
// report shows the last run's value.
void benchEngine(const char *engine, const std::function<std::unique_ptr<LogStore>()> &open,
                 int runs)
{
    // Opening: the connection and schema check, the three lists of choices, the first page.
    int rows = 0;
    // The store is local to the body, so each run connects anew and closes again at its end. One
    // status serves all the calls and is looked at once, after the last.
    Figures figures = measure(runs, [&] {
        std::unique_ptr<LogStore> s = open();
        StoreStatus status;
        for (const char *c : {"transmitter", "operation", "technician"})
            s->distinct(QString::fromLatin1(c), &status);
        rows = int(s->find({}, 200, {}, &status).entries.size());
        if (!status.ok())
            std::fprintf(stderr, "open: %s\n", qPrintable(problemText(status)));
    });
    report(engine, QStringLiteral("open: connect, choices, first page"), figures, rows);
    // From here one store stays open for all queries, so their times leave out connecting and the
    // schema check.
    std::unique_ptr<LogStore> store = open();
    // The time of entry 250000, the middle of the default half million. The month after it holds
    // about 4100 entries at 631 s each. With --entries 100000 the last entry is older than this,
    // and the month has no rows.
    const QDateTime month = QDateTime::fromSecsSinceEpoch(1700000000 + 250000LL * 631);
    struct Case
    {
        const char *name;
        Filter filter;
    };
    QList<Case> cases;
    Filter f;
    cases.append({"newest first, no filter", f});
    f = {};
    // Matches one entry in 1000, from i = 859 on (859 * 7919 ends in 421): 500 of half a million,
    // so the first page is full.
    f.transmitter = QStringLiteral("TK4-0421");
    cases.append({"transmitter", f});
    f = {};
    f.operation = QStringLiteral("Zápis konfigurace");
    cases.append({"operation", f});
    f = {};
    // One entry in twenty, those with i % 20 = 7.
    f.technician = QStringLiteral("Technik 7");
    cases.append({"technician", f});
    f = {};
    f.outcome = Outcome::Failed;
    cases.append({"outcome failed", f});
    f = {};
    f.since = month;
    f.until = month.addMonths(1);
    cases.append({"one month, ten years back", f});
    f = {};
    f.transmitter = QStringLiteral("TK4-0421");
    f.operation = QStringLiteral("Zápis konfigurace");
    // The narrowest filter with matches: transmitter and operation meet once in 7000 entries (i =
    // 3859, 10859, ...), 71 times in half a million. One of these, i = 479859, is a multiple of 97
    // and so cancelled, which leaves 70, less than a page.
    f.outcome = Outcome::Done;
    cases.append({"transmitter, operation and outcome", f});
    f = {};
    // fill() gives each start an outcome row, so nothing matches. This times a search that cannot
    // stop early at a full page.
    f.outcome = Outcome::Started;
    cases.append({"unfinished (none)", f});
    for (const Case &c : cases) {
        figures = measure(runs, [&] {
            StoreStatus status;
            rows = int(store->find(c.filter, 200, {}, &status).entries.size());
        });
        report(engine, QStringLiteral("filter: %1").arg(QString::fromUtf8(c.name)), figures, rows);
    }
    // The count below the window's table, read with each filter.
    for (const Case &c : {cases[0], cases[1], cases[5]}) {
        figures = measure(runs, [&] {
            StoreStatus status;
            rows = int(store->count(c.filter, &status));
        });
        report(engine, QStringLiteral("count: %1").arg(QString::fromUtf8(c.name)), figures, rows);
    }
    // Scrolling: the tenth page of everything.
    figures = measure(runs, [&] {
        StoreStatus status;
        std::optional<std::pair<QString, qint64>> after;
        // Each page starts after the last entry of the one before, given by its stored time and
        // sequence number; the first has no such mark. Ten full pages need 2000 entries: with 1000
        // the sixth page is empty, and the loop ends there, since last() needs a non-empty list.
        for (int p = 0; p < 10; ++p) {
            const auto page = store->find({}, 200, after, &status);
            rows = int(page.entries.size());
            if (page.entries.isEmpty()) {
                std::fprintf(stderr, "scroll: %s\n", qPrintable(problemText(status)));
                break;
            }
            after =
                std::make_pair(LogStore::storedTime(page.entries.last().time), page.seqs.last());
        }
    });
    report(engine, QStringLiteral("scroll: ten pages of 200"), figures, rows);
}

// A child of the benchmark: its wall time and peak resident memory (wait4's rusage).
struct Child
{
    // The defaults stand for a child that never started: status -1 is reported as FAILED, like any
    // exit code but 0.
    double seconds = 0;
    // In kilobytes, as Linux fills ru_maxrss; the printing code divides by 1024 for MB.
    long peakKb = 0;
    int status = -1;
};

// Starts the program, waits for it and returns its figures. arguments[0] must be the program's
// path, as posix_spawn does not search PATH. The wait blocks this thread, so children run one at a
// time and do not disturb each other's times.
Child runChild(const QStringList &arguments, const QList<QByteArray> &extraEnvironment)
{
    QList<QByteArray> argBytes;
    for (const QString &a : arguments)
        argBytes << QFile::encodeName(a);
    // argv and envp hold bare pointers into argBytes and envBytes. Both lists are filled before
    // the first pointer is taken and stay unchanged until the spawn, since growing a list or
    // altering a string could move the bytes.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra variables go before the inherited ones: where a name such as XDG_DATA_HOME occurs
    // twice, getenv() finds the first.
    QList<QByteArray> envBytes = extraEnvironment;
    for (char **e = environ; *e; ++e)
        envBytes << QByteArray(*e);
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Drops the child's standard output, so that `tk4ctl log` does not flood the report and no
    // terminal slows it. Standard error stays shared: exportChild() tells its pause there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    Child child;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. getrusage(RUSAGE_CHILDREN) would keep the largest
    // peak of all children so far, and a small export after a large one would show the large one's
    // memory.
    wait4(pid, &status, 0, &usage);
    child.seconds = double(t.nsecsElapsed()) / 1e9;
    child.peakKb = usage.ru_maxrss;
    // A child ended by a signal has no exit code and gets -1, so a crash counts as failed.
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

// The child that exports: the job on its worker thread as the window starts it, this thread
// an event loop with a 10 ms timer whose longest gap is told on stderr.
int exportChild(const QString &format, const QString &database, const QString &out,
                qint64 sinceSecs)
{
    // "postgres:SOCKET_DIR:PORT" names the benchmark's server, anything else an SQLite file.
    StoreSource source;
    const QStringList server = database.split(QLatin1Char(':'));
    // "postgres:/tmp/pg:5433" splits into three parts. A socket directory with a colon in its name
    // would give four and be taken for an SQLite path. Database, user and SSL mode are not in the
    // string, so they must agree with those main() filled.
    if (server.size() == 3 && server[0] == QLatin1String("postgres")) {
        source.server = true;
        source.serverSettings.host = server[1];
        source.serverSettings.port = server[2].toInt();
        source.serverSettings.database = QStringLiteral("tk4");
        source.serverSettings.user = QStringLiteral("tk4");
        source.serverSettings.sslMode = QStringLiteral("disable");
    } else {
        source.path = database;
    }
    Filter filter;
    // 0 means no lower limit; the CSV exports pass it to get every entry.
    if (sinceSecs > 0)
        filter.since = QDateTime::fromSecsSinceEpoch(sinceSecs);
    ExportJob::WriterFactory writer;
    if (format == QLatin1String("pdf")) {
        PdfHeading heading;
        heading.title = QStringLiteral("Výpis ze servisního deníku TK4");
        heading.filter = QStringLiteral("benchmark");
        heading.technician = QStringLiteral("bench");
        heading.exportedAt = QDateTime::currentDateTime();
        // The factory is called after this block has ended, so it holds copies of out and heading;
        // a reference to heading would dangle.
        writer = [out, heading] { return pdfWriter(out, heading); };
    } else {
        writer = [out] { return csvWriter(out, tk4::CsvDialect::Czech); };
    }
    BackgroundExport run(std::make_unique<ExportJob>(source, filter, writer));
    QEventLoop loop;
    bool written = false;
    QString error;
    QObject::connect(&run, &BackgroundExport::finished, &loop, [&](bool w, bool, const QString &e) {
        written = w;
        error = e;
        loop.quit();
    });
    // restart() returns the time since the previous tick and starts the next span in one step. An
    // unhindered thread already shows about 10 ms, the timer's own interval; only what lies above
    // that is a pause.
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    beat.start();
    // Runs until finished() ends it; written and error are set by then.
    loop.exec();
    std::fprintf(stderr, "%s longest pause of the main thread %lld ms, file %.1f MB\n",
                 qPrintable(format), static_cast<long long>(longest),
                 double(QFile(out).size()) / 1e6);
    if (!written)
        std::fprintf(stderr, "export: %s\n", qPrintable(error));
    return written ? 0 : 1;
}

// Runs four children one after the other on the filled SQLite file: CSV, PDF, then `tk4ctl log` as
// text and as JSON. self is this program's own path, started again as the exporter. A failed child
// is printed as FAILED and the rest still run.
void benchExports(const QString &self, const QString &database, int entries, int pdfEntries)
{
    QTemporaryDir out;
    const QString csv = out.filePath(QStringLiteral("denik.csv"));
    const QString pdf = out.filePath(QStringLiteral("denik.pdf"));
    const int inPdf = std::min(entries, pdfEntries);
    // The newest inPdf entries: the fill puts them 631 s apart.
    const qint64 since = 1700000000LL + qint64(entries - inPdf) * 631;
    std::printf("\nexports of the SQLite file, one process each (wall time, peak memory)\n");
    std::fflush(stdout);
    Child c = runChild({self, QStringLiteral("--export-child"), QStringLiteral("csv"), database,
                        csv, QStringLiteral("0")},
                       {});
    std::printf("%-10s %-46s %7.1f s %7.0f MB %s, %.0f MB\n", "sqlite",
                qPrintable(QStringLiteral("CSV of %1 entries").arg(entries)), c.seconds,
                double(c.peakKb) / 1024, c.status == 0 ? "written" : "FAILED",
                double(QFile(csv).size()) / 1e6);
    std::fflush(stdout);
    c = runChild({self, QStringLiteral("--export-child"), QStringLiteral("pdf"), database, pdf,
                  QString::number(since)},
                 {});
    std::printf("%-10s %-46s %7.1f s %7.0f MB %s, %.0f MB\n", "sqlite",
                qPrintable(QStringLiteral("PDF of the newest %1 entries").arg(inPdf)), c.seconds,
                double(c.peakKb) / 1024, c.status == 0 ? "written" : "FAILED",
                double(QFile(pdf).size()) / 1e6);
    std::fflush(stdout);

    // tk4ctl log reads the tool's settings and data folders: both in a scratch home.
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data/QD/TK4"));
    QDir().mkpath(data);
    // A symbolic link, so the large file is not copied, and removing the scratch home removes only
    // the link.
    QFile::link(database, data + QStringLiteral("/logbook.sqlite"));
    const QList<QByteArray> env = {
        "XDG_DATA_HOME=" + QFile::encodeName(home.filePath(QStringLiteral("data"))),
        "XDG_CONFIG_HOME=" + QFile::encodeName(home.filePath(QStringLiteral("config")))};
    for (const bool json : {false, true}) {
        QStringList args = {QStringLiteral(TK4CTL_PROGRAM), QStringLiteral("log")};
        if (json)
            args << QStringLiteral("--json");
        c = runChild(args, env);
        std::printf("%-10s %-46s %7.1f s %7.0f MB %s\n", "sqlite",
                    qPrintable(QStringLiteral("tk4ctl log%1, %2 entries")
                                   .arg(json ? QStringLiteral(" --json") : QString())
                                   .arg(entries)),
                    c.seconds, double(c.peakKb) / 1024, c.status == 0 ? "ok" : "FAILED");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Tested before the normal options, because a process can have only one application object and
    // the exporter needs the GUI kind. The six arguments are the program, the flag, format,
    // database, output file and the start in seconds, in the order benchExports() passes them.
    if (argc == 6 && qstrcmp(argv[1], "--export-child") == 0) {
        // Must be set before QGuiApplication is built, which picks its platform then; offscreen
        // needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return exportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]).toLongLong());
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int pdfEntries = 50000;
    int entries = 500000;
    int runs = 9;
    QString serverDir;
    int serverPort = 0;
    for (int i = 1; i < args.size(); ++i) {
        // An option without its value fails the size test, falls through to the last branch and
        // ends with the usage text and exit code 2.
        if (args[i] == QLatin1String("--entries") && i + 1 < args.size())
            entries = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--pdf-entries") && i + 1 < args.size())
            pdfEntries = args[++i].toInt();
        else if (args[i] == QLatin1String("--server") && i + 2 < args.size()) {
            serverDir = args[++i];
            serverPort = args[++i].toInt();
        } else {
            std::fprintf(stderr,
                         "usage: tk4-bench-logbook [--entries N] [--runs R] [--pdf-entries M] "
                         "[--server DIR PORT]\n");
            return 2;
        }
    }
    std::printf("%d entries, median and worst of %d runs (ms), rows of the first page\n", entries,
                runs);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbook.sqlite"));
    // Shared by all the openings below: the lambdas given to benchEngine() write into it by
    // reference.
    StoreStatus status;

    // An entry's cost: median, 99th percentile and worst of 200 (ms).
    std::printf("%-10s %-46s %8s %8s %8s\n", "where", "what", "median", "p99", "worst");
    {
        LogbookSettings local;
        local.localPath = dir.filePath(QStringLiteral("cost-local.sqlite"));
        entryCost("file", local, 200);
        // A server that accepts the connection and never answers.
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        // Holds the accepted sockets, which are never read or written, so the client's handshake
        // stays unanswered. They are aborted once entryCost() is done.
        QList<QTcpSocket *> held;
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        LogbookSettings server = local;
        // A journal file of its own, so that this round does not start with the 200 entries of the
        // one before.
        server.localPath = dir.filePath(QStringLiteral("cost-silent.sqlite"));
        server.useServer = true;
        server.server.host = QStringLiteral("127.0.0.1");
        server.server.port = silent.serverPort();
        server.server.database = QStringLiteral("tk4");
        server.server.user = QStringLiteral("tk4");
        server.server.sslMode = QStringLiteral("disable");
        // Well above the 10 s that the entries' waits add up to, so the connection attempt is
        // meant to stay pending throughout the round and not to end in a timeout.
        server.server.connectTimeoutS = 60;
        entryCost("silent", server, 200);
        for (QTcpSocket *s : held)
            s->abort();
    }
    std::printf("\n%-10s %-46s %8s %8s %6s\n", "engine", "what", "median", "worst", "rows");
    // The fill times include opening the store and closing it at the end of its block.
    QElapsedTimer fillTime;
    fillTime.start();
    {
        auto store = LogStore::openSqlite(path, &status);
        if (!store || !fill(*store, entries))
            return 1;
    }
    std::printf("sqlite     filled in %.1f s, file %.0f MB\n", fillTime.elapsed() / 1000.0,
                double(QFile(path).size()) / 1e6);
    {
        // The courier's check of the journal when it first opens it (on its own thread).
        auto store = LogStore::openSqlite(path, &status);
        QElapsedTimer check;
        check.start();
        const StoreStatus found = store->quickCheck();
        std::printf("sqlite     quick_check of the whole file: %.0f ms (%s)\n",
                    double(check.nsecsElapsed()) / 1e6, found.ok() ? "ok" : "damaged");
    }
    benchEngine(
        "sqlite", [&] { return LogStore::openSqlite(path, &status); }, runs);
    benchExports(QCoreApplication::applicationFilePath(), path, entries, pdfEntries);

    // PostgreSQL runs only on request and after all the SQLite figures are out, so a server that
    // cannot be opened ends the program with 1 but loses none of them.
    if (!serverDir.isEmpty()) {
        ServerSettings server;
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
        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("denik.csv"));
        // The same CSV export as for SQLite, with the server named in the form exportChild() takes
        // apart. Start 0 asks for every entry, which makes the two CSV lines comparable.
        const Child c = runChild({QCoreApplication::applicationFilePath(),
                                  QStringLiteral("--export-child"), QStringLiteral("csv"),
                                  QStringLiteral("postgres:%1:%2").arg(serverDir).arg(serverPort),
                                  csv, QStringLiteral("0")},
                                 {});
        std::printf("%-10s %-46s %7.1f s %7.0f MB %s, %.0f MB\n", "postgres",
                    qPrintable(QStringLiteral("CSV of %1 entries").arg(entries)), c.seconds,
                    double(c.peakKb) / 1024, c.status == 0 ? "written" : "FAILED",
                    double(QFile(csv).size()) / 1e6);
    }
    return 0;
}
