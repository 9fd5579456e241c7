// The calibration and the check against the simulator through the real serial port code:
// the formula against the simulator's true constant, the wire sequence, and each fault.
#include "calibration.h"
#include "devicelink.h"
#include "qtserialportdriver.h"
#include "recordingfeedback.h"
#include "simrig.h"

#include <gtest/gtest.h>

namespace {

using tk4::CalibrationMode;
using tk4::CalibrationOutcome;

class Calibration : public testing::Test
{
protected:
    Calibration()
    {
        link.setPortChoice([] { return 0; });
        tk4sim::Liquid liquid;
        liquid.standard = tk4::builtInStandard(QStringLiteral("1413us"));
        liquid.temperature = 23.4;
        liquid.cellConstant = TrueConstant;
        liquid.leakConductance = 0.5e-6;
        tx().setLiquid(liquid);
        // The zero calibration measured in air with the constant in use (1): K·G_leak.
        tx().setEepromFloat(1584, 0.5e-6f);
        tx().reset();
        request.standard = *liquid.standard;
        request.port = QStringLiteral("COM1");
        request.settings.stability.windowS = 1.0; // short windows: the tests stay fast
        request.settings.timeoutS = 20;
    }

    tk4sim::Transmitter &tx() { return rig.sim.transmitter(); }

    // Requests as "command/address" ("111/9", "114/1132", "118").
    QStringList requests() const
    {
        QStringList out;
        for (const auto &e : rig.sim.requestLog())
            out << (e.address < 0 ? QString::number(e.command)
                                  : QStringLiteral("%1/%2").arg(e.command).arg(e.address));
        return out;
    }
    QStringList writes() const
    {
        QStringList out;
        for (const QString &r : requests()) {
            if (!r.startsWith(QLatin1String("111/")) && !r.startsWith(QLatin1String("113/")))
                out << r;
        }
        return out;
    }

    static constexpr double TrueConstant = 1.2;
    SimRig rig;
    tk4::QtSerialPortDriver port;
    RecordingFeedback feedback;
    tk4::DeviceLink link{&port, &feedback};
    tk4::CalibrationRequest request;
};

TEST_F(Calibration, WritesTheTrueConstantAndTheAsLeftCheckPasses)
{
    request.write = true;
    const tk4::CalibrationResult r = tk4::runCalibration(link, feedback, request);
    ASSERT_EQ(r.outcome, CalibrationOutcome::Passed) << r.problem.english.toStdString();
    ASSERT_TRUE(r.asFound && r.asLeft && r.kAfter);
    // As found: the transmitter reads the standard through the constant 1 instead of 1.2.
    EXPECT_NEAR(r.asFound->standardUs, 1359 + 0.4 * 27, 0.1); // between 23 and 24 °C
    EXPECT_NEAR(r.asFound->deviationPercent, (1 / 1.2 - 1) * 100, 0.01);
    EXPECT_NEAR(*r.kAfter / TrueConstant - 1, 0, 0.0005); // within 0.05 %
    EXPECT_FLOAT_EQ(tx().eepromFloat(1132), *r.kAfter);
    EXPECT_FLOAT_EQ(tx().probeConstantInUse(), *r.kAfter);
    EXPECT_LT(std::abs(r.asLeft->deviationPercent), 0.05);
    EXPECT_EQ(r.verdict, tk4::CalibrationVerdict::Pass);
    EXPECT_TRUE(feedback.messages.isEmpty());
    RecordProperty("k_after", QString::number(*r.kAfter, 'g', 9).toStdString());
    RecordProperty("as_left_percent", QString::number(r.asLeft->deviationPercent).toStdString());

    // On the wire: the note, the readings' requests only, then exactly the probe constant's
    // write and its Reset, then readings again.
    const QStringList all = requests();
    for (const QString &q : all) {
        EXPECT_TRUE(q.startsWith(QLatin1String("113/5")) || q == "111/1" || q == "111/2" ||
                    q == "111/3" || q == "111/9" || q == "114/1132" || q == "118")
            << q.toStdString();
    }
    EXPECT_EQ(writes(), (QStringList{"114/1132", "118"}));
    EXPECT_EQ(all.mid(4, 5), (QStringList{"111/1", "111/3", "111/2", "111/3", "111/9"}));
    // The written bytes: the device float of 1.2 (IEEE 3F99999A: exponent byte 7F + 2, then
    // 19 99 9A).
    for (const auto &e : rig.sim.requestLog()) {
        if (e.command == 114) {
            EXPECT_EQ(e.data.toHex(' ').toStdString(), "81 19 99 9a");
        }
    }
}

TEST_F(Calibration, WithoutAZeroCalibrationTheLeakageStaysInTheResult)
{
    // No zero calibration: the 0.5 µS leakage reads as conductivity, 0.04 % of 1413 µS.
    tx().setEepromFloat(1584, 0.0f);
    tx().reset();
    request.write = true;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_TRUE(r.kAfter);
    const double expected = TrueConstant / (1 + TrueConstant * 0.5 / r.asFound->standardUs);
    EXPECT_NEAR(*r.kAfter, expected, 1e-5);
    EXPECT_NEAR(*r.kAfter / TrueConstant - 1, 0, 0.0005);
}

TEST_F(Calibration, CheckWritesNothingAndJudgesTheAsFoundDeviation)
{
    request.mode = CalibrationMode::Check;
    request.settings.tolerancePercent = 1;
    auto r = tk4::runCalibration(link, feedback, request);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Failed); // −16.7 %
    EXPECT_TRUE(writes().isEmpty());

    // With the true constant in the transmitter the check passes.
    tx().setEepromFloat(1132, 1.2f);
    tx().setEepromFloat(1584, 0.6e-6f); // K·G_leak
    tx().reset();
    rig.sim.clearLog();
    r = tk4::runCalibration(link, feedback, request);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Passed);
    EXPECT_LT(std::abs(r.asFound->deviationPercent), 0.01);
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(tk4::calibrationResultJson(r).value("verdict").toString(), "pass");
}

TEST_F(Calibration, WithNoiseTheConstantComesBackWithinTheNoisesReach)
{
    tx().setNoiseEnabled(true);
    tx().setNoise(0.05, 0.01); // ±0.05 % and ±0.01 °C
    request.write = true;
    request.settings.stability.windowS = 2.0;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_TRUE(r.kAfter) << r.problem.english.toStdString();
    // A window's mean of noise within ±0.05 %, and 0.01 °C of 1.9 %/°C.
    EXPECT_NEAR(*r.kAfter / TrueConstant - 1, 0, 0.0007);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Passed);
}

TEST_F(Calibration, FailedWriteIsNeverFollowedByResetNorReportedAsCalibrated)
{
    request.write = true;
    link.setResponseTimeout(80);
    // The three attempts of "WriteEEPROM" get no answer.
    tk4sim::FaultRule rule = makeFault(tk4sim::FaultKind::Silence, 3);
    rule.command = 114;
    rig.sim.addFault(rule);
    const auto r = tk4::runCalibration(link, feedback, request);
    EXPECT_EQ(writes(), (QStringList{"114/1132", "114/1132", "114/1132"}));
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);
    EXPECT_EQ(r.failure.key(), "timeout");
    EXPECT_EQ(r.failure.step, "WriteEEPROM 1132");
    EXPECT_FLOAT_EQ(tx().eepromFloat(1132), 1.0f);
    EXPECT_EQ(feedback.messages, QStringList{"Chyba komunikace"});
    EXPECT_EQ(tk4::calibrationResultJson(r).value("outcome").toString(), "incomplete");
}

TEST_F(Calibration, LinkFailureDuringTheReadingsEndsItWithTheLinksMessage)
{
    link.setResponseTimeout(80);
    request.write = true;
    rig.addFaultAfter([](const tk4sim::RequestLogEntry &e) { return e.index == 12; },
                      makeFault(tk4sim::FaultKind::Silence, 3));
    const auto r = tk4::runCalibration(link, feedback, request);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);
    EXPECT_EQ(r.failure.key(), "timeout");
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(feedback.messages, QStringList{"Chyba komunikace"});
}

// Each bad input of the readings: a clear message in both languages, nothing written.
TEST_F(Calibration, BadReadingsAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char *name;
        std::function<void(tk4sim::Transmitter &, tk4::CalibrationRequest &)> set;
        const char *english;
    };
    const Case cases[] = {
        {"temperature out of the table",
         [](tk4sim::Transmitter &t, tk4::CalibrationRequest &) { t.setLiquidTemperature(32.0); },
         "the temperature 32.00 °C is outside the table of the standard"},
        {"zero conductivity",
         [](tk4sim::Transmitter &t, tk4::CalibrationRequest &) {
             tk4sim::Liquid air = t.liquid(); // in the air, no leakage, no zero calibration
             air.outOfLiquid = true;
             air.leakConductance = 0;
             t.setLiquid(air);
             t.setEepromFloat(1584, 0.0f);
         },
         "the conductivity before compensation is not a positive number (0.000 µS)"},
        {"negative conductivity",
         [](tk4sim::Transmitter &t, tk4::CalibrationRequest &) {
             tk4sim::Liquid air = t.liquid(); // a zero calibration above the leakage
             air.outOfLiquid = true;
             air.leakConductance = 0;
             t.setLiquid(air);
             t.setEepromFloat(1584, 1.5e-6f);
         },
         "the conductivity before compensation is not a positive number (-1.500 µS)"},
        {"never stable",
         [](tk4sim::Transmitter &t, tk4::CalibrationRequest &q) {
             t.setNoiseEnabled(true);
             t.setNoise(1.0, 0.0);
             q.settings.timeoutS = 2;
         },
         "the readings did not settle within 2 s: the conductivity spreads by"},
    };
    for (const Case &c : cases) {
        tk4::CalibrationRequest q = request;
        q.write = true;
        tk4sim::Liquid liquid = tx().liquid();
        c.set(tx(), q);
        tx().reset();
        rig.sim.clearLog();
        const auto r = tk4::runCalibration(link, feedback, q);
        EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete) << c.name;
        EXPECT_TRUE(r.problem.english.startsWith(QString::fromUtf8(c.english)))
            << c.name << ": " << r.problem.english.toStdString();
        EXPECT_FALSE(r.problem.czech.isEmpty()) << c.name;
        EXPECT_TRUE(writes().isEmpty()) << c.name;
        tx().setLiquid(liquid);
        tx().setNoiseEnabled(false);
        tx().setEepromFloat(1584, 0.5e-6f);
    }
}

TEST(CalibrationFormula, MeasuredValueThatIsNotANumberIsRefused)
{
    tk4::Settling s;
    s.end = tk4::SettlingEnd::Unusable;
    s.last = tk4::CalibrationReading{};
    s.status.samples = 3;
    s.status.meanTemperatureC = 25;
    s.status.meanConductanceS = 1e-3;
    s.status.meanConductivityRawS = std::nan("");
    const auto p = tk4::calibrationPoint(*tk4::builtInStandard("1413us"), s);
    EXPECT_FALSE(p.point);
    EXPECT_EQ(p.problem.english.toStdString(),
              "the conductivity before compensation is not a positive number (not a number µS): "
              "the probe is not in the solution, or it is disconnected");
}

TEST(CalibrationFormula, ProposalIsRefusedWhenNotAPositiveFiniteSingle)
{
    tk4::CalibrationPoint p;
    p.probeConstant = 1.0f;
    p.standardUs = 1413;
    p.conductanceUs = 1e-36;
    p.measuredUs = 1e-36; // K·1413/1e-36 is beyond a single
    auto proposal = tk4::proposeConstant(p, 20);
    EXPECT_EQ(proposal.problem.english.toStdString(),
              "the proposed probe constant 1.413E39 is not a positive finite single; nothing is "
              "written");
    p.measuredUs = 1200;
    p.conductanceUs = 1200;
    proposal = tk4::proposeConstant(p, 20);
    EXPECT_TRUE(proposal.problem.isEmpty());
    EXPECT_NEAR(proposal.kNew, 1.1775, 1e-6);
    EXPECT_NEAR(proposal.changePercent, 17.75, 1e-4);
    EXPECT_FALSE(proposal.beyondMaxChange);
    EXPECT_TRUE(tk4::proposeConstant(p, 15).beyondMaxChange);
}

TEST_F(Calibration, LargeChangeIsQuestionedAndNotWrittenWithoutYes)
{
    tx().setEepromFloat(1132, 2.0f); // 1.2 is a change of −40 %
    tx().setEepromFloat(1584, 1e-6f);
    tx().reset();
    request.write = true;
    feedback.answer = false;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_EQ(feedback.questions.size(), 1);
    EXPECT_TRUE(feedback.questions[0].contains(QStringLiteral("více než povolených ±20,0 %")) ||
                feedback.questions[0].contains(QStringLiteral("více než povolených ±20.0 %")))
        << feedback.questions[0].toStdString();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);

    const auto refused = tk4::writeCalibratedConstant(link, feedback, std::nanf(""));
    EXPECT_FALSE(refused.written);
    EXPECT_FALSE(refused.problem.isEmpty());
    EXPECT_TRUE(writes().isEmpty());
}

} // namespace
