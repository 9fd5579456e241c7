// The calibration of the probe constant in a conductivity standard, and the check in one
// without adjusting: the readings until the probe has settled, the as-found deviation, the
// new constant, its write, the as-left deviation and the verdict. What the wizard and tk4ctl
// both call, on the functions layer's Session. QtCore only.
#pragma once

#include "session.h"
#include "stability.h"
#include "standards.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace tk4 {

enum class CalibrationMode { Calibrate, Check };

// The operation's name on the link's reports ("Kalibrace v kalibračním roztoku").
QString calibrationOperationName(CalibrationMode mode);

// One reading in the solution: the requests of the single reading ("ReadRAM" 1, 3, 2, 3 and 9)
// and nothing else.
struct CalibrationReading
{
    qint64 ms = 0;  // the steady clock of the settling
    QDateTime time; // local time
    float resistanceOhm = 0;
    float conductanceS = 0;     // 1/Rvod (probe constant 1)
    float conductivityRawS = 0; // before compensation, probe constant and zero applied
    float temperatureC = 0;
    float conductivityS = 0; // after compensation (record 9)
    float probeConstant = 0; // in use (record 9)
};

struct CalibrationReadingResult
{
    std::optional<CalibrationReading> reading;
    FunctionFailure failure;
};

CalibrationReadingResult readCalibrationValues(DeviceLink &link, OperationFeedback &feedback,
                                               CalibrationMode mode, qint64 ms);

struct CalibrationSettings
{
    StabilityCriteria stability;
    double tolerancePercent = 1;  // pass when the deviation is within ±tolerance
    double maxChangePercent = 20; // a larger change of the constant is questioned
    double timeoutS = 600;        // readings that do not settle by then end the wait
};

// How the settling ended.
enum class SettlingEnd {
    Stable,        // the criterion was met
    AcceptedEarly, // the user accepted before it was met (recorded)
    NeverStable,   // the time-out came first
    Unusable,      // a full window of conductivities that are no positive number
    LinkFailed,    // an exchange failed (the link has shown its message)
    Stopped        // the caller stopped it
};

struct Settling
{
    SettlingEnd end = SettlingEnd::Stopped;
    StabilityStatus status;
    std::optional<CalibrationReading> last;
    FunctionFailure failure;
    int readings = 0;
};

struct SettlingControl
{
    // After every reading.
    std::function<void(const CalibrationReading &, const StabilityStatus &)> onReading;
    // Asked after every reading: end now and take what there is.
    std::function<bool()> acceptNow;
    // Asked after every reading: end without a result.
    std::function<bool()> stop;
    // End as soon as the criterion is met (else only on acceptNow).
    bool finishWhenStable = true;
};

// Reads as often as the line allows until the control or the criterion ends it.
Settling settle(DeviceLink &link, OperationFeedback &feedback, CalibrationMode mode,
                const CalibrationSettings &settings, const SettlingControl &control);

// A measurement in the standard, from the means of the settled window.
struct CalibrationPoint
{
    QDateTime at;
    double temperatureC = 0;
    double standardUs = 0;       // the standard's value at that temperature
    double measuredUs = 0;       // conductivity before compensation
    double conductanceUs = 0;    // 1/Rvod
    double deviationPercent = 0; // (measured − standard) / standard
    float probeConstant = 0;     // in use while it was measured
    StabilityStatus stability;
    bool acceptedEarly = false;
};

struct CalibrationPointResult
{
    std::optional<CalibrationPoint> point;
    Bilingual problem; // the temperature outside the table, a measured value that is no
                       // positive number
};

CalibrationPointResult calibrationPoint(const StandardSolution &standard, const Settling &settling);

struct ConstantProposal
{
    double kInUse = 0;
    float kNew = 0;
    double changePercent = 0;
    double zeroUs = 0; // the zero calibration the transmitter subtracted, µS
    bool beyondMaxChange = false;
    Bilingual problem; // the new constant is not a positive finite single
};

// The new probe constant from a point measured with the constant kInUse.
ConstantProposal proposeConstant(const CalibrationPoint &point, double maxChangePercent);

// The question asked before a change beyond the limit.
Bilingual largeChangeQuestion(const ConstantProposal &proposal, double maxChangePercent);

// Writes the constant by the probe constant's own write ("WriteEEPROM" at 1132, then "Reset"
// only when that succeeded); a constant that is not a positive finite single is refused
// before anything is sent (FunctionError::Unreadable is not used for it: nothing is sent and
// the problem says why).
struct ConstantWrite
{
    bool written = false;
    FunctionFailure failure;
    Bilingual problem;
};
ConstantWrite writeCalibratedConstant(DeviceLink &link, OperationFeedback &feedback, float kNew);

enum class CalibrationVerdict { None, Pass, Fail };
enum class CalibrationOutcome {
    Passed,    // the check passed, or the calibration was written and the as-left check passed
    Failed,    // the deviation is beyond the tolerance
    Incomplete // it did not end: a link failure, readings that never settled, bad input
};

// Everything a calibration or check found, for the certificate, tk4ctl and the logbook.
struct CalibrationResult
{
    CalibrationMode mode = CalibrationMode::Calibrate;
    StandardSolution standard;
    QString lot;
    QDate expiry; // invalid: not given
    bool expired = false;
    QString port;
    QString note; // the transmitter's note
    QString technician;
    QString place;
    QDateTime started;
    QDateTime finished;
    CalibrationSettings settings;
    std::optional<CalibrationPoint> asFound;
    std::optional<CalibrationPoint> asLeft;
    std::optional<double> kBefore;
    std::optional<float> kAfter; // written
    std::optional<ConstantProposal> proposal;
    bool written = false;
    CalibrationVerdict verdict = CalibrationVerdict::None;
    CalibrationOutcome outcome = CalibrationOutcome::Incomplete;
    Bilingual problem;       // why it did not end, or why it failed
    FunctionFailure failure; // a link failure
    // What the transmitters' register adds (the probe's ageing, the next calibration's date):
    // on the wizard's result page and on the certificate.
    QStringList remarks;

    bool earlyAcceptance() const
    {
        return (asFound && asFound->acceptedEarly) || (asLeft && asLeft->acceptedEarly);
    }
    // The point the verdict rests on: as left after a write, else as found.
    const std::optional<CalibrationPoint> &verdictPoint() const
    {
        return written ? asLeft : asFound;
    }
};

// True when the expiry date lies before `today`.
bool isExpired(const QDate &expiry, const QDate &today);

// Sets verdict and outcome from the verdict point and the tolerance.
void judge(CalibrationResult &result);

// The result with English keys (tk4ctl's --json, the logbook).
QJsonObject calibrationResultJson(const CalibrationResult &result);

// The whole calibration or check without a window (tk4ctl): the note, the settling, as found,
// the proposal, with `write` the write and the settling as left. Progress and questions go
// through `feedback` (a change beyond the limit is asked).
struct CalibrationRequest
{
    CalibrationMode mode = CalibrationMode::Calibrate;
    StandardSolution standard;
    QString lot;
    QDate expiry;
    QString port;
    CalibrationSettings settings;
    bool write = false;
    std::function<void(const CalibrationReading &, const StabilityStatus &)> onReading;
    std::function<void(const QString &stage)> onStage; // "as_found", "write", "as_left"
};

CalibrationResult runCalibration(DeviceLink &link, OperationFeedback &feedback,
                                 const CalibrationRequest &request);

} // namespace tk4
