// Exports of the logbook that run beside the window: a worker thread with a connection of its
// own (Qt SQL connections belong to their thread) walks the entries of a filter a page at a
// time inside one read transaction, so that every pass sees the same entries, and hands them
// to a writer; memory stays that of a page whatever the count. Progress comes as signals; a
// cancel, a failure or a closed window leaves no file behind and an old file as it was. QtCore
// and Qt SQL only: the PDF's writer lives with the windows.
#pragma once

#include "csvdialect.h"
#include "logstore.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tk4::logbook {

// Where a job opens its own connection to the logbook being shown.
struct StoreSource
{
    bool server = false;
    ServerSettings serverSettings;
    QString path; // the SQLite file, when not the server
    std::unique_ptr<LogStore> open(StoreStatus *status) const;
};

// The newest hash of the store's chain of entries, for an export's heading; nothing while
// the store holds no rows yet.
std::optional<QString> chainHead(LogStore &store);

// What a writer learns before its entries.
struct ExportContext
{
    qint64 total = 0;                 // entries of the export
    QString place;                    // "soubor …", "server …"
    std::optional<QString> chainHead; // chainHead() at the export's moment
};

// Writes the entries of an export somewhere; the file is there only once commit() has
// returned true. Destroyed without it, it leaves no file and any old one as it was.
class ExportWriter
{
public:
    virtual ~ExportWriter() = default;
    // How often the entries are walked: a PDF lays out its pages once to count them.
    virtual int passes() const { return 1; }
    // Each returns false with the Czech sentence in *error.
    virtual bool begin(int pass, const ExportContext &context, QString *error) = 0;
    virtual bool take(const Entry &entry, QString *error) = 0;
    virtual bool endPass(int pass, QString *error) = 0;
    virtual bool commit(QString *error) = 0;
};

// The CSV of the entries in the file at `path` (logexport.h's dialects), written in pieces
// of about a megabyte.
std::unique_ptr<ExportWriter> csvWriter(const QString &path, CsvDialect dialect);

// One export: the entries of a filter from a source, or given entries (the selected rows).
class ExportJob : public QObject
{
    Q_OBJECT

public:
    using WriterFactory = std::function<std::unique_ptr<ExportWriter>()>;
    static constexpr int PageSize = 500;

    ExportJob(StoreSource source, Filter filter, WriterFactory writer);
    // `source` gives only the heading's place and chain; it may be left empty.
    ExportJob(QList<Entry> entries, QString place, std::optional<StoreSource> source,
              WriterFactory writer);

    // From any thread: the job stops at its next entry and leaves no file.
    void cancel() { m_cancel = true; }
    // Runs the export on the calling thread (the writer is made there too) and emits
    // finished once.
    void run();

signals:
    // `done` of `total` steps: every entry once a pass.
    void progress(qint64 done, qint64 total);
    // written: the file is on the disk; else cancelled, or error says why (Czech).
    void finished(bool written, bool cancelled, const QString &error);

private:
    bool walk(LogStore *store, ExportWriter &writer, const ExportContext &context, QString *error);

    std::optional<StoreSource> m_source;
    Filter m_filter;
    QList<Entry> m_entries;
    bool m_given = false;
    QString m_place;
    WriterFactory m_writer;
    std::atomic<bool> m_cancel{false};
    qint64 m_done = 0;
    qint64 m_steps = 0;
    qint64 m_step = 1;
};

// A job on a thread of its own, started at once. Its signals arrive on the thread that made
// it. Destroying it cancels the job and waits for the thread (the job stops at its next
// entry or page, or once a server has answered the page asked for).
class BackgroundExport : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundExport(std::unique_ptr<ExportJob> job, QObject *parent = nullptr);
    ~BackgroundExport() override;
    void cancel();
    bool isRunning() const { return m_thread.isRunning(); }
    // Cancels the job and lets it end on its own: this deletes itself once the thread has
    // ended (or with the application, which then waits for it). For a window that closes
    // without waiting on a server.
    void cancelAndLetGo();

signals:
    void progress(qint64 done, qint64 total);
    void finished(bool written, bool cancelled, const QString &error);

private:
    QThread m_thread;
    std::unique_ptr<ExportJob> m_job;
};

} // namespace tk4::logbook
