// Each command of tk4ctl against a simulated transmitter, through the real port code; the
// JSON parsed and compared with values worked out by hand from the simulator's liquid.
//
// The simulated liquid: 1000 µS at 25 °C, at 20 °C, 2 %/°C, cell constant 1, leakage 0.5 µS.
//   kappa(20 °C) = 1000 µS x (1 + 0.02 x (20 - 25)) = 900 µS;  G = 900 + 0.5 = 900.5 µS
//   Rvod = 1 / 900.5 µS = 1110.4941 ohm
//   raw  = K x G - Z = 900.5 - 0.5 = 900 µS            (zero calibration Z = 0.5 µS)
//   f    = 1 + 0.02 x (20 - 25) = 0.9
//   after compensation, record 3:  raw / f = 1000 µS        (the repeated reading)
//   after compensation, record 9:  K x G / f = 1000.5556 µS (the single reading)
#include "ctlrun.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixture for the tests that need a transmitter. Googletest builds a new one for each test, so
// EEPROM cells changed, faults added and requests logged in one test do not reach the next. The
// request log is compared as a whole in several tests, which holds only while nothing but the tool
// under test talks to this simulator.
class Commands : public testing::Test
{
protected:
    // The simulator in the member below is already running when this body executes, since default
    // member initializers come first. Clearing the settings keeps a port mapping made by one test,
    // such as COM3 below, out of the others.
    Commands() { clearToolSettings(); }

    QString port() const { return sim->linkPath(); }
    // Puts the port ahead of the arguments, so a test may continue with global options and then
    // the command. Tests that pass their own -p, or want none, call runCtl directly.
    CtlResult ctl(const QStringList &args) { return runCtl(QStringList{"-p", port()} + args); }

    std::unique_ptr<tk4sim::PtySimulator> sim = startSim();
};

void expectNear(const QJsonValue &v, double expected, double tolerance, const char *key)
{
    ASSERT_TRUE(v.isDouble()) << key;
    EXPECT_NEAR(v.toDouble(), expected, tolerance) << key;
}

TEST_F(Commands, ReadGivesTheSingleReading)
{
    const CtlResult r = ctl({"--json", "read"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_EQ(o.value("port").toString(), port());
    EXPECT_TRUE(o.value("ok").toBool());
    expectNear(o.value("rvod_ohm"), 1110.4941, 1e-3, "rvod_ohm");
    expectNear(o.value("conductance_us"), 900.5, 1e-3, "conductance_us");
    expectNear(o.value("conductivity_raw_us"), 900.0, 1e-3, "conductivity_raw_us");
    expectNear(o.value("temperature_c"), 20.0, 1e-5, "temperature_c");
    // The single reading leaves the zero calibration out: 900.5 / 0.9 = 1000.5556. The repeated
    // reading would give 900 / 0.9 = 1000, which is 0.5556 away and far outside the tolerance, so
    // the two cannot be confused here.
    expectNear(o.value("conductivity_us"), 1000.5556, 1e-3, "conductivity_us");
    EXPECT_FALSE(o.contains("error"));
    // Records 1, 3, 2, 3 and 9, as the window's "Čtení vodivosti" asks them.
    QList<int> records;
    // For these reads the address in the log is the record number, so the list shows both which
    // records were asked and in what order; a repeated attempt would show up as an extra entry.
    for (const auto &e : sim->requestLog())
        records << e.address;
    EXPECT_EQ(records, (QList<int>{1, 3, 2, 3, 9}));
}

// Lines of stderr that begin with `prefix`.
QStringList linesStartingWith(const CtlResult &r, const QString &prefix)
{
    QStringList out;
    for (const QString &line : r.errLines()) {
        // The prefix decides how much is counted: "tk4.link: " with its colon leaves out the lines
        // of tk4.link.wire, while "tk4." takes in every category.
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

// --trace: every attempt with its frames on stderr, stdout as without it; the logbook's
// opening for a write. The rules of QT_LOGGING_RULES switch the categories one by one.
TEST_F(Commands, TraceShowsTheAttemptsTheirFramesAndTheLogbookOnStderr)
{
    const CtlResult r = ctl({"--trace", "--json", "read"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_TRUE(r.objects().first().value("ok").toBool());
    const QStringList attempts = linesStartingWith(r, "tk4.link: ");
    ASSERT_EQ(attempts.size(), 5) << r.err.constData(); // records 1, 3, 2, 3, 9
    EXPECT_TRUE(attempts.first().startsWith("tk4.link: " + port() + " ReadRAM(111) 1/20 "))
        << attempts.first().toStdString();
    // Each of the five requests succeeds at its first attempt, which is why exactly ten frames are
    // expected below. A retry would add frames and change this text.
    for (const QString &line : attempts)
        EXPECT_TRUE(line.contains(" attempt 1 of 3: answered; sent at ")) << line.toStdString();
    const QStringList frames = linesStartingWith(r, "tk4.link.wire: ");
    // The check byte of the first frame, worked out without the leading FF bytes: 82, 3A, BD, EF,
    // B1 and 34 XOR to 6F, the command 6F brings that to 00, and 02, 01 and 14 then give 17, the
    // last byte.
    ASSERT_EQ(frames.size(), 10) << r.err.constData(); // a request and an answer each
    // ReadRAM (111 = 6F), 2 bytes: record 1, 20 bytes; the check byte XORs 82 ... 14.
    EXPECT_TRUE(frames.first().endsWith(" attempt 1 of 3 request: FF FF FF FF FF FF 82 3A BD EF B1 "
                                        "34 6F 02 01 14 17"))
        << frames.first().toStdString();

    const CtlResult write = ctl({"--trace", "--json", "set", "polarization", "on"});
    EXPECT_EQ(write.exitCode, 0) << write.err.constData();
    EXPECT_EQ(linesStartingWith(write, "tk4.logbook: opened ").size(), 1) << write.err.constData();

    // The variable is set for this one run and removed before the assertions. Left in place, it
    // would switch the wire lines on in the plain run at the end, which must show none.
    qputenv("QT_LOGGING_RULES", "tk4.link.wire=true");
    const CtlResult wire = ctl({"--json", "read"});
    qunsetenv("QT_LOGGING_RULES");
    EXPECT_EQ(wire.exitCode, 0) << wire.err.constData();
    EXPECT_EQ(linesStartingWith(wire, "tk4.link.wire: ").size(), 10) << wire.err.constData();
    // The same count under the wider prefix proves that the rule switched on the wire category
    // alone: one tk4.link line for an attempt would make it more than ten.
    EXPECT_EQ(linesStartingWith(wire, "tk4.").size(), 10) << wire.err.constData();

    // Off by default.
    const CtlResult plain = ctl({"--json", "read"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(linesStartingWith(plain, "tk4.").isEmpty()) << plain.err.constData();
}

TEST_F(Commands, WatchWritesTheRepeatedReadingAsCsv)
{
    const CtlResult r = ctl({"watch", "--interval", "0.1", "--count", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList lines = r.outLines();
    // One header and two rows. This has to be an ASSERT, since the code below indexes the list up
    // to 2 and a shorter list would abort the test program.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0],
              "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,conductivity_us");
    // Whole seconds and an explicit UTC offset with a colon, as in +02:00; a time ending in Z or
    // carrying milliseconds does not match. The pattern checks only the form, so QDateTime then
    // confirms that the digits make a real date.
    static const QRegularExpression time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
    for (int i = 1; i <= 2; ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 6) << lines[i].toStdString();
        EXPECT_TRUE(time.match(f[0]).hasMatch()) << f[0].toStdString();
        EXPECT_TRUE(QDateTime::fromString(f[0], Qt::ISODate).isValid());
        EXPECT_NEAR(f[1].toDouble(), 1110.4941, 1e-3);
        EXPECT_NEAR(f[2].toDouble(), 900.5, 1e-3);
        EXPECT_NEAR(f[3].toDouble(), 900.0, 1e-3);
        // Compared as text: the number is printed in its shortest form, without trailing zeros or
        // a unit.
        EXPECT_EQ(f[4], "20");
        EXPECT_NEAR(f[5].toDouble(), 1000.0, 1e-3); // record 3: the zero calibration applied
    }
    // A round of the repeated reading: records 1, 3, 2, 3, twice.
    QList<int> records;
    for (const auto &e : sim->requestLog())
        records << e.address;
    EXPECT_EQ(records, (QList<int>{1, 3, 2, 3, 1, 3, 2, 3}));
}

TEST_F(Commands, WatchLeavesWhatWasNotReadEmptyAndEndsAtTheFailure)
{
    // From the third request on (record 2, the temperature) nothing is answered.
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [this](const tk4sim::RequestLogEntry &e) {
                         // The index counts from 0, so 2 is the third request. The rule is added
                         // while that request is being announced and already silences it, as the
                         // empty temperature below shows. A default FaultRule stays in force, so
                         // the further attempts fail as well and the tool ends with a timeout.
                         if (e.index == 2)
                             sim->addFault(tk4sim::FaultRule{});
                     });
    const CtlResult r = ctl({"watch", "--interval", "0", "--count", "5"});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.outLines();
    // The header and one row out of the five asked for: the run stops at the first failure but
    // still writes what that round had read.
    ASSERT_EQ(lines.size(), 2);
    const QStringList f = lines[1].split(',');
    ASSERT_EQ(f.size(), 6);
    EXPECT_FALSE(f[1].isEmpty());
    EXPECT_FALSE(f[2].isEmpty());
    // The two answered requests are enough for rvod_ohm and conductance_us. The other three
    // columns stay as empty fields instead of being dropped or set to 0, so the row keeps its six
    // fields and a reader of the CSV can tell a missing value from a measured zero.
    EXPECT_EQ(f.mid(3), (QStringList{"", "", ""}));
    ASSERT_EQ(r.errLines().size(), 1);
    // One line for the whole failure, not one for each attempt: the program, the port, the error
    // key that scripts can test, and the Czech message for people.
    EXPECT_EQ(r.errLines().first(), "tk4ctl: " + port() + ": timeout: Chyba komunikace");
}

TEST_F(Commands, WatchAsJsonNamesTheTimeOfEachReading)
{
    const CtlResult r = ctl({"--json", "watch", "--interval", "0", "--count", "2"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.objects().size(), 2);
    for (const QJsonObject &o : r.objects()) {
        EXPECT_TRUE(o.value("ok").toBool());
        EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODate).isValid());
        expectNear(o.value("conductivity_us"), 1000.0, 1e-3, "conductivity_us");
    }
}

// Writes the cells directly, past the link and the tool, so that reading them back does not depend
// on the tool's own writing. Conductivities are held in siemens, so 100 µS is 100e-6. The zero
// calibration is not touched, and the 0.5 expected from get all is the simulator's own.
void setUpEverySetting(tk4sim::Transmitter &tx)
{
    tx.setEepromFloat(60, 100e-6f);
    tx.setEepromFloat(64, 2000e-6f);
    // The OR sets one bit and leaves the other seven bits of the cell as they were.
    tx.setEeprom(113, quint8(tx.eeprom(113) | 0x20)); // compensation off
    tx.setEeprom(368, 3);                             // Ni1000
    tx.setEepromFloat(1132, 1.25f);
    tx.setEepromFloat(92, 1.9f);
    tx.setEeprom(1080, 1);
    tx.setEeprom(1084, 1); // the switching output is there
    tx.setEepromFloat(1040, 1500e-6f);
    tx.setEepromFloat(1044, 1400e-6f);
    tx.setEeprom(1072, 5);
    tx.setEeprom(1073, 6);
    tx.setEeprom(606, 1);
    // The note fills 60 cells with one byte for each character, so š is the single byte 9A where
    // UTF-8 would need two. The padding spaces belong to the stored form only; the tool gives the
    // note without them.
    const QByteArray note = QByteArray("Zkou\x9A"
                                       "ka 1")
                                .leftJustified(60, ' ');
    for (int i = 0; i < 60; ++i)
        tx.setEeprom(512 + i, quint8(note[i]));
    tx.reset(); // the probe constant in use comes from the EEPROM
}

TEST_F(Commands, GetAllGivesEverySettingByItsKey)
{
    setUpEverySetting(sim->transmitter());
    const CtlResult r = ctl({"--json", "get", "all"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    // The whole object is compared, so a surplus key fails the test just as a missing one does,
    // while the order of the keys does not matter. The numbers must match exactly: the stored
    // float 1.9 is 1.89999998 as a double, so the tool has to round to the precision of a float
    // before it writes the JSON.
    const QJsonObject expected{
        {"port", port()},
        {"ok", true},
        {"range",
         QJsonObject{
             {"start_us", 100}, {"end_us", 2000}, {"compensation", "off"}, {"sensor", "Ni1000"}}},
        {"probe_constant", 1.25},
        {"coefficient", 1.9},
        {"comparator", QJsonObject{{"state", "on"},
                                   {"on_us", 1500},
                                   {"off_us", 1400},
                                   {"on_delay_s", 5},
                                   {"off_delay_s", 6}}},
        {"zero_calibration", 0.5},
        {"polarization", "on"},
        {"note", QString::fromUtf8("Zkouška 1")},
    };
    EXPECT_EQ(r.objects().first(), expected)
        << QJsonDocument(r.objects().first()).toJson().constData();
}

TEST_F(Commands, GetWithoutTheSwitchingOutput)
{
    // Without the switching output, asking for the comparator by name is an error with exit status
    // 1, whereas get all treats it as a property of the device, carries on and succeeds.
    sim->transmitter().setEeprom(1084, 0);
    const CtlResult one = ctl({"--json", "get", "comparator"});
    EXPECT_EQ(one.exitCode, 1);
    ASSERT_EQ(one.objects().size(), 1);
    const QJsonObject o = one.objects().first();
    EXPECT_FALSE(o.value("ok").toBool());
    EXPECT_EQ(o.value("error").toString(), "no_switching_output");
    EXPECT_EQ(o.value("message").toString(),
              QString::fromUtf8("Převodník neobsahuje spínací výstup !!!"));

    // get all reads what the transmitter has.
    const CtlResult all = ctl({"--json", "get", "all"});
    EXPECT_EQ(all.exitCode, 0);
    ASSERT_EQ(all.objects().size(), 1);
    EXPECT_TRUE(all.objects().first().value("ok").toBool());
    // Here the comparator is a plain string; with the output present it is an object. Whoever
    // reads the JSON has to allow for both.
    EXPECT_EQ(all.objects().first().value("comparator").toString(), "absent");
    EXPECT_TRUE(all.objects().first().contains("note"));
}

// Each set and what the transmitter holds after it (EEPROM cells by hand).
TEST_F(Commands, SetWritesTheSetting)
{
    auto &tx = sim->transmitter();
    struct Row
    {
        QStringList args;
        QJsonValue echo; // the value under the setting's key
        // Run after the command has finished. The lambdas hold tx and note by reference, which is
        // sound because the rows are used up within this test.
        std::function<void()> check;
    };
    const QByteArray note = QByteArray("Zkou\x9A"
                                       "ka 1")
                                .leftJustified(60, ' ');
    // The rows run in this order on one transmitter, and some depend on the row before:
    // "comparator off", "zero-calibration clear" and "polarization off" each undo a value just
    // written. Moved ahead of it, such a row might find its cells already in the expected state
    // and prove nothing.
    const Row rows[] = {
        {{"range", "100", "2000", "--compensation", "off", "--sensor", "Pt100", "-y"},
         QJsonObject{
             {"start_us", 100}, {"end_us", 2000}, {"compensation", "off"}, {"sensor", "Pt100"}},
         [&] {
             // EXPECT_EQ on floats allows no difference at all. The expected value is therefore
             // formed by a float division of the µS by a million; multiplying by 1e-6f could end
             // on a neighbouring float.
             EXPECT_EQ(tx.eepromFloat(60), 100.0f / 1000000.0f);
             EXPECT_EQ(tx.eepromFloat(64), 2000.0f / 1000000.0f);
             EXPECT_EQ(tx.eeprom(113) & 0x20, 0x20);
             EXPECT_EQ(tx.eeprom(368), 1);
             // A range write must leave the transmitter measuring, so a stop that is not undone
             // fails here even when all the cells are right.
             EXPECT_FALSE(tx.isStopped());
         }},
        {{"probe-constant", "1.25"}, 1.25, [&] { EXPECT_EQ(tx.eepromFloat(1132), 1.25f); }},
        {{"coefficient", "-0.5"}, -0.5, [&] { EXPECT_EQ(tx.eepromFloat(92), -0.5f); }},
        {{"comparator", "1500.5", "1400", "5", "255"},
         QJsonObject{{"state", "on"},
                     {"on_us", 1500.5},
                     {"off_us", 1400},
                     {"on_delay_s", 5},
                     {"off_delay_s", 255}},
         [&] {
             EXPECT_EQ(tx.eepromFloat(1040), 1500.5f / 1000000.0f);
             EXPECT_EQ(tx.eepromFloat(1044), 1400.0f / 1000000.0f);
             EXPECT_EQ(tx.eeprom(1072), 5);
             // 255 is the largest delay that fits the one-byte cell, so this is the upper limit of
             // the range.
             EXPECT_EQ(tx.eeprom(1073), 255);
             // Giving the thresholds and delays also switches the comparator on; there is no
             // separate step for it.
             EXPECT_EQ(tx.eeprom(1080), 1);
         }},
        {{"comparator", "off", "-y"}, "off", [&] { EXPECT_EQ(tx.eeprom(1080), 0); }},
        {{"zero-calibration", "0.25", "-y"},
         0.25,
         [&] {
             // The zero calibration is held four times, as floats at 1584, 1588, 1592 and 1596,
             // and one set command must bring all four to the same value.
             for (int a = 1584; a < 1600; a += 4)
                 EXPECT_EQ(tx.eepromFloat(a), 0.25f / 1000000.0f) << a;
         }},
        {{"zero-calibration", "clear", "-y"},
         0,
         [&] {
             // Clearing is checked byte by byte over the 16 cells, which does not rely on how the
             // device encodes a float. The JSON then gives the number 0, not the word "clear".
             for (int a = 1584; a < 1600; ++a)
                 EXPECT_EQ(tx.eeprom(a), 0) << a;
         }},
        {{"polarization", "on"},
         "on",
         [&] {
             EXPECT_EQ(tx.eeprom(606), 1);
             // Switching the polarization on changes this second cell too; the row for "off"
             // checks only cell 606.
             EXPECT_EQ(tx.eeprom(127), 2);
         }},
        {{"polarization", "off"}, "off", [&] { EXPECT_EQ(tx.eeprom(606), 0); }},
        {{"note", QString::fromUtf8("Zkouška 1")},
         QString::fromUtf8("Zkouška 1"),
         [&] {
             for (int i = 0; i < 60; ++i)
                 EXPECT_EQ(tx.eeprom(512 + i), quint8(note[i])) << i;
         }},
    };
    for (const Row &row : rows) {
        // Names the row in the message of any failure up to the end of this pass, including those
        // inside row.check(), whose line alone would not tell which command had run.
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const CtlResult r = ctl(QStringList{"--json", "set"} + row.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        ASSERT_EQ(r.objects().size(), 1);
        const QJsonObject o = r.objects().first();
        EXPECT_TRUE(o.value("ok").toBool()) << r.out.constData();
        // The key is the setting's name with underscores, as zero-calibration becomes
        // zero_calibration. The replacement works on a temporary copy, so the arguments of the row
        // stay as they are.
        EXPECT_EQ(o.value(QString(row.args.first()).replace('-', '_')), row.echo)
            << r.out.constData();
        row.check();
    }
}

TEST_F(Commands, SetZeroCalibrationMeasuresAndStoresTheZeroError)
{
    // Out of the liquid only the leakage is left: 0.5 µS / f = 0.5 / 0.9 = 0.55556 µS.
    sim->transmitter().setOutOfLiquid(true);
    const CtlResult r = ctl({"--json", "-y", "set", "zero-calibration", "measure"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    expectNear(r.objects().first().value("zero_calibration"), 0.55556, 1e-5, "zero_calibration");
    // The result is stored in all four places in siemens: 0.5e-6 / 0.9 = 5.5556e-7. The tolerance
    // of 1e-12 is a millionth of a µS, which still leaves room for the rounding of a float.
    for (int a = 1584; a < 1600; a += 4)
        EXPECT_NEAR(sim->transmitter().eepromFloat(a), 0.5e-6 / 0.9, 1e-12) << a;
}

TEST_F(Commands, RawExchangesAnyCommand)
{
    sim->transmitter().setEepromFloat(1132, 1.25f); // device float 81 20 00 00
    const CtlResult read = ctl({"--json", "raw", "ReadEEPROM", "1132", "4"});
    EXPECT_EQ(read.exitCode, 0);
    ASSERT_EQ(read.objects().size(), 1);
    // The answer is given as the bytes that came, in hex and not converted to a number. One
    // attempt and both status values at 0 describe an undisturbed exchange.
    const QJsonObject expected{{"port", port()},    {"ok", true},         {"command", "ReadEEPROM"},
                               {"address", 1132},   {"count", 4},         {"outcome", "answered"},
                               {"attempts", 1},     {"response_code", 0}, {"device_status", 0},
                               {"data", "81200000"}};
    EXPECT_EQ(read.objects().first(), expected) << read.out.constData();

    // The data may be in upper or lower case and have spaces between the bytes: "AB cd" is two
    // bytes, matching the count of 2, and they go to cells 600 and 601 in that order.
    const CtlResult write = ctl({"--json", "-y", "raw", "WriteEEPROM", "600", "2", "AB cd"});
    EXPECT_EQ(write.exitCode, 0);
    EXPECT_EQ(sim->transmitter().eeprom(600), 0xAB);
    EXPECT_EQ(sim->transmitter().eeprom(601), 0xCD);

    // Past the end of the EEPROM: answered with response code 2 and no payload.
    const CtlResult beyond = ctl({"--json", "raw", "ReadEEPROM", "2046", "4"});
    // The request covers cells 2046 to 2049. The transmitter does answer, so this is not a link
    // failure: the refusal is found in the response code.
    ASSERT_EQ(beyond.objects().size(), 1);
    EXPECT_EQ(beyond.objects().first().value("response_code").toInt(), 2);
    EXPECT_EQ(beyond.objects().first().value("data").toString(), "");
}

TEST_F(Commands, TableOutputWithoutJson)
{
    const CtlResult r = ctl({"get", "probe-constant", "polarization"});
    EXPECT_EQ(r.exitCode, 0);
    // One port: a key a line.
    EXPECT_EQ(r.outLines(), (QStringList{"port            " + port(), "ok              true",
                                         "probe_constant  1", "polarization    off"}));
}

TEST_F(Commands, FindNamesThePortsThatAnswer)
{
    auto silent = startSim();
    silent->addFault(tk4sim::FaultRule{});
    // A path at which nothing exists, so that opening fails. This has to be told apart from the
    // silent simulator, which opens and then times out.
    const QString missing = sim->linkPath() + ".missing";
    sim->transmitter().setEeprom(512, 'A');
    const CtlResult r = runCtl(
        {"--json", "find", "-p", sim->linkPath() + "," + silent->linkPath() + "," + missing});
    // One answering port out of three is enough for success; the failures of the others appear
    // only in their own objects.
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.objects().size(), 3);
    EXPECT_TRUE(r.objectOf(sim->linkPath()).value("ok").toBool());
    EXPECT_EQ(r.objectOf(sim->linkPath()).value("note_start").toString(), "A");
    EXPECT_EQ(r.objectOf(silent->linkPath()).value("error").toString(), "timeout");
    EXPECT_EQ(r.objectOf(missing).value("error").toString(), "open_failed");
    // One harmless read, one attempt.
    ASSERT_EQ(sim->requestLog().size(), 1);
    EXPECT_EQ(sim->requestLog().first().command, 113);
    EXPECT_EQ(sim->requestLog().first().address, 512);
    // The read takes the first 20 of the note's 60 cells, beginning at 512, which is where
    // note_start comes from.
    EXPECT_EQ(sim->requestLog().first().count, 20);
    EXPECT_EQ(silent->requestLog().size(), 1);

    // No port answers: exit status 1.
    EXPECT_EQ(runCtl({"find", "-p", silent->linkPath()}).exitCode, 1);
}

TEST_F(Commands, FindAndPortsSeeTheMappedChoices)
{
    // Choices count from 0, so number 2 is COM3.
    mapChoice(2, sim->linkPath());
    const CtlResult ports = runCtl({"--json", "ports"});
    EXPECT_EQ(ports.exitCode, 0);
    const QJsonObject entry = ports.objectOf(sim->linkPath());
    EXPECT_EQ(entry.value("com").toArray(), QJsonArray{"COM3"});
    EXPECT_TRUE(entry.value("ok").toBool());
    // Only the presence of these keys is checked, since a simulated port has no real adapter
    // behind it to describe.
    for (const char *key : {"description", "manufacturer", "serial_number", "vid_pid"})
        EXPECT_TRUE(entry.contains(key)) << key;

    // Without -p the search takes its ports from the mapped choices, so the simulator is found
    // through the mapping made above.
    const CtlResult found = runCtl({"--json", "find"});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_TRUE(found.objectOf(sim->linkPath()).value("ok").toBool());
}

// No fixture is used: --help and --version must work without a transmitter or a port.
TEST(Program, HelpDocumentsEveryKeyAndVersion)
{
    const CtlResult help = runCtl({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    // Short keys such as "ok" and "port" are looked for with their quotation marks, because the
    // bare words could occur anywhere in the text and prove nothing about the key being
    // documented.
    for (const char *key : {"\"port\"",
                            "\"ok\"",
                            "\"error\"",
                            "\"message\"",
                            "\"step\"",
                            "rvod_ohm",
                            "conductance_us",
                            "conductivity_raw_us",
                            "temperature_c",
                            "conductivity_us",
                            "\"time\"",
                            "\"range\"",
                            "start_us",
                            "end_us",
                            "compensation",
                            "sensor",
                            "probe_constant",
                            "coefficient",
                            "\"comparator\"",
                            "on_us",
                            "off_us",
                            "on_delay_s",
                            "off_delay_s",
                            "zero_calibration",
                            "polarization",
                            "\"note\"",
                            "note_start",
                            "response_code",
                            "device_status",
                            "vid_pid",
                            "serial_number",
                            "timeout",
                            "open_failed",
                            "cancelled",
                            "0 to 255",
                            "130",
                            "143",
                            "--allow-partial",
                            "--include-calibration",
                            "\"saved\"",
                            "\"resumed\"",
                            "deviation_percent",
                            "k_after",
                            "as_left",
                            "early_acceptance",
                            "kcl-0.01",
                            "12.88ms"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key;

    const CtlResult version = runCtl({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // TK4_VERSION has to be a string literal, as the compiler joins it to the text before it.
    EXPECT_EQ(version.outLines(), QStringList{"tk4ctl " TK4_VERSION});
}

} // namespace

namespace {

TEST_F(Commands, SaveCompareAndRestoreThroughTheConfigurationFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("tk4.json");
    const CtlResult saved = ctl({"--json", "save", file});
    EXPECT_EQ(saved.exitCode, 0) << saved.err.constData();
    ASSERT_EQ(saved.objects().size(), 1);
    EXPECT_TRUE(saved.objects().first().value("ok").toBool());
    EXPECT_TRUE(QFileInfo::exists(file));

    EXPECT_EQ(ctl({"--json", "compare", file}).exitCode, 0);
    // Moves the coefficient from the simulator's 2 to 1.5, so the saved file and the transmitter
    // differ in exactly one setting. Comparing then exits with 3, a status of its own that scripts
    // can tell from a failure, which is 1.
    EXPECT_EQ(ctl({"set", "coefficient", "1.5"}).exitCode, 0);
    const CtlResult differs = ctl({"--json", "compare", file});
    EXPECT_EQ(differs.exitCode, 3);
    ASSERT_EQ(differs.objects().size(), 1);
    EXPECT_EQ(differs.objects().first().value("different").toInt(), 1);
    EXPECT_EQ(differs.objects().first().value("missing").toInt(), 0);
    // The table names the difference, not ",,,,".
    const CtlResult table = ctl({"compare", file});
    EXPECT_EQ(table.exitCode, 3);
    const QString text = QString::fromUtf8(table.out);
    EXPECT_FALSE(text.contains(",,,")) << table.out.constData();
    // The name of the setting is left open as any text that is not blank, while the two values are
    // fixed: 2 from the file and 1.5 from the transmitter.
    EXPECT_TRUE(text.contains(QRegularExpression(
        "differences\\[1\\] +file=2 %/°C group=coefficient setting=\\S.* transmitter=1.5 %/°C")))
        << table.out.constData();

    const CtlResult restored = ctl({"--json", "-y", "restore", file, "--only", "coefficient"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err.constData();
    ASSERT_EQ(restored.objects().size(), 1);
    // The list of what was written names the coefficient alone, so --only held back everything
    // else in the file.
    EXPECT_EQ(restored.objects().first().value("written").toArray(), QJsonArray{"coefficient"});
    EXPECT_EQ(ctl({"--json", "compare", file}).exitCode, 0);
    // Read straight from the EEPROM, so the result does not rest on the tool's own comparison.
    EXPECT_EQ(sim->transmitter().eepromFloat(92), 2.0f); // the simulator's own coefficient
}

} // namespace
