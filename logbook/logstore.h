// One logbook database: an SQLite file or a PostgreSQL server, through Qt SQL. The same
// schema and migrations on both; every text goes in as a bound parameter. A store belongs to
// the thread that opened it (Qt SQL connections are per thread). QtCore and Qt SQL only.
#pragma once

#include "logentry.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

namespace tk4::logbook {

// What went wrong with a database, for the messages.
enum class StoreProblem {
    None,
    DriverMissing, // Qt's driver for the engine is not installed
    Unreachable,   // the server does not answer, or the file's folder cannot be opened
    LoginRefused,  // the server refuses the user (password, pg_hba.conf, no such role)
    Corrupt,       // the file is no SQLite database, or a damaged one
    ReadOnly,      // the file or its folder may not be written
    Locked,        // another program holds the database
    NewerSchema,   // the database was made by a newer version of the program
    DiskFull,      // no space left for the entry
    Lost,          // the connection broke off
    Other
};

struct StoreStatus
{
    StoreProblem problem = StoreProblem::None;
    QString detail; // the database's own text
    bool ok() const { return problem == StoreProblem::None; }
};

// The team's server: libpq finds the password in ~/.pgpass (or the file PGPASSFILE names)
// and further settings in its service file; nothing secret is kept by the program.
struct ServerSettings
{
    QString host; // a name, an address, or a folder holding the server's Unix socket
    int port = 5432;
    QString database;
    QString user;
    QString sslMode = QStringLiteral("prefer"); // libpq's sslmode: disable ... verify-full
    int connectTimeoutS = 3;
};

// How entries are kept in a database: on their own (0), waiting to be delivered to the
// target (1), delivered (2).
enum class Delivery { Kept = 0, Waiting = 1, Delivered = 2 };

class LogStore
{
public:
    // The schema version this program writes; migrations lead from every older one to it.
    static constexpr int SchemaVersion = 3;

    ~LogStore();
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    // Opens (and creates, for SQLite) the database and brings its schema up to `upTo`
    // (SchemaVersion; tests ask for an older one). Nothing on failure, with the reason.
    static std::unique_ptr<LogStore> openSqlite(const QString &path, StoreStatus *status,
                                                int upTo = SchemaVersion);
    static std::unique_ptr<LogStore> openServer(const ServerSettings &server, StoreStatus *status,
                                                int upTo = SchemaVersion);

    bool isServer() const { return m_server; }
    // "soubor /home/…/logbook.sqlite", "server tk4db.example:5432/tk4": where it is, in Czech.
    QString place() const { return m_place; }
    int schemaVersion();

    // Stores the entry as one transaction, on disk when it returns true. An entry of the same
    // id is left as it is unless it is still started and this one has its outcome: that is the
    // one change an entry ever sees.
    bool put(const Entry &entry, Delivery delivery, StoreStatus *status);

    // Newest first; `limit` entries after the entry (time, seq) `after` when given.
    struct Page
    {
        QList<Entry> entries;
        QList<qint64> seqs;
    };
    Page find(const Filter &filter, int limit,
              const std::optional<std::pair<QString, qint64>> &after, StoreStatus *status);
    // How many entries the filter holds.
    qint64 count(const Filter &filter, StoreStatus *status);
    // The distinct values of "transmitter", "operation" or "technician", sorted.
    QStringList distinct(const QString &column, StoreStatus *status);
    Entry byId(const QString &id, StoreStatus *status);

    // The entries waiting for delivery, oldest first, and their count.
    QList<Entry> waiting(int limit, StoreStatus *status);
    int waitingCount(StoreStatus *status);
    bool markDelivered(const QString &id, StoreStatus *status);

    QSqlDatabase &database() { return m_db; }

    // The time as stored: UTC, to the millisecond, sortable as text.
    static QString storedTime(const QDateTime &time);

private:
    LogStore(QSqlDatabase db, bool server, QString place);
    bool migrate(int upTo, StoreStatus *status);
    StoreStatus classify(const QSqlError &error) const;

    QSqlDatabase m_db;
    QString m_connection;
    bool m_server;
    QString m_place;
};

// A Czech sentence for a problem: "soubor je poškozený", "server odmítl přihlášení", ...
QString problemText(const StoreStatus &status);

} // namespace tk4::logbook
