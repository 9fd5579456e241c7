// tk4ctl: the TK4 transmitter from the command line, on one port or on many at once.
#include "commandline.h"
#include "configurationfile.h"
#include "interrupt.h"
#include "jobs.h"
#include "logbook.h"
#include "output.h"
#include "portmapping.h"
#include "registercommands.h"
#include "transmitterregister.h"
#include "usage.h"
#include "worker.h"

#include "certificateprint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSettings>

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

// tk4ctl log: the logbook's entries, newest first, a page at a time.
int showLog(const Plan &plan)
{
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
    for (;;) {
        tk4::logbook::StoreStatus status;
        const auto page = store->find(plan.logFilter, 1000, after, &status);
        if (!status.ok()) {
            writeLine(stderr, QStringLiteral("tk4ctl: the logbook cannot be read: %1")
                                  .arg(tk4::logbook::problemText(status)));
            return 1;
        }
        for (const tk4::logbook::Entry &e : page.entries) {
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
        if (page.entries.size() < 1000)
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
    // What the register knows of each probe, on its certificate too (as in the window).
    const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*settings),
                                  QStringLiteral("tk4ctl"));
    for (auto [index, result] : plan.calibrationResults->all()) {
        const QString path = plan.calibration->pdfPaths.value(index);
        const QString name = transmitterTag().isEmpty() ? result.note : transmitterTag();
        result.remarks =
            tk4::registry::calibrationRemarks(logbook, name, tk4::calibrationResultJson(result));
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
    case Plan::Action::Register:
        return showRegister(plan);
    case Plan::Action::History:
        return showHistory(plan);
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
    Tally tally(*out);
    Runner runner(plan.ports, plan.job, plan.yes, interrupt, tally);
    runner.run();
    if (table)
        table->finish();

    const bool certificatesWritten = writeCertificates(plan);
    if (interrupt.requested())
        return interrupt.exitStatus();
    if (plan.find)
        return tally.count(PortOutcome::Ok) > 0 ? 0 : 1;
    if (tally.count(PortOutcome::Failed) > 0 || !certificatesWritten)
        return 1;
    if (tally.count(PortOutcome::Differs) > 0)
        return 3;
    return 0;
}
