// The calibration and the check against the simulator through the real serial port code:
// the formula against the simulator's true constant, the wire sequence, and each fault.
#include "calibration.h"
#include "certificate.h"
#include "devicelink.h"
#include "qtserialportdriver.h"
#include "recordingfeedback.h"
#include "settingsreport.h"
#include "simrig.h"

#include <QTemporaryDir>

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
        liquid.standard = QStringLiteral("1413us");
        liquid.temperature = 23.4;
        liquid.cellConstant = TrueConstant;
        liquid.leakConductance = 0.5e-6;
        tx().setLiquid(liquid);
        // The zero calibration measured in air with the constant in use (1): K·G_leak.
        tx().setEepromFloat(1584, 0.5e-6f);
        tx().reset();
        request.standard = *tk4::builtInStandard(liquid.standard);
        request.port = QStringLiteral("COM1");
        request.settings.stability.windowS = 1.0; // short windows: the tests stay fast
        request.settings.timeoutS = 20;
    }

    tk4sim::Transmitter &tx() { return rig.sim.transmitter(); }

    // Requests as "command/address" ("111/9", "114/1132", "118").
    QStringList requests() const
    {
        QStringList out;
        // A request without an address is logged with a negative one and becomes the bare command,
        // "118" and not "118/-1".
        for (const auto &e : rig.sim.requestLog())
            out << (e.address < 0 ? QString::number(e.command)
                                  : QStringLiteral("%1/%2").arg(e.command).arg(e.address));
        return out;
    }
    QStringList writes() const
    {
        QStringList out;
        // Filters out the two reading commands, 111 and 113, rather than picking the known writes.
        // An unexpected command therefore shows up in the list and fails the comparison.
        for (const QString &r : requests()) {
            if (!r.startsWith(QLatin1String("111/")) && !r.startsWith(QLatin1String("113/")))
                out << r;
        }
        return out;
    }

    static constexpr double TrueConstant = 1.2;
    // The order of the members matters: the link takes the addresses of the port and the feedback,
    // so they are declared before it and are destroyed after it.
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
                    q == "111/3" || q == "111/9" || q == "114/1132" || q == "118" ||
                    q == "114/1584")
            << q.toStdString();
    }
    EXPECT_EQ(writes(), (QStringList{"114/1132", "118", "114/1584"}));
    EXPECT_EQ(all.mid(4, 5), (QStringList{"111/1", "111/3", "111/2", "111/3", "111/9"}));
    // The written bytes: the device float of 1.2 (IEEE 3F99999A: exponent byte 7F + 2, then
    // 19 99 9A).
    for (const auto &e : rig.sim.requestLog()) {
        if (e.command == 114 && e.address == 1132) {
            EXPECT_EQ(e.data.toHex(' ').toStdString(), "81 19 99 9a");
        }
    }
}

// The zero calibration measured through the old constant is rescaled with the new one: a
// probe of true constant 10 in 84 µS/cm with a zero of 0.5 µS (measured with K 1) passes as
// left; unscaled, the zero would read +5.4 % there.
TEST_F(Calibration, ZeroCalibrationIsRescaledWithTheNewConstant)
{
    tk4sim::Liquid liquid = tx().liquid();
    liquid.standard = QStringLiteral("84us");
    liquid.cellConstant = 10;
    tx().setLiquid(liquid);
    tx().reset();
    request.standard = *tk4::builtInStandard("84us");
    request.write = true;
    request.settings.maxChangePercent = 2000;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_TRUE(r.zeroAdjustment) << r.problem.english.toStdString();
    EXPECT_NEAR(r.zeroAdjustment->beforeUs, 0.5, 1e-4);
    EXPECT_NEAR(r.zeroAdjustment->afterUs, 0.5 * *r.kAfter, 1e-3);
    EXPECT_NEAR(tx().eepromFloat(1584), 0.5e-6 * *r.kAfter, 1e-10);
    EXPECT_NEAR(*r.kAfter, 10, 0.005);
    ASSERT_TRUE(r.asLeft);
    EXPECT_LT(std::abs(r.asLeft->deviationPercent), 0.05);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Passed);
    EXPECT_EQ(tk4::calibrationResultJson(r).value("zero_adjustment").toObject().value("how"),
              QJsonValue("rescaled"));
}

TEST_F(Calibration, WithoutAZeroCalibrationTheLeakageStaysInTheResult)
{
    // No zero calibration: the 0.5 µS leakage reads as conductivity, 0.04 % of 1413 µS.
    tx().setEepromFloat(1584, 0.0f);
    tx().reset();
    request.write = true;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_TRUE(r.kAfter);
    // The transmitter measures S/1.2 + 0.5 µS, and the new constant is S divided by that, which
    // rearranges to this formula. With S = 1369.8 it is 1.2 / 1.000438 = 1.19947, still inside the
    // 0.05 % checked last.
    const double expected = TrueConstant / (1 + TrueConstant * 0.5 / r.asFound->standardUs);
    EXPECT_NEAR(*r.kAfter, expected, 1e-5);
    EXPECT_NEAR(*r.kAfter / TrueConstant - 1, 0, 0.0005);
}

TEST_F(Calibration, CheckWritesNothingAndJudgesTheAsFoundDeviation)
{
    request.mode = CalibrationMode::Check;
    request.settings.tolerancePercent = 1;
    auto r = tk4::runCalibration(link, feedback, request);
    // The constant in use is still 1, so the deviation is far beyond the tolerance of 1 %.
    EXPECT_EQ(r.outcome, CalibrationOutcome::Failed); // −16.7 %
    EXPECT_TRUE(writes().isEmpty());

    // With the true constant in the transmitter the check passes.
    tx().setEepromFloat(1132, 1.2f);
    // The zero calibration depends on the constant it was measured with: 1.2 × 0.5 µS = 0.6 µS.
    // Leaving 0.5 would put 0.1 µS into the reading, about 0.007 % of the 0.01 % allowed below.
    tx().setEepromFloat(1584, 0.6e-6f); // K·G_leak
    tx().reset();
    // Cleared after the preparation, so that the last look at the writes covers the second run
    // alone.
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
    // Twice the window of the other tests, so that the mean is taken over more readings.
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
    // A short wait for the answer, since the test sits through three of them in a row.
    link.setResponseTimeout(80);
    // The three attempts of "WriteEEPROM" get no answer.
    tk4sim::FaultRule rule = makeFault(tk4sim::FaultKind::Silence, 3);
    // Limits the silence to the write; the readings before it must get their answers, or the run
    // would end before there is a constant to write.
    rule.command = 114;
    rig.sim.addFault(rule);
    const auto r = tk4::runCalibration(link, feedback, request);
    // Three attempts at the same address and no 118 after them: a Reset may follow only a write
    // that was confirmed.
    EXPECT_EQ(writes(), (QStringList{"114/1132", "114/1132", "114/1132"}));
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);
    EXPECT_EQ(r.failure.key(), "timeout");
    EXPECT_EQ(r.failure.step, "WriteEEPROM 1132");
    // The silent simulator did not carry the write out either, so the old constant is still
    // stored.
    EXPECT_FLOAT_EQ(tx().eepromFloat(1132), 1.0f);
    EXPECT_EQ(feedback.messages, QStringList{"Chyba komunikace"});
    EXPECT_EQ(tk4::calibrationResultJson(r).value("outcome").toString(), "incomplete");
}

// A write whose answers are all garbled may still have been stored: EEPROM 1132 is read back
// and says what the transmitter holds, in the result, its JSON and the certificate's words.
TEST_F(Calibration, DoubtfulWriteIsReadBackAndReportedAsWhatTheTransmitterHolds)
{
    struct Case
    {
        const char *name;
        tk4sim::FaultKind kind; // on every "WriteEEPROM"
        bool readBackFails;
        tk4::StoredConstant stored;
        const char *state;
        QStringList writes;
    };
    const Case cases[] = {
        {"garbled answers, stored",
         tk4sim::FaultKind::BadCheck,
         false,
         tk4::StoredConstant::Written,
         "written",
         {"114/1132", "114/1132", "114/1132", "118", "114/1584"}},
        {"no answer, not stored",
         tk4sim::FaultKind::Silence,
         false,
         tk4::StoredConstant::NotWritten,
         "not_written",
         {"114/1132", "114/1132", "114/1132"}},
        {"no answer, read back fails",
         tk4sim::FaultKind::Silence,
         true,
         tk4::StoredConstant::Unknown,
         "unknown",
         {"114/1132", "114/1132", "114/1132"}},
    };
    link.setResponseTimeout(80);
    for (const Case &c : cases) {
        tx().setEepromFloat(1132, 1.0f);
        tx().reset();
        rig.sim.clearFaults();
        rig.sim.clearLog();
        tk4sim::FaultRule rule = makeFault(c.kind, 3);
        rule.command = 114;
        rig.sim.addFault(rule);
        if (c.readBackFails) {
            // Every request after the write's last attempt goes unanswered.
            rig.addFaultAfter(
                [n = 0](const tk4sim::RequestLogEntry &e) mutable {
                    return e.command == 114 && ++n == 3;
                },
                makeFault(tk4sim::FaultKind::Silence));
        }
        tk4::CalibrationRequest q = request;
        q.write = true;
        const auto r = tk4::runCalibration(link, feedback, q);
        ASSERT_TRUE(r.stored) << c.name;
        EXPECT_EQ(*r.stored, c.stored) << c.name;
        EXPECT_EQ(writes(), c.writes) << c.name;
        const QJsonObject o = tk4::calibrationResultJson(r);
        EXPECT_EQ(o.value("write_state").toString(), c.state) << c.name;
        const QString certificate = tk4::storedConstantText(r, QLatin1Char(',')).czech;
        switch (c.stored) {
        case tk4::StoredConstant::Written:
            // Stored although no answer was clean: taken up by Reset, then checked as left.
            EXPECT_TRUE(r.written);
            EXPECT_FLOAT_EQ(tx().eepromFloat(1132), *r.kAfter);
            EXPECT_FLOAT_EQ(tx().probeConstantInUse(), *r.kAfter);
            EXPECT_TRUE(o.value("written").toBool());
            EXPECT_EQ(r.outcome, CalibrationOutcome::Passed) << r.problem.english.toStdString();
            EXPECT_TRUE(certificate.startsWith(QStringLiteral("zapsáno (odpověď na zápis nebyla")));
            break;
        case tk4::StoredConstant::NotWritten:
            EXPECT_FALSE(r.written);
            EXPECT_FLOAT_EQ(*r.kReadBack, 1.0f);
            EXPECT_EQ(o.value("written"), QJsonValue(false));
            EXPECT_EQ(o.value("k_read_back").toDouble(), 1.0);
            EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);
            EXPECT_EQ(certificate,
                      QStringLiteral("nezapsáno, EEPROM 1132 obsahuje 1 (ověřeno zpětným čtením)"));
            break;
        case tk4::StoredConstant::Unknown:
            EXPECT_FALSE(r.written);
            EXPECT_TRUE(o.value("written").isNull()); // neither true nor false: unknown
            EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);
            EXPECT_TRUE(certificate.startsWith(QStringLiteral("nezjištěno")));
            EXPECT_TRUE(r.problem.english.contains("could not be read back"));
            break;
        }
        const QStringList all = requests();
        if (c.stored != tk4::StoredConstant::Written) {
            // The read back right after the write's last attempt.
            const qsizetype last = all.lastIndexOf(QStringLiteral("114/1132"));
            ASSERT_GT(all.size(), last + 1) << c.name;
            EXPECT_EQ(all[last + 1], "113/1132") << c.name;
        }
    }
}

// An unanswered "Reset" after a good write: the result names its step and error.
TEST_F(Calibration, UnansweredResetAfterAGoodWriteIsReported)
{
    link.setResponseTimeout(80);
    tk4sim::FaultRule rule = makeFault(tk4sim::FaultKind::Silence, 3);
    rule.command = 118;
    rig.sim.addFault(rule);
    request.write = true;
    request.settings.timeoutS = 4;
    const auto r = tk4::runCalibration(link, feedback, request);
    EXPECT_TRUE(r.written);
    const QJsonObject reset = tk4::calibrationResultJson(r).value("reset").toObject();
    EXPECT_EQ(reset.value("error").toString(), "timeout");
    EXPECT_EQ(reset.value("step").toString(), "Reset");
}

// With the as found waiting for the user (the wizard's "Přijmout"), a reading that is stable
// when the time runs out is kept; only one that never settled ends with the time-out.
TEST_F(Calibration, StableReadingAtTheTimeOutIsKept)
{
    tk4::CalibrationSettings settings = request.settings;
    settings.timeoutS = 2.5;
    tk4::SettlingControl control;
    control.finishWhenStable = false;
    const tk4::Settling s =
        tk4::settle(link, feedback, CalibrationMode::Calibrate, settings, control);
    EXPECT_EQ(s.end, tk4::SettlingEnd::Stable);
    EXPECT_TRUE(s.status.stable);
    EXPECT_TRUE(tk4::calibrationPoint(request.standard, s).point);

    tx().setNoiseEnabled(true);
    tx().setNoise(1.0, 0.0);
    const tk4::Settling never =
        tk4::settle(link, feedback, CalibrationMode::Calibrate, settings, control);
    EXPECT_EQ(never.end, tk4::SettlingEnd::NeverStable);
    EXPECT_TRUE(
        never.status.missed(settings.stability).english.startsWith("the conductivity spreads by"))
        << never.status.missed(settings.stability).english.toStdString();
}

// An expired standard: the new constant is written only after a yes.
TEST_F(Calibration, ExpiredStandardIsWrittenOnlyAfterAYes)
{
    request.write = true;
    request.expiry = QDate::currentDate().addDays(-1);
    feedback.answer = false;
    auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_EQ(feedback.questions.size(), 1);
    EXPECT_TRUE(
        feedback.questions[0].startsWith(QStringLiteral("Roztok je po datu použitelnosti")));
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(r.problem.english.contains("answer yes with -y"));
    feedback.answer = true;
    r = tk4::runCalibration(link, feedback, request);
    EXPECT_TRUE(r.written) << r.problem.english.toStdString();
    EXPECT_TRUE(r.expired);
}

TEST_F(Calibration, LinkFailureDuringTheReadingsEndsItWithTheLinksMessage)
{
    link.setResponseTimeout(80);
    request.write = true;
    // Entry 12 lies past the four opening requests and one whole reading of five, so the link
    // fails in the middle of the readings. Three silences use up the attempts.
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
        // Changes the transmitter, the case's own copy of the request, or both.
        std::function<void(tk4sim::Transmitter &, tk4::CalibrationRequest &)> set;
        // The start of the expected message; its tail can hold measured numbers that differ from
        // run to run.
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
             // In the air the conductance is zero, and the zero calibration is subtracted from it:
             // 0 − 1.5 µS gives the −1.500 µS of the message.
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
        // A copy, so that one case's settings, such as the short time limit, do not reach the
        // next.
        tk4::CalibrationRequest q = request;
        q.write = true;
        // Kept before the case changes it, to be put back at the end of the round.
        tk4sim::Liquid liquid = tx().liquid();
        c.set(tx(), q);
        // Needed after the case has run, because some cases change the zero calibration in the
        // EEPROM.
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
        // No Reset follows here; the next round does one before its run.
        tx().setEepromFloat(1584, 0.5e-6f);
    }
}

TEST(CalibrationFormula, MeasuredValueThatIsNotANumberIsRefused)
{
    // Filled by hand so that the raw conductivity is the one bad value: the temperature, the
    // conductance and the number of samples would do for a point.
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
    // 1 × 1413 / 1e-36 = 1.413E39, while a single ends at about 3.4E38. As a double the value is
    // finite, so the check has to look at the range of a single.
    p.conductanceUs = 1e-36;
    p.measuredUs = 1e-36; // K·1413/1e-36 is beyond a single
    auto proposal = tk4::proposeConstant(p, 20);
    EXPECT_EQ(proposal.problem.english.toStdString(),
              "the proposed probe constant 1.413E39 is not a positive finite single; nothing is "
              "written");
    // 1413 / 1200 = 1.1775, a change of +17.75 %: within the limit of 20 % passed as the second
    // argument, beyond the 15 % tried last. Beyond the limit is a flag and not a problem, so the
    // caller can still ask.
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
    // The leakage of 0.5 µS times the constant 2.
    tx().setEepromFloat(1584, 1e-6f);
    tx().reset();
    request.write = true;
    feedback.answer = false;
    const auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_EQ(feedback.questions.size(), 1);
    // The decimal mark depends on the locale, so both forms are accepted.
    EXPECT_TRUE(feedback.questions[0].contains(QStringLiteral("více než povolených ±20,0 %")) ||
                feedback.questions[0].contains(QStringLiteral("více než povolených ±20.0 %")))
        << feedback.questions[0].toStdString();
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);

    // The writing function is called directly, without the proposal's check before it: it must
    // refuse a value that is not a number by itself, before anything goes out on the line.
    const auto refused = tk4::writeCalibratedConstant(link, feedback, std::nanf(""));
    EXPECT_FALSE(refused.written);
    EXPECT_FALSE(refused.problem.isEmpty());
    EXPECT_TRUE(writes().isEmpty());
}

} // namespace

namespace {

// The budget of one point against a hand computation. A standard of 500 µS/cm at 25 °C with
// 2 %/°C (15 to 35 °C) and U = 0.5 % (k = 2); at 25.00 °C, readings spreading by 0.06 % and
// 0.03 °C; the reference thermometer 0.12 °C below the transmitter.
//   standard      0.5 / 2                                   = 0.25 %
//   temperature   u(T) = sqrt(0.12²/3 + 0.03²/12) = 0.069821 °C, × 2 %/°C = 0.139642 %
//   spread        0.06 / 2 / sqrt(3)                          = 0.017321 %
//   resolution    100 × 2⁻²³ / sqrt(12)                       = 3.44e-6 %
//   interpolation none (a linear coefficient)                 = 0
//   combined      sqrt(0.25² + 0.139642² + 0.017321²)         = 0.286880 %
//   expanded      k = 2                                        = 0.573761 %
tk4::CalibrationResult handBudgetResult()
{
    tk4::CalibrationResult r;
    r.standard =
        *tk4::parseStandardFile("name: Lab\nvalue25: 500\ncoefficient: 2\nuncertainty: 0.5\n", "x")
             .standard;
    tk4::CalibrationPoint p;
    p.temperatureC = 25.0;
    p.standardUs = 500;
    p.measuredUs = 503;
    p.deviationPercent = 0.6;
    p.stability.spreadPercent = 0.06;
    p.stability.temperatureSpreadC = 0.03;
    p.stability.samples = 10;
    p.probeConstant = 1.0f;
    r.asFound = p;
    r.temperatureCheck = tk4::checkTemperature("Pt100 č. 7", 24.88, 25.0, 0.2);
    r.settings.tolerancePercent = 1;
    return r;
}

} // namespace

TEST(CalibrationUncertainty, BudgetAgainstAHandComputation)
{
    tk4::CalibrationResult r = handBudgetResult();
    const tk4::UncertaintyBudget b = tk4::uncertaintyBudget(r, *r.asFound);
    ASSERT_EQ(b.contributions.size(), 5);
    const double expected[] = {0.25, 0.139642, 0.017321, 3.44e-6, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(b.contributions[i].standardPercent, expected[i], 2e-6)
            << b.contributions[i].key.toStdString();
    EXPECT_NEAR(b.combinedPercent, 0.286880, 2e-6);
    EXPECT_NEAR(b.expandedPercent, 0.573761, 4e-6);
    EXPECT_TRUE(b.standardKnown);

    // The decision rule: 0.6 % passes ±1 % by simple acceptance, fails with the guard band
    // w = U (1 − 0.574 = 0.426 %).
    tk4::judge(r);
    EXPECT_EQ(r.verdict, tk4::CalibrationVerdict::Pass);
    r.settings.decisionRule = tk4::DecisionRule::GuardBand;
    tk4::judge(r);
    EXPECT_EQ(r.verdict, tk4::CalibrationVerdict::Fail);
    const QJsonObject o = tk4::calibrationResultJson(r);
    EXPECT_EQ(o.value("decision_rule").toObject().value("rule").toString(), "guard_band");
    EXPECT_NEAR(o.value("decision_rule").toObject().value("guard_band_percent").toDouble(),
                0.573761, 4e-6);
    EXPECT_NEAR(o.value("uncertainty")
                    .toObject()
                    .value("as_found")
                    .toObject()
                    .value("expanded_percent")
                    .toDouble(),
                0.573761, 4e-6);
    EXPECT_EQ(o.value("temperature_check").toObject().value("thermometer").toString(),
              QStringLiteral("Pt100 č. 7"));

    // A standard without a stated uncertainty: said so, not counted as zero silently.
    r.standard.uncertaintyPercent.reset();
    EXPECT_FALSE(tk4::uncertaintyBudget(r, *r.asFound).standardKnown);
    // A table's interpolation: the neighbouring NIST points come back within 0.02 %.
    const double u = tk4::interpolationUncertaintyPercent(*tk4::builtInStandard("kcl-0.01"), 22);
    EXPECT_GT(u, 0);
    EXPECT_LT(u, 0.02 / std::sqrt(3.0));
}

// A transmitter whose temperature reads 0.5 °C high (tk4-sim --temperature-offset): the
// reference thermometer shows it, and beyond the limit nothing is written without a yes.
TEST_F(Calibration, TemperatureCheckAgainstAReferenceThermometer)
{
    tx().setTemperatureOffset(0.5);
    request.write = true;
    request.thermometer = QStringLiteral("Pt100 č. 7");
    request.referenceTemperatureC = 23.4; // the bath's true temperature
    feedback.answer = false;
    auto r = tk4::runCalibration(link, feedback, request);
    ASSERT_TRUE(r.temperatureCheck);
    EXPECT_NEAR(r.temperatureCheck->differenceC, 0.5, 0.01);
    EXPECT_TRUE(r.temperatureCheck->beyondLimit);
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_TRUE(r.problem.english.startsWith("the transmitter's temperature 23.90 °C differs"))
        << r.problem.english.toStdString();
    EXPECT_EQ(r.outcome, CalibrationOutcome::Incomplete);

    // Accepted: recorded as such.
    feedback.answer = true;
    r = tk4::runCalibration(link, feedback, request);
    EXPECT_TRUE(r.temperatureCheck->acceptedBeyondLimit);
    EXPECT_TRUE(r.written);
}

// The as-left failure names the zero when the zero calibration in use, as a share of the
// measured value, is at least a third of the deviation. Worked by hand (tolerance ±1 %):
//   the zero rescaled 0.5 → 5 µS (K 1 → 10) in 84 µS/cm, read as if the old zero were still
//   subtracted, 10 × (8.4 + 0.5) − 0.5 = 88.5 µS: +5.357 %; 5/88.5 = 5.65 % ≥ 1.786 %: named;
//   the same without the rescale, 0.5 µS in use: 0.5/88.5 = 0.565 % < 1.786 %: not named;
//   the same passing: not named (only a failure is explained);
//   a zero of 3 µS in use, not rescaled, 81 µS in 84 µS/cm: −3.571 %; 3/81 = 3.70 % ≥ 1.190 %:
//   named;
//   0.575 µS in 1413 µS/cm, as left 1441.3 µS: +2.003 %; 0.575/1441.3 = 0.040 % < 0.668 %:
//   not named;
//   either side of the third: 86.52 µS in 84 µS/cm is +3.000 %; 0.95/86.52 = 1.098 % ≥ 1 %:
//   named; 0.78/86.52 = 0.902 % < 1 %: not named.
TEST(ExplainByZero, NamesTheZeroOnlyWhenItIsOfTheDeviationsSize)
{
    struct Case
    {
        const char *name;
        double standardUs;
        double asLeftUs;
        double proposalZeroUs;
        std::optional<double> rescaledZeroUs;
        tk4::CalibrationVerdict verdict;
        const char *english; // empty: no hint
        const char *czech;   // its start
    };
    const Case cases[] = {
        {"rescaled zero", 84, 88.5, 0.5, 5.0, tk4::CalibrationVerdict::Fail,
         "the zero calibration in use (5 µS) is 5.65 % of the measured value",
         "Kalibrace nuly v převodníku (5 µS) je 5"},
        {"unscaled small zero", 84, 88.5, 0.5, std::nullopt, tk4::CalibrationVerdict::Fail, "", ""},
        {"passing", 84, 88.5, 0.5, 5.0, tk4::CalibrationVerdict::Pass, "", ""},
        {"zero too large", 84, 81, 3, std::nullopt, tk4::CalibrationVerdict::Fail,
         "the zero calibration in use (3 µS) is 3.70 % of the measured value",
         "Kalibrace nuly v převodníku (3 µS) je 3"},
        {"zero too small", 1413, 1441.3, 0.575, std::nullopt, tk4::CalibrationVerdict::Fail, "",
         ""},
        {"just above a third", 84, 86.52, 0.95, std::nullopt, tk4::CalibrationVerdict::Fail,
         "the zero calibration in use (0.95 µS) is 1.10 % of the measured value",
         "Kalibrace nuly v převodníku (0,95 µS) je 1"},
        {"just below a third", 84, 86.52, 0.78, std::nullopt, tk4::CalibrationVerdict::Fail, "",
         ""},
    };
    for (const Case &c : cases) {
        tk4::CalibrationResult r;
        r.standard = *tk4::builtInStandard(c.standardUs == 84 ? "84us" : "1413us");
        tk4::CalibrationPoint left;
        left.temperatureC = 25;
        left.standardUs = c.standardUs;
        left.measuredUs = c.asLeftUs;
        left.deviationPercent = (c.asLeftUs / c.standardUs - 1) * 100;
        r.asLeft = left;
        r.asFound = left;
        tk4::ConstantProposal k;
        k.zeroUs = c.proposalZeroUs;
        r.proposal = k;
        if (c.rescaledZeroUs) {
            tk4::ZeroAdjustment z;
            z.beforeUs = c.proposalZeroUs;
            z.afterUs = *c.rescaledZeroUs;
            z.written = true;
            r.zeroAdjustment = z;
        }
        r.written = true;
        r.verdict = c.verdict;
        r.zeroHint = {QStringLiteral("stale"), QStringLiteral("stale")};
        tk4::explainByZero(r);
        const QString expected = QString::fromUtf8(c.english);
        if (expected.isEmpty()) {
            EXPECT_TRUE(r.zeroHint.isEmpty()) << c.name << ": " << r.zeroHint.english.toStdString();
            continue;
        }
        EXPECT_TRUE(r.zeroHint.english.startsWith(expected))
            << c.name << ": " << r.zeroHint.english.toStdString();
        EXPECT_TRUE(r.zeroHint.czech.startsWith(QString::fromUtf8(c.czech)))
            << c.name << ": " << r.zeroHint.czech.toStdString();
        // On the certificate, under its own caption.
        EXPECT_TRUE(
            tk4::certificateHtml(r).contains(QStringLiteral("<tr><td>Kalibrace nuly</td><td><b>") +
                                             r.zeroHint.czech.toHtmlEscaped()))
            << c.name;
    }
}

// The service report and the certificate draw on one series under one lock: taken in turn
// they count on, the year changing nothing, the first already on an account whose settings
// folder does not exist yet (a first report in a new account is numbered).
TEST(ServiceNumbers, ReportsAndCertificatesCountOnInOneSeriesFromANewAccount)
{
    QTemporaryDir account;
    ASSERT_TRUE(account.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QDir(account.path()).filePath(QStringLiteral("config")));
    const QStringList taken = {tk4::takeProtocolNumber(QDate(2026, 12, 31)),
                               tk4::takeCertificateNumber(QDate(2026, 12, 31)),
                               tk4::takeCertificateNumber(QDate(2027, 1, 2)),
                               tk4::takeProtocolNumber(QDate(2027, 1, 2))};
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("XDG_CONFIG_HOME"));
    EXPECT_EQ(taken.join(QLatin1Char(' ')).toStdString(),
              "2026-0001 2026-0002 2027-0003 2027-0004");
}
