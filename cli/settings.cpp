/*
 * Translates settings and sensor types between their values and their texts by scanning two
 * constant tables. A value without a row gives an empty string and an unknown text gives nullopt,
 * so callers have to check for these.
 */
#include "settings.h"

namespace tk4::cli {

namespace {
struct SettingRow
{
    Setting setting;
    const char *name;
    const char *key;
};
// The row order is the order of settingNames(). An enumerator without a row here has no name and
// cannot be found by text.
constexpr SettingRow Settings[] = {
    {Setting::Range, "range", "range"},
    {Setting::ProbeConstant, "probe-constant", "probe_constant"},
    {Setting::Coefficient, "coefficient", "coefficient"},
    {Setting::Comparator, "comparator", "comparator"},
    {Setting::ZeroCalibration, "zero-calibration", "zero_calibration"},
    {Setting::Polarization, "polarization", "polarization"},
    {Setting::Note, "note", "note"},
};
// The position is the sensor number, so reordering the names changes what a number means.
constexpr const char *Sensors[SensorTypes] = {"Pt1000", "Pt100", "NTC3k0", "Ni1000", "Ni5000"};
} // namespace

QString settingName(Setting setting)
{
    for (const auto &row : Settings) {
        if (row.setting == setting)
            return QLatin1String(row.name);
    }
    return {};
}

QString settingKey(Setting setting)
{
    for (const auto &row : Settings) {
        if (row.setting == setting)
            return QLatin1String(row.key);
    }
    return {};
}

std::optional<Setting> settingFromName(const QString &text)
{
    for (const auto &row : Settings) {
        // The comparison is case-sensitive, unlike that of the sensors: "Range" finds nothing.
        if (text == QLatin1String(row.name) || text == QLatin1String(row.key))
            return row.setting;
    }
    return std::nullopt;
}

QString settingNames()
{
    QStringList names;
    for (const auto &row : Settings)
        names << QLatin1String(row.name);
    return names.join(QStringLiteral(", "));
}

QString sensorName(int sensor)
{
    return sensor >= 0 && sensor < SensorTypes ? QLatin1String(Sensors[sensor]) : QString();
}

std::optional<int> sensorFromName(const QString &text)
{
    for (int i = 0; i < SensorTypes; ++i) {
        const QString name = QLatin1String(Sensors[i]);
        // The window names the nickel sensors with their characteristic, "Ni1000(6180)".
        const bool nickel = name.startsWith(QLatin1String("Ni"));
        // "ni1000(6180)" gives 3; "Pt100(6180)" gives nothing, since the suffix counts only for
        // nickel.
        if (text.compare(name, Qt::CaseInsensitive) == 0 ||
            (nickel && text.compare(name + QLatin1String("(6180)"), Qt::CaseInsensitive) == 0))
            return i;
    }
    return std::nullopt;
}

} // namespace tk4::cli
