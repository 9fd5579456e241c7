// The service logbook as the programs use it: where entries go (this computer's SQLite file,
// the journal; with the team's PostgreSQL server, the journal holds each entry first and a
// courier thread delivers it), the technician and the computer, and what happens when a
// database fails: the entry goes to the next place that takes it and the reason is told, the
// operation itself goes on unchanged. The thread that stores an entry never waits on the
// network. One Logbook per thread. QtCore and Qt SQL only.
#pragma once

#include "logentry.h"
#include "logstore.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>

class QSettings;

namespace tk4::logbook {

struct LogbookSettings
{
    bool useServer = false;
    ServerSettings server;
    QString localPath;           // empty: defaultLogbookPath()
    QString technician;          // empty: the system user's full name
    int retryIntervalMs = 30000; // how long a failed server is left alone
    bool required = false;       // "Deník je povinný": no write starts unless its entry is stored

    // Under "Logbook/" in the tool's settings, shared by the window and tk4ctl.
    static LogbookSettings load(QSettings &settings);
    void save(QSettings &settings) const;
};

// The user's data folder of the tool (on Linux ~/.local/share/QD/TK4, on Windows
// %APPDATA%\QD\TK4) and logbook.sqlite in it; the program's own names are not touched, so
// any thread may ask.
QString defaultLogbookPath();
// Where a damaged journal is set aside: logbook-damaged-20261231-101530.sqlite beside it.
QString damagedLogbookPath(const QString &path, const QDateTime &when);

class Courier;

// What the courier knows now.
struct CourierState
{
    int waiting = 0;      // entries in the journal not delivered yet (set aside included)
    int setAside = 0;     // rows the server refused for good
    QString problem;      // the courier's Czech message; empty while all is well
    bool corrupt = false; // the journal failed its check
    quint64 passes = 0;   // passes ended
};
// The spare file next to `path`, for entries that `path` does not take.
QString spareLogbookPath(const QString &path);
// The full name of the system user (the passwd entry's GECOS field up to its first comma),
// else the login name.
QString systemUserFullName();
QString computerName();

class Logbook : public QObject
{
    Q_OBJECT

public:
    Logbook(const LogbookSettings &settings, const QString &program, QObject *parent = nullptr);
    ~Logbook() override;

    const LogbookSettings &settings() const { return m_settings; }
    // Other settings from now on: what waits stays where it is and goes to the new target.
    void setSettings(const LogbookSettings &settings);
    QString technician() const;
    QString localPath() const;

    // Stores the entry as started (fills in technician, computer and program); returns once
    // it is on disk somewhere (true), or kept in memory when no database takes it (false).
    bool begin(Entry &entry);
    // Stores its outcome.
    void finish(Entry &entry, Outcome outcome, const QString &linkOutcome = {},
                const QString &step = {}, const QString &message = {});
    // An entry that has its outcome already (a file saved, a comparison).
    bool record(Entry &entry);
    // Entries that no database took: kept in memory only.
    int keptNowhere() const { return int(m_memory.size()); }

    // Entries waiting for their place: in the spare file, in memory, and in the journal for
    // the server.
    int waitingCount();
    // Moves what waits on this computer into its place (no network) and asks the courier to
    // deliver; true when nothing waits any more.
    bool deliver();
    // Asks the courier to deliver now (with the entries set aside, when asked) and waits at
    // most `waitMs` for its pass; true when nothing waits afterwards. Not for the window's
    // thread with a wait: requestDelivery() is.
    bool deliverNow(int waitMs, bool withSetAside = false);
    void requestDelivery(bool withSetAside);
    // The courier of this logbook's journal (none without a server).
    std::shared_ptr<Courier> courier() const { return m_courier; }
    // The journal's rows that the server refused for good.
    QList<Row> setAsideRows();
    // Renames a damaged journal (with its -wal and -shm) to damagedLogbookPath() and starts
    // a new one at the next entry; false with the reason when it cannot be renamed.
    bool setAsideDamagedFile(QString *newPath, QString *error);

    // Where entries go now and why, in Czech; empty while all is well.
    QString problem() const;
    // The journal failed its check or a read: it may be set aside (setAsideDamagedFile).
    bool journalDamaged() const;
    // A quick check of the journal made elsewhere (the logbook window's reader): a damaged
    // file becomes the logbook's problem, with the offer to set it aside.
    void noteJournalCheck(const StoreStatus &check, const QString &path);
    // Checks the journal once on a thread of its own when no courier does (no server); the
    // result comes back through noteJournalCheck(). For a logbook of the main thread.
    void checkJournalLater();

    // Where entries are read from: the journal, or the server when one is set and it opens
    // (opened here, on the caller's thread).
    LogStore *readStore();
    // "soubor …" or "server …".
    QString targetPlace() const;

    // The courier of `journal` for `server` shared by every Logbook of this process.
    static std::shared_ptr<Courier> courierFor(const LogbookSettings &settings);

signals:
    // A new problem (its Czech message), or an empty text once entries go where they should.
    void problemChanged(const QString &message);
    void waitingChanged(int count);

private:
    Q_INVOKABLE void courierChanged();
    bool store(const Entry &entry);
    void shareCourier();
    LogStore *target();
    bool moveLocal();
    LogStore *outbox();
    QString outboxPath() const;
    void setProblem(const QString &message);
    void noteWaiting();

    LogbookSettings m_settings;
    QString m_program;
    std::unique_ptr<LogStore> m_target;
    std::unique_ptr<LogStore> m_outbox;
    std::unique_ptr<LogStore> m_reader; // the server, for reading
    QElapsedTimer m_readerRetry;
    StoreStatus m_targetStatus;
    StoreStatus m_checkStatus; // the journal's quick check, when made here
    QString m_checkProblem;
    bool m_checkStarted = false;
    quint64 m_journalGeneration = 0; // journals set aside so far
    StoreStatus m_outboxStatus;
    QElapsedTimer m_targetRetry;
    QElapsedTimer m_outboxRetry;
    QList<Entry> m_memory;  // entries no database took, in their order
    QString m_problem;      // this thread's own
    QString m_shownProblem; // with the courier's
    int m_lastWaiting = -1;
    std::shared_ptr<Courier> m_courier;
};

// Delivers the journal's waiting rows to the server on a thread of its own, with its own
// connections, in their order; a row that the server refuses for good is set aside (kept,
// told, retried only on request) and the rest goes on. Retries after retryIntervalMs.
class Courier
{
public:
    Courier(const QString &journal, const ServerSettings &server, int retryIntervalMs);
    ~Courier();
    Courier(const Courier &) = delete;
    Courier &operator=(const Courier &) = delete;

    void poke(bool withSetAside = false);
    // Waits until a pass that starts after this call has ended, at most `ms`; the state then.
    CourierState waitForPass(int ms, bool withSetAside = false);
    CourierState state() const;
    // Ends the thread, waiting at most `ms`; false when it is still busy (a silent server).
    bool stop(int ms);

    // Tests: called between reading a batch and marking it delivered.
    std::function<void()> betweenReadAndMark;

    void addListener(QObject *listener);
    void removeListener(QObject *listener);

private:
    void run();
    void pass(bool withSetAside);
    void notify();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tk4::logbook
