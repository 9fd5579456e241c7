/*
 * Turns the logbook's calibration entries and identity changes into a register of transmitters
 * with due dates and probe health, into one transmitter's full page, and into CSV and short Czech
 * texts. load() gathers the identities, the entry rows and the transmitters they belong to;
 * readRegister() then fetches the costly results for a chosen few rows of each, readPage() for the
 * whole history of one, and rowOf() makes the register line for both. Rows are passed around as
 * positions in one time-ordered list, and subjects point into the identity book, so both must stay
 * in place during a read. readFromLogbook() and readIdentitiesFromLogbook() wrap this with a
 * connection of their own.
 */
#include "transmitterregister.h"

#include "logbooksource.h"
#include "numbertext.h"
#include "portmapping.h"

#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tk4::registry {

namespace {

// How many of a transmitter's newest calibration entries the register reads the results of,
// and how many of the newest that passed; the page reads all of them.
constexpr int NewestRead = 4;
constexpr int PassedRead = 2;

// The rows of a transmitter: those whose name is one of its names.
struct Indexed
{
    // A position in this list is the row's key throughout a read, so the list must not be
    // reordered or shortened once indexed; readRegister() fills in outcomes but moves nothing. As
    // positions grow with time, sorting positions sorts by time.
    QList<EventRow> rows; // oldest first
    QHash<QString, QList<int>> byName;

    explicit Indexed(QList<EventRow> all) : rows(std::move(all))
    {
        for (int i = 0; i < rows.size(); ++i)
            byName[rows[i].name] << i;
    }
    // The positions of the rows carrying one of these names, oldest first. With A at 0 and 3 and B
    // at 1 the result is 0, 1, 3; a name listed twice would double its rows, hence the unique
    // after the sort.
    QList<int> of(const QStringList &names) const
    {
        QList<int> out;
        for (const QString &n : names)
            out += byName.value(n);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

// One transmitter while the register is made.
struct Subject
{
    // Points into the identity book and is not owned; null for a name that has entries but no
    // registration.
    const RegisteredTransmitter *registered = nullptr;
    QString name; // unregistered: the name its entries carry
    QStringList names;
    // Positions in Indexed::rows, ascending, so the last is the newest entry.
    QList<int> rows;
};

// The transmitters each probe was ever mounted on, with their rows.
struct ProbeMap
{
    // Keyed by the probe's serial number. The pointers are addresses inside the book's own list,
    // so the book must outlive this map and stay unchanged.
    QHash<QString, QList<const RegisteredTransmitter *>> holders;
    QHash<const RegisteredTransmitter *, QList<int>> rows;

    ProbeMap(const IdentityBook &book, const Indexed &index)
    {
        for (const RegisteredTransmitter &t : book.transmitters()) {
            rows.insert(&t, index.of(t.names));
            for (const Mounting &m : t.mountings) {
                // A probe without a serial number is not entered, since an empty key would join
                // unrelated probes. One taken off and put back on the same transmitter lists it
                // once; probeRows() walks the repeated mountings itself.
                if (!m.probeSerial.isEmpty() && !holders[m.probeSerial].contains(&t))
                    holders[m.probeSerial] << &t;
            }
        }
    }
};

// The probe on a transmitter now and the rows it was measured in, on whichever transmitter.
QList<int> probeRows(const Subject &s, const ProbeMap &probes, const Indexed &index)
{
    // Without a registration no mounting is known, so the rows under this name stand for the
    // probe's history.
    if (!s.registered)
        return s.rows;
    const QString probe = s.registered->identity.probeSerial;
    // The rows of one transmitter that fall in the periods when it carried this probe. A period
    // runs from its mounting up to, but not including, the next one: with P1 mounted in January
    // and P2 in June, a row stamped exactly at the June change counts for P2. Times are compared
    // as stored text.
    auto rowsDuring = [&index, &probes](const RegisteredTransmitter &t,
                                        const QString &probeSerial) {
        QList<int> out;
        const QList<int> rows = probes.rows.value(&t);
        for (int m = 0; m < t.mountings.size(); ++m) {
            if (t.mountings[m].probeSerial != probeSerial)
                continue;
            // A mounting without a valid date gets an empty lower bound, which sorts before every
            // text, so the period reaches back to the first row.
            const QString from = t.mountings[m].since.isValid()
                                     ? LogbookSource::stored(t.mountings[m].since)
                                     : QString();
            // The last mounting has no successor: the empty bound leaves its period open to the
            // present.
            const QString to = m + 1 < t.mountings.size()
                                   ? LogbookSource::stored(t.mountings[m + 1].since)
                                   : QString();
            for (int r : rows) {
                const QString &at = index.rows[r].atUtc;
                if (at >= from && (to.isEmpty() || at < to))
                    out << r;
            }
        }
        return out;
    };
    QList<int> out;
    if (probe.isEmpty()) {
        // No serial number: the probe on it now is known only on this transmitter.
        out = rowsDuring(*s.registered, probe);
    } else {
        for (const RegisteredTransmitter *t : probes.holders.value(probe))
            out += rowsDuring(*t, probe);
    }
    // The holders' rows were appended one transmitter after another, so they are not yet in time
    // order, and two transmitters that share a name bring the same row twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Makes events from the rows in the order given and merges runs. A row whose result was not found
// still yields an event, made with an empty result. Callers pass the rows oldest first, because
// rowOf() takes the last event as the newest.
QList<CalibrationEvent> eventsOf(const Indexed &index, const QList<int> &rows,
                                 const QHash<QString, StoredResult> &results)
{
    QList<CalibrationEvent> out;
    out.reserve(rows.size());
    for (int r : rows) {
        const EventRow &row = index.rows[r];
        const auto found = results.constFind(row.id);
        out << eventOf(row, found == results.constEnd() ? StoredResult() : *found);
    }
    return mergeRuns(out);
}

// A missing key or a value that is not a string gives an empty text, which rowOf() treats as not
// filled in.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString().trimmed();
}

// The newest constant written by hand for each name.
using Writes = QHash<QString, ConstantWrite>;

Writes newestWrites(const QList<ConstantWrite> &writes)
{
    Writes out;
    for (const ConstantWrite &w : writes)
        out.insert(w.name, w); // oldest first: the last one stays
    return out;
}

// Makes one line of the register. `events` are the transmitter's own and decide its last
// calibration, constant and due date; `probeEvents` follow the probe across transmitters and
// decide its health. Both must be oldest first.
RegisterRow rowOf(const Subject &s, const QList<CalibrationEvent> &events,
                  const QList<CalibrationEvent> &probeEvents,
                  const QHash<QString, QJsonObject> &reports, const Writes &writes,
                  const RegisterSettings &settings, const QDate &today)
{
    RegisterRow row;
    row.names = s.names;
    // The first name in the list that has a report wins, even if a later name has a newer one.
    QJsonObject report;
    for (const QString &n : s.names) {
        if (reports.contains(n)) {
            report = reports.value(n);
            break;
        }
    }
    QStringList remarks;
    if (s.registered) {
        const Identity &id = s.registered->identity;
        row.registered = true;
        row.serial = id.serial;
        row.tag = id.tag;
        row.note = id.note;
        row.customer = id.customer;
        row.measuringPoint = id.measuringPoint;
        row.probeSerial = id.probeSerial;
        row.intervalMonths = id.intervalMonths;
        row.conflicts = s.registered->conflicts;
    } else {
        row.tag = s.name;
        row.serial = text(report, "serial_number");
        remarks << QStringLiteral("nezaevidován");
    }
    // The identity takes precedence; the report fills in what it leaves empty.
    if (row.customer.isEmpty())
        row.customer = text(report, "customer");
    if (row.measuringPoint.isEmpty())
        row.measuringPoint = text(report, "measuring_point");
    // Zero or less means no interval of its own was given, so the default from the settings
    // applies.
    if (row.intervalMonths <= 0)
        row.intervalMonths = settings.defaultIntervalMonths;
    if (!events.isEmpty()) {
        row.last = events.last();
        row.kNow = events.last().kNow();
        // When the last event carries no constant, the search goes back to the newest one that
        // does: events with K 1.02, K 1.05 and none give 1.05. If none has one, kNow stays empty.
        for (auto it = events.crbegin(); !row.kNow && it != events.crend(); ++it)
            row.kNow = it->kNow();
    }
    // A constant written by hand after the last calibration is the one in the transmitter.
    const QString after = events.isEmpty() ? QString() : LogbookSource::stored(events.last().time);
    // Points into `writes`. The latest write among all names wins. The comparison is strict, so a
    // write stamped at the very time of the last calibration does not replace its constant; with
    // no calibration `after` is empty and a write of whatever date counts.
    const ConstantWrite *newest = nullptr;
    for (const QString &n : s.names) {
        const auto w = writes.constFind(n);
        if (w != writes.constEnd() && w->atUtc > after && (!newest || w->atUtc > newest->atUtc))
            newest = &*w;
    }
    if (newest) {
        // Replaces the constant found in the events. The remark gives the date as it was where the
        // write was made, using the UTC offset stored with it.
        row.kNow = newest->value;
        remarks << QStringLiteral("K_sondy zapsána ručně %1")
                       .arg(dayText(
                           LogbookSource::fromStored(newest->atUtc, newest->utcOffset).date()));
    }
    row.due = dueDate(events, row.intervalMonths, settings.soonDays, today);
    // Judged from the probe's history, not the transmitter's, so drift is still followed after the
    // probe has moved.
    row.health = probeHealth(probeEvents, settings.limits);
    if (!row.due.remark.isEmpty())
        remarks << row.due.remark;
    remarks += row.conflicts;
    row.remark = remarks.join(QStringLiteral("; "));
    return row;
}

// What both kinds of read start from. `subjects` and `probes` hold pointers into `book`, so the
// book must not be replaced or changed while either is in use.
struct Loaded
{
    IdentityBook book;
    std::unique_ptr<Indexed> index;
    QHash<QString, QJsonObject> reports;
    QList<Subject> subjects;
    std::unique_ptr<ProbeMap> probes;
    QString problem;
};

// Without `outcomes` the rows' outcomes are left empty (read with their results).
Loaded load(LogbookSource &src, bool outcomes = true)
{
    Loaded l;
    QString error;
    l.book = IdentityBook(src.identityChanges(&error));
    l.index = std::make_unique<Indexed>(src.calibrationRows(&error, outcomes));
    l.reports = src.latestReports(&error);
    l.problem = error;
    // Has to come after the book is set, because the map keeps the addresses of the book's
    // transmitters.
    l.probes = std::make_unique<ProbeMap>(l.book, *l.index);
    // The names that belong to a registered transmitter. Names left over in the rows become
    // unregistered subjects of their own, so entries made before a registration still show up. A
    // name shared by two registered transmitters gives its rows to both.
    QSet<QString> claimed;
    for (const RegisteredTransmitter &t : l.book.transmitters()) {
        Subject s;
        s.registered = &t;
        s.names = t.names;
        s.rows = l.probes->rows.value(&t);
        for (const QString &n : t.names)
            claimed.insert(n);
        l.subjects << s;
    }
    QStringList unclaimed;
    for (auto it = l.index->byName.cbegin(); it != l.index->byName.cend(); ++it) {
        // Entries without a name belong to no subject and stay out of the register.
        if (!claimed.contains(it.key()) && !it.key().isEmpty())
            unclaimed << it.key();
    }
    // The hash hands out its keys in no fixed order; sorting gives the subjects, and so the first
    // match in readPage(), the same order on each read.
    unclaimed.sort();
    for (const QString &n : unclaimed) {
        Subject s;
        s.name = n;
        s.names = {n};
        s.rows = l.index->byName.value(n);
        l.subjects << s;
    }
    return l;
}

} // namespace

// 5 March 2024 gives "5. 3. 2024"; an invalid date gives an empty text.
QString dayText(const QDate &d)
{
    return d.isValid() ? QStringLiteral("%1. %2. %3").arg(d.day()).arg(d.month()).arg(d.year())
                       : QString();
}

// Reads the settings, starting from the built-in defaults, so a key that is absent keeps its
// default.
RegisterSettings RegisterSettings::load(QSettings &s)
{
    RegisterSettings r;
    s.beginGroup(QStringLiteral("Register"));
    const int months =
        s.value(QStringLiteral("DefaultIntervalMonths"), r.defaultIntervalMonths).toInt();
    if (months > 0)
        r.defaultIntervalMonths = months; // a bad value in the file leaves the default
    // Zero is a legal value here. A negative number is raised to 0, and a text that is no number
    // also becomes 0, since toInt() returns that on failure.
    r.soonDays = qMax(0, s.value(QStringLiteral("SoonDays"), r.soonDays).toInt());
    // Accepts a finite number above zero, else the fallback: "abc", "0", "-5" and "inf" all leave
    // the default. The limits read through it are therefore positive as long as their defaults
    // are.
    auto positive = [&s](const char *key, double fallback) {
        bool ok = false;
        const double v = s.value(QLatin1String(key), fallback).toDouble(&ok);
        return ok && v > 0 && std::isfinite(v) ? v : fallback;
    };
    r.limits.kChangePercent = positive("KChangeLimitPercent", r.limits.kChangePercent);
    r.limits.driftPercentPerYear =
        positive("DriftLimitPercentPerYear", r.limits.driftPercentPerYear);
    r.limits.bandPercent = positive("BandPercent", r.limits.bandPercent);
    // A run is at least one finding long, so 0 or a negative number becomes 1.
    r.limits.outOfToleranceRun =
        qMax(1, s.value(QStringLiteral("OutOfToleranceRun"), r.limits.outOfToleranceRun).toInt());
    r.overdueNotice = s.value(QStringLiteral("OverdueNotice"), r.overdueNotice).toBool();
    // The group has to be closed, or the caller's later keys would land inside "Register".
    s.endGroup();
    return r;
}

// Writes the same group and keys that load() reads, so a key renamed here must be renamed there
// too. limits.driftEvents is in neither and keeps its default.
void RegisterSettings::save(QSettings &s) const
{
    s.beginGroup(QStringLiteral("Register"));
    s.setValue(QStringLiteral("DefaultIntervalMonths"), defaultIntervalMonths);
    s.setValue(QStringLiteral("SoonDays"), soonDays);
    s.setValue(QStringLiteral("KChangeLimitPercent"), limits.kChangePercent);
    s.setValue(QStringLiteral("DriftLimitPercentPerYear"), limits.driftPercentPerYear);
    s.setValue(QStringLiteral("BandPercent"), limits.bandPercent);
    s.setValue(QStringLiteral("OutOfToleranceRun"), limits.outOfToleranceRun);
    s.setValue(QStringLiteral("OverdueNotice"), overdueNotice);
    s.endGroup();
}

// Counts the rows whose state is Overdue; those merely due soon are left out.
int Register::overdueCount() const
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const RegisterRow &r) {
        return r.due.state == DueState::Overdue;
    }));
}

// Builds the register with few queries. It lists the rows of all transmitters without results,
// picks the rows that matter, reads their results together in rounds, and makes a line for each
// subject. Read failures do not stop it: the first one ends up in reg.problem beside the rows that
// could be made.
Register readRegister(logbook::LogStore &store, const RegisterSettings &settings,
                      const QDate &today)
{
    Register reg;
    reg.place = store.place();
    LogbookSource src(store);
    // The outcomes come with the results, for the rows whose results are read.
    Loaded l = load(src, false);
    // A reference, not a copy: readRows() writes the outcomes into these rows and the selection
    // below reads them from there.
    Indexed &index = *l.index;

    // Which results to read: each transmitter's newest entries and newest passes, each
    // probe's first and newest findings.
    QList<QList<int>> wanted(l.subjects.size());
    QList<QList<int>> probeWanted(l.subjects.size());
    QHash<QString, StoredResult> results;
    // Positions whose results are already fetched. It keeps a row from being read again and tells
    // the selection which outcomes it may rely on.
    QSet<int> read;
    QString error;
    // Reads the results and outcomes of these rows (an entry without an outcome row is
    // "started").
    auto readRows = [&](const QList<int> &rows) {
        QStringList ids;
        ids.reserve(rows.size());
        for (int r : rows)
            ids << index.rows[r].id;
        QHash<QString, QString> outcomes;
        QString problem;
        // Adds to the results of earlier rounds instead of replacing them.
        results.insert(src.results(ids, &problem, &outcomes));
        if (error.isEmpty())
            error = problem;
        for (int r : rows) {
            index.rows[r].outcome = outcomes.value(index.rows[r].id, QStringLiteral("started"));
            read.insert(r);
        }
    };
    // The queue for the next read, with `pending` as its set: a row wanted by a transmitter and
    // its probe, or by two subjects, is queued once. The probes' rows are queued first and go out
    // together with the first round below.
    QList<int> rows;
    QSet<int> pending;
    for (int i = 0; i < l.subjects.size(); ++i) {
        const QList<int> probe = probeRows(l.subjects[i], *l.probes, index);
        const int drift = settings.limits.driftEvents;
        for (int k = 0; k < probe.size(); ++k) {
            // Takes the first two rows and the newest `drift` ones. With 10 rows and a drift of 3
            // these are positions 0, 1, 7, 8 and 9; a short history is taken whole. As k ascends,
            // the list comes out oldest first and needs no sort.
            if (k < 2 || k >= probe.size() - drift) {
                probeWanted[i] << probe[k];
                if (!pending.contains(probe[k])) {
                    pending.insert(probe[k]);
                    rows << probe[k];
                }
            }
        }
    }
    // A transmitter's newest rows, as far back as its newest passes: read in rounds, the
    // newest first (usually enough), then further back for those that need it.
    QList<int> open(l.subjects.size());
    for (int i = 0; i < open.size(); ++i)
        open[i] = i;
    int batch = NewestRead;
    // `open` holds the subjects whose selection is not settled. One stays open only because it met
    // an unread row, and the next round queues at least its newest unread row, so every round
    // makes progress and the loop ends at the latest when all rows are read.
    while (!open.isEmpty()) {
        for (int i : std::as_const(open)) {
            const QList<int> &subjectRows = l.subjects[i].rows;
            int added = 0;
            for (int k = int(subjectRows.size()) - 1; k >= 0 && added < batch; --k) {
                if (read.contains(subjectRows[k]))
                    continue;
                // Counted even if another subject has queued the row already, so the batch limits
                // how far back this subject reaches in the round. Rows read earlier are skipped
                // without counting.
                ++added;
                if (!pending.contains(subjectRows[k])) {
                    pending.insert(subjectRows[k]);
                    rows << subjectRows[k];
                }
            }
        }
        readRows(rows);
        // Both must be emptied before the next round, or the rows just read would be fetched
        // again.
        rows.clear();
        pending.clear();
        QList<int> further;
        for (int i : std::as_const(open)) {
            const QList<int> &subjectRows = l.subjects[i].rows;
            // The selection is rebuilt from the newest row in each round, so what an unfinished
            // round collected must go first.
            wanted[i].clear();
            int passed = 0; // candidates: an entry done is a pass or a write
            bool known = true;
            for (int k = int(subjectRows.size()) - 1; k >= 0; --k) {
                const bool newest = int(subjectRows.size()) - k <= NewestRead;
                // Has to come before the check for unread rows: a transmitter with enough passes
                // is settled even though its older rows were not read. With 30 rows and two passes
                // among positions 26 to 29, the walk stops at 25.
                if (!newest && passed >= PassedRead)
                    break;
                if (!read.contains(subjectRows[k])) {
                    known = false;
                    break;
                }
                const bool pass = index.rows[subjectRows[k]].outcome == QLatin1String("done");
                // The newest four are kept whatever their outcome; further back, a row is kept
                // only if it is done, and failed or unfinished ones are passed over.
                if (newest || pass)
                    wanted[i] << subjectRows[k];
                if (pass)
                    ++passed;
            }
            // Collected newest first, so the sort restores the oldest-first order rowOf() needs.
            if (known)
                std::sort(wanted[i].begin(), wanted[i].end());
            else
                further << i;
        }
        open = further;
        // From the second round on, 16 rows at a time instead of 4, so a long series without a
        // pass takes few further queries.
        batch = 4 * NewestRead;
    }
    if (l.problem.isEmpty())
        l.problem = error;
    reg.problem = l.problem;

    // The constants written by hand since the oldest of the last calibrations, at most two
    // years back (a transmitter calibrated longer ago is overdue anyway; its K is the
    // calibration's).
    QString since =
        LogbookSource::stored(QDateTime(today.addYears(-2), QTime(0, 0), QTimeZone::utc()));
    QString oldestLast;
    for (const Subject &subject : l.subjects) {
        if (!subject.rows.isEmpty()) {
            const QString &last = index.rows[subject.rows.last()].atUtc;
            if (oldestLast.isEmpty() || last < oldestLast)
                oldestLast = last;
        }
    }
    // The later of the two bounds applies. If today is 10 June 2024 and the oldest last entry is
    // from November 2023, the writes are read from November; if it is from 2019, from 10 June
    // 2022. Subjects without entries have no say.
    if (!oldestLast.isEmpty() && oldestLast > since)
        since = oldestLast;
    const Writes writes = newestWrites(src.constantWrites(since, &error));
    if (reg.problem.isEmpty())
        reg.problem = error;

    // Each row's event once: most of a transmitter's rows are its probe's too.
    QHash<int, CalibrationEvent> events;
    events.reserve(read.size());
    for (const QList<QList<int>> *of : {&wanted, &probeWanted}) {
        for (const QList<int> &chosen : *of) {
            for (int r : chosen) {
                if (events.contains(r))
                    continue;
                const EventRow &row = index.rows[r];
                const auto found = results.constFind(row.id);
                events.insert(r,
                              eventOf(row, found == results.constEnd() ? StoredResult() : *found));
            }
        }
    }
    // The positions passed in come from the two lists just converted, so each one is found;
    // another position would quietly give an empty event. Runs are merged per list, after the
    // selection.
    auto eventsAt = [&events](const QList<int> &rows) {
        QList<CalibrationEvent> out;
        out.reserve(rows.size());
        for (int r : rows)
            out << events.value(r);
        return mergeRuns(out);
    };
    reg.rows.reserve(l.subjects.size());
    for (int i = 0; i < l.subjects.size(); ++i)
        reg.rows << rowOf(l.subjects[i], eventsAt(wanted[i]), eventsAt(probeWanted[i]), l.reports,
                          writes, settings, today);
    // From here on the rows no longer line up with l.subjects. Rows with equal tags may come in
    // either order, as this sort is not stable.
    std::sort(reg.rows.begin(), reg.rows.end(), [](const RegisterRow &a, const RegisterRow &b) {
        return a.tag.localeAwareCompare(b.tag) < 0;
    });
    return reg;
}

// Reads one transmitter with the results of its whole history. Nothing is returned, and `problem`
// set, when the key fits no subject; trouble met while reading one that was found goes into
// page.problem and leaves `problem` untouched.
std::optional<TransmitterPage> readPage(logbook::LogStore &store, const RegisterSettings &settings,
                                        const QString &key, const QDate &today, QString *problem,
                                        int entryLimit)
{
    LogbookSource src(store);
    Loaded l = load(src);
    const QString wantedKey = key.trimmed();
    int at = -1;
    // Three passes over all subjects, the strongest match first: the current tag or unregistered
    // name regardless of case, then the exact serial number, then one of its names. If a key is
    // the tag of one transmitter and the serial number of another, the tag wins.
    for (int pass = 0; pass < 3 && at < 0; ++pass) {
        for (int i = 0; i < l.subjects.size() && at < 0; ++i) {
            const Subject &s = l.subjects[i];
            const bool fits = pass == 0 ? (s.registered ? s.registered->identity.tag : s.name)
                                                  .compare(wantedKey, Qt::CaseInsensitive) == 0
                              : pass == 1
                                  ? s.registered && s.registered->identity.serial == wantedKey
                                  : s.names.contains(wantedKey);
            if (fits)
                at = i;
        }
    }
    if (at < 0) {
        // A failed load is reported in preference to "not found", because a logbook that could not
        // be read does not show that the transmitter is absent.
        if (problem)
            *problem =
                l.problem.isEmpty()
                    ? QStringLiteral("Převodník „%1“ není v evidenci ani v deníku.").arg(wantedKey)
                    : l.problem;
        return std::nullopt;
    }
    const Subject &s = l.subjects[at];
    const QList<int> probe = probeRows(s, *l.probes, *l.index);
    QStringList ids;
    for (int r : s.rows)
        ids << l.index->rows[r].id;
    // A probe that never moved shares its rows with the transmitter; the check keeps their ids
    // from being asked for twice, and a single read serves both histories.
    for (int r : probe) {
        if (!s.rows.contains(r))
            ids << l.index->rows[r].id;
    }
    QString error;
    const QHash<QString, StoredResult> results = src.results(ids, &error);
    TransmitterPage page;
    page.events = eventsOf(*l.index, s.rows, results);
    page.probeEvents = eventsOf(*l.index, probe, results);
    // Hand-written constants matter only after the last calibration, so the events must be made
    // first. With none, the empty text sets no lower bound.
    const QString since =
        page.events.isEmpty() ? QString() : LogbookSource::stored(page.events.last().time);
    page.row = rowOf(s, page.events, page.probeEvents, l.reports,
                     newestWrites(src.constantWrites(since, &error, s.names)), settings, today);
    page.entries = src.entriesOf(s.names, entryLimit, &error);
    if (s.registered)
        page.changes = s.registered->changes;
    page.place = store.place();
    page.problem = l.problem.isEmpty() ? error : l.problem;
    return page;
}

// Picks the store to read from. The pointer returned is not the caller's to delete: it belongs to
// the logbook or to `local`, which the caller must keep alive while using it. Passing the same
// `local` again reuses the file already opened.
logbook::LogStore *registerStore(logbook::Logbook &logbook,
                                 std::unique_ptr<logbook::LogStore> &local,
                                 bool *possiblyIncomplete, QString *problem)
{
    *possiblyIncomplete = false;
    // Once the logbook has a store to read, the fallback is closed, so a pointer returned earlier
    // from `local` must not be used after this call.
    if (logbook::LogStore *s = logbook.readStore()) {
        local.reset();
        return s;
    }
    if (logbook.settings().useServer) {
        if (!local) {
            logbook::StoreStatus status;
            local = logbook::LogStore::openSqlite(logbook.localPath(), &status);
            if (!local && problem)
                *problem = logbook::problemText(status);
        }
        if (local) {
            *possiblyIncomplete = true;
            return local.get();
        }
        return nullptr;
    }
    if (problem)
        *problem =
            logbook.problem().isEmpty() ? QStringLiteral("deník nelze otevřít") : logbook.problem();
    return nullptr;
}

namespace {

// A connection of the calling thread's own to the logbook that `where` names: its server, or
// this computer's file while the server is away (then out->possiblyIncomplete). Null with
// out->problem when neither opens.
std::unique_ptr<logbook::LogStore> openForThread(const logbook::LogbookSettings &where,
                                                 RegisterRead *out)
{
    std::unique_ptr<logbook::LogStore> store;
    logbook::StoreStatus status;
    if (where.useServer) {
        store = logbook::LogStore::openServer(where.server, &status);
        out->possiblyIncomplete = !store;
    }
    if (!store) {
        // Kept apart from `status`, so that with a server configured the message below gives the
        // server's reason even when the local file fails as well.
        logbook::StoreStatus local;
        // The path comes from the caller's thread: finding the default one touches the
        // program's names, which no other thread may do.
        if (where.localPath.isEmpty()) {
            out->problem = QStringLiteral("soubor deníku tohoto počítače není určen");
            return nullptr;
        }
        store = logbook::LogStore::openSqlite(where.localPath, &local);
        if (!store) {
            out->problem = logbook::problemText(where.useServer ? status : local);
            return nullptr;
        }
    }
    out->place = store->place();
    return store;
}

} // namespace

// Opens a connection, reads what is asked and closes it on return. The register and the page are
// independent: an empty `pageKey` reads no page, and both share the one connection when wanted
// together. If nothing opens, the result carries just the problem.
RegisterRead readFromLogbook(const logbook::LogbookSettings &where,
                             const RegisterSettings &settings, bool wholeRegister,
                             const QString &pageKey, const QDate &today)
{
    RegisterRead out;
    const std::unique_ptr<logbook::LogStore> store = openForThread(where, &out);
    if (!store)
        return out;
    if (wholeRegister) {
        out.reg = readRegister(*store, settings, today);
        out.reg.possiblyIncomplete = out.possiblyIncomplete;
        QString error;
        out.changes = LogbookSource(*store).identityChanges(&error);
    }
    if (!pageKey.isEmpty()) {
        QString problem;
        out.page = readPage(*store, settings, pageKey, today, &problem);
        if (out.page)
            out.page->possiblyIncomplete = out.possiblyIncomplete;
    }
    return out;
}

// The light read for looking up a note: identity changes alone, without calibration rows or
// results.
RegisterRead readIdentitiesFromLogbook(const logbook::LogbookSettings &where)
{
    RegisterRead out;
    const std::unique_ptr<logbook::LogStore> store = openForThread(where, &out);
    if (!store)
        return out;
    QString error;
    out.changes = LogbookSource(*store).identityChanges(&error);
    if (out.problem.isEmpty())
        out.problem = error;
    return out;
}

// Compares notes without surrounding spaces but otherwise exactly, including case. An empty note
// matches nothing, or it would fit every transmitter that has no note. The tags come back sorted,
// so a question about shared notes lists them in a steady order.
QStringList transmittersWithNote(const IdentityBook &book, const QString &note)
{
    const QString wanted = note.trimmed();
    QStringList tags;
    if (wanted.isEmpty())
        return tags;
    for (const RegisteredTransmitter &t : book.transmitters()) {
        if (t.identity.note.trimmed() == wanted)
            tags << t.identity.tag;
    }
    std::sort(tags.begin(), tags.end(),
              [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });
    return tags;
}

QString onThePortText(const QString &tag, const QString &note)
{
    return QStringLiteral("Na portu je převodník „%1“ (poznámka „%2“).").arg(tag, note.trimmed());
}

// With note "A7", tags T1 and T2 and T2 proposed, the text asks whether the transmitter on the
// port is „T2“. The texts are put in by one arg() call, so a "%1" inside a note or tag stays as it
// is.
QString sharedNoteQuestion(const QString &note, const QStringList &tags, const QString &tag)
{
    return QStringLiteral("Poznámku „%1“ mají převodníky %2. Je na portu převodník „%3“?")
        .arg(note.trimmed(),
             QStringLiteral("„") + tags.join(QStringLiteral("“, „")) + QStringLiteral("“"), tag);
}

QString incompleteText()
{
    return QStringLiteral("Server deníku není dostupný: přehled je z deníku tohoto počítače a "
                          "nemusí být úplný.");
}

// Czech uses three forms: one for 1, one for 2 to 4, and one for 0 and from 5 up; 22 takes the
// last.
QString overdueText(int count)
{
    if (count == 1)
        return QStringLiteral("1 převodník po termínu kalibrace");
    if (count >= 2 && count <= 4)
        return QStringLiteral("%1 převodníky po termínu kalibrace").arg(count);
    return QStringLiteral("%1 převodníků po termínu kalibrace").arg(count);
}

// Empty unless the calibration passed and both the date and the interval are usable. addMonths()
// falls back to the last day of a shorter month: 31 January 2024 with an interval of 1 gives "29.
// 2. 2024 (interval 1 měsíc)".
QString nextCalibrationText(const QDate &calibrated, bool passed, int intervalMonths)
{
    if (!passed || !calibrated.isValid() || intervalMonths <= 0)
        return {};
    const QString months = intervalMonths == 1                          ? QStringLiteral("měsíc")
                           : intervalMonths >= 2 && intervalMonths <= 4 ? QStringLiteral("měsíce")
                                                                        : QStringLiteral("měsíců");
    return QStringLiteral("%1 (interval %2 %3)")
        .arg(dayText(calibrated.addMonths(intervalMonths)))
        .arg(intervalMonths)
        .arg(months);
}

// A name may have belonged to several transmitters. The first of them with an interval of its own
// decides, else the default from the settings.
int intervalOf(logbook::LogStore &store, const RegisterSettings &settings, const QString &name)
{
    LogbookSource src(store);
    QString error;
    const IdentityBook book(src.identityChanges(&error));
    for (const QString &serial : book.serialsOfName(name)) {
        const RegisteredTransmitter *t = book.bySerial(serial);
        if (t && t->identity.intervalMonths > 0)
            return t->identity.intervalMonths;
    }
    return settings.defaultIntervalMonths;
}

// Judges the probe as if the run `now` were already its newest finding, so a result can be
// assessed before it is stored. A name with no page yet is judged on this run alone.
ProbeHealth healthWith(logbook::LogStore &store, const RegisterSettings &settings,
                       const QString &name, const CalibrationEvent &now)
{
    QString problem;
    const auto page = readPage(store, settings, name, QDate::currentDate(), &problem, 0);
    QList<CalibrationEvent> events = page ? page->probeEvents : QList<CalibrationEvent>();
    // The run's own entry, once stored (tk4ctl's certificate comes after it), is `now`: a
    // finding counted twice would bend the drift and lengthen the run out of tolerance.
    if (!now.started.isEmpty())
        events.removeIf([&now](const CalibrationEvent &e) {
            // Both the start and the name must agree. A run without a start is not compared at
            // all, since other events lacking one would then look the same and be dropped.
            return e.started == now.started && e.name == now.name;
        });
    // Goes last because the list is oldest first.
    events << now;
    return probeHealth(events, settings.limits);
}

// The remarks for a run just finished: the probe's health, its warnings, then the next calibration
// date if it passed. Empty when the run has no name or no store opens; the reason for the latter
// is not passed on.
QStringList calibrationRemarks(logbook::Logbook &logbook, const QString &name,
                               const QJsonObject &result, bool fromServer)
{
    if (name.trimmed().isEmpty())
        return {};
    // Asked on the window's thread: never the network. This computer's journal holds every
    // entry made here (with the team's server too: each is stored here before the courier
    // delivers it); without a server it is the logbook itself.
    std::unique_ptr<logbook::LogStore> local;
    // Borrowed, either from the logbook or from `local`, which is declared before it and stays
    // open to the end of the function.
    logbook::LogStore *store = nullptr;
    if (fromServer) {
        bool incomplete = false;
        QString problem;
        store = registerStore(logbook, local, &incomplete, &problem);
    } else if (logbook.settings().useServer) {
        logbook::StoreStatus status;
        local = logbook::LogStore::openSqlite(logbook.localPath(), &status);
        store = local.get();
    } else {
        store = logbook.readStore();
    }
    if (!store)
        return {};
    const RegisterSettings settings = RegisterSettings::load(*openToolSettings());
    // The run is turned into an event straight from its result, with an empty id, the present time
    // and the outcome "done", so it need not be in the logbook yet.
    const CalibrationEvent now =
        eventOf(QString(), QDateTime::currentDateTime(), name,
                QStringLiteral("Kalibrace v kalibračním roztoku"), QStringLiteral("done"), result);
    const ProbeHealth health = healthWith(*store, settings, name, now);
    QStringList out;
    if (!health.summary.isEmpty())
        out << health.summary;
    out += health.warnings;
    const QString next = nextCalibrationText(QDate::currentDate(), now.verdict == Verdict::Passed,
                                             intervalOf(*store, settings, name));
    if (!next.isEmpty())
        out << QStringLiteral("Příští kalibrace: %1").arg(next);
    return out;
}

// Writes the rows in the order the register holds them. The separator and the decimal sign change
// together: a decimal comma with a comma separator would split a number into two cells.
QByteArray registerCsv(const Register &reg, bool czech)
{
    const QChar separator = czech ? QLatin1Char(';') : QLatin1Char(',');
    const QChar decimal = czech ? QLatin1Char(',') : QLatin1Char('.');
    // For free text. The apostrophe goes in before quoting so that it ends up inside the quotes. A
    // text a"b;c in the Czech dialect becomes "a""b;c", and =1 becomes '=1.
    auto cell = [separator](QString text) {
        // A text a spreadsheet would take for a formula stays text.
        if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.at(0)))
            text.prepend(QLatin1Char('\''));
        if (text.contains(separator) || text.contains(QLatin1Char('"')) ||
            text.contains(QLatin1Char('\n')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                   QLatin1Char('"');
        return text;
    };
    // Numbers do not go through cell(): its guard would put an apostrophe before a negative
    // deviation and make it text. They need no quoting, as the decimal sign differs from the
    // separator in both dialects. A missing value gives an empty cell.
    auto num = [decimal](const std::optional<double> &v, int digits) {
        return v ? formatGeneral(*v, digits, decimal) : QString();
    };
    // The order here must match the order in which the cells are appended below, in both
    // languages; a new column means a change in three places.
    const QStringList header = czech ? QStringList{QStringLiteral("Označení"),
                                                   QStringLiteral("Výrobní číslo"),
                                                   QStringLiteral("Měřicí místo"),
                                                   QStringLiteral("Zákazník"),
                                                   QStringLiteral("Sonda"),
                                                   QStringLiteral("Poslední kalibrace"),
                                                   QStringLiteral("Výsledek"),
                                                   QStringLiteral("Odchylka jak nalezeno [%]"),
                                                   QStringLiteral("K_sondy"),
                                                   QStringLiteral("Termín"),
                                                   QStringLiteral("Stav"),
                                                   QStringLiteral("Drift K [%/rok]"),
                                                   QStringLiteral("Upozornění")}
                                     : QStringList{QStringLiteral("tag"),
                                                   QStringLiteral("serial"),
                                                   QStringLiteral("measuring_point"),
                                                   QStringLiteral("customer"),
                                                   QStringLiteral("probe_serial"),
                                                   QStringLiteral("last_calibration"),
                                                   QStringLiteral("result"),
                                                   QStringLiteral("as_found_percent"),
                                                   QStringLiteral("k_now"),
                                                   QStringLiteral("due"),
                                                   QStringLiteral("state"),
                                                   QStringLiteral("drift_percent_per_year"),
                                                   QStringLiteral("warnings")};
    QString out = header.join(separator) + QLatin1Char('\n');
    for (const RegisterRow &r : reg.rows) {
        QStringList cells;
        // A transmitter without a calibration leaves its date, result and deviation cells empty,
        // so the columns stay aligned. Dates are in ISO form in both dialects.
        cells << cell(r.tag) << cell(r.serial) << cell(r.measuringPoint) << cell(r.customer)
              << cell(r.probeSerial)
              << (r.last ? r.last->time.date().toString(Qt::ISODate) : QString())
              << (r.last ? (czech ? verdictText(r.last->verdict) : verdictKey(r.last->verdict))
                         : QString())
              << num(r.last ? r.last->asFoundDeviationPercent : std::nullopt, 4) << num(r.kNow, 7)
              << (r.due.due.isValid() ? r.due.due.toString(Qt::ISODate) : QString())
              << (czech ? dueStateText(r.due.state) : dueStateKey(r.due.state))
              << num(r.health.driftPercentPerYear, 3)
              << cell(r.health.warnings.join(QLatin1Char(' ')));
        out += cells.join(separator) + QLatin1Char('\n');
    }
    QByteArray bytes = out.toUtf8();
    // The UTF-8 byte order mark lets a spreadsheet recognise the encoding and show the Czech
    // letters properly; the other dialect goes without it, so its first header cell starts with
    // plain "tag".
    if (czech)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

} // namespace tk4::registry
