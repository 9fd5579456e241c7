/*
 * Carries out the commands that work on ports and on the logbook, and turns what happened into
 * tk4ctl's exit status. A job on ports runs with a counting sink between the runner and the chosen
 * output; after the run the courier is given time to deliver, the certificates are written, and
 * the counts decide the status. The logbook commands open the tool's settings and the logbook
 * anew, then print, deliver or verify entries. Data goes to stdout and most messages to stderr, so
 * that output can be piped.
 */
#include "runners.h"

#include "commandline.h"
#include "interrupt.h"
#include "jobs.h"
#include "logbook.h"
#include "output.h"
#include "portmapping.h"
#include "transmitterregister.h"
#include "worker.h"

#include "certificateprint.h"

#include <QJsonDocument>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace tk4::cli {

namespace {

// Each port holds a few descriptors (the port, its thread's event loop, the port's lock
// file while it opens): many ports may need more than the usual soft limit of 1024.
void allowDescriptors(qsizetype ports)
{
#ifdef Q_OS_UNIX
    // With a soft limit of 1024, 120 ports want 64 + 8 * 120 = 1024 and change nothing; 121 want
    // 1032, and the soft limit goes up to the hard one, which a process may do without privileges.
    // A limit that already suffices is left alone.
    rlimit limit{};
    const rlim_t wanted = rlim_t(64 + 8 * ports);
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted &&
        limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    Q_UNUSED(ports);
#endif
}

// Stands in front of the real output: it counts each record's outcome and passes the record on
// unchanged. The outcome's number is the index into the counts, so outcomes must stay within 0 to
// 4 or the array must grow with them.
class Tally : public RecordSink
{
public:
    explicit Tally(RecordSink &out) : m_out(out) {}
    void take(int portIndex, const Record &record, PortOutcome outcome) override
    {
        ++m_counts[int(outcome)];
        m_out.take(portIndex, record, outcome);
    }
    int count(PortOutcome outcome) const { return m_counts[int(outcome)]; }

private:
    // Only a reference: the output must outlive the tally, which is why runJob creates it first.
    RecordSink &m_out;
    int m_counts[5] = {};
};

// JSON goes through the same sink as a job's records, with the position in the list as the port's
// index. No ports at all is no error: the table form prints nothing and the status is 0.
int listPortsOf(OutputStyle style)
{
    QList<Record> records;
    for (const ListedPort &e : listSerialPorts())
        records << portRecord(e);
    if (style == OutputStyle::Json) {
        JsonOutput out;
        for (int i = 0; i < records.size(); ++i)
            out.take(i, records[i], PortOutcome::Ok);
    } else if (!records.isEmpty()) {
        writeLine(stdout, tableText(records));
    }
    return 0;
}

// tk4ctl log --setup-server: the statements for psql.
int printServerSetup()
{
    // The explanations start with "--", SQL's comment mark, and each statement gets its semicolon
    // below, so the whole output can be piped into psql as it is.
    writeLine(stdout, QStringLiteral("-- The team's service logbook: run as a PostgreSQL "
                                     "superuser in the logbook's database (UTF8), e.g.\n"
                                     "--   tk4ctl log --setup-server | sudo -u postgres psql "
                                     "-v ON_ERROR_STOP=1 tk4\n"
                                     "-- then one login per technician:\n"
                                     "--   CREATE ROLE jana LOGIN IN ROLE tk4_technician;"));
    for (const QString &statement : tk4::logbook::LogStore::serverSetupStatements())
        writeLine(stdout, statement + QLatin1Char(';'));
    return 0;
}

// tk4ctl log --deliver: what waits goes to the server now; exit 1 when some still waits.
int deliverNow()
{
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    if (!logbook.settings().useServer) {
        writeLine(stdout, QStringLiteral("tk4ctl: the logbook is this computer's file: nothing "
                                         "is delivered"));
        return logbook.deliver() ? 0 : 1;
    }
    const bool all = logbook.deliverNow(30000, true);
    // Counted after the delivery, so it is what still waits. The status is 0 only when the
    // delivery reported success and this count is zero as well.
    const int waiting = logbook.waitingCount();
    if (!logbook.problem().isEmpty())
        writeLine(stderr, QStringLiteral("tk4ctl: ") + logbook.problem());
    // Entries set aside are listed one by one with their reason; the list itself does not enter
    // the status.
    for (const tk4::logbook::Row &r : logbook.setAsideRows())
        writeLine(stderr, QStringLiteral("tk4ctl: set aside: entry %1 (%2): %3")
                              .arg(r.entryId, r.kind, r.detail));
    writeLine(
        stdout,
        QStringLiteral("tk4ctl: %1 entries wait for %2").arg(waiting).arg(logbook.targetPlace()));
    return all && waiting == 0 ? 0 : 1;
}

// tk4ctl log --verify: the chain of this computer's journal and of the server.
int verifyChains()
{
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    // Held by shared pointer in the list, since the store's unique pointer makes a Place
    // impossible to copy.
    struct Place
    {
        QString name;
        std::unique_ptr<tk4::logbook::LogStore> store;
        tk4::logbook::StoreStatus status;
    };
    QList<std::shared_ptr<Place>> places;
    auto local = std::make_shared<Place>();
    local->store = tk4::logbook::LogStore::openSqlite(logbook.localPath(), &local->status);
    local->name = QStringLiteral("file %1").arg(logbook.localPath());
    places << local;
    // The server is a second place to check, not a replacement: the local file is verified in
    // either case, and trouble in one place does not keep the other from being checked.
    if (logbook.settings().useServer) {
        auto server = std::make_shared<Place>();
        server->store =
            tk4::logbook::LogStore::openServer(logbook.settings().server, &server->status);
        server->name = logbook.targetPlace();
        places << server;
    }
    bool ok = true;
    for (const auto &p : places) {
        if (!p->store) {
            writeLine(stderr, QStringLiteral("tk4ctl: %1 cannot be opened: %2")
                                  .arg(p->name, tk4::logbook::problemText(p->status)));
            ok = false;
            continue;
        }
        const tk4::logbook::ChainCheck c = p->store->verify();
        // The status comes before the chain's result: a walk that stopped has seen only the first
        // c.rows rows and cannot call the chain intact. A broken chain is a finding of the command
        // and goes to stdout, while a place that could not be read goes to stderr. Each of them
        // makes the exit status 1.
        if (!c.status.ok()) {
            writeLine(stderr, QStringLiteral("tk4ctl: %1: the walk stopped after %2 rows: %3")
                                  .arg(p->name)
                                  .arg(c.rows)
                                  .arg(tk4::logbook::problemText(c.status)));
            ok = false;
        } else if (c.broken) {
            writeLine(stdout, QStringLiteral("%1: BROKEN at row %2 (entry %3): %4")
                                  .arg(p->name)
                                  .arg(c.brokenSeq)
                                  .arg(c.brokenEntry, c.what));
            ok = false;
        } else {
            writeLine(stdout, QStringLiteral("%1: %2 rows, chain intact, last hash %3")
                                  .arg(p->name)
                                  .arg(c.rows)
                                  .arg(c.lastHash));
        }
    }
    return ok ? 0 : 1;
}

// tk4ctl log: the logbook's entries, newest first, a page at a time.
int showLogOf(const Plan &plan)
{
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    tk4::logbook::LogStore *store = logbook.readStore();
    std::unique_ptr<tk4::logbook::LogStore> local;
    // Only a logbook on a server has the local file as its fallback. The unique pointer is
    // declared outside this block because the store points into it until the function ends.
    if (!store && logbook.settings().useServer) {
        tk4::logbook::StoreStatus status;
        local = tk4::logbook::LogStore::openSqlite(logbook.localPath(), &status);
        if (local)
            writeLine(stderr, QStringLiteral("tk4ctl: the server cannot be reached, this "
                                             "computer's logbook is shown (%1)")
                                  .arg(local->place()));
        store = local.get();
    }
    if (!store) {
        // Opened once more only for its status, which gives the reason for the message; the status
        // of the attempt above has gone out of scope.
        tk4::logbook::StoreStatus status;
        auto probe = tk4::logbook::LogStore::openSqlite(logbook.localPath(), &status);
        writeLine(stderr, QStringLiteral("tk4ctl: the logbook cannot be opened: %1 (%2)")
                              .arg(tk4::logbook::problemText(status), logbook.targetPlace()));
        return 1;
    }
    // A page at a time, whatever the count: JSON a line an entry; the table as one piece when
    // it fits in the first page, else a page at a time with its columns as wide as the
    // longest value the logbook holds (the port, last, needs no width).
    // The transmitter's name in any case, as the window takes it: every stored spelling of it.
    tk4::logbook::Filter filter = plan.logFilter;
    if (!filter.transmitter.isEmpty()) {
        tk4::logbook::StoreStatus status;
        for (const QString &name : store->distinct(QStringLiteral("transmitter"), &status)) {
            if (name.compare(filter.transmitter, Qt::CaseInsensitive) == 0)
                filter.transmitters << name;
        }
        // The found spellings take the place of the typed one: "t-101" may become "T-101" and
        // "t-101". With no match the typed name stays in the filter; dropping it would leave the
        // search with no name to narrow it.
        if (!filter.transmitters.isEmpty())
            filter.transmitter.clear();
    }
    const bool json = plan.style == OutputStyle::Json;
    constexpr int Page = 1000;
    const QStringList columns = {QStringLiteral("time"),       QStringLiteral("transmitter"),
                                 QStringLiteral("operation"),  QStringLiteral("outcome"),
                                 QStringLiteral("technician"), QStringLiteral("port")};
    auto cells = [](const tk4::logbook::Entry &e) {
        return QStringList{tk4::logbook::isoTimeWithOffset(e.time), e.transmitter, e.operation,
                           tk4::logbook::outcomeKey(e.outcome),     e.technician,  e.port};
    };
    // Filled on the first page of a table that needs more than one, and used by the lambda below
    // through its reference: line() must not be called before that. A value longer than its width
    // is not cut but pushes the rest of its row to the right.
    QList<qsizetype> widths;
    auto line = [&](const QStringList &row) {
        QString out;
        for (qsizetype i = 0; i < row.size(); ++i)
            out += row[i].leftJustified(widths[i] + 2);
        return out.trimmed();
    };
    // Where the next page starts: the time and sequence number of the last entry shown, empty for
    // the first page.
    std::optional<std::pair<QString, qint64>> after;
    qint64 shown = 0;
    for (bool first = true;; first = false) {
        tk4::logbook::StoreStatus status;
        // With a limit of 2500 the pages are 1000, 1000 and 500; a limit of 0 means no limit.
        // Since the loop ends once the limit is reached, the size is at least 1.
        const int size = plan.logLimit > 0 ? int(qMin<qint64>(Page, plan.logLimit - shown)) : Page;
        auto page = store->find(filter, size, after, &status);
        // Noted at once, because the calls of distinct() below write to the same status.
        const bool damaged = !status.ok();
        shown += page.entries.size();
        // A page shorter than asked for is the end of the logbook. With exactly 1000 entries and
        // no limit the first page is full and does not count as the last, so the paged layout is
        // used and a second, empty page ends the loop.
        const bool last =
            damaged || page.entries.size() < size || (plan.logLimit > 0 && shown >= plan.logLimit);
        QByteArray out;
        if (json) {
            for (const tk4::logbook::Entry &e : page.entries)
                out +=
                    QJsonDocument(tk4::logbook::entryJson(e)).toJson(QJsonDocument::Compact) + '\n';
        } else if (first && last) {
            QList<Record> rows;
            for (const tk4::logbook::Entry &e : page.entries) {
                Record r;
                const QStringList values = cells(e);
                for (qsizetype i = 0; i < columns.size(); ++i)
                    r.set(columns[i], values[i]);
                rows << r;
            }
            if (!rows.isEmpty())
                out = (tableText(rows) + QLatin1Char('\n')).toUtf8();
        } else {
            // The widths are settled before the heading is printed, since lines already written
            // cannot be widened later. They come from the headings, the longest possible time and
            // outcome, the values stored in the whole logbook, and this first page.
            if (first) {
                for (const QString &c : columns)
                    widths << c.size();
                widths[0] = std::max<qsizetype>(widths[0], 29); // 2026-12-21T10:15:30.250+01:00
                for (const char *key : {"started", "done", "failed", "cancelled"})
                    widths[3] = std::max<qsizetype>(widths[3], qstrlen(key));
                // Positions in `columns` of the three names below; the two arrays must stay in
                // step with each other and with that list.
                const int known[] = {1, 2, 4};
                const char *const names[] = {"transmitter", "operation", "technician"};
                for (int k = 0; k < 3; ++k) {
                    for (const QString &v : store->distinct(QString::fromLatin1(names[k]), &status))
                        widths[known[k]] = std::max(widths[known[k]], v.size());
                }
                for (const tk4::logbook::Entry &e : page.entries) {
                    const QStringList values = cells(e);
                    for (qsizetype i = 0; i < values.size(); ++i)
                        widths[i] = std::max(widths[i], values[i].size());
                }
                out += (line(columns) + QLatin1Char('\n')).toUtf8();
            }
            for (const tk4::logbook::Entry &e : page.entries)
                out += (line(cells(e)) + QLatin1Char('\n')).toUtf8();
        }
        // Flushed page by page, so that entries appear as they are read and come before the error
        // message that may follow on stderr.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        if (damaged) {
            // What could be read is shown above; why the rest is not, here.
            writeLine(stderr, QStringLiteral("tk4ctl: the logbook cannot be read beyond the "
                                             "%1 entries shown: %2")
                                  .arg(shown)
                                  .arg(tk4::logbook::problemText(status)));
            return 1;
        }
        if (last)
            break;
        // Reached only after a full page, so there is a last entry to take. The sequence number
        // beside the time tells entries with the same time apart.
        after = std::make_pair(tk4::logbook::LogStore::storedTime(page.entries.last().time),
                               page.seqs.last());
    }
    return 0;
}

// The certificates of calibrate and check, once every port has ended; false when one could
// not be written (its message on stderr).
bool writeCertificates(const Plan &plan)
{
    // No certificate asked for counts as success, so that jobs without one keep their status.
    if (!plan.calibration || plan.calibration->pdfPaths.isEmpty())
        return true;
    bool ok = true;
    // What the register knows of each probe, on its certificate too (as in the window).
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    for (auto [index, result] : plan.calibrationResults->all()) {
        const QString path = plan.calibration->pdfPaths.value(index);
        // The tag, when there is one, goes before the note in the result; the register's remarks
        // are looked up under this name.
        const QString name = transmitterTag().isEmpty() ? result.note : transmitterTag();
        result.setRegisterRemarks(tk4::registry::calibrationRemarks(
            logbook, name, tk4::calibrationResultJson(result), true));
        const tk4::Bilingual problem = tk4::saveCertificatePdf(result, path);
        // An empty problem means the file was written. After a failure the loop goes on, so one
        // bad path does not cost the other ports their certificates.
        if (!problem.isEmpty()) {
            writeLine(stderr, QStringLiteral("tk4ctl: ") + problem.english);
            ok = false;
        }
    }
    return ok;
}

// The plan's job on every port; the tally of the ports' outcomes.
struct PortRun
{
    int interruptStatus = 0; // 128 + the signal's number when cut short, else 0
    int ok = 0;
    int failed = 0;
    int differs = 0;
    bool certificatesWritten = true;
    int keptNowhere = 0;        // logbook entries stored nowhere
    bool courierStopped = true; // false: the courier is held by a silent server
};

// The exit status, at once when the courier is stuck in a silent server (its journal is
// consistent as it is; nothing else would end it).
int finish(const PortRun &r, int status)
{
    // _Exit runs no destructors and no exit handlers, so nothing waits for the courier; it need
    // not flush the streams either, hence the two calls before it.
    if (!r.courierStopped) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

// The order matters: the descriptor limit is raised before the ports are opened, the table is
// finished only after the run, and the counts are read last.
PortRun runJob(const Plan &plan, Interrupt &interrupt)
{
    allowDescriptors(plan.ports.size());
    std::unique_ptr<RecordSink> out;
    // The same object as `out`, kept under its own type because finish() is called for the table
    // alone; null for the other styles. `out` remains the owner.
    TableOutput *table = nullptr;
    switch (plan.style) {
    case OutputStyle::Json:
        out = std::make_unique<JsonOutput>();
        break;
    case OutputStyle::Csv:
        out = std::make_unique<CsvOutput>();
        break;
    case OutputStyle::Table:
        out = std::make_unique<TableOutput>();
        table = static_cast<TableOutput *>(out.get());
        break;
    }
    // The courier of the team's server lives for the whole run: every port's entries go
    // through it, and what it has not delivered at the end is waited for at most 5 s.
    const std::unique_ptr<QSettings> toolSettings = tk4::openToolSettings();
    const std::shared_ptr<tk4::logbook::Courier> courier =
        tk4::logbook::Logbook::courierFor(tk4::logbook::LogbookSettings::load(*toolSettings));
    Tally tally(*out);
    // The runner is given the tally and not the output itself; otherwise the records would be
    // printed but the counts would stay zero.
    Runner runner(plan.ports, plan.job, plan.yes, interrupt, tally);
    runner.run();
    if (table)
        table->finish();
    PortRun result;
    if (courier) {
        // Entries that still wait afterwards are kept on this computer, so they bring a message
        // but no failure. Should the courier then not stop in its own second, finish() ends the
        // process without it.
        const tk4::logbook::CourierState s = courier->waitForPass(5000);
        if (s.waiting > 0)
            writeLine(stderr, QStringLiteral("tk4ctl: %1 logbook entries wait on this computer "
                                             "for the server and go out with a later run (or "
                                             "tk4ctl log --deliver)")
                                  .arg(s.waiting));
        result.courierStopped = courier->stop(1000);
    }
    result.keptNowhere = entriesKeptNowhere();

    // Written after an interrupted run too, for the results that were reached before the signal.
    result.certificatesWritten = writeCertificates(plan);
    if (interrupt.requested())
        result.interruptStatus = interrupt.exitStatus();
    result.ok = tally.count(PortOutcome::Ok);
    result.failed = tally.count(PortOutcome::Failed);
    result.differs = tally.count(PortOutcome::Differs);
    return result;
}

} // namespace

// The first reason that applies gives the status: signal, failure, difference, lost entry. One
// failed port and two that differ give 1, not 3; Ctrl+C gives 128 + 2 = 130 whatever the ports
// reported.
int runOnPorts(const Plan &plan, Interrupt &interrupt)
{
    const PortRun r = runJob(plan, interrupt);
    if (r.interruptStatus != 0)
        return finish(r, r.interruptStatus);
    if (r.failed > 0 || !r.certificatesWritten)
        return finish(r, 1);
    if (r.differs > 0)
        return finish(r, 3);
    // The writes stand; their entries are kept nowhere.
    return finish(r, r.keptNowhere > 0 ? 4 : 0);
}

// Ports without an answer are expected in a search: one that answers among twenty gives 0.
// Differences, certificates and lost entries do not enter this status.
int runFind(const Plan &plan, Interrupt &interrupt)
{
    const PortRun r = runJob(plan, interrupt);
    if (r.interruptStatus != 0)
        return finish(r, r.interruptStatus);
    return finish(r, r.ok > 0 ? 0 : 1);
}

int listPorts(const Plan &plan, Interrupt &)
{
    return listPortsOf(plan.style);
}

// Show leaves the switch and is handled after it, so the function returns a status on every path;
// the other actions return from their case.
int showLog(const Plan &plan, Interrupt &)
{
    switch (plan.logAction) {
    case Plan::LogAction::SetupServer:
        return printServerSetup();
    case Plan::LogAction::Deliver:
        return deliverNow();
    case Plan::LogAction::Verify:
        return verifyChains();
    case Plan::LogAction::Show:
        break;
    }
    return showLogOf(plan);
}

} // namespace tk4::cli
