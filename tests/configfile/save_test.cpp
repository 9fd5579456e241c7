// Saving against the simulator: what is read, what the file holds (values, units, bit
// patterns), what reading it back gives, a group that fails among good ones, a transmitter
// without the switching output, and a place that cannot be written.
#include "configjson.h"
#include "configrig.h"
#include "windows1250.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <bit>

#include <gtest/gtest.h>

namespace {

using tk4::ConfigGroup;

// Holds letters and a dash outside ASCII that Windows-1250 encodes in one byte apiece, so the 26
// characters take 26 bytes of the 60-byte note field, though UTF-8 would need more.
const QString Note = QStringLiteral("Úpravna vody Č. 2 – výstup");

// A transmitter set up unlike the factory image in every group.
void setUp(tk4sim::Transmitter &tx)
{
    tx.setEepromFloat(60, 0.0001f);   // 100 µS
    tx.setEepromFloat(64, 0.005f);    // 5000 µS
    // The flag is inverted on its way to the file: with it set, the struct has compensationOff
    // true and the JSON has temperatureCompensation false.
    tx.setEeprom(113, 64 | 32);       // compensation off
    tx.setEeprom(368, 3);             // Ni1000(6180)
    tx.setEeprom(606, 1);             // polarization compensation on
    tx.setEepromFloat(1132, 0.4321f); // stored; the one in use stays 1 until a reset
    tx.setEepromFloat(92, 2.15f);
    tx.setEepromFloat(1040, 0.0012345f);
    tx.setEepromFloat(1044, 0.0011f);
    tx.setEeprom(1072, 3);
    tx.setEeprom(1073, 250);
    for (int a : {1584, 1588, 1592})
        tx.setEepromFloat(a, 1e-6f);
    // Negative zero compares equal to 0 as a float, so this cell shows whether the sign survives;
    // that can be seen in the bits 80000000 but not by comparing values.
    tx.setEepromFloat(1596, -0.0f);
    // Padding to 60 makes every index of the loop below valid. The tests expect the text back
    // without the 34 trailing blanks, so reading has to drop them.
    const QByteArray note = tk4::encodeWindows1250(Note).leftJustified(60, ' ');
    for (int i = 0; i < 60; ++i)
        tx.setEeprom(512 + i, quint8(note[i]));
}

// Order matters as well as content, since the list is compared whole with the rig's steps. Entries
// have the form command/address; the note at 512..571 is fetched in four pieces 15 bytes apart.
// Other tests rely on positions too: index 7 is 113/1080, and 1072 directly follows 1044.
const QStringList GroupReads = {
    "113/60",   "113/113",  "113/368",  "113/606",  "111/9",   "113/1132", "113/92",  "113/1080",
    "113/1040", "113/1044", "113/1072", "113/1584", "113/512", "113/527",  "113/542", "113/557"};

class Save : public testing::Test
{
protected:
    // The rig is a member and so already built when this body runs. GoogleTest makes a new fixture
    // for each test, so changes to the EEPROM or injected faults don't carry over.
    Save() { setUp(rig.tx()); }

    // A failed read does not end the call: the problem is stored in the group it belongs to, and
    // the tests look for it there. The port text is a label that is carried into the file and
    // back.
    tk4::TransmitterConfiguration read(bool withImage)
    {
        tk4::ReadOptions options;
        options.withEepromImage = withImage;
        options.port = QStringLiteral("COM1 (sim)");
        return tk4::readTransmitterConfiguration(rig.link, rig.feedback, options);
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    ConfigRig rig;
    // Removed with its contents when the fixture is destroyed, so the tests need no cleanup of the
    // files they save.
    QTemporaryDir dir;
};

TEST_F(Save, FileHoldsEveryGroupWithItsBitsAndReadsBack)
{
    const tk4::TransmitterConfiguration config = read(true);
    QStringList expected = GroupReads;
    // The image follows the group reads in blocks of 20 bytes. 2048 is not a multiple of 20, so
    // there are 103 blocks, the last starting at 2040 with 8 bytes left; asking for 20 there would
    // run past the end.
    for (int a = 0; a < 2048; a += 20)
        expected << QStringLiteral("113/%1").arg(a);
    EXPECT_EQ(rig.steps(), expected);
    EXPECT_EQ(rig.sim.requestLog().constLast().count, 8); // 2040..2047
    EXPECT_TRUE(rig.dialogs.messages.isEmpty());
    EXPECT_EQ(rig.feedback.progress.constLast(), 100);
    // Progress may repeat a value but must not go back, even where the group reads give way to the
    // image.
    EXPECT_TRUE(std::is_sorted(rig.feedback.progress.begin(), rig.feedback.progress.end()));

    // An empty string means success; otherwise the result is the message for the user.
    ASSERT_EQ(tk4::saveConfigurationFile(config, path("a.json")), QString());
    QFile file(path("a.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw text is kept beside the parsed object because parsing loses how a decimal was
    // spelled, which is checked further down.
    const QByteArray text = file.readAll();
    const QJsonObject root = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(root["format"].toString(), "tk4-konf-configuration");
    EXPECT_EQ(root["version"].toInt(), 1);
    EXPECT_EQ(root["port"].toString(), "COM1 (sim)");
    // ISO 8601 with the offset written out.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$")
                    .match(root["savedAt"].toString())
                    .hasMatch())
        << root["savedAt"].toString().toStdString();

    const QJsonObject g = root["groups"].toObject();
    // Joins value, unit and bits so that one comparison covers the three. A missing key gives 0
    // and empty strings, hence a failed comparison and not a crash; a quantity without a unit
    // leaves two spaces in a row.
    auto single = [&](const QJsonObject &o, const char *key) {
        const QJsonObject v = o[key].toObject();
        return QStringLiteral("%1 %2 %3")
            .arg(QString::number(v["value"].toDouble(), 'g', QLocale::FloatingPointShortest))
            .arg(v["unit"].toString(), v["bits"].toString());
    };
    const QJsonObject c = g["configuration"].toObject();
    EXPECT_TRUE(c["read"].toBool());
    // The decimal has to be that of the single. Had 0.0001f been widened to double before writing,
    // the value here would print as about 9.9999997e-05.
    EXPECT_EQ(single(c, "rangeStart"), "1e-04 S 38D1B717");
    EXPECT_EQ(single(c, "rangeEnd"), "0.005 S 3BA3D70A");
    EXPECT_FALSE(c["temperatureCompensation"].toBool());
    EXPECT_EQ(c["sensor"].toObject()["index"].toInt(), 3);
    EXPECT_EQ(c["sensor"].toObject()["name"].toString(), "Ni1000(6180)");
    EXPECT_TRUE(g["polarization"].toObject()["on"].toBool());
    EXPECT_EQ(single(g["probeConstant"].toObject(), "stored"), "0.4321  3EDD3C36");
    EXPECT_EQ(single(g["probeConstant"].toObject(), "inUse"), "1  3F800000");
    EXPECT_EQ(single(g["liquidCoefficient"].toObject(), "coefficient"), "2.15 %/°C 4009999A");
    const QJsonObject k = g["comparator"].toObject();
    EXPECT_TRUE(k["fitted"].toBool());
    EXPECT_TRUE(k["enabled"].toBool());
    EXPECT_EQ(single(k, "onLimit"), "0.0012345 S 3AA1CEF2");
    EXPECT_EQ(single(k, "offLimit"), "0.0011 S 3A902DE0");
    EXPECT_EQ(k["onDelay"].toObject()["value"].toInt(), 3);
    // Above 127 on purpose: a delay byte taken as signed would come out as -6.
    EXPECT_EQ(k["offDelay"].toObject()["value"].toInt(), 250);
    EXPECT_EQ(k["offDelay"].toObject()["unit"].toString(), "s");
    const QJsonArray cells = g["zeroCalibration"].toObject()["cells"].toArray();
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[0].toObject()["bits"].toString(), "358637BD");
    EXPECT_EQ(cells[3].toObject()["bits"].toString(), "80000000"); // -0 kept by its bits
    EXPECT_EQ(g["note"].toObject()["text"].toString(), Note);
    // The shortest decimal of each single, not the longer one of its double.
    EXPECT_TRUE(text.contains("\"value\": 0.4321")) << text.toStdString();
    const QJsonObject e = root["eeprom"].toObject();
    EXPECT_EQ(e["size"].toInt(), 2048);
    EXPECT_EQ(e["encoding"].toString(), "hex");
    // fromHex skips characters that are not hex digits, so damaged data shows up as a shorter or
    // shifted image in this comparison.
    EXPECT_EQ(QByteArray::fromHex(e["data"].toString().toLatin1()), rig.tx().eepromImage());

    // Read back: every value the same single.
    const tk4::ConfigurationLoad load = tk4::loadConfigurationFile(path("a.json"));
    // Stops the test here on a failed load, because the next line dereferences the configuration.
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    const tk4::TransmitterConfiguration &back = *load.configuration;
    ASSERT_TRUE(back.configuration.read());
    EXPECT_EQ(bitsOf(back.configuration.value->rangeStartS), "38D1B717");
    EXPECT_EQ(bitsOf(back.configuration.value->rangeEndS), "3BA3D70A");
    EXPECT_TRUE(back.configuration.value->compensationOff);
    EXPECT_EQ(back.configuration.value->sensor, 3);
    EXPECT_TRUE(back.polarization.value->on);
    EXPECT_EQ(bitsOf(back.probeConstant.value->stored), "3EDD3C36");
    EXPECT_EQ(bitsOf(back.probeConstant.value->inUse), "3F800000");
    EXPECT_EQ(bitsOf(back.liquidCoefficient.value->coefficient), "4009999A");
    EXPECT_EQ(bitsOf(back.comparator.value->setting.onLimitS), "3AA1CEF2");
    EXPECT_EQ(bitsOf(back.comparator.value->setting.offLimitS), "3A902DE0");
    EXPECT_EQ(back.comparator.value->setting.onDelayS, 3);
    EXPECT_EQ(back.comparator.value->setting.offDelayS, 250);
    EXPECT_EQ(bitsOf(back.zeroCalibration.value->cellsS[2]), "358637BD");
    EXPECT_EQ(bitsOf(back.zeroCalibration.value->cellsS[3]), "80000000");
    EXPECT_EQ(back.note.value->text, Note);
    EXPECT_EQ(back.port, "COM1 (sim)");
    // Compared in whole seconds because the time in the file has no fraction; the milliseconds of
    // the original are lost in saving.
    EXPECT_EQ(back.savedAt.toSecsSinceEpoch(), config.savedAt.toSecsSinceEpoch());
    EXPECT_EQ(*back.eeprom.value, rig.tx().eepromImage());
}

TEST_F(Save, FailedGroupIsNotedAndTheOthersAreRead)
{
    // The delays of the comparator get no answer at all: its three attempts time out.
    rig.addFaultAfter([](const auto &e) { return e.address == 1044; },
                      makeFault(tk4sim::FaultKind::Silence, 3));
    const tk4::TransmitterConfiguration config = read(false);
    // The limits at 1040 and 1044 were read without trouble, yet the group as a whole counts as
    // not read: no half-filled comparator is handed on.
    ASSERT_FALSE(config.comparator.read());
    EXPECT_EQ(config.comparator.problem->key, "timeout");
    EXPECT_EQ(config.comparator.problem->step, "ReadEEPROM 1072");
    // Zero calibration and the note are read after the comparator, so this also shows that a
    // timeout does not stop the groups that follow.
    for (ConfigGroup group : tk4::AllConfigGroups) {
        if (group != ConfigGroup::Comparator) {
            EXPECT_TRUE(config.isRead(group)) << tk4::configGroupKey(group).toStdString();
        }
    }
    EXPECT_EQ(config.note.value->text, Note);

    ASSERT_EQ(tk4::saveConfigurationFile(config, path("b.json")), QString());
    const tk4::ConfigurationLoad load = tk4::loadConfigurationFile(path("b.json"));
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    EXPECT_FALSE(load.configuration->comparator.read());
    // The pointed-to problems are compared, so the reason for the failure has to survive the file
    // and not just the fact of it.
    EXPECT_EQ(*load.configuration->comparator.problem, *config.comparator.problem);
    EXPECT_FALSE(load.configuration->isRestorable(ConfigGroup::Comparator));
    // The image was not asked for, which leaves it absent.
    EXPECT_FALSE(load.configuration->eeprom.present());
}

// What a transmitter holds but a file does not take: erased cells (FF FF FF FF, -1.7e38, which
// the transmitter's float would give back as a quarter), subnormals, a note with a tab. Their
// groups are noted as unreadable, so that the file the tool writes loads.
TEST_F(Save, ValuesTheFileDoesNotTakeAreNotedAsUnreadable)
{
    // Sixteen bytes, the four cells of four bytes each.
    for (int a = 1584; a < 1600; ++a)
        rig.tx().setEeprom(a, 0xFF);
    // Floats are stored with the most significant byte first, so 00 00 00 01 is the smallest
    // subnormal single.
    for (int a = 1040; a < 1044; ++a)
        rig.tx().setEeprom(a, a == 1043 ? 0x01 : 0x00); // 1.4e-45 S
    // Replaces just the leading byte of 2.15, turning the bits 4009999A into 0009999A.
    rig.tx().setEeprom(92, 0x00);                       // exponent byte 0 with a fraction: 2.2e-39
    // Third byte of the note, in place of the letter r; the code 9 in the expected message is this
    // tab.
    rig.tx().setEeprom(514, '\t');
    const tk4::TransmitterConfiguration config = read(false);
    const struct
    {
        ConfigGroup group;
        const char *text;
    } unreadable[] = {
        {ConfigGroup::ZeroCalibration,
         "kalibrace nuly není číslo, které převodník vrátí – smazaná EEPROM?"},
        {ConfigGroup::Comparator, "meze komparátoru nejsou čísla, která převodník vrátí"},
        {ConfigGroup::LiquidCoefficient, "teplotní koeficient není číslo, které převodník vrátí"},
        {ConfigGroup::Note, "poznámka obsahuje řídicí znak (kód 9)"},
    };
    for (const auto &u : unreadable) {
        const auto problem = config.problem(u.group);
        ASSERT_TRUE(problem) << tk4::configGroupKey(u.group).toStdString();
        EXPECT_EQ(problem->key, "unreadable");
        EXPECT_EQ(problem->text, QString::fromUtf8(u.text));
    }
    // A control: the group whose cells were left alone is still read.
    EXPECT_TRUE(config.isRead(ConfigGroup::Configuration));
    // The round trip is made in memory, as the content matters here and not the saving.
    const tk4::ConfigurationLoad load =
        tk4::configurationFromJson(tk4::configurationToJson(config));
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    EXPECT_EQ(load.configuration->problem(ConfigGroup::ZeroCalibration),
              config.zeroCalibration.problem);
}

TEST_F(Save, TransmitterWithoutSwitchingOutputIsNotAFailure)
{
    // This byte is covered by the read at 1080, which decides whether the comparator is there at
    // all.
    rig.tx().setEeprom(1084, 0);
    const tk4::TransmitterConfiguration config = read(false);
    // Not fitted is a valid answer and differs from a failed read: the group is read and has a
    // value, but there is nothing in it to restore.
    ASSERT_TRUE(config.comparator.read());
    EXPECT_FALSE(config.comparator.value->fitted);
    EXPECT_FALSE(config.isRestorable(ConfigGroup::Comparator));
    EXPECT_TRUE(rig.dialogs.messages.isEmpty()); // the read's own message is not shown
    // Zero calibration comes straight after 1080, so the limits and delays at 1040, 1044 and 1072
    // are not asked for.
    EXPECT_EQ(rig.steps().mid(7, 2), QStringList({"113/1080", "113/1584"}));

    const QByteArray json = tk4::configurationToJson(config);
    const QJsonObject k =
        QJsonDocument::fromJson(json).object()["groups"].toObject()["comparator"].toObject();
    // Comparing the whole object also rules out extra keys, such as limits or delays that were not
    // read.
    EXPECT_EQ(k, QJsonObject({{"read", true}, {"fitted", false}}));
    const tk4::ConfigurationLoad load = tk4::configurationFromJson(json);
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    EXPECT_FALSE(load.configuration->comparator.value->fitted);
}

TEST_F(Save, PortThatCannotBeOpenedIsTriedOnce)
{
    // Has to be set before the read, which is when the port gets opened. The path lies in the
    // empty temporary directory, so nothing can exist there.
    tk4::openToolSettings()->setValue("Devices/Com1", dir.filePath("no-such-port"));
    const tk4::TransmitterConfiguration config = read(true);
    for (ConfigGroup group : tk4::AllConfigGroups) {
        ASSERT_TRUE(config.problem(group)) << tk4::configGroupKey(group).toStdString();
        EXPECT_EQ(config.problem(group)->key, "open_failed");
    }
    // The image is not one of the groups, so the loop above does not cover it.
    EXPECT_EQ(config.eeprom.problem->key, "open_failed");
    EXPECT_TRUE(rig.sim.requestLog().isEmpty());
    // One exchange tried: the link's message once per attempt of it, not for every group.
    EXPECT_LE(rig.dialogs.messages.size(), 3) << rig.dialogs.messages.join(" | ").toStdString();
}

TEST_F(Save, PlaceThatCannotBeWrittenSaysSoAndLeavesNothing)
{
    const tk4::TransmitterConfiguration config = read(false);
    // A plain file standing where the path needs a directory makes the save fail without relying
    // on access rights, which an administrator's account could bypass.
    QFile blocker(path("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = path("plain-file") + "/c.json";
    const QString error = tk4::saveConfigurationFile(config, target);
    // Just the start is compared, because the reason after the colon may differ between systems.
    // The path is shown with the separators of the platform.
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("Soubor „%1“ nelze uložit: ").arg(QDir::toNativeSeparators(target))))
        << error.toStdString();
    // The blocker is the single file left, so the failed save has put neither a target nor a
    // temporary file in this directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"plain-file"});

    // A save that works leaves its file and no temporary file beside it.
    ASSERT_EQ(tk4::saveConfigurationFile(config, path("d.json")), QString());
    // QDir sorts by name unless told otherwise, which fixes the order of this list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"d.json", "plain-file"}));
}

} // namespace
