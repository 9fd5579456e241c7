// The settings of `get` and `set`: their names on the command line and in JSON, and the
// sensor types of the measuring range.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::cli {

enum class Setting {
    Range,
    ProbeConstant,
    Coefficient,
    Comparator,
    ZeroCalibration,
    Polarization,
    Note
};

inline constexpr Setting AllSettings[] = {
    Setting::Range,           Setting::ProbeConstant, Setting::Coefficient, Setting::Comparator,
    Setting::ZeroCalibration, Setting::Polarization,  Setting::Note};

// "probe-constant" on the command line, "probe_constant" in JSON.
QString settingName(Setting setting);
QString settingKey(Setting setting);
// A setting by either spelling; nothing for any other text.
std::optional<Setting> settingFromName(const QString &text);
// "range, probe-constant, ..." for messages.
QString settingNames();

inline constexpr int SensorTypes = 5;
// "Pt1000", "Pt100", "NTC3k0", "Ni1000", "Ni5000" for 0 to 4.
QString sensorName(int sensor);
// By its name in any case, also with the suffix the window shows ("Ni1000(6180)").
std::optional<int> sensorFromName(const QString &text);

} // namespace tk4::cli
