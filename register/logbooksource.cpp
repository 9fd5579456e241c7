#include "logbooksource.h"

#include "calibration.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>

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

QList<IdentityChange> LogbookSource::identityChanges(QString *error)
{
    const QStringList ops = identityOperations();
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, at_utc, utc_offset, technician, operation, written, "
                             "transmitter FROM logbook_entries WHERE operation IN (%1) ORDER BY "
                             "at_utc, seq")
                  .arg(placeholders(ops.size())));
    for (const QString &op : ops)
        q.addBindValue(op);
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
            out << *c;
    }
    finished(q, error);
    return out;
}

QList<EventRow> LogbookSource::calibrationRows(QString *error)
{
    const QStringList ops = calibrationOperations();
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, at_utc, utc_offset, transmitter, operation, outcome, "
                             "technician FROM logbook_entries WHERE operation IN (%1) ORDER BY "
                             "at_utc, seq")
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
        r.outcome = q.value(5).toString();
        r.technician = q.value(6).toString();
        out << r;
    }
    finished(q, error);
    return out;
}

QHash<QString, QJsonObject> LogbookSource::results(const QStringList &ids, QString *error)
{
    QHash<QString, QJsonObject> out;
    constexpr qsizetype Chunk = 400;
    for (qsizetype at = 0; at < ids.size(); at += Chunk) {
        const QStringList part = ids.mid(at, Chunk);
        QSqlQuery q(m_store.database());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, result FROM logbook_entries WHERE id IN (%1)")
                      .arg(placeholders(part.size())));
        for (const QString &id : part)
            q.addBindValue(id);
        if (!run(q, error))
            return out;
        while (q.next())
            out.insert(q.value(0).toString(),
                       QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object());
        if (!finished(q, error))
            return out;
    }
    return out;
}

QHash<QString, QJsonObject> LogbookSource::latestReports(QString *error)
{
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT transmitter, written FROM logbook_entries WHERE operation = "
                             "? ORDER BY at_utc, seq"));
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
                    *error = QStringLiteral("deník nelze číst (%1)")
                                 .arg(logbook::problemText(status));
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

CalibrationEvent eventOf(const EventRow &row, const QJsonObject &result)
{
    return eventOf(row.id, row.time(), row.name, row.operation, row.outcome, result,
                   row.technician);
}

} // namespace tk4::registry
