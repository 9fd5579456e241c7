// The transmitter's functions without any window: against the simulator through the real
// serial port code, their requests, results and failures.
#include "comparator.h"
#include "configuration.h"
#include "devicelink.h"
#include "hex.h"
#include "liquidcoefficient.h"
#include "measuredvalues.h"
#include "polarization.h"
#include "probeconstant.h"
#include "qtserialportdriver.h"
#include "recordingfeedback.h"
#include "simrig.h"
#include "usernote.h"
#include "zerocalibration.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;

using Hold = tk4::TransmitterHold;

// Fixture that joins a simulated transmitter, the real serial port driver and a feedback that
// records messages, questions, progress and holds. Tests call a function on the link, then compare
// the simulator's request log and EEPROM with what the feedback heard.
class Functions : public testing::Test
{
protected:
    Functions()
    {
        // The conductivity expected by the reading test holds at 25 °C, where compensation changes
        // nothing.
        rig.sim.transmitter().setLiquidTemperature(25.0);
        link.setPortChoice([] { return 0; });
    }

    // Requests so far as "command/address", e.g. "114/1132"; "118" without an address.
    QStringList requests() const
    {
        QStringList out;
        // A negative address in the log marks a request that carries none, such as 118.
        for (const auto &e : rig.sim.requestLog())
            out << (e.address < 0 ? QString::number(e.command)
                                  : QStringLiteral("%1/%2").arg(e.command).arg(e.address));
        return out;
    }
    // Gives the data of the first write to the address in the log. A later write there stays
    // unseen until the log is cleared, so a test that writes twice must call clearLog() in
    // between.
    std::string dataAt(int address) const
    {
        for (const auto &e : rig.sim.requestLog()) {
            if (e.command == 114 && e.address == address)
                return hexText(reinterpret_cast<const quint8 *>(e.data.constData()),
                               int(e.data.size()));
        }
        return "(not written)";
    }
    // The exchange of request `k` (from 1) fails: its three attempts get no answer.
    void silenceRequest(int k)
    {
        // Three silences use up the three attempts of one exchange; with fewer, a retry would be
        // answered and the exchange would succeed.
        auto rule = makeFault(FaultKind::Silence, 3);
        // Request 1 has no request before it to wait for, so its fault is set at once. For a later
        // k the fault is added when request k - 1 is seen, which hits exchange k as long as each
        // earlier exchange took one request.
        if (k == 1)
            rig.sim.addFault(rule);
        else
            rig.addFaultAfter([k](const tk4sim::RequestLogEntry &e) { return e.index == k - 1; },
                              rule);
        // Each unanswered attempt waits out the timeout, so a failed exchange costs about 3 × 80
        // ms.
        link.setResponseTimeout(80);
    }

    SimRig rig;
    tk4::QtSerialPortDriver port;
    RecordingFeedback feedback;
    // Declared last because it keeps pointers to the port and the feedback: both exist before it
    // and outlive it.
    tk4::DeviceLink link{&port, &feedback};
};

TEST_F(Functions, SingleAndRepeatedReading)
{
    QList<tk4::MeasuredQuantity> order;
    const auto single =
        tk4::readMeasuredValues(link, feedback, tk4::ReadingKind::Single,
                                [&](tk4::MeasuredQuantity q, float) { order << q; });
    // Record 3 is requested twice, before and after the temperature in record 2, but a single
    // reading announces one conductance.
    EXPECT_EQ(requests(), (QStringList{"111/1", "111/3", "111/2", "111/3", "111/9"}));
    ASSERT_TRUE(single.ok());
    EXPECT_NEAR(*single.temperatureC, 25.0, 0.01);
    // The resistance is checked against the reciprocal of the conductance, not against a fixed
    // number.
    EXPECT_NEAR(*single.resistanceOhm, 1.0 / *single.conductanceS, 0.01);
    // 1000 µS liquid plus 0.5 µS leakage, probe constant 1, compensated at 25 °C.
    EXPECT_NEAR(*single.conductivityS * 1e6, 1000.5, 0.5);
    using Q = tk4::MeasuredQuantity;
    EXPECT_EQ(order, (QList<Q>{Q::Resistance, Q::Temperature, Q::Conductance, Q::ConductivityRaw,
                               Q::Conductivity}));

    // The log and the order list both accumulate, so they are emptied before the second kind of
    // reading is compared.
    rig.sim.clearLog();
    order.clear();
    const auto round = tk4::readMeasuredValues(link, feedback, tk4::ReadingKind::Repeated,
                                               [&](tk4::MeasuredQuantity q, float) { order << q; });
    EXPECT_EQ(requests(), (QStringList{"111/1", "111/3", "111/2", "111/3"}));
    EXPECT_TRUE(round.ok());
    // Unlike the single reading, a repeated one announces the conductance after each of the two
    // requests for record 3.
    EXPECT_EQ(order, (QList<Q>{Q::Resistance, Q::Conductance, Q::Temperature, Q::Conductance,
                               Q::ConductivityRaw, Q::Conductivity}));
    EXPECT_TRUE(feedback.messages.isEmpty());
}

TEST_F(Functions, FailedReadingNamesItsStepAndKeepsWhatCameBefore)
{
    silenceRequest(3); // record 2, the temperature
    const auto v = tk4::readMeasuredValues(link, feedback, tk4::ReadingKind::Single);
    EXPECT_EQ(v.failure.error, tk4::FunctionError::Link);
    EXPECT_EQ(v.failure.key(), "timeout");
    EXPECT_EQ(v.failure.step, "ReadRAM 2");
    EXPECT_TRUE(v.resistanceOhm.has_value());
    // Request 2 for record 3 was answered, yet the conductance is empty: a single reading takes it
    // from the second request, after the temperature.
    EXPECT_FALSE(v.temperatureC || v.conductanceS || v.conductivityS);
    // Three attempts went unanswered, but the user gets one message for the exchange.
    EXPECT_EQ(feedback.messages, QStringList{"Chyba komunikace"});
}

TEST_F(Functions, WritesAndTheirResets)
{
    EXPECT_FALSE(tk4::writeProbeConstant(link, feedback, 1.25f).failed());
    EXPECT_FALSE(tk4::writeLiquidCoefficient(link, feedback, 2.0f).failed());
    EXPECT_FALSE(tk4::writeNote(link, feedback, QStringLiteral("čerpadlo 3")).failed());
    // The probe constant and the liquid coefficient are each followed by a Reset (118). The note
    // goes out as three blocks, 20 addresses apart, with no Reset.
    EXPECT_EQ(requests(),
              (QStringList{"114/1132", "118", "114/92", "118", "114/512", "114/532", "114/552"}));
    // 1.25 is 3F A0 00 00 in IEEE form: exponent 7F plus 2 gives 81, and the mantissa bits give 20
    // 00 00.
    EXPECT_EQ(dataAt(1132), "81 20 00 00");          // 1.25
    EXPECT_EQ(dataAt(92), "82 00 00 00");            // 2.0
    EXPECT_EQ(dataAt(512).substr(0, 8), "E8 65 72"); // "čer" in Windows-1250
    // One step for each of the note's three blocks, as rounded thirds.
    EXPECT_EQ(feedback.progress, (QList<int>{33, 67, 100}));

    EXPECT_FLOAT_EQ(*tk4::readProbeConstant(link, feedback).value, 1.25f);
    EXPECT_FLOAT_EQ(*tk4::readLiquidCoefficient(link, feedback).value, 2.0f);
    EXPECT_EQ(*tk4::readNote(link, feedback).text, QStringLiteral("čerpadlo 3"));
}

TEST_F(Functions, ZeroCalibrationAsksBeforeItWrites)
{
    feedback.answer = false;
    EXPECT_EQ(tk4::storeZeroCalibration(link, feedback, 1e-7f).error,
              tk4::FunctionError::Cancelled);
    EXPECT_EQ(tk4::clearZeroCalibration(link, feedback).key(), "cancelled");
    // A refused question ends the function before it touches the line, so not even a read is
    // logged.
    EXPECT_TRUE(rig.sim.requestLog().isEmpty());
    EXPECT_EQ(feedback.questions, (QStringList{"Opravdu chcete uložit kalibrační data?",
                                               "Opravdu chcete vynulovat minulou kalibraci?"}));
    feedback.answer = true;
    EXPECT_FALSE(tk4::storeZeroCalibration(link, feedback, -0.01f).failed());
    // Four copies of -0.01. IEEE has BC 23 D7 0A: the exponent 78 plus 2 gives 7A, and the sign
    // moves to the top bit of the next byte, turning 23 into A3.
    EXPECT_EQ(dataAt(1584), "7A A3 D7 0A 7A A3 D7 0A 7A A3 D7 0A 7A A3 D7 0A");
    const auto stored = tk4::readStoredZeroCalibration(link, feedback);
    ASSERT_TRUE(stored.cells);
    // Equality can be exact because the device format keeps all the mantissa bits; the last cell
    // shows that the four were split correctly.
    EXPECT_EQ((*stored.cells)[3], -0.01f);
}

TEST_F(Functions, PolarizationWriteFailingAt128LeavesTheSwitchAlone)
{
    // A known start value, so that the check of 606 below proves the failed write did not reach
    // it.
    rig.sim.transmitter().setEeprom(606, 0);
    silenceRequest(2);
    const auto f = tk4::writePolarization(link, feedback, true);
    EXPECT_EQ(f.step, "WriteEEPROM 128");
    // The simulator logs requests it leaves unanswered, hence 128 three times. No write follows
    // the failed one.
    EXPECT_EQ(requests(), (QStringList{"114/127", "114/128", "114/128", "114/128"}));
    EXPECT_EQ(rig.sim.transmitter().eeprom(127), 2);
    EXPECT_EQ(rig.sim.transmitter().eeprom(606), 0);
    // Progress stops at 25 and does not run on to 100 after a failure.
    EXPECT_EQ(feedback.progress, (QList<int>{14, 25}));
}

TEST_F(Functions, ComparatorWithoutTheOutputSaysSoAndStillResets)
{
    // With 0 at 1084 the simulated transmitter reports no switching output.
    rig.sim.transmitter().setEeprom(1084, 0);
    const auto r = tk4::readComparator(link, feedback);
    EXPECT_EQ(r.failure.key(), "no_switching_output");
    tk4::ComparatorSetting s;
    s.onLimitS = 0.0015;
    const auto w = tk4::writeComparator(link, feedback, s);
    EXPECT_EQ(w.key(), "no_switching_output");
    // The log covers both calls: reads and a Reset, but no 114, so the limit was not written.
    EXPECT_EQ(requests(), (QStringList{"113/1080", "113/1084", "118"}));
    EXPECT_EQ(feedback.messages, (QStringList{"Převodník neobsahuje spínací výstup !!!",
                                              "Připojený převodník neobsahuje spínací výstup."}));
}

// The five sensors' wire data at 100 (setup), 172 (polynomial) and 605, worked out by hand
// from the factory tables (device floats: exponent byte = IEEE exponent + 2).
struct SensorCase
{
    // Passed to the write as the sensor, and also the single byte expected at address 368.
    int sensor;
    const char *at100;
    const char *at172; // nullptr: not written
    const char *at605;
};

const SensorCase SensorCases[] = {
    {0, "7C FF A0 1C 05 00 7C FD 82 09 00 00",
     "57 03 60 A8 61 BB 3E 64 70 1D 71 8D 7E 72 E4 7A 88 F6 C6 DC", "01 00"},
    {1, "7C FF A0 22 04 00 7C FD 82 09 00 00",
     "66 64 D4 E9 6F BB 51 AD 77 74 F8 F9 82 13 25 B9 88 F4 5B 9E", "01 00"},
    {2, "7C FF 90 10 04 00 7C FD 82 09 00 00", nullptr, "04 00"},
    {3, "7C FF A0 1C 05 00 7C FD 82 09 00 00",
     "5B 9C B1 2D 68 02 CA 8A 73 D9 4A DC 7F 21 B7 0D 88 EE 3B C4", "01 00"},
    {4, "7C FF 90 10 04 00 7C FD 82 09 00 00",
     "52 80 5C B7 61 05 EE 1D 6F 8B 11 35 7D 01 5F 3F 88 EE 3B C4", "01 00"},
};

TEST_F(Functions, ConfigurationWriteForEverySensor)
{
    // The row order matters: the reading after the loop expects the configuration of the last row,
    // sensor 4.
    for (const SensorCase &c : SensorCases) {
        SCOPED_TRACE(c.sensor);
        // dataAt() returns the first write to an address; without this each later row would be
        // compared with the bytes of sensor 0.
        rig.sim.clearLog();
        feedback.progress.clear();
        // The third member is true for sensor 2 alone, the row with no polynomial and with 04 00
        // at 605.
        tk4::ConfigurationSetting s{100e-6f, 2000e-6f, c.sensor == 2, c.sensor};
        EXPECT_FALSE(tk4::writeConfiguration(link, feedback, s).failed());
        EXPECT_EQ(dataAt(100), c.at100);
        EXPECT_EQ(dataAt(172), c.at172 ? c.at172 : "(not written)");
        EXPECT_EQ(dataAt(605), c.at605);
        const quint8 sensorByte = quint8(c.sensor);
        EXPECT_EQ(dataAt(368), hexText(&sensorByte, 1));
        // Ninths of 100, rounded: 5/9 gives 56. The steps are the same for sensor 2, though it
        // skips the polynomial.
        EXPECT_EQ(feedback.progress, (QList<int>{0, 11, 22, 33, 44, 56, 67, 78, 89, 100}));
        EXPECT_FALSE(rig.sim.transmitter().isStopped());
    }
    const auto read = tk4::readConfiguration(link, feedback);
    EXPECT_EQ(read.sensor(), 4);
    EXPECT_EQ(*read.rangeStartS, 100e-6f);
    EXPECT_FALSE(*read.compensationOff);
}

// The configuration write with Pt100, each of its 21 exchanges failing in turn: the failure
// names the step, nothing after it is written, and a stopped transmitter is let run again.
const char *const ConfigurationSteps[] = {"ReadEEPROM 36",
                                          "Stop",
                                          "WriteEEPROM 0",
                                          "WriteEEPROM 12",
                                          "WriteEEPROM 24",
                                          "WriteEEPROM 96",
                                          "WriteEEPROM 100",
                                          "WriteEEPROM 112",
                                          "WriteEEPROM 1127",
                                          "WriteEEPROM 448",
                                          "WriteEEPROM 171",
                                          "WriteEEPROM 172",
                                          "WriteEEPROM 605",
                                          "WriteEEPROM 60",
                                          "WriteEEPROM 52",
                                          "WriteEEPROM 416",
                                          "ReadEEPROM 113",
                                          "WriteEEPROM 113",
                                          "WriteEEPROM 368",
                                          "Continue",
                                          "Reset"};

// Functions already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ConfigurationStep : public Functions, public testing::WithParamInterface<int>
{
};

TEST_P(ConfigurationStep, FailureEndsTheWriteSafely)
{
    const int k = GetParam(); // the failing exchange, from 1; those before it took one request
    silenceRequest(k);
    tk4::ConfigurationSetting s{100e-6f, 2000e-6f, false, 1};
    const auto f = tk4::writeConfiguration(link, feedback, s);
    EXPECT_EQ(f.step.toStdString(), ConfigurationSteps[k - 1]);
    EXPECT_EQ(f.key(), "timeout");

    // What the log should show: the steps before k, step k itself, then the recovery. For k = 5
    // that is ReadEEPROM 36, Stop, the writes to 0, 12 and 24, then Continue and Reset.
    QStringList expected;
    for (int i = 0; i < k - 1; ++i)
        expected << QString::fromLatin1(ConfigurationSteps[i]);
    expected << QString::fromLatin1(ConfigurationSteps[k - 1]);
    if (k >= 3 && k <= 19) // the transmitter is stopped: it is let run again
        expected << "Continue"
                 << "Reset";
    if (k == 2) // "Stop" unanswered: it may have stopped; nothing written, so no "Reset"
        expected << "Continue";
    QStringList sent;
    for (const auto &e : rig.sim.requestLog()) {
        const QString step = e.command == 115   ? "Stop"
                             : e.command == 116 ? "Continue"
                             : e.command == 118
                                 ? "Reset"
                                 : QStringLiteral("%1 %2")
                                       .arg(e.command == 113 ? "ReadEEPROM" : "WriteEEPROM")
                                       .arg(e.address);
        // Folds the attempts of one exchange into one entry: the three tries at a silenced step
        // count once. A first attempt is added even if it repeats the step before, so a needless
        // second exchange would show up.
        if (sent.isEmpty() || sent.last() != step || e.attempt == 1)
            sent << step;
    }
    EXPECT_EQ(sent, expected);
    // Only a "Continue" that never got through leaves the transmitter stopped.
    EXPECT_EQ(rig.sim.transmitter().isStopped(), k == 20);

    // The caller hears of the hold before "Stop" leaves and as it is let go; a write that
    // could not let the transmitter run says so after the link's message.
    const QList<Hold> holds =
        k == 1    ? QList<Hold>{}
        : k == 2  ? QList<Hold>{Hold::Stopped, Hold::StopUnanswered, Hold::Running}
        : k == 20 ? QList<Hold>{Hold::Stopped}
        : k == 21 ? QList<Hold>{Hold::Stopped, Hold::ResetOwed}
                  : QList<Hold>{Hold::Stopped, Hold::ResetOwed, Hold::Running};
    EXPECT_EQ(feedback.holds, holds);
    // The result carries the last hold as well, which a caller can hand to resumeTransmitter().
    EXPECT_EQ(f.held, k == 20 ? Hold::Stopped : k == 21 ? Hold::ResetOwed : Hold::Running);
    QStringList messages{"Chyba komunikace"};
    if (k >= 3 && k <= 19) // let run again, with the writes stopped part of the way
        messages << "Převodník nyní obsahuje jen část nové konfigurace. Zápis konfigurace je "
                    "třeba zopakovat.";
    if (k == 2)
        messages << "Převodník na Stop neodpověděl; Continue přijal a měří dál. Nic nebylo "
                    "zapsáno. Zápis konfigurace je třeba zopakovat.";
    // All writes had gone through by exchange 20, so this message does not speak of a partly
    // written configuration.
    if (k == 20)
        messages << "Převodník zůstal zastaven. Zápis konfigurace je třeba zopakovat.";
    // Here the transmitter measures again, but without the Reset the new configuration is not in
    // force.
    if (k == 21)
        messages << "Převodník nebyl restartován, nová konfigurace neplatí. Zápis konfigurace je "
                    "třeba zopakovat.";
    EXPECT_EQ(feedback.messages, messages);
}

// The end of Range is exclusive: k runs from 1 to 21, one for each entry of ConfigurationSteps. A
// new step in the write moves this bound and the limits 2, 3, 19, 20 and 21 used in the test.
INSTANTIATE_TEST_SUITE_P(EachExchange, ConfigurationStep, testing::Range(1, 22));

TEST_F(Functions, CallerThatStopsLetsTheTransmitterRunAgain)
{
    // A command line cut short by Ctrl+C during the factory writes.
    RecordingFeedback stopping;
    // A link takes its feedback when it is constructed, so the one that can be stopped needs a
    // link of its own; the port driver is shared.
    tk4::DeviceLink stoppable{&port, &stopping};
    stoppable.setPortChoice([] { return 0; });
    QObject::connect(&rig.sim, &tk4sim::PtySimulator::requestReceived, &rig.sim,
                     [&](const tk4sim::RequestLogEntry &e) {
                         // The stop is raised as the write to 24 arrives, in the middle of its
                         // exchange. No further write goes out, but Continue and Reset still do.
                         if (e.command == 114 && e.address == 24)
                             stopping.stop = true;
                     });
    const auto f = tk4::writeConfiguration(stoppable, stopping, {100e-6f, 2000e-6f, false, 1});
    EXPECT_EQ(f.key(), "cancelled");
    EXPECT_EQ(requests().mid(requests().indexOf("114/24")), (QStringList{"114/24", "116", "118"}));
    EXPECT_FALSE(rig.sim.transmitter().isStopped());
}

// The port vanishes when the range (the 14th request) is sent: the link can only say that the
// port does not open, for the write and for its "Continue"; then the write says what it left.
// Sending "Continue" and "Reset" again works once the port is back, and gives up in time
// while it stays away.
TEST_F(Functions, PortGoneInTheMiddleOfTheWriteLeavesTheTransmitterStoppedAndSaysSo)
{
    for (const bool comesBack : {false, true}) {
        SCOPED_TRACE(comesBack);
        SimRig own; // COM1 now opens this one
        own.sim.transmitter().setLiquidTemperature(25.0);
        // Hides the fixture's requests(), which reads the log of the other simulator.
        auto requests = [&] {
            QStringList out;
            for (const auto &e : own.sim.requestLog())
                out << (e.address < 0 ? QString::number(e.command)
                                      : QStringLiteral("%1/%2").arg(e.command).arg(e.address));
            return out;
        };
        // The fixture's feedback serves both rounds, so the first round's messages and holds must
        // go before the second is compared.
        feedback.messages.clear();
        feedback.holds.clear();
        auto gone = makeFault(FaultKind::Vanish, 1); // and it stays away
        gone.index = 14;
        own.sim.addFault(gone);

        const auto f = tk4::writeConfiguration(link, feedback, {100e-6f, 2000e-6f, false, 1});
        EXPECT_EQ(f.key(), "open_failed");
        EXPECT_EQ(f.step, "WriteEEPROM 60");
        EXPECT_EQ(f.held, Hold::Stopped);
        const QString open = QStringLiteral("Nejde inicializovat %1 port\nZařízení %1 neexistuje. "
                                            "Je USB adaptér připojen? Port lze znovu vybrat v "
                                            "okně Komunikace.")
                                 .arg(own.sim.linkPath());
        // The first failure to open belongs to the write at 60, the second to the Continue sent
        // after it; the summary comes last.
        EXPECT_EQ(feedback.messages,
                  (QStringList{open, open,
                               "Převodník zůstal zastaven s částí nové konfigurace. Zápis "
                               "konfigurace je třeba zopakovat."}));
        EXPECT_TRUE(own.sim.transmitter().isStopped());
        // Entries 13 and 14 of the log. The write to 60 was received before the port went, and the
        // Continue after it is missing.
        EXPECT_EQ(requests().mid(12), (QStringList{"114/605", "114/60"}));

        // 300 ms is well below the 1500 given to resumeTransmitter(), so some tries fail before
        // the port is back.
        if (comesBack) // plugged in again while the tries go on
            QTimer::singleShot(300, &own.sim, [&] { own.sim.reappear(); });
        const Hold after = tk4::resumeTransmitter(link, feedback, f.held, 1500, 100);
        if (comesBack) {
            EXPECT_EQ(after, Hold::Running);
            EXPECT_EQ(requests().mid(14), (QStringList{"116", "118"}));
            EXPECT_FALSE(own.sim.transmitter().isStopped());
            // Stopped comes from the write; ResetOwed and Running are added by resumeTransmitter()
            // as Continue and then Reset get through.
            EXPECT_EQ(feedback.holds, (QList<Hold>{Hold::Stopped, Hold::ResetOwed, Hold::Running}));
        } else {
            EXPECT_EQ(after, Hold::Stopped);
            EXPECT_EQ(requests().size(), 14); // nothing reached the transmitter
            EXPECT_TRUE(own.sim.transmitter().isStopped());
            // One open failure a try, each with its cause, and nothing else.
            ASSERT_GT(feedback.messages.size(), 3);
            // The first three messages were left by the write, so the tries to resume start at
            // index 3.
            for (qsizetype i = 3; i < feedback.messages.size(); ++i)
                EXPECT_EQ(feedback.messages[i], open) << i;
        }
    }
}

} // namespace
