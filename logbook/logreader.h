// The logbook window's reads on a thread of their own, with their own connection (Qt SQL
// connections belong to their thread): the entries of a filter a page at a time, their count,
// the filters' choices and a transmitter's history. The server is asked when one is set; while
// it is away, this computer's journal is read instead. Results come back as queued signals on the
// thread that made the reader; no call waits for the database. (The journal's quick check is the
// logbook's own.) QtCore and Qt SQL only.
#pragma once

#include "logstore.h"

#include <QObject>
#include <QThread>

#include <optional>

namespace tk4::logbook {

// Where the reader reads from.
struct ReaderSource
{
    bool useServer = false;
    ServerSettings server;
    QString journal;             // this computer's file
    int retryIntervalMs = 30000; // how long a failed server is left alone
};

// What one read found.
struct ReadResult
{
    quint64 ticket = 0;
    bool opened = false; // a store was opened at all
    bool local = false;  // the server is away: this computer's journal was read
    QString openProblem; // why the server (or the journal) did not open, Czech
    QString place;       // "soubor …" / "server …"
    StoreStatus status;  // of the reads themselves
    LogStore::Page page; // the first page (or the next one, for more())
    qint64 total = 0;    // the count of the filter (load() only)
    bool withChoices = false;
    QStringList transmitters, operations, technicians;
};

class ReaderWorker;

class LogReader : public QObject
{
    Q_OBJECT

public:
    static constexpr int PageSize = 200;
    explicit LogReader(const ReaderSource &source, QObject *parent = nullptr);
    // Waits for the thread; see letGo() for a window that must not wait.
    ~LogReader() override;
    // The filters' choices (withChoices), the first page of `filter` and its count; loaded().
    quint64 load(const Filter &filter, bool withChoices);
    // The page after (time, seq) of `filter`; more().
    quint64 more(const Filter &filter, const std::pair<QString, qint64> &after);
    // The newest 500 entries of a transmitter; history().
    quint64 history(const QString &transmitter);
    // Deletes itself once the thread has ended (a read waiting on a silent server ends on
    // its own), or with the application.
    void letGo();

signals:
    void loaded(const tk4::logbook::ReadResult &result);
    void moreLoaded(const tk4::logbook::ReadResult &result);
    void historyLoaded(const QString &transmitter, const tk4::logbook::ReadResult &result);
    // The journal did not open because it is damaged.
    void journalChecked(const tk4::logbook::StoreStatus &status, const QString &path);

private:
    QThread m_thread;
    ReaderWorker *m_worker = nullptr;
    quint64 m_next = 0;
};

} // namespace tk4::logbook

Q_DECLARE_METATYPE(tk4::logbook::ReadResult)
Q_DECLARE_METATYPE(tk4::logbook::StoreStatus)
