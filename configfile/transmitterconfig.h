// A whole transmitter configuration as the configuration file holds it: every group the tool
// can read, each either read (its values) or not (why), and on request the whole EEPROM as a
// service record. readTransmitterConfiguration() fills it from a transmitter, group by group,
// through the transmitter's functions.
#pragma once

#include "comparator.h"
#include "configuration.h"
#include "session.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tk4 {

// The groups of settings, in the order a restore writes them: the configuration write puts
// back the factory configuration, which switches the polarization compensation off, so the
// polarization follows it.
enum class ConfigGroup {
    Configuration,     // measuring range, temperature compensation, sensor
    Polarization,      // electrode polarization compensation
    ProbeConstant,     // K_sondy
    LiquidCoefficient, // liquid temperature coefficient
    Comparator,        // limit comparator
    ZeroCalibration,   // the four floats at 1584
    Note               // the user note
};

inline constexpr std::array<ConfigGroup, 7> AllConfigGroups = {
    ConfigGroup::Configuration, ConfigGroup::Polarization,
    ConfigGroup::ProbeConstant, ConfigGroup::LiquidCoefficient,
    ConfigGroup::Comparator,    ConfigGroup::ZeroCalibration,
    ConfigGroup::Note};

// The group's Czech name ("Měřicí rozsah, kompenzace a čidlo", ...).
QString configGroupName(ConfigGroup group);
// The group's key in the file ("configuration", "probeConstant", ...).
QString configGroupKey(ConfigGroup group);

// Why a group could not be read: the failure's key ("timeout", "cancelled", "unreadable",
// ...), the exchange that failed ("ReadEEPROM 60", may be empty) and a Czech text.
struct ReadProblem
{
    QString key;
    QString step;
    QString text;

    bool operator==(const ReadProblem &) const = default;
};

// A problem from a function's failure.
ReadProblem readProblem(const FunctionFailure &failure);

// A group of the file: its values when it was read, or the problem that stopped the read.
// Neither: the group is not in the file.
template <typename T> struct GroupValue
{
    std::optional<T> value;
    std::optional<ReadProblem> problem;

    bool read() const { return value.has_value(); }
    bool present() const { return value.has_value() || problem.has_value(); }
    void set(const T &v)
    {
        value = v;
        problem.reset();
    }
    void fail(const ReadProblem &p)
    {
        value.reset();
        problem = p;
    }
};

struct ProbeConstantSettings
{
    float stored = 0; // EEPROM 1132: what a restore writes and a compare looks at
    float inUse = 0;  // RAM record 9: the constant the transmitter works with
};

struct LiquidCoefficientSettings
{
    float coefficient = 0; // %/°C
};

// The limit comparator as read: its setting (the comparator's write takes it as it is), or
// that the transmitter has no switching output.
struct ComparatorGroup
{
    bool fitted = true; // false: the transmitter has no switching output; `setting` holds nothing
    ComparatorSetting setting{false};
};

struct ZeroCalibrationSettings
{
    std::array<float, 4> cellsS{}; // 1584, 1588, 1592, 1596
};

struct PolarizationSettings
{
    bool on = false;
};

struct NoteSettings
{
    QString text; // without the padding
};

struct TransmitterConfiguration
{
    QString toolVersion;
    QDateTime savedAt; // with its offset from UTC
    QString port;      // the port it was read through, e.g. "COM1 (/dev/ttyUSB0)"

    GroupValue<ConfigurationSetting> configuration; // the measuring range, compensation, sensor
    GroupValue<PolarizationSettings> polarization;
    GroupValue<ProbeConstantSettings> probeConstant;
    GroupValue<LiquidCoefficientSettings> liquidCoefficient;
    GroupValue<ComparatorGroup> comparator;
    GroupValue<ZeroCalibrationSettings> zeroCalibration;
    GroupValue<NoteSettings> note;
    GroupValue<QByteArray> eeprom; // 2048 bytes; not present unless asked for

    // Read, and present as far as the group's presence goes.
    bool isRead(ConfigGroup group) const;
    bool isPresent(ConfigGroup group) const;
    std::optional<ReadProblem> problem(ConfigGroup group) const;
    // A group a restore can write: read, for the comparator with its output fitted, for the
    // range with a start and an end that differ (the configuration write refuses equal ones).
    bool isRestorable(ConfigGroup group) const;
    // Why a restore cannot write the group (Czech: "v souboru chybí", "v souboru nepřečteno:
    // bez odpovědi", ...); empty when it can.
    QString restoreObstacle(ConfigGroup group) const;
    // The range of the file is read and its start and end are equal.
    bool hasEqualRange() const;
    // The group as not read, for `problem`.
    void noteProblem(ConfigGroup group, const ReadProblem &problem);
};

struct ReadOptions
{
    bool withEepromImage = false; // the whole 2048 bytes, 103 reads
    QString port;                 // what the file says the port was
    // Asked once, after the first group that got no answer at all (every attempt timed out),
    // with the group; false leaves the groups after it unread as cancelled. Without it every
    // group is tried.
    std::function<bool(ConfigGroup)> readOnAfterSilence;
};

inline constexpr int EepromImageReadSize = 20;

// Reads every group (and the EEPROM image when asked) through the transmitter's functions.
// A group that fails is noted with its problem and the next one is read. A group holding a
// value the file does not take (a number the transmitter's float does not give back, a note
// with a control character) is noted as unreadable, so that the file written from it loads. Once
// the port cannot be opened, or the caller has asked to stop, the groups left are noted with the
// same problem without being tried. Progress 0 to 100 is spread over the groups by their exchanges.
// The comparator's message about a missing switching output is not shown: the group holds "not
// fitted" instead. The time and the tool's version are those of now.
TransmitterConfiguration readTransmitterConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                                      const ReadOptions &options = {});

} // namespace tk4
