/*
 * Turns stored calibration results into events and derives from them when a probe is due and how
 * it ages. StoredResult::of reads the JSON through set, eventOfStored adds a verdict and the
 * values that can be computed, and mergeRuns joins neighbouring entries of one run. dueDate and
 * probeHealth then work on the list and expect it in order of time, the newest event last. A
 * number that was not recorded stays an empty optional throughout, so it is never mistaken for
 * zero.
 */
#include "history.h"

#include "numbertext.h"

#include <QJsonValue>

#include <cmath>

namespace tk4::registry {

namespace {

// Anything but a finite JSON number gives nullopt: a missing key, null, and also a number written
// as a string.
std::optional<double> number(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

constexpr double DaysPerYear = 365.25;

// Negative when `to` lies before `from`. Half of 365.25 days gives 0.5.
double yearsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / (86400000.0 * DaysPerYear);
}

QString dayText(const QDate &d)
{
    return QStringLiteral("%1. %2. %3").arg(d.day()).arg(d.month()).arg(d.year());
}

} // namespace

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Passed:
        return QStringLiteral("VYHOVUJE");
    case Verdict::Failed:
        return QStringLiteral("NEVYHOVUJE");
    case Verdict::Incomplete:
        return QStringLiteral("nedokončeno");
    case Verdict::Missing:
        break;
    }
    return QStringLiteral("výsledek chybí");
}

QString verdictKey(Verdict v)
{
    switch (v) {
    case Verdict::Passed:
        return QStringLiteral("passed");
    case Verdict::Failed:
        return QStringLiteral("failed");
    case Verdict::Incomplete:
        return QStringLiteral("incomplete");
    case Verdict::Missing:
        break;
    }
    return QStringLiteral("missing");
}

QString signedOne(double value)
{
    // The sign is taken from the rounded value, not from the original: -0.04 becomes zero and gets
    // no sign, -0.06 becomes -0.1 and keeps it.
    const double rounded = std::round(value * 10) / 10;
    const QString digits = formatFixed(std::abs(rounded), 9, 1, systemDecimalSeparator());
    if (rounded == 0)
        return digits; // never "-0.0"
    return (rounded > 0 ? QStringLiteral("+") : QStringLiteral("-")) + digits;
}

// An undefined value means the key was absent and leaves `empty` alone. A value of the wrong type
// is stored as an empty text, false or nullopt, depending on the field.
void StoredResult::set(Key key, const QJsonValue &value)
{
    if (!value.isUndefined())
        empty = false;
    switch (key) {
    case Mode:
        mode = value.toString();
        break;
    case Outcome:
        outcome = value.toString();
        break;
    case Written:
        written = value.toBool();
        break;
    case Problem:
        problem = value.toString();
        break;
    case Started:
        started = value.toString();
        break;
    case TolerancePercent:
        tolerancePercent = number(value);
        break;
    case KBefore:
        kBefore = number(value);
        break;
    case KProposed:
        kProposed = number(value);
        break;
    case KAfter:
        kAfter = number(value);
        break;
    case ZeroUs:
        zeroUs = number(value);
        break;
    case AsFoundDeviationPercent:
        asFoundDeviationPercent = number(value);
        break;
    case AsFoundProbeConstant:
        asFoundProbeConstant = number(value);
        break;
    case AsLeftDeviationPercent:
        asLeftDeviationPercent = number(value);
        break;
    case KeyCount:
        break;
    }
}

StoredResult StoredResult::of(const QJsonObject &r)
{
    StoredResult out;
    // A missing or malformed section becomes an empty object, so its numbers end up as nullopt
    // without a test here.
    const QJsonObject found = r.value(QStringLiteral("as_found")).toObject();
    const QJsonObject left = r.value(QStringLiteral("as_left")).toObject();
    out.set(Mode, r.value(QStringLiteral("mode")));
    out.set(Outcome, r.value(QStringLiteral("outcome")));
    out.set(Written, r.value(QStringLiteral("written")));
    out.set(Problem, r.value(QStringLiteral("problem")));
    out.set(Started, r.value(QStringLiteral("started")));
    out.set(TolerancePercent, r.value(QStringLiteral("tolerance_percent")));
    out.set(KBefore, r.value(QStringLiteral("k_before")));
    out.set(KProposed, r.value(QStringLiteral("k_proposed")));
    out.set(KAfter, r.value(QStringLiteral("k_after")));
    out.set(ZeroUs, r.value(QStringLiteral("zero_us")));
    out.set(AsFoundDeviationPercent, found.value(QStringLiteral("deviation_percent")));
    out.set(AsFoundProbeConstant, found.value(QStringLiteral("probe_constant")));
    out.set(AsLeftDeviationPercent, left.value(QStringLiteral("deviation_percent")));
    // Replaces what the calls of set worked out: an object that holds nothing but unknown keys
    // still counts as not empty.
    out.empty = r.isEmpty();
    return out;
}

CalibrationEvent eventOf(const QString &entryId, const QDateTime &time, const QString &name,
                         const QString &operation, const QString &entryOutcome,
                         const QJsonObject &r, const QString &technician)
{
    return eventOfStored(entryId, time, name, operation, entryOutcome, StoredResult::of(r),
                         technician);
}

// Copies the stored values, fills in constants that can be derived, and decides the verdict from
// the result's own outcome together with that of the journal entry.
CalibrationEvent eventOfStored(const QString &entryId, const QDateTime &time, const QString &name,
                               const QString &operation, const QString &entryOutcome,
                               const StoredResult &r, const QString &technician)
{
    CalibrationEvent e;
    e.entryId = entryId;
    e.time = time;
    e.name = name;
    e.operation = operation;
    e.technician = technician;
    e.started = r.started;
    e.asFoundDeviationPercent = r.asFoundDeviationPercent;
    e.asLeftDeviationPercent = r.asLeftDeviationPercent;
    e.tolerancePercent = r.tolerancePercent;
    e.kBefore = r.kBefore;
    // Results without k_before may still hold the constant that was in use when the as-found
    // deviation was measured.
    if (!e.kBefore)
        e.kBefore = r.asFoundProbeConstant;
    e.kFound = r.kProposed;
    // Without a proposed constant it is computed from the deviation: 1.05 with a deviation of +5 %
    // gives 1.05 / 1.05 = 1.00. The limit of -100 keeps the divisor above zero.
    if (!e.kFound && e.kBefore && e.asFoundDeviationPercent && *e.asFoundDeviationPercent > -100)
        e.kFound = *e.kBefore / (1 + *e.asFoundDeviationPercent / 100);
    e.kAfter = r.kAfter;
    e.zeroUs = r.zeroUs;
    e.written = r.written;
    // A run that wrote nothing to the device counts as a check, whatever its mode says.
    e.check = r.mode == QLatin1String("check") || !e.written;
    e.problem = r.problem;

    const QString &outcome = r.outcome;
    // An entry that only marks a start has no result yet, so this test comes before the outcome is
    // looked at.
    if (entryOutcome == QLatin1String("started") || r.empty || outcome.isEmpty()) {
        e.verdict = Verdict::Missing;
    } else if (outcome == QLatin1String("passed")) {
        e.verdict = Verdict::Passed;
    } else if (outcome == QLatin1String("failed")) {
        e.verdict = Verdict::Failed;
    } else if (e.problem.isEmpty() && entryOutcome != QLatin1String("failed")) {
        // Stored before the run was judged (the write's own entry) and never followed by its
        // result: the constant went out, what it came to is not recorded.
        e.verdict = Verdict::Missing;
        // A finished calibration with a known constant is taken as written: kFound 1.02 gives
        // kAfter 1.02. The test of the operation's name keeps other kinds of operation out of
        // this.
        if (entryOutcome == QLatin1String("done") && !e.written && e.kFound &&
            operation.startsWith(QLatin1String("Kalibrace"))) {
            e.written = true;
            e.check = false;
            e.kAfter = e.kFound;
        }
    } else {
        // What remains is an outcome other than passed or failed, with a problem noted or a failed
        // entry: the run broke off.
        e.verdict = Verdict::Incomplete;
    }
    return e;
}

// Joins entries that carry the same start time and name. Only direct neighbours are compared, so
// the entries of one run must follow each other; an event without a start time is never joined.
QList<CalibrationEvent> mergeRuns(const QList<CalibrationEvent> &events)
{
    QList<CalibrationEvent> out;
    for (const CalibrationEvent &e : events) {
        if (!out.isEmpty() && !e.started.isEmpty() && out.last().started == e.started &&
            out.last().name == e.name) {
            const CalibrationEvent earlier = out.takeLast();
            // The later entry wins and the earlier one fills its gaps. The identifier, time and
            // problem text are therefore those of the later entry. The result goes back to the end
            // of the list, so a third entry of the same run joins it too.
            CalibrationEvent merged = e;
            auto fill = [](std::optional<double> &mine, const std::optional<double> &theirs) {
                if (!mine)
                    mine = theirs;
            };
            fill(merged.asFoundDeviationPercent, earlier.asFoundDeviationPercent);
            fill(merged.asLeftDeviationPercent, earlier.asLeftDeviationPercent);
            fill(merged.tolerancePercent, earlier.tolerancePercent);
            fill(merged.kBefore, earlier.kBefore);
            fill(merged.kFound, earlier.kFound);
            fill(merged.kAfter, earlier.kAfter);
            fill(merged.zeroUs, earlier.zeroUs);
            merged.written = merged.written || earlier.written;
            // The joined run is a check only if both parts were; one part that wrote a constant
            // makes it a calibration.
            merged.check = merged.check && earlier.check;
            // A verdict in the later entry stands, even against the earlier one: passed followed
            // by failed stays failed, while passed followed by missing becomes passed.
            if (merged.verdict == Verdict::Missing)
                merged.verdict =
                    earlier.verdict == Verdict::Missing ? Verdict::Missing : earlier.verdict;
            out << merged;
            continue;
        }
        out << e;
    }
    return out;
}

QString dueStateText(DueState s)
{
    switch (s) {
    case DueState::Ok:
        return QStringLiteral("v pořádku");
    case DueState::Soon:
        return QStringLiteral("brzy");
    case DueState::Overdue:
        break;
    }
    return QStringLiteral("po termínu");
}

QString dueStateKey(DueState s)
{
    switch (s) {
    case DueState::Ok:
        return QStringLiteral("ok");
    case DueState::Soon:
        return QStringLiteral("soon");
    case DueState::Overdue:
        break;
    }
    return QStringLiteral("overdue");
}

// Counts the interval from the newest passing event and adds remarks about the last event, which
// may be a different one.
DueDate dueDate(const QList<CalibrationEvent> &events, int intervalMonths, int soonDays,
                const QDate &today)
{
    DueDate d;
    d.intervalMonths = intervalMonths;
    QStringList remarks;
    // Searches from the newest event back. The verdict alone decides, so a passed check renews the
    // term as well as a calibration does.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->verdict == Verdict::Passed) {
            d.lastPassing = it->time.date();
            break;
        }
    }
    if (!events.isEmpty()) {
        const CalibrationEvent &last = events.last();
        if (last.verdict == Verdict::Missing)
            remarks << QStringLiteral("výsledek poslední kalibrace (%1) chybí")
                           .arg(dayText(last.time.date()));
        else if (last.verdict == Verdict::Failed)
            remarks << QStringLiteral("poslední kalibrace (%1) nevyhověla")
                           .arg(dayText(last.time.date()));
        else if (last.verdict == Verdict::Incomplete)
            remarks << QStringLiteral("poslední kalibrace (%1) nebyla dokončena")
                           .arg(dayText(last.time.date()));
    }
    // Without a passing event there is nothing to count from: the state is overdue and the due
    // date stays unset. The reason goes in front of the remark about the last event.
    if (!d.lastPassing.isValid()) {
        d.state = DueState::Overdue;
        remarks.prepend(events.isEmpty()
                            ? QStringLiteral("dosud bez kalibrace")
                            : QStringLiteral("žádná kalibrace ani ověření nevyhověly"));
    } else {
        // addMonths falls back to the last day of the month when the day does not exist there: 31
        // January plus one month gives the end of February.
        d.due = d.lastPassing.addMonths(intervalMonths);
        // The due day itself is not yet overdue. With soonDays 30, 31 days before the term is Ok,
        // 30 days before it is Soon, and one day after it is Overdue.
        if (today > d.due)
            d.state = DueState::Overdue;
        else if (today.daysTo(d.due) <= soonDays)
            d.state = DueState::Soon;
        else
            d.state = DueState::Ok;
    }
    d.remark = remarks.join(QStringLiteral("; "));
    return d;
}

ProbeHealth probeHealth(const QList<CalibrationEvent> &events, const HealthLimits &limits)
{
    ProbeHealth h;
    h.bandPercent = limits.bandPercent;
    // Points into `events`, so the list must not change while these pointers are in use. Constants
    // of zero or below are left out, which makes kFirst usable as a divisor.
    QList<const CalibrationEvent *> findings;
    for (const CalibrationEvent &e : events) {
        if (e.kFound && *e.kFound > 0)
            findings << &e;
    }
    if (!findings.isEmpty()) {
        h.firstTime = findings.first()->time;
        h.kFirst = *findings.first()->kFound;
        h.kLast = *findings.last()->kFound;
        // Relative to the first finding: from 1.00 to 1.03 is +3 %, outside a band of 2 %. A
        // single finding gives 0 %.
        h.kChangePercent = (*h.kLast - *h.kFirst) / *h.kFirst * 100;
        h.outsideBand = std::abs(*h.kChangePercent) > limits.bandPercent;
    }
    // The drift: the least-squares line through the last findings, time in years.
    const int n = int(std::min<qsizetype>(findings.size(), qMax(2, limits.driftEvents)));
    if (n >= 2) {
        const auto fitted = findings.mid(findings.size() - n);
        const QDateTime t0 = fitted.first()->time;
        // Over less than 30 days, small differences between measurements would turn into a large
        // yearly slope.
        if (t0.daysTo(fitted.last()->time) >= 30) {
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (const CalibrationEvent *e : fitted) {
                const double x = yearsBetween(t0, e->time);
                const double y = *e->kFound;
                sx += x;
                sy += y;
                sxx += x * x;
                sxy += x * y;
            }
            const double denominator = n * sxx - sx * sx;
            // The denominator is zero when all points share one time, and no line can be drawn
            // through them.
            if (denominator > 0) {
                // For x = 0, 1, 2 and K = 1.00, 1.01, 1.02 the sums are 3, 3.03, 5 and 3.05. The
                // denominator is 6, the slope 0.06 / 6 = 0.01 a year and the intercept 1.00.
                const double slope = (n * sxy - sx * sy) / denominator; // K a year
                const double intercept = (sy - slope * sx) / n;         // K at t0
                h.driftPercentPerYear = slope / *h.kFirst * 100;
                if (slope != 0) {
                    // The edge of the band on the side the drift heads for. With kFirst 1.00, a
                    // band of 5 % and the line above it is 1.05, reached (1.05 - 1.00) / 0.01 = 5
                    // years after t0. The date can lie in the past.
                    const double bound =
                        *h.kFirst * (1 + (slope > 0 ? 1 : -1) * limits.bandPercent / 100);
                    const double years = (bound - intercept) / slope;
                    // A slope close to zero puts the crossing very far away; the limit drops such
                    // dates and keeps the milliseconds within range.
                    if (std::isfinite(years) && std::abs(years) < 1000)
                        h.leavesBand = t0.addMSecs(qint64(years * DaysPerYear * 86400000.0)).date();
                }
            }
        }
    }
    // The as-found deviations of the newest events in a row beyond their own tolerance.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (!it->asFoundDeviationPercent || !it->tolerancePercent)
            continue; // a hole neither breaks the run nor adds to it
        // A deviation equal to the tolerance is still within it and ends the run. With a tolerance
        // of 5, the values 6, none, 7, 2 from the newest back give a run of 2.
        if (std::abs(*it->asFoundDeviationPercent) <= *it->tolerancePercent)
            break;
        ++h.outOfToleranceRun;
    }

    // firstTime is set together with kChangePercent, so testing the latter is enough. A change
    // equal to the limit does not warn.
    if (h.kChangePercent && std::abs(*h.kChangePercent) > limits.kChangePercent)
        h.warnings << QStringLiteral("K_sondy se od první kalibrace sondy (%1) změnila o %2 % "
                                     "(mez ±%3 %).")
                          .arg(dayText(h.firstTime->date()), signedOne(*h.kChangePercent),
                               formatGeneral(limits.kChangePercent, 6, systemDecimalSeparator()));
    if (h.driftPercentPerYear && std::abs(*h.driftPercentPerYear) > limits.driftPercentPerYear)
        h.warnings << QStringLiteral("K_sondy se mění o %1 % za rok (mez ±%2 %/rok).")
                          .arg(signedOne(*h.driftPercentPerYear),
                               formatGeneral(limits.driftPercentPerYear, 6,
                                             systemDecimalSeparator()));
    // A limit of zero turns this warning off; without the first test it would appear for every
    // probe.
    if (limits.outOfToleranceRun > 0 && h.outOfToleranceRun >= limits.outOfToleranceRun)
        h.warnings << QStringLiteral("Odchylka jak nalezeno je mimo toleranci %1× po sobě.")
                          .arg(h.outOfToleranceRun);
    // A known drift is given even without a warning. A probe with a warning but no drift gets the
    // bare remark.
    if (h.driftPercentPerYear) {
        h.summary = QStringLiteral("%1K %2 %/rok")
                        .arg(h.warned() ? QStringLiteral("sonda stárne: ") : QString(),
                             signedOne(*h.driftPercentPerYear));
    } else if (h.warned()) {
        h.summary = QStringLiteral("sonda stárne");
    }
    return h;
}

} // namespace tk4::registry
