#include "logbooksource.h"

#include "calibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>

namespace tk4::registry {

namespace {

QString readError(const QSqlQuery &q)
{
    const QString detail = q.lastError().text().trimmed();
    return detail.isEmpty() ? QStringLiteral("deník nelze číst")
                            : QStringLiteral("deník nelze číst (%1)").arg(detail);
}

// The placeholders of an IN list of n values.
QString placeholders(qsizetype n)
{
    QString out;
    out.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i)
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return out;
}

// Runs a prepared query; false with *error set when it or a row fails.
bool run(QSqlQuery &q, QString *error)
{
    if (!q.exec()) {
        if (error)
            *error = readError(q);
        return false;
    }
    return true;
}

// After the last next(): a read that stopped on an error is no end.
bool finished(const QSqlQuery &q, QString *error)
{
    if (q.lastError().type() != QSqlError::NoError) {
        if (error)
            *error = readError(q);
        return false;
    }
    return true;
}

int digits(const QString &s, int at, int n)
{
    int v = 0;
    for (int i = at; i < at + n; ++i) {
        const int d = s.at(i).unicode() - '0';
        if (d < 0 || d > 9)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

} // namespace

QStringList calibrationOperations()
{
    return {calibrationOperationName(CalibrationMode::Calibrate),
            calibrationOperationName(CalibrationMode::Check), QStringLiteral("Výsledek kalibrace")};
}

QString LogbookSource::stored(const QDateTime &time)
{
    return logbook::LogStore::storedTime(time);
}

QDateTime LogbookSource::fromStored(const QString &utc, int offsetS)
{
    // "yyyy-MM-ddTHH:mm:ss.zzzZ", read by hand: QDateTime's own parser costs more than the
    // rest of a register row.
    if (utc.size() == 24 && utc.at(10) == QLatin1Char('T') && utc.at(23) == QLatin1Char('Z')) {
        const QDate d(digits(utc, 0, 4), digits(utc, 5, 2), digits(utc, 8, 2));
        const QTime t(digits(utc, 11, 2), digits(utc, 14, 2), digits(utc, 17, 2),
                      digits(utc, 20, 3));
        if (d.isValid() && t.isValid())
            return QDateTime(d, t, QTimeZone::utc()).toOffsetFromUtc(offsetS);
    }
    const QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return t.isValid() ? t.toOffsetFromUtc(offsetS) : QDateTime();
}

QDateTime EventRow::time() const
{
    return LogbookSource::fromStored(atUtc, utcOffset);
}

LogbookSource::LogbookSource(logbook::LogStore &store) : m_store(store)
{
    // The register reads rows spread over the whole file: mapped into memory, a page read is
    // no system call. Nothing changes for the writers; an engine without it ignores it.
    if (!m_store.isServer())
        QSqlQuery(m_store.database()).exec(QStringLiteral("PRAGMA mmap_size = 1073741824"));
}

QList<IdentityChange> LogbookSource::identityChanges(QString *error)
{
    const QStringList ops = identityOperations();
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    // Start rows by the operation's index; an identity entry's content is all in its start.
    q.prepare(QStringLiteral("SELECT entry_id, at_utc, utc_offset, technician, operation, "
                             "written, transmitter, seq FROM logbook_rows WHERE kind = 'start' "
                             "AND operation IN (%1)")
                  .arg(placeholders(ops.size())));
    for (const QString &op : ops)
        q.addBindValue(op);
    // Ordered here: an ORDER BY by time would make the database walk every entry in time
    // order instead of the operation's index.
    QList<std::pair<qint64, IdentityChange>> read;
    QList<IdentityChange> out;
    if (!run(q, error))
        return out;
    while (q.next()) {
        logbook::Entry e;
        e.id = q.value(0).toString();
        e.time = fromStored(q.value(1).toString(), q.value(2).toInt());
        e.technician = q.value(3).toString();
        e.operation = q.value(4).toString();
        e.written = QJsonDocument::fromJson(q.value(5).toString().toUtf8()).object();
        e.transmitter = q.value(6).toString();
        if (const auto c = identityChangeOf(e))
            read << std::make_pair(q.value(7).toLongLong(), *c);
    }
    finished(q, error);
    std::sort(read.begin(), read.end(), [](const auto &a, const auto &b) {
        return a.second.time != b.second.time ? a.second.time < b.second.time : a.first < b.first;
    });
    for (const auto &r : read)
        out << r.second;
    return out;
}

QList<EventRow> LogbookSource::calibrationRows(QString *error, bool outcomes)
{
    const QStringList ops = calibrationOperations();
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    // Start rows by the operation's index, each with its outcome row by the entry's unique
    // key; an entry without an outcome row is still "started" (a history with a hole).
    // Without them, the start rows alone (their outcomes come with their results).
    q.prepare(
        outcomes
            ? QStringLiteral("SELECT s.entry_id, s.at_utc, s.utc_offset, s.transmitter, "
                             "s.operation, s.technician, s.seq, COALESCE(o.outcome, 'started') "
                             "FROM logbook_rows s LEFT JOIN logbook_rows o ON o.entry_id = "
                             "s.entry_id AND o.kind = 'outcome' WHERE s.kind = 'start' AND "
                             "s.operation IN (%1)")
                  .arg(placeholders(ops.size()))
            : QStringLiteral(
                  "SELECT s.entry_id, s.at_utc, s.utc_offset, s.transmitter, "
                  "s.operation, s.technician, s.seq FROM logbook_rows s WHERE s.kind = 'start' AND "
                  "s.operation IN (%1)")
                  .arg(placeholders(ops.size())));
    for (const QString &op : ops)
        q.addBindValue(op);
    QList<EventRow> out;
    if (!run(q, error))
        return out;
    while (q.next()) {
        EventRow r;
        r.id = q.value(0).toString();
        r.atUtc = q.value(1).toString();
        r.utcOffset = q.value(2).toInt();
        r.name = q.value(3).toString();
        r.operation = q.value(4).toString();
        r.technician = q.value(5).toString();
        r.seq = q.value(6).toLongLong();
        if (outcomes)
            r.outcome = q.value(7).toString();
        out << std::move(r);
    }
    finished(q, error);
    // Oldest first, ordered here (see identityChanges).
    std::sort(out.begin(), out.end(), [](const EventRow &a, const EventRow &b) {
        return a.atUtc != b.atUtc ? a.atUtc < b.atUtc : a.seq < b.seq;
    });
    return out;
}

namespace {

// The keys of a stored result that an event needs, read by the database itself: parsing
// the whole result here costs several times the query.
struct ResultKey
{
    const char *group; // nullptr: at the top
    const char *key;
};
constexpr ResultKey ResultKeys[] = {{nullptr, "mode"},
                                    {nullptr, "outcome"},
                                    {nullptr, "written"},
                                    {nullptr, "problem"},
                                    {nullptr, "started"},
                                    {nullptr, "tolerance_percent"},
                                    {nullptr, "k_before"},
                                    {nullptr, "k_proposed"},
                                    {nullptr, "k_after"},
                                    {nullptr, "zero_us"},
                                    {"as_found", "deviation_percent"},
                                    {"as_found", "probe_constant"},
                                    {"as_left", "deviation_percent"}};
// In the order of StoredResult's keys.
static_assert(std::size(ResultKeys) == StoredResult::KeyCount);

QString extraction(bool server)
{
    QStringList columns;
    for (const ResultKey &k : ResultKeys) {
        if (server)
            columns << (k.group ? QStringLiteral("r #>> '{%1,%2}'")
                                      .arg(QLatin1String(k.group), QLatin1String(k.key))
                                : QStringLiteral("r ->> '%1'").arg(QLatin1String(k.key)));
        else
            columns << (k.group ? QStringLiteral("'$.%1.%2'")
                                      .arg(QLatin1String(k.group), QLatin1String(k.key))
                                : QStringLiteral("'$.%1'").arg(QLatin1String(k.key)));
    }
    // SQLite: one call with every path parses the result once and gives a JSON array.
    return server
               ? columns.join(QStringLiteral(", "))
               : QStringLiteral("json_extract(result, %1)").arg(columns.join(QStringLiteral(", ")));
}

// Picks the keys of ResultKeys out of a stored result's UTF-8 text without
// building the whole document: what QJsonDocument would give for them, or
// nothing when the text holds anything it reads otherwise or refuses (then the
// caller parses the whole text).
class KeyScanner
{
public:
    explicit KeyScanner(const QByteArray &text)
        : m_at(text.constData()), m_end(text.constData() + text.size())
    {
    }

    std::optional<StoredResult> read()
    {
        space();
        if (m_at == m_end || *m_at != '{' || !object(nullptr, 0))
            return std::nullopt;
        space();
        if (m_at != m_end)
            return std::nullopt;
        return m_result;
    }

private:
    static constexpr int KeyCount = StoredResult::KeyCount;
    static constexpr int MaxDepth = 64;

    const char *m_at;
    const char *m_end;
    StoredResult m_result;

    struct Wanted
    {
        QByteArrayView name;
        int level;
    };
    static const std::array<Wanted, KeyCount> &wanted()
    {
        static const std::array<Wanted, KeyCount> keys = [] {
            std::array<Wanted, KeyCount> out;
            for (int k = 0; k < KeyCount; ++k) {
                const ResultKey &rk = ResultKeys[k];
                out[k] = {QByteArrayView(rk.key), !rk.group ? 0 : rk.group[3] == 'f' ? 1 : 2};
            }
            return out;
        }();
        return keys;
    }

    // A text, a truth value or a number for a wanted key: the value as StoredResult::set
    // takes it (each key comes once), without making a QJsonValue of it.
    void text(int key, const char *begin, const char *end)
    {
        QString *into = key == StoredResult::Mode      ? &m_result.mode
                        : key == StoredResult::Outcome ? &m_result.outcome
                        : key == StoredResult::Problem ? &m_result.problem
                        : key == StoredResult::Started ? &m_result.started
                                                       : nullptr;
        if (into)
            *into = QString::fromUtf8(begin, end - begin);
    }
    void truth(int key, bool value)
    {
        if (key == StoredResult::Written)
            m_result.written = value;
    }
    void setNumber(int key, double value) { m_result.set(StoredResult::Key(key), value); }
    bool m_seen[KeyCount] = {};
    bool m_groupSeen[2] = {};

    void space()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool literal(const char *word)
    {
        for (; *word; ++word, ++m_at) {
            if (m_at == m_end || *m_at != *word)
                return false;
        }
        return true;
    }

    // A string at m_at ('"'); *escaped tells whether it held a backslash.
    bool string(const char **begin, const char **end, bool *escaped)
    {
        ++m_at;
        *begin = m_at;
        *escaped = false;
        while (m_at != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                *end = m_at++;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                *escaped = true;
                if (++m_at == m_end)
                    return false;
                if (*m_at == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (++m_at == m_end || !std::isxdigit(static_cast<unsigned char>(*m_at)))
                            return false;
                        // A surrogate is left to the whole parse.
                        if (i == 0 && (*m_at == 'd' || *m_at == 'D'))
                            return false;
                    }
                } else if (!std::strchr("\"\\/bfnrt", *m_at)) {
                    return false;
                }
            }
            ++m_at;
        }
        return false;
    }

    // A number as JSON writes it; one with an exponent is left to the whole parse
    // (it may not be finite).
    bool number(double *value)
    {
        const char *begin = m_at;
        auto digits = [this] {
            const char *from = m_at;
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at != from;
        };
        if (*m_at == '-')
            ++m_at;
        if (m_at != m_end && *m_at == '0')
            ++m_at;
        else if (!digits())
            return false;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E'))
            return false;
        if (m_at - begin > 300)
            return false;
        bool ok = false;
        *value = QByteArray::fromRawData(begin, m_at - begin).toDouble(&ok);
        return ok;
    }

    // A value; `key` is the wanted key it is the value of (-1: none), `group` the
    // wanted group it opens (0 as_found, 1 as_left, -1: none).
    bool value(int key, int group, int depth)
    {
        if (m_at == m_end || depth > MaxDepth)
            return false;
        switch (*m_at) {
        case '{':
            return object(group < 0 ? nullptr : ResultKeys[group == 0 ? 10 : 12].group, depth + 1);
        case '[': {
            ++m_at;
            space();
            if (m_at != m_end && *m_at == ']') {
                ++m_at;
                return true;
            }
            while (true) {
                space();
                if (!value(-1, -1, depth + 1))
                    return false;
                space();
                if (m_at == m_end)
                    return false;
                if (*m_at == ']') {
                    ++m_at;
                    return true;
                }
                if (*m_at++ != ',')
                    return false;
            }
        }
        case '"': {
            const char *begin = nullptr;
            const char *end = nullptr;
            bool escaped = false;
            if (!string(&begin, &end, &escaped))
                return false;
            if (key >= 0) {
                if (escaped)
                    return false;
                text(key, begin, end);
            }
            return true;
        }
        case 't':
            if (!literal("true"))
                return false;
            if (key >= 0)
                truth(key, true);
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            if (key >= 0)
                truth(key, false);
            return true;
        case 'n':
            return literal("null"); // as absent
        default: {
            double d = 0;
            if (!number(&d))
                return false;
            if (key >= 0)
                setNumber(key, d);
            return true;
        }
        }
    }

    // An object at m_at ('{'): the top (group nullptr, depth 0), a wanted group,
    // or another.
    bool object(const char *group, int depth)
    {
        ++m_at;
        space();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        while (true) {
            space();
            if (m_at == m_end || *m_at != '"')
                return false;
            const char *begin = nullptr;
            const char *end = nullptr;
            bool escaped = false;
            if (!string(&begin, &end, &escaped) || escaped)
                return false;
            const QByteArrayView name(begin, end - begin);
            if (depth == 0)
                m_result.empty = false;
            int key = -1;
            int opens = -1;
            if (depth == 0 || group) {
                // 0: the top, 1: as_found, 2: as_left.
                const int level = depth == 0 ? 0 : group[3] == 'f' ? 1 : 2;
                for (int k = 0; k < KeyCount && key < 0; ++k) {
                    if (wanted()[k].level == level && wanted()[k].name == name)
                        key = k;
                }
                if (depth == 0 && name == "as_found")
                    opens = 0;
                else if (depth == 0 && name == "as_left")
                    opens = 1;
            }
            if (key >= 0) {
                // A key twice: left to the whole parse.
                if (m_seen[key])
                    return false;
                m_seen[key] = true;
            }
            if (opens >= 0) {
                if (m_groupSeen[opens])
                    return false;
                m_groupSeen[opens] = true;
            }
            space();
            if (m_at == m_end || *m_at++ != ':')
                return false;
            space();
            // A wanted key's value that is an object or an array is read as absent.
            if (key >= 0 && m_at != m_end && (*m_at == '{' || *m_at == '[')) {
                if (!value(-1, -1, depth + 1))
                    return false;
            } else if (!value(key, opens, depth + 1)) {
                return false;
            }
            space();
            if (m_at == m_end)
                return false;
            if (*m_at == '}') {
                ++m_at;
                return true;
            }
            if (*m_at++ != ',')
                return false;
        }
    }
};

} // namespace

StoredResult storedResultOf(const QByteArray &text)
{
    // The keys picked out of the text; the whole document only where the text holds what
    // the scan leaves to it.
    if (const std::optional<StoredResult> keys = KeyScanner(text).read())
        return *keys;
    return StoredResult::of(QJsonDocument::fromJson(text).object());
}

namespace {

// A column's value as the result held it.
QJsonValue resultValue(const QVariant &v, const char *key, bool server)
{
    if (v.isNull())
        return {};
    const QString k = QLatin1String(key);
    if (k == QLatin1String("mode") || k == QLatin1String("outcome") ||
        k == QLatin1String("problem") || k == QLatin1String("started"))
        return v.toString();
    if (k == QLatin1String("written"))
        return server ? v.toString() == QLatin1String("true") : v.toInt() != 0;
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? QJsonValue(d) : QJsonValue();
}

// The results read so far, by database and id: a completed entry never changes (the
// database refuses it), so a register opened again reads only what is new.
struct ResultCache
{
    QMutex mutex;
    QHash<QString, std::pair<QString, StoredResult>> results; // place + '\n' + id: outcome, result
};
ResultCache &resultCache()
{
    static ResultCache cache;
    return cache;
}

} // namespace

void LogbookSource::forgetResults()
{
    QMutexLocker lock(&resultCache().mutex);
    resultCache().results.clear();
}

QHash<QString, StoredResult> LogbookSource::results(const QStringList &wanted, QString *error,
                                                    QHash<QString, QString> *outcomes)
{
    QHash<QString, StoredResult> out;
    const QString place = m_store.place() + QLatin1Char('\n');
    QStringList ids;
    {
        QMutexLocker lock(&resultCache().mutex);
        for (const QString &id : wanted) {
            const auto found = resultCache().results.constFind(place + id);
            if (found != resultCache().results.constEnd()) {
                out.insert(id, found->second);
                if (outcomes)
                    outcomes->insert(id, found->first);
            } else
                ids << id;
        }
    }
    QHash<QString, std::pair<QString, StoredResult>> read;
    auto keep = qScopeGuard([&] {
        QMutexLocker lock(&resultCache().mutex);
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            if (!it.value().second.empty)
                resultCache().results.insert(place + it.key(), it.value());
        }
    });
    const bool server = m_store.isServer();
    // SQLite picks the keys out itself (and falls back to the whole result where it cannot);
    // PostgreSQL's conversion to jsonb costs more than reading the text and picking them out
    // here.
    bool extract = !server;
    constexpr qsizetype Chunk = 400;
    for (qsizetype at = 0; at < ids.size(); at += Chunk) {
        const QStringList part = ids.mid(at, Chunk);
        QSqlQuery q(m_store.database());
        q.setForwardOnly(true);
        const QString in = placeholders(part.size());
        auto prepare = [&] {
            if (!extract)
                q.prepare(QStringLiteral("SELECT entry_id, outcome, result FROM logbook_rows "
                                         "WHERE kind = 'outcome' AND entry_id IN (%1)")
                              .arg(in));
            else if (server)
                q.prepare(QStringLiteral("SELECT entry_id, outcome, %1 FROM (SELECT entry_id, "
                                         "outcome, CASE WHEN result LIKE '{%' THEN "
                                         "result::jsonb END AS r FROM logbook_rows WHERE kind = "
                                         "'outcome' AND entry_id IN (%2)) AS s")
                              .arg(extraction(true), in));
            else
                q.prepare(QStringLiteral("SELECT entry_id, outcome, CASE WHEN json_valid(result) "
                                         "THEN %1 END FROM logbook_rows WHERE kind = 'outcome' "
                                         "AND entry_id IN (%2)")
                              .arg(extraction(false), in));
            for (const QString &id : part)
                q.addBindValue(id);
        };
        prepare();
        if (!q.exec() && extract) {
            extract = false;
            q = QSqlQuery(m_store.database());
            q.setForwardOnly(true);
            prepare();
            if (!run(q, error))
                return out;
        } else if (!q.isActive()) {
            if (error)
                *error = readError(q);
            return out;
        }
        while (q.next()) {
            StoredResult r;
            if (!extract) {
                r = storedResultOf(q.value(2).toString().toUtf8());
            } else {
                const QJsonArray values =
                    server ? QJsonArray()
                           : QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array();
                for (int k = 0; k < StoredResult::KeyCount; ++k) {
                    QJsonValue v = server ? resultValue(q.value(2 + k), ResultKeys[k].key, true)
                                          : values.at(k);
                    if (v.isNull())
                        v = QJsonValue(QJsonValue::Undefined);
                    r.set(StoredResult::Key(k), v);
                }
            }
            const QString id = q.value(0).toString();
            const QString outcome = q.value(1).toString();
            out.insert(id, r);
            if (outcomes)
                outcomes->insert(id, outcome);
            // Kept only once the entry has its outcome: a run still under way is read again.
            if (outcome != QLatin1String("started"))
                read.insert(id, std::make_pair(outcome, r));
        }
        if (!finished(q, error))
            return out;
    }
    return out;
}

QList<ConstantWrite> LogbookSource::constantWrites(const QString &sinceUtc, QString *error,
                                                   const QStringList &names)
{
    QList<ConstantWrite> out;
    auto read = [&](const QString &name) {
        QSqlQuery q(m_store.database());
        q.setForwardOnly(true);
        // An index's range in its own order (the operation's, or the transmitter's), however
        // long the logbook.
        if (name.isNull())
            q.prepare(QStringLiteral("SELECT s.transmitter, s.at_utc, s.utc_offset, s.written "
                                     "FROM logbook_rows s JOIN logbook_rows o ON o.entry_id = "
                                     "s.entry_id AND o.kind = 'outcome' WHERE s.kind = 'start' "
                                     "AND s.operation = ? AND s.at_utc > ? AND o.outcome = "
                                     "'done' ORDER BY s.operation, s.at_utc, s.seq"));
        else
            q.prepare(QStringLiteral("SELECT s.transmitter, s.at_utc, s.utc_offset, s.written "
                                     "FROM logbook_rows s JOIN logbook_rows o ON o.entry_id = "
                                     "s.entry_id AND o.kind = 'outcome' WHERE s.kind = 'start' "
                                     "AND s.transmitter = ? AND s.at_utc > ? AND s.operation = ? "
                                     "AND o.outcome = 'done' ORDER BY s.transmitter, s.at_utc, "
                                     "s.seq"));
        if (!name.isNull())
            q.addBindValue(name);
        else
            q.addBindValue(QStringLiteral("Zápis K_sondy"));
        q.addBindValue(sinceUtc);
        if (!name.isNull())
            q.addBindValue(QStringLiteral("Zápis K_sondy"));
        if (!run(q, error))
            return false;
        while (q.next()) {
            const QJsonValue v = QJsonDocument::fromJson(q.value(3).toString().toUtf8())
                                     .object()
                                     .value(QStringLiteral("probe_constant"))
                                     .toObject()
                                     .value(QStringLiteral("value"));
            if (v.isDouble())
                out << ConstantWrite{q.value(0).toString(), q.value(1).toString(),
                                     q.value(2).toInt(), v.toDouble()};
        }
        return finished(q, error);
    };
    if (names.isEmpty()) {
        read(QString());
    } else {
        for (const QString &n : names) {
            if (!read(n.isNull() ? QString::fromLatin1("") : n))
                break;
        }
        std::sort(out.begin(), out.end(),
                  [](const ConstantWrite &a, const ConstantWrite &b) { return a.atUtc < b.atUtc; });
    }
    return out;
}

QHash<QString, QJsonObject> LogbookSource::latestReports(QString *error)
{
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT transmitter, written FROM logbook_rows WHERE kind = "
                             "'start' AND operation = ? ORDER BY operation, at_utc, seq"));
    q.addBindValue(ReportIssued);
    QHash<QString, QJsonObject> out;
    if (!run(q, error))
        return out;
    while (q.next())
        out.insert(q.value(0).toString(),
                   QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object());
    finished(q, error);
    return out;
}

QList<logbook::Entry> LogbookSource::entriesOf(const QStringList &names, int limit, QString *error)
{
    QList<logbook::Entry> out;
    QList<std::pair<QString, qint64>> keys; // (stored time, seq) of each, for the order
    for (const QString &name : names) {
        logbook::Filter f;
        f.transmitter = name;
        std::optional<std::pair<QString, qint64>> after;
        int taken = 0;
        while (taken < limit) {
            const int want = qMin(1000, limit - taken);
            logbook::StoreStatus status;
            const auto page = m_store.find(f, want, after, &status);
            if (!status.ok()) {
                if (error)
                    *error =
                        QStringLiteral("deník nelze číst (%1)").arg(logbook::problemText(status));
                return out;
            }
            for (qsizetype i = 0; i < page.entries.size(); ++i) {
                out << page.entries[i];
                keys << std::make_pair(stored(page.entries[i].time), page.seqs[i]);
            }
            taken += int(page.entries.size());
            if (page.entries.size() < want)
                break;
            after = keys.last();
        }
    }
    // Newest first over all the names.
    QList<int> order(out.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](int a, int b) { return keys[a] > keys[b]; });
    QList<logbook::Entry> sorted;
    sorted.reserve(out.size());
    for (int i : order) {
        if (sorted.size() >= limit)
            break;
        sorted << out[i];
    }
    return sorted;
}

CalibrationEvent eventOf(const EventRow &row, const StoredResult &result)
{
    return eventOfStored(row.id, row.time(), row.name, row.operation, row.outcome, result,
                         row.technician);
}

} // namespace tk4::registry
