/*
 * Builds the work done on one port. Each factory captures its arguments by value and returns a
 * function that gets a PortContext, talks to the transmitter through that context's link and
 * feedback, and gathers what it learns in a Record. A finished job passes the record and the
 * failure to settle, then hands the record to report with an outcome. Reading and setting share
 * helpers that switch on the setting; a set also reads the old value if asked, and opens a logbook
 * entry before the write and finishes it after. The lambdas keep no state between ports, so what
 * belongs to a port lives in its context or on the lambda's stack.
 */
#include "jobs.h"

#include "comparator.h"
#include "configuration.h"
#include "liquidcoefficient.h"
#include "measuredvalues.h"
#include "memorymap.h"
#include "polarization.h"
#include "probeconstant.h"
#include "usernote.h"
#include "zerocalibration.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>

namespace tk4::cli {

namespace {

// Microsiemens typed, siemens sent: the typed single divided by the single 1,000,000, as the
// window's entries do it.
float siemensOf(float microsiemensTyped)
{
    // The f suffix keeps the division in single precision, and dividing is not the same as
    // multiplying by 0.000001f, which is itself rounded and can give a different last bit. 1413
    // typed gives the single nearest to 0.001413.
    return microsiemensTyped / 1000000.0f;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Shared by the single reading and the stream so that both use the same keys. It is called before
// the failure is looked at, so a failed reading passes through here too.
void addMeasuredValues(Record &r, const MeasuredValues &v)
{
    r.setSingle(QStringLiteral("rvod_ohm"), v.resistanceOhm);
    r.setMicrosiemens(QStringLiteral("conductance_us"), v.conductanceS);
    r.setMicrosiemens(QStringLiteral("conductivity_raw_us"), v.conductivityRawS);
    r.setSingle(QStringLiteral("temperature_c"), v.temperatureC);
    r.setMicrosiemens(QStringLiteral("conductivity_us"), v.conductivityS);
}

// The wall clock with its offset from UTC, to the second: 2024-06-11T10:15:00+02:00 (also
// +00:00 for UTC).
QString isoTime(const QDateTime &local)
{
    // The offset is in seconds. The sign is printed on its own, so the digits come from the
    // absolute value: -12600 s is 210 minutes, which gives "-03:30". Dividing the signed number
    // would put a minus into both fields.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Takes the limits in siemens, already converted, and turns the compensationOff flag round: the
// record says whether compensation is on. The keys match those readSetting gives for the range, so
// get and set can be compared.
Record rangeGroup(float startS, float endS, bool compensationOff, int sensor)
{
    Record g;
    g.setMicrosiemens(QStringLiteral("start_us"), startS);
    g.setMicrosiemens(QStringLiteral("end_us"), endS);
    g.set(QStringLiteral("compensation"), onOff(!compensationOff));
    g.set(QStringLiteral("sensor"), sensorName(sensor));
    return g;
}

// For the jobs that call exchange themselves rather than through a function of the modules. A
// report that is ok leaves the failure at its defaults; otherwise the step is named from the
// command, address and count alone, without the request's data.
FunctionFailure linkFailure(const ExchangeReport &report)
{
    FunctionFailure f;
    if (!report.ok()) {
        f.error = FunctionError::Link;
        f.outcome = report.outcome;
        f.step = stepName({report.command, report.address, report.count, {}});
    }
    return f;
}

// For jobs that find a stop requested before their exchange, so that the record is still settled
// and reported although nothing was sent.
FunctionFailure cancelled()
{
    FunctionFailure f;
    f.error = FunctionError::Cancelled;
    return f;
}

// Adds the setting's key to the record when its value arrived and returns the reading's failure,
// if there was one. The two are independent: a reading can leave a value and still report a
// failure. The all flag matters only to the comparator.
FunctionFailure readSetting(Setting setting, PortContext &c, Record &r, bool all)
{
    DeviceLink &link = c.link();
    WorkerFeedback &fb = c.feedback();
    const QString key = settingKey(setting);
    switch (setting) {
    case Setting::Range: {
        const ConfigurationReading v = readConfiguration(link, fb);
        // The start limit decides whether the group appears. Compensation or a sensor that did not
        // arrive is then given as JSON null, so a reader of the record can tell "not read" from
        // "off".
        if (v.rangeStartS) {
            Record g;
            g.setMicrosiemens(QStringLiteral("start_us"), v.rangeStartS);
            g.setMicrosiemens(QStringLiteral("end_us"), v.rangeEndS);
            g.set(QStringLiteral("compensation"),
                  v.compensationOff ? QJsonValue(onOff(!*v.compensationOff)) : QJsonValue());
            // A sensor byte of no known type is given as its number.
            g.set(QStringLiteral("sensor"), v.sensor()     ? QJsonValue(sensorName(*v.sensor()))
                                            : v.sensorByte ? QJsonValue(int(*v.sensorByte))
                                                           : QJsonValue());
            r.setGroup(key, g);
        }
        return v.failure;
    }
    case Setting::ProbeConstant: {
        const ProbeConstantReading v = readProbeConstant(link, fb);
        if (v.value)
            r.setSingle(key, v.value);
        return v.failure;
    }
    case Setting::Coefficient: {
        const LiquidCoefficientReading v = readLiquidCoefficient(link, fb);
        if (v.value)
            r.setSingle(key, v.value);
        return v.failure;
    }
    case Setting::Comparator: {
        const ComparatorReading v = readComparator(link, fb);
        // When everything is asked for, a transmitter without a switching output is a normal case:
        // the key says "absent" and an empty failure lets getJob go on to the next setting. Asked
        // for without the all flag, the same answer is returned as a failure.
        if (v.failure.error == FunctionError::NoSwitchingOutput && all) {
            r.set(key, QStringLiteral("absent"));
            return {};
        }
        // The group depends on the state having been read; a delay that is missing becomes null
        // rather than 0, which would be a valid delay.
        if (v.enabled) {
            Record g;
            g.set(QStringLiteral("state"), onOff(*v.enabled));
            g.setMicrosiemens(QStringLiteral("on_us"), v.onLimitS);
            g.setMicrosiemens(QStringLiteral("off_us"), v.offLimitS);
            g.set(QStringLiteral("on_delay_s"),
                  v.onDelayS ? QJsonValue(*v.onDelayS) : QJsonValue());
            g.set(QStringLiteral("off_delay_s"),
                  v.offDelayS ? QJsonValue(*v.offDelayS) : QJsonValue());
            r.setGroup(key, g);
        }
        return v.failure;
    }
    case Setting::ZeroCalibration: {
        // The transmitter uses the first of the four equal floats.
        const StoredZeroCalibration v = readStoredZeroCalibration(link, fb);
        if (v.cells)
            r.setMicrosiemens(key, (*v.cells)[0]);
        return v.failure;
    }
    case Setting::Polarization: {
        const PolarizationReading v = readPolarization(link, fb);
        if (v.on)
            r.set(key, onOff(*v.on));
        return v.failure;
    }
    case Setting::Note: {
        const NoteReading v = readNote(link, fb);
        if (v.text)
            r.set(key, *v.text);
        return v.failure;
    }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration, and it
    // counts as no failure.
    return {};
}

// The setting as the transmitter holds it before the write, as the logbook keeps it; empty
// when it could not be read (unknown).
QJsonObject valueBefore(Setting setting, PortContext &c)
{
    // Reads through the same functions as readSetting but returns no failure: a setting that
    // cannot be read simply leaves its group out, and the caller goes on with the write.
    DeviceLink &link = c.link();
    WorkerFeedback &fb = c.feedback();
    QJsonObject out;
    switch (setting) {
    case Setting::Range: {
        const ConfigurationReading v = readConfiguration(link, fb);
        // All four parts are needed here, while readSetting is content with the start limit:
        // ConfigurationSetting has no way to mark a part as unread, so an incomplete reading would
        // put made-up values in the logbook.
        if (v.rangeStartS && v.rangeEndS && v.compensationOff && v.sensorByte) {
            ConfigurationSetting s;
            s.rangeStartS = *v.rangeStartS;
            s.rangeEndS = *v.rangeEndS;
            s.compensationOff = *v.compensationOff;
            // A sensor byte of no known type is kept as its plain number, so the logbook still
            // shows what the transmitter held.
            s.sensor = v.sensor().value_or(int(*v.sensorByte));
            out.insert(logbook::group::Range, logbook::rangeValue(s));
        }
        break;
    }
    case Setting::ProbeConstant: {
        const ProbeConstantReading v = readProbeConstant(link, fb);
        if (v.value)
            out.insert(logbook::group::ProbeConstant, logbook::probeConstantValue(*v.value));
        break;
    }
    case Setting::Coefficient: {
        const LiquidCoefficientReading v = readLiquidCoefficient(link, fb);
        if (v.value)
            out.insert(logbook::group::Coefficient, logbook::coefficientValue(*v.value));
        break;
    }
    case Setting::Comparator: {
        const ComparatorReading v = readComparator(link, fb);
        // Having no switching output is a known state, not an unknown one, so it is logged as
        // "absent" instead of leaving the group out.
        if (v.failure.error == FunctionError::NoSwitchingOutput) {
            out.insert(logbook::group::Comparator, QStringLiteral("absent"));
        } else if (v.enabled) {
            ComparatorSetting s;
            s.enable = *v.enabled;
            s.onLimitS = v.onLimitS.value_or(0.0f);
            s.offLimitS = v.offLimitS.value_or(0.0f);
            s.onDelayS = quint8(v.onDelayS.value_or(0));
            s.offDelayS = quint8(v.offDelayS.value_or(0));
            out.insert(logbook::group::Comparator, logbook::comparatorValue(s));
        }
        break;
    }
    case Setting::ZeroCalibration: {
        const StoredZeroCalibration v = readStoredZeroCalibration(link, fb);
        if (v.cells)
            out.insert(logbook::group::ZeroCalibration,
                       logbook::zeroCalibrationValue((*v.cells)[0]));
        break;
    }
    case Setting::Polarization: {
        const PolarizationReading v = readPolarization(link, fb);
        if (v.on)
            out.insert(logbook::group::Polarization, logbook::polarizationValue(*v.on));
        break;
    }
    case Setting::Note: {
        const NoteReading v = readNote(link, fb);
        if (v.text)
            out.insert(logbook::group::Note, logbook::noteField(*v.text));
        break;
    }
    }
    // What the read told is no failure of the write that follows.
    fb.clear();
    return out;
}

// Returned by applySet in place of calling the write function, so the setting's write is not sent.
FunctionFailure logbookRefused()
{
    FunctionFailure f;
    f.error = FunctionError::LogbookNotStored;
    return f;
}

// Each case keeps the same order: put the value into the record, start the entry, give up if the
// logbook refused, then write. The record is filled first so that setJob can still show what was
// asked for when the write fails. The entry goes back through the reference, because setJob has to
// finish it with the result.
FunctionFailure applySet(const SetRequest &q, PortContext &c, Record &r,
                         std::unique_ptr<logbook::LoggedOperation> &entry,
                         const QJsonObject &before, const QString &transmitter)
{
    DeviceLink &link = c.link();
    WorkerFeedback &fb = c.feedback();
    const QString key = settingKey(q.setting);
    // Set by the start lambda and therefore tested after each call of it. An entry that could not
    // be stored stops the write only if requireLogbook() is true; otherwise the write goes ahead
    // without it.
    bool refused = false;
    // The entry is stored as started right before the function's first request.
    auto start = [&](const char *operation, const QString &group, const QJsonValue &value) {
        QJsonObject written;
        written.insert(group, value);
        // The operation names hold Czech letters as plain char literals, so they are decoded as
        // UTF-8; a Latin-1 conversion would garble them.
        entry = c.startEntry(QString::fromUtf8(operation), written, before, transmitter);
        refused = requireLogbook() && !entry->stored();
    };
    switch (q.setting) {
    case Setting::Range: {
        ConfigurationSetting s;
        // Converted once: the same two singles go to the record, the logbook and the transmitter,
        // so the three cannot differ by rounding.
        s.rangeStartS = siemensOf(q.startUs);
        s.rangeEndS = siemensOf(q.endUs);
        r.setGroup(key, rangeGroup(s.rangeStartS, s.rangeEndS, q.compensationOff, q.sensor));
        s.compensationOff = q.compensationOff;
        s.sensor = q.sensor;
        start("Zápis konfigurace", logbook::group::Range, logbook::rangeValue(s));
        if (refused)
            return logbookRefused();
        return writeConfiguration(link, fb, s);
    }
    case Setting::ProbeConstant:
        r.setSingle(key, q.number);
        start("Zápis K_sondy", logbook::group::ProbeConstant,
              logbook::probeConstantValue(q.number));
        if (refused)
            return logbookRefused();
        return writeProbeConstant(link, fb, q.number);
    case Setting::Coefficient:
        r.setSingle(key, q.number);
        start("Zápis koeficientu", logbook::group::Coefficient,
              logbook::coefficientValue(q.number));
        if (refused)
            return logbookRefused();
        return writeLiquidCoefficient(link, fb, q.number);
    case Setting::Comparator: {
        ComparatorSetting s;
        // Switching off sets nothing but the enable flag; limits and delays stay at the defaults
        // of ComparatorSetting, and the record gets the plain word "off" instead of a group.
        if (q.off) {
            r.set(key, QStringLiteral("off"));
            s.enable = false;
            start("Zápis komparátoru", logbook::group::Comparator, logbook::comparatorValue(s));
            if (refused)
                return logbookRefused();
            return writeComparator(link, fb, s);
        }
        Record g;
        g.set(QStringLiteral("state"), QStringLiteral("on"));
        g.setMicrosiemens(QStringLiteral("on_us"), siemensOf(q.number));
        g.setMicrosiemens(QStringLiteral("off_us"), siemensOf(q.offUs));
        g.set(QStringLiteral("on_delay_s"), q.onDelayS);
        g.set(QStringLiteral("off_delay_s"), q.offDelayS);
        r.setGroup(key, g);
        s.enable = true;
        s.onLimitS = siemensOf(q.number);
        s.offLimitS = siemensOf(q.offUs);
        s.onDelayS = q.onDelayS;
        s.offDelayS = q.offDelayS;
        start("Zápis komparátoru", logbook::group::Comparator, logbook::comparatorValue(s));
        if (refused)
            return logbookRefused();
        return writeComparator(link, fb, s);
    }
    case Setting::ZeroCalibration:
        switch (q.zero) {
        case SetRequest::Zero::Value:
            r.setMicrosiemens(key, siemensOf(q.number));
            start("Uložení kalibrace nuly", logbook::group::ZeroCalibration,
                  logbook::zeroCalibrationValue(siemensOf(q.number)));
            if (refused)
                return logbookRefused();
            return storeZeroCalibration(link, fb, siemensOf(q.number));
        case SetRequest::Zero::Measure: {
            // As "Spustit kalibraci" followed by "Uložit hodnoty": the zero error measured
            // now, stored as read.
            r.set(key, QStringLiteral("measure"));
            // This exchange comes before the entry is started. If no value is measured, the job
            // ends with the measurement's failure, no entry exists, and the key still says
            // "measure", which setJob then shows as the request.
            const ZeroCalibrationReading z = measureZeroCalibration(link, fb);
            if (!z.valueS)
                return z.failure;
            r.setMicrosiemens(key, z.valueS);
            start("Uložení kalibrace nuly", logbook::group::ZeroCalibration,
                  logbook::zeroCalibrationValue(*z.valueS));
            if (refused)
                return logbookRefused();
            return storeZeroCalibration(link, fb, *z.valueS);
        }
        case SetRequest::Zero::Clear:
            // Clearing has its own logbook value and its own write function, so it is kept apart
            // from storing a typed 0, although the record shows 0 for both.
            r.setMicrosiemens(key, 0.0f);
            start("Vynulování kalibrace nuly", logbook::group::ZeroCalibration,
                  logbook::zeroCalibrationCleared());
            if (refused)
                return logbookRefused();
            return clearZeroCalibration(link, fb);
        }
        return {};
    case Setting::Polarization:
        r.set(key, onOff(q.on));
        start("Zápis kompenzace polarizace", logbook::group::Polarization,
              logbook::polarizationValue(q.on));
        if (refused)
            return logbookRefused();
        return writePolarization(link, fb, q.on);
    case Setting::Note:
        r.set(key, q.text);
        start("Zápis poznámky", logbook::group::Note, logbook::noteField(q.text));
        if (refused)
            return logbookRefused();
        return writeNote(link, fb, q.text);
    }
    return {};
}

} // namespace

// Gives the question to confirm before a write, or nullopt when the setting is written without
// asking. It looks at the request alone and touches no port.
std::optional<QString> questionOf(const SetRequest &request)
{
    switch (request.setting) {
    case Setting::Range:
        return QStringLiteral("Opravdu chcete uložit kalibrační data?");
    case Setting::ZeroCalibration:
        if (request.zero == SetRequest::Zero::Clear)
            return QStringLiteral("Opravdu chcete vynulovat minulou kalibraci?");
        return QStringLiteral("Opravdu chcete uložit kalibrační data?");
    // Only switching the comparator off is asked about; new limits and delays are written without
    // a question.
    case Setting::Comparator:
        if (request.off)
            return QStringLiteral("Opravdu se má vypnout mezní komparátor?");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// One reading, one record. The record is reported also when the reading failed, with the failure
// settled into it and mapped to the outcome.
PortJob readJob()
{
    return [](PortContext &c) {
        c.feedback().clear();
        const MeasuredValues v = readMeasuredValues(c.link(), c.feedback(), ReadingKind::Single);
        Record r = c.record();
        addMeasuredValues(r, v);
        c.settle(r, v.failure);
        c.report(r, PortContext::outcomeOf(v.failure));
    };
}

// A count of 0 means no limit. The stream ends after the last counted reading, after the first one
// that fails (which is still reported), or when a stop is requested, in which case no further
// record is reported.
PortJob watchJob(qint64 intervalMs, int count)
{
    return [intervalMs, count](PortContext &c) {
        QElapsedTimer clock;
        clock.start();
        for (int k = 0; count == 0 || k < count; ++k) {
            if (c.stopRequested())
                return;
            // Taken before the exchange, so the record's time is when the reading began, not when
            // the answer came.
            const QDateTime at = QDateTime::currentDateTime();
            c.feedback().clear();
            const MeasuredValues v =
                readMeasuredValues(c.link(), c.feedback(), ReadingKind::Repeated);
            // A reading cut short by Ctrl+C is no reading: the stream ends with the one before.
            if (v.failure.error == FunctionError::Cancelled)
                return;
            Record r = c.record();
            r.set(QStringLiteral("time"), isoTime(at));
            addMeasuredValues(r, v);
            c.settle(r, v.failure);
            c.report(r, PortContext::outcomeOf(v.failure));
            // Tested before the wait, so the job does not sit through one more interval after its
            // last reading: with a count of 3 it returns at k = 2.
            if (!v.ok() || (count != 0 && k + 1 == count))
                return;
            // The next reading at the next multiple of the interval from the first one: a
            // reading that took longer than the interval lets the moments it covered pass.
            const qint64 elapsed = clock.elapsed();
            // With an interval of 1000 ms, 2300 ms elapsed gives (2 + 1) * 1000 = 3000, a wait of
            // 700 ms. Counting from the first reading keeps delays from adding up. An interval of
            // 0 must not reach the division; next is then the elapsed time itself and the wait is
            // 0.
            const qint64 next = intervalMs > 0 ? (elapsed / intervalMs + 1) * intervalMs : elapsed;
            if (!c.wait(next - elapsed))
                return;
        }
    };
}

// Puts all the settings into one record. The first failure ends the loop, but the values read
// before it stay in the record and are reported together with the failure.
PortJob getJob(const QList<Setting> &settings, bool all)
{
    return [settings, all](PortContext &c) {
        Record r = c.record();
        FunctionFailure failure;
        for (Setting s : settings) {
            // Cleared for each setting, so messages from an earlier one are not reported with the
            // failure of a later one.
            c.feedback().clear();
            failure = readSetting(s, c, r, all);
            if (failure.failed())
                break;
        }
        c.settle(r, failure);
        c.report(r, PortContext::outcomeOf(failure));
    };
}

// The order matters: the old value has to be read before applySet overwrites it, the entry is
// finished with the write's result, and the requested value is renamed before it is merged into
// the port's record.
PortJob setJob(const SetRequest &request)
{
    return [request](PortContext &c) {
        c.feedback().clear();
        Record r = c.record();
        // The setting's key holds the value written; a value that failed to be written is
        // only what was requested.
        Record asked;
        // Stays null when applySet returns before starting an entry, as after a zero error that
        // could not be measured; hence the test before finish.
        std::unique_ptr<logbook::LoggedOperation> entry;
        // The value before, and (without --tag) the note that names the transmitter, each
        // read once before the write.
        QJsonObject before;
        // A tag that was given wins. The transmitter's note is used only when the tag is empty,
        // and only if the old value is to be read and the service logbook is there.
        QString transmitter = transmitterTag();
        if (request.readBefore && c.serviceLogbook()) {
            before = valueBefore(request.setting, c);
            if (transmitter.isEmpty()) {
                // True when the setting being written is the note itself and it was read: its text
                // is taken from the old value, which spares a second read of the same cells.
                if (before.contains(logbook::group::Note)) {
                    transmitter = before.value(logbook::group::Note)
                                      .toObject()
                                      .value(QStringLiteral("text"))
                                      .toString()
                                      .trimmed();
                } else {
                    const NoteReading note = readNote(c.link(), c.feedback());
                    // A message from this extra read must not end up in the record of the write
                    // that follows.
                    c.feedback().clear();
                    if (note.text)
                        transmitter = note.text->trimmed();
                }
            }
        }
        const FunctionFailure failure = applySet(request, c, asked, entry, before, transmitter);
        // With no messages the index is -1, and value() then gives an empty string where at() or
        // last() would be out of range.
        if (entry)
            entry->finish(failure,
                          c.feedback().messages().value(c.feedback().messages().size() - 1));
        if (failure.failed())
            asked.rename(settingKey(request.setting), QStringLiteral("requested"));
        r.merge(asked);
        c.settle(r, failure);
        c.report(r, PortContext::outcomeOf(failure));
    };
}

// Sends the request as it was given, in a single call of exchange and without a logbook entry. The
// outcome and the attempts are recorded in any case, the answer's bytes only when the exchange was
// ok.
PortJob rawJob(const Request &request)
{
    return [request](PortContext &c) {
        c.feedback().clear();
        Record r = c.record();
        r.set(QStringLiteral("command"), commandName(request.command));
        r.set(QStringLiteral("address"), request.address);
        r.set(QStringLiteral("count"), request.count);
        // The exchange is not given the feedback, so a stop request is looked at here, before
        // anything is sent.
        if (c.stopRequested()) {
            c.settle(r, cancelled());
            c.report(r, PortOutcome::Cancelled);
            return;
        }
        const ExchangeReport report = c.link().exchange(request);
        r.set(QStringLiteral("outcome"), outcomeKey(report.outcome));
        r.set(QStringLiteral("attempts"), report.attemptsUsed());
        if (report.ok()) {
            // The answer's byte count holds the two status bytes; the payload follows them.
            const int payload = qMax(0, int(c.link().rx().RxByteCount) - 2);
            // The bytes are read as unsigned: where char is signed, a status of 0x80 would
            // otherwise come out as -128 instead of 128.
            r.set(QStringLiteral("response_code"), int(quint8(report.data.at(0))));
            r.set(QStringLiteral("device_status"), int(quint8(report.data.at(1))));
            // Cut to the count worked out above and written as upper-case hex without separators:
            // the bytes 10 and 255 become "0AFF". A received count of 7 leaves 5 payload bytes;
            // one below 2 leaves none, thanks to qMax.
            r.set(QStringLiteral("data"),
                  QString::fromLatin1(report.payload().left(payload).toHex().toUpper()));
        }
        const FunctionFailure failure = linkFailure(report);
        c.settle(r, failure);
        c.report(r, PortContext::outcomeOf(failure));
    };
}

// One attempt and a fixed timeout limit how long a port with nothing on it keeps the search
// waiting. Both are set on the port's link and are not put back here, so they hold for whatever
// uses that link afterwards.
PortJob findJob()
{
    return [](PortContext &c) {
        c.link().setAttempts(1);
        c.link().setResponseTimeout(600);
        c.feedback().clear();
        Record r = c.record();
        if (c.stopRequested()) {
            c.settle(r, cancelled());
            c.report(r, PortOutcome::Cancelled);
            return;
        }
        // The first 20 bytes of the note: harmless to read, and often enough to tell the
        // transmitters on a bench apart.
        const ExchangeReport report =
            c.link().exchange(Request::read(Command::ReadEEPROM, cells::eeprom::UserNote, 20));
        if (report.ok())
            r.set(QStringLiteral("note_start"), noteText(report.payload().left(20)));
        const FunctionFailure failure = linkFailure(report);
        c.settle(r, failure);
        // A link failure means here that no transmitter was found, so it is reported as NotFound
        // instead of going through outcomeOf; the settled record still carries the failure itself.
        c.report(r, failure.failed() ? PortOutcome::NotFound : PortOutcome::Ok);
    };
}

// The ports' jobs share one backend, and the captured shared_ptr keeps it alive until the last
// copy of the job is gone. The paths are matched to the ports by index, so the list must be in the
// same order as the ports.
PortJob fileJob(std::shared_ptr<ConfigurationFileBackend> backend,
                const FileCommandRequest &request, const QStringList &paths)
{
    return [backend, request, paths](PortContext &c) {
        c.feedback().clear();
        Record r = c.record();
        const QString path = paths.value(c.index());
        r.set(QStringLiteral("file"), path);
        QJsonObject file;
        file.insert(QStringLiteral("file"), path);
        std::unique_ptr<logbook::LoggedOperation> entry;
        // Only restore changes the transmitter, so its entry is started before the backend runs
        // and finished afterwards. Save and compare are recorded in one step once their result is
        // known.
        if (request.command == FileCommand::Restore) {
            // With --only range the entry holds ["range"], without --only the word "all". As "all"
            // alone does not say whether the probe constant and the zero calibration were
            // included, that flag is logged beside it.
            file.insert(QStringLiteral("groups"),
                        request.only.isEmpty()
                            ? QJsonValue(QStringLiteral("all"))
                            : QJsonValue(QJsonArray::fromStringList(request.only)));
            file.insert(QStringLiteral("include_calibration"), request.includeCalibration);
            entry = c.startEntry(QStringLiteral("Obnovení z konfigurace"), file);
        }
        const FileCommandResult result = backend->run(request, path, c.link(), c.feedback());
        for (const QString &line : result.notes)
            c.note(line);
        r.merge(result.fields);
        const QString lastMessage =
            c.feedback().messages().value(c.feedback().messages().size() - 1);
        if (entry) {
            const QJsonObject fields = result.fields.toJson();
            QJsonObject after;
            // Copies the lists of what became of the settings, as far as the backend supplied
            // them; a key it left out stays out of the entry instead of appearing as null.
            for (const char *k : {"written", "partly_written", "not_written", "different_after"}) {
                if (fields.contains(QLatin1String(k)))
                    after.insert(QLatin1String(k), fields.value(QLatin1String(k)));
            }
            entry->setResult(after);
            entry->finish(result.failure, lastMessage);
        } else {
            const QJsonObject fields = result.fields.toJson();
            for (const char *k : {"different", "unread"}) {
                if (fields.contains(QLatin1String(k)))
                    file.insert(QLatin1String(k), fields.value(QLatin1String(k)));
            }
            c.recordEntry(request.command == FileCommand::Save
                              ? QStringLiteral("Uložení konfigurace")
                              : QStringLiteral("Porovnání konfigurace"),
                          file, {}, result.failure);
        }
        // The failure is settled even when the outcome below becomes Differs, so the record still
        // tells why a restore failed.
        c.settle(r, result.failure);
        // A difference counts as one, also when it fails the command (a restore's read-back).
        const PortOutcome outcome = result.differs ? PortOutcome::Differs
                                    : result.failure.failed()
                                        ? PortContext::outcomeOf(result.failure)
                                        : PortOutcome::Ok;
        c.report(r, outcome);
    };
}

// Describes a port from the listing alone, with no context or link, so ok is plainly true here. A
// port without a USB id gets null for vid_pid, while the other texts are passed on as they are.
Record portRecord(const ListedPort &e)
{
    Record r;
    r.set(QStringLiteral("port"), e.port.device);
    r.set(QStringLiteral("ok"), true);
    r.set(QStringLiteral("description"), e.port.description);
    r.set(QStringLiteral("manufacturer"), e.port.manufacturer);
    r.set(QStringLiteral("serial_number"), e.port.serialNumber);
    r.set(QStringLiteral("vid_pid"),
          e.port.usbId.isEmpty() ? QJsonValue() : QJsonValue(e.port.usbId));
    r.set(QStringLiteral("com"), QJsonArray::fromStringList(e.com));
    return r;
}

} // namespace tk4::cli
