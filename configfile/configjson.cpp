/*
 * Turns a TransmitterConfiguration into indented JSON and back, and moves that JSON to and from a
 * file. Loading goes from loadConfigurationFile through configurationFromJson to parseDocument,
 * which walks the document with Node objects; the first fault throws a LoadError, which
 * configurationFromJson catches and hands on as a Czech message. Saving goes from
 * saveConfigurationFile to configurationToJson, which writes what it is given without those
 * checks. Both directions share the unit texts, the format name and the group keys, but the field
 * names are literals on each side and have to be kept equal by hand.
 */
#include "configjson.h"

#include "configcompare.h"
#include "devicefloat.h"
#include "factoryconfig.h"
#include "fileio.h"
#include "memorymap.h"
#include "usernote.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tk4 {

namespace {

// The writers below put these texts into the file and checkUnit compares them exactly, with no
// conversion. Changing one makes values saved under the earlier text fail to load.
const QString UnitSiemens = QStringLiteral("S");
const QString UnitNone = QString();
const QString UnitCoefficient = QStringLiteral("%/°C");
const QString UnitSeconds = QStringLiteral("s");

// ---- writing ----

// The shortest decimal that reads back as the same single, as the double it spells.
double shortestDouble(float value)
{
    // Prints the float with just enough digits to identify it, then parses that text as a double.
    // Plain widening of 0.1f would put 0.10000000149011612 into the file; this way it holds 0.1.
    // The shortest form of a float is well under 32 characters, so to_chars cannot run out of
    // room.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double out = 0;
    std::from_chars(buffer, end, out);
    return out;
}

// The same float goes out twice: `value` as a readable decimal, `bits` as the exact pattern.
// singleAt refuses a pair that disagrees, so both must be made from one float.
QJsonObject singleJson(float value, const QString &unit)
{
    return {{QStringLiteral("value"), shortestDouble(value)},
            {QStringLiteral("unit"), unit},
            {QStringLiteral("bits"), singleBits(value)}};
}

// A delay is a whole number of seconds, which a JSON number holds exactly, so it needs no `bits`
// beside it. delayAt reads it back.
QJsonObject delayJson(quint8 seconds)
{
    return {{QStringLiteral("value"), int(seconds)}, {QStringLiteral("unit"), UnitSeconds}};
}

// `read` set to false is what makes takeGroup look for `problem` instead of values. problemAt
// requires the three texts, so none of them may be left out here, even when empty.
QJsonObject problemJson(const ReadProblem &p)
{
    return {{QStringLiteral("read"), false},
            {QStringLiteral("problem"), QJsonObject{{QStringLiteral("key"), p.key},
                                                    {QStringLiteral("step"), p.step},
                                                    {QStringLiteral("text"), p.text}}}};
}

// Keeps three states apart in the file: values with `read` true, a problem with `read` false, and
// no key when the group has neither. takeGroup restores the same three. `values` turns the group's
// struct into its JSON fields.
template <typename T, typename F>
void putGroup(QJsonObject &groups, const QString &key, const GroupValue<T> &g, F values)
{
    if (g.value) {
        QJsonObject o = values(*g.value);
        // Inserted after the group's own fields, so a field that `values` named "read" would be
        // overwritten.
        o.insert(QStringLiteral("read"), true);
        groups.insert(key, o);
    } else if (g.problem) {
        groups.insert(key, problemJson(*g.problem));
    }
}

// ---- reading ----

struct LoadError
{
    // A whole Czech message, ready to be shown. loadConfigurationFile puts the file name in front
    // of it.
    QString text;
};

// The way out of the parser on a fault. Being [[noreturn]], it lets callers use a value straight
// after the check without an else, as singleAt does with *bits.
[[noreturn]] void refuse(const QString &text)
{
    throw LoadError{text};
}

// Czech quotation marks around a field path, as the messages show it.
QString quoted(const QString &path)
{
    return QStringLiteral("„%1“").arg(path);
}

// An object of the document with its path ("groups.configuration") for the messages.
class Node
{
public:
    // Keeps its own copy of the object, so a Node may be built from a temporary, as object() does,
    // and may outlive its parent.
    Node(const QJsonObject &object, const QString &path) : m_object(object), m_path(path) {}

    // The root has an empty path and adds no dot: "groups" at the root, then
    // "groups.configuration", then "groups.configuration.rangeStart".
    QString path(const QString &key) const
    {
        return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    }
    // For optional fields. A key whose value is null counts as present, and is refused later by
    // the type check of the getter that reads it.
    bool has(const QString &key) const { return m_object.contains(key); }

    // Each typed getter below starts here, so a missing field gets a message of its own, apart
    // from one for a wrong type. `label` is the Czech name of the setting and serves the message
    // alone.
    QJsonValue field(const QString &key, const QString &label) const
    {
        if (!m_object.contains(key))
            refuse(QStringLiteral("Chybí pole %1 (%2).").arg(quoted(path(key)), label));
        return m_object.value(key);
    }
    // `expected` completes the Czech sentence "má být …", so it has to be a noun phrase that fits
    // there.
    [[noreturn]] void wrongType(const QString &key, const QString &label,
                                const QString &expected) const
    {
        refuse(QStringLiteral("Pole %1 (%2) má být %3.").arg(quoted(path(key)), label, expected));
    }
    // The child carries the longer path, so a fault found deep in the document is reported with
    // its full place.
    Node object(const QString &key, const QString &label) const
    {
        const QJsonValue v = field(key, label);
        if (!v.isObject())
            wrongType(key, label, QStringLiteral("objekt"));
        return Node(v.toObject(), path(key));
    }
    QString string(const QString &key, const QString &label) const
    {
        const QJsonValue v = field(key, label);
        if (!v.isString())
            wrongType(key, label, QStringLiteral("text"));
        return v.toString();
    }
    bool boolean(const QString &key, const QString &label) const
    {
        const QJsonValue v = field(key, label);
        if (!v.isBool())
            wrongType(key, label, QStringLiteral("logická hodnota (true nebo false)"));
        return v.toBool();
    }
    double number(const QString &key, const QString &label) const
    {
        const QJsonValue v = field(key, label);
        if (!v.isDouble())
            wrongType(key, label, QStringLiteral("číslo"));
        return v.toDouble();
    }
    // A whole number from `low` to `high`.
    int whole(const QString &key, const QString &label, int low, int high) const
    {
        const double d = number(key, label);
        // The range is tested before the conversion to int, which would be undefined for a double
        // outside int's range. 3.0 passes; 3.5 fails, since its floor is 3.
        if (!(d >= low && d <= high) || d != std::floor(d)) {
            refuse(QStringLiteral("Pole %1 (%2) má být celé číslo %3 až %4.")
                       .arg(quoted(path(key)), label)
                       .arg(low)
                       .arg(high));
        }
        return int(d);
    }
    QJsonArray array(const QString &key, const QString &label) const
    {
        const QJsonValue v = field(key, label);
        if (!v.isArray())
            wrongType(key, label, QStringLiteral("pole hodnot"));
        return v.toArray();
    }

private:
    QJsonObject m_object;
    QString m_path;
};

// The unit is mandatory and a different one is refused, not converted: a range given in "mS" would
// otherwise be taken as siemens, a thousand times too large.
void checkUnit(const Node &node, const QString &label, const QString &unit)
{
    const QString found = node.string(QStringLiteral("unit"), label);
    if (found != unit) {
        refuse(QStringLiteral("Pole %1 (%2) má jednotku „%3“, očekává se „%4“.")
                   .arg(quoted(node.path(QStringLiteral("unit"))), label, found, unit));
    }
}

std::optional<quint32> parseBits(const QString &text)
{
    // Exactly eight characters, so leading zeros must be written out: "00000000" for zero, not
    // "0".
    if (text.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 bits = text.toUInt(&ok, 16);
    // toUInt alone is not strict enough, since a text such as "0x3FA000" also has eight characters
    // and may pass as base 16. Digits of either case are accepted; a character outside Latin-1
    // becomes 0 here and fails the test.
    for (QChar c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return std::nullopt;
    }
    return ok ? std::optional<quint32>(bits) : std::nullopt;
}

// A single the transmitter's float does not give back as itself (a finite one): `nonZero`
// when the number it stands for is not zero, so that a zero is an underflow too.
void refuseUnheld(const QString &path, const QString &label, float single, bool nonZero)
{
    // A decimal such as 1E-60 has already turned into 0 when it gets here, and a zero by itself
    // fits the transmitter. `nonZero` tells that the number in the file was something else, so the
    // zero is reported as an underflow.
    DeviceFloatFit fit = deviceFloatFit(single);
    if (fit == DeviceFloatFit::Held && single == 0 && nonZero)
        fit = DeviceFloatFit::TooSmall;
    if (fit == DeviceFloatFit::TooLarge) {
        refuse(QStringLiteral("Pole %1 (%2) je mimo rozsah čísel převodníku: převodník uchová "
                              "jen čísla menší než 8,5070592E37 (2^126) v absolutní hodnotě, "
                              "toto by vrátil jako čtvrtinu.")
                   .arg(quoted(path), label));
    }
    if (fit == DeviceFloatFit::TooSmall) {
        refuse(QStringLiteral("Pole %1 (%2) je nenulové číslo menší než 1,1754944E-38 (2^-126) "
                              "v absolutní hodnotě: převodník ho neuchová (podtečení).")
                   .arg(quoted(path), label));
    }
}

// {"value": 1.25, "unit": "S", "bits": "3FA00000"}: a finite single in its unit, one the
// transmitter holds.
float singleAt(const Node &parent, const QString &key, const QString &label, const QString &unit)
{
    // The steps go from form to meaning: type of the number, unit, range of a single, range of the
    // transmitter, and then agreement with `bits`. The first one to fail gives the message.
    const Node node = parent.object(key, label);
    const double value = node.number(QStringLiteral("value"), label);
    checkUnit(node, label, unit);
    const QString notSingle = QStringLiteral("Pole %1 (%2) není konečné číslo v rozsahu single.");
    // Tested as a double, before the cast: converting a double beyond the range of float is
    // undefined behaviour. 1E39 stops here.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        refuse(notSingle.arg(quoted(node.path(QStringLiteral("value"))), label));
    const float fromValue = static_cast<float>(value);
    if (!std::isfinite(fromValue))
        refuse(notSingle.arg(quoted(node.path(QStringLiteral("value"))), label));
    // A number that became zero or lost digits on its way to a single underflowed.
    refuseUnheld(node.path(QStringLiteral("value")), label, fromValue, value != 0);
    // `bits` is optional, so a file written by hand may give the decimal alone. The value is then
    // the float nearest to it.
    if (!node.has(QStringLiteral("bits")))
        return fromValue;
    const QString bitsPath = node.path(QStringLiteral("bits"));
    const auto bits = parseBits(node.string(QStringLiteral("bits"), label));
    if (!bits) {
        refuse(QStringLiteral("Pole %1 (%2) má být 8 šestnáctkových číslic.")
                   .arg(quoted(bitsPath), label));
    }
    // The pattern is taken as an IEEE single: 3FA00000 has exponent 127 - 127 = 0 and fraction
    // 0.25, which gives 1.25. Patterns for infinity and NaN can be spelled in eight digits too,
    // hence the test that follows.
    const float fromBits = std::bit_cast<float>(*bits);
    if (!std::isfinite(fromBits))
        refuse(notSingle.arg(quoted(bitsPath), label));
    // `nonZero` is false because a bit pattern is not rounded on the way in: a zero here was
    // written as a zero.
    refuseUnheld(bitsPath, label, fromBits, false);
    // Compared as floats, so the decimal is rounded first: 0.1 agrees with 3DCCCCCD. A value of 0
    // also agrees with 80000000, since -0 equals 0. Someone who edits `value` by hand must change
    // `bits` to match or remove it; 1.5 beside 3FA00000 is refused.
    if (!(fromValue == fromBits)) {
        refuse(QStringLiteral("Pole %1 a %2 (%3) si neodpovídají.")
                   .arg(quoted(node.path(QStringLiteral("value"))), quoted(bitsPath), label));
    }
    return fromBits; // the bit pattern keeps -0, which the decimal loses
}

// The limits 0 and 255 make the final cast lossless; without them 256 would come out as a delay of
// 0 seconds.
quint8 delayAt(const Node &parent, const QString &key, const QString &label)
{
    const Node node = parent.object(key, label);
    const int value = node.whole(QStringLiteral("value"), label, 0, 255);
    checkUnit(node, label, UnitSeconds);
    return static_cast<quint8>(value);
}

// Reads what problemJson wrote. The braces evaluate from left to right, so of several missing
// texts `key` is the one reported.
ReadProblem problemAt(const Node &group, const QString &label)
{
    const Node p = group.object(QStringLiteral("problem"), label);
    return {p.string(QStringLiteral("key"), label), p.string(QStringLiteral("step"), label),
            p.string(QStringLiteral("text"), label)};
}

// A group of the file: absent, read (its values from `values`), or not read (its problem).
template <typename T, typename F>
void takeGroup(const Node &groups, ConfigGroup group, GroupValue<T> &into, F values)
{
    const QString key = configGroupKey(group);
    // Leaves `into` as it was, with neither a value nor a problem. A misspelt group key ends here
    // as well, because unknown keys in the document are not looked for.
    if (!groups.has(key))
        return;
    // The label stands inside the messages, mostly in brackets after the path, so its first letter
    // is made small. The name must have at least one letter.
    QString label = configGroupName(group);
    label[0] = label[0].toLower();
    const Node node = groups.object(key, label);
    // `read` decides before anything else in the group is touched: with false, value fields that
    // happen to be there are ignored and `problem` is required.
    if (node.boolean(QStringLiteral("read"), label))
        into.set(values(node));
    else
        into.fail(problemAt(node, label));
}

// A syntax error in Czech, as the parser names it.
QString syntaxErrorText(QJsonParseError::ParseError error)
{
    // No default branch, so a compiler that warns about unhandled enumerators can point out an
    // error kind added by Qt. Such a kind gets the general text at the end.
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("mezi hodnotami chybí čárka, nebo objekt není uzavřen znakem „}“");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("za názvem chybí dvojtečka");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("mezi hodnotami chybí čárka, nebo pole není uzavřeno znakem „]“");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("mezi hodnotami chybí čárka (nebo je čárka navíc)");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("neplatná hodnota (čárka navíc, text bez uvozovek, …)");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("data končí uprostřed čísla");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("neplatné číslo");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("neplatná sekvence se zpětným lomítkem v textu");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("text není v kódování UTF-8");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("text není uzavřen uvozovkami");
    case QJsonParseError::MissingObject:
        return QStringLiteral("chybí objekt");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("data jsou vnořena příliš hluboko");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("dokument je příliš velký");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("za koncem dat následuje další text");
    case QJsonParseError::NoError:
        break;
    }
    return QStringLiteral("chyba zápisu");
}

// "řádek 3, sloupec 14" of a byte offset: lines counted from 1, columns in characters from 1.
QString positionText(const QByteArray &json, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, json.size());
    const QByteArray before = json.left(offset);
    // lastIndexOf gives -1 when there is no line break, which makes the start 0 for the first
    // line. For "{\n}" and offset 2 the line starts at 2, the line number is 2 and the column 1.
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const qsizetype line = before.count('\n') + 1;
    // The bytes are decoded before counting, so "č", two bytes in UTF-8, takes one column.
    const qsizetype column = QString::fromUtf8(before.mid(lineStart)).size() + 1;
    return QStringLiteral("řádek %1, sloupec %2").arg(line).arg(column);
}

// The file ends where its data are not finished: inside a text, or with an object or an
// array still open. A mistake in the middle of a whole file is a syntax error instead.
bool looksTruncated(const QByteArray &json)
{
    // Braces and square brackets share one counter and are not matched by kind. That is enough
    // here, because parseDocument asks only after the parser has failed, and the answer merely
    // picks the message.
    int depth = 0;
    bool inText = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Brackets inside a text do not count, and a backslash skips the next character so that \"
        // does not end the text. For {"a":"} the scan ends inside the text, so the data are
        // unfinished.
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return inText || depth > 0;
}

// Throws LoadError at the first fault, so it must be called where that is caught. A returned
// configuration has passed every check below; a partly read one does not leave this function.
TransmitterConfiguration parseDocument(const QByteArray &json)
{
    if (json.trimmed().isEmpty())
        refuse(QStringLiteral("Soubor je prázdný."));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser's offset lies just past the character it could not take.
        const qsizetype at = std::max<qsizetype>(0, parseError.offset - 1);
        // Asked before the syntax message, as a cut-off file would otherwise be reported as a
        // missing comma or bracket. The position shown is the end of the trimmed data, so blank
        // lines at the end do not move it.
        if (looksTruncated(json))
            refuse(QStringLiteral("Soubor je neúplný: končí uprostřed dat (%1).")
                       .arg(positionText(json, json.trimmed().size())));
        refuse(QStringLiteral("Soubor není platný JSON: %1: %2.")
                   .arg(positionText(json, at), syntaxErrorText(parseError.error)));
    }
    if (!doc.isObject())
        refuse(QStringLiteral("Soubor není konfigurace převodníku: JSON není objekt."));
    const Node root(doc.object(), QString());

    // Checked ahead of the other fields, so that JSON of another kind is named as such instead of
    // being refused for some missing setting.
    const QString format = root.string(QStringLiteral("format"), QStringLiteral("formát souboru"));
    if (format != QLatin1String(ConfigurationFormatName)) {
        refuse(QStringLiteral("Soubor není konfigurace převodníku TK4: pole „format“ (formát "
                              "souboru) je „%1“, očekává se „%2“.")
                   .arg(format, QLatin1String(ConfigurationFormatName)));
    }
    // The upper limit is that of int, not the known version, so that a newer file reaches the
    // message below instead of a complaint about the range.
    const int version = root.whole(QStringLiteral("version"), QStringLiteral("verze formátu"), 1,
                                   std::numeric_limits<int>::max());
    // Has to come before the rest is read, since a newer format may have other fields. Versions
    // from 1 up to the current one all go through the same code below.
    if (version > ConfigurationFormatVersion) {
        refuse(QStringLiteral("Soubor má novější verzi formátu (%1), než jakou zná tento program "
                              "(%2). Použijte novější TK4_KONF.")
                   .arg(version)
                   .arg(ConfigurationFormatVersion));
    }

    TransmitterConfiguration out;
    const Node tool = root.object(QStringLiteral("tool"), QStringLiteral("program"));
    // The result is dropped: the call is there to require that the name exists and is a text. Its
    // content is not compared.
    tool.string(QStringLiteral("name"), QStringLiteral("název programu"));
    out.toolVersion = tool.string(QStringLiteral("version"), QStringLiteral("verze programu"));
    const QString savedAt = root.string(QStringLiteral("savedAt"), QStringLiteral("čas uložení"));
    out.savedAt = QDateTime::fromString(savedAt, Qt::ISODate);
    // A time without an offset parses as local time, which would mean another moment on a computer
    // in another zone. So 2024-06-11T14:05:09 is refused, while the same with "Z" or "+02:00" is
    // taken.
    if (!out.savedAt.isValid() || out.savedAt.timeSpec() == Qt::LocalTime) {
        refuse(QStringLiteral("Pole „savedAt“ (čas uložení) má být datum a čas podle ISO 8601 "
                              "s odchylkou od UTC, např. 2024-06-11T14:05:09+02:00."));
    }
    out.port = root.string(QStringLiteral("port"), QStringLiteral("port"));

    // The object itself is required but each group in it is optional; an empty one gives a
    // configuration with no groups.
    const Node groups = root.object(QStringLiteral("groups"), QStringLiteral("skupiny nastavení"));
    takeGroup(groups, ConfigGroup::Configuration, out.configuration, [](const Node &n) {
        ConfigurationSetting s;
        s.rangeStartS = singleAt(n, QStringLiteral("rangeStart"),
                                 QStringLiteral("počátek měřicího rozsahu"), UnitSiemens);
        s.rangeEndS = singleAt(n, QStringLiteral("rangeEnd"),
                               QStringLiteral("konec měřicího rozsahu"), UnitSiemens);
        // An equal start and end is what a transmitter may hold: the file is taken, and only
        // a restore of this group is refused.
        s.compensationOff = !n.boolean(QStringLiteral("temperatureCompensation"),
                                       QStringLiteral("teplotní kompenzace"));
        const QString sensorLabel = QStringLiteral("teplotní čidlo");
        const Node sensor = n.object(QStringLiteral("sensor"), sensorLabel);
        // Read as a plain number, not with whole(), so that a wrong index gets a message listing
        // the sensors. That list is typed into the text and must be changed together with
        // SensorCount.
        const double index = sensor.number(QStringLiteral("index"), sensorLabel);
        if (!(index >= 0 && index < SensorCount) || index != std::floor(index)) {
            refuse(QStringLiteral("Pole %1 (teplotní čidlo) má být 0 až 4 (Pt1000, Pt100, "
                                  "NTC3k0, Ni1000(6180), Ni5000(6180)).")
                       .arg(quoted(sensor.path(QStringLiteral("index")))));
        }
        s.sensor = int(index);
        // The name is optional, but when present it must belong to the index. An index changed by
        // hand with the old name left in place is refused.
        if (sensor.has(QStringLiteral("name")) &&
            sensor.string(QStringLiteral("name"), sensorLabel) != sensorName(s.sensor)) {
            refuse(QStringLiteral("Pole %1 (teplotní čidlo) neodpovídá číslu čidla %2 (%3).")
                       .arg(quoted(sensor.path(QStringLiteral("name"))))
                       .arg(s.sensor)
                       .arg(sensorName(s.sensor)));
        }
        return s;
    });
    takeGroup(groups, ConfigGroup::Polarization, out.polarization, [](const Node &n) {
        return PolarizationSettings{
            n.boolean(QStringLiteral("on"), QStringLiteral("kompenzace polarizace elektrod"))};
    });
    // Both constants are required for the group to count as read; one without the other refuses
    // the whole file.
    takeGroup(groups, ConfigGroup::ProbeConstant, out.probeConstant, [](const Node &n) {
        ProbeConstantSettings s;
        s.stored = singleAt(n, QStringLiteral("stored"), QStringLiteral("uložená konstanta sondy"),
                            UnitNone);
        s.inUse = singleAt(n, QStringLiteral("inUse"), QStringLiteral("konstanta sondy v provozu"),
                           UnitNone);
        return s;
    });
    takeGroup(groups, ConfigGroup::LiquidCoefficient, out.liquidCoefficient, [](const Node &n) {
        return LiquidCoefficientSettings{singleAt(n, QStringLiteral("coefficient"),
                                                  QStringLiteral("teplotní koeficient kapaliny"),
                                                  UnitCoefficient)};
    });
    takeGroup(groups, ConfigGroup::Comparator, out.comparator, [](const Node &n) {
        ComparatorGroup g;
        g.fitted = n.boolean(QStringLiteral("fitted"), QStringLiteral("spínací výstup"));
        // Without a fitted output the remaining fields are neither required nor looked at, and the
        // setting keeps its initial values. configurationToJson leaves them out in the same case.
        if (!g.fitted)
            return g;
        ComparatorSetting &s = g.setting;
        s.enable = n.boolean(QStringLiteral("enabled"), QStringLiteral("mezní komparátor"));
        s.onLimitS =
            singleAt(n, QStringLiteral("onLimit"), QStringLiteral("mez sepnutí"), UnitSiemens);
        s.offLimitS =
            singleAt(n, QStringLiteral("offLimit"), QStringLiteral("mez rozepnutí"), UnitSiemens);
        s.onDelayS = delayAt(n, QStringLiteral("onDelay"), QStringLiteral("zpoždění sepnutí"));
        s.offDelayS = delayAt(n, QStringLiteral("offDelay"), QStringLiteral("zpoždění rozepnutí"));
        return g;
    });
    takeGroup(groups, ConfigGroup::ZeroCalibration, out.zeroCalibration, [](const Node &n) {
        const QString label = QStringLiteral("kalibrace nuly");
        // This local name does not hide the namespace in cells::eeprom below: lookup of a name
        // before `::` ignores variables.
        const QJsonArray cells = n.array(QStringLiteral("cells"), label);
        // Checked before the loop, which takes elements 0 to 3 without asking whether they exist.
        if (cells.size() != 4) {
            refuse(QStringLiteral("Pole %1 (kalibrace nuly) má mít 4 hodnoty, má %2.")
                       .arg(quoted(n.path(QStringLiteral("cells"))))
                       .arg(cells.size()));
        }
        ZeroCalibrationSettings s;
        for (int i = 0; i < 4; ++i) {
            // Each cell read as the field "cells.<i>" of an object of its own.
            const QString key = QString::number(i);
            // singleAt needs a parent object and a key, which an array element lacks. The wrapper
            // supplies them, so a fault in the third cell is reported under
            // "groups.zeroCalibration.cells.2.value".
            QJsonObject holder{{key, cells.at(i)}};
            const Node wrapper(holder, n.path(QStringLiteral("cells")));
            // The label gives the EEPROM address of the cell. The addresses are 4 apart, the size
            // of a single, so the third cell is at ZeroCalibration + 8.
            s.cellsS[i] = singleAt(wrapper, key,
                                   QStringLiteral("kalibrace nuly, buňka %1")
                                       .arg(cells::eeprom::ZeroCalibration + 4 * i),
                                   UnitSiemens);
        }
        return s;
    });
    takeGroup(groups, ConfigGroup::Note, out.note, [](const Node &n) {
        const QString label = QStringLiteral("uživatelská poznámka");
        const QString text = n.string(QStringLiteral("text"), label);
        const QString field = quoted(n.path(QStringLiteral("text")));
        // A text that breaks the rules for notes is refused with the reason, not shortened or
        // altered.
        if (const auto fault = noteFault(text))
            refuse(
                QStringLiteral("Pole %1 (%2) %3").arg(field, label, noteFaultText(*fault, false)));
        return NoteSettings{text};
    });

    // The memory image is optional and stands beside `groups`, not in it, so the three states of
    // takeGroup are handled here by hand.
    if (root.has(QStringLiteral("eeprom"))) {
        const QString label = QStringLiteral("obraz paměti EEPROM");
        const Node e = root.object(QStringLiteral("eeprom"), label);
        if (!e.boolean(QStringLiteral("read"), label)) {
            out.eeprom.fail(problemAt(e, label));
        } else {
            // Both limits are the same, so exactly one size is accepted and the message shows it
            // as the lower and the upper bound.
            const int size =
                e.whole(QStringLiteral("size"), label, cells::eeprom::Size, cells::eeprom::Size);
            if (e.string(QStringLiteral("encoding"), label) != QLatin1String("hex")) {
                refuse(QStringLiteral("Pole %1 (%2) má být „hex“.")
                           .arg(quoted(e.path(QStringLiteral("encoding"))), label));
            }
            const QString data = e.string(QStringLiteral("data"), label);
            const QByteArray latin = data.toLatin1();
            // fromHex skips characters that are not hexadecimal instead of failing, so its result
            // proves nothing alone. The count of characters and the test of each one below make
            // sure that nothing was skipped. toLatin1 turns characters outside Latin-1 into "?",
            // which fails that test.
            const QByteArray bytes = QByteArray::fromHex(latin);
            bool hexOnly = data.size() == 2 * size;
            for (char c : latin)
                hexOnly = hexOnly && std::isxdigit(static_cast<unsigned char>(c));
            if (!hexOnly || bytes.size() != size) {
                refuse(QStringLiteral("Pole %1 (%2) má být %3 bajtů jako %4 šestnáctkových číslic.")
                           .arg(quoted(e.path(QStringLiteral("data"))), label)
                           .arg(size)
                           .arg(2 * size));
            }
            out.eeprom.set(bytes);
        }
    }
    return out;
}

} // namespace

// Writes the time with its own offset, in the form parseDocument demands. The clock reading stays
// as it was: 14:05:09 two hours ahead of UTC becomes 2024-06-11T14:05:09+02:00.
QString isoTimeWithOffset(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the division works on a positive number: -5400 seconds
    // give 90 minutes and then "-01:30". With the sign kept, both parts would come out negative.
    const int minutes = std::abs(offset) / 60;
    return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// QJsonObject keeps its keys sorted, so the order of the inserts does not set the order in the
// file. A field added here must be read in parseDocument too, and if it is required there, files
// saved earlier without it stop loading.
QByteArray configurationToJson(const TransmitterConfiguration &config)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), QLatin1String(ConfigurationFormatName));
    root.insert(QStringLiteral("version"), ConfigurationFormatVersion);
    root.insert(QStringLiteral("tool"),
                QJsonObject{{QStringLiteral("name"), QStringLiteral("TK4_KONF")},
                            {QStringLiteral("version"), config.toolVersion}});
    root.insert(QStringLiteral("savedAt"), isoTimeWithOffset(config.savedAt));
    root.insert(QStringLiteral("port"), config.port);

    QJsonObject groups;
    putGroup(groups, configGroupKey(ConfigGroup::Configuration), config.configuration,
             [](const ConfigurationSetting &s) {
                 // The sensor name is derived from the index at the time of saving, so changing
                 // what sensorName returns makes files with the earlier name fail the check on
                 // loading.
                 return QJsonObject{
                     {QStringLiteral("rangeStart"), singleJson(s.rangeStartS, UnitSiemens)},
                     {QStringLiteral("rangeEnd"), singleJson(s.rangeEndS, UnitSiemens)},
                     {QStringLiteral("temperatureCompensation"), !s.compensationOff},
                     {QStringLiteral("sensor"),
                      QJsonObject{{QStringLiteral("index"), s.sensor},
                                  {QStringLiteral("name"), sensorName(s.sensor)}}}};
             });
    putGroup(groups, configGroupKey(ConfigGroup::Polarization), config.polarization,
             [](const PolarizationSettings &s) {
                 return QJsonObject{{QStringLiteral("on"), s.on}};
             });
    putGroup(groups, configGroupKey(ConfigGroup::ProbeConstant), config.probeConstant,
             [](const ProbeConstantSettings &s) {
                 return QJsonObject{{QStringLiteral("stored"), singleJson(s.stored, UnitNone)},
                                    {QStringLiteral("inUse"), singleJson(s.inUse, UnitNone)}};
             });
    putGroup(groups, configGroupKey(ConfigGroup::LiquidCoefficient), config.liquidCoefficient,
             [](const LiquidCoefficientSettings &s) {
                 return QJsonObject{
                     {QStringLiteral("coefficient"), singleJson(s.coefficient, UnitCoefficient)}};
             });
    putGroup(groups, configGroupKey(ConfigGroup::Comparator), config.comparator,
             [](const ComparatorGroup &g) {
                 QJsonObject o{{QStringLiteral("fitted"), g.fitted}};
                 if (g.fitted) {
                     const ComparatorSetting &s = g.setting;
                     o.insert(QStringLiteral("enabled"), s.enable);
                     o.insert(QStringLiteral("onLimit"), singleJson(s.onLimitS, UnitSiemens));
                     o.insert(QStringLiteral("offLimit"), singleJson(s.offLimitS, UnitSiemens));
                     o.insert(QStringLiteral("onDelay"), delayJson(s.onDelayS));
                     o.insert(QStringLiteral("offDelay"), delayJson(s.offDelayS));
                 }
                 return o;
             });
    putGroup(groups, configGroupKey(ConfigGroup::ZeroCalibration), config.zeroCalibration,
             [](const ZeroCalibrationSettings &s) {
                 QJsonArray cells;
                 // The position in the array is the cell's only identity in the file, so the order
                 // of cellsS has to be kept.
                 for (float v : s.cellsS)
                     cells.append(singleJson(v, UnitSiemens));
                 return QJsonObject{{QStringLiteral("cells"), cells}};
             });
    putGroup(groups, configGroupKey(ConfigGroup::Note), config.note, [](const NoteSettings &s) {
        return QJsonObject{{QStringLiteral("text"), s.text}};
    });
    root.insert(QStringLiteral("groups"), groups);

    // The image is written at whatever size it has, while parseDocument takes back just
    // cells::eeprom::Size bytes. Two digits stand for each byte, so 0x0F is "0F".
    if (config.eeprom.value) {
        root.insert(QStringLiteral("eeprom"),
                    QJsonObject{{QStringLiteral("read"), true},
                                {QStringLiteral("size"), int(config.eeprom.value->size())},
                                {QStringLiteral("encoding"), QStringLiteral("hex")},
                                {QStringLiteral("data"),
                                 QString::fromLatin1(config.eeprom.value->toHex().toUpper())}});
    } else if (config.eeprom.problem) {
        root.insert(QStringLiteral("eeprom"), problemJson(*config.eeprom.problem));
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Turns the parser's exception into a result. After a refusal `configuration` keeps its initial
// state and `error` says why. Exceptions of other types pass through.
ConfigurationLoad configurationFromJson(const QByteArray &json)
{
    ConfigurationLoad out;
    try {
        out.configuration = parseDocument(json);
    } catch (const LoadError &e) {
        out.error = e.text;
    }
    return out;
}

ConfigurationLoad loadConfigurationFile(const QString &path)
{
    // At most one byte past the limit, so that a device or a pipe without end is refused too.
    const LimitedRead read = readFileUpTo(path, ConfigurationFileLimit);
    ConfigurationLoad out;
    // The read's own failures are sorted out before the bytes are parsed; otherwise a file cut
    // short by a read error would be reported as incomplete JSON.
    if (read.openFailed) {
        out.error = QStringLiteral("Soubor „%1“ nelze otevřít: %2.")
                        .arg(QDir::toNativeSeparators(path), read.error);
        return out;
    }
    if (read.tooLarge) {
        out.error = QStringLiteral("Soubor „%1“ je příliš velký na soubor konfigurace.")
                        .arg(QDir::toNativeSeparators(path));
        return out;
    }
    if (!read.error.isEmpty()) {
        out.error = QStringLiteral("Soubor „%1“ nelze přečíst: %2.")
                        .arg(QDir::toNativeSeparators(path), read.error);
        return out;
    }
    // Replaces the whole result, and on a refusal the parser's message is then wrapped with the
    // path, which configurationFromJson does not know.
    out = configurationFromJson(read.bytes);
    if (!out.ok())
        out.error = QStringLiteral("Soubor „%1“ nelze použít.\n%2")
                        .arg(QDir::toNativeSeparators(path), out.error);
    return out;
}

// Returns an empty text on success and otherwise a message for the user, so callers have to test
// the result for emptiness.
QString saveConfigurationFile(const TransmitterConfiguration &config, const QString &path)
{
    const QString cause = writeWholeFile(path, configurationToJson(config));
    if (cause.isEmpty())
        return {};
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

} // namespace tk4
