/*
 * Runs a calibration as the job of one port and hands its result on. calibrationJob returns a
 * function that prepares the request, opens a logbook entry if the run may write, calls
 * runCalibration, then completes the logbook, adds to the shared CalibrationResults and reports
 * the port's record. The entry has to be stored before the first request to the transmitter, which
 * is why it comes ahead of the run. CalibrationResults is the one object the jobs share, and a
 * mutex guards it.
 */
#include "calibrationjob.h"

#include "output.h"

#include <QJsonObject>

namespace tk4::cli {

// Results are appended as ports finish, so their order is not that of the ports; the index kept
// with each tells them apart.
void CalibrationResults::put(int portIndex, const CalibrationResult &result)
{
    QMutexLocker lock(&m_mutex);
    m_results << qMakePair(portIndex, result);
}

// Returns a copy made under the lock, so a caller can go through it while other ports still add
// theirs.
QList<QPair<int, CalibrationResult>> CalibrationResults::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_results;
}

namespace {

// Nested objects become groups of the record by recursion; anything else, arrays included, is set
// as a plain value.
Record recordOf(const QJsonObject &o)
{
    Record r;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isObject())
            r.setGroup(it.key(), recordOf(it.value().toObject()));
        else
            r.set(it.key(), it.value());
    }
    return r;
}

QString number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

Record calibrationRecord(const CalibrationResult &result)
{
    return recordOf(calibrationResultJson(result));
}

// The failure is looked at first, since the calibration's own outcome matters only for a run that
// went through. One that went through without passing counts as Differs, not as an error.
PortOutcome calibrationOutcome(const CalibrationResult &r)
{
    if (r.failure.failed())
        return PortContext::outcomeOf(r.failure);
    return r.outcome == CalibrationOutcome::Passed ? PortOutcome::Ok : PortOutcome::Differs;
}

// The command and the shared pointer are captured by value, so the job stays valid after this call
// returns and holds the results alive. Each run works on its own copy of the request.
PortJob calibrationJob(const CalibrationCommand &command,
                       std::shared_ptr<CalibrationResults> results)
{
    return [command, results](PortContext &c) {
        c.feedback().clear();
        CalibrationRequest q = command.request;
        q.port = c.target().name;
        const QString port = c.target().name;
        q.onStage = [port](const QString &stage) {
            writeLine(stderr, QStringLiteral("%1: %2").arg(port, stage));
        };
        // The window is copied into the callback along with the port's name. Conductivity arrives
        // in siemens and is shown in µS: 0.001413 becomes 1413.00.
        q.onReading = [port, window = q.settings.stability.windowS](const CalibrationReading &r,
                                                                    const StabilityStatus &s) {
            writeLine(stderr,
                      QStringLiteral("%1: %2 µS %3 °C, spread %4 % %5 °C over %6 of %7 s%8")
                          .arg(port, number(r.conductivityRawS * 1e6, 2), number(r.temperatureC, 2),
                               number(s.spreadPercent, 3), number(s.temperatureSpreadC, 3),
                               number(s.coveredS, 0), number(window, 0),
                               s.stable ? QStringLiteral(", stable") : QString()));
        };
        // An expired standard only brings a warning here; the run goes on.
        if (isExpired(q.expiry, QDate::currentDate()))
            writeLine(stderr,
                      QStringLiteral("%1: warning: the standard expired on %2; the result "
                                     "records it%3")
                          .arg(port, q.expiry.toString(Qt::ISODate),
                               q.write ? QStringLiteral(", the write needs -y") : QString()));
        // A technician named in the request takes precedence over the logbook's.
        if (q.technician.isEmpty() && c.serviceLogbook())
            q.technician = c.serviceLogbook()->technician();
        // A calibration that may write is stored as started before its first request.
        std::unique_ptr<logbook::LoggedOperation> entry;
        if (q.write) {
            QJsonObject written;
            written.insert(QStringLiteral("standard"), q.standard.name);
            entry = c.startEntry(calibrationOperationName(q.mode), written);
            // The refusal still goes through the results, the record and the report, so the port
            // does not vanish from the summary. Returning here keeps runCalibration from being
            // called.
            if (requireLogbook() && !entry->stored()) {
                // --require-logbook and the entry not stored: the calibration does not start.
                CalibrationResult refused;
                refused.failure.error = FunctionError::LogbookNotStored;
                entry->finish(logbook::Outcome::Cancelled, failureText(refused.failure));
                results->put(c.index(), refused);
                Record r = c.record();
                c.settle(r, refused.failure);
                c.report(r, calibrationOutcome(refused));
                return;
            }
        }
        // The certificate number is set right after the run, before the result is copied into the
        // logbook, the results and the record. A failed run takes a number too.
        CalibrationResult result = runCalibration(c.link(), c.feedback(), q);
        // The certificate's number, of the service report's series.
        result.certificateNumber = takeCertificateNumber(QDate::currentDate());
        QJsonObject found;
        if (result.kBefore)
            found.insert(logbook::group::ProbeConstant,
                         logbook::probeConstantValue(float(*result.kBefore)));
        if (entry) {
            // The result is attached before finish() closes the entry. When the run failed after
            // the constant had been stored, the message begins with that constant, so the logbook
            // shows that the transmitter was changed.
            entry->setResult(calibrationResultJson(result));
            if (result.failure.failed())
                entry->finish(result.failure,
                              result.stored ? storedConstantText(result, QLatin1Char(',')).czech +
                                                  QStringLiteral(": ") + result.problem.czech
                                            : result.problem.czech);
            else
                entry->finish(result.outcome == CalibrationOutcome::Passed
                                  ? logbook::Outcome::Done
                                  : logbook::Outcome::Failed,
                              result.problem.czech);
        } else if (c.serviceLogbook()) {
            // A calibration without --write is still a calibration (nothing written).
            logbook::Entry e =
                logbook::operationEntry(c.portIdentity(), transmitterTag(),
                                        calibrationOperationName(q.mode), QJsonObject(), found);
            e.result = calibrationResultJson(result);
            e.outcome = result.outcome == CalibrationOutcome::Passed ? logbook::Outcome::Done
                                                                     : logbook::Outcome::Failed;
            // The link's error and the step it happened in are added only for a failed run.
            if (result.failure.failed()) {
                e.linkOutcome = result.failure.key();
                e.step = result.failure.step;
            }
            e.message = result.problem.czech;
            c.serviceLogbook()->record(e);
        }
        results->put(c.index(), result);
        Record r = c.record();
        r.merge(calibrationRecord(result));
        c.settle(r, result.failure);
        // "ok" is set after settle(), and only for a run without a failure: a calibration that ran
        // to its end but did not pass must not read as ok.
        if (!result.failure.failed())
            r.set(QStringLiteral("ok"), result.outcome == CalibrationOutcome::Passed);
        c.report(r, calibrationOutcome(result));
    };
}

} // namespace tk4::cli
