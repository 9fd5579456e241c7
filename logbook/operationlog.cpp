/*
 * Turns what is sent to or read from a transmitter into JSON values, keeps the latest of them per
 * device, and carries one logged operation from its start to its outcome. Small field builders put
 * a number next to its device bytes, group builders combine those fields, and configurationValues
 * gathers the groups that were read. TransmitterMemory holds values in that same shape, keyed by
 * device and group. LoggedOperation hands its entry to the logbook when constructed and again on
 * finish, which its destructor calls if nobody else did.
 */
#include "operationlog.h"

#include "devicefloat.h"
#include "serialportcatalog.h"
#include "windows1250.h"

#include <QJsonArray>

#include <charconv>

namespace tk4::logbook {

namespace {

QJsonValue shortest(double value, bool single)
{
    // JSON has no number for infinity or NaN, so these are kept as text such as "inf".
    if (!std::isfinite(value))
        return QString::number(value);
    char buffer[64];
    // A single widened to double would show its rounding: 1.1f is 1.10000002384... as a double.
    // Formatting it as a float gives "1.1", which is then parsed as the double 1.1. to_chars
    // writes no terminating NUL, so the length comes from result.ptr.
    const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, float(value))
                               : std::to_chars(buffer, buffer + sizeof buffer, value);
    // The shortest text that reads back to the same number, as a JSON number.
    return QString::fromLatin1(buffer, int(result.ptr - buffer)).toDouble();
}

} // namespace

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QJsonObject singleField(float sent, double shown, const QString &unit)
{
    const DeviceFloat d = singleToDeviceBytes(sent);
    QJsonObject o;
    // The value counts as a single when narrowing it to float loses nothing: 1.25 passes, while
    // the double 0.1 does not and keeps its own digits.
    o.insert(QStringLiteral("value"), shortest(shown, double(float(shown)) == shown));
    if (!unit.isEmpty())
        o.insert(QStringLiteral("unit"), unit);
    o.insert(QStringLiteral("device_bytes"),
             hexBytes(QByteArray(reinterpret_cast<const char *>(d.data()), int(d.size()))));
    return o;
}

// The number and the bytes use different units: for 1.25e-6 S "value" is 1.25 in µS, while
// "device_bytes" still encodes the siemens that were sent.
QJsonObject conductivityField(float siemens)
{
    // The microsiemens as the single the user typed: the sent single times 10^6, shown by its
    // shortest text.
    const float micro = siemens * 1000000.0f;
    QJsonObject o = singleField(siemens, double(micro), QStringLiteral("µS"));
    o.insert(QStringLiteral("value"), shortest(micro, true));
    return o;
}

QJsonObject noteField(const QString &text)
{
    QByteArray bytes = encodeWindows1250(text.left(60));
    // Shorter notes are filled with blanks, so an empty text gives sixty bytes of 20; the last
    // argument also cuts anything longer than 60 bytes.
    bytes = bytes.leftJustified(60, ' ', true);
    QJsonObject o;
    o.insert(QStringLiteral("text"), text.left(60));
    o.insert(QStringLiteral("bytes"), hexBytes(bytes));
    return o;
}

QString groupOf(ConfigGroup g)
{
    switch (g) {
    case ConfigGroup::Configuration:
        return group::Range;
    case ConfigGroup::Polarization:
        return group::Polarization;
    case ConfigGroup::ProbeConstant:
        return group::ProbeConstant;
    case ConfigGroup::LiquidCoefficient:
        return group::Coefficient;
    case ConfigGroup::Comparator:
        return group::Comparator;
    case ConfigGroup::ZeroCalibration:
        return group::ZeroCalibration;
    case ConfigGroup::Note:
        return group::Note;
    }
    // Reached only by a value outside the cases above, which gets an empty name. The switch has no
    // default, so compilers that warn about unhandled enumerators can point to a new group.
    return {};
}

// The sensor number is the index into the table, so the order of names matters: 0 is "Pt1000", 4
// is "Ni5000(6180)". A number outside 0 to 4 is shown as digits, and the bound must grow with the
// table.
QString sensorText(int sensor)
{
    static const char *const names[] = {"Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)",
                                        "Ni5000(6180)"};
    return sensor >= 0 && sensor < 5 ? QString::fromLatin1(names[sensor]) : QString::number(sensor);
}

QJsonObject rangeValue(const ConfigurationSetting &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("start"), conductivityField(s.rangeStartS));
    o.insert(QStringLiteral("end"), conductivityField(s.rangeEndS));
    o.insert(QStringLiteral("compensation"),
             s.compensationOff ? QStringLiteral("off") : QStringLiteral("on"));
    o.insert(QStringLiteral("sensor"), sensorText(s.sensor));
    return o;
}

QJsonObject probeConstantValue(float constant)
{
    return singleField(constant, constant);
}

QJsonObject coefficientValue(float coefficient)
{
    return singleField(coefficient, coefficient, QStringLiteral("%/°C"));
}

// With the comparator off the object holds only "state": "off"; limits and delays are left out, so
// a reader must not expect those keys.
QJsonObject comparatorValue(const ComparatorSetting &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("state"), s.enable ? QStringLiteral("on") : QStringLiteral("off"));
    if (s.enable) {
        o.insert(QStringLiteral("on_limit"), conductivityField(s.onLimitS));
        o.insert(QStringLiteral("off_limit"), conductivityField(s.offLimitS));
        o.insert(QStringLiteral("on_delay_s"), int(s.onDelayS));
        o.insert(QStringLiteral("off_delay_s"), int(s.offDelayS));
    }
    return o;
}

QJsonObject zeroCalibrationValue(float valueS)
{
    QJsonObject o = conductivityField(valueS);
    o.insert(QStringLiteral("cells"), 4);
    return o;
}

// The bytes of all four cells stand in one string here, so there is no "cells" key as in
// zeroCalibrationValue.
QJsonObject zeroCalibrationCleared()
{
    QJsonObject o;
    o.insert(QStringLiteral("value"), 0);
    o.insert(QStringLiteral("unit"), QStringLiteral("µS"));
    o.insert(QStringLiteral("device_bytes"), hexBytes(QByteArray(16, '\0')));
    return o;
}

QJsonValue polarizationValue(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// A group that was not read is left out instead of being stored as empty. Each read() test must
// come before its value is dereferenced.
QJsonObject configurationValues(const TransmitterConfiguration &c, const QList<ConfigGroup> &groups)
{
    auto wanted = [&](ConfigGroup g) { return groups.isEmpty() || groups.contains(g); };
    QJsonObject o;
    if (wanted(ConfigGroup::Configuration) && c.configuration.read())
        o.insert(group::Range, rangeValue(*c.configuration.value));
    if (wanted(ConfigGroup::Polarization) && c.polarization.read())
        o.insert(group::Polarization, polarizationValue(c.polarization.value->on));
    if (wanted(ConfigGroup::ProbeConstant) && c.probeConstant.read())
        o.insert(group::ProbeConstant, probeConstantValue(c.probeConstant.value->stored));
    if (wanted(ConfigGroup::LiquidCoefficient) && c.liquidCoefficient.read())
        o.insert(group::Coefficient, coefficientValue(c.liquidCoefficient.value->coefficient));
    if (wanted(ConfigGroup::Comparator) && c.comparator.read()) {
        const ComparatorGroup &k = *c.comparator.value;
        // A transmitter without a comparator gives the plain string "absent", which differs from a
        // fitted one that is off, an object with "state": "off".
        o.insert(group::Comparator,
                 k.fitted ? QJsonValue(comparatorValue(k.setting)) : QStringLiteral("absent"));
    }
    if (wanted(ConfigGroup::ZeroCalibration) && c.zeroCalibration.read())
        o.insert(group::ZeroCalibration, zeroCalibrationValue(c.zeroCalibration.value->cellsS[0]));
    if (wanted(ConfigGroup::Note) && c.note.read())
        o.insert(group::Note, noteField(c.note.value->text));
    return o;
}

QString portByIdName(const QString &device)
{
    return stableDeviceName(device);
}

// The device's object is created on first use; a group already there is replaced and the other
// groups stay.
void TransmitterMemory::remember(const QString &device, const QString &group,
                                 const QJsonValue &value)
{
    m_values[device].insert(group, value);
}

// The note is kept twice: as full text for note(), and as a field cut to 60 characters for
// known().
void TransmitterMemory::rememberNote(const QString &device, const QString &note)
{
    m_notes.insert(device, note);
    remember(device, group::Note, noteField(note));
}

// Merges into what is known: groups missing from this reading keep their earlier values.
void TransmitterMemory::rememberConfiguration(const QString &device,
                                              const TransmitterConfiguration &config)
{
    const QJsonObject values = configurationValues(config);
    for (auto it = values.begin(); it != values.end(); ++it)
        remember(device, it.key(), it.value());
    if (config.note.read())
        m_notes.insert(device, config.note.value->text);
}

// An unknown device gives an empty object, and a requested group that is not known is omitted, not
// set to null.
QJsonObject TransmitterMemory::known(const QString &device, const QStringList &groups) const
{
    const QJsonObject all = m_values.value(device);
    if (groups.isEmpty())
        return all;
    QJsonObject out;
    for (const QString &g : groups) {
        if (all.contains(g))
            out.insert(g, all.value(g));
    }
    return out;
}

void TransmitterMemory::forget(const QString &device)
{
    m_values.remove(device);
    m_notes.remove(device);
}

// Every error other than None and Cancelled counts as Failed, including ones added later.
Outcome outcomeOf(const FunctionFailure &failure)
{
    switch (failure.error) {
    case FunctionError::None:
        return Outcome::Done;
    case FunctionError::Cancelled:
        return Outcome::Cancelled;
    default:
        return Outcome::Failed;
    }
}

Entry operationEntry(const PortIdentity &port, const QString &transmitter, const QString &operation,
                     const QJsonObject &written, const QJsonObject &before)
{
    Entry e = Entry::create(operation);
    e.port = port.port;
    e.portById = port.portById;
    e.transmitter = transmitter;
    e.written = written;
    e.before = before;
    return e;
}

// Link outcome and step are touched only on failure; otherwise the entry keeps what it had.
void setOutcome(Entry &entry, const FunctionFailure &failure)
{
    entry.outcome = outcomeOf(failure);
    if (failure.failed()) {
        entry.linkOutcome = failure.key();
        entry.step = failure.step;
    }
}

// The start is handed over here, so construct this before writing to the transmitter and check
// refused() first. Without a logbook m_stored stays false, yet refused() is false too.
LoggedOperation::LoggedOperation(Logbook *logbook, const PortIdentity &port,
                                 const QString &transmitter, const QString &operation,
                                 const QJsonObject &written, const QJsonObject &before)
    : m_logbook(logbook), m_entry(operationEntry(port, transmitter, operation, written, before))
{
    if (m_logbook)
        m_stored = m_logbook->begin(m_entry);
}

// Covers an early return or an exception between start and finish.
LoggedOperation::~LoggedOperation()
{
    if (!m_finished)
        finish(Outcome::Failed, QStringLiteral("Operace skončila bez výsledku."));
}

// Changes only the entry in memory; the logbook gets it with finish(), so call this before.
void LoggedOperation::addWritten(const QString &key, const QJsonValue &value)
{
    m_entry.written.insert(key, value);
}

void LoggedOperation::finish(const FunctionFailure &failure, const QString &message)
{
    // Set even without a logbook, so that the destructor does not finish the operation again.
    m_finished = true;
    if (!m_logbook)
        return;
    const QString link = failure.failed() ? failure.key() : QString();
    m_logbook->finish(m_entry, outcomeOf(failure), link, failure.step, message);
}

// For outcomes that come with no FunctionFailure: link outcome and step are passed empty.
void LoggedOperation::finish(Outcome outcome, const QString &message)
{
    m_finished = true;
    if (m_logbook)
        m_logbook->finish(m_entry, outcome, {}, {}, message);
}

} // namespace tk4::logbook
