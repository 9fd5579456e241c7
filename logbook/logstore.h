// One logbook database: an SQLite file or a PostgreSQL server, through Qt SQL. The same
// schema and migrations on both. The journal is append-only: an entry is a "start" row and,
// once it has ended, an "outcome" row that points to it; no row is ever changed. Each row
// carries the SHA-256 of its canonical content and a link hash over the row before it
// (docs/logbook-chain.md). On the server rows go in only through the function
// logbook_append, which stamps the login and the server's time. A store belongs to the thread
// that opened it (Qt SQL connections are per thread). QtCore and Qt SQL only.
//
// Texts are passed as bound values, but Qt's PostgreSQL driver puts them into the statement
// as escaped literals: a text must hold no NUL (holdableText() makes it so).
#pragma once

#include "logentry.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tk4::logbook {

// What went wrong with a database, for the messages.
enum class StoreProblem {
    None,
    DriverMissing,    // Qt's driver for the engine is not installed
    Unreachable,      // the server does not answer, or the file's folder cannot be opened
    LoginRefused,     // the server refuses the user (password, pg_hba.conf, no such role)
    Corrupt,          // the file is no SQLite database, or a damaged one
    ReadOnly,         // the file or its folder may not be written
    Locked,           // another program holds the database
    NewerSchema,      // the database needs a newer version of the program to be written
    NoSchema,         // the server has no logbook yet and this login may not make one
    NoRight,          // the server refuses the statement to this login (a right revoked)
    BadEntry,         // the server refuses this row itself (it will refuse it at every try)
    WrongCa,          // the server's certificate does not verify against the CA given
    PasswordFileOpen, // libpq ignored ~/.pgpass: its mode lets others read it
    DiskFull,         // no space left for the entry
    Lost,             // the connection broke off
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
    QString sslMode; // libpq's sslmode: disable ... verify-full; empty: the default below
    QString caFile;  // the CA certificate to verify the server against (libpq's sslrootcert)
    int connectTimeoutS = 3;

    // verify-full when a CA file is given, else prefer.
    QString effectiveSslMode() const;
};

// How the settings show an sslmode: "prefer" is "bez ověření serveru".
QString sslModeText(const QString &mode);

// How entries are kept in a database: on their own (0), waiting to be delivered to the
// target (1), delivered (2), set aside after the server refused them for good (3).
enum class Delivery { Kept = 0, Waiting = 1, Delivered = 2, SetAside = 3 };

// One row of the journal as stored: an entry's "start" or its "outcome".
struct Row
{
    qint64 seq = 0;
    QString entryId;
    QString kind; // "start", "outcome"
    QString atUtc;
    int utcOffset = 0;
    QString technician, computer, program, port, portById, transmitter, operation, written, before,
        corrects, outcome, linkOutcome, step, message, finishedUtc, result;
    QString serverUser, serverTime; // stamped by the server; empty in a file
    QString contentHash, rowHash;
    QString detail; // why a row waiting for delivery was set aside
};

// The rows of an entry: its start, and its outcome once it has one.
QList<Row> rowsOf(const Entry &entry);
// The canonical form of a row's content (UTF-8) and its hashes, as docs/logbook-chain.md
// describes them.
QByteArray canonicalRow(const Row &row);
QString contentHashOf(const Row &row);
QString linkHashOf(const QString &previousRowHash, const QString &contentHash);
// A text that every engine holds as it is: NUL and lone surrogates become U+FFFD.
QString holdableText(const QString &text);

// What a walk over the chain found.
struct ChainCheck
{
    StoreStatus status;  // the database failed (the walk stopped there)
    qint64 rows = 0;     // rows walked
    bool broken = false; // the first break: its row and what differs
    qint64 brokenSeq = 0;
    QString brokenEntry;
    QString what;     // in Czech
    QString lastHash; // the last row's link hash
};

class LogStore
{
public:
    // The schema version this program writes; migrations lead from every older one to it.
    static constexpr int SchemaVersion = 4;
    // The oldest program version that may still write to a database of SchemaVersion.
    static constexpr int MinWriterVersion = 4;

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

    // Appends the entry's rows not stored yet, as one transaction, on disk when it returns
    // true: its start, and its outcome once it has one. A second outcome is ignored: an entry
    // ends once. `delivery` Waiting marks the appended rows for delivery (a file only).
    bool put(const Entry &entry, Delivery delivery, StoreStatus *status);
    // Appends one row as it was delivered from a journal (the server computes its own hashes).
    bool appendRow(const Row &row, StoreStatus *status, Delivery delivery = Delivery::Kept);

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

    // The rows waiting for delivery (and those set aside, when asked), oldest first; the
    // entries they belong to; the set-aside rows.
    QList<Row> waiting(int limit, bool withSetAside, StoreStatus *status);
    int waitingCount(StoreStatus *status);
    QList<Row> setAside(StoreStatus *status);
    // Marks exactly these rows: each row's content is fixed, so what was sent is what is
    // marked.
    bool markDelivery(const QList<qint64> &seqs, Delivery state, const QString &detail,
                      StoreStatus *status);

    // Walks the chain from its first row; `cancelled` is asked between pages.
    ChainCheck verify(const std::function<bool()> &cancelled = {});
    // SQLite's quick check of the file, at most `maxErrors` problems; ok when none.
    StoreStatus quickCheck();

    // The statements that set up the team's server from nothing, as an administrator runs
    // them in the logbook's database: the roles tk4_owner (owns the schema, used by no one)
    // and tk4_technician (may read and call logbook_append only), the schema, and the rights.
    static QStringList serverSetupStatements();

    QSqlDatabase &database() { return m_db; }

    // The time as stored: UTC, to the millisecond, sortable as text.
    static QString storedTime(const QDateTime &time);

private:
    LogStore(QSqlDatabase db, bool server, QString place);
    bool migrate(int upTo, StoreStatus *status);
    bool copyVersion3Entries(StoreStatus *status);
    bool appendLocal(const Row &row, Delivery delivery, StoreStatus *status);
    bool hasRow(const QString &entryId, const QString &kind, bool *has, StoreStatus *status);
    StoreStatus classify(const QSqlError &error) const;

    QSqlDatabase m_db;
    ServerSettings m_settings;
    QString m_connection;
    bool m_server;
    QString m_place;
};

// A Czech sentence for a problem: "soubor je poškozený", "server odmítl přihlášení", ...
QString problemText(const StoreStatus &status);

} // namespace tk4::logbook
