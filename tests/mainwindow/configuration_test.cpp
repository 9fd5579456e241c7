// Configuration with the factory writer, polarization compensation and the limit
// comparator, from the click to the simulator's memory and back.
#include "hex.h"
#include "programrig.h"

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

// Holds what both suites below need: a fresh rig for each test, calibration cells that give a
// usable line, and a record of the transfer bar's values. A test fills in the form, clicks a
// button, then compares the simulator's request log, the dialogs and the EEPROM state. GoogleTest
// builds a new fixture for each test, so memory changed by one test does not reach the next.
class ConfigurationBase : public testing::Test
{
protected:
    explicit ConfigurationBase(RigKind kind) : rig(makeRig(kind)), tool(*rig)
    {
        // valueChanged fires only when the value really changes, so `progress` lists distinct
        // steps. Setting the bar to the value it already has leaves no entry, which is why tests
        // move the bar before they expect a leading 0.
        QObject::connect(tool.mainWindow.transferBar, &QProgressBar::valueChanged,
                         [this](int v) { progress << v; });
        // Calibration points of the worked example: the line through (4, 0) and (20, 16).
        for (auto [address, value] : {std::pair{36, 0.0f}, {40, 16.0f}, {44, 4.0f}, {48, 20.0f}})
            tx().setEepromFloat(address, value);
    }

    tk4sim::Transmitter &tx() { return tool.sim.transmitter(); }
    // Looks up a request written as "command/address", such as "114/60", and returns its payload
    // as hex text. The first match in the log wins, so a test that sends the same request twice
    // must clear the log in between or it will see the old bytes.
    std::string data(const QString &request) const
    {
        for (const auto &e : tool.sim.requestLog()) {
            if (QStringLiteral("%1/%2").arg(e.command).arg(e.address) == request)
                return hexText(reinterpret_cast<const quint8 *>(e.data.constData()),
                               int(e.data.size()));
        }
        // A text that no payload can produce, so a write that never happened is not mistaken for
        // one with empty data.
        return "(not sent)";
    }
    // From the moment a request for `address` arrives, the next `times` requests get no
    // answer: the exchange after it fails.
    void failAfter(int address, int times = 3)
    {
        // The default of 3 uses up every attempt: the tests below see a silenced request sent
        // three times before the window gives up on it.
        tool.addFaultAfter([address](const auto &e) { return e.address == address; },
                           makeFault(FaultKind::Silence, times));
    }
    // Fills in the form and queues one Yes for the confirmation question. A test that wants No
    // must replace `answers` after this call, not before it.
    void enterRange(const char *start, const char *end, int sensor, const char *compensation)
    {
        tool.mainWindow.rangeStartEdit->setText(start);
        tool.mainWindow.rangeEndEdit->setText(end);
        tool.mainWindow.sensorGroup->setItemIndex(sensor);
        tool.mainWindow.compensationCombo->setEditText(QString::fromUtf8(compensation));
        tool.dialogs.answers = {true};
        // Parks the bar on a value the write does not use, so its first step to 0 counts as a
        // change and is recorded. The clear that follows drops the 7 itself, so the two lines must
        // stay in this order.
        tool.mainWindow.transferBar->setValue(7);
        progress.clear();
    }

    // Must be declared before `tool`: members are initialised in declaration order, and `tool` is
    // bound to the object that `rig` owns.
    std::unique_ptr<ToolRig> rig;
    ToolRig &tool;
    QList<int> progress;
};

// On the windows alone and on the program as it ships.
class Configuration : public ConfigurationBase, public testing::WithParamInterface<RigKind>
{
protected:
    // GetParam() is static and GoogleTest sets the parameter before it constructs the fixture, so
    // it can already be used here, ahead of the WithParamInterface base.
    Configuration() : ConfigurationBase(GetParam()) {}
};

// Requests are written as command/address: 113 reads, 114 writes, 115 is Stop, 116 Continue and
// 118 Reset. The last three take no address and are logged with -1. The order of the entries
// matters, because the whole sequence is compared.
const QStringList FactoryWritesBeforeTheSensor = {"114/0",   "114/12",  "114/24",   "114/96",
                                                  "114/100", "114/112", "114/1127", "114/448"};
// Cell 113 is read before it is written because only its bit 5 belongs to this form and the other
// bits must survive. Continue comes before Reset at the end.
const QStringList RangeAndAfter = {"114/60",  "114/52",  "114/416", "113/113",
                                   "114/113", "114/368", "116/-1",  "118/-1"};

// The full sequence for sensor item 1: read the calibration, Stop, the factory blocks, the
// sensor's own blocks at 171, 172 and 605, then the range and the closing commands. Payloads are
// checked byte for byte, so a change in number conversion shows up here even when the order of
// requests stays right.
TEST_P(Configuration, WriteWithPt100)
{
    enterRange("100", "2000", 1, "Zapnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.dialogs.questions, QStringList{"Opravdu chcete uložit kalibrační data?"});
    EXPECT_EQ(tool.requests(), QStringList({"113/36", "115/-1"}) + FactoryWritesBeforeTheSensor +
                                   QStringList({"114/171", "114/172", "114/605"}) + RangeAndAfter);
    EXPECT_EQ(data("114/0"), "81 23 02 00 80 02 00 04 05 15 83 11");
    EXPECT_EQ(data("114/12"), "00 16 83 17 00 00 00 00 00 00 00 00");
    EXPECT_EQ(data("114/24"), "16 56 00 00");
    EXPECT_EQ(data("114/100"), "7C FF A0 22 04 00 7C FD 82 09 00 00");
    EXPECT_EQ(data("114/112"), "18 40 00 00");
    EXPECT_EQ(data("114/1127"), "14");
    EXPECT_EQ(data("114/448"), "93 74 24 00 7A A3 D7 0A 93 74 24 00 7A A3 D7 0A");
    EXPECT_EQ(data("114/171"), "04");
    EXPECT_EQ(data("114/172"), "66 64 D4 E9 6F BB 51 AD 77 74 F8 F9 82 13 25 B9 88 F4 5B 9E");
    EXPECT_EQ(data("114/605"), "01 00");
    EXPECT_EQ(data("114/60"), "73 51 B7 17 78 03 12 6F");              // 0.0001 S and 0.002 S
    // P2 agrees with 16 / (0.002 - 0.0001) = 8421.05, where 16 is the span of the calibration line
    // and the divisor is the span of the range in siemens.
    EXPECT_EQ(data("114/52"), "00 00 00 00 8E 03 94 35");              // P1 = 0, P2 = 8421.05
    EXPECT_EQ(data("114/416"), "78 0F 86 1B 73 BC BE 64 73 47 3A BD"); // V1, V2, V3
    EXPECT_EQ(data("114/113"), "40"); // compensation on: bit 5 clear
    EXPECT_EQ(data("114/368"), "01");
    // Nine equal steps, rounded to the nearest percent: 4/9 gives 44 and 5/9 gives 56. Adding or
    // removing a step in the write changes the whole list.
    EXPECT_EQ(progress, (QList<int>{0, 11, 22, 33, 44, 56, 67, 78, 89, 100}));
    EXPECT_FALSE(tx().isStopped());
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
    EXPECT_TRUE(tool.allLocked(false));
}

// For sensor item 2 the blocks at 171 and 172 are not sent, and only 605 lies between the factory
// writes and the range. A range start of 0 is accepted; it does not count as an empty entry.
TEST_P(Configuration, WriteWithNtc3k0AndCompensationOff)
{
    enterRange("0", "500", 2, "Vypnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.requests(), QStringList({"113/36", "115/-1"}) + FactoryWritesBeforeTheSensor +
                                   QStringList{"114/605"} + RangeAndAfter);
    EXPECT_EQ(data("114/605"), "04 00");
    // The third and fourth bytes differ from those in the Pt100 test, so this block is not a
    // constant, although it goes out before the sensor's own writes.
    EXPECT_EQ(data("114/100"), "7C FF 90 10 04 00 7C FD 82 09 00 00");
    // 64 is 0x40; setting bit 5 adds 32 and gives 96, which is 0x60.
    EXPECT_EQ(data("114/113"), "60"); // bit 5 set on the factory value 64
    EXPECT_EQ(data("114/368"), "02");
}

TEST_P(Configuration, NoSendsNothing)
{
    enterRange("100", "2000", 0, "Zapnuta");
    // Replaces the Yes that enterRange has just queued.
    tool.dialogs.answers = {false};
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_TRUE(tool.requests().isEmpty());
    // The bar does not move until the question has been answered with Yes.
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(tool.allLocked(false));
}

// Entries are checked before the question is asked, so a refused form gives exactly one message,
// no question and no traffic. The log is not cleared between cases, so a request sent by one case
// would also fail those after it.
TEST_P(Configuration, RefusalsBeforeAnythingIsSent)
{
    const struct
    {
        const char *start;
        const char *end;
        int sensor;
        const char *message;
    } cases[] = {
        {"", "2000", 0, "Není vyplněno QL."},
        {"100", "", 0, "Není vyplněno QH."},
        {"100", "2000", -1, "Není vybrán způsob teplotní kompenzace."},
        {"100", "100", 0, "Počátek a konec měřicího rozsahu se nesmí rovnat."},
        {"100", "1e40", 0, "Špatný číselný formát."},
        {"1,5", "2000", 0, "Špatný číselný formát."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        enterRange(c.start, c.end, c.sensor, "Zapnuta");
        tool.dialogs.messages.clear();
        tool.click(tool.mainWindow.writeConfigurationButton);
        EXPECT_EQ(tool.dialogs.messages.join('|').toStdString(), c.message);
        EXPECT_TRUE(tool.requests().isEmpty());
        EXPECT_TRUE(tool.allLocked(false));
        tool.mainWindow.rangeStartEdit->clear();
        tool.mainWindow.rangeEndEdit->clear();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
}

// Closes the window from inside the exchange, when the write at 100 arrives and the transmitter is
// already stopped. Abandoning the sequence there would leave it stopped, so Continue and Reset
// must still go out.
TEST_P(Configuration, ClosingTheWindowDuringAWriteLetsItFinish)
{
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [this](const tk4sim::RequestLogEntry &e) {
                         if (e.address == 100)
                             tool.mainWindow.close();
                     });
    enterRange("100", "2000", 1, "Zapnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.requests().mid(tool.requests().size() - 2), (QStringList{"116/-1", "118/-1"}));
    EXPECT_FALSE(tx().isStopped());
    // The window may disappear only after control returns to the event loop, so this waits up to a
    // second instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tool.mainWindow.isVisible(); }, 1000));
}

// With cells 44 and 48 both at 4, the two calibration points share one x and no slope exists. This
// is found right after the first read, before Stop, so there is nothing to resume or reset.
TEST_P(Configuration, CalibrationWithoutALineIsNotWritten)
{
    tx().setEepromFloat(48, 4.0f); // F3 = F2
    enterRange("100", "2000", 0, "Zapnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.requests(), QStringList{"113/36"});
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Převodník vrátil neplatná kalibrační data."});
    EXPECT_TRUE(tool.allLocked(false));
}

TEST_P(Configuration, FailedFactoryWritesStillLetTheTransmitterRun)
{
    // The writes at 24 and at 448, each failing after the write before it.
    for (auto [before, failing] : {std::pair{12, 24}, {1127, 448}}) {
        SCOPED_TRACE(failing);
        tool.sim.clearLog();
        tool.sim.clearFaults();
        // Drops the connections that the previous round left on this signal with the simulator as
        // receiver. A hook still watching address 12 would silence the write at 24 again, and the
        // second round would never reach 448.
        QObject::disconnect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim, nullptr);
        failAfter(before);
        tool.dialogs.messages.clear();
        enterRange("100", "2000", 1, "Zapnuta");
        tool.click(tool.mainWindow.writeConfigurationButton);
        const QStringList r = tool.requests();
        ASSERT_GE(r.size(), 5);
        // Three attempts at the failing write, then Continue and Reset straight away: none of the
        // later blocks are tried, but the transmitter is not left stopped.
        EXPECT_EQ(r.mid(r.size() - 5),
                  (QStringList{QStringLiteral("114/%1").arg(failing),
                               QStringLiteral("114/%1").arg(failing),
                               QStringLiteral("114/%1").arg(failing), "116/-1", "118/-1"}));
        EXPECT_EQ(
            tool.dialogs.messages,
            (QStringList{"Chyba komunikace", "Převodník nyní obsahuje jen část nové konfigurace. "
                                             "Zápis konfigurace je třeba zopakovat."}));
        EXPECT_FALSE(tx().isStopped());
        // The bar ends at 100 after a failure too, so a full bar does not mean success; the
        // messages carry the result.
        EXPECT_EQ(progress.last(), 100);
    }
}

TEST_P(Configuration, FailedReadOfTheSwitchCellStillContinuesAndResets)
{
    FaultRule silence = makeFault(FaultKind::Silence, 3);
    // Limits the silence to reads, so it hits the 113/113 that follows the write at 416. Without
    // the old byte, bit 5 cannot be changed while keeping the others, so 114/113 is not sent at
    // all.
    silence.command = 113;
    tool.addFaultAfter([](const auto &e) { return e.address == 416; }, silence);
    enterRange("100", "2000", 1, "Zapnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    const QStringList r = tool.requests();
    EXPECT_EQ(r.mid(r.size() - 5),
              (QStringList{"113/113", "113/113", "113/113", "116/-1", "118/-1"}));
    EXPECT_FALSE(tx().isStopped());
}

// "Stop" went out but its answer never came back: the transmitter may have stopped all the
// same, so "Continue" follows it (no "Reset": nothing was written) and the window says whether
// the transmitter runs again. The answers spoiled on the line (the transmitter carried out the
// request); the adapter pulled out right after the request (the transmitter stopped), plugged
// in again while the message of the failed "Stop" is open, or left out.
struct LostStopCase
{
    const char *name;
    bool vanish;   // else every answer to "Stop" has a wrong check byte
    bool comeBack; // while the first message is open
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const LostStopCase &c, std::ostream *os)
{
    *os << c.name;
}

// The parameter here is the way Stop gets lost, not the rig, so these cases run on the windows
// alone.
class LostStop : public ConfigurationBase, public testing::WithParamInterface<LostStopCase>
{
protected:
    LostStop() : ConfigurationBase(RigKind::Windows) {}
};

TEST_P(LostStop, IsFollowedByContinue)
{
    const LostStopCase &c = GetParam();
    // Three bad answers cover every attempt at Stop. One vanish is enough, because no later
    // attempt finds a port.
    FaultRule fault = makeFault(c.vanish ? FaultKind::Vanish : FaultKind::BadCheck,
                                c.vanish ? 1 : 3); // a pulled adapter stays away
    fault.command = 115;
    tool.sim.addFault(fault);
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [this](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 115)
                             tx().setStopped(true); // taken before the port went
                     });
    if (c.comeBack)
        tool.dialogs.whileOpen = [this](const QString &) {
            // The callback can run for more than one message, so the adapter is brought back only
            // while it is away.
            if (!tool.sim.isRunning())
                tool.sim.reappear();
        };
    enterRange("100", "2000", 1, "Zapnuta");
    tool.click(tool.mainWindow.writeConfigurationButton);
    // True when Continue can reach the transmitter: with spoiled answers the port is still there,
    // and with comeBack it returns before Continue is sent. Only PortGoneForGood gives false, and
    // then the log ends at the single 115/-1.
    const bool resumed = !c.vanish || c.comeBack;
    QStringList expected{"113/36", "115/-1"};
    if (!c.vanish)
        expected << "115/-1"
                 << "115/-1";
    if (resumed)
        expected << "116/-1";
    EXPECT_EQ(tool.requests(), expected);
    EXPECT_EQ(tx().isStopped(), !resumed);
    ASSERT_FALSE(tool.dialogs.messages.isEmpty());
    EXPECT_EQ(tool.dialogs.messages.size(), resumed ? 2 : 3); // "Continue" failed: its own too
    if (!c.vanish) {
        EXPECT_EQ(tool.dialogs.messages.first(), "Chyba komunikace");
    } else {
        EXPECT_TRUE(tool.dialogs.messages.first().startsWith("Nejde inicializovat " +
                                                             tool.sim.linkPath() + " port\n"));
    }
    EXPECT_EQ(tool.dialogs.messages.last(),
              resumed ? "Převodník na Stop neodpověděl; Continue přijal a měří dál. Nic nebylo "
                        "zapsáno. Zápis konfigurace je třeba zopakovat."
                      : "Převodník mohl zůstat zastaven: na Stop neodpověděl a Continue se "
                        "nepodařilo poslat. Nic nebylo zapsáno. Zápis konfigurace je třeba "
                        "zopakovat.");
    EXPECT_EQ(progress, QList<int>{0}); // nothing was written
    EXPECT_TRUE(tool.allLocked(false));
}

const LostStopCase LostStopCases[] = {
    {"AnswersSpoiled", false, false},
    {"PortGoneAndBack", true, true},
    {"PortGoneForGood", true, false},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Stop, LostStop, testing::ValuesIn(LostStopCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Reads the form back from memory set by hand. The range is stored in siemens and shown a million
// times larger, so 0.001 appears as 1000. One request at 60 covers both ends, which sit side by
// side at 60 and 64.
TEST_P(Configuration, ReadShowsRangeCompensationSensorAndPolarization)
{
    tx().setEepromFloat(60, 0.001f);
    tx().setEepromFloat(64, 0.002f);
    // 96 has bit 5 set, which means compensation off; the 64 used further down has it clear, which
    // means on.
    tx().setEeprom(113, 96);
    tx().setEeprom(368, 1);
    tx().setEeprom(606, 1);
    tool.click(tool.mainWindow.readConfigurationButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/60", "113/113", "113/368", "113/606"}));
    EXPECT_EQ(tool.mainWindow.rangeStartEdit->text(), "1000");
    EXPECT_EQ(tool.mainWindow.rangeEndEdit->text(), "2000");
    EXPECT_EQ(tool.mainWindow.compensationCombo->currentText(), "Vypnuta");
    EXPECT_EQ(tool.mainWindow.sensorGroup->itemIndex(), 1);
    EXPECT_EQ(tool.mainWindow.polarizationGroup->itemIndex(), 1); // "zapnuta"

    tx().setEeprom(113, 64);
    // 7 matches no sensor item, so the read clears the selection instead of keeping the earlier
    // one. The write that follows is then refused until the user picks a sensor.
    tx().setEeprom(368, 7);
    tool.click(tool.mainWindow.readConfigurationButton);
    EXPECT_EQ(tool.mainWindow.compensationCombo->currentText(), "Zapnuta");
    EXPECT_EQ(tool.mainWindow.sensorGroup->itemIndex(), -1);
    tool.dialogs.answers = {true};
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.dialogs.messages.last(), "Není vybrán způsob teplotní kompenzace.");
}

TEST_P(Configuration, ErasedRangeCannotBeShown)
{
    // Covers both four-byte floats, 60 to 63 and 64 to 67. Each one that cannot be shown gives its
    // own message and an empty field.
    for (int a = 60; a < 68; ++a)
        tx().setEeprom(a, 0xFF);
    tool.click(tool.mainWindow.readConfigurationButton);
    EXPECT_EQ(tool.mainWindow.rangeStartEdit->text(), "");
    EXPECT_EQ(tool.mainWindow.rangeEndEdit->text(), "");
    EXPECT_EQ(tool.dialogs.messages, QStringList(2, "špatně načtená hodnota z převodníku"));
    EXPECT_EQ(tool.requests().size(), 4); // the read goes on
}

// Switching on writes three parameter blocks besides the flag at 606; switching off writes only
// the flag. The block at 448 is also part of the configuration write, which puts 16 bytes there
// against 8 here, so the order in which a user does the two decides what the first 8 hold.
TEST_P(Configuration, PolarizationOnAndOff)
{
    tool.mainWindow.polarizationGroup->setItemIndex(1);
    tool.click(tool.mainWindow.writePolarizationButton);
    EXPECT_EQ(tool.requests(), (QStringList{"114/127", "114/128", "114/606", "114/448"}));
    EXPECT_EQ(data("114/127"), "02");
    EXPECT_EQ(data("114/128"), "84 7D 1E D8 80 78 B3 B0 6E 0E 89 FE");
    EXPECT_EQ(data("114/606"), "01");
    EXPECT_EQ(data("114/448"), "7A 23 D7 0A 00 00 00 00");
    EXPECT_EQ(progress, (QList<int>{14, 25, 50, 75, 100}));

    // data() returns the first match, so without this the later check of 114/606 would still find
    // the 01 from switching on.
    tool.sim.clearLog();
    progress.clear();
    tool.mainWindow.transferBar->setValue(0);
    // The second clear is the one that matters: it removes the 0 recorded when the bar was moved
    // back from 100.
    progress.clear();
    tool.mainWindow.polarizationGroup->setItemIndex(0);
    tool.click(tool.mainWindow.writePolarizationButton);
    EXPECT_EQ(tool.requests(), QStringList{"114/606"});
    EXPECT_EQ(data("114/606"), "00");
    EXPECT_EQ(progress, (QList<int>{14, 100}));

    // A stored 2 is shown as off. The group is set to 1 first, so the 0 checked below can only
    // come from the read.
    tx().setEeprom(606, 2);
    tool.mainWindow.polarizationGroup->setItemIndex(1);
    tool.click(tool.mainWindow.readPolarizationButton);
    EXPECT_EQ(tool.mainWindow.polarizationGroup->itemIndex(), 0);

    tool.sim.clearLog();
    tool.mainWindow.polarizationGroup->setItemIndex(-1);
    tool.click(tool.mainWindow.writePolarizationButton);
    EXPECT_TRUE(tool.requests().isEmpty());
    EXPECT_EQ(tool.dialogs.messages,
              QStringList{"Není vybrána volba pro kompenzaci polarizace elektrod."});
}

TEST_P(Configuration, ComparatorReadAndWrite)
{
    // Above 127 on purpose: a delay byte taken as signed would be shown as -6 instead of 250.
    tx().setEeprom(1073, 250);
    tool.mainWindow.transferBar->setValue(7);
    progress.clear();
    tool.click(tool.mainWindow.readComparatorButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/1080", "113/1040", "113/1044", "113/1072"}));
    EXPECT_EQ(tool.mainWindow.switchOnLimitEdit->text(), "1500");
    EXPECT_EQ(tool.mainWindow.switchOffLimitEdit->text(), "1400");
    EXPECT_EQ(tool.mainWindow.switchOnDelayEdit->text(), "5");
    EXPECT_EQ(tool.mainWindow.switchOffDelayEdit->text(), "250");
    EXPECT_TRUE(tool.mainWindow.comparatorEnabledCheck->isChecked());
    EXPECT_EQ(progress, (QList<int>{0, 100, 25, 50, 75}));

    tool.sim.clearLog();
    progress.clear();
    tool.mainWindow.switchOnDelayEdit->setText("300");
    tool.click(tool.mainWindow.writeComparatorButton);
    EXPECT_EQ(tool.requests(),
              (QStringList{"113/1084", "114/1072", "114/1040", "114/1080", "118/-1"}));
    // Each delay has one byte, and both go out in a single write at 1072: 300 - 256 = 44, which is
    // 0x2C, and 250 is 0xFA.
    EXPECT_EQ(data("114/1072"), "2C FA"); // 300 kept as 44
    EXPECT_EQ(data("114/1040"), "77 44 9B A6 77 37 80 34");
    EXPECT_EQ(data("114/1080"), "01");
    EXPECT_EQ(progress, (QList<int>{0, 25, 75, 100}));
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
}

TEST_P(Configuration, ComparatorWithoutASwitchingOutput)
{
    tx().setEeprom(1084, 0);
    tool.click(tool.mainWindow.readComparatorButton);
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Převodník neobsahuje spínací výstup !!!"});
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 100);
    EXPECT_EQ(tool.mainWindow.switchOnDelayEdit->text(), "");

    // The read left the fields empty, and an empty entry would end the write before it asks at
    // 1084 whether there is a switching output. Filling them lets the test reach that answer.
    for (auto [edit, text] : {std::pair{tool.mainWindow.switchOnLimitEdit, "1500"},
                              {tool.mainWindow.switchOffLimitEdit, "1400"},
                              {tool.mainWindow.switchOnDelayEdit, "5"},
                              {tool.mainWindow.switchOffDelayEdit, "5"}})
        edit->setText(text);
    tool.sim.clearLog();
    tool.click(tool.mainWindow.writeComparatorButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/1084", "118/-1"}));
    EXPECT_EQ(tool.dialogs.messages.last(), "Připojený převodník neobsahuje spínací výstup.");
    // The write stops after its first step, yet Reset is still sent.
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 25);
}

TEST_P(Configuration, ComparatorSwitchedOffOnlyAfterAskingAndEmptyEntriesStillReset)
{
    // Bit 1 is set and bit 0 clear, so a test for any non-zero value would wrongly show the
    // comparator as on. The later write stores the whole byte as 00, clearing bit 1 as well.
    tx().setEeprom(1080, 0x02); // only bit 0 counts: off
    tool.click(tool.mainWindow.readComparatorButton);
    EXPECT_FALSE(tool.mainWindow.comparatorEnabledCheck->isChecked());
    tool.sim.clearLog();
    tool.dialogs.answers = {true};
    tool.click(tool.mainWindow.writeComparatorButton);
    EXPECT_EQ(tool.dialogs.questions, QStringList{"Opravdu se má vypnout mezní komparátor?"});
    EXPECT_EQ(tool.requests(), (QStringList{"114/1080", "118/-1"}));
    EXPECT_EQ(data("114/1080"), "00");

    tool.sim.clearLog();
    tool.mainWindow.switchOffDelayEdit->clear();
    tool.click(tool.mainWindow.writeComparatorButton);
    EXPECT_EQ(tool.dialogs.messages.last(), "Není zadán čas zpoždění rozepnutí komparátoru.");
    EXPECT_EQ(QApplication::focusWidget(), tool.mainWindow.switchOffDelayEdit);
    // The empty delay keeps 1080 from being written, but the closing Reset goes out all the same.
    EXPECT_EQ(tool.requests(), QStringList{"118/-1"});
}

// Runs every Configuration test twice, on the windows alone and on the whole program, so an
// expectation changed above has to hold for both.
INSTANTIATE_TEST_SUITE_P(Rigs, Configuration, testing::Values(RigKind::Windows, RigKind::Program),
                         rigName);

} // namespace
