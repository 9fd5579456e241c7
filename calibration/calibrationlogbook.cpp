/*
 * Turns the steps of a calibration into service logbook entries and refreshes what the session
 * remembers of the transmitter. A write of the constant takes two calls: the first returns a
 * started entry that the caller keeps through the exchange, the second closes it with the outcome
 * and updates the memory. The result has an entry of its own.
 */
#include "calibrationlogbook.h"

#include "featurehost.h"
#include "operationlog.h"

#include <cmath>

namespace tk4 {

void recordCalibrationResult(FeatureHost &host, CalibrationMode mode,
                             const CalibrationResult &result)
{
    if (!host.serviceLogbook())
        return;
    // Stays empty while the constant before is unknown, so the entry does not claim a constant of
    // 0.
    QJsonObject before;
    if (result.kBefore)
        before.insert(logbook::group::ProbeConstant,
                      logbook::probeConstantValue(float(*result.kBefore)));
    logbook::Entry e = logbook::operationEntry(host.portIdentity(), host.transmitterName(),
                                               mode == CalibrationMode::Check
                                                   ? QStringLiteral("Ověření v kalibračním roztoku")
                                                   : QStringLiteral("Výsledek kalibrace"),
                                               QJsonObject(), before);
    e.result = calibrationResultJson(result);
    // A deviation beyond the tolerance and a run that did not end are both logged as Failed; the
    // message below tells them apart.
    e.outcome = result.outcome == CalibrationOutcome::Passed ? logbook::Outcome::Done
                                                             : logbook::Outcome::Failed;
    e.message = result.problem.czech;
    host.serviceLogbook()->record(e);
}

std::unique_ptr<logbook::LoggedOperation> startConstantWriteEntry(FeatureHost &host,
                                                                  CalibrationMode mode,
                                                                  const CalibrationResult &result,
                                                                  const ConstantProposal &k)
{
    QJsonObject written;
    written.insert(logbook::group::ProbeConstant, logbook::probeConstantValue(k.kNew));
    // A zero within 1e-6 µS counts as none, and kInUse must be positive because it divides. With a
    // zero of 0.5 µS, kInUse 0.10 and kNew 0.11 the entry holds 0.5 · 0.11 / 0.10 = 0.55 µS,
    // passed on as 5.5e-7 S.
    if (std::abs(k.zeroUs) > 1e-6 && k.kInUse > 0) // rescaled with the constant
        written.insert(logbook::group::ZeroCalibration,
                       logbook::zeroCalibrationValue(float(k.zeroUs * k.kNew / k.kInUse / 1e6)));
    QJsonObject before;
    if (result.kBefore)
        before.insert(logbook::group::ProbeConstant,
                      logbook::probeConstantValue(float(*result.kBefore)));
    return std::make_unique<logbook::LoggedOperation>(
        host.serviceLogbook(), host.portIdentity(), host.transmitterName(),
        calibrationOperationName(mode), written, before);
}

void finishConstantWriteEntry(FeatureHost &host, logbook::LoggedOperation &entry,
                              const CalibrationResult &result, const ConstantWrite &w, float kNew,
                              const QString &stored)
{
    entry.setResult(calibrationResultJson(result));
    // The problem is tested first, since a refused constant was not sent and has no link failure
    // to report. A read back beside a success means the write did not end cleanly, so the entry
    // then says what is stored.
    if (!w.problem.isEmpty())
        entry.finish(logbook::Outcome::Failed, w.problem.czech);
    else if (w.written)
        entry.finish(logbook::Outcome::Done, w.readBack ? stored : QString());
    else
        entry.finish(w.failure, stored + QStringLiteral(": ") + result.problem.czech);
    // With neither a write nor a read back there is no new value to remember, and the earlier one
    // stays.
    if (w.written)
        host.transmitterMemory().remember(host.portIdentity().device, logbook::group::ProbeConstant,
                                          logbook::probeConstantValue(kNew));
    else if (w.readBack)
        host.transmitterMemory().remember(host.portIdentity().device, logbook::group::ProbeConstant,
                                          logbook::probeConstantValue(*w.readBack));
}

std::unique_ptr<logbook::LoggedOperation> startZeroStoreEntry(FeatureHost &host, float valueS)
{
    QJsonObject written;
    written.insert(logbook::group::ZeroCalibration, logbook::zeroCalibrationValue(valueS));
    return std::make_unique<logbook::LoggedOperation>(
        host.serviceLogbook(), host.portIdentity(), host.transmitterName(),
        QStringLiteral("Uložení kalibrace nuly"), written, QJsonObject());
}

void rememberStoredZero(FeatureHost &host, float valueS)
{
    host.transmitterMemory().remember(host.portIdentity().device, logbook::group::ZeroCalibration,
                                      logbook::zeroCalibrationValue(valueS));
}

} // namespace tk4
