/*
 * Stores a logbook in SQLite or PostgreSQL as append-only rows, each hashed and chained to the one
 * before. An entry becomes a start row and, once it has ended, an outcome row; reads join the two
 * into an entry again. openSqlite() and openServer() bring the schema up to date through migrate()
 * before they hand out a store, and the other methods rely on that. Locally appendLocal() links a
 * row inside its caller's transaction and keeps the tables of open and waiting entries in step; on
 * the server the function logbook_append does the linking. verify() recomputes the chain from the
 * stored rows.
 */
#include "logstore.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimeZone>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tk4::logbook {

namespace {

// Qt's connection names are shared by the whole process, and a second connection under a used name
// would replace the first. The counter is atomic because stores can be opened on several threads
// at once.
QAtomicInteger<quint64> connectionCount;

// How long another writer holding the journal is waited for.
constexpr int BusyTimeoutMs = 1500;

// The columns of a version 3 entry, as the copy into the journal reads them.
const QString Version3Columns = QStringLiteral(
    "id, at_utc, utc_offset, technician, computer, program, port, port_by_id, transmitter, "
    "operation, written, before_values, outcome, link_outcome, step, message, finished_utc, "
    "corrects, result");

// A row's content columns in the order of its canonical form.
const QStringList ContentColumns = {
    QStringLiteral("entry_id"),      QStringLiteral("kind"),       QStringLiteral("at_utc"),
    QStringLiteral("utc_offset"),    QStringLiteral("technician"), QStringLiteral("computer"),
    QStringLiteral("program"),       QStringLiteral("port"),       QStringLiteral("port_by_id"),
    QStringLiteral("transmitter"),   QStringLiteral("operation"),  QStringLiteral("written"),
    QStringLiteral("before_values"), QStringLiteral("corrects"),   QStringLiteral("outcome"),
    QStringLiteral("link_outcome"),  QStringLiteral("step"),       QStringLiteral("message"),
    QStringLiteral("finished_utc"),  QStringLiteral("result"),     QStringLiteral("server_user"),
    QStringLiteral("server_time")};

// The select list that rowOf() reads by position: seq is 0, the 22 content columns are 1 to 22,
// content_hash is 23 and row_hash 24. waiting() and setAside() rewrite each ", " into ", r.", so
// the separator must stay exactly that.
QString rowColumns()
{
    return QStringLiteral("seq, ") + ContentColumns.join(QStringLiteral(", ")) +
           QStringLiteral(", content_hash, row_hash");
}

// The values in exactly the order of ContentColumns: canonicalRow() and both inserts pair the two
// lists by index, so a change to one needs the same change in the other. The offset becomes
// decimal text here because it is hashed as text; the inserts bind the integer itself.
QStringList contentValues(const Row &r)
{
    return {r.entryId,    r.kind,        r.atUtc,       QString::number(r.utcOffset),
            r.technician, r.computer,    r.program,     r.port,
            r.portById,   r.transmitter, r.operation,   r.written,
            r.before,     r.corrects,    r.outcome,     r.linkOutcome,
            r.step,       r.message,     r.finishedUtc, r.result,
            r.serverUser, r.serverTime};
}

// Reads the columns of rowColumns(), starting at column `at` of the result. The row's detail is
// not among them; the outbox queries fetch it as column 25 and set it afterwards.
Row rowOf(const QSqlQuery &q, int at = 0)
{
    Row r;
    auto text = [&](int i) { return q.value(at + i).toString(); };
    r.seq = q.value(at).toLongLong();
    r.entryId = text(1);
    r.kind = text(2);
    r.atUtc = text(3);
    r.utcOffset = q.value(at + 4).toInt();
    r.technician = text(5);
    r.computer = text(6);
    r.program = text(7);
    r.port = text(8);
    r.portById = text(9);
    r.transmitter = text(10);
    r.operation = text(11);
    r.written = text(12);
    r.before = text(13);
    r.corrects = text(14);
    r.outcome = text(15);
    r.linkOutcome = text(16);
    r.step = text(17);
    r.message = text(18);
    r.finishedUtc = text(19);
    r.result = text(20);
    r.serverUser = text(21);
    r.serverTime = text(22);
    r.contentHash = text(23);
    r.rowHash = text(24);
    return r;
}

// An entry as read: its start row joined with its outcome row, if any.
const QString EntrySelect = QStringLiteral(
    "SELECT s.entry_id, s.at_utc, s.utc_offset, s.technician, s.computer, s.program, s.port, "
    "s.port_by_id, s.transmitter, s.operation, s.written, s.before_values, "
    "COALESCE(o.outcome, 'started'), COALESCE(o.link_outcome, ''), COALESCE(o.step, ''), "
    "COALESCE(o.message, ''), COALESCE(o.finished_utc, ''), s.corrects, COALESCE(o.result, ''), "
    "s.seq FROM logbook_rows s LEFT JOIN logbook_rows o ON o.entry_id = s.entry_id AND "
    "o.kind = 'outcome' WHERE s.kind = 'start'");

// The schema, one list of statements per version. The statements are the same on both
// engines but for the running number, the triggers' form and the server's function. The
// statement CopyMarker stands for the copy of version 3's entries into the journal.
const QString CopyMarker = QStringLiteral("-- copy version 3 entries");

// Builds the server's counterpart of appendLocal(). It runs with its owner's rights (SECURITY
// DEFINER), so a login without INSERT on the table can still append through it. server_user and
// server_time are no arguments: the function fills them itself, from session_user, which stays the
// caller's login inside such a function, and from the server's clock.
QString appendFunction(const QString &schema)
{
    QStringList args, fields, values;
    for (const QString &c : ContentColumns) {
        if (c == QLatin1String("server_user") || c == QLatin1String("server_time"))
            continue;
        args << QStringLiteral("p_%1 %2").arg(c, c == QLatin1String("utc_offset")
                                                     ? QStringLiteral("integer")
                                                     : QStringLiteral("text"));
    }
    for (const QString &c : ContentColumns) {
        // The expression whose text is hashed. The offset is cast, since logbook_field takes text:
        // 3600 is hashed as "3600", the same digits canonicalRow() gets from QString::number().
        const QString v = c == QLatin1String("server_user")   ? QStringLiteral("su")
                          : c == QLatin1String("server_time") ? QStringLiteral("st")
                          : c == QLatin1String("utc_offset")  ? QStringLiteral("p_utc_offset::text")
                                                              : QStringLiteral("p_") + c;
        fields << QStringLiteral("logbook_field('%1', %2)").arg(c, v);
        // The same value as it is inserted: the offset stays an integer here, as its column is
        // one.
        values << (c == QLatin1String("server_user")   ? QStringLiteral("su")
                   : c == QLatin1String("server_time") ? QStringLiteral("st")
                                                       : QStringLiteral("p_") + c);
    }
    // The order inside the function matters. The advisory lock comes before the last row_hash is
    // read and is held to the end of the transaction; without it two sessions could chain their
    // rows to the same predecessor. A row already there returns its stored hash and changes
    // nothing, so a sender may repeat an append whose answer was lost. The text put together in
    // content must equal canonicalRow() byte for byte, header line included, or verify() would
    // report each server row as changed.
    return QStringLiteral(
               "CREATE FUNCTION logbook_append(%1) RETURNS text LANGUAGE plpgsql SECURITY DEFINER "
               "SET search_path = %2, pg_temp AS $$ DECLARE prev text; found_hash text; "
               "su text := session_user; st text; content text; ch text; rh text; BEGIN "
               "IF p_kind IS NULL OR p_kind NOT IN ('start', 'outcome') THEN RAISE EXCEPTION "
               "'a logbook row is a start or an outcome' USING ERRCODE = '22023'; END IF; "
               "PERFORM pg_advisory_xact_lock(24042405); "
               "SELECT row_hash INTO found_hash FROM logbook_rows WHERE entry_id = p_entry_id "
               "AND kind = p_kind; IF FOUND THEN RETURN found_hash; END IF; "
               "IF p_kind = 'outcome' AND NOT EXISTS (SELECT 1 FROM logbook_rows WHERE entry_id "
               "= p_entry_id AND kind = 'start') THEN RAISE EXCEPTION 'the outcome of an entry "
               "without a start' USING ERRCODE = '23503'; END IF; "
               "st := to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'); "
               "SELECT row_hash INTO prev FROM logbook_rows ORDER BY seq DESC LIMIT 1; "
               "prev := coalesce(prev, ''); "
               "content := 'tk4-logbook-row-1' || E'\\n' || %3; "
               "ch := encode(sha256(convert_to(content, 'UTF8')), 'hex'); "
               "rh := encode(sha256(convert_to(prev || ch, 'UTF8')), 'hex'); "
               "INSERT INTO logbook_rows (%4, content_hash, row_hash) VALUES (%5, ch, rh); "
               "IF p_kind = 'start' THEN INSERT INTO logbook_open VALUES (p_entry_id) ON "
               "CONFLICT DO NOTHING; ELSE DELETE FROM logbook_open WHERE entry_id = p_entry_id; "
               "END IF; RETURN rh; END $$")
        .arg(args.join(QStringLiteral(", ")), schema, fields.join(QStringLiteral(" || ")),
             ContentColumns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// PostgreSQL names a function in GRANT and REVOKE by its argument types. The list must skip the
// same two columns as appendFunction() and give the same types, or serverSetupStatements() would
// name a function that does not exist.
QString appendSignature()
{
    QStringList types;
    for (const QString &c : ContentColumns) {
        if (c == QLatin1String("server_user") || c == QLatin1String("server_time"))
            continue;
        types << (c == QLatin1String("utc_offset") ? QStringLiteral("integer")
                                                   : QStringLiteral("text"));
    }
    return QStringLiteral("logbook_append(%1)").arg(types.join(QStringLiteral(", ")));
}

// The statements that take a schema from version - 1 to version; an unknown version gives none.
// Later steps build on earlier ones: on the server, versions 3 and 4 use the function
// logbook_refuse made in version 2. A database past a step never runs it again, so a change to an
// existing step reaches new databases only. `schema` is used by the server's step 4 alone.
QStringList migrationSteps(int version, bool server, const QString &schema)
{
    switch (version) {
    case 1:
        // delivery = 1 marks an entry that still waits for the server, the rows the partial index
        // logbook_waiting covers. The running number is made by the engine on both sides, and
        // ORDER BY seq later gives the order in which version 4 takes the entries over.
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
        // The columns that may never change once an entry is written. delivery is in neither list,
        // so the delivery state can still be updated under these triggers.
        const QString fixed = QStringLiteral(
            "id, at_utc, utc_offset, technician, computer, program, port, port_by_id, "
            "transmitter, operation, written, before_values, corrects");
        // The columns written when an entry ends. They may change while the stored outcome is
        // 'started'; after that the trigger logbook_once refuses the update.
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
        // RAISE(ABORT) undoes the refused statement but leaves the surrounding transaction open,
        // so whoever meets it still has to roll back.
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
        // The list of version 2 with the new column result. A trigger's column list cannot be
        // altered in place, so the trigger is dropped and made again; both happen inside
        // migrate()'s transaction, so other connections never see the table without it.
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
    case 4: {
        // The append-only journal: rows that are never changed, each hashed and chained to
        // the one before. The entries of version 3 move into it in their order; their table
        // stays as it was. The schema states the oldest program that may write to it.
        QStringList columns;
        // The table's columns come from ContentColumns, as do the hash and the server's function.
        // Adding a column to that list would change this step for new databases only: those
        // already at version 4 would lack the column and need a step of their own.
        for (const QString &c : ContentColumns)
            columns << QStringLiteral("%1 %2 NOT NULL")
                           .arg(c, c == QLatin1String("utc_offset") ? QStringLiteral("INTEGER")
                                                                    : QStringLiteral("TEXT"));
        // UNIQUE (entry_id, kind) allows one start and one outcome for an entry, which is why the
        // LEFT JOIN in EntrySelect yields one line per entry. The four indexes hold start rows
        // only, so a query must say kind = 'start' to be able to use them.
        QStringList out = {
            QStringLiteral("ALTER TABLE logbook_schema ADD COLUMN min_writer INTEGER NOT NULL "
                           "DEFAULT 0"),
            QStringLiteral("CREATE TABLE logbook_rows (seq %1, %2, content_hash TEXT NOT NULL, "
                           "row_hash TEXT NOT NULL, UNIQUE (entry_id, kind))")
                .arg(server ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                            : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                     columns.join(QStringLiteral(", "))),
            // The entries started and not ended yet: derived from the rows (kept beside them
            // as they are appended), so that "nedokončeno" needs no walk over every entry.
            QStringLiteral("CREATE TABLE logbook_open (entry_id TEXT PRIMARY KEY)"),
            QStringLiteral("CREATE INDEX logbook_rows_by_time ON logbook_rows (at_utc, seq) "
                           "WHERE kind = 'start'"),
            QStringLiteral("CREATE INDEX logbook_rows_by_transmitter ON logbook_rows "
                           "(transmitter, at_utc, seq) WHERE kind = 'start'"),
            QStringLiteral("CREATE INDEX logbook_rows_by_operation ON logbook_rows "
                           "(operation, at_utc, seq) WHERE kind = 'start'"),
            QStringLiteral("CREATE INDEX logbook_rows_by_technician ON logbook_rows "
                           "(technician, at_utc, seq) WHERE kind = 'start'"),
        };
        if (server) {
            // Row triggers do not fire for TRUNCATE, hence the second trigger for the whole
            // statement. logbook_field writes name=bytes:value and a line end, for example
            // kind=5:start. The DO block comes last because it calls logbook_append, which in turn
            // needs logbook_field; it appends an entry's start and then, if the entry has ended,
            // its outcome, the order the function insists on.
            out << QStringLiteral("CREATE TRIGGER logbook_rows_kept BEFORE UPDATE OR DELETE ON "
                                  "logbook_rows FOR EACH ROW EXECUTE FUNCTION logbook_refuse()")
                << QStringLiteral("CREATE TRIGGER logbook_rows_whole BEFORE TRUNCATE ON "
                                  "logbook_rows FOR EACH STATEMENT EXECUTE FUNCTION "
                                  "logbook_refuse()")
                << QStringLiteral("CREATE FUNCTION logbook_field(name text, v text) RETURNS text "
                                  "LANGUAGE sql IMMUTABLE AS $$ SELECT name || '=' || "
                                  "octet_length(convert_to(v, 'UTF8')) || ':' || v || E'\\n' $$")
                << appendFunction(schema)
                << QStringLiteral(
                       "DO $$ DECLARE r record; BEGIN FOR r IN SELECT * FROM logbook_entries "
                       "ORDER BY seq LOOP PERFORM logbook_append(r.id, 'start', r.at_utc, "
                       "r.utc_offset, r.technician, r.computer, r.program, r.port, r.port_by_id, "
                       "r.transmitter, r.operation, r.written, r.before_values, r.corrects, "
                       "'started', '', '', '', '', ''); IF r.outcome <> 'started' THEN PERFORM "
                       "logbook_append(r.id, 'outcome', r.finished_utc, r.utc_offset, "
                       "r.technician, r.computer, r.program, '', '', '', '', '', '', '', "
                       "r.outcome, r.link_outcome, r.step, r.message, r.finished_utc, r.result); "
                       "END IF; END LOOP; END $$");
        } else {
            // The delivery state has a table of its own because rows in logbook_rows can no longer
            // be updated. In the queries below, state 1 is waiting and state 3 is set aside. The
            // marker comes last: copying goes through appendLocal(), which writes to the rows, the
            // open entries and the outbox.
            out << QStringLiteral("CREATE TRIGGER logbook_rows_fixed BEFORE UPDATE ON "
                                  "logbook_rows BEGIN SELECT RAISE(ABORT, 'logbook rows are "
                                  "never edited'); END")
                << QStringLiteral("CREATE TRIGGER logbook_rows_kept BEFORE DELETE ON "
                                  "logbook_rows BEGIN SELECT RAISE(ABORT, 'logbook rows are "
                                  "never deleted'); END")
                // What waits for the team's server, and what became of it.
                << QStringLiteral("CREATE TABLE logbook_outbox (seq INTEGER PRIMARY KEY, "
                                  "state INTEGER NOT NULL, detail TEXT NOT NULL DEFAULT '')")
                << QStringLiteral("CREATE INDEX logbook_outbox_waiting ON logbook_outbox "
                                  "(state, seq)")
                << CopyMarker;
        }
        // The newer() check in migrate() compares this number with a program's own SchemaVersion.
        // A later step that older programs can live with may leave it as it is, and they go on
        // writing.
        out << QStringLiteral("UPDATE logbook_schema SET min_writer = %1")
                   .arg(LogStore::MinWriterVersion);
        return out;
    }
    default:
        return {};
    }
}

QString newConnectionName()
{
    return QStringLiteral("tk4-logbook-%1").arg(++connectionCount);
}

// Turns a stored UTC text into the same instant on the writer's clock: 10:00:00.000Z with an
// offset of 7200 seconds gives 12:00 at UTC+2. An empty or unreadable text gives an invalid time,
// not an error.
QDateTime fromStored(const QString &utc, int offsetS)
{
    if (utc.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    return t.toOffsetFromUtc(offsetS);
}

// A text that is not JSON, or is JSON but no object, gives an empty object; the reader of an entry
// is not told the difference.
QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// QJsonObject keeps its keys sorted, so equal objects give equal text, and with it equal hashes,
// in whatever order the keys were inserted. An empty object becomes "{}", not an empty text.
QString textOf(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A text as bound: never NULL, the columns are NOT NULL.
QVariant bound(const QString &text)
{
    return text.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(text);
}

// Reads by position, for two queries: EntrySelect and the copy's Version3Columns share the order
// of columns 0 to 18, so a change must be made in both. Column 19 differs, seq in the one and
// delivery in the other, and is read by the caller.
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
    // A missing outcome row arrives as 'started' through COALESCE. A key outcomeFromKey() does not
    // know also reads as Started.
    e.outcome = outcomeFromKey(q.value(12).toString()).value_or(Outcome::Started);
    e.linkOutcome = q.value(13).toString();
    e.step = q.value(14).toString();
    e.message = q.value(15).toString();
    // The end is shown with the offset of the start, as the query brings only that one.
    e.finished = fromStored(q.value(16).toString(), offset);
    e.corrects = q.value(17).toString();
    e.result = jsonOf(q.value(18).toString());
    return e;
}

// The password file libpq reads, and whether others may read it (libpq ignores it then).
bool passwordFileTooOpen()
{
#ifdef Q_OS_UNIX
    // The same order as libpq: the environment variable first, then the file in the home folder.
    QString path = qEnvironmentVariable("PGPASSFILE");
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral(".pgpass"));
    struct stat st
    {
    };
    // Without a file there is nothing to blame on its mode, and classify() keeps the plain refused
    // login.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Tests the bits of group and others. Mode 0644 leaves 044 and counts as open; 0600 leaves 0
    // and does not.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
#else
    return false;
#endif
}

} // namespace

// A mode set by hand wins. Otherwise the CA file decides: with one, the server's certificate and
// host name are both checked; without one, "prefer" encrypts if the server offers it and verifies
// nothing, which sslModeText() then says to the user.
QString ServerSettings::effectiveSslMode() const
{
    if (!sslMode.isEmpty())
        return sslMode;
    return caFile.isEmpty() ? QStringLiteral("prefer") : QStringLiteral("verify-full");
}

QString sslModeText(const QString &mode)
{
    if (mode == QLatin1String("prefer"))
        return QStringLiteral("bez ověření serveru");
    return mode;
}

// Makes a text that both databases can keep and that hashes the same everywhere. PostgreSQL's text
// cannot hold a NUL, and half a surrogate pair has no UTF-8 form. Each such unit is replaced one
// for one, so the length stays: 'a', a lone high surrogate and 'b' become 'a', U+FFFD and 'b'.
QString holdableText(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isNull()) {
            out[i] = QChar::ReplacementCharacter;
        } else if (c.isHighSurrogate()) {
            // A complete pair is kept, and its second half is stepped over; the next round would
            // otherwise take it for a lone low surrogate and replace it.
            if (i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
                ++i;
            else
                out[i] = QChar::ReplacementCharacter;
        } else if (c.isLowSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

// Splits an entry into the one or two rows that store it, the start always first: appendLocal()
// and logbook_append both refuse an outcome whose start is not there yet. The hashes stay empty
// here, since they depend on the row that is last at the moment of the append.
QList<Row> rowsOf(const Entry &e)
{
    Row start;
    start.entryId = e.id;
    start.kind = QStringLiteral("start");
    start.atUtc = LogStore::storedTime(e.time);
    start.utcOffset = e.time.offsetFromUtc();
    start.technician = e.technician;
    start.computer = e.computer;
    start.program = e.program;
    start.port = e.port;
    start.portById = e.portById;
    start.transmitter = e.transmitter;
    start.operation = e.operation;
    start.written = textOf(e.written);
    start.before = textOf(e.before);
    start.corrects = e.corrects;
    // A start row says 'started' even when the entry has already ended; the real outcome stands in
    // the second row only, so the start never has to be changed.
    start.outcome = outcomeKey(Outcome::Started);
    QList<Row> rows = {start};
    if (e.outcome != Outcome::Started) {
        Row end;
        end.entryId = e.id;
        end.kind = QStringLiteral("outcome");
        // Without a valid end time the start's time is used, so an ended entry has a finish time
        // whenever it has a start time.
        end.finishedUtc = LogStore::storedTime(e.finished.isValid() ? e.finished : e.time);
        // For an outcome row at_utc is the time of the end. Port, transmitter, operation and the
        // written values stay empty in it; EntrySelect takes them from the start row.
        end.atUtc = end.finishedUtc;
        end.utcOffset = e.time.offsetFromUtc();
        end.technician = e.technician;
        end.computer = e.computer;
        end.program = e.program;
        end.outcome = outcomeKey(e.outcome);
        end.linkOutcome = e.linkOutcome;
        end.step = e.step;
        end.message = e.message;
        // No result is stored as an empty text, not as "{}", the same value EntrySelect gives for
        // an entry without an outcome row.
        end.result = e.result.isEmpty() ? QString() : textOf(e.result);
        rows << end;
    }
    // The JSON texts are left out of this list, as JSON writes a NUL as an escape of its own.
    // Times, kind and outcome are made above from fixed forms.
    for (Row &r : rows) {
        for (QString *t :
             {&r.entryId, &r.technician, &r.computer, &r.program, &r.port, &r.portById,
              &r.transmitter, &r.operation, &r.corrects, &r.linkOutcome, &r.step, &r.message}) {
            *t = holdableText(*t);
            if (t->isNull())
                *t = QString::fromLatin1("");
        }
    }
    return rows;
}

// The exact bytes that are hashed: a header line, then name=size:value and a line end per column.
// The size counts UTF-8 bytes, so operation "read" gives operation=4:read and a single "č" has
// size 2. With the size in front, a value containing line ends or "step=" cannot pass for another
// field. Any change to the layout makes the hashes already stored stop matching, and it must be
// mirrored in appendFunction().
QByteArray canonicalRow(const Row &r)
{
    QByteArray out("tk4-logbook-row-1\n");
    const QStringList values = contentValues(r);
    for (int i = 0; i < ContentColumns.size(); ++i) {
        const QByteArray v = values[i].toUtf8();
        out += ContentColumns[i].toLatin1() + '=' + QByteArray::number(v.size()) + ':' + v + '\n';
    }
    return out;
}

// 64 lowercase hex digits, the form encode(…, 'hex') gives on the server. seq, detail and the two
// hashes are not part of the content, so the number a database gives a row does not influence its
// hash.
QString contentHashOf(const Row &r)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalRow(r), QCryptographicHash::Sha256).toHex());
}

// Hashes the two hex texts written one after the other, not their raw bytes, as the server's prev
// || ch does. The first row has an empty predecessor, so its link is the hash of its content hash
// alone. Since each link contains the one before, it stands for the whole chain up to its row.
QString linkHashOf(const QString &previousRowHash, const QString &contentHash)
{
    return QString::fromLatin1(QCryptographicHash::hash((previousRowHash + contentHash).toUtf8(),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

// Takes a connection that is set up but not opened yet. Its name is kept apart because the
// destructor needs it after m_db has been emptied.
LogStore::LogStore(QSqlDatabase db, bool server, QString place)
    : m_db(std::move(db)), m_connection(m_db.connectionName()), m_server(server),
      m_place(std::move(place))
{
}

LogStore::~LogStore()
{
    // The order is required by Qt: removeDatabase() expects that no QSqlDatabase for the name is
    // alive any more, so the member is replaced by an empty one first. Queries made from the store
    // must be gone by then too.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

// Fixed width, always UTC and with milliseconds, so comparing two stored texts as strings compares
// the times; the filters, the indexes and the paging depend on that. 12:00 at UTC+2 is written as
// T10:00:00.000Z. An invalid time gives an empty text.
QString LogStore::storedTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Translates a driver's error into the problems the program tells apart. SQLite is judged by its
// result code and then by the message; the server by SQLSTATE and message together, because a
// failed connection brings only libpq's text. The tests run from the specific to the general, so
// their order matters.
StoreStatus LogStore::classify(const QSqlError &error) const
{
    StoreStatus s;
    s.detail = error.text().trimmed();
    // Callers come here after something failed. If Qt has no error to show, as when a query ran
    // but gave no row, the answer must still not look like success.
    if (error.type() == QSqlError::NoError) {
        s.problem = StoreProblem::Other;
        return s;
    }
    const QString code = error.nativeErrorCode();
    const QString text = s.detail.toLower();
    if (!m_server) {
        // SQLite's primary result codes.
        const int primary = code.toInt() & 0xFF;
        // The upper bits hold SQLite's extended code: 517 is 2 * 256 + 5, a variant of busy, and
        // counts as Locked. A code that is no number becomes 0 and goes on to the message below.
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
    if (text.contains(QLatin1String("certificate verify failed")) ||
        text.contains(QLatin1String("root certificate file")) ||
        text.contains(QLatin1String("does not match host name")) ||
        text.contains(QLatin1String("server certificate for"))) {
        // Tested before the rest because these messages also contain words such as "server", which
        // would end up as Lost further down.
        s.problem = StoreProblem::WrongCa;
    } else if (code.startsWith(QLatin1String("28")) ||
               text.contains(QLatin1String("authentication failed")) ||
               text.contains(QLatin1String("no password supplied")) ||
               text.contains(QLatin1String("pg_hba.conf")) ||
               (text.contains(QLatin1String("role")) &&
                text.contains(QLatin1String("does not exist")))) {
        // libpq skips a password file that others can read, and the server then refuses a login
        // without a password. Looking at the file's mode here lets the user hear the cause and not
        // just the refusal.
        s.problem =
            passwordFileTooOpen() ? StoreProblem::PasswordFileOpen : StoreProblem::LoginRefused;
    } else if (code == QLatin1String("42501")) {
        s.problem = StoreProblem::NoRight;
    } else if (code == QLatin1String("42P01") || code == QLatin1String("42883")) {
        // SQLSTATE for an undefined table and an undefined function: the login worked, but the
        // logbook's schema is not in this database.
        s.problem = StoreProblem::NoSchema;
    } else if (code == QLatin1String("53100")) {
        s.problem = StoreProblem::DiskFull;
    } else if (code.startsWith(QLatin1String("22")) ||
               (code.startsWith(QLatin1String("23")) && code != QLatin1String("23505")) ||
               code == QLatin1String("54000")) {
        // Bad data, a broken constraint or an exceeded limit lies in the row itself, so sending
        // the same row again would fail again. The two errors logbook_append raises, 22023 and
        // 23503, land here. A unique violation (23505) is kept out of this group.
        s.problem = StoreProblem::BadEntry;
    } else if (!m_db.isOpen() || code.startsWith(QLatin1String("08")) ||
               code.startsWith(QLatin1String("57P")) ||
               text.contains(QLatin1String("connection")) ||
               text.contains(QLatin1String("server"))) {
        // The words "connection" and "server" occur in many messages, which is why this test
        // stands behind the others. A connection that never opened also arrives here; openServer()
        // turns that into Unreachable.
        s.problem = StoreProblem::Lost;
    } else {
        s.problem = StoreProblem::Other;
    }
    return s;
}

// Opens the journal at path, making folder and file when needed, and migrates it up to version
// upTo. On failure it returns null with the reason in *status. From the moment the store object
// exists, each early return also removes the Qt connection through its destructor.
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
#ifdef Q_OS_UNIX
    // A new journal is its owner's alone (SQLite gives its -wal and -shm files the same mode).
    if (!info.exists()) {
        // O_EXCL creates the file only if it is still missing. If another program was faster, the
        // call fails and nothing is lost, as SQLite then opens that program's file. An empty file
        // is a valid new database for SQLite, and a file that already exists keeps its mode.
        const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
#endif
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), newConnectionName());
    db.setDatabaseName(info.absoluteFilePath());
    // Another writer holding the file is waited for a moment, never for long: the
    // operation the entry belongs to goes on meanwhile only after it.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    std::unique_ptr<LogStore> store(new LogStore(
        db, false,
        QStringLiteral("soubor %1").arg(QDir::toNativeSeparators(info.absoluteFilePath()))));
    db = QSqlDatabase(); // the store holds the connection alone
    // A file or folder that may not be written makes SQLite fail in several ways.
    auto readOnlyPlace = [&] {
        // Asks about the folder as well as the file, since SQLite has to create its -wal and -shm
        // files beside the journal.
        const QFileInfo folder(info.absolutePath());
        return !folder.isWritable() ||
               (info.exists() && !QFileInfo(info.absoluteFilePath()).isWritable());
    };
    if (!store->m_db.open()) {
        *status = store->classify(store->m_db.lastError());
        // The place is a better explanation than SQLite's code, which may only say that the file
        // cannot be opened.
        if (readOnlyPlace())
            status->problem = StoreProblem::ReadOnly;
        else if (status->problem == StoreProblem::Other)
            status->problem = StoreProblem::Unreachable;
        return nullptr;
    }
    QSqlQuery q(store->m_db);
    // Every commit on the disk before it returns (FULL syncs the write-ahead log at each).
    // A new file's switch to the write-ahead log takes the file for itself, and there SQLite
    // does not wait for another connection as it does for a statement: it fails, or answers
    // the mode it kept. Another connection that opens the same new file at this moment (the
    // delivery's own) is waited for here as long as for a statement. A file system without
    // the log keeps the first mode, as before.
    const QDeadlineTimer lockWait(BusyTimeoutMs);
    for (;;) {
        // The loop ends in three ways: the answer is "wal"; the statement fails for another reason
        // than a lock, or is still locked when the time is up, and the opening fails; or SQLite
        // keeps answering another mode until the time is up, and the journal goes on in that mode.
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            if (q.next() &&
                q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
                break;
        } else if (store->classify(q.lastError()).problem != StoreProblem::Locked ||
                   lockWait.hasExpired()) {
            *status = store->classify(q.lastError());
            // Damage is a finding about the content, so a read-only place must not replace it.
            if (status->problem != StoreProblem::Corrupt && readOnlyPlace())
                status->problem = StoreProblem::ReadOnly;
            return nullptr;
        }
        if (lockWait.hasExpired())
            break;
        QThread::msleep(10);
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        *status = store->classify(q.lastError());
        if (status->problem != StoreProblem::Corrupt && readOnlyPlace())
            status->problem = StoreProblem::ReadOnly;
        return nullptr;
    }
    if (!store->migrate(upTo, status)) {
        // As above, and a newer schema is kept as the reason too: the user needs a newer program
        // then, whatever the file's rights are.
        if (status->problem != StoreProblem::Corrupt &&
            status->problem != StoreProblem::NewerSchema && readOnlyPlace())
            status->problem = StoreProblem::ReadOnly;
        return nullptr;
    }
    return store;
}

// Opens a connection to the team's server. A host, port, database or user that is not set is left
// out, so libpq falls back to its environment variables and defaults. No password is set here;
// libpq looks for it itself, for instance in its password file.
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
    // These go to libpq. connect_timeout is raised to at least 1 because 0 would mean waiting
    // without limit. An idle connection is probed after 5 s and then every 2 s, so a silent server
    // is given up after two lost probes, roughly 9 s; sent data that stays unacknowledged ends it
    // after 8 s. A host that begins with '/' is a Unix socket's folder, where TCP settings mean
    // nothing.
    QStringList options;
    options << QStringLiteral("sslmode=%1").arg(server.effectiveSslMode());
    if (!server.caFile.isEmpty())
        options << QStringLiteral("sslrootcert=%1").arg(server.caFile);
    options << QStringLiteral("connect_timeout=%1").arg(qMax(1, server.connectTimeoutS));
    // A server that stops answering in the middle of a statement is given up after seconds,
    // not after the system's TCP retries (a quarter of an hour).
    if (!server.host.startsWith(QLatin1Char('/')))
        options << QStringLiteral("keepalives_idle=5") << QStringLiteral("keepalives_interval=2")
                << QStringLiteral("keepalives_count=2") << QStringLiteral("tcp_user_timeout=8000");
    db.setConnectOptions(options.join(QLatin1Char(';')));
    const QString place =
        QStringLiteral("server %1:%2/%3")
            .arg(server.host.isEmpty() ? QStringLiteral("localhost") : server.host)
            .arg(server.port)
            .arg(server.database);
    std::unique_ptr<LogStore> store(new LogStore(db, true, place));
    store->m_settings = server;
    db = QSqlDatabase();
    if (!store->m_db.open()) {
        *status = store->classify(store->m_db.lastError());
        // classify() calls an unopened connection Lost. Here there was none to lose yet, so the
        // user is told that the database is not available.
        if (status->problem == StoreProblem::Lost || status->problem == StoreProblem::Other)
            status->problem = StoreProblem::Unreachable;
        return nullptr;
    }
    if (!store->migrate(upTo, status))
        return nullptr;
    return store;
}

// Brings the schema from its stored version to upTo in one transaction, so a failure on the way
// leaves the old version whole. True means the version is at least upTo and this program may
// write; on false *status says why. The version is read twice: once without a lock, for the usual
// case of nothing to do, and again under the lock.
bool LogStore::migrate(int upTo, StoreStatus *status)
{
    QSqlQuery q(m_db);
    // Reads the error before rolling back, and rolls back with a query of its own, so the failed
    // query's error is not overwritten.
    auto fail = [&](const QSqlQuery &failed) {
        *status = classify(failed.lastError());
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // The version and the oldest program that may write to it (0 before version 4).
    int minWriter = 0;
    auto readVersion = [&](int *version) {
        // Named columns only: a statement over "*" changes its width when another program
        // adds a column meanwhile.
        if (!q.exec(m_server ? QStringLiteral("SELECT COUNT(*) FROM information_schema.columns "
                                              "WHERE table_name = 'logbook_schema' AND "
                                              "column_name = 'min_writer' AND table_schema = "
                                              "current_schema()")
                             : QStringLiteral("SELECT COUNT(*) FROM "
                                              "pragma_table_info('logbook_schema') WHERE name = "
                                              "'min_writer'")) ||
            !q.next())
            return false;
        // Without the column the version stands in for min_writer. If the table is missing, the
        // count above is simply 0 and it is the following SELECT that fails.
        const bool hasMinWriter = q.value(0).toInt() > 0;
        if (!q.exec(hasMinWriter ? QStringLiteral("SELECT version, min_writer FROM logbook_schema")
                                 : QStringLiteral("SELECT version, version FROM logbook_schema")))
            return false;
        const bool row = q.next();
        *version = row ? q.value(0).toInt() : 0;
        minWriter = row ? q.value(1).toInt() : 0;
        return true;
    };
    // For a program whose SchemaVersion is 4, a database at version 5 with min_writer 4 is
    // accepted and written as it is; with min_writer 5 it is refused. Version 4 or older passes in
    // either case.
    auto newer = [&](int version) {
        // A newer schema whose change this program does not need is written as it is.
        if (version <= SchemaVersion || minWriter <= SchemaVersion)
            return false;
        status->problem = StoreProblem::NewerSchema;
        status->detail = QString::number(version);
        return true;
    };
    int version = 0;
    if (!readVersion(&version)) {
        // A new database (or one that another program is making at this moment).
        if (!q.exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS logbook_schema (version INTEGER NOT NULL)")) ||
            !readVersion(&version)) {
            *status = classify(q.lastError());
            // A login that may not create even this small table cannot set the logbook up at all;
            // the message for NoSchema sends the user to the administrator.
            if (m_server && (status->problem == StoreProblem::NoRight ||
                             status->problem == StoreProblem::Other))
                status->problem = StoreProblem::NoSchema;
            return false;
        }
    }
    if (newer(version))
        return false;
    // The usual case when opening: nothing is locked, so starting the program does not wait for
    // other writers.
    if (version >= upTo)
        return true;
    // One migration at a time, whoever else opens the database at the same moment.
    if (!q.exec(m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    // Held until the transaction ends, so a second program stops here until the first has
    // finished. The number differs from the one logbook_append uses.
    if (m_server && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(24042404)")))
        return fail(q);
    // Another program may have migrated between the first reading and the lock. Without this
    // second reading its steps would be run again and fail on tables that already exist.
    if (!readVersion(&version))
        return fail(q);
    // newer() has filled in the status itself, so fail(), which would overwrite it with the
    // driver's error, is not used.
    if (newer(version)) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    QString schema;
    // The name goes into the function's SET search_path as part of the statement and cannot be
    // bound, so the driver quotes it.
    if (m_server) {
        if (!q.exec(QStringLiteral("SELECT current_schema()")) || !q.next())
            return fail(q);
        schema = m_db.driver()->escapeIdentifier(q.value(0).toString(), QSqlDriver::TableName);
    }
    // The UPDATE after each step changes an existing row and would silently do nothing in an empty
    // table.
    if (version == 0 && !q.exec(QStringLiteral("INSERT INTO logbook_schema (version) VALUES (0)")))
        return fail(q);
    // A database at version 2 with upTo 4 runs the steps 3 and 4. The version is written after
    // each step, yet becomes visible to others only with the COMMIT.
    for (int v = version + 1; v <= upTo; ++v) {
        for (const QString &statement : migrationSteps(v, m_server, schema)) {
            if (statement == CopyMarker) {
                // The marker is never sent to the database. The rows need SHA-256 links, which are
                // computed in C++ here, whereas the server's step does it in SQL.
                if (!copyVersion3Entries(status)) {
                    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
                    return false;
                }
                continue;
            }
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

// Moves version 3's entries into the hashed rows, inside migrate()'s transaction; a failure makes
// the caller roll back the whole migration. The entries are read to the end into memory before the
// first append, so the reading statement is not still open while the same connection writes.
bool LogStore::copyVersion3Entries(StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1, delivery FROM logbook_entries ORDER BY seq")
                    .arg(Version3Columns))) {
        *status = classify(q.lastError());
        return false;
    }
    QList<std::pair<Entry, int>> entries;
    while (q.next())
        entries.append({entryOf(q), q.value(19).toInt()});
    if (q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return false;
    }
    for (const auto &[entry, delivery] : entries) {
        // ORDER BY seq above fixes the chain: an entry's start, its outcome if it has one, then
        // the next entry. An entry that was waiting for the server gets both of its rows into the
        // outbox; any other delivery state becomes Kept and gets none.
        for (const Row &r : rowsOf(entry)) {
            if (!appendLocal(
                    r, delivery == int(Delivery::Waiting) ? Delivery::Waiting : Delivery::Kept,
                    status))
                return false;
        }
    }
    return true;
}

// 0 stands for an empty version table as well as for a failed read; a caller that must tell them
// apart cannot do so from this number.
int LogStore::schemaVersion()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT version FROM logbook_schema")) && q.next())
        return q.value(0).toInt();
    return 0;
}

// The return value says whether the question could be answered, *has what the answer is. A damaged
// page also makes next() return false, so the error is looked at before "not there" is believed.
bool LogStore::hasRow(const QString &entryId, const QString &kind, bool *has, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM logbook_rows WHERE entry_id = ? AND kind = ?"));
    q.addBindValue(bound(entryId));
    q.addBindValue(kind);
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    *has = q.next();
    if (q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return false;
    }
    return true;
}

// Within a transaction of the caller: the row linked to the last one, and its mark.
bool LogStore::appendLocal(const Row &given, Delivery delivery, StoreStatus *status)
{
    bool has = false;
    if (!hasRow(given.entryId, given.kind, &has, status))
        return false;
    // An append repeated after a lost answer or a crash is a success without effect. The existing
    // row is not compared with the given one, and its outbox mark stays as it is.
    if (has)
        return true;
    QSqlQuery q(m_db);
    // The same rule as in logbook_append: an outcome without its start could never be shown,
    // because EntrySelect begins at the start row.
    if (given.kind == QLatin1String("outcome")) {
        bool started = false;
        if (!hasRow(given.entryId, QStringLiteral("start"), &started, status))
            return false;
        if (!started) {
            status->problem = StoreProblem::BadEntry;
            status->detail = QStringLiteral("the outcome of an entry without a start");
            return false;
        }
    }
    // Needs the write lock the caller took with BEGIN IMMEDIATE. Without it another writer could
    // append between this read and the insert, and two rows would name the same predecessor. In an
    // empty table previous stays empty, which is the link of the first row.
    if (!q.exec(QStringLiteral("SELECT row_hash FROM logbook_rows ORDER BY seq DESC LIMIT 1"))) {
        *status = classify(q.lastError());
        return false;
    }
    const QString previous = q.next() ? q.value(0).toString() : QString();
    Row r = given;
    // Only the server states who wrote a row there and when, so a local row keeps both empty. They
    // are part of the hashed content, so they must be cleared before the hash is computed.
    r.serverUser.clear();
    r.serverTime.clear();
    r.contentHash = contentHashOf(r);
    r.rowHash = linkHashOf(previous, r.contentHash);
    QStringList marks;
    // One mark for each of the 22 content columns and two for the hashes, 24 in all, matched by
    // the binding order below.
    for (int i = 0; i < ContentColumns.size() + 2; ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("INSERT INTO logbook_rows (%1, content_hash, row_hash) VALUES (%2)")
                  .arg(ContentColumns.join(QStringLiteral(", ")), marks.join(QLatin1Char(','))));
    const QStringList values = contentValues(r);
    for (int i = 0; i < values.size(); ++i) {
        if (ContentColumns[i] == QLatin1String("utc_offset"))
            q.addBindValue(r.utcOffset);
        else
            q.addBindValue(bound(values[i]));
    }
    q.addBindValue(r.contentHash);
    q.addBindValue(r.rowHash);
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    // Read before q is prepared for the next statement, which would discard the inserted number.
    const qint64 seq = q.lastInsertId().toLongLong();
    // Keeps logbook_open equal to the starts that have no outcome yet. It happens in the row's own
    // transaction, as a filter for open entries reads this table and would otherwise miss an entry
    // or show an ended one.
    q.prepare(r.kind == QLatin1String("start")
                  ? QStringLiteral("INSERT OR IGNORE INTO logbook_open (entry_id) VALUES (?)")
                  : QStringLiteral("DELETE FROM logbook_open WHERE entry_id = ?"));
    q.addBindValue(bound(r.entryId));
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    // Written together with the row, so there is no moment at which a row exists but its need to
    // be delivered has been forgotten. A row that is merely kept has no line in the outbox at all.
    if (delivery == Delivery::Waiting) {
        q.prepare(QStringLiteral("INSERT INTO logbook_outbox (seq, state) VALUES (?, 1)"));
        q.addBindValue(seq);
        if (!q.exec()) {
            *status = classify(q.lastError());
            return false;
        }
    }
    return true;
}

// Appends a single row in a transaction of its own. On the server the one SELECT is that
// transaction, and `delivery` has no meaning there.
bool LogStore::appendRow(const Row &r, StoreStatus *status, Delivery delivery)
{
    *status = {};
    if (!m_server) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            *status = classify(q.lastError());
            return false;
        }
        if (!appendLocal(r, delivery, status) || !q.exec(QStringLiteral("COMMIT"))) {
            // An ok status here means that appendLocal() succeeded and the COMMIT failed;
            // otherwise its own finding, such as BadEntry, is kept.
            if (status->ok())
                *status = classify(q.lastError());
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        return true;
    }
    // Qt's driver puts the values into the statement as literals: a NUL would cut it.
    const QStringList values = contentValues(r);
    for (const QString &v : values) {
        if (v.contains(QChar(0))) {
            status->problem = StoreProblem::BadEntry;
            status->detail = QStringLiteral("a text holds a NUL character");
            return false;
        }
    }
    QStringList marks;
    // Leaves off server_user and server_time, which gives the function's 20 arguments. This works
    // by index and therefore only while those two are the last entries of ContentColumns.
    for (int i = 0; i < ContentColumns.size() - 2; ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT logbook_append(%1)").arg(marks.join(QLatin1Char(','))));
    for (int i = 0; i < ContentColumns.size() - 2; ++i) {
        if (ContentColumns[i] == QLatin1String("utc_offset"))
            q.addBindValue(r.utcOffset);
        else
            q.addBindValue(bound(values[i]));
    }
    if (!q.exec()) {
        *status = classify(q.lastError());
        return false;
    }
    return true;
}

// Stores a whole entry. Locally its rows are appended in one transaction, both or none. On the
// server each row is a call of its own, so a start may be stored although the outcome then fails;
// putting the entry again finds the start present and adds just the outcome.
bool LogStore::put(const Entry &e, Delivery delivery, StoreStatus *status)
{
    *status = {};
    const QList<Row> rows = rowsOf(e);
    if (m_server) {
        for (const Row &r : rows) {
            if (!appendRow(r, status))
                return false;
        }
        return true;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *status = classify(q.lastError());
        return false;
    }
    for (const Row &r : rows) {
        if (!appendLocal(r, delivery, status)) {
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    // Synced before COMMIT returns.
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *status = classify(q.lastError());
        // A COMMIT that fails, for example because the file is busy, can leave the transaction
        // open, and the next BEGIN on this connection would then be refused.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

namespace {

// The conditions of a filter over an entry's start row s and its outcome row o, with their
// values in order; empty: every entry. The entries still open are few: with that filter
// they lead the walk (*open).
QString filterWhere(const Filter &filter, QVariantList *values, bool *open)
{
    // The values are bound by position, so each condition must add its question marks and its
    // values in the same order. transmitter and transmitters are joined by AND when both are
    // given.
    QStringList where;
    auto condition = [&](const QString &sql, const QVariant &value) {
        where << sql;
        *values << value;
    };
    if (!filter.transmitter.isEmpty())
        condition(QStringLiteral("s.transmitter = ?"), filter.transmitter);
    if (filter.transmitters.size() == 1)
        condition(QStringLiteral("s.transmitter = ?"), filter.transmitters.first());
    else if (!filter.transmitters.isEmpty()) {
        where << QStringLiteral("s.transmitter IN (%1)")
                     .arg(QStringList(filter.transmitters.size(), QStringLiteral("?"))
                              .join(QLatin1Char(',')));
        for (const QString &t : filter.transmitters)
            *values << t;
    }
    if (!filter.operation.isEmpty())
        condition(QStringLiteral("s.operation = ?"), filter.operation);
    if (!filter.technician.isEmpty())
        condition(QStringLiteral("s.technician = ?"), filter.technician);
    *open = filter.outcome == Outcome::Started;
    // An open entry has no outcome row, so it is recognised by the join finding nothing; comparing
    // o.outcome with 'started' would match no row, since NULL equals nothing.
    if (*open)
        where << QStringLiteral("o.entry_id IS NULL");
    else if (filter.outcome)
        condition(QStringLiteral("o.outcome = ?"), outcomeKey(*filter.outcome));
    // since is included, until is not: from 10:00 until 11:00 takes 10:59:59.999 but not 11:00, so
    // neighbouring periods share no entry. The times are compared as text, which storedTime()
    // makes possible.
    if (filter.since.isValid())
        condition(QStringLiteral("s.at_utc >= ?"), LogStore::storedTime(filter.since));
    if (filter.until.isValid())
        condition(QStringLiteral("s.at_utc < ?"), LogStore::storedTime(filter.until));
    return where.join(QStringLiteral(" AND "));
}

// `select` over the open entries first (SQLite keeps the order of a CROSS JOIN; PostgreSQL's
// planner sees the small table itself).
QString fromOpenEntries(QString select, bool server)
{
    // Works by replacing exactly this piece of text. If EntrySelect or the query in count() were
    // worded differently, nothing would be replaced: the result would stay right, as the condition
    // on o still holds, but each query would walk the starts again.
    return select.replace(QStringLiteral("FROM logbook_rows s LEFT JOIN"),
                          QStringLiteral("FROM logbook_open p %1 logbook_rows s ON s.entry_id = "
                                         "p.entry_id LEFT JOIN")
                              .arg(server ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN")));
}

} // namespace

LogStore::Page LogStore::find(const Filter &filter, int limit,
                              const std::optional<std::pair<QString, qint64>> &after,
                              StoreStatus *status)
{
    // Returns one page, newest first. `after` is the time and seq of the last entry already shown,
    // not a page number, so entries added meanwhile do not shift the pages. With two entries at
    // the same time and seq 8 and 7, a page that ended at 8 continues with 7: seq decides between
    // equal times.
    QVariantList values;
    QStringList where;
    bool open = false;
    const QString conditions = filterWhere(filter, &values, &open);
    if (!conditions.isEmpty())
        where << conditions;
    if (after) {
        // A row value, so that the index is sought at the page's start: an OR of the two
        // cases made SQLite walk every newer entry (or sort the rest) for every page.
        where << QStringLiteral("(s.at_utc, s.seq) < (?, ?)");
        // Added after the filter's values, because this condition also comes after theirs in the
        // statement.
        values << after->first << after->second;
    }
    QString sql = open ? fromOpenEntries(EntrySelect, m_server) : EntrySelect;
    if (!where.isEmpty())
        sql += QStringLiteral(" AND ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY s.at_utc DESC, s.seq DESC LIMIT %1").arg(qMax(1, limit));
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    Page page;
    // On an error the page returned may be empty or hold only the entries read so far; *status has
    // to be looked at before it is taken for complete.
    if (!q.exec()) {
        *status = classify(q.lastError());
        return page;
    }
    while (q.next()) {
        page.entries << entryOf(q);
        // Runs parallel to entries: the last seq here and the last entry's time are what the next
        // call needs as `after`.
        page.seqs << q.value(19).toLongLong();
    }
    // A damaged page ends next() as the end of the rows would: the error tells them apart.
    if (q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return page;
    }
    *status = {};
    return page;
}

// Counts with the same conditions as find(), so the number fits the pages. 0 is also returned on
// failure, and only *status tells that from an empty result.
qint64 LogStore::count(const Filter &filter, StoreStatus *status)
{
    QVariantList values;
    bool open = false;
    const QString conditions = filterWhere(filter, &values, &open);
    // The outcome row is joined although nothing of it is counted, because the filter's conditions
    // refer to o.
    const QString select = QStringLiteral(
        "SELECT COUNT(*) FROM logbook_rows s LEFT JOIN logbook_rows o ON o.entry_id = s.entry_id "
        "AND o.kind = 'outcome' WHERE s.kind = 'start'");
    QString sql = open ? fromOpenEntries(select, m_server) : select;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" AND ") + conditions;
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

// The filter choices, in ascending order. A column name cannot be bound as a value and is put into
// the text, so only the three listed here, each with an index of its own, are accepted; another
// gives an empty list. With transmitters A, A and B the query takes the smallest, A, then the
// smallest above A, B, then finds NULL, which ends the recursion and is left out.
QStringList LogStore::distinct(const QString &column, StoreStatus *status)
{
    static const QStringList allowed = {QStringLiteral("transmitter"), QStringLiteral("operation"),
                                        QStringLiteral("technician")};
    if (!allowed.contains(column))
        return {};
    // One step of the column's index per distinct value, not a walk over every entry.
    const QString sql =
        QStringLiteral("WITH RECURSIVE v(x) AS (SELECT MIN(%1) FROM logbook_rows WHERE kind "
                       "= 'start' UNION ALL SELECT (SELECT MIN(%1) FROM logbook_rows WHERE "
                       "kind = 'start' AND %1 > v.x) FROM v WHERE v.x IS NOT NULL) SELECT x "
                       "FROM v WHERE x IS NOT NULL")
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
    if (q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return out;
    }
    *status = {};
    return out;
}

// An unknown id and a failed read both give an empty Entry; for the unknown id *status is ok.
Entry LogStore::byId(const QString &id, StoreStatus *status)
{
    QSqlQuery q(m_db);
    q.prepare(EntrySelect + QStringLiteral(" AND s.entry_id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        *status = classify(q.lastError());
        return {};
    }
    const bool found = q.next();
    if (!found && q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return {};
    }
    *status = {};
    return found ? entryOf(q) : Entry{};
}

// The rows still to be sent, oldest first. That order matters to the receiver: a start has a lower
// seq than its outcome, and the server refuses an outcome whose start it does not have. With
// withSetAside the rows of state 3 come too. A server store has no outbox and gives an empty list.
QList<Row> LogStore::waiting(int limit, bool withSetAside, StoreStatus *status)
{
    QList<Row> out;
    if (m_server)
        return out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // seq exists in both tables, so each column gets the prefix "r.": "seq, entry_id" becomes
    // "r.seq, r.entry_id". Without it the database would refuse the name as ambiguous.
    q.prepare(QStringLiteral("SELECT %1, b.detail FROM logbook_outbox b JOIN logbook_rows r ON "
                             "r.seq = b.seq WHERE b.state = 1%2 ORDER BY b.seq LIMIT %3")
                  .arg(QStringLiteral("r.") +
                           rowColumns().replace(QStringLiteral(", "), QStringLiteral(", r.")),
                       withSetAside ? QStringLiteral(" OR b.state = 3") : QString())
                  .arg(qMax(1, limit)));
    if (!q.exec()) {
        *status = classify(q.lastError());
        return out;
    }
    while (q.next()) {
        out << rowOf(q);
        // The outbox's detail follows the 25 columns of rowColumns(), numbered 0 to 24.
        out.last().detail = q.value(25).toString();
    }
    if (q.lastError().type() != QSqlError::NoError) {
        *status = classify(q.lastError());
        return out;
    }
    *status = {};
    return out;
}

// Only the rows of state 3, without a limit, each with the detail markDelivery() stored for it.
QList<Row> LogStore::setAside(StoreStatus *status)
{
    QList<Row> out;
    if (m_server)
        return out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1, b.detail FROM logbook_outbox b JOIN logbook_rows r ON "
                               "r.seq = b.seq WHERE b.state = 3 ORDER BY b.seq")
                    .arg(QStringLiteral("r.") +
                         rowColumns().replace(QStringLiteral(", "), QStringLiteral(", r."))))) {
        *status = classify(q.lastError());
        return out;
    }
    while (q.next()) {
        out << rowOf(q);
        out.last().detail = q.value(25).toString();
    }
    *status = q.lastError().type() != QSqlError::NoError ? classify(q.lastError()) : StoreStatus{};
    return out;
}

// Rows set aside count as well, since they have not reached the server either. A start with seq 5
// and its outcome with seq 6 give 1.
int LogStore::waitingCount(StoreStatus *status)
{
    if (m_server) {
        *status = {};
        return 0;
    }
    QSqlQuery q(m_db);
    // Entries, not rows: a start and its outcome waiting are one entry.
    if (!q.exec(QStringLiteral("SELECT COUNT(DISTINCT r.entry_id) FROM logbook_outbox b JOIN "
                               "logbook_rows r ON r.seq = b.seq WHERE b.state IN (1, 3)"))) {
        *status = classify(q.lastError());
        return 0;
    }
    if (!q.next()) {
        *status = classify(q.lastError());
        return 0;
    }
    *status = {};
    return q.value(0).toInt();
}

// Changes the outbox only, never the rows, and for all the given numbers or none. A seq without an
// outbox line changes nothing and is no error.
bool LogStore::markDelivery(const QList<qint64> &seqs, Delivery state, const QString &detail,
                            StoreStatus *status)
{
    *status = {};
    if (seqs.isEmpty())
        return true;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *status = classify(q.lastError());
        return false;
    }
    q.prepare(QStringLiteral("UPDATE logbook_outbox SET state = ?, detail = ? WHERE seq = ?"));
    for (qint64 seq : seqs) {
        // The enum's number is stored as it is, while the queries in waiting(), setAside() and
        // waitingCount() spell out 1 and 3, so the values of Delivery must not be renumbered.
        q.addBindValue(int(state));
        q.addBindValue(bound(detail));
        q.addBindValue(seq);
        if (!q.exec()) {
            *status = classify(q.lastError());
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *status = classify(q.lastError());
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// Walks the rows by seq and recomputes both hashes, stopping at the first row that does not fit.
// It reads in pages of 2000, each with a statement of its own, so a long journal is not held in
// memory and the caller can cancel between pages. An empty function for `cancelled` means it
// cannot be cancelled.
ChainCheck LogStore::verify(const std::function<bool()> &cancelled)
{
    ChainCheck check;
    QString previous;
    qint64 after = -1;
    constexpr int Page = 2000;
    for (;;) {
        // A cancelled check reports a problem in its status, so it cannot be mistaken for a chain
        // found whole.
        if (cancelled && cancelled()) {
            check.status.problem = StoreProblem::Other;
            check.status.detail = QStringLiteral("zrušeno");
            return check;
        }
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT %1 FROM logbook_rows WHERE seq > ? ORDER BY seq LIMIT %2")
                      .arg(rowColumns())
                      .arg(Page));
        q.addBindValue(after);
        if (!q.exec()) {
            check.status = classify(q.lastError());
            return check;
        }
        int n = 0;
        while (q.next()) {
            ++n;
            const Row r = rowOf(q);
            after = r.seq;
            ++check.rows;
            const QString content = contentHashOf(r);
            // Uses the stored content hash, not the one just computed, so the two faults stay
            // apart. If the text of row 5 was changed, row 5 fails on its content. If row 5 was
            // removed, row 6 is intact but was linked to 5 and not to 4, and fails on its link.
            // Gaps in seq are no fault by themselves, because seq is not hashed.
            const QString link = linkHashOf(previous, r.contentHash);
            auto breakAt = [&](const QString &what) {
                check.broken = true;
                check.brokenSeq = r.seq;
                check.brokenEntry = r.entryId;
                check.what = what;
            };
            if (content != r.contentHash)
                breakAt(QStringLiteral("obsah řádku %1 (záznam %2, %3) neodpovídá jeho otisku: "
                                       "řádek byl po uložení změněn")
                            .arg(r.seq)
                            .arg(r.entryId, r.kind == QLatin1String("start")
                                                ? QStringLiteral("začátek")
                                                : QStringLiteral("výsledek")));
            else if (link != r.rowHash)
                breakAt(QStringLiteral("řádek %1 (záznam %2) nenavazuje na řádek před ním: "
                                       "řádek před ním byl změněn, odebrán nebo vložen")
                            .arg(r.seq)
                            .arg(r.entryId));
            if (check.broken) {
                // The hash of the last row that still fitted; empty when the very first row is the
                // broken one.
                check.lastHash = previous;
                return check;
            }
            previous = r.rowHash;
        }
        if (q.lastError().type() != QSqlError::NoError) {
            check.status = classify(q.lastError());
            check.lastHash = previous;
            return check;
        }
        // A page that is not full is the last. 4500 rows are read as 2000, 2000 and 500; with
        // exactly 4000 a third, empty page ends the walk.
        if (n < Page)
            break;
    }
    check.lastHash = previous;
    return check;
}

// Looks at the structure of the SQLite file, not at the hash chain, which is verify()'s work. At
// most five problems are asked for; a healthy file answers with the single line "ok". For a server
// store the answer is ok without any query.
StoreStatus LogStore::quickCheck()
{
    StoreStatus s;
    if (m_server)
        return s;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(5)")))
        return classify(q.lastError());
    QStringList problems;
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != QLatin1String("ok"))
            problems << line;
    }
    if (q.lastError().type() != QSqlError::NoError)
        return classify(q.lastError());
    if (!problems.isEmpty()) {
        s.problem = StoreProblem::Corrupt;
        s.detail = problems.join(QStringLiteral("; "));
    }
    return s;
}

QStringList LogStore::serverSetupStatements()
{
    // What an administrator runs once, in this order and on one connection, because SET ROLE and
    // BEGIN act on the statements after them. The tables and the function belong to tk4_owner, and
    // the function appends with that role's rights. On a database already set up, CREATE TABLE
    // fails and nothing of the transaction is kept.
    QStringList out = {
        // The roles belong to the whole cluster: a second setup made at the same moment (in
        // another database) may create one between the check and the creation.
        QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                       "'tk4_owner') THEN BEGIN CREATE ROLE tk4_owner NOLOGIN; EXCEPTION WHEN "
                       "duplicate_object OR unique_violation THEN NULL; END; END IF; IF NOT "
                       "EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tk4_technician') THEN "
                       "BEGIN CREATE ROLE tk4_technician NOLOGIN; EXCEPTION WHEN "
                       "duplicate_object OR unique_violation THEN NULL; END; END IF; END $$"),
        QStringLiteral("GRANT CREATE, USAGE ON SCHEMA public TO tk4_owner"),
        QStringLiteral("SET ROLE tk4_owner"),
        QStringLiteral("BEGIN"),
        QStringLiteral("CREATE TABLE logbook_schema (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO logbook_schema (version) VALUES (0)"),
    };
    // The same steps migrate() uses, so both ways lead to the same schema. A program that connects
    // afterwards finds the version it expects and does not need the right to create anything.
    for (int v = 1; v <= SchemaVersion; ++v) {
        out << migrationSteps(v, true, QStringLiteral("public"));
        out << QStringLiteral("UPDATE logbook_schema SET version = %1").arg(v);
    }
    // PostgreSQL lets everyone execute a new function, so that right is taken away before the
    // technicians get it. They receive SELECT but no INSERT: their rows can enter only through
    // logbook_append, which sets user, time and hashes. The last two grants follow RESET ROLE
    // because tk4_owner may use the schema public but was not given the right to pass it on.
    out << QStringLiteral("REVOKE ALL ON logbook_schema, logbook_entries, logbook_rows, "
                          "logbook_open FROM PUBLIC")
        << QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(appendSignature())
        << QStringLiteral("GRANT SELECT ON logbook_schema, logbook_entries, logbook_rows, "
                          "logbook_open TO tk4_technician")
        << QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO tk4_technician").arg(appendSignature())
        << QStringLiteral("COMMIT") << QStringLiteral("RESET ROLE")
        << QStringLiteral("GRANT USAGE ON SCHEMA public TO tk4_technician")
        << QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    return out;
}

// Gives the Czech sentence for a status, empty when there is no problem. Most cases choose a text
// and leave the switch, after which the driver's detail is added in brackets: DiskFull with the
// detail "disk full" gives "na disku není místo (disk full)".
QString problemText(const StoreStatus &status)
{
    QString text;
    // The switch has no default, so a compiler can warn when a new StoreProblem is added without a
    // text.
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
        text = QStringLiteral("deník je poškozený (soubor deníku je poškozený nebo to není "
                              "databáze)");
        break;
    case StoreProblem::ReadOnly:
        text = QStringLiteral("do databáze nelze zapisovat (jen pro čtení)");
        break;
    case StoreProblem::Locked:
        text = QStringLiteral("databázi drží jiný program");
        break;
    case StoreProblem::NewerSchema:
        // Returns at once, as DriverMissing does: the detail is already part of the sentence and
        // would otherwise be added a second time at the end.
        return QStringLiteral("databáze má novější verzi schématu (%1), než tento program zná "
                              "(%2), a vyžaduje novější program: aktualizujte program")
            .arg(status.detail)
            .arg(LogStore::SchemaVersion);
    case StoreProblem::NoSchema:
        text = QStringLiteral("na serveru není schéma deníku a toto přihlášení ho nesmí založit "
                              "(správce ho založí podle tk4ctl log --setup-server)");
        break;
    case StoreProblem::NoRight:
        text = QStringLiteral("server tomuto přihlášení nedovolil zápis (chybí právo)");
        break;
    case StoreProblem::BadEntry:
        text = QStringLiteral("server záznam odmítl");
        break;
    case StoreProblem::WrongCa:
        text = QStringLiteral("certifikát serveru nelze ověřit zadanou certifikační autoritou "
                              "(špatný soubor CA nebo jiný server)");
        break;
    case StoreProblem::PasswordFileOpen:
        text = QStringLiteral("server odmítl přihlášení: soubor s heslem ~/.pgpass mohou číst i "
                              "ostatní, proto ho knihovna nepoužila (nastavte chmod 600)");
        break;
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
