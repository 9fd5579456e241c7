// The strict reading of configuration files: one good file, and a table of bad ones, each
// refused with the field named in Czech.
#include "configjson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <functional>

#include <gtest/gtest.h>

namespace {

// The starting point of the edited files below, so its details matter to them. The last zero cell
// has the value 0 with the bits of minus zero, the off delay stands at its upper limit 255, the
// note is a group that was not read, and there is no EEPROM image. Changing a value here means
// changing its bits as well, because the two must agree.
const char GoodFile[] = R"({
    "format": "tk4-konf-configuration",
    "version": 1,
    "tool": {"name": "TK4_KONF", "version": "0.1.0"},
    "savedAt": "2024-06-11T14:05:09+02:00",
    "port": "COM1",
    "groups": {
        "configuration": {
            "read": true,
            "rangeStart": {"value": 0.0001, "unit": "S", "bits": "38D1B717"},
            "rangeEnd": {"value": 0.002, "unit": "S", "bits": "3B03126F"},
            "temperatureCompensation": true,
            "sensor": {"index": 1, "name": "Pt100"}
        },
        "polarization": {"read": true, "on": false},
        "probeConstant": {
            "read": true,
            "stored": {"value": 0.5, "unit": "", "bits": "3F000000"},
            "inUse": {"value": 0.5, "unit": "", "bits": "3F000000"}
        },
        "liquidCoefficient": {
            "read": true,
            "coefficient": {"value": 2.15, "unit": "%/°C", "bits": "4009999A"}
        },
        "comparator": {
            "read": true, "fitted": true, "enabled": true,
            "onLimit": {"value": 0.0015, "unit": "S", "bits": "3AC49BA6"},
            "offLimit": {"value": 0.0014, "unit": "S", "bits": "3AB78034"},
            "onDelay": {"value": 5, "unit": "s"},
            "offDelay": {"value": 255, "unit": "s"}
        },
        "zeroCalibration": {
            "read": true,
            "cells": [
                {"value": 1e-06, "unit": "S", "bits": "358637BD"},
                {"value": 1e-06, "unit": "S", "bits": "358637BD"},
                {"value": 1e-06, "unit": "S", "bits": "358637BD"},
                {"value": 0, "unit": "S", "bits": "80000000"}
            ]
        },
        "note": {"read": false,
                 "problem": {"key": "timeout", "step": "ReadEEPROM 527", "text": "bez odpovědi"}}
    }
})";

// Parsed anew on each call, so a caller may change the object freely. The literal must remain
// valid JSON: Qt returns an empty object for a text it cannot parse, and the edits would then be
// made in that.
QJsonObject good()
{
    return QJsonDocument::fromJson(GoodFile).object();
}

// Sets (or with an undefined value removes) the field at a dotted path; a number in the path
// is an index of an array.
void edit(QJsonObject &root, const QString &path, const QJsonValue &value)
{
    // "groups.zeroCalibration.cells.1.bits" gives five keys, of which "1" is used as an index
    // because the node reached there is an array.
    const QStringList keys = path.split('.');
    // Qt's JSON containers are values, so changing a nested one does not reach its parent. Each
    // level therefore changes its own copy and returns it, and the level above stores the result
    // under its key; the change travels back up to the root this way. The function is a
    // std::function because it calls itself.
    std::function<QJsonValue(QJsonValue, int)> at = [&](QJsonValue node, int k) -> QJsonValue {
        if (node.isArray()) {
            QJsonArray a = node.toArray();
            // The index must exist in the array: the element is replaced, never appended. An
            // undefined value removes a field of an object only; this branch has no removal, so a
            // shorter array has to be set as a whole.
            const int i = keys[k].toInt();
            if (k + 1 == keys.size())
                a[i] = value;
            else
                a[i] = at(a[i], k + 1);
            return a;
        }
        // A missing node turns into an empty object here, so a path may lead to a field that does
        // not exist yet. "eeprom" is added to the root in this way, though the good file has none.
        QJsonObject o = node.toObject();
        if (k + 1 == keys.size()) {
            if (value.isUndefined())
                o.remove(keys[k]);
            else
                o[keys[k]] = value;
        } else {
            // Reads the child, lets the next level change it and stores it back. Without the
            // assignment the edit would be lost with the copy.
            o[keys[k]] = at(o[keys[k]], k + 1);
        }
        return o;
    };
    // The root goes through the same recursion, so a path of one key, such as "version", needs no
    // special treatment.
    root = at(root, 0).toObject();
}

// Starts from a fresh good file, so each result differs from it in the one field only. The text is
// written anew by Qt, so its layout and the order of its keys need not be those of the literal.
QByteArray edited(const QString &path, const QJsonValue &value)
{
    QJsonObject root = good();
    edit(root, path, value);
    return QJsonDocument(root).toJson();
}

TEST(LoadFile, GoodFileGivesEveryValue)
{
    const tk4::ConfigurationLoad load = tk4::configurationFromJson(GoodFile);
    // The configuration is dereferenced next, so a refused file has to end the test here, with its
    // reason.
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    const tk4::TransmitterConfiguration &c = *load.configuration;
    EXPECT_EQ(c.toolVersion, "0.1.0");
    // The offset written in the file is kept, not converted to local time: +02:00 is 7200 seconds,
    // and 14:05:09 less two hours is 12:05:09 UTC.
    EXPECT_EQ(c.savedAt.offsetFromUtc(), 7200);
    EXPECT_EQ(c.savedAt.toUTC().toString(Qt::ISODate), "2024-06-11T12:05:09Z");
    // Exact equality is meant: the decimal 0.0001 has to give the same single as the literal
    // 0.0001f, bits 38D1B717.
    EXPECT_EQ(c.configuration.value->rangeStartS, 0.0001f);
    EXPECT_EQ(c.configuration.value->rangeEndS, 0.002f);
    // The file and the structure state this the opposite way round: temperatureCompensation true
    // in the file means compensationOff false here.
    EXPECT_FALSE(c.configuration.value->compensationOff);
    EXPECT_EQ(c.configuration.value->sensor, 1);
    EXPECT_EQ(c.probeConstant.value->stored, 0.5f);
    EXPECT_EQ(c.liquidCoefficient.value->coefficient, 2.15f);
    EXPECT_EQ(c.comparator.value->setting.offDelayS, 255);
    // Compared by bits because == does not tell the zeros apart. The value 0 carries no sign, so
    // the minus can come only from the field's bits.
    EXPECT_EQ(std::bit_cast<quint32>(c.zeroCalibration.value->cellsS[3]), 0x80000000u);
    EXPECT_FALSE(c.note.read());
    // A group that was not read still loads, with the step at which its reading failed.
    EXPECT_EQ(c.note.problem->step, "ReadEEPROM 527");
    EXPECT_FALSE(c.eeprom.present());
}

TEST(LoadFile, AcceptedEdgeCases)
{
    // Exactly the longest note allowed. The letter takes two bytes in UTF-8, 120 for the note, so
    // the limit must count characters and not the bytes of the file.
    const QString sixty(60, QChar(0x0159)); // ř, in the code page
    const struct
    {
        // The value replaces whatever stands at the path. For the note that is the whole group, so
        // the problem of the good file goes away together with its "read": false.
        const char *path;
        QJsonValue value;
    } cases[] = {
        {"groups.note", QJsonObject{{"read", true}, {"text", sixty}}},
        {"groups.note", QJsonObject{{"read", true}, {"text", "Je to ok?"}}},
        {"groups.probeConstant.stored.bits", QJsonValue::Undefined}, // the value alone
        {"groups.comparator", QJsonObject{{"read", true}, {"fitted", false}}},
        {"groups.configuration.sensor.name", QJsonValue::Undefined},
        {"groups.configuration.futureField", 42}, // fields of no meaning are passed over
        {"savedAt", "2024-06-11T12:05:09Z"},
        {"groups.polarization", QJsonValue::Undefined}, // a group not in the file
        // What a transmitter may hold: a restore of the group is refused, not the file.
        {"groups.configuration.rangeEnd", QJsonObject{{"value", 0.0001}, {"unit", "S"}}},
        // The edges of what the transmitter's float holds: (2 - 2^-23) x 2^125 and 2^-126.
        {"groups.probeConstant.stored",
         QJsonObject{{"value", 8.5070587e37}, {"unit", ""}, {"bits", "7E7FFFFF"}}},
        {"groups.probeConstant.inUse",
         QJsonObject{{"value", -1.1754944e-38}, {"unit", ""}, {"bits", "80800000"}}},
        {"groups.liquidCoefficient.coefficient",
         QJsonObject{{"value", 0}, {"unit", "%/°C"}, {"bits", "80000000"}}},
        {"groups.note", QJsonObject{{"read", true}, {"text", "  mezery uvnitř  i na začátku"}}},
        {"groups.note", QJsonObject{{"read", true}, {"text", ""}}},
    };
    for (const auto &c : cases) {
        // Only acceptance is checked here, not the values loaded. The message carries the path and
        // the refusal, as several cases share the path of the note.
        const tk4::ConfigurationLoad load = tk4::configurationFromJson(edited(c.path, c.value));
        EXPECT_TRUE(load.ok()) << c.path << ": " << load.error.toStdString();
    }
}

// Each case makes one mistake in a file that is otherwise good, or is a short text of its own, so
// the refusal can be traced to it. Several spoil the bits and leave the value as it was, such as
// 7F800000 beside 0.0015: there the expected message names what is wrong with the bits, not their
// disagreement with the value. A new check in the reader has to keep that precedence.
TEST(LoadFile, BadFilesAreRefusedNamingTheField)
{
    // The truncated cases cut this text. Half of it ends inside an open object, and the cut two
    // characters after the start of the first "true" leaves "tr". Both must be called incomplete,
    // not invalid.
    const QByteArray goodText = QJsonDocument(good()).toJson();
    const struct
    {
        // The name printed when a case fails, needed since many cases edit the same field and the
        // path alone would not identify them.
        const char *what;
        // Whole file contents, not paths: the parser is called on the bytes. Positions in the
        // messages count characters: in the case with "ě" the stray x is the 18th character of its
        // line but the 21st byte, as the letters á and ě take two bytes each.
        QByteArray file;
        // May be a fragment, because the check looks for it anywhere in the error. Where only part
        // of the message is given, the rest is not tested.
        const char *message; // a part of the refusal
    } cases[] = {
        {"empty", "  \n", "Soubor je prázdný."},
        {"not JSON", "format=tk4", "Soubor není platný JSON"},
        {"truncated", goodText.left(goodText.size() / 2), "Soubor je neúplný"},
        {"truncated in a literal", goodText.left(goodText.indexOf("true") + 2),
         "Soubor je neúplný"},
        {"an array", "[1, 2]", "JSON není objekt"},
        // Mistakes in the middle of a whole file: where they are, and what they are.
        {"missing comma", "{\n  \"format\": \"tk4-config\"\n  \"version\": 1\n}\n",
         "Soubor není platný JSON: řádek 3, sloupec 3: mezi hodnotami chybí čárka"},
        {"two points in a number", "{\n  \"version\": 1.0.0,\n  \"format\": \"tk4-config\"\n}",
         "Soubor není platný JSON: řádek 2, sloupec "},
        {"trailing comma", "{\"format\": \"tk4-config\", \"version\": 1,\n}",
         "Soubor není platný JSON: řádek 2, sloupec 1"},
        {"a letter in the second line counted as one column", "{\"poznámka\": \"ě\" x}",
         "Soubor není platný JSON: řádek 1, sloupec 18: mezi hodnotami chybí čárka"},
        {"another format", edited("format", "tk4-trend"),
         "pole „format“ (formát souboru) je "
         "„tk4-trend“"},
        {"no format", edited("format", QJsonValue::Undefined), "Chybí pole „format“"},
        {"newer version", edited("version", 2), "novější verzi formátu (2)"},
        {"version as text", edited("version", "1"), "Pole „version“ (verze formátu) má být číslo."},
        {"version 0", edited("version", 0), "Pole „version“ (verze formátu) má být celé číslo"},
        {"no groups", edited("groups", QJsonValue::Undefined),
         "Chybí pole „groups“ (skupiny nastavení)."},
        {"no time offset", edited("savedAt", "2024-06-11T14:05:09"), "s odchylkou od UTC"},
        {"missing range end", edited("groups.configuration.rangeEnd", QJsonValue::Undefined),
         "Chybí pole „groups.configuration.rangeEnd“ (konec měřicího rozsahu)."},
        {"missing value", edited("groups.configuration.rangeStart.value", QJsonValue::Undefined),
         "Chybí pole „groups.configuration.rangeStart.value“ (počátek měřicího rozsahu)."},
        {"missing unit", edited("groups.liquidCoefficient.coefficient.unit", QJsonValue::Undefined),
         "Chybí pole „groups.liquidCoefficient.coefficient.unit“ (teplotní koeficient "
         "kapaliny)."},
        {"read missing", edited("groups.polarization.read", QJsonValue::Undefined),
         "Chybí pole „groups.polarization.read“ (kompenzace polarizace elektrod)."},
        {"problem missing", edited("groups.note.problem", QJsonValue::Undefined),
         "Chybí pole „groups.note.problem“ (uživatelská poznámka)."},
        {"switch as text", edited("groups.configuration.temperatureCompensation", "ano"),
         "Pole „groups.configuration.temperatureCompensation“ (teplotní kompenzace) má být "
         "logická hodnota (true nebo false)."},
        {"value as text", edited("groups.probeConstant.stored.value", "0,5"),
         "Pole „groups.probeConstant.stored.value“ (uložená konstanta sondy) má být číslo."},
        {"group as number", edited("groups.comparator", 1),
         "Pole „groups.comparator“ (mezní komparátor) má být objekt."},
        {"beyond the single range",
         edited("groups.probeConstant.inUse", QJsonObject{{"value", 1e39}, {"unit", ""}}),
         "Pole „groups.probeConstant.inUse.value“ (konstanta sondy v provozu) není konečné "
         "číslo v rozsahu single."},
        {"infinite bits", edited("groups.comparator.onLimit.bits", "7F800000"),
         "Pole „groups.comparator.onLimit.bits“ (mez sepnutí) není konečné číslo"},
        {"NaN bits", edited("groups.comparator.offLimit.bits", "7FC00000"),
         "Pole „groups.comparator.offLimit.bits“ (mez rozepnutí) není konečné číslo"},
        {"bits and value disagree", edited("groups.configuration.rangeEnd.bits", "3B031270"),
         "Pole „groups.configuration.rangeEnd.value“ a „groups.configuration.rangeEnd.bits“ "
         "(konec měřicího rozsahu) si neodpovídají."},
        {"bits not hex", edited("groups.liquidCoefficient.coefficient.bits", "4009999G"),
         "má být 8 šestnáctkových číslic"},
        {"bits too short", edited("groups.liquidCoefficient.coefficient.bits", "409999A"),
         "má být 8 šestnáctkových číslic"},
        {"another unit", edited("groups.configuration.rangeStart.unit", "µS"),
         "Pole „groups.configuration.rangeStart.unit“ (počátek měřicího rozsahu) má jednotku "
         "„µS“, očekává se „S“."},
        {"delay 256", edited("groups.comparator.onDelay.value", 256),
         "Pole „groups.comparator.onDelay.value“ (zpoždění sepnutí) má být celé číslo 0 až 255."},
        {"delay -1", edited("groups.comparator.offDelay.value", -1),
         "Pole „groups.comparator.offDelay.value“ (zpoždění rozepnutí) má být celé číslo 0 až "
         "255."},
        {"delay 2.5", edited("groups.comparator.onDelay.value", 2.5), "má být celé číslo 0 až 255"},
        {"note of 61",
         edited("groups.note", QJsonObject{{"read", true}, {"text", QString(61, 'x')}}),
         "Pole „groups.note.text“ (uživatelská poznámka) má 61 znaků, převodník pojme nejvýš 60."},
        {"note beyond the code page",
         edited("groups.note",
                QJsonObject{{"read", true}, {"text", QString::fromUtf8("Teplota 25 ℃")}}),
         "Pole „groups.note.text“ (uživatelská poznámka) obsahuje znak „℃“ (U+2103), který "
         "kódová stránka Windows-1250 poznámky převodníku nemá."},
        {"note with an emoji",
         edited("groups.note", QJsonObject{{"read", true}, {"text", QString::fromUtf8("OK 😀")}}),
         "obsahuje znak „😀“ (U+1F600)"},
        // What the transmitter does not give back: a number from 2^126 = 8.5070592e37 on
        // comes back as a quarter (1e38 as 2.5e37), one below 2^-126 = 1.1754944e-38 that is
        // not zero underflows, a note ends at NUL and loses its blanks at the end.
        {"1e38", edited("groups.liquidCoefficient.coefficient.value", 1e38),
         "Pole „groups.liquidCoefficient.coefficient.value“ (teplotní koeficient kapaliny) je "
         "mimo rozsah čísel převodníku: převodník uchová jen čísla menší než 8,5070592E37 "
         "(2^126) v absolutní hodnotě, toto by vrátil jako čtvrtinu."},
        {"-2^126 in bits",
         edited("groups.comparator.onLimit",
                QJsonObject{{"value", -8.507059173023462e37}, {"unit", "S"}, {"bits", "FE800000"}}),
         "Pole „groups.comparator.onLimit.value“ (mez sepnutí) je mimo rozsah čísel převodníku"},
        {"an erased cell", edited("groups.zeroCalibration.cells.1.bits", "FF7FFFFF"),
         "Pole „groups.zeroCalibration.cells.1.bits“ (kalibrace nuly, buňka 1588) je mimo rozsah"},
        {"1e-50, no bits",
         edited("groups.liquidCoefficient.coefficient",
                QJsonObject{{"value", 1e-50}, {"unit", "%/°C"}}),
         "Pole „groups.liquidCoefficient.coefficient.value“ (teplotní koeficient kapaliny) je "
         "nenulové číslo menší než 1,1754944E-38 (2^-126) v absolutní hodnotě: převodník ho "
         "neuchová (podtečení)."},
        {"1e-50 with the bits of 0",
         edited("groups.liquidCoefficient.coefficient",
                QJsonObject{{"value", 1e-50}, {"unit", "%/°C"}, {"bits", "00000000"}}),
         "Pole „groups.liquidCoefficient.coefficient.value“ (teplotní koeficient kapaliny) je "
         "nenulové číslo menší než 1,1754944E-38"},
        {"the largest subnormal",
         edited("groups.probeConstant.stored",
                QJsonObject{{"value", 1.1754942e-38}, {"unit", ""}, {"bits", "007FFFFF"}}),
         "Pole „groups.probeConstant.stored.value“ (uložená konstanta sondy) je nenulové číslo "
         "menší než 1,1754944E-38"},
        {"a subnormal in bits only", edited("groups.zeroCalibration.cells.3.bits", "80000001"),
         "Pole „groups.zeroCalibration.cells.3.bits“ (kalibrace nuly, buňka 1596) je nenulové "
         "číslo menší než 1,1754944E-38"},
        {"note with NUL",
         edited("groups.note",
                QJsonObject{{"read", true}, {"text", QString::fromUtf8("ab\0cd", 5)}}),
         "Pole „groups.note.text“ (uživatelská poznámka) obsahuje řídicí znak U+0000 (3. znak): "
         "poznámka je řádek textu, převodník ji tak nevrátí."},
        {"note with a tab", edited("groups.note", QJsonObject{{"read", true}, {"text", "a\tb"}}),
         "obsahuje řídicí znak U+0009 (2. znak)"},
        {"note with a line feed at the end",
         edited("groups.note", QJsonObject{{"read", true}, {"text", "ab\n"}}),
         "obsahuje řídicí znak U+000A (3. znak)"},
        {"note with a blank at the end",
         edited("groups.note", QJsonObject{{"read", true}, {"text", "Kotelna "}}),
         "Pole „groups.note.text“ (uživatelská poznámka) končí mezerou: převodník doplňuje "
         "poznámku mezerami a při čtení je odstraní, vrátil by ji bez ní."},
        {"sensor 5", edited("groups.configuration.sensor.index", 5),
         "Pole „groups.configuration.sensor.index“ (teplotní čidlo) má být 0 až 4"},
        {"sensor -1", edited("groups.configuration.sensor.index", -1), "má být 0 až 4"},
        {"sensor of another name", edited("groups.configuration.sensor.name", "Pt1000"),
         "Pole „groups.configuration.sensor.name“ (teplotní čidlo) neodpovídá číslu čidla 1 "
         "(Pt100)."},
        {"three zero cells",
         [] {
             // Built by a lambda called on the spot, since edited() takes a ready value and this
             // one depends on what the good file holds.
             QJsonObject root = good();
             // A copy of the nested array. Removing a cell from it leaves the root unchanged until
             // edit() puts the shorter array back.
             QJsonArray cells =
                 root["groups"].toObject()["zeroCalibration"].toObject()["cells"].toArray();
             // Leaves three of the four cells, each still valid, so only the count can be the
             // reason for the refusal.
             cells.removeLast();
             edit(root, "groups.zeroCalibration.cells", cells);
             return QJsonDocument(root).toJson();
         }(),
         "Pole „groups.zeroCalibration.cells“ (kalibrace nuly) má mít 4 hodnoty, má 3."},
        {"zero cell as text", edited("groups.zeroCalibration.cells.2", "0"),
         "Pole „groups.zeroCalibration.cells.2“ (kalibrace nuly, buňka 1592) má být objekt."},
        {"EEPROM short",
         edited("eeprom",
                QJsonObject{{"read", true}, {"size", 2047}, {"encoding", "hex"}, {"data", ""}}),
         "Pole „eeprom.size“ (obraz paměti EEPROM) má být celé číslo 2048 až 2048."},
        {"EEPROM data short",
         edited("eeprom",
                QJsonObject{{"read", true}, {"size", 2048}, {"encoding", "hex"}, {"data", "00FF"}}),
         "Pole „eeprom.data“ (obraz paměti EEPROM) má být 2048 bajtů jako 4096 šestnáctkových "
         "číslic."},
        {"EEPROM in base64",
         edited("eeprom",
                QJsonObject{{"read", true}, {"size", 2048}, {"encoding", "base64"}, {"data", ""}}),
         "Pole „eeprom.encoding“ (obraz paměti EEPROM) má být „hex“."},
    };
    // Expectations, not assertions, so that one wrong message does not hide the results of the
    // cases after it.
    for (const auto &c : cases) {
        const tk4::ConfigurationLoad load = tk4::configurationFromJson(c.file);
        EXPECT_FALSE(load.ok()) << c.what;
        // The messages hold Czech letters and quotes as UTF-8 in the source, hence the explicit
        // conversion. On failure the actual error is printed.
        EXPECT_TRUE(load.error.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << load.error.toStdString();
    }
}

// A failure to open the file comes back the same way as a bad content, through ok() and error. The
// end of the message is the system's reason, which varies, so only its beginning is compared.
TEST(LoadFile, FileThatCannotBeOpenedIsNamed)
{
    const tk4::ConfigurationLoad load = tk4::loadConfigurationFile("/nonexistent/tk4.json");
    EXPECT_FALSE(load.ok());
    // The path in the system's form: \nonexistent\tk4.json on Windows.
    EXPECT_TRUE(load.error.startsWith(
        QStringLiteral("Soubor „%1“ nelze otevřít: ")
            .arg(QDir::toNativeSeparators(QStringLiteral("/nonexistent/tk4.json")))))
        << load.error.toStdString();
}

} // namespace

namespace {

// Keeps the documentation and the code together: a change of the format that leaves the examples
// as they were fails here.
TEST(LoadFile, DocumentedExamplesLoad)
{
    // TK4_DOCS_DIR has to be defined by the build as a string literal, as it is joined with the
    // file name at compile time.
    QFile doc(QStringLiteral(TK4_DOCS_DIR "/configuration-file.md"));
    // Opened without Qt's text mode, so line ends arrive as they are stored. The search below
    // expects a bare line feed after "json", so the document needs such line ends for its examples
    // to be found.
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    QList<QByteArray> examples;
    // Goes from one opening fence to the next; indexOf returns -1 after the last one, which ends
    // the loop.
    for (qsizetype at = text.indexOf("```json\n"); at >= 0; at = text.indexOf("```json\n", at)) {
        // The length of the fence with its line feed: three backquotes, four letters and the line
        // end.
        at += 8;
        const qsizetype end = text.indexOf("```", at);
        // The line feed before the closing fence stays in the example. It counts in the comparison
        // of bytes at the end of this test.
        examples << text.mid(at, end - at).toUtf8();
        // Continues behind the three closing backquotes.
        at = end + 3;
    }
    // Checked before examples[0] is used. It also shows that the search found something: with no
    // example the loop below would pass without testing anything. An example added to the document
    // needs this number raised.
    ASSERT_EQ(examples.size(), 2);
    for (const QByteArray &example : examples) {
        const tk4::ConfigurationLoad load = tk4::configurationFromJson(example);
        EXPECT_TRUE(load.ok()) << load.error.toStdString();
    }
    // The first example has to be a complete configuration: each group is required to be
    // restorable, so none may be missing or unread in it. It must also be laid out exactly as the
    // tool writes it, for it is compared byte by byte.
    const tk4::ConfigurationLoad first = tk4::configurationFromJson(examples[0]);
    for (tk4::ConfigGroup g : tk4::AllConfigGroups)
        EXPECT_TRUE(first.configuration->isRestorable(g));
    // What the tool writes for the same configuration is the example itself.
    EXPECT_EQ(tk4::configurationToJson(*first.configuration), examples[0]);
}

} // namespace
