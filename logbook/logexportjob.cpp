/*
 * Exports entries on a worker thread from one database snapshot into a writer that puts the file
 * in place at the very end. BackgroundExport starts the thread and relays the job's signals;
 * ExportJob::run() opens the store there, begins the snapshot, counts, and lets walk() feed the
 * writer. The writer goes through begin(), take() and endPass() for each pass and then one
 * commit(), which is left out after a failure or a cancel seen in time. A cancel from another
 * thread just sets an atomic flag, which the job looks at between entries.
 */
#include "logexportjob.h"

#include "fileio.h"
#include "logexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

namespace tk4::logbook {

std::unique_ptr<LogStore> StoreSource::open(StoreStatus *status) const
{
    return server ? LogStore::openServer(serverSettings, status)
                  : LogStore::openSqlite(path, status);
}

std::optional<QString> chainHead(LogStore &store)
{
    // The link hash of the newest row, read in the export's snapshot: what "Ověřit deník"
    // ends with when the chain is whole.
    QSqlQuery q(store.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT row_hash FROM logbook_rows ORDER BY seq DESC LIMIT 1")) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

namespace {

QString saveError(const QString &path, const QString &cause)
{
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

class CsvWriter : public ExportWriter
{
public:
    CsvWriter(const QString &path, CsvDialect dialect)
        : m_path(path), m_file(path), m_dialect(dialect)
    {
    }
    bool begin(int, const ExportContext &, QString *error) override
    {
        if (!m_file.open()) {
            *error = saveError(m_path, m_file.cause());
            return false;
        }
        m_buffer = entriesCsvHeader(m_dialect);
        return true;
    }
    bool take(const Entry &entry, QString *error) override
    {
        m_buffer += entryCsvLine(entry, m_dialect);
        // Below Piece (1048576 bytes) the entry just waits in the buffer; flush() runs once the
        // size reaches it, and its failure becomes the result of take().
        return m_buffer.size() < Piece || flush(error);
    }
    // Writes the rest below a full piece; without this the last lines would be missing when
    // commit() runs.
    bool endPass(int, QString *error) override { return flush(error); }
    bool commit(QString *error) override
    {
        if (!m_file.commit()) {
            *error = saveError(m_path, m_file.cause());
            return false;
        }
        return true;
    }

private:
    static constexpr qsizetype Piece = 1 << 20;
    bool flush(QString *error)
    {
        if (!m_buffer.isEmpty() && !m_file.write(m_buffer)) {
            *error = saveError(m_path, m_file.cause());
            return false;
        }
        m_buffer.clear();
        return true;
    }

    QString m_path;
    WholeFileWriter m_file;
    CsvDialect m_dialect;
    QByteArray m_buffer;
};

// One read transaction around the whole export: each pass sees the same entries, whatever
// is written meanwhile (SQLite's WAL snapshot, PostgreSQL's REPEATABLE READ).
class Snapshot
{
public:
    explicit Snapshot(LogStore &store) : m_store(store)
    {
        QSqlQuery q(store.database());
        m_open = q.exec(store.isServer()
                            ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")
                            : QStringLiteral("BEGIN"));
    }
    ~Snapshot()
    {
        // The transaction has only read, so a rollback loses nothing; it needs the connection
        // still open, hence the snapshot must die before its store.
        if (m_open)
            QSqlQuery(m_store.database()).exec(QStringLiteral("ROLLBACK"));
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

private:
    LogStore &m_store;
    bool m_open = false;
};

} // namespace

std::unique_ptr<ExportWriter> csvWriter(const QString &path, CsvDialect dialect)
{
    return std::make_unique<CsvWriter>(path, dialect);
}

ExportJob::ExportJob(StoreSource source, Filter filter, WriterFactory writer)
    : m_source(std::move(source)), m_filter(std::move(filter)), m_writer(std::move(writer))
{
}

ExportJob::ExportJob(QList<Entry> entries, QString place, std::optional<StoreSource> source,
                     WriterFactory writer)
    : m_source(std::move(source)), m_entries(std::move(entries)), m_given(true),
      m_place(std::move(place)), m_writer(std::move(writer))
{
}

void ExportJob::run()
{
    QString error;
    bool written = false;
    {
        // Declared before the snapshot so that it is destroyed after it. The enclosing block also
        // ends writer, snapshot and connection before finished is emitted, so a receiver finds the
        // file in its final state.
        std::unique_ptr<LogStore> store;
        std::optional<Snapshot> snapshot;
        ExportContext context;
        context.place = m_place;
        StoreStatus status;
        if (m_source) {
            store = m_source->open(&status);
            // Given entries need no store: a failed open costs them just the chain hash, and the
            // place stays the one passed in.
            if (!store && !m_given)
                error = QStringLiteral("Deník nelze otevřít: %1").arg(problemText(status));
        }
        if (store) {
            context.place = store->place();
            snapshot.emplace(*store);
            if (m_given) {
                context.total = m_entries.size();
            } else {
                context.total = store->count(m_filter, &status);
                if (!status.ok())
                    error = QStringLiteral("Deník nelze číst: %1").arg(problemText(status));
            }
            context.chainHead = chainHead(*store);
        } else if (m_given) {
            context.total = m_entries.size();
        }
        if (error.isEmpty()) {
            std::unique_ptr<ExportWriter> writer = m_writer();
            m_steps = context.total * writer->passes();
            // About 200 signals for a large export: 2 passes over 5000 entries are 10000 steps,
            // one signal per 50. Below 200 steps the division gives 0, and the modulo in walk()
            // needs at least 1.
            m_step = qMax<qint64>(1, m_steps / 200);
            emit progress(0, m_steps);
            // The order matters: a cancel seen after the last pass still prevents commit(), while
            // one that comes during commit() no longer changes a written file.
            written =
                walk(store.get(), *writer, context, &error) && !m_cancel && writer->commit(&error);
        }
    }
    emit finished(written, !written && m_cancel, m_cancel ? QString() : error);
}

bool ExportJob::walk(LogStore *store, ExportWriter &writer, const ExportContext &context,
                     QString *error)
{
    auto took = [&](const Entry &e) {
        if (m_cancel || !writer.take(e, error))
            return false;
        if (++m_done % m_step == 0)
            emit progress(m_done, m_steps);
        return true;
    };
    for (int pass = 0; pass < writer.passes(); ++pass) {
        if (m_cancel || !writer.begin(pass, context, error))
            return false;
        if (m_given) {
            for (const Entry &e : m_entries) {
                if (!took(e))
                    return false;
            }
        } else {
            std::optional<std::pair<QString, qint64>> after;
            qint64 seen = 0;
            // Pages are read until one comes back short: 1200 entries come as 500, 500 and 200.
            // With exactly 1000 a third, empty page ends the loop, and the break stands before
            // last(), which needs a non-empty list.
            for (;;) {
                StoreStatus status;
                const LogStore::Page page = store->find(m_filter, PageSize, after, &status);
                if (!status.ok()) {
                    *error = QStringLiteral("Deník nelze číst: %1").arg(problemText(status));
                    return false;
                }
                for (const Entry &e : page.entries) {
                    if (!took(e))
                        return false;
                }
                seen += page.entries.size();
                if (page.entries.size() < PageSize)
                    break;
                // The next page starts after this pair; the sequence number tells apart entries
                // that share one stored time.
                after = std::make_pair(LogStore::storedTime(page.entries.last().time),
                                       page.seqs.last());
            }
            // The snapshot holds still: a pass that read another count read something else.
            if (seen != context.total) {
                *error = QStringLiteral("Deník nelze číst: záznamů je %1, přečteno %2")
                             .arg(context.total)
                             .arg(seen);
                return false;
            }
        }
        if (!writer.endPass(pass, error))
            return false;
    }
    emit progress(m_steps, m_steps);
    return true;
}

BackgroundExport::BackgroundExport(std::unique_ptr<ExportJob> job, QObject *parent)
    : QObject(parent), m_job(std::move(job))
{
    m_thread.setObjectName(QStringLiteral("logbook export"));
    m_job->moveToThread(&m_thread);
    // The job lives on m_thread and this object doesn't, so these signals are queued to this
    // object's thread.
    connect(m_job.get(), &ExportJob::progress, this, &BackgroundExport::progress);
    connect(m_job.get(), &ExportJob::finished, this, &BackgroundExport::finished);
    // The thread's loop ends with the job, without a turn of this thread's loop.
    connect(
        m_job.get(), &ExportJob::finished, m_job.get(), [this] { m_thread.quit(); },
        Qt::DirectConnection);
    connect(&m_thread, &QThread::started, m_job.get(), &ExportJob::run);
    m_thread.start();
}

BackgroundExport::~BackgroundExport()
{
    // Without the cancel, wait() would last for the rest of the export; the job may be deleted
    // from here only after its thread has ended.
    cancel();
    m_thread.quit();
    m_thread.wait();
    m_job.reset();
}

void BackgroundExport::cancel()
{
    m_job->cancel();
}

void BackgroundExport::cancelAndLetGo()
{
    cancel();
    disconnect(this, nullptr, nullptr, nullptr); // nobody waits for its signals any more
    // The application becomes the owner, so a job still running at exit is cancelled and waited
    // for by the destructor.
    setParent(QCoreApplication::instance());
    connect(&m_thread, &QThread::finished, this, &QObject::deleteLater);
    if (!m_thread.isRunning())
        deleteLater(); // ended before the connection: safe to ask twice
}

} // namespace tk4::logbook
