// What the programs put into an entry for the transmitter's functions: the values written in
// their units with the bit patterns sent, the values this session last read from a port, and
// the run of one operation from its start to its outcome. QtCore only.
#pragma once

#include "comparator.h"
#include "configuration.h"
#include "logbook.h"
#include "session.h"
#include "transmitterconfig.h"

#include <QHash>
#include <QJsonObject>

namespace tk4::logbook {

// A single as written: {"value": 1.25, "unit": "µS", "device_bytes": "81 20 00 00"}. `shown`
// is the value in its unit (µS for a conductivity sent in siemens), `sent` the single sent.
QJsonObject singleField(float sent, double shown, const QString &unit = {});
// A conductivity sent in siemens, shown in µS.
QJsonObject conductivityField(float siemens);
// The note as written: the text and its 60 bytes in Windows-1250, padded with spaces.
QJsonObject noteField(const QString &text);
// "81 20 00 00".
QString hexBytes(const QByteArray &bytes);

// The groups of values, keyed as in tk4ctl's JSON: "range", "probe_constant", "coefficient",
// "comparator", "zero_calibration", "polarization", "note".
namespace group {
inline const QString Range = QStringLiteral("range");
inline const QString ProbeConstant = QStringLiteral("probe_constant");
inline const QString Coefficient = QStringLiteral("coefficient");
inline const QString Comparator = QStringLiteral("comparator");
inline const QString ZeroCalibration = QStringLiteral("zero_calibration");
inline const QString Polarization = QStringLiteral("polarization");
inline const QString Note = QStringLiteral("note");
} // namespace group
QString groupOf(ConfigGroup configGroup);

// What each write sends, as the value of its group.
QJsonObject rangeValue(const ConfigurationSetting &setting);
QJsonObject probeConstantValue(float constant);
QJsonObject coefficientValue(float coefficient);
QJsonObject comparatorValue(const ComparatorSetting &setting);
QJsonObject zeroCalibrationValue(float valueS); // the same single in all four cells
QJsonObject zeroCalibrationCleared();           // sixteen zero bytes
QJsonValue polarizationValue(bool on);
// "Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)", "Ni5000(6180)".
QString sensorText(int sensor);
// The groups read into a configuration (those of `groups`, all for an empty list).
QJsonObject configurationValues(const TransmitterConfiguration &config,
                                const QList<ConfigGroup> &groups = {});

// The port an entry names.
struct PortIdentity
{
    QString port;     // as the program names it
    QString device;   // what is opened
    QString portById; // the adapter's /dev/serial/by-id name
};
// The /dev/serial/by-id name of `device`, else empty.
QString portByIdName(const QString &device);

// What this session read from each port, group by group ("range", "probe_constant",
// "coefficient", "comparator", "zero_calibration", "polarization", "note"), and the
// transmitter's note as last read there. A write that succeeded becomes what is known.
class TransmitterMemory
{
public:
    void remember(const QString &device, const QString &group, const QJsonValue &value);
    void rememberNote(const QString &device, const QString &note);
    // Every group read into `config`.
    void rememberConfiguration(const QString &device, const TransmitterConfiguration &config);
    // The groups known of `groups` on this port (all of them for an empty list).
    QJsonObject known(const QString &device, const QStringList &groups = {}) const;
    QString note(const QString &device) const { return m_notes.value(device); }
    void forget(const QString &device);

private:
    QHash<QString, QJsonObject> m_values;
    QHash<QString, QString> m_notes;
};

// The entry of `operation` on `port` and `transmitter`, with what it writes and what was known
// of the transmitter before: the start of an operation (LoggedOperation), or, with its outcome
// set, an entry recorded at once (Logbook::record) for what was done in one step.
Entry operationEntry(const PortIdentity &port, const QString &transmitter, const QString &operation,
                     const QJsonObject &written, const QJsonObject &before);
// Sets the entry's outcome from a function's failure, with the link's outcome and the step
// where it failed.
void setOutcome(Entry &entry, const FunctionFailure &failure);

// One operation of a program from its start to its outcome: stored as started when made,
// completed by finish(). An operation dropped unfinished is stored as failed.
class LoggedOperation
{
public:
    // `logbook` may be null: nothing is kept then.
    LoggedOperation(Logbook *logbook, const PortIdentity &port, const QString &transmitter,
                    const QString &operation, const QJsonObject &written,
                    const QJsonObject &before);
    ~LoggedOperation();
    LoggedOperation(const LoggedOperation &) = delete;
    LoggedOperation &operator=(const LoggedOperation &) = delete;

    // The outcome from the function's failure; `message` what the user was told.
    void finish(const FunctionFailure &failure, const QString &message = {});
    void finish(Outcome outcome, const QString &message = {});
    // More of what was written, known only once the operation has run (a measured zero).
    void addWritten(const QString &key, const QJsonValue &value);
    // What the operation found at its end (as left), stored with the outcome.
    void setResult(const QJsonObject &result) { m_entry.result = result; }
    const Entry &entry() const { return m_entry; }
    // The "started" entry is on disk (in the journal or the spare file).
    bool stored() const { return m_stored; }
    // The logbook is required and this entry could not be stored: the write must not start.
    bool refused() const { return m_logbook && m_logbook->settings().required && !m_stored; }

private:
    Logbook *m_logbook;
    Entry m_entry;
    bool m_stored = false;
    bool m_finished = false;
};

// The outcome of a function's failure.
Outcome outcomeOf(const FunctionFailure &failure);

} // namespace tk4::logbook
