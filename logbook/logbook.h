// The service logbook as the programs use it: where entries go (this computer's SQLite file,
// or the team's PostgreSQL server with this computer's file holding what waits for it), the
// technician and the computer, and what happens when a database fails: the entry goes to the
// next place that takes it and the reason is told, the operation itself goes on unchanged.
// One Logbook per thread. QtCore and Qt SQL only.
#pragma once

#include "logentry.h"
#include "logstore.h"

#include <QElapsedTimer>
#include <QObject>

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

    // Under "Logbook/" in the tool's settings, shared by the window and tk4ctl.
    static LogbookSettings load(QSettings &settings);
    void save(QSettings &settings) const;
};

// The user's data folder of the tool (QStandardPaths::AppDataLocation of QD/TK4, on Linux
// ~/.local/share/QD/TK4) and logbook.sqlite in it.
QString defaultLogbookPath();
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
    // it is on disk somewhere, or kept in memory when no database takes it.
    void begin(Entry &entry);
    // Stores its outcome.
    void finish(Entry &entry, Outcome outcome, const QString &linkOutcome = {},
                const QString &step = {}, const QString &message = {});
    // An entry that has its outcome already (a file saved, a comparison).
    void record(Entry &entry);

    // Entries waiting for their place: in the spare or local file, and in memory.
    int waitingCount();
    // Delivers the waiting entries in their order; true when none waits any more.
    bool deliver();

    // Where entries go now and why, in Czech; empty while all is well.
    QString problem() const { return m_problem; }
    // Where entries are read from: the target, when it opens.
    LogStore *readStore();
    // "soubor …" or "server …".
    QString targetPlace() const;

signals:
    // A new problem (its Czech message), or an empty text once entries go where they should.
    void problemChanged(const QString &message);
    void waitingChanged(int count);

private:
    void store(const Entry &entry);
    LogStore *target();
    LogStore *outbox();
    QString outboxPath() const;
    void setProblem(const QString &message);
    void noteWaiting();

    LogbookSettings m_settings;
    QString m_program;
    std::unique_ptr<LogStore> m_target;
    std::unique_ptr<LogStore> m_outbox;
    StoreStatus m_targetStatus;
    StoreStatus m_outboxStatus;
    QElapsedTimer m_targetRetry;
    QElapsedTimer m_outboxRetry;
    QList<Entry> m_memory; // entries no database took, in their order
    QString m_problem;
    int m_lastWaiting = -1;
};

} // namespace tk4::logbook
