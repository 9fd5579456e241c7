/*
 * Reads pages of the logbook on a thread of its own, from the server when one is set and can be
 * opened, else from the local journal. LogReader numbers a request and queues it to ReaderWorker;
 * the worker opens or reuses a store, reads, and sends back a ReadResult with the same ticket, by
 * which a caller can tell a late answer from the one it waits for. The requests run one after
 * another, so the stores and the retry timer need no lock. Destruction waits for a read under way,
 * letGo() doesn't.
 */
#include "logreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <memory>

namespace tk4::logbook {

// Lives on the reader's thread and owns its connections there.
class ReaderWorker : public QObject
{
    Q_OBJECT

public:
    explicit ReaderWorker(ReaderSource source) : m_source(std::move(source)) {}
    ~ReaderWorker() override = default;

    // Answers even when no store could be opened, so that the caller's ticket is settled; r then
    // carries openProblem. Each query runs only while the status is good, so the first failure is
    // the one reported.
    void load(quint64 ticket, const Filter &filter, bool withChoices)
    {
        ReadResult r = opened(ticket);
        if (LogStore *s = current()) {
            if (withChoices) {
                r.withChoices = true;
                r.transmitters = s->distinct(QStringLiteral("transmitter"), &r.status);
                if (r.status.ok())
                    r.operations = s->distinct(QStringLiteral("operation"), &r.status);
                if (r.status.ok())
                    r.technicians = s->distinct(QStringLiteral("technician"), &r.status);
            }
            if (r.status.ok())
                r.page = s->find(filter, LogReader::PageSize, {}, &r.status);
            if (r.status.ok())
                r.total = s->count(filter, &r.status);
        }
        emit loaded(r);
    }
    void more(quint64 ticket, const Filter &filter, const std::pair<QString, qint64> &after)
    {
        // No server retry here while the journal is open: the position in after comes from the
        // store that gave the earlier pages, and a switch would continue it in another one.
        ReadResult r = opened(ticket, false);
        if (LogStore *s = current())
            r.page = s->find(filter, LogReader::PageSize, after, &r.status);
        emit moreLoaded(r);
    }
    void history(quint64 ticket, const QString &transmitter)
    {
        ReadResult r = opened(ticket, false);
        if (LogStore *s = current()) {
            Filter f;
            f.transmitter = transmitter;
            r.page = s->find(f, 500, {}, &r.status);
        }
        emit historyLoaded(transmitter, r);
    }
    void stop()
    {
        // The connections close on the thread that opened them.
        m_server.reset();
        m_journal.reset();
    }

signals:
    void loaded(const tk4::logbook::ReadResult &result);
    void moreLoaded(const tk4::logbook::ReadResult &result);
    void historyLoaded(const QString &transmitter, const tk4::logbook::ReadResult &result);
    void journalChecked(const tk4::logbook::StoreStatus &status, const QString &path);

private:
    LogStore *current() { return m_server ? m_server.get() : m_journal.get(); }

    // Opens the server (again, once its retry interval has passed), else the journal.
    ReadResult opened(quint64 ticket, bool retryServer = true)
    {
        ReadResult r;
        r.ticket = ticket;
        // An invalid timer means no attempt has failed yet, so the first one is made at once.
        // After a failure at 0 ms with an interval of 30000, a load at 10000 goes straight to the
        // journal and one at 30000 tries the server again.
        if (m_source.useServer && !m_server && (retryServer || !m_journal) &&
            (!m_serverRetry.isValid() || m_serverRetry.elapsed() >= m_source.retryIntervalMs)) {
            StoreStatus status;
            m_server = LogStore::openServer(m_source.server, &status);
            if (m_server) {
                // From here on the server answers, so the journal is closed; at most one of the
                // two stores is open after this function.
                m_journal.reset();
                m_serverProblem.clear();
            } else {
                m_serverRetry.start();
                m_serverProblem = problemText(status);
            }
        }
        if (!m_server && !m_journal) {
            StoreStatus status;
            m_journal = LogStore::openSqlite(m_source.journal, &status);
            if (!m_journal)
                m_journalProblem = problemText(status);
            else
                m_journalProblem.clear();
            // Stands apart from the test of m_journal, so damage is reported whether or not a
            // store came back.
            if (status.problem == StoreProblem::Corrupt)
                emit journalChecked(status, m_source.journal);
        }
        r.opened = current() != nullptr;
        // Tells the caller that a server was wanted and the journal is shown instead; with neither
        // open, local stays false and the lines below join both causes.
        r.local = m_source.useServer && !m_server && m_journal;
        r.openProblem = m_source.useServer && !m_server ? m_serverProblem : m_journalProblem;
        if (!m_server && !m_journal && m_source.useServer && !m_journalProblem.isEmpty())
            r.openProblem += QStringLiteral("; soubor %1 – %2")
                                 .arg(QDir::toNativeSeparators(m_source.journal), m_journalProblem);
        if (LogStore *s = current())
            r.place = s->place();
        return r;
    }

    ReaderSource m_source;
    std::unique_ptr<LogStore> m_server;
    std::unique_ptr<LogStore> m_journal;
    QElapsedTimer m_serverRetry;
    QString m_serverProblem;
    QString m_journalProblem;
};

LogReader::LogReader(const ReaderSource &source, QObject *parent)
    : QObject(parent), m_worker(new ReaderWorker(source))
{
    // The queued connections below copy their arguments through the metatype system, which must
    // know the types first.
    qRegisterMetaType<ReadResult>();
    qRegisterMetaType<StoreStatus>();
    m_thread.setObjectName(QStringLiteral("logbook reader"));
    m_worker->moveToThread(&m_thread);
    // The connections close on the thread that opened them, as its loop ends: quit() is taken
    // at once, even while the application closes, where a queued call might never be.
    connect(&m_thread, &QThread::finished, m_worker, &ReaderWorker::stop, Qt::DirectConnection);
    connect(m_worker, &ReaderWorker::loaded, this, &LogReader::loaded, Qt::QueuedConnection);
    connect(m_worker, &ReaderWorker::moreLoaded, this, &LogReader::moreLoaded,
            Qt::QueuedConnection);
    connect(m_worker, &ReaderWorker::historyLoaded, this, &LogReader::historyLoaded,
            Qt::QueuedConnection);
    connect(m_worker, &ReaderWorker::journalChecked, this, &LogReader::journalChecked,
            Qt::QueuedConnection);
    m_thread.start();
}

LogReader::~LogReader()
{
    m_thread.quit();
    m_thread.wait();
    // Once the thread has ended, the worker is nobody's but ours; nothing of it outlives the
    // reader, not even when the application closes before the thread's end is seen.
    delete m_worker;
}

quint64 LogReader::load(const Filter &filter, bool withChoices)
{
    const quint64 ticket = ++m_next;
    ReaderWorker *w = m_worker;
    // The lambda holds copies, since the caller's filter may be gone when it runs, and with w as
    // the context it runs on the worker's thread.
    QMetaObject::invokeMethod(
        w, [w, ticket, filter, withChoices] { w->load(ticket, filter, withChoices); },
        Qt::QueuedConnection);
    return ticket;
}

quint64 LogReader::more(const Filter &filter, const std::pair<QString, qint64> &after)
{
    const quint64 ticket = ++m_next;
    ReaderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        w, [w, ticket, filter, after] { w->more(ticket, filter, after); }, Qt::QueuedConnection);
    return ticket;
}

quint64 LogReader::history(const QString &transmitter)
{
    const quint64 ticket = ++m_next;
    ReaderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        w, [w, ticket, transmitter] { w->history(ticket, transmitter); }, Qt::QueuedConnection);
    return ticket;
}

void LogReader::letGo()
{
    disconnect(this, nullptr, nullptr, nullptr); // nobody waits for its signals any more
    setParent(QCoreApplication::instance());
    // Deletion waits for the thread's end, so wait() in the destructor then returns without
    // holding up the window.
    connect(&m_thread, &QThread::finished, this, &QObject::deleteLater);
    m_thread.quit();
}

} // namespace tk4::logbook

#include "logreader.moc"
