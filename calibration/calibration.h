// The calibration of the probe constant in a conductivity standard, and the check in one
// without adjusting: the readings until the probe has settled, the as-found deviation, the
// new constant, its write, the as-left deviation and the verdict. What the wizard and tk4ctl
// both call, on the functions layer's Session. QtCore only.
#pragma once

#include "probeconstant.h"
#include "session.h"
#include "stability.h"
#include "standards.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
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

// How the verdict is decided from the deviation and its expanded uncertainty U (ILAC-G8).
enum class DecisionRule {
    SimpleAcceptance, // pass when |deviation| <= tolerance (guard band w = 0)
    GuardBand         // pass when |deviation| <= tolerance - U (guard band w = U)
};

struct CalibrationSettings
{
    StabilityCriteria stability;
    double tolerancePercent = 1;    // pass when the deviation is within ±tolerance
    double maxChangePercent = 20;   // a larger change of the constant is questioned
    double timeoutS = 600;          // readings that do not settle by then end the wait
    double temperatureLimitC = 0.2; // the transmitter's temperature against the reference
    DecisionRule decisionRule = DecisionRule::SimpleAcceptance;
};

// The transmitter's temperature against a reference thermometer in the same bath.
struct TemperatureCheck
{
    QString thermometer; // its identification, as typed
    double referenceC = 0;
    double transmitterC = 0; // the mean over the settled window
    double differenceC = 0;  // transmitter − reference
    bool beyondLimit = false;
    bool acceptedBeyondLimit = false; // the user accepted it all the same (recorded)
};

// The check of `point`'s temperature against a reference reading.
TemperatureCheck checkTemperature(const QString &thermometer, double referenceC,
                                  double transmitterC, double limitC);
// The question asked when the difference is beyond the limit.
Bilingual temperatureQuestion(const TemperatureCheck &check, double limitC);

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

// The as-left point measured with another constant than the one written.
Bilingual asLeftConstantProblem(float inUse, float written);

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
// The question asked before a constant found with an expired standard is written.
Bilingual expiredWriteQuestion(const QDate &expiry);

// Writes the constant by the probe constant's own write ("WriteEEPROM" at 1132, then "Reset"
// only when the transmitter holds it: after a write that did not end cleanly EEPROM 1132 is
// read back and says so); a constant that is not a positive finite single is refused
// before anything is sent (FunctionError::Unreadable is not used for it: nothing is sent and
// the problem says why).
struct ConstantWrite
{
    bool written = false; // EEPROM 1132 holds the new constant (answered, or read back so)
    StoredConstant stored = StoredConstant::NotWritten;
    std::optional<float> readBack; // EEPROM 1132 after a write that did not end cleanly
    FunctionFailure failure;       // the write's own
    FunctionFailure resetFailure;  // "Reset" after the constant was stored
    Bilingual problem;
};
ConstantWrite writeCalibratedConstant(DeviceLink &link, OperationFeedback &feedback, float kNew);

// The zero calibration after the constant changed: it was measured through the old constant
// (Z = K·G_leak, the leakage of probe and cable), so with the new one it is
// Z·K_new/K_old; kept unscaled it would show in the as-left deviation.
struct ZeroAdjustment
{
    double beforeUs = 0;
    double afterUs = 0;
    bool written = false;
    FunctionFailure failure;
};

// Writes the rescaled zero calibration (EEPROM 1584, the same float four times), without a
// question: it belongs to the constant's write. Nothing is sent for a zero of 0.
ZeroAdjustment rescaleZeroCalibration(DeviceLink &link, OperationFeedback &feedback, double zeroUs,
                                      double kOld, float kNew);

// The zero step with the probe in the air, before the standard.
struct ZeroStep
{
    std::optional<double> storedUs;   // what EEPROM 1584 held
    std::optional<double> measuredUs; // measured in the air ("Změřit nulu")
    bool stored = false;              // the measured zero was stored
    bool kept = false;                // the stored one was kept after the question
};

// The zero step as the wizard's page says it: the stored zero, what was measured in the air
// and stored, whether the stored one was kept (rich text).
QString zeroStepText(const ZeroStep &zero);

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
    QString customer;
    QString certificateNumber; // "2026-0007", given when the certificate is first issued
    // The item and the issue, as typed for the certificate.
    QString measuringPoint;
    QString transmitterSerial;
    QString probeSerial;
    std::optional<double> ambientC;
    QString approver; // who authorizes the certificate
    QDate issued;     // invalid: the day it is made
    std::optional<TemperatureCheck> temperatureCheck;
    bool leftAsFound = false; // "Ponechat beze změny": the as found is the as left
    // Further remarks for the certificate (e.g. a due date, the probe's health), each a
    // caption and its text, shown in their order under "Poznámky".
    QList<QPair<QString, QString>> remarks;
    // Remarks from the transmitters' register (the probe's ageing, the next calibration's
    // date), each under the caption "Poznámka".
    void setRegisterRemarks(const QStringList &texts)
    {
        remarks.clear();
        for (const QString &text : texts)
            remarks.append({QStringLiteral("Poznámka"), text});
    }
    QDateTime started;
    QDateTime finished;
    CalibrationSettings settings;
    std::optional<CalibrationPoint> asFound;
    std::optional<CalibrationPoint> asLeft;
    std::optional<double> kBefore;
    std::optional<float> kAfter; // written
    std::optional<ConstantProposal> proposal;
    bool written = false;
    // What EEPROM 1132 holds after a write was tried (none: no write was tried).
    std::optional<StoredConstant> stored;
    std::optional<float> kReadBack; // read back after a write that did not end cleanly
    FunctionFailure resetFailure;   // "Reset" after a good write
    std::optional<ZeroAdjustment> zeroAdjustment; // after a good write with a stored zero
    std::optional<ZeroStep> zeroStep;             // the wizard's "Sonda na vzduchu"
    // When the as left fails and the zero calibration is of the size of the deviation.
    Bilingual zeroHint;
    CalibrationVerdict verdict = CalibrationVerdict::None;
    CalibrationOutcome outcome = CalibrationOutcome::Incomplete;
    Bilingual problem;       // why it did not end, or why it failed
    FunctionFailure failure; // a link failure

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

// One contribution of a budget: a relative standard uncertainty, % of the value.
struct UncertaintyContribution
{
    QString key;   // "standard", "temperature", "spread", "resolution", "interpolation"
    QString name;  // Czech, as the certificate shows it
    QString basis; // how it was evaluated, Czech
    double standardPercent = 0;
};

// The budget of a measured point per GUM: the contributions, combined (root sum of squares),
// expanded with k = 2. It applies to the deviation (in percentage points) and to the constant
// found from the point (relative).
struct UncertaintyBudget
{
    QList<UncertaintyContribution> contributions;
    double combinedPercent = 0;
    double expandedPercent = 0; // k = 2
    bool standardKnown = true;  // false: the standard's own uncertainty is not in it
};

UncertaintyBudget uncertaintyBudget(const CalibrationResult &result, const CalibrationPoint &point);
// The interpolation's relative standard uncertainty at `temperatureC`, %: each table point
// next to it left out and interpolated from the others, the larger miss as the half-width of
// a rectangular distribution; 0 for a standard known by a linear coefficient.
double interpolationUncertaintyPercent(const StandardSolution &standard, double temperatureC);

// Sets verdict and outcome from the verdict point, the tolerance and the decision rule.
void judge(CalibrationResult &result);
// Whether the as found lay within the tolerance (the plain comparison).
bool asFoundWithinTolerance(const CalibrationResult &result);
// The decision rule as the certificate states it.
QString decisionRuleText(const CalibrationSettings &settings, double expandedPercent);

// The result of a write attempt in the calibration: written, kAfter, stored, the read back,
// and for a constant that is not held the problem (Czech and English).
void takeWrite(CalibrationResult &result, const ConstantWrite &write, float kNew);
// What the write left in the transmitter, in the words of the window and the certificate
// ("zapsáno", "nezapsáno (platí K_sondy před)", ...); empty when no write was tried.
// `separator` is the decimal separator of the Czech text.
Bilingual storedConstantText(const CalibrationResult &result, QChar separator);

// The next number of the service report's series ("2026-0007", the same counter and lock as
// the report's, so that reports and certificates never share a number); empty when the
// tool's settings cannot be written.
QString takeCertificateNumber(const QDate &date);

// After the as left: when it fails and the zero calibration in use is a share of the
// measured value of the deviation's size, says so in zeroHint.
void explainByZero(CalibrationResult &result);

// The wizard's reading of a settling's end: a link failure, a stop or readings that never
// settled become the result's failure and problem ("nedokončeno"); true when they did.
bool settlingEndProblem(CalibrationResult &result, const Settling &settling);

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
    QString technician;
    QString place;
    QString customer;
    QString thermometer;
    std::optional<double> referenceTemperatureC;
    QString measuringPoint;
    QString transmitterSerial;
    QString probeSerial;
    std::optional<double> ambientC;
    QString approver;
    CalibrationSettings settings;
    bool write = false;
    std::function<void(const CalibrationReading &, const StabilityStatus &)> onReading;
    std::function<void(const QString &stage)> onStage; // "as_found", "write", "as_left"
};

CalibrationResult runCalibration(DeviceLink &link, OperationFeedback &feedback,
                                 const CalibrationRequest &request);

} // namespace tk4
