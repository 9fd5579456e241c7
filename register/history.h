// A transmitter's calibrations and checks as its logbook entries tell them, when it is due
// again, and how its probe ages. Plain computations on lists (the logbook's reading is in
// logbooksource.h). QtCore only.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::registry {

// What a calibration or check came to.
enum class Verdict {
    Passed,     // within tolerance (as left after a write, else as found)
    Failed,     // beyond the tolerance
    Incomplete, // it ended without a verdict: the link failed, the readings never settled
    Missing     // no outcome is recorded: the entry was never completed, or its result is lost
};
// "VYHOVUJE", "NEVYHOVUJE", "nedokončeno", "výsledek chybí".
QString verdictText(Verdict verdict);
// "passed", "failed", "incomplete", "missing" (tk4ctl's JSON).
QString verdictKey(Verdict verdict);

// One calibration or check.
struct CalibrationEvent
{
    QString entryId;
    QDateTime time;
    QString name; // the transmitter as the entry names it
    QString technician;
    QString operation;
    bool check = false; // nothing was written
    bool written = false;
    Verdict verdict = Verdict::Missing;
    std::optional<double> asFoundDeviationPercent;
    std::optional<double> asLeftDeviationPercent;
    std::optional<double> tolerancePercent;
    std::optional<double> kBefore; // in use when it was measured
    std::optional<double> kFound;  // what the standard says the probe's constant is
    std::optional<double> kAfter;  // written
    std::optional<double> zeroUs;
    QString problem;
    QString started; // the run's start as its result tells it: two entries of one run share it

    // The constant in use after it: written, else the one found in use.
    std::optional<double> kNow() const { return kAfter ? kAfter : kBefore; }
};

// The event of a calibration or check entry: its outcome ("started", "done", ...) and the
// result it stored (calibrationResultJson's keys). A result without an outcome, or an entry
// never completed, is a hole: Verdict::Missing.
CalibrationEvent eventOf(const QString &entryId, const QDateTime &time, const QString &name,
                         const QString &operation, const QString &entryOutcome,
                         const QJsonObject &result, const QString &technician = {});

// What an event reads of a stored result: its texts (empty where the result has none, or
// something else than a text), `written` (true only where it holds true), its finite
// numbers. The register reads these keys alone instead of whole results.
struct StoredResult
{
    enum Key {
        Mode,
        Outcome,
        Written,
        Problem,
        Started,
        TolerancePercent,
        KBefore,
        KProposed,
        KAfter,
        ZeroUs,
        AsFoundDeviationPercent,
        AsFoundProbeConstant,
        AsLeftDeviationPercent,
        KeyCount
    };
    QString mode, outcome, problem, started;
    bool written = false;
    std::optional<double> tolerancePercent, kBefore, kProposed, kAfter, zeroUs,
        asFoundDeviationPercent, asFoundProbeConstant, asLeftDeviationPercent;
    bool empty = true; // nothing stored

    // One key's value as the result holds it.
    void set(Key key, const QJsonValue &value);
    static StoredResult of(const QJsonObject &result);
};

// The same of the keys read alone.
CalibrationEvent eventOfStored(const QString &entryId, const QDateTime &time, const QString &name,
                               const QString &operation, const QString &entryOutcome,
                               const StoredResult &result, const QString &technician = {});

// Two entries of one run (the wizard's write and, later, its result) as one event, the later
// one's findings first; `events` oldest first.
QList<CalibrationEvent> mergeRuns(const QList<CalibrationEvent> &events);

enum class DueState { Ok, Soon, Overdue };
// "v pořádku", "brzy", "po termínu".
QString dueStateText(DueState state);
QString dueStateKey(DueState state); // "ok", "soon", "overdue"

struct DueDate
{
    QDate lastPassing; // invalid: no calibration or check passed
    QDate due;         // invalid: never passed, due now
    DueState state = DueState::Overdue;
    int intervalMonths = 0;
    QString remark; // why, in Czech, where it is not plain
};

// The next calibration: `intervalMonths` after the last passing calibration or check (a
// month later on the same day, the month's last day where it is shorter). Overdue the day
// after that date, soon from `soonDays` before it. `events` oldest first.
DueDate dueDate(const QList<CalibrationEvent> &events, int intervalMonths, int soonDays,
                const QDate &today);

// The limits of the probe's warnings, with their defaults.
struct HealthLimits
{
    double kChangePercent = 10;     // K changed more than this from the probe's first
    double driftPercentPerYear = 3; // K drifts more than this a year
    int outOfToleranceRun = 2;      // as found beyond the tolerance this many times in a row
    double bandPercent = 20;        // the band around the first K whose leaving is projected
    int driftEvents = 4;            // the drift is fitted over the probe's last this many
};

struct ProbeHealth
{
    std::optional<QDateTime> firstTime;
    std::optional<double> kFirst;
    std::optional<double> kLast;
    std::optional<double> kChangePercent;      // kLast against kFirst
    std::optional<double> driftPercentPerYear; // of kFirst, a year
    QDate leavesBand;         // where the fitted line leaves the band; invalid: never (no drift)
    bool outsideBand = false; // kLast is outside it already
    double bandPercent = 20;  // the band's half width, as the limits had it
    int outOfToleranceRun = 0;
    QStringList warnings; // Czech, one sentence each
    // "sonda stárne: K +4.1 %/rok" when a warning holds, "K −0.2 %/rok" else, empty
    // without a drift.
    QString summary;
    bool warned() const { return !warnings.isEmpty(); }
};

// The health of a probe from its calibrations and checks, oldest first: the constant found
// each time (kFound), the drift as the least-squares slope of the constant over time across
// its last limits.driftEvents findings (at least two, 30 days apart), and the as-found
// deviations against each event's own tolerance.
ProbeHealth probeHealth(const QList<CalibrationEvent> &events, const HealthLimits &limits);

// A percentage with its sign and one decimal in the PC's format: "+4.1", "−0.3" as "-0.3".
QString signedOne(double value);

} // namespace tk4::registry
