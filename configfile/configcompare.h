// The settings of a configuration as rows of text, and the comparison of two configurations
// (a file and a transmitter) setting by setting.
#pragma once

#include "transmitterconfig.h"

#include <QList>
#include <QString>

#include <variant>

namespace tk4 {

// The five sensors' names, as the sensor choice shows them; empty outside 0 to 4.
QString sensorName(int sensor);

// One setting of a group: its Czech name, what is compared (a single by its bits, or a text
// exactly), and the text shown.
struct SettingValue
{
    ConfigGroup group = ConfigGroup::Configuration;
    QString name;
    std::variant<float, QString> value;
    QString text;
};

// The settings of a group that was read, in the order of the tables; nothing for a group not
// read. Conductivities in microsiemens with seven digits, in the PC's decimal separator.
QList<SettingValue> settingValues(const TransmitterConfiguration &config, ConfigGroup group);

// Equal singles: the same bit pattern, except that +0 and -0 are both zero (the transmitter's
// arithmetic does not tell them apart). Not a text comparison: two singles whose texts round
// to the same digits are still different.
bool sameSingle(float a, float b);

enum class CompareState {
    Equal,
    Different,
    Missing // on one side (or both) the setting could not be read or is not in the file
};

struct CompareRow
{
    ConfigGroup group = ConfigGroup::Configuration;
    QString setting;
    QString fileText;
    QString transmitterText;
    CompareState state = CompareState::Missing;
};

// One row per setting of every group present in either configuration. A group that could not
// be read on one side gives one row with its problem; two singles that differ while their
// texts agree get their bit patterns appended to both texts.
QList<CompareRow> compareConfigurations(const TransmitterConfiguration &file,
                                        const TransmitterConfiguration &transmitter);

struct CompareCounts
{
    int equal = 0;
    int different = 0;
    int missing = 0;
};
CompareCounts countRows(const QList<CompareRow> &rows);

// The 8 hex digits of a single's bit pattern, e.g. "3FA00000".
QString singleBits(float value);

} // namespace tk4
