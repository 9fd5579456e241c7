// tk4ctl: the TK4 transmitter from the command line, on one port or on many at once.
#include "commandline.h"
#include "configurationfile.h"
#include "interrupt.h"
#include "jobs.h"
#include "logbook.h"
#include "output.h"
#include "portmapping.h"
#include "usage.h"
#include "worker.h"

#include "certificateprint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

using namespace tk4::cli;

// Each port holds a few descriptors (the port, its thread's event loop, the port's lock
// file while it opens): many ports may need more than the usual soft limit of 1024.
void allowDescriptors(qsizetype ports)
{
#ifdef Q_OS_UNIX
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
    RecordSink &m_out;
    int m_counts[5] = {};
};

int listPorts(OutputStyle style)
{
    QList<Record> records;
    for (const SerialPortEntry &e : listSerialPorts())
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
    writeLine(stdout, QStringLiteral("-- The team's service logbook: run as a PostgreSQL "
                                     "superuser in the logbook's database (UTF8), e.g.\n"
                                     "--   tk4ctl log --setup-server | sudo -u postgres psql "
                                     "-v ON_ERROR_STOP=1 tk4\n"
                                     "-- then one login per technician:\n"
                                     "--   CREATE ROLE jana LOGIN PASSWORD '...' IN ROLE "
                                     "tk4_technician;"));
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
    const int waiting = logbook.waitingCount();
    if (!logbook.problem().isEmpty())
        writeLine(stderr, QStringLiteral("tk4ctl: ") + logbook.problem());
    for (const tk4::logbook::Row &r : logbook.setAsideRows())
        writeLine(stderr, QStringLiteral("tk4ctl: set aside: entry %1 (%2): %3")
                              .arg(r.entryId, r.kind, r.detail));
    writeLine(
        stdout,
        QStringLiteral("tk4ctl: %1 entries wait for %2").arg(waiting).arg(logbook.targetPlace()));
    return all && waiting == 0 ? 0 : 1;
}

// tk4ctl log --verify: the chain of the logbook and of this computer's journal.
int verifyChains()
{
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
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
int showLog(const Plan &plan)
{
    if (plan.logAction == Plan::LogAction::SetupServer)
        return printServerSetup();
    if (plan.logAction == Plan::LogAction::Deliver)
        return deliverNow();
    if (plan.logAction == Plan::LogAction::Verify)
        return verifyChains();
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    tk4::logbook::LogStore *store = logbook.readStore();
    std::unique_ptr<tk4::logbook::LogStore> local;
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
        tk4::logbook::StoreStatus status;
        auto probe = tk4::logbook::LogStore::openSqlite(logbook.localPath(), &status);
        writeLine(stderr, QStringLiteral("tk4ctl: the logbook cannot be opened: %1 (%2)")
                              .arg(tk4::logbook::problemText(status), logbook.targetPlace()));
        return 1;
    }
    const bool json = plan.style == OutputStyle::Json;
    QList<Record> rows;
    std::optional<std::pair<QString, qint64>> after;
    int shown = 0;
    for (;;) {
        tk4::logbook::StoreStatus status;
        const int pageSize = plan.logLimit > 0 ? qMin(1000, plan.logLimit - shown) : 1000;
        const auto page = store->find(plan.logFilter, pageSize, after, &status);
        for (const tk4::logbook::Entry &e : page.entries) {
            ++shown;
            if (json) {
                writeLine(
                    stdout,
                    QString::fromUtf8(
                        QJsonDocument(tk4::logbook::entryJson(e)).toJson(QJsonDocument::Compact)));
                continue;
            }
            Record r;
            r.set(QStringLiteral("time"), tk4::logbook::isoTimeWithOffset(e.time));
            r.set(QStringLiteral("transmitter"), e.transmitter);
            r.set(QStringLiteral("operation"), e.operation);
            r.set(QStringLiteral("outcome"), tk4::logbook::outcomeKey(e.outcome));
            r.set(QStringLiteral("technician"), e.technician);
            r.set(QStringLiteral("port"), e.port);
            rows << r;
        }
        if (!status.ok()) {
            // What could be read is shown, then why the rest is not.
            if (!json && !rows.isEmpty())
                writeLine(stdout, tableText(rows));
            writeLine(stderr, QStringLiteral("tk4ctl: deník je poškozený / the logbook cannot "
                                             "be read beyond the %1 entries shown: %2")
                                  .arg(shown)
                                  .arg(tk4::logbook::problemText(status)));
            return 1;
        }
        if (page.entries.size() < pageSize || (plan.logLimit > 0 && shown >= plan.logLimit))
            break;
        after = std::make_pair(tk4::logbook::LogStore::storedTime(page.entries.last().time),
                               page.seqs.last());
    }
    if (!json && !rows.isEmpty())
        writeLine(stdout, tableText(rows));
    return 0;
}

// A certificate (--pdf) is laid out with Qt Gui's fonts and PDF writer, on the offscreen
// platform: no display is needed for it either.
bool wantsPdf(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--pdf" || a.startsWith("--pdf="))
            return true;
    }
    return false;
}

// The certificates of calibrate and check, once every port has ended; false when one could
// not be written (its message on stderr).
bool writeCertificates(const Plan &plan)
{
    if (!plan.calibration || plan.calibration->pdfPaths.isEmpty())
        return true;
    bool ok = true;
    for (const auto &[index, result] : plan.calibrationResults->all()) {
        const QString path = plan.calibration->pdfPaths.value(index);
        const tk4::Bilingual problem = tk4::saveCertificatePdf(result, path);
        if (!problem.isEmpty()) {
            writeLine(stderr, QStringLiteral("tk4ctl: ") + problem.english);
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (wantsPdf(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    Q_UNUSED(app);
    QCoreApplication::setApplicationName(QStringLiteral("tk4ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TK4_VERSION));

    Interrupt interrupt;
    interrupt.install();
    QObject::connect(&interrupt, &Interrupt::deferred, [] {
        writeLine(stderr, QStringLiteral("tk4ctl: a transmitter is stopped in the middle of a "
                                         "configuration write: tk4ctl ends once Continue and "
                                         "Reset have gone out"));
    });

    const std::shared_ptr<ConfigurationFileBackend> files = makeConfigurationFileBackend();
    Plan plan;
    try {
        plan = parseCommandLine(QCoreApplication::arguments(), files);
    } catch (const UsageError &e) {
        writeLine(stderr, QStringLiteral("tk4ctl: ") + e.text);
        return 2;
    }

    switch (plan.action) {
    case Plan::Action::Help:
        writeLine(stdout, helpText().trimmed());
        return 0;
    case Plan::Action::Version:
        writeLine(stdout, QStringLiteral("tk4ctl ") + QCoreApplication::applicationVersion());
        return 0;
    case Plan::Action::ListPorts:
        return listPorts(plan.style);
    case Plan::Action::Log:
        return showLog(plan);
    case Plan::Action::RunOnPorts:
        break;
    }

    allowDescriptors(plan.ports.size());
    std::unique_ptr<RecordSink> out;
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
    Runner runner(plan.ports, plan.job, plan.yes, interrupt, tally);
    runner.run();
    if (table)
        table->finish();
    bool courierStopped = true;
    if (courier) {
        const tk4::logbook::CourierState s = courier->waitForPass(5000);
        if (s.waiting > 0)
            writeLine(stderr, QStringLiteral("tk4ctl: %1 logbook entries wait on this computer "
                                             "for the server and go out with a later run (or "
                                             "tk4ctl log --deliver)")
                                  .arg(s.waiting));
        courierStopped = courier->stop(1000);
    }
    const int lost = entriesKeptNowhere();

    const bool certificatesWritten = writeCertificates(plan);
    int status = 0;
    if (interrupt.requested())
        status = interrupt.exitStatus();
    else if (plan.find)
        status = tally.count(PortOutcome::Ok) > 0 ? 0 : 1;
    else if (tally.count(PortOutcome::Failed) > 0 || !certificatesWritten)
        status = 1;
    else if (tally.count(PortOutcome::Differs) > 0)
        status = 3;
    else if (lost > 0)
        status = 4; // the writes stand, their entries are kept nowhere
    if (!courierStopped) {
        // The courier is stuck in a silent server: its journal is consistent as it is.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
