/*
 * Prints the calibration register as a whole, or one transmitter's calibrations, from the service
 * logbook. Both commands first open a store through the same helper, then have the register's
 * reading functions work out rows, due dates and health, and here only filter and format them.
 * Results go to stdout as compact JSON or as a table, messages to stderr, so that a pipe gets data
 * alone. A logbook that could be read only in part still has its readable part printed; the exit
 * status then tells of the gap.
 */
#include "registercommands.h"

#include "output.h"
#include "portmapping.h"
#include "record.h"
#include "transmitterregister.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace tk4::cli {

namespace {

using namespace tk4::registry;

// An absent number becomes JSON null, not 0, so that "not measured" stays distinct from a measured
// zero; the key itself is still present.
QJsonValue number(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// A valid date gives text such as "2026-12-21", an invalid one null.
QJsonValue day(const QDate &d)
{
    return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue();
}

// The order of these calls is the order of the table's columns. The same record is the
// "transmitter" object in the JSON of showHistory, so a key changed here changes both commands.
Record rowRecord(const RegisterRow &r)
{
    Record o;
    o.set(QStringLiteral("tag"), r.tag);
    o.set(QStringLiteral("serial"), r.serial);
    o.set(QStringLiteral("registered"), r.registered);
    o.set(QStringLiteral("note"), r.note);
    o.set(QStringLiteral("measuring_point"), r.measuringPoint);
    o.set(QStringLiteral("customer"), r.customer);
    o.set(QStringLiteral("probe_serial"), r.probeSerial);
    o.set(QStringLiteral("interval_months"), r.intervalMonths);
    // A row may have no calibration yet: r.last is tested before each use, and its three keys are
    // then null. They are set all the same, so that each row has the same columns.
    o.set(QStringLiteral("last_calibration"),
          r.last ? QJsonValue(r.last->time.date().toString(Qt::ISODate)) : QJsonValue());
    o.set(QStringLiteral("result"),
          r.last ? QJsonValue(verdictKey(r.last->verdict)) : QJsonValue());
    o.set(QStringLiteral("as_found_percent"),
          number(r.last ? r.last->asFoundDeviationPercent : std::nullopt));
    o.set(QStringLiteral("k_now"), number(r.kNow));
    o.set(QStringLiteral("due"), day(r.due.due));
    o.set(QStringLiteral("state"), dueStateKey(r.due.state));
    o.set(QStringLiteral("drift_percent_per_year"), number(r.health.driftPercentPerYear));
    o.set(QStringLiteral("k_change_percent"), number(r.health.kChangePercent));
    o.set(QStringLiteral("leaves_band"), day(r.health.leavesBand));
    // One text, joined by spaces, to fit a table cell; the "health" object of showHistory gives
    // the same warnings as an array.
    o.set(QStringLiteral("warnings"), r.health.warnings.join(QLatin1Char(' ')));
    o.set(QStringLiteral("remark"), r.remark);
    return o;
}

// The table of showHistory picks its columns from this object by key, so a key renamed here must
// be renamed there too: the lookup is by text and the compiler does not notice a mismatch.
QJsonObject eventJson(const CalibrationEvent &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), e.time.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("entry"), e.entryId);
    o.insert(QStringLiteral("transmitter"), e.name);
    o.insert(QStringLiteral("operation"), e.operation);
    o.insert(QStringLiteral("check"), e.check);
    o.insert(QStringLiteral("written"), e.written);
    o.insert(QStringLiteral("result"), verdictKey(e.verdict));
    o.insert(QStringLiteral("as_found_percent"), number(e.asFoundDeviationPercent));
    o.insert(QStringLiteral("as_left_percent"), number(e.asLeftDeviationPercent));
    o.insert(QStringLiteral("tolerance_percent"), number(e.tolerancePercent));
    o.insert(QStringLiteral("k_before"), number(e.kBefore));
    o.insert(QStringLiteral("k_found"), number(e.kFound));
    o.insert(QStringLiteral("k_after"), number(e.kAfter));
    o.insert(QStringLiteral("zero_us"), number(e.zeroUs));
    o.insert(QStringLiteral("technician"), e.technician);
    return o;
}

// The logbook's database as the register reads it; null (its message on stderr) when none
// opens.
struct Source
{
    std::unique_ptr<logbook::Logbook> logbook;
    std::unique_ptr<logbook::LogStore> local;
    // A plain pointer that is not deleted here; the Source must stay alive for as long as the
    // store is read.
    logbook::LogStore *store = nullptr;
    RegisterSettings settings;
};

// Ends in one of three ways: no store, which is a message and false; a store marked incomplete,
// which is a warning and true; or a complete store and true. The warning alone does not change the
// exit status of either command.
bool open(Source &s)
{
    const std::unique_ptr<QSettings> settings = openToolSettings();
    s.settings = RegisterSettings::load(*settings);
    s.logbook = std::make_unique<logbook::Logbook>(logbook::LogbookSettings::load(*settings),
                                                   QStringLiteral("tk4ctl"));
    bool incomplete = false;
    QString problem;
    s.store = registerStore(*s.logbook, s.local, &incomplete, &problem);
    if (!s.store) {
        writeLine(stderr, QStringLiteral("tk4ctl: the logbook cannot be opened: %1 (%2)")
                              .arg(problem, s.logbook->targetPlace()));
        return false;
    }
    if (incomplete)
        writeLine(stderr, QStringLiteral("tk4ctl: the logbook's server cannot be reached: read "
                                         "from this computer's logbook, possibly incomplete "
                                         "(%1)")
                              .arg(s.store->place()));
    return true;
}

} // namespace

// JSON rows are written as they pass the filters; table rows are gathered first, because tableText
// takes them all at once.
int showRegister(const Plan &plan, Interrupt &)
{
    Source s;
    if (!open(s))
        return 1;
    // Taken once, so that the register's states and the day filter below agree even when midnight
    // passes during the run.
    const QDate today = QDate::currentDate();
    const Register reg = readRegister(*s.store, s.settings, today);
    if (!reg.problem.isEmpty())
        writeLine(
            stderr,
            QStringLiteral("tk4ctl: the logbook could not be read whole: %1").arg(reg.problem));
    QList<Record> rows;
    for (const RegisterRow &r : reg.rows) {
        if (plan.register_.overdueOnly && r.due.state != DueState::Overdue)
            continue;
        // Overdue rows pass whatever their date. Of the others, one without a valid due date is
        // dropped, and so is one due later than the given number of days: with 30, a row due in 30
        // days stays and one due in 31 is skipped.
        if (plan.register_.dueWithinDays && r.due.state != DueState::Overdue &&
            (!r.due.due.isValid() || today.daysTo(r.due.due) > *plan.register_.dueWithinDays))
            continue;
        const Record record = rowRecord(r);
        if (plan.style == OutputStyle::Json)
            writeLine(stdout, QString::fromUtf8(
                                  QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
        else
            rows << record;
    }
    if (!rows.isEmpty())
        writeLine(stdout, tableText(rows));
    // Asked of the whole register, not counted from the rows shown. Neither filter drops an
    // overdue row, so the filters cannot hide what this reports.
    const int overdue = reg.overdueCount();
    if (overdue > 0)
        writeLine(stderr, QStringLiteral("tk4ctl: %1 transmitter%2 overdue for calibration")
                              .arg(overdue)
                              .arg(overdue == 1 ? QString() : QStringLiteral("s")));
    // A partial reading outranks the overdue count: with both, the status is 1 and not 3, since
    // the count may then be missing transmitters.
    if (!reg.problem.isEmpty())
        return 1;
    return overdue > 0 ? 3 : 0;
}

// Without a page there is nothing to print and the status is 1. A page with a problem is printed
// first and also ends with 1.
int showHistory(const Plan &plan, Interrupt &)
{
    Source s;
    if (!open(s))
        return 1;
    QString problem;
    const auto page = readPage(*s.store, s.settings, plan.register_.transmitter,
                               QDate::currentDate(), &problem, 0);
    if (!page) {
        // Both texts go into a single arg call, so a "%2" inside the transmitter's name is not
        // taken for a placeholder.
        writeLine(stderr,
                  QStringLiteral("tk4ctl: history: no transmitter %1 in the register or "
                                 "the logbook%2")
                      .arg(plan.register_.transmitter,
                           problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
        return 1;
    }
    // One object on one line; a transmitter without calibrations gives an empty "events" array.
    if (plan.style == OutputStyle::Json) {
        QJsonObject o;
        o.insert(QStringLiteral("transmitter"), rowRecord(page->row).toJson());
        QJsonObject due;
        due.insert(QStringLiteral("last_passing"), day(page->row.due.lastPassing));
        due.insert(QStringLiteral("due"), day(page->row.due.due));
        due.insert(QStringLiteral("state"), dueStateKey(page->row.due.state));
        due.insert(QStringLiteral("interval_months"), page->row.due.intervalMonths);
        o.insert(QStringLiteral("due"), due);
        QJsonObject health;
        const ProbeHealth &h = page->row.health;
        health.insert(QStringLiteral("k_first"), number(h.kFirst));
        health.insert(QStringLiteral("k_last"), number(h.kLast));
        health.insert(QStringLiteral("k_change_percent"), number(h.kChangePercent));
        health.insert(QStringLiteral("drift_percent_per_year"), number(h.driftPercentPerYear));
        health.insert(QStringLiteral("leaves_band"), day(h.leavesBand));
        health.insert(QStringLiteral("out_of_tolerance_run"), h.outOfToleranceRun);
        health.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(h.warnings));
        o.insert(QStringLiteral("health"), health);
        QJsonArray events;
        for (const CalibrationEvent &e : page->events)
            events << eventJson(e);
        o.insert(QStringLiteral("events"), events);
        writeLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    } else {
        // The heading puts "-" for an empty serial or probe, and "due now" where there is no valid
        // due date. Warnings follow after "; " only when there are some.
        const RegisterRow &r = page->row;
        writeLine(stdout, QStringLiteral("%1, serial %2, probe %3: due %4 (%5)%6")
                              .arg(r.tag, r.serial.isEmpty() ? QStringLiteral("-") : r.serial,
                                   r.probeSerial.isEmpty() ? QStringLiteral("-") : r.probeSerial,
                                   r.due.due.isValid() ? r.due.due.toString(Qt::ISODate)
                                                       : QStringLiteral("now"),
                                   dueStateKey(r.due.state),
                                   r.health.warnings.isEmpty()
                                       ? QString()
                                       : QStringLiteral("; ") + r.health.warnings.join(' ')));
        // The table takes nine of the event's keys, in the order of this list, to keep its rows
        // short; the JSON form has them all.
        QList<Record> rows;
        for (const CalibrationEvent &e : page->events) {
            Record rec;
            const QJsonObject o = eventJson(e);
            for (const char *key :
                 {"time", "operation", "result", "as_found_percent", "as_left_percent", "k_before",
                  "k_found", "k_after", "technician"})
                rec.set(QLatin1String(key), o.value(QLatin1String(key)));
            rows << rec;
        }
        if (!rows.isEmpty())
            writeLine(stdout, tableText(rows));
    }
    if (!page->problem.isEmpty()) {
        writeLine(
            stderr,
            QStringLiteral("tk4ctl: the logbook could not be read whole: %1").arg(page->problem));
        return 1;
    }
    return 0;
}

} // namespace tk4::cli
