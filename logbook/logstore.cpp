#include "logstore.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <QVariant>

namespace tk4::logbook {

namespace {

QAtomicInteger<quint64> connectionCount;

const QString Columns = QStringLiteral(
    "id, at_utc, utc_offset, technician, computer, program, port, port_by_id, transmitter, "
    "operation, written, before_values, outcome, link_outcome, step, message, finished_utc, "
    "corrects, result");

// The schema, one list of statements per version. The statements are the same on both
// engines but for the running number and the triggers' form.
QStringList migrationSteps(int version, bool server)
{
    switch (version) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE logbook_entries ("
                           "seq %1,"
                           "id TEXT NOT NULL UNIQUE,"
                           "at_utc TEXT NOT NULL,"
                           "utc_offset INTEGER NOT NULL,"
                           "technician TEXT NOT NULL,"
                           "computer TEXT NOT NULL,"
                           "program TEXT NOT NULL,"
                           "port TEXT NOT NULL,"
                           "port_by_id TEXT NOT NULL,"
                           "transmitter TEXT NOT NULL,"
                           "operation TEXT NOT NULL,"
                           "written TEXT NOT NULL,"
                           "before_values TEXT NOT NULL,"
                           "outcome TEXT NOT NULL,"
                           "link_outcome TEXT NOT NULL,"
                           "step TEXT NOT NULL,"
                           "message TEXT NOT NULL,"
                           "finished_utc TEXT NOT NULL,"
                           "corrects TEXT NOT NULL,"
                           "delivery INTEGER NOT NULL DEFAULT 0)")
                .arg(server ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                            : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")),
            // Newest first, alone or within one transmitter, operation, technician or
            // outcome: each filter walks its own index and stops at the page's end.
            QStringLiteral("CREATE INDEX logbook_by_time ON logbook_entries (at_utc, seq)"),
            QStringLiteral("CREATE INDEX logbook_by_transmitter ON logbook_entries (transmitter, "
                           "at_utc, seq)"),
            QStringLiteral(
                "CREATE INDEX logbook_by_operation ON logbook_entries (operation, at_utc, seq)"),
            QStringLiteral(
                "CREATE INDEX logbook_by_technician ON logbook_entries (technician, at_utc, seq)"),
            QStringLiteral(
                "CREATE INDEX logbook_by_outcome ON logbook_entries (outcome, at_utc, seq)"),
            QStringLiteral(
                "CREATE INDEX logbook_waiting ON logbook_entries (seq) WHERE delivery = 1"),
        };
    case 2: {
        // The database itself keeps entries as they were stored: no entry is deleted, none of
        // what it tells is changed, and its outcome is set once, from "started".
        const QString fixed = QStringLiteral(
            "id, at_utc, utc_offset, technician, computer, program, port, port_by_id, "
            "transmitter, operation, written, before_values, corrects");
        const QString once = QStringLiteral("outcome, link_outcome, step, message, finished_utc");
        if (server) {
            return {
                QStringLiteral("CREATE FUNCTION logbook_refuse() RETURNS trigger LANGUAGE plpgsql "
                               "AS $$ BEGIN RAISE EXCEPTION 'logbook entries are never edited "
                               "or deleted'; END $$"),
                QStringLiteral("CREATE TRIGGER logbook_kept BEFORE DELETE ON logbook_entries "
                               "FOR EACH ROW EXECUTE FUNCTION logbook_refuse()"),
                QStringLiteral("CREATE TRIGGER logbook_fixed BEFORE UPDATE OF %1 ON "
                               "logbook_entries FOR EACH ROW EXECUTE FUNCTION logbook_refuse()")
                    .arg(fixed),
                QStringLiteral("CREATE TRIGGER logbook_once BEFORE UPDATE OF %1 ON "
                               "logbook_entries FOR EACH ROW WHEN (OLD.outcome <> 'started') "
                               "EXECUTE FUNCTION logbook_refuse()")
                    .arg(once),
            };
        }
        return {
            QStringLiteral("CREATE TRIGGER logbook_kept BEFORE DELETE ON logbook_entries "
                           "BEGIN SELECT RAISE(ABORT, 'logbook entries are never deleted'); END"),
            QStringLiteral("CREATE TRIGGER logbook_fixed BEFORE UPDATE OF %1 ON logbook_entries "
                           "BEGIN SELECT RAISE(ABORT, 'logbook entries are never edited'); END")
                .arg(fixed),
            QStringLiteral("CREATE TRIGGER logbook_once BEFORE UPDATE OF %1 ON logbook_entries "
                           "WHEN OLD.outcome <> 'started' BEGIN SELECT RAISE(ABORT, "
                           "'a logbook entry is completed once'); END")
                .arg(once),
        };
    }
    case 3: {
        // What an operation found at its end (a calibration's as-left point, the comparison
        // after a restore), stored with its outcome and as fixed as it from then on.
        const QString once =
            QStringLiteral("outcome, link_outcome, step, message, finished_utc, result");
        if (server) {
            return {
                QStringLiteral("ALTER TABLE logbook_entries ADD COLUMN result TEXT NOT NULL "
                               "DEFAULT ''"),
                QStringLiteral("DROP TRIGGER logbook_once ON logbook_entries"),
                QStringLiteral("CREATE TRIGGER logbook_once BEFORE UPDATE OF %1 ON "
                               "logbook_entries FOR EACH ROW WHEN (OLD.outcome <> 'started') "
                               "EXECUTE FUNCTION logbook_refuse()")
                    .arg(once),
            };
        }
        return {
            QStringLiteral("ALTER TABLE logbook_entries ADD COLUMN result TEXT NOT NULL "
                           "DEFAULT ''"),
            QStringLiteral("DROP TRIGGER logbook_once"),
            QStringLiteral("CREATE TRIGGER logbook_once BEFORE UPDATE OF %1 ON logbook_entries "
                           "WHEN OLD.outcome <> 'started' BEGIN SELECT RAISE(ABORT, "
                           "'a logbook entry is completed once'); END")
                .arg(once),
        };
    }
    default:
        return {};
    }
}

QString newConnectionName()
{
    return QStringLiteral("tk4-logbook-%1").arg(++connectionCount);
}

QDateTime fromStored(const QString &utc, int offsetS)
{
    if (utc.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    return t.toOffsetFromUtc(offsetS);
}

QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString textOf(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A text as bound: never NULL, the columns are NOT NULL.
QVariant bound(const QString &text)
{
    return text.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(text);
}

Entry entryOf(const QSqlQuery &q)
{
    Entry e;
    e.id = q.value(0).toString();
    const int offset = q.value(2).toInt();
    e.time = fromStored(q.value(1).toString(), offset);
    e.technician = q.value(3).toString();
    e.computer = q.value(4).toString();
    e.program = q.value(5).toString();
    e.port = q.value(6).toString();
    e.portById = q.value(7).toString();
    e.transmitter = q.value(8).toString();
    e.operation = q.value(9).toString();
    e.written = jsonOf(q.value(10).toString());
    e.before = jsonOf(q.value(11).toString());
    e.outcome = outcomeFromKey(q.value(12).toString()).value_or(Outcome::Started);
    e.linkOutcome = q.value(13).toString();
    e.step = q.value(14).toString();
    e.message = q.value(15).toString();
    e.finished = fromStored(q.value(16).toString(), offset);
    e.corrects = q.value(17).toString();
    e.result = jsonOf(q.value(18).toString());
    return e;
}

} // namespace

LogStore::LogStore(QSqlDatabase db, bool server, QString place)
    : m_db(std::move(db)), m_connection(m_db.connectionName()), m_server(server),
      m_place(std::move(place))
{
}

LogStore::~LogStore()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QString LogStore::storedTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

StoreStatus LogStore::classify(const QSqlError &error) const
{
    StoreStatus s;
    s.detail = error.text().trimmed();
    if (error.type() == QSqlError::NoError) {
        s.problem = StoreProblem::Other;
        return s;
    }
    const QString code = error.nativeErrorCode();
    const QString text = s.detail.toLower();
    if (!m_server) {
        // SQLite's primary result codes.
        const int primary = code.toInt() & 0xFF;
        switch (primary) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            s.problem = StoreProblem::Locked;
            return s;
        case 8: // SQLITE_READONLY
            s.problem = StoreProblem::ReadOnly;
            return s;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            s.problem = StoreProblem::Corrupt;
            return s;
        case 13: // SQLITE_FULL
            s.problem = StoreProblem::DiskFull;
            return s;
        case 14: // SQLITE_CANTOPEN
            s.problem = StoreProblem::Unreachable;
            return s;
        default:
            break;
        }
        if (text.contains(QLatin1String("not a database")) ||
            text.contains(QLatin1String("malformed")))
            s.problem = StoreProblem::Corrupt;
        else if (text.contains(QLatin1String("readonly")) ||
                 text.contains(QLatin1String("read-only")))
            s.problem = StoreProblem::ReadOnly;
        else if (text.contains(QLatin1String("locked")))
            s.problem = StoreProblem::Locked;
        else if (text.contains(QLatin1String("full")))
            s.problem = StoreProblem::DiskFull;
        else
            s.problem = StoreProblem::Other;
        return s;
    }
    if (code.startsWith(QLatin1String("28")) ||
        text.contains(QLatin1String("authentication failed")) ||
        text.contains(QLatin1String("no password supplied")) ||
        text.contains(QLatin1String("pg_hba.conf")) ||
        (text.contains(QLatin1String("role")) && text.contains(QLatin1String("does not exist"))))
        s.problem = StoreProblem::LoginRefused;
    else if (code == QLatin1String("53100"))
        s.problem = StoreProblem::DiskFull;
    else if (!m_db.isOpen() || code.startsWith(QLatin1String("08")) ||
             code.startsWith(QLatin1String("57P")) || text.contains(QLatin1String("connection")) ||
             text.contains(QLatin1String("server")))
        s.problem = StoreProblem::Lost;
    else
        s.problem = StoreProblem::Other;
    return s;
}

std::unique_ptr<LogStore> LogStore::openSqlite(const QString &path, StoreStatus *status, int upTo)
{
    *status = {};
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        status->problem = StoreProblem::DriverMissing;
        status->detail = QStringLiteral("QSQLITE");
        return nullptr;
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        status->problem = info.dir().exists() ? StoreProblem::ReadOnly : StoreProblem::Unreachable;
        status->detail = info.absolutePath();
        return nullptr;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), newConnectionName());
    db.setDatabaseName(info.absoluteFilePath());
    // Another writer holding the file is waited for a moment, never for long: the
    // operation the entry belongs to goes on meanwhile only after it.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1500"));
    std::unique_ptr<LogStore> store(new LogStore(
        db, false,
        QStringLiteral("soubor %1").arg(QDir::toNativeSeparators(info.absoluteFilePath()))));
    db = QSqlDatabase(); // the store holds the connection alone
    // A file or folder that may not be written makes SQLite fail in several ways.
    auto readOnlyPlace = [&] {
        const QFileInfo folder(info.absolutePath());
        return !folder.isWritable() ||
               (info.exists() && !QFileInfo(info.absoluteFilePath()).isWritable());
    };
    if (!store->m_db.open()) {
        *status = store->classify(store->m_db.lastError());
        if (readOnlyPlace())
            status->problem = StoreProblem::ReadOnly;
        else if (status->problem == StoreProblem::Other)
            status->problem = StoreProblem::Unreachable;
        return nullptr;
    }
    QSqlQuery q(store->m_db);
    // Every commit on the disk before it returns (FULL syncs the write-ahead log at each).
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            *status = store->classify(q.lastError());
            if (status->problem != StoreProblem::Corrupt && readOnlyPlace())
                status->problem = StoreProblem::ReadOnly;
            return nullptr;
        }
    }
    if (!store->migrate(upTo, status)) {
        if (status->problem != StoreProblem::Corrupt &&
            status->problem != StoreProblem::NewerSchema && readOnlyPlace())
            status->problem = StoreProblem::ReadOnly;
        return nullptr;
    }
    return store;
}

std::unique_ptr<LogStore> LogStore::openServer(const ServerSettings &server, StoreStatus *status,
                                               int upTo)
{
    *status = {};
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        status->problem = StoreProblem::DriverMissing;
        status->detail = QStringLiteral("QPSQL");
        return nullptr;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), newConnectionName());
    if (!server.host.isEmpty())
        db.setHostName(server.host);
    if (server.port > 0)
        db.setPort(server.port);
    if (!server.database.isEmpty())
        db.setDatabaseName(server.database);
    if (!server.user.isEmpty())
        db.setUserName(server.user);
    QStringList options;
    if (!server.sslMode.isEmpty())
        options << QStringLiteral("sslmode=%1").arg(server.sslMode);
    options << QStringLiteral("connect_timeout=%1").arg(qMax(1, server.connectTimeoutS));
    db.setConnectOptions(options.join(QLatin1Char(';')));
    const QString place =
        QStringLiteral("server %1:%2/%3")
            .arg(server.host.isEmpty() ? QStringLiteral("localhost") : server.host)
            .arg(server.port)
            .arg(server.database);
    std::unique_ptr<LogStore> store(new LogStore(db, true, place));
    db = QSqlDatabase();
    if (!store->m_db.open()) {
        *status = store->classify(store->m_db.lastError());
        if (status->problem == StoreProblem::Lost || status->problem == StoreProblem::Other)
            status->problem = StoreProblem::Unreachable;
        return nullptr;
    }
    if (!store->migrate(upTo, status))
        return nullptr;
    return store;
}

bool LogStore::migrate(int upTo, StoreStatus *status)
{
    QSqlQuery q(m_db);
    auto fail = [&](const QSqlQuery &failed) {
        *status = classify(failed.lastError());
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    auto readVersion = [&](int *version) {
        if (!q.exec(QStringLiteral("SELECT version FROM logbook_schema")))
            return false;
        *version = q.next() ? q.value(0).toInt() : 0;
        return true;
    };
    int version = 0;
    if (!readVersion(&version)) {
        // A new database (or one that another program is making at this moment).
        if (!q.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS logbook_schema (version INTEGER NOT NULL)")) ||
            !readVersion(&version))
            return fail(q);
    }
    if (version > SchemaVersion) {
        status->problem = StoreProblem::NewerSchema;
        status->detail = QString::number(version);
        return false;
    }
    if (version >= upTo)
        return true;
    // One migration at a time, whoever else opens the database at the same moment.
    if (!q.exec(m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    if (m_server && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(24042404)")))
        return fail(q);
    if (!readVersion(&version))
        return fail(q);
    if (version > SchemaVersion) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        status->problem = StoreProblem::NewerSchema;
        status->detail = QString::number(version);
        return false;
    }
    if (version == 0 && !q.exec(QStringLiteral("INSERT INTO logbook_schema (version) VALUES (0)")))
        return fail(q);
    for (int v = version + 1; v <= upTo; ++v) {
        for (const QString &statement : migrationSteps(v, m_server)) {
            if (!q.exec(statement))
                return fail(q);
        }
        q.prepare(QStringLiteral("UPDATE logbook_schema SET version = ?"));
        q.addBindValue(v);
        if (!q.exec())
            return fail(q);
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail(q);
    return true;
}

int LogStore::schemaVersion()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT version FROM logbook_schema")) && q.next())
        return q.value(0).toInt();
    return 0;
}

bool LogStore::put(const Entry &e, Delivery delivery, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
                  "INSERT INTO logbook_entries (%1, delivery) VALUES "
                  "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT (id) DO UPDATE SET outcome = excluded.outcome, "
                  "link_outcome = excluded.link_outcome, step = excluded.step, "
                  "message = excluded.message, finished_utc = excluded.finished_utc, "
                  "result = excluded.result, delivery = excluded.delivery "
                  "WHERE logbook_entries.outcome = 'started' AND excluded.outcome <> 'started'")
                  .arg(Columns));
    q.addBindValue(bound(e.id));
    q.addBindValue(storedTime(e.time));
    q.addBindValue(e.time.offsetFromUtc());
    q.addBindValue(bound(e.technician));
    q.addBindValue(bound(e.computer));
    q.addBindValue(bound(e.program));
    q.addBindValue(bound(e.port));
    q.addBindValue(bound(e.portById));
    q.addBindValue(bound(e.transmitter));
    q.addBindValue(bound(e.operation));
    q.addBindValue(textOf(e.written));
    q.addBindValue(textOf(e.before));
    q.addBindValue(outcomeKey(e.outcome));
    q.addBindValue(bound(e.linkOutcome));
    q.addBindValue(bound(e.step));
    q.addBindValue(bound(e.message));
    q.addBindValue(bound(storedTime(e.finished)));
    q.addBindValue(bound(e.corrects));
    q.addBindValue(textOf(e.result));
    q.addBindValue(int(delivery));
    // Autocommit: the statement is its own transaction, synced before exec() returns.
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    *status = {};
    return true;
}

namespace {

// The conditions of a filter, with their values in order; empty: every entry.
QString filterWhere(const Filter &filter, QVariantList *values)
{
    QStringList where;
    auto condition = [&](const QString &sql, const QVariant &value) {
        where << sql;
        *values << value;
    };
    if (!filter.transmitter.isEmpty())
        condition(QStringLiteral("transmitter = ?"), filter.transmitter);
    if (filter.transmitters.size() == 1)
        condition(QStringLiteral("transmitter = ?"), filter.transmitters.first());
    else if (!filter.transmitters.isEmpty()) {
        where << QStringLiteral("transmitter IN (%1)")
                     .arg(QStringList(filter.transmitters.size(), QStringLiteral("?"))
                              .join(QLatin1Char(',')));
        for (const QString &t : filter.transmitters)
            *values << t;
    }
    if (!filter.operation.isEmpty())
        condition(QStringLiteral("operation = ?"), filter.operation);
    if (!filter.technician.isEmpty())
        condition(QStringLiteral("technician = ?"), filter.technician);
    if (filter.outcome)
        condition(QStringLiteral("outcome = ?"), outcomeKey(*filter.outcome));
    if (filter.since.isValid())
        condition(QStringLiteral("at_utc >= ?"), LogStore::storedTime(filter.since));
    if (filter.until.isValid())
        condition(QStringLiteral("at_utc < ?"), LogStore::storedTime(filter.until));
    return where.join(QStringLiteral(" AND "));
}

} // namespace

LogStore::Page LogStore::find(const Filter &filter, int limit,
                              const std::optional<std::pair<QString, qint64>> &after,
                              StoreStatus *status)
{
    QVariantList values;
    QStringList where;
    const QString conditions = filterWhere(filter, &values);
    if (!conditions.isEmpty())
        where << conditions;
    if (after) {
        // A row value, so that the index is sought at the page's start: an OR of the two
        // cases made SQLite walk every newer entry (or sort the rest) for every page.
        where << QStringLiteral("(at_utc, seq) < (?, ?)");
        values << after->first << after->second;
    }
    QString sql = QStringLiteral("SELECT %1, seq FROM logbook_entries").arg(Columns);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY at_utc DESC, seq DESC LIMIT %1").arg(qMax(1, limit));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    Page page;
    if (!q.exec()) {
        *status = classify(q.lastError());
        return page;
    }
    while (q.next()) {
        page.entries << entryOf(q);
        page.seqs << q.value(19).toLongLong();
    }
    *status = {};
    return page;
}

qint64 LogStore::count(const Filter &filter, StoreStatus *status)
{
    QVariantList values;
    const QString conditions = filterWhere(filter, &values);
    QString sql = QStringLiteral("SELECT COUNT(*) FROM logbook_entries");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        *status = classify(q.lastError());
        return 0;
    }
    *status = {};
    return q.value(0).toLongLong();
}

QStringList LogStore::distinct(const QString &column, StoreStatus *status)
{
    static const QStringList allowed = {QStringLiteral("transmitter"), QStringLiteral("operation"),
                                        QStringLiteral("technician")};
    if (!allowed.contains(column))
        return {};
    // One step of the column's index per distinct value, not a walk over every entry.
    const QString sql =
        QStringLiteral("WITH RECURSIVE v(x) AS (SELECT MIN(%1) FROM logbook_entries UNION ALL "
                       "SELECT (SELECT MIN(%1) FROM logbook_entries WHERE %1 > v.x) FROM v "
                       "WHERE v.x IS NOT NULL) SELECT x FROM v WHERE x IS NOT NULL")
            .arg(column);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QStringList out;
    if (!q.exec(sql)) {
        *status = classify(q.lastError());
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    *status = {};
    return out;
}

Entry LogStore::byId(const QString &id, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM logbook_entries WHERE id = ?").arg(Columns));
    q.addBindValue(id);
    if (!q.exec()) {
        *status = classify(q.lastError());
        return {};
    }
    *status = {};
    return q.next() ? entryOf(q) : Entry{};
}

QList<Entry> LogStore::waiting(int limit, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM logbook_entries WHERE delivery = 1 ORDER BY seq "
                             "LIMIT %2")
                  .arg(Columns)
                  .arg(qMax(1, limit)));
    QList<Entry> out;
    if (!q.exec()) {
        *status = classify(q.lastError());
        return out;
    }
    while (q.next())
        out << entryOf(q);
    *status = {};
    return out;
}

int LogStore::waitingCount(StoreStatus *status)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM logbook_entries WHERE delivery = 1"))) {
        *status = classify(q.lastError());
        return 0;
    }
    *status = {};
    return q.next() ? q.value(0).toInt() : 0;
}

bool LogStore::markDelivered(const QString &id, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE logbook_entries SET delivery = 2 WHERE id = ? AND "
                             "delivery = 1"));
    q.addBindValue(id);
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    *status = {};
    return true;
}

QString problemText(const StoreStatus &status)
{
    QString text;
    switch (status.problem) {
    case StoreProblem::None:
        return {};
    case StoreProblem::DriverMissing:
        text = QStringLiteral("chybí ovladač databáze Qt (%1)").arg(status.detail);
        return text;
    case StoreProblem::Unreachable:
        text = QStringLiteral("databáze není dostupná");
        break;
    case StoreProblem::LoginRefused:
        text = QStringLiteral("server odmítl přihlášení");
        break;
    case StoreProblem::Corrupt:
        text = QStringLiteral("soubor deníku je poškozený nebo to není databáze");
        break;
    case StoreProblem::ReadOnly:
        text = QStringLiteral("do databáze nelze zapisovat (jen pro čtení)");
        break;
    case StoreProblem::Locked:
        text = QStringLiteral("databázi drží jiný program");
        break;
    case StoreProblem::NewerSchema:
        return QStringLiteral("databáze má novější verzi schématu (%1), než tento program zná (%2)")
            .arg(status.detail)
            .arg(LogStore::SchemaVersion);
    case StoreProblem::DiskFull:
        text = QStringLiteral("na disku není místo");
        break;
    case StoreProblem::Lost:
        text = QStringLiteral("spojení s databází se přerušilo");
        break;
    case StoreProblem::Other:
        text = QStringLiteral("chyba databáze");
        break;
    }
    if (!status.detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(status.detail);
    return text;
}

} // namespace tk4::logbook
