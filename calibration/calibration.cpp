/*
 * Calibrates or checks a conductivity transmitter against a standard solution. runCalibration()
 * drives the sequence: it reads the note, lets settle() repeat readings until they end, turns
 * their means into a point and, for a calibration to be written, proposes a constant, asks about
 * doubtful cases, writes, rescales the zero and settles again. What is found collects in one
 * CalibrationResult, which passes through judge() and explainByZero() wherever the run ends. The
 * uncertainty budgets are not kept in it but computed anew by those who need them, from its
 * standard, settings and temperature check.
 */
#include "calibration.h"

#include "memorymap.h"
#include "numbertext.h"
#include "portmapping.h"
#include "probeconstant.h"
#include "usernote.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk4 {

namespace {

// For the Czech texts shown on this computer, with the system's decimal separator; en() below
// always uses a point.
QString cz(double v, int decimals)
{
    return formatFixed(v, 15, decimals, systemDecimalSeparator());
}
QString en(double v, int decimals)
{
    return formatFixed(v, 15, decimals, QLatin1Char('.'));
}

// Tests the value both as a double and as the single the transmitter would get: 1e-60 is positive
// as a double but 0 as a single, and 1e300 is finite only as a double. Both are refused, as is
// NaN.
bool isPositiveFiniteSingle(double v)
{
    const float f = float(v);
    return std::isfinite(v) && std::isfinite(f) && f > 0;
}

} // namespace

// The text serves as the name of the link session. The one for Calibrate also stands in the SQL
// with which tk4benchregister.cpp fills its logbook.
QString calibrationOperationName(CalibrationMode mode)
{
    return mode == CalibrationMode::Calibrate ? QStringLiteral("Kalibrace v kalibračním roztoku")
                                              : QStringLiteral("Ověření v kalibračním roztoku");
}

// One reading is five requests in a session of its own. It is all or nothing: the values gather in
// r, which reaches the result only when the last request has succeeded, so a caller never sees a
// half-filled reading. If one fails, the reading stays empty and failure tells why.
CalibrationReadingResult readCalibrationValues(DeviceLink &link, OperationFeedback &feedback,
                                               CalibrationMode mode, qint64 ms)
{
    using namespace cells::ram;
    Session session(link, feedback, calibrationOperationName(mode));
    CalibrationReadingResult out;
    CalibrationReading r;
    // The caller's clock, in milliseconds since the settling began, read before the first request
    // like the time below; the values themselves arrive a little later.
    r.ms = ms;
    r.time = QDateTime::currentDateTime();
    auto record = [&](quint16 address) {
        return session.run(Request::read(Command::ReadRAM, address, RecordLength));
    };
    // Decodes from the latest answer only, so the values of a record have to be taken before the
    // next record() call replaces it.
    auto value = [&](int offset) { return session.last().payloadFloat(offset); };
    // The requests of the single reading, in its order: Rvod, record 3 once unread, the
    // temperature, record 3 (1/Rvod and the conductivity before compensation), record 9 (the
    // constant in use and the conductivity after compensation).
    const bool ok = [&] {
        if (!record(Resistance))
            return false;
        r.resistanceOhm = value(12);
        if (!record(Conductance))
            return false;
        if (!record(Temperature))
            return false;
        r.temperatureC = value(8);
        if (!record(Conductance))
            return false;
        r.conductanceS = value(4);
        r.conductivityRawS = value(8);
        if (!record(ProbeRecord))
            return false;
        r.probeConstant = value(8);
        r.conductivityS = value(16);
        return true;
    }();
    if (ok)
        out.reading = r;
    out.failure = session.failure();
    return out;
}

// Repeats readings without a pause of its own until one of the ends below is reached. The order of
// the checks decides which end is reported when several hold: a stop comes before an acceptance,
// an acceptance before an unusable probe, and the time-out last. The latest reading and status are
// kept in the result whatever the end, so a caller can still show them.
Settling settle(DeviceLink &link, OperationFeedback &feedback, CalibrationMode mode,
                const CalibrationSettings &settings, const SettlingControl &control)
{
    Settling out;
    StabilityTracker tracker(settings.stability);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto reading = readCalibrationValues(link, feedback, mode, clock.elapsed());
        if (!reading.reading) {
            out.failure = reading.failure;
            // A cancelled request counts as a stop, not as a broken link, and comes with its
            // failure filled in. A stop through control.stop() below leaves the failure empty;
            // takeSettling() makes up for that.
            out.end = reading.failure.error == FunctionError::Cancelled ? SettlingEnd::Stopped
                                                                        : SettlingEnd::LinkFailed;
            return out;
        }
        const CalibrationReading &r = *reading.reading;
        ++out.readings;
        out.last = r;
        tracker.add({r.ms, r.conductivityRawS, r.temperatureC, r.conductanceS});
        // Brought up to date before the callback, so that the display and the checks below judge
        // the same state, this reading included.
        out.status = tracker.status();
        if (control.onReading)
            control.onReading(r, out.status);
        if (control.stop && control.stop()) {
            out.end = SettlingEnd::Stopped;
            return out;
        }
        if (control.acceptNow && control.acceptNow()) {
            // Accepting readings that are already stable is no early acceptance and leaves no such
            // mark on the point.
            out.end = out.status.stable ? SettlingEnd::Stable : SettlingEnd::AcceptedEarly;
            return out;
        }
        // Waiting cannot mend a probe that reads no conductivity at all.
        if (out.status.windowFilled && !(out.status.meanConductivityRawS > 0)) {
            // The test above is written as a negated comparison so that a NaN mean ends here too,
            // rather than running on to the time-out.
            out.end = SettlingEnd::Unusable;
            return out;
        }
        // Without finishWhenStable a stable state alone does not end the loop: it goes on until
        // the user accepts or stops, the probe proves unusable or the time runs out.
        if (out.status.stable && control.finishWhenStable) {
            out.end = SettlingEnd::Stable;
            return out;
        }
        // The time-out ends only readings that have not settled: a stable one is kept.
        if (double(clock.elapsed()) >= settings.timeoutS * 1000) {
            // The clock is looked at between readings, so the last one is completed and the whole
            // can take longer than timeoutS by up to one reading.
            out.end = out.status.stable ? SettlingEnd::Stable : SettlingEnd::NeverStable;
            return out;
        }
    }
}

// Works on the means over the stability window, not on the last reading, and returns either a
// point or a problem, never both. The checks go from nothing read, through the two conductivities,
// to the standard's value, so the message names the most basic cause.
CalibrationPointResult calibrationPoint(const StandardSolution &standard, const Settling &settling)
{
    CalibrationPointResult out;
    if (!settling.last || settling.status.samples == 0) {
        out.problem = {QStringLiteral("Z převodníku nebylo nic přečteno."),
                       QStringLiteral("nothing was read from the transmitter")};
        return out;
    }
    const StabilityStatus &s = settling.status;
    // The link's values are in siemens, the standards in microsiemens: 0.0014132 S becomes 1413.2
    // µS.
    const double measuredUs = s.meanConductivityRawS * 1e6;
    // The value is a divisor when a constant is proposed, so zero, negative, infinite and NaN
    // means have to stop here.
    if (!(std::isfinite(measuredUs) && measuredUs > 0)) {
        out.problem = {
            QStringLiteral("Vodivost před kompenzací není kladné číslo (%1 µS): sonda "
                           "není v roztoku, nebo je odpojená.")
                .arg(std::isfinite(measuredUs) ? cz(measuredUs, 3) : QStringLiteral("není číslo")),
            QStringLiteral("the conductivity before compensation is not a positive "
                           "number (%1 µS): the probe is not in the solution, or "
                           "it is disconnected")
                .arg(std::isfinite(measuredUs) ? en(measuredUs, 3)
                                               : QStringLiteral("not a number"))};
        return out;
    }
    const double conductanceUs = s.meanConductanceS * 1e6;
    // The point needs this value because proposeConstant() works out the zero calibration from it.
    if (!(std::isfinite(conductanceUs) && conductanceUs > 0)) {
        out.problem = {QStringLiteral("1/Rvod není kladné číslo."),
                       QStringLiteral("1/Rvod is not a positive number")};
        return out;
    }
    // The standard is taken at the temperature the transmitter measured, so an error of that
    // temperature goes straight into the deviation. When there is no value for it, the standard's
    // own explanation is passed on.
    const StandardValue value = standardValueAt(standard, s.meanTemperatureC);
    if (!value.valueUs) {
        out.problem = value.problem;
        return out;
    }
    CalibrationPoint p;
    p.at = settling.last->time;
    p.temperatureC = s.meanTemperatureC;
    p.standardUs = *value.valueUs;
    p.measuredUs = measuredUs;
    p.conductanceUs = conductanceUs;
    // Relative to the standard, positive when the transmitter reads too high: (1413.2 - 1412.9) /
    // 1412.9 * 100 = 0.02 %.
    p.deviationPercent = (measuredUs - p.standardUs) / p.standardUs * 100;
    // The constant comes from the last reading, while conductivity, conductance and temperature
    // are means.
    p.probeConstant = settling.last->probeConstant;
    p.stability = s;
    p.acceptedEarly = settling.end == SettlingEnd::AcceptedEarly;
    out.point = p;
    return out;
}

// The new constant.
//
// The transmitter measures the conductance G between the electrodes ("1/Rvod (K_sondy = 1)",
// record 3, bytes 4 to 7), multiplies it by the probe constant in use K (record 9, bytes 8 to
// 11, taken up from EEPROM 1132 at its start and at "Reset") and subtracts its zero
// calibration Z (EEPROM 1584). The conductivity before compensation is therefore
//     raw = K·G − Z      (record 3, bytes 8 to 11: "probe constant and zero calibration
//                         applied"; the simulator computes it the same way)
// and depends neither on the liquid's coefficient nor on the compensation switch, so it can
// be set against the standard's own value at the measured temperature.
//
// Z is what the transmitter read with the probe out of the liquid, the constant in use
// applied: Z = K·G_leak, the leakage of probe and cable through the same constant. So
//     raw = K·(G − G_leak) = K·κ/K_cell,
// proportional to K, the cell's true constant K_cell and the liquid's true κ. In the
// standard (κ = κ_standard(T)) the constant that makes the transmitter read the standard is
//     K_new = K · κ_standard(T) / raw   (= K_cell).
// The ratio uses the reading as it stands, constant and zero included; no further request is
// needed. What the formula cannot know is a zero calibration taken with another constant
// (or none while the cable leaks): it then carries that error, G_leak·ΔK, into the result, and
// after a large change the zero calibration is best measured again. The zero the transmitter
// subtracted is K·G − raw of the same record; the certificate shows it.
ConstantProposal proposeConstant(const CalibrationPoint &point, double maxChangePercent)
{
    ConstantProposal out;
    out.kInUse = point.probeConstant;
    // With K = 1.25, a conductance of 1162 µS and a reading of 1450 µS the transmitter has
    // subtracted 1452.5 - 1450 = 2.5 µS.
    out.zeroUs = out.kInUse * point.conductanceUs - point.measuredUs;
    // For K = 1.25, a standard value of 1412.9 µS and a reading of 1450 µS this gives 1.218, a
    // change of -2.56 %. A transmitter that reads too high gets a smaller constant.
    const double kNew = out.kInUse * point.standardUs / point.measuredUs;
    // Rounded to the single that would be written, while the change in percent is taken from the
    // unrounded value.
    out.kNew = float(kNew);
    out.changePercent = (kNew - out.kInUse) / out.kInUse * 100;
    // The fields above are filled even when the proposal is refused, so callers have to look at
    // problem before they use kNew.
    if (!isPositiveFiniteSingle(kNew) || !(out.kInUse > 0)) {
        out.problem = {QStringLiteral("Navržená konstanta sondy %1 není kladné konečné číslo; nic "
                                      "se nezapíše.")
                           .arg(formatGeneral(kNew, 7, systemDecimalSeparator())),
                       QStringLiteral("the proposed probe constant %1 is not a positive finite "
                                      "single; nothing is written")
                           .arg(formatGeneral(kNew, 7, QLatin1Char('.')))};
        return out;
    }
    // A change exactly at the limit is allowed. The negation makes a NaN change or limit count as
    // beyond it, so the question is asked rather than skipped.
    out.beyondMaxChange = !(std::abs(out.changePercent) <= maxChangePercent);
    return out;
}

// The Czech text is what runCalibration() asks the user; the English one goes into the result's
// problem when the answer is no.
Bilingual largeChangeQuestion(const ConstantProposal &p, double maxChangePercent)
{
    const QChar sep = systemDecimalSeparator();
    return {QStringLiteral("Nová konstanta sondy %1 se liší od dosavadní %2 o %3 %, více než "
                           "povolených ±%4 %. Znečištěná nebo poškozená sonda nebo jiný roztok "
                           "jsou pravděpodobnější než nová konstanta. Přesto zapsat?")
                .arg(formatGeneral(p.kNew, 7, sep), formatGeneral(p.kInUse, 7, sep),
                     formatFixed(p.changePercent, 9, 2, sep),
                     formatFixed(maxChangePercent, 9, 1, sep)),
            QStringLiteral("the new probe constant %1 differs from %2 by %3 %, beyond ±%4 %: a "
                           "dirty or damaged probe or a wrong standard is more likely than a new "
                           "constant")
                .arg(formatGeneral(p.kNew, 7, '.'), formatGeneral(p.kInUse, 7, '.'),
                     formatFixed(p.changePercent, 9, 2, '.'),
                     formatFixed(maxChangePercent, 9, 1, '.'))};
}

// The value is tested again here because the function takes a constant from its caller and need
// not follow proposeConstant(). A refusal sets problem and leaves stored empty, which tells it
// apart from a write that was sent and failed.
ConstantWrite writeCalibratedConstant(DeviceLink &link, OperationFeedback &feedback, float kNew)
{
    ConstantWrite out;
    if (!isPositiveFiniteSingle(kNew)) {
        out.problem = {QStringLiteral("Konstanta sondy %1 není kladné konečné číslo; nic se "
                                      "nezapíše.")
                           .arg(formatGeneral(kNew, 7, systemDecimalSeparator())),
                       QStringLiteral("the probe constant %1 is not a positive finite single; "
                                      "nothing is written")
                           .arg(formatGeneral(kNew, 7, QLatin1Char('.')))};
        return out;
    }
    const CheckedConstantWrite w = writeProbeConstantChecked(link, feedback, kNew);
    out.stored = w.stored;
    // Depends on the stored state alone. A failure of the reset afterwards is passed on separately
    // in resetFailure and does not make the write count as failed.
    out.written = w.stored == StoredConstant::Written;
    out.readBack = w.readBack;
    out.failure = w.failure;
    out.resetFailure = w.resetFailure;
    return out;
}

// The zero was measured through the old constant (Z = K·G_leak), so it has to change in the same
// ratio as the constant. It is worked out from the zero the transmitter has in use, without a new
// measurement in air. The values before and after are returned even when the write fails.
ZeroAdjustment rescaleZeroCalibration(DeviceLink &link, OperationFeedback &feedback, double zeroUs,
                                      double kOld, float kNew)
{
    ZeroAdjustment out;
    out.beforeUs = zeroUs;
    out.afterUs = zeroUs;
    // With no zero, a NaN or infinite one, or an old constant that is not positive there is
    // nothing to rescale or to divide by. The function then returns with written false, no failure
    // set and afterUs equal to beforeUs.
    if (!(std::abs(zeroUs) > 0) || !(kOld > 0) || !std::isfinite(zeroUs))
        return out;
    // A zero of 2.5 µS with the constant going from 1.25 to 1.218 becomes 2.5 * 1.218 / 1.25 =
    // 2.436 µS.
    out.afterUs = zeroUs * kNew / kOld;
    // Back from microsiemens to siemens before it goes to the transmitter.
    const float valueS = float(out.afterUs / 1e6);
    Session session(link, feedback, QStringLiteral("Uložení kalibrace nuly"));
    WriteData data;
    // The request carries the same single four times over, 16 bytes in all.
    for (int i = 0; i < 4; ++i)
        data.appendFloat(valueS);
    out.written =
        session.run(Request::write(Command::WriteEEPROM, cells::eeprom::ZeroCalibration, data));
    out.failure = session.failure();
    return out;
}

Bilingual expiredWriteQuestion(const QDate &expiry)
{
    return {QStringLiteral("Roztok je po datu použitelnosti (%1). Konstanta z něj nalezená "
                           "není podložená. Přesto ji zapsat?")
                .arg(expiry.toString(QStringLiteral("d. M. yyyy"))),
            QStringLiteral("the standard expired on %1: a constant found with it is not backed "
                           "by a valid standard")
                .arg(expiry.toString(Qt::ISODate))};
}

// Copies the outcome of the write into the result and words the problem. How much it may claim
// depends on the read-back: with an unknown state it says so, with a value read back it names that
// value, and without one it gives just the failed step.
void takeWrite(CalibrationResult &r, const ConstantWrite &w, float kNew)
{
    if (!w.problem.isEmpty()) { // refused before anything was sent
        // Nothing but the problem is set, so r.stored stays empty and the JSON shows a null
        // write_state.
        r.problem = w.problem;
        return;
    }
    r.stored = w.stored;
    r.kReadBack = w.readBack;
    r.resetFailure = w.resetFailure;
    r.written = w.written;
    if (w.written) {
        // Set only after a successful write. runCalibration() therefore tests written before it
        // reads this value.
        r.kAfter = kNew;
        return;
    }
    r.failure = w.failure;
    const QString step = w.failure.step;
    if (w.stored == StoredConstant::Unknown) {
        r.problem = {QStringLiteral("Zápis K_sondy neskončil čistě (%1) a zpětné čtení EEPROM 1132 "
                                    "se nepodařilo: není známo, zda převodník novou konstantu "
                                    "uložil.")
                         .arg(step),
                     QStringLiteral("the write of the probe constant did not end cleanly (%1) "
                                    "and EEPROM 1132 could not be read back: whether the "
                                    "transmitter stored the new constant is unknown")
                         .arg(step)};
    } else if (w.readBack) {
        r.problem = {QStringLiteral("Zápis K_sondy selhal (%1); zpětné čtení EEPROM 1132: %2, nová "
                                    "konstanta zapsána nebyla.")
                         .arg(step, formatGeneral(*w.readBack, 7, systemDecimalSeparator())),
                     QStringLiteral("the write of the probe constant failed (%1); EEPROM 1132 read "
                                    "back holds %2, the new constant was not written")
                         .arg(step, formatGeneral(*w.readBack, 7, QLatin1Char('.')))};
    } else {
        r.problem = {QStringLiteral("Zápis K_sondy selhal (%1).").arg(step),
                     QStringLiteral("the write of the probe constant failed (%1)").arg(step)};
    }
}

// Describes the write in both languages; sep is used for the Czech number alone. The text is empty
// when no write was attempted.
Bilingual storedConstantText(const CalibrationResult &r, QChar sep)
{
    if (!r.stored)
        return {};
    switch (*r.stored) {
    case StoredConstant::Written:
        // After a successful write a value read back is there only because the answer was not
        // clean and the cell had to be asked, hence the longer wording.
        if (r.kReadBack)
            return {QStringLiteral("zapsáno (odpověď na zápis nebyla v pořádku, ověřeno zpětným "
                                   "čtením EEPROM 1132)"),
                    QStringLiteral("written (the write's answer was not clean; EEPROM 1132 read "
                                   "back holds it)")};
        return {QStringLiteral("zapsáno"), QStringLiteral("written")};
    case StoredConstant::NotWritten:
        if (r.kReadBack)
            return {QStringLiteral("nezapsáno, EEPROM 1132 obsahuje %1 (ověřeno zpětným čtením)")
                        .arg(formatGeneral(*r.kReadBack, 7, sep)),
                    QStringLiteral("not written; EEPROM 1132 read back holds %1")
                        .arg(formatGeneral(*r.kReadBack, 7, QLatin1Char('.')))};
        return {QStringLiteral("nezapsáno (platí K_sondy před)"), QStringLiteral("not written")};
    case StoredConstant::Unknown:
        break;
    }
    return {QStringLiteral("nezjištěno: zápis nebyl potvrzen a EEPROM 1132 nešla přečíst (ověřte "
                           "„Čtení K_sondy“ po resetu převodníku)"),
            QStringLiteral("unknown: the write was not confirmed and EEPROM 1132 could not be "
                           "read back")};
}

QString takeCertificateNumber(const QDate &date)
{
    return takeServiceNumber(date);
}

// The day of expiry itself still counts as valid: a solution dated 2027-03-31 is expired from
// 2027-04-01 on. Without a valid date it is never expired.
bool isExpired(const QDate &expiry, const QDate &today)
{
    return expiry.isValid() && expiry < today;
}

// The difference is positive when the transmitter reads warmer than the reference: 24.98 against
// 24.50 °C gives 0.48 °C. Whether a difference beyond the limit was accepted is for the caller to
// record.
TemperatureCheck checkTemperature(const QString &thermometer, double referenceC,
                                  double transmitterC, double limitC)
{
    TemperatureCheck c;
    c.thermometer = thermometer;
    c.referenceC = referenceC;
    c.transmitterC = transmitterC;
    c.differenceC = transmitterC - referenceC;
    // As with the constant's change, the limit itself is allowed and NaN counts as beyond.
    c.beyondLimit = !(std::abs(c.differenceC) <= limitC);
    return c;
}

Bilingual temperatureQuestion(const TemperatureCheck &c, double limitC)
{
    return {
        QStringLiteral("Teplota převodníku %1 °C se liší od referenčního teploměru (%2 °C) o "
                       "%3 °C, více než povolených ±%4 °C. Chyba teploty mění odchylku i "
                       "novou konstantu. Přesto měření přijmout? (V protokolu bude "
                       "uvedeno.)")
            .arg(cz(c.transmitterC, 2), cz(c.referenceC, 2), cz(c.differenceC, 2), cz(limitC, 2)),
        QStringLiteral("the transmitter's temperature %1 °C differs from the reference "
                       "thermometer's %2 °C by %3 °C, beyond ±%4 °C")
            .arg(en(c.transmitterC, 2), en(c.referenceC, 2), en(c.differenceC, 2), en(limitC, 2))};
}

// Estimates how well linear steps follow the standard's curve by leaving a table point out,
// computing it from the others and comparing the result with the true entry. The larger error of
// the two points around t is taken as the half-width of a rectangular distribution. With fewer
// than three points nothing can be left out and still be interpolated, so the result is 0.
double interpolationUncertaintyPercent(const StandardSolution &s, double t)
{
    if (s.table.size() < 3)
        return 0;
    // The points on either side of t; an end point is replaced by its inner neighbour.
    qsizetype upper = 1;
    // Needs a table sorted by rising temperature. For points at 15, 20, 25 and 30 °C and t = 24.98
    // it stops at 25, and the points looked at are 20 and 25. Beyond the last point, upper stays
    // at the last index.
    while (upper < s.table.size() - 1 && s.table[upper].temperatureC < t)
        ++upper;
    double worst = 0;
    for (qsizetype i : {upper - 1, upper}) {
        // Leaving out the first or the last point would ask for a value outside the remaining
        // table, so the index is kept to inner points. In a table of three both passes test the
        // middle one.
        const qsizetype inner = std::clamp<qsizetype>(i, 1, s.table.size() - 2);
        StandardSolution without = s;
        without.table.removeAt(inner);
        const auto v = standardValueAt(without, s.table[inner].temperatureC).valueUs;
        // A point that cannot be computed adds nothing; if neither can, the result is 0.
        if (v)
            worst = std::max(worst, std::abs(*v / s.table[inner].conductivityUs - 1) * 100);
    }
    return worst / std::sqrt(3.0);
}

// Lists the contributions as standard uncertainties in percent of the measured value and combines
// them as independent ones. The result depends on r only through its standard, settings and
// temperature check, so those have to be final before judge() or the JSON asks for it; the same
// inputs give the same budget each time.
UncertaintyBudget uncertaintyBudget(const CalibrationResult &r, const CalibrationPoint &p)
{
    UncertaintyBudget b;
    const QChar sep = QLatin1Char(',');
    auto add = [&](const char *key, const QString &name, const QString &basis, double u) {
        b.contributions << UncertaintyContribution{QString::fromLatin1(key), name, basis, u};
    };
    // The standard's own, from its U (k = 2).
    if (r.standard.uncertaintyPercent) {
        // A stated U of 0.25 % at k = 2 enters as 0.125 %.
        add("standard", QStringLiteral("Hodnota roztoku"),
            QStringLiteral("U = %1 % (k = 2) podle %2")
                .arg(formatGeneral(*r.standard.uncertaintyPercent, 3, sep),
                     r.standard.fromLotCertificate ? QStringLiteral("certifikátu šarže")
                                                   : QStringLiteral("zdroje tabulky")),
            *r.standard.uncertaintyPercent / 2);
    } else {
        // An entry of 0 is still added, so that the list shows the gap; the flag tells readers
        // that the total leaves the standard out.
        b.standardKnown = false;
        add("standard", QStringLiteral("Hodnota roztoku"),
            QStringLiteral("nejistota neuvedena: v rozpočtu chybí"), 0);
    }
    // The temperature's, through the standard's coefficient at T.
    // The standard's temperature coefficient at T, from its values 0.05 °C either side.
    const double t1 = std::min(p.temperatureC + 0.05, r.standard.highC());
    // Both ends are held within the standard's range, so at its edge the slope comes from one side
    // only and the span is less than 0.1 °C, which is why the real span is the divisor below.
    const double t0 = std::max(p.temperatureC - 0.05, r.standard.lowC());
    const auto v1 = standardValueAt(r.standard, t1).valueUs;
    const auto v0 = standardValueAt(r.standard, t0).valueUs;
    // With 1414.3 and 1411.6 µS a tenth of a degree apart and 1412.9 µS at T, the coefficient is
    // 27 / 1412.9 * 100 = 1.91 %/°C. If a value is missing or the span is empty it is 0, and the
    // temperature then adds nothing to the budget.
    const double alpha = v1 && v0 && t1 > t0 && p.standardUs > 0
                             ? (*v1 - *v0) / (t1 - t0) / p.standardUs * 100
                             : 0; // %/°C
    const bool checked = r.temperatureCheck.has_value();
    // Without a reference thermometer the true error is unknown, so the permitted limit stands in
    // for it.
    const double e =
        checked ? std::abs(r.temperatureCheck->differenceC) : r.settings.temperatureLimitC;
    const double spreadT = p.stability.temperatureSpreadC;
    // The error e is a half-width and so divided by 3 under the root; the spread is a full width
    // and so divided by 12. With e = 0.3 and a spread of 0.02 °C this gives 0.173 °C, which at
    // 1.91 %/°C is 0.33 %.
    const double uT = std::sqrt(e * e / 3 + spreadT * spreadT / 12);
    add("temperature", QStringLiteral("Teplota"),
        QStringLiteral("u(T) = %1 °C (%2, rozptyl %3 °C) × koeficient roztoku %4 %/°C")
            .arg(formatFixed(uT, 9, 3, sep),
                 checked
                     ? QStringLiteral("rozdíl proti referenčnímu teploměru %1 °C")
                           .arg(formatFixed(e, 9, 2, sep))
                     : QStringLiteral("bez reference: mez ±%1 °C").arg(formatFixed(e, 9, 2, sep)),
                 formatFixed(spreadT, 9, 3, sep), formatFixed(alpha, 9, 2, sep)),
        std::abs(alpha) * uT);
    // The readings' spread over the window: its half as a rectangular distribution.
    add("spread", QStringLiteral("Rozptyl čtení"),
        QStringLiteral("rozpětí %1 % za %2 s, polovina jako rovnoměrné rozdělení")
            .arg(formatFixed(p.stability.spreadPercent, 9, 3, sep),
                 formatFixed(r.settings.stability.windowS, 9, 0, sep)),
        p.stability.spreadPercent / 2 / std::sqrt(3.0));
    // The transmitter's resolution: its single-precision number, 24 bits.
    add("resolution", QStringLiteral("Rozlišení převodníku"),
        QStringLiteral("číslo s 24 bity mantisy (2⁻²³ relativně), rovnoměrné rozdělení"),
        100 * std::ldexp(1.0, -23) / std::sqrt(12.0));
    // A standard without a table is computed from a coefficient, so there is no interpolation to
    // account for.
    add("interpolation", QStringLiteral("Interpolace tabulky"),
        r.standard.table.isEmpty()
            ? QStringLiteral("lineární koeficient certifikátu: žádná")
            : QStringLiteral("sousední bod tabulky vynechaný a dopočtený z ostatních"),
        r.standard.table.isEmpty() ? 0
                                   : interpolationUncertaintyPercent(r.standard, p.temperatureC));
    double sum = 0;
    for (const UncertaintyContribution &c : b.contributions)
        sum += c.standardPercent * c.standardPercent;
    b.combinedPercent = std::sqrt(sum);
    // Coverage factor 2. Contributions of 0.125, 0.331 and 0.012 % combine to 0.354 % and expand
    // to 0.708 %. The JSON writes the factor as a constant of its own, so both have to change
    // together.
    b.expandedPercent = 2 * b.combinedPercent;
    return b;
}

// Adds a hint when the zero could account for a failed as-left point. It reads the verdict and so
// has to run after judge(). The hint is cleared first, so a second call on a changed result leaves
// no old text behind.
void explainByZero(CalibrationResult &r)
{
    r.zeroHint = {};
    if (!r.asLeft || r.verdict != CalibrationVerdict::Fail || !r.proposal)
        return;
    // The zero now in the transmitter is the rescaled one where a rescaling took place, otherwise
    // the one found with the proposal.
    const double zeroUs = r.zeroAdjustment ? r.zeroAdjustment->afterUs : r.proposal->zeroUs;
    if (!(r.asLeft->measuredUs > 0))
        return;
    const double share = zeroUs / r.asLeft->measuredUs * 100;
    // The zero is worth naming once its share reaches a third of the deviation. With a zero of 8
    // µS in 1413 µS the share is 0.57 %, enough for a deviation of 1.5 %, whose third is 0.5 %. A
    // NaN share gives no hint.
    if (!(std::abs(share) >= std::abs(r.asLeft->deviationPercent) / 3))
        return;
    r.zeroHint = {
        QStringLiteral("Kalibrace nuly v převodníku (%1 µS) je %2 % naměřené vodivosti, řádově "
                       "jako odchylka po kalibraci: nula nejspíš neodpovídá svodu sondy a "
                       "kabelu. Změřte nulu znovu se sondou na vzduchu a kalibraci opakujte.")
            .arg(formatGeneral(zeroUs, 4, QLatin1Char(',')), cz(share, 2)),
        QStringLiteral("the zero calibration in use (%1 µS) is %2 % of the measured value, of "
                       "the as-left deviation's size: measure the zero again in the air and "
                       "repeat the calibration")
            .arg(formatGeneral(zeroUs, 4, QLatin1Char('.')), en(share, 2))};
}

// Compares with the plain tolerance whatever the decision rule. Under the guard band it can
// therefore be true for a point that judge() fails.
bool asFoundWithinTolerance(const CalibrationResult &r)
{
    return r.asFound && std::abs(r.asFound->deviationPercent) <= r.settings.tolerancePercent;
}

// expandedPercent matters for the guard band alone. With a tolerance of 1 % and U = 0.708 % the
// stated limit is 0.292 %; when U is larger than the tolerance the limit turns negative and no
// deviation can meet it.
QString decisionRuleText(const CalibrationSettings &s, double expandedPercent)
{
    const QChar sep = QLatin1Char(',');
    if (s.decisionRule == DecisionRule::GuardBand)
        return QStringLiteral("ILAC-G8, ochranné pásmo w = U: vyhovuje, je-li |odchylka| ≤ "
                              "tolerance − U = %1 %")
            .arg(formatFixed(s.tolerancePercent - expandedPercent, 9, 3, sep));
    return QStringLiteral("ILAC-G8, jednoduché přijetí (w = 0): vyhovuje, je-li |odchylka| ≤ "
                          "tolerance %1 %; nejistota U je uvedena")
        .arg(formatFixed(s.tolerancePercent, 9, 2, sep));
}

// Sets verdict and outcome together from the point that verdictPoint() gives. It has to run when
// the problem and the failure are final, because either of them takes the verdict away.
void judge(CalibrationResult &r)
{
    const auto &point = r.verdictPoint();
    // A run that broke off gets no verdict even if a good point was measured before, so a failed
    // write after a passing as-found point ends as incomplete.
    if (!point || !r.problem.isEmpty() || r.failure.failed()) {
        r.verdict = CalibrationVerdict::None;
        r.outcome = CalibrationOutcome::Incomplete;
        return;
    }
    const double guard = r.settings.decisionRule == DecisionRule::GuardBand
                             ? uncertaintyBudget(r, *point).expandedPercent
                             : 0;
    // A deviation of 0.4 % passes a tolerance of 1 % under simple acceptance but fails under the
    // guard band when U is 0.708 %, as just 0.292 % is left. A deviation that is NaN fails.
    const bool pass = std::abs(point->deviationPercent) <= r.settings.tolerancePercent - guard;
    r.verdict = pass ? CalibrationVerdict::Pass : CalibrationVerdict::Fail;
    r.outcome = pass ? CalibrationOutcome::Passed : CalibrationOutcome::Failed;
}

namespace {

// JSON has no NaN or infinity, so such a value is written as null.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// The window's length comes from the criteria passed in, since the point holds just the outcome of
// the stability test. They have to be the ones the point was measured with.
QJsonObject pointJson(const CalibrationPoint &p, const StabilityCriteria &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), p.at.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("temperature_c"), number(p.temperatureC));
    o.insert(QStringLiteral("standard_us"), number(p.standardUs));
    o.insert(QStringLiteral("measured_us"), number(p.measuredUs));
    o.insert(QStringLiteral("conductance_us"), number(p.conductanceUs));
    o.insert(QStringLiteral("deviation_percent"), number(p.deviationPercent));
    o.insert(QStringLiteral("probe_constant"), number(p.probeConstant));
    o.insert(QStringLiteral("stable"), p.stability.stable);
    o.insert(QStringLiteral("accepted_early"), p.acceptedEarly);
    o.insert(QStringLiteral("spread_percent"), number(p.stability.spreadPercent));
    o.insert(QStringLiteral("temperature_spread_c"), number(p.stability.temperatureSpreadC));
    o.insert(QStringLiteral("window_s"), c.windowS);
    o.insert(QStringLiteral("readings"), p.stability.samples);
    return o;
}

// These words are stored with the result, and tk4benchregister.cpp writes passed and failed in the
// same form into its rows. Renaming one would leave stored results with the old word.
QString outcomeKey(CalibrationOutcome o)
{
    switch (o) {
    case CalibrationOutcome::Passed:
        return QStringLiteral("passed");
    case CalibrationOutcome::Failed:
        return QStringLiteral("failed");
    case CalibrationOutcome::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

} // namespace

// Most values that do not exist are written as null under their key, which tells a reader that
// they were looked for; zero_step, the parts of uncertainty and the guard band's width are left
// out instead. The problem and the zero hint are stored in English.
QJsonObject calibrationResultJson(const CalibrationResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("mode"), r.mode == CalibrationMode::Calibrate
                                         ? QStringLiteral("calibrate")
                                         : QStringLiteral("check"));
    QJsonObject standard;
    standard.insert(QStringLiteral("id"), r.standard.id);
    standard.insert(QStringLiteral("name"), r.standard.name);
    standard.insert(QStringLiteral("nominal_us"), number(r.standard.nominalUs));
    standard.insert(QStringLiteral("source"), r.standard.source);
    standard.insert(QStringLiteral("table_scale"), r.standard.tableScale);
    standard.insert(QStringLiteral("uncertainty_percent"),
                    r.standard.uncertaintyPercent ? number(*r.standard.uncertaintyPercent)
                                                  : QJsonValue());
    standard.insert(QStringLiteral("from_lot_certificate"), r.standard.fromLotCertificate);
    standard.insert(QStringLiteral("solvent_excluded"), r.standard.solventExcluded);
    standard.insert(QStringLiteral("lot"), r.lot);
    standard.insert(QStringLiteral("expiry"),
                    r.expiry.isValid() ? QJsonValue(r.expiry.toString(Qt::ISODate)) : QJsonValue());
    standard.insert(QStringLiteral("expired"), r.expired);
    o.insert(QStringLiteral("standard"), standard);
    o.insert(QStringLiteral("as_found"),
             r.asFound ? QJsonValue(pointJson(*r.asFound, r.settings.stability)) : QJsonValue());
    o.insert(QStringLiteral("as_left"),
             r.asLeft ? QJsonValue(pointJson(*r.asLeft, r.settings.stability)) : QJsonValue());
    o.insert(QStringLiteral("k_before"), r.kBefore ? number(*r.kBefore) : QJsonValue());
    // A refused proposal still holds a number, which must not appear as a constant one could use;
    // the change and the zero are given regardless.
    o.insert(QStringLiteral("k_proposed"),
             r.proposal && r.proposal->problem.isEmpty() ? number(r.proposal->kNew) : QJsonValue());
    o.insert(QStringLiteral("k_change_percent"),
             r.proposal ? number(r.proposal->changePercent) : QJsonValue());
    o.insert(QStringLiteral("zero_us"), r.proposal ? number(r.proposal->zeroUs) : QJsonValue());
    o.insert(QStringLiteral("k_after"), r.kAfter ? number(*r.kAfter) : QJsonValue());
    // Unknown (null) when the write was not answered cleanly and could not be read back.
    o.insert(QStringLiteral("written"), r.stored && *r.stored == StoredConstant::Unknown
                                            ? QJsonValue()
                                            : QJsonValue(r.written));
    // Null means that no write was attempted, while unknown means that one was sent and its result
    // could not be found out.
    o.insert(QStringLiteral("write_state"),
             !r.stored                                 ? QJsonValue()
             : *r.stored == StoredConstant::Written    ? QJsonValue("written")
             : *r.stored == StoredConstant::NotWritten ? QJsonValue("not_written")
                                                       : QJsonValue("unknown"));
    o.insert(QStringLiteral("k_read_back"), r.kReadBack ? number(*r.kReadBack) : QJsonValue());
    if (r.zeroAdjustment) {
        QJsonObject z;
        z.insert(QStringLiteral("how"), QStringLiteral("rescaled"));
        z.insert(QStringLiteral("before_us"), number(r.zeroAdjustment->beforeUs));
        z.insert(QStringLiteral("after_us"), number(r.zeroAdjustment->afterUs));
        z.insert(QStringLiteral("written"), r.zeroAdjustment->written);
        o.insert(QStringLiteral("zero_adjustment"), z);
    } else {
        o.insert(QStringLiteral("zero_adjustment"), QJsonValue());
    }
    if (r.resetFailure.failed()) {
        QJsonObject reset;
        reset.insert(QStringLiteral("error"), r.resetFailure.key());
        reset.insert(QStringLiteral("step"), r.resetFailure.step);
        o.insert(QStringLiteral("reset"), reset);
    } else {
        o.insert(QStringLiteral("reset"), QJsonValue());
    }
    o.insert(QStringLiteral("tolerance_percent"), r.settings.tolerancePercent);
    o.insert(QStringLiteral("max_change_percent"), r.settings.maxChangePercent);
    o.insert(QStringLiteral("max_spread_percent"), r.settings.stability.maxSpreadPercent);
    o.insert(QStringLiteral("max_temperature_spread_c"),
             r.settings.stability.maxTemperatureSpreadC);
    o.insert(QStringLiteral("early_acceptance"), r.earlyAcceptance());
    o.insert(QStringLiteral("verdict"), r.verdict == CalibrationVerdict::Pass   ? QJsonValue("pass")
                                        : r.verdict == CalibrationVerdict::Fail ? QJsonValue("fail")
                                                                                : QJsonValue());
    o.insert(QStringLiteral("outcome"), outcomeKey(r.outcome));
    o.insert(QStringLiteral("problem"), r.problem.isEmpty() ? QJsonValue() : r.problem.english);
    o.insert(QStringLiteral("certificate_number"),
             r.certificateNumber.isEmpty() ? QJsonValue() : QJsonValue(r.certificateNumber));
    // Works the budget out anew for the point. A positive value adds the expanded uncertainty in
    // the units of the constant: 0.708 % of 1.218 is 0.0086. The calls for measured points pass 0,
    // which leaves that key out.
    auto budgetJson = [&](const CalibrationPoint &p, double value) {
        const UncertaintyBudget b = uncertaintyBudget(r, p);
        QJsonObject u;
        QJsonArray parts;
        for (const UncertaintyContribution &c : b.contributions) {
            QJsonObject part;
            part.insert(QStringLiteral("name"), c.key);
            part.insert(QStringLiteral("standard_percent"), number(c.standardPercent));
            parts.append(part);
        }
        u.insert(QStringLiteral("contributions"), parts);
        u.insert(QStringLiteral("combined_percent"), number(b.combinedPercent));
        u.insert(QStringLiteral("expanded_percent"), number(b.expandedPercent));
        u.insert(QStringLiteral("coverage_factor"), 2);
        u.insert(QStringLiteral("standard_included"), b.standardKnown);
        if (value > 0)
            u.insert(QStringLiteral("expanded_k"), number(b.expandedPercent / 100 * value));
        return u;
    };
    QJsonObject uncertainty;
    if (r.asFound)
        uncertainty.insert(QStringLiteral("as_found"), budgetJson(*r.asFound, 0));
    // The new constant is computed from the as-found point, so its uncertainty is that point's
    // budget, applied to kNew.
    if (r.proposal && r.asFound && r.proposal->problem.isEmpty())
        uncertainty.insert(QStringLiteral("k_proposed"), budgetJson(*r.asFound, r.proposal->kNew));
    if (r.asLeft)
        uncertainty.insert(QStringLiteral("as_left"), budgetJson(*r.asLeft, 0));
    o.insert(QStringLiteral("uncertainty"), uncertainty);
    QJsonObject rule;
    rule.insert(QStringLiteral("rule"), r.settings.decisionRule == DecisionRule::GuardBand
                                            ? QStringLiteral("guard_band")
                                            : QStringLiteral("simple_acceptance"));
    rule.insert(QStringLiteral("reference"), QStringLiteral("ILAC-G8:09/2019"));
    // Without a point to judge there is no budget and so no width to give. Under simple acceptance
    // it is 0, the same guard that judge() uses.
    if (const auto &p = r.verdictPoint()) {
        rule.insert(QStringLiteral("guard_band_percent"),
                    r.settings.decisionRule == DecisionRule::GuardBand
                        ? number(uncertaintyBudget(r, *p).expandedPercent)
                        : QJsonValue(0));
    }
    o.insert(QStringLiteral("decision_rule"), rule);
    o.insert(QStringLiteral("as_found_within_tolerance"),
             r.asFound ? QJsonValue(asFoundWithinTolerance(r)) : QJsonValue());
    o.insert(QStringLiteral("left_as_found"), r.leftAsFound);
    o.insert(QStringLiteral("zero_hint"),
             r.zeroHint.isEmpty() ? QJsonValue() : QJsonValue(r.zeroHint.english));
    // runCalibration() does not fill this step in, so the key appears only when a caller has set
    // it.
    if (r.zeroStep) {
        QJsonObject z;
        z.insert(QStringLiteral("stored_us"),
                 r.zeroStep->storedUs ? number(*r.zeroStep->storedUs) : QJsonValue());
        z.insert(QStringLiteral("measured_us"),
                 r.zeroStep->measuredUs ? number(*r.zeroStep->measuredUs) : QJsonValue());
        z.insert(QStringLiteral("stored"), r.zeroStep->stored);
        z.insert(QStringLiteral("kept"), r.zeroStep->kept);
        o.insert(QStringLiteral("zero_step"), z);
    }
    if (r.temperatureCheck) {
        QJsonObject t;
        t.insert(QStringLiteral("thermometer"), r.temperatureCheck->thermometer);
        t.insert(QStringLiteral("reference_c"), number(r.temperatureCheck->referenceC));
        t.insert(QStringLiteral("transmitter_c"), number(r.temperatureCheck->transmitterC));
        t.insert(QStringLiteral("difference_c"), number(r.temperatureCheck->differenceC));
        t.insert(QStringLiteral("limit_c"), r.settings.temperatureLimitC);
        t.insert(QStringLiteral("beyond_limit"), r.temperatureCheck->beyondLimit);
        t.insert(QStringLiteral("accepted_beyond_limit"), r.temperatureCheck->acceptedBeyondLimit);
        o.insert(QStringLiteral("temperature_check"), t);
    } else {
        o.insert(QStringLiteral("temperature_check"), QJsonValue());
    }
    o.insert(QStringLiteral("note"), r.note);
    o.insert(QStringLiteral("technician"), r.technician);
    o.insert(QStringLiteral("place"), r.place);
    o.insert(QStringLiteral("customer"), r.customer);
    o.insert(QStringLiteral("measuring_point"), r.measuringPoint);
    o.insert(QStringLiteral("transmitter_serial"), r.transmitterSerial);
    o.insert(QStringLiteral("probe_serial"), r.probeSerial);
    o.insert(QStringLiteral("ambient_c"), r.ambientC ? number(*r.ambientC) : QJsonValue());
    o.insert(QStringLiteral("approver"), r.approver);
    o.insert(QStringLiteral("started"), r.started.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("finished"), r.finished.toString(Qt::ISODateWithMs));
    return o;
}

namespace {

// The settling's end as the result's problem; false when it gave no point to go on with.
bool takeSettling(CalibrationResult &r, const Settling &s, std::optional<CalibrationPoint> &point)
{
    switch (s.end) {
    case SettlingEnd::LinkFailed:
    case SettlingEnd::Stopped:
        r.failure = s.failure;
        // A stop through the callback brings no failure with it. Marking it as cancelled gives it
        // the same message as a cancelled request and makes failed() true for judge().
        if (!r.failure.failed())
            r.failure.error = FunctionError::Cancelled;
        r.problem =
            r.failure.error == FunctionError::Cancelled
                ? Bilingual{QStringLiteral("Přerušeno."), QStringLiteral("cancelled")}
                : Bilingual{QStringLiteral("Chyba komunikace při čtení (%1).").arg(r.failure.step),
                            QStringLiteral("the link failed during the readings (%1)")
                                .arg(r.failure.step)};
        return false;
    case SettlingEnd::NeverStable: {
        // missed() names the criteria that were not met, from the same settings the settling used.
        const Bilingual missed = s.status.missed(r.settings.stability);
        r.problem = {QStringLiteral("Měření se neustálilo za %1 s: %2.")
                         .arg(en(r.settings.timeoutS, 0), missed.czech),
                     QStringLiteral("the readings did not settle within %1 s: %2")
                         .arg(en(r.settings.timeoutS, 0), missed.english)};
        return false;
    }
    case SettlingEnd::Stable:
    case SettlingEnd::AcceptedEarly:
    case SettlingEnd::Unusable:
        // An unusable probe goes on as well: calibrationPoint() refuses its mean and words the
        // reason, so that explanation exists in one place.
        break;
    }
    const CalibrationPointResult p = calibrationPoint(r.standard, s);
    if (!p.point) {
        r.problem = p.problem;
        return false;
    }
    // Assigned on success alone, so a failed second settling leaves asLeft empty and asFound as it
    // was.
    point = p.point;
    return true;
}

} // namespace

// Gives Czech rich text for display, so it should not be used where plain text is expected. A
// stored zero that could not be read is said to be so rather than shown as 0.
QString zeroStepText(const ZeroStep &zero)
{
    const QChar sep = systemDecimalSeparator();
    QString text = zero.storedUs ? QStringLiteral("Uložená kalibrace nuly: <b>%1 µS</b>.")
                                       .arg(formatFixed(*zero.storedUs, 6, 3, sep))
                                 : QStringLiteral("Uloženou kalibraci nuly nelze přečíst.");
    if (zero.measuredUs)
        text += QStringLiteral(" Změřeno na vzduchu: <b>%1 µS</b>%2.")
                    .arg(formatFixed(*zero.measuredUs, 6, 3, sep),
                         zero.stored ? QStringLiteral(", uloženo") : QString());
    if (zero.kept)
        text += QStringLiteral(" Uložená nula ponechána.");
    text += QStringLiteral("<br>Nula je svod sondy a kabelu přes K_sondy v převodníku; bez ní "
                           "se svod započítá do konstanty.");
    return text;
}

// For callers that take the point themselves. Its sense is the reverse of takeSettling(): true
// means that the settling ended in a problem. An unusable probe gives false here and is refused
// later by calibrationPoint().
bool settlingEndProblem(CalibrationResult &r, const Settling &s)
{
    if (s.end == SettlingEnd::LinkFailed || s.end == SettlingEnd::Stopped) {
        r.failure = s.failure;
        r.problem = {QStringLiteral("Chyba komunikace (%1): nedokončeno.").arg(s.failure.step),
                     QStringLiteral("the link failed (%1)").arg(s.failure.step)};
        return true;
    }
    if (s.end == SettlingEnd::NeverStable) {
        const Bilingual missed = s.status.missed(r.settings.stability);
        r.problem = {QStringLiteral("Měření se neustálilo za %1 s: %2.")
                         .arg(cz(r.settings.timeoutS, 0), missed.czech),
                     QStringLiteral("the readings did not settle within %1 s: %2")
                         .arg(cz(r.settings.timeoutS, 0), missed.english)};
        return true;
    }
    return false;
}

// Both numbers are shown with seven digits, enough to make visible a difference that fewer digits
// would round away.
Bilingual asLeftConstantProblem(float inUse, float written)
{
    return {QStringLiteral("Převodník pracuje s konstantou %1, zapsána byla %2.")
                .arg(formatGeneral(inUse, 7, systemDecimalSeparator()),
                     formatGeneral(written, 7, systemDecimalSeparator())),
            QStringLiteral("the transmitter works with the constant %1, %2 was written")
                .arg(formatGeneral(inUse, 7, '.'), formatGeneral(written, 7, '.'))};
}

// Runs to its end on the calling thread, asking through feedback.confirm() and reporting through
// the callbacks of q. It gives back a result in all cases; how it went is in problem, failure and
// outcome.
CalibrationResult runCalibration(DeviceLink &link, OperationFeedback &feedback,
                                 const CalibrationRequest &q)
{
    CalibrationResult r;
    r.mode = q.mode;
    r.standard = q.standard;
    r.lot = q.lot;
    r.expiry = q.expiry;
    // Decided once at the start, so a run over midnight does not change its mind between the
    // question and the record.
    r.expired = isExpired(q.expiry, QDate::currentDate());
    r.port = q.port;
    r.technician = q.technician;
    r.place = q.place;
    r.customer = q.customer;
    r.measuringPoint = q.measuringPoint;
    r.transmitterSerial = q.transmitterSerial;
    r.probeSerial = q.probeSerial;
    r.ambientC = q.ambientC;
    r.approver = q.approver;
    r.settings = q.settings;
    r.started = QDateTime::currentDateTime();
    // Each return below goes through here, so that no result leaves without an end time and a
    // verdict. explainByZero() comes second because it needs the verdict.
    auto finish = [&] {
        r.finished = QDateTime::currentDateTime();
        judge(r);
        explainByZero(r);
        return r;
    };
    // The names are fixed keys for the caller, not texts to show; the callback may be left out.
    auto stage = [&](const char *name) {
        if (q.onStage)
            q.onStage(QString::fromLatin1(name));
    };

    // Read before the settling, so a dead link shows at once and not after the probe has been made
    // ready.
    const NoteReading note = readNote(link, feedback);
    if (note.failure.failed()) {
        r.failure = note.failure;
        r.problem = {
            QStringLiteral("Chyba komunikace při čtení poznámky."),
            QStringLiteral("the link failed reading the note (%1)").arg(note.failure.step)};
        return finish();
    }
    r.note = note.text.value_or(QString());

    SettlingControl control;
    // Neither stop nor acceptNow is given here, so a user's cancelling arrives as the failure of a
    // request.
    control.onReading = q.onReading;
    stage("as_found");
    if (!takeSettling(r, settle(link, feedback, q.mode, q.settings, control), r.asFound))
        return finish();
    // The constant before the write is the one the transmitter was working with during the
    // readings, not one read from EEPROM.
    r.kBefore = r.asFound->probeConstant;
    // Comes before the split by mode, since a wrong temperature spoils a check's deviation as much
    // as a new constant. Without a reference value the step is skipped, and the budget uses the
    // limit instead.
    if (q.referenceTemperatureC) {
        r.temperatureCheck =
            checkTemperature(q.thermometer, *q.referenceTemperatureC, r.asFound->temperatureC,
                             q.settings.temperatureLimitC);
        if (r.temperatureCheck->beyondLimit) {
            const Bilingual question =
                temperatureQuestion(*r.temperatureCheck, q.settings.temperatureLimitC);
            // A refusal sets a problem, so judge() leaves the run incomplete although the as-found
            // point stays in the result.
            if (!feedback.confirm(question.czech)) {
                r.problem = {QStringLiteral("Teplota převodníku je mimo mez proti referenčnímu "
                                            "teploměru: měření nepřijato."),
                             question.english +
                                 QStringLiteral("; not accepted (answer yes with -y to accept "
                                                "it)")};
                return finish();
            }
            r.temperatureCheck->acceptedBeyondLimit = true;
        }
    }
    // A check ends with the as-found point; no proposal is made and nothing is written.
    if (q.mode == CalibrationMode::Check)
        return finish();

    r.proposal = proposeConstant(*r.asFound, q.settings.maxChangePercent);
    if (!r.proposal->problem.isEmpty()) {
        r.problem = r.proposal->problem;
        return finish();
    }
    // Without leave to write, the proposal stays in the result for information and the transmitter
    // is unchanged.
    if (!q.write)
        return finish();
    // This question and the one on a large change both come before the first write, so a no to
    // either leaves the transmitter as it was found. They are asked one by one, since a yes to an
    // expired solution says nothing about the size of the change.
    if (r.expired && !feedback.confirm(expiredWriteQuestion(r.expiry).czech)) {
        r.problem = {QStringLiteral("Nová konstanta nebyla zapsána (roztok po datu "
                                    "použitelnosti)."),
                     expiredWriteQuestion(r.expiry).english +
                         QStringLiteral("; not written (answer yes with -y to write it)")};
        return finish();
    }
    if (r.proposal->beyondMaxChange &&
        !feedback.confirm(largeChangeQuestion(*r.proposal, q.settings.maxChangePercent).czech)) {
        r.problem = {QStringLiteral("Nová konstanta nebyla zapsána (změna nad povolenou mez)."),
                     largeChangeQuestion(*r.proposal, q.settings.maxChangePercent).english +
                         QStringLiteral("; not written (answer yes with -y to write it)")};
        return finish();
    }
    stage("write");
    // The same single is sent and then recorded as kAfter, which the exact comparison at the end
    // relies on.
    takeWrite(r, writeCalibratedConstant(link, feedback, r.proposal->kNew), r.proposal->kNew);
    if (!r.written)
        return finish();
    // The stored zero belongs to the old constant. Left alone, a zero of 2.5 µS would after a
    // change from 1.25 to 1.218 subtract 0.064 µS too much, and the as-left point would show it.
    // This has to follow the constant's write, and a zero of up to 1e-6 µS is left as it is.
    if (std::abs(r.proposal->zeroUs) > 1e-6) {
        r.zeroAdjustment = rescaleZeroCalibration(link, feedback, r.proposal->zeroUs,
                                                  r.proposal->kInUse, r.proposal->kNew);
        // The new constant is already in the transmitter at this point and is not taken back, so
        // kAfter stays set while the run ends as incomplete.
        if (!r.zeroAdjustment->written) {
            r.failure = r.zeroAdjustment->failure;
            r.problem = {QStringLiteral("Přepočtená kalibrace nuly se nezapsala (%1): platí "
                                        "nula změřená s K_sondy před.")
                             .arg(r.failure.step),
                         QStringLiteral("the rescaled zero calibration was not written (%1)")
                             .arg(r.failure.step)};
            return finish();
        }
    }

    stage("as_left");
    // The same criteria and the same standard as for the as-found point, so the two can be
    // compared.
    if (!takeSettling(r, settle(link, feedback, q.mode, q.settings, control), r.asLeft))
        return finish();
    // An exact comparison is right here: one single was sent, the other read back, and no
    // arithmetic lies between. It catches a transmitter still working with its old constant, for
    // instance when the reset after the write failed, which does not end the run by itself.
    if (r.asLeft->probeConstant != *r.kAfter) {
        r.problem = asLeftConstantProblem(r.asLeft->probeConstant, *r.kAfter);
    }
    return finish();
}

} // namespace tk4
