/*
 * Turns the groups of a transmitter configuration into named settings and compares two
 * configurations by them. settingValues() gives every setting a name, a value to compare and a
 * text to show; compareConfigurations() pairs the settings of both sides by name within a group
 * and makes a row for each. Equality is decided by the value, not by the rounded text. The
 * functions share no changing state, but the number texts depend on the system's decimal
 * separator.
 */
#include "configcompare.h"

#include "memorymap.h"
#include "numbertext.h"

#include <bit>

namespace tk4 {

QString sensorName(int sensor)
{
    static const char *const names[] = {"Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)",
                                        "Ni5000(6180)"};
    // The size is cast to int so that both tests are signed. With five names, 4 is the last valid
    // index, and 5 or -1 gives an empty string.
    if (sensor < 0 || sensor >= int(std::size(names)))
        return {};
    return QString::fromLatin1(names[sensor]);
}

QString singleBits(float value)
{
    // Width 8 with zero fill keeps leading zeros, so 0.0 gives "00000000" and not "0". arg()
    // writes hex digits in lower case: 1.0 becomes "3f800000" and then "3F800000".
    return QStringLiteral("%1")
        .arg(std::bit_cast<quint32>(value), 8, 16, QLatin1Char('0'))
        .toUpper();
}

bool sameSingle(float a, float b)
{
    // The two zeros have different bits, 00000000 and 80000000, so they are caught before the bits
    // are compared.
    if (a == 0.0f && b == 0.0f)
        return true;
    // Comparing bits also makes a NaN equal to one with the same pattern, where == would call
    // every NaN different, even from itself.
    return std::bit_cast<quint32>(a) == std::bit_cast<quint32>(b);
}

namespace {

QString microsiemens(float siemens)
{
    // Widened to double before the multiplication, so that scaling adds no rounding of single
    // precision: 0.0002 S is shown as 200 µS.
    return formatGeneral(double(siemens) * 1e6, 7, systemDecimalSeparator()) +
           QStringLiteral(" µS");
}

QString plain(float value, const QString &unit = {})
{
    const QString text = formatGeneral(value, 7, systemDecimalSeparator());
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

SettingValue single(ConfigGroup group, const QString &name, float value, const QString &text)
{
    return {group, name, value, text};
}

SettingValue text(ConfigGroup group, const QString &name, const QString &value)
{
    // The same string is compared and shown, so for these settings a difference is visible in the
    // text itself.
    return {group, name, value, value};
}

} // namespace

QList<SettingValue> settingValues(const TransmitterConfiguration &config, ConfigGroup group)
{
    // Stays empty for a group without a value. Names must be unique within a group and must not
    // depend on the values, because compareConfigurations() pairs the two sides by name.
    QList<SettingValue> out;
    switch (group) {
    case ConfigGroup::Configuration:
        if (const auto &c = config.configuration.value) {
            out << single(group, QStringLiteral("Počátek měřicího rozsahu QL"), c->rangeStartS,
                          microsiemens(c->rangeStartS))
                << single(group, QStringLiteral("Konec měřicího rozsahu QH"), c->rangeEndS,
                          microsiemens(c->rangeEndS))
                << text(group, QStringLiteral("Teplotní kompenzace"),
                        c->compensationOff ? QStringLiteral("vypnuta") : QStringLiteral("zapnuta"))
                << text(group, QStringLiteral("Teplotní čidlo"), sensorName(c->sensor));
        }
        break;
    case ConfigGroup::Polarization:
        if (const auto &p = config.polarization.value) {
            out << text(group, QStringLiteral("Kompenzace polarizace elektrod"),
                        p->on ? QStringLiteral("zapnuta") : QStringLiteral("vypnuta"));
        }
        break;
    case ConfigGroup::ProbeConstant:
        if (const auto &k = config.probeConstant.value) {
            // The stored constant and the one in use are separate settings, so either can differ
            // while the other agrees.
            out << single(group, QStringLiteral("Konstanta sondy K_sondy (uložená)"), k->stored,
                          plain(k->stored))
                << single(group, QStringLiteral("Konstanta sondy K_sondy (v provozu)"), k->inUse,
                          plain(k->inUse));
        }
        break;
    case ConfigGroup::LiquidCoefficient:
        if (const auto &l = config.liquidCoefficient.value) {
            out << single(group, QStringLiteral("Teplotní koeficient kapaliny"), l->coefficient,
                          plain(l->coefficient, QStringLiteral("%/°C")));
        }
        break;
    case ConfigGroup::Comparator:
        if (const auto &c = config.comparator.value) {
            out << text(group, QStringLiteral("Spínací výstup"),
                        c->fitted ? QStringLiteral("osazen") : QStringLiteral("není osazen"));
            // An output that is not fitted has no limits or delays to list. If it is fitted on one
            // side only, the comparison gives one Different row for the output and five Missing
            // rows for the settings that the other side lacks.
            if (c->fitted) {
                const ComparatorSetting &s = c->setting;
                out << text(group, QStringLiteral("Mezní komparátor"),
                            s.enable ? QStringLiteral("zapnut") : QStringLiteral("vypnut"))
                    << single(group, QStringLiteral("Mez sepnutí"), s.onLimitS,
                              microsiemens(s.onLimitS))
                    << single(group, QStringLiteral("Mez rozepnutí"), s.offLimitS,
                              microsiemens(s.offLimitS))
                    << text(group, QStringLiteral("Zpoždění sepnutí"),
                            QStringLiteral("%1 s").arg(s.onDelayS))
                    << text(group, QStringLiteral("Zpoždění rozepnutí"),
                            QStringLiteral("%1 s").arg(s.offDelayS));
            }
        }
        break;
    case ConfigGroup::ZeroCalibration:
        if (const auto &z = config.zeroCalibration.value) {
            for (int i = 0; i < 4; ++i) {
                // The cell number in the name keeps the four values apart. It grows by 4, the size
                // of a single in bytes, so the last name carries the first cell plus 12.
                out << single(group,
                              QStringLiteral("Kalibrace nuly (buňka %1)")
                                  .arg(cells::eeprom::ZeroCalibration + 4 * i),
                              z->cellsS[i], microsiemens(z->cellsS[i]));
            }
        }
        break;
    case ConfigGroup::Note:
        if (const auto &n = config.note.value)
            out << text(group, QStringLiteral("Uživatelská poznámka"), n->text);
        break;
    }
    return out;
}

namespace {

QString absentText(const TransmitterConfiguration &config, ConfigGroup group)
{
    // A group with a recorded problem was tried and failed, which is told apart from one that is
    // simply not there.
    if (const auto p = config.problem(group))
        return QStringLiteral("nepřečteno: %1").arg(p->text);
    return QStringLiteral("chybí");
}

bool sameValue(const SettingValue &a, const SettingValue &b)
{
    // Checked first because std::get throws when the variant holds the other type; after this test
    // both sides hold the same one.
    if (a.value.index() != b.value.index())
        return false;
    if (const float *x = std::get_if<float>(&a.value))
        return sameSingle(*x, std::get<float>(b.value));
    return std::get<QString>(a.value) == std::get<QString>(b.value);
}

} // namespace

QList<CompareRow> compareConfigurations(const TransmitterConfiguration &file,
                                        const TransmitterConfiguration &transmitter)
{
    QList<CompareRow> rows;
    for (ConfigGroup group : AllConfigGroups) {
        // Absent on both sides means nothing to compare. A group present on just one side goes on
        // and gets a Missing row below.
        if (!file.isPresent(group) && !transmitter.isPresent(group))
            continue;
        const bool fileRead = file.isRead(group);
        const bool txRead = transmitter.isRead(group);
        // One row stands for the whole group, since without both readings there are no pairs of
        // settings. The side that was read says so, the other gives its reason.
        if (!fileRead || !txRead) {
            CompareRow row;
            row.group = group;
            row.setting = configGroupName(group);
            row.fileText = fileRead ? QStringLiteral("přečteno") : absentText(file, group);
            row.transmitterText =
                txRead ? QStringLiteral("přečteno") : absentText(transmitter, group);
            row.state = CompareState::Missing;
            rows << row;
            continue;
        }
        const QList<SettingValue> a = settingValues(file, group);
        QList<SettingValue> b = settingValues(transmitter, group);
        // Removes the setting it finds from b, so that after the loop over the file's settings b
        // holds just those that the file lacks.
        auto take = [&b](const QString &name) -> std::optional<SettingValue> {
            for (qsizetype i = 0; i < b.size(); ++i) {
                if (b[i].name == name)
                    return b.takeAt(i);
            }
            return std::nullopt;
        };
        for (const SettingValue &fv : a) {
            CompareRow row;
            row.group = group;
            row.setting = fv.name;
            row.fileText = fv.text;
            const auto tv = take(fv.name);
            if (!tv) {
                row.transmitterText = QStringLiteral("chybí");
                row.state = CompareState::Missing;
            } else {
                row.transmitterText = tv->text;
                row.state = sameValue(fv, *tv) ? CompareState::Equal : CompareState::Different;
                // Different singles that show the same digits: the bit patterns tell them apart.
                if (row.state == CompareState::Different && row.fileText == row.transmitterText &&
                    std::holds_alternative<float>(fv.value)) {
                    // 1.25 and the next larger single both show as 1.25 with seven digits. The
                    // rows then read "1.25 [3FA00000]" and "1.25 [3FA00001]".
                    row.fileText +=
                        QStringLiteral(" [%1]").arg(singleBits(std::get<float>(fv.value)));
                    row.transmitterText +=
                        QStringLiteral(" [%1]").arg(singleBits(std::get<float>(tv->value)));
                }
            }
            rows << row;
        }
        // These rows follow the file's own settings of the group, in the order in which the
        // transmitter's were listed.
        for (const SettingValue &tv : b) {
            CompareRow row;
            row.group = group;
            row.setting = tv.name;
            row.fileText = QStringLiteral("chybí");
            row.transmitterText = tv.text;
            row.state = CompareState::Missing;
            rows << row;
        }
    }
    return rows;
}

CompareCounts countRows(const QList<CompareRow> &rows)
{
    // The three counts add up to the number of rows, not of settings: a zero calibration that was
    // not read on one side adds 1 to missing, not 4.
    CompareCounts c;
    for (const CompareRow &r : rows) {
        switch (r.state) {
        case CompareState::Equal:
            ++c.equal;
            break;
        case CompareState::Different:
            ++c.different;
            break;
        case CompareState::Missing:
            ++c.missing;
            break;
        }
    }
    return c;
}

} // namespace tk4
