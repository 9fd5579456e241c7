// The single and the repeated reading, from the click to the simulator and back.
#include "csvformat.h"
#include "filesizelimit.h"
#include "toolrig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

class Reading : public testing::Test
{
protected:
    Reading()
    {
        // 123.4 µS at 25 °C, an ideal probe (no leakage), a zero calibration of 0.4 µS.
        tk4sim::Liquid liquid;
        liquid.conductivity = 123.4e-6;
        liquid.temperature = 25.0;
        liquid.leakConductance = 0.0;
        tool.sim.transmitter().setLiquid(liquid);
        // Four single floats, 4 bytes apart, fill 1584 to 1599. This is the same 16-byte block
        // that the tool's own calibration write covers with 114/1584.
        for (int a : {1584, 1588, 1592, 1596})
            tool.sim.transmitter().setEepromFloat(a, 0.4e-6f);
    }

    QStringList fields() const
    {
        return {tool.mainWindow.resistanceEdit->text(),
                tool.mainWindow.reciprocalResistanceEdit->text(),
                tool.mainWindow.uncompensatedConductivityEdit->text(),
                tool.mainWindow.temperatureEdit->text(),
                tool.mainWindow.compensatedConductivityEdit->text()};
    }

    // Counts from 1: with index 3 the rule is armed once entry 2 is in the log, so the third
    // request is the first one left unanswered. The fault has no count, so the repeated attempts
    // stay unanswered too.
    void silenceFromRequest(int index)
    {
        tool.addFaultAfter([index](const auto &e) { return e.index == index - 1; },
                           makeFault(FaultKind::Silence));
    }

    ToolRig tool;
};

TEST_F(Reading, SingleReadingAsksFiveRecordsAndFillsFiveFields)
{
    bool lockedDuring = false;
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [&](const tk4sim::RequestLogEntry &) { lockedDuring = tool.allLocked(true); });
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_EQ(tool.requests(), (QStringList{"111/1", "111/3", "111/2", "111/3", "111/9"}));
    // R = 1 / 123.4 µS = 8103.73 ohm; before compensation 123.4 - 0.4; after it with the
    // probe constant only.
    EXPECT_EQ(fields(), (QStringList{"8103.73", "123.4", "123.0", "25.0", "123.4"}));
    EXPECT_TRUE(lockedDuring);
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
}

TEST_F(Reading, FailedThirdExchangeLeavesOnlyRvod)
{
    silenceFromRequest(3);
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_EQ(tool.requests(), (QStringList{"111/1", "111/3", "111/2", "111/2", "111/2"}));
    EXPECT_EQ(fields(), (QStringList{"8103.73", "", "", "", ""}));
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Chyba komunikace"});
    EXPECT_TRUE(tool.allLocked(false));
}

TEST_F(Reading, ValuesThatCannotBeShownGiveTheirMessageAndTheReadingGoesOn)
{
    // A probe constant of infinity makes every conductivity but 1/R infinite.
    tool.sim.transmitter().setEepromFloat(1132, 1e38f);
    tool.sim.transmitter().reset();
    tool.sim.transmitter().setLiquidConductivity(1.0);
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_EQ(tool.requests().size(), 5);
    EXPECT_EQ(tool.mainWindow.reciprocalResistanceEdit->text(), "1E6");
    EXPECT_EQ(tool.mainWindow.uncompensatedConductivityEdit->text(), "");
    EXPECT_EQ(tool.mainWindow.compensatedConductivityEdit->text(), "");
    EXPECT_EQ(tool.dialogs.messages, QStringList(2, "špatně načtená hodnota z převodníku"));
}

TEST_F(Reading, StartTickAndStopWhileWaiting)
{
    tool.click(tool.mainWindow.startRepeatButton);
    EXPECT_EQ(tool.requests(), (QStringList{"111/1", "111/3", "111/2", "111/3"}));
    // In the repeated mode the compensated value comes from record 3.
    EXPECT_EQ(fields(), (QStringList{"8103.73", "123.4", "123.0", "25.0", "123.0"}));
    EXPECT_FALSE(tool.mainWindow.startRepeatButton->isEnabled());
    EXPECT_FALSE(tool.mainWindow.readConductivityButton->isEnabled());
    EXPECT_TRUE(tool.mainWindow.stopRepeatButton->isEnabled());
    EXPECT_TRUE(tool.allLocked(true));
    EXPECT_TRUE(tool.mainWindow.repeatTimer.isActive());

    tool.sim.transmitter().setLiquidConductivity(200e-6);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool.sim.requestLog().size() == 8; }, 6000));
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !tool.mainWindow.compensatedConductivityEdit->text().isEmpty(); }, 1000));
    EXPECT_EQ(tool.mainWindow.reciprocalResistanceEdit->text(), "200.0");
    EXPECT_TRUE(tool.allLocked(true));

    tool.click(tool.mainWindow.stopRepeatButton);
    EXPECT_FALSE(tool.mainWindow.repeatTimer.isActive());
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_FALSE(tool.mainWindow.stopRepeatButton->isEnabled());
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
}

TEST_F(Reading, StopDuringTheFirstReadingLetsItFinishAndNoTickFollows)
{
    tool.sim.addFault(makeFault(FaultKind::Delay, 1, 300));
    QTimer::singleShot(150, [&] { tool.click(tool.mainWindow.stopRepeatButton); });
    tool.click(tool.mainWindow.startRepeatButton);
    EXPECT_EQ(tool.requests().size(), 4);
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_FALSE(tool.mainWindow.repeatTimer.isActive());
    EXPECT_FALSE(tool.mainWindow.stopRepeatButton->isEnabled());
}

TEST_F(Reading, TickAndStopDuringAnotherExchangeStartAndUnlockNothing)
{
    // The repetition waits for its tick; meanwhile the calibration is cleared (the one button
    // outside the lock), and its exchange is slow.
    tool.click(tool.mainWindow.startRepeatButton);
    ASSERT_TRUE(tool.mainWindow.isAwaitingTick());
    tool.sim.clearLog();
    tool.sim.addFault(makeFault(FaultKind::Delay, 1, 300));
    tool.dialogs.answers = {true};
    bool lockedAfterStop = false;
    QTimer::singleShot(120, [&] { tool.mainWindow.onRepeatTick(); });
    QTimer::singleShot(200, [&] {
        tool.click(tool.mainWindow.stopRepeatButton);
        lockedAfterStop = tool.allLocked(true);
        tool.click(
            tool.mainWindow.readProbeConstantButton); // refused: it must not even empty its field
    });
    tool.mainWindow.probeConstantEdit->setText("1.25");
    tool.click(tool.mainWindow.clearZeroCalibrationButton);

    EXPECT_EQ(tool.requests(), QStringList{"114/1584"}); // no reading, no probe constant read
    EXPECT_TRUE(lockedAfterStop);                        // STOP did not unlock mid-exchange
    EXPECT_EQ(tool.mainWindow.probeConstantEdit->text(), "1.25");
    EXPECT_TRUE(tool.allLocked(false)); // the clearing's end unlocks, the repetition is over
    EXPECT_FALSE(tool.mainWindow.repeatTimer.isActive());
}

} // namespace

namespace {

TEST_F(Reading, EveryReadingIsKeptAndAFailedOneAsAGap)
{
    tool.click(tool.mainWindow.readConductivityButton);
    tool.sim.addFault(makeFault(FaultKind::Silence, 3));
    tool.link.setResponseTimeout(100);
    tool.click(tool.mainWindow.readConductivityButton); // its first exchange fails
    tool.click(tool.mainWindow.readConductivityButton);
    const tk4::MeasurementSeries &kept = tool.mainWindow.measurements();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_TRUE(kept.at(0).ok);
    EXPECT_FALSE(kept.at(1).ok);
    EXPECT_TRUE(std::isnan(kept.at(1).conductivityS)); // a gap, not a zero
    EXPECT_TRUE(kept.at(2).ok);
    EXPECT_NEAR(kept.at(2).temperatureC, 25.0, 0.01);
    EXPECT_EQ(kept.at(2).conductivityS,
              tool.link.lastReport().payloadFloat(16)); // as read, full single precision
    EXPECT_LE(kept.at(0).time, kept.at(2).time);
}

} // namespace

namespace {

TEST_F(Reading, LateAnswersWhileTheMessageIsOpenStillEndTheRepetition)
{
    tool.click(tool.mainWindow.startRepeatButton);
    ASSERT_TRUE(tool.mainWindow.isAwaitingTick());
    tool.sim.clearLog();
    // The tick's first exchange times out three times; each answer comes long after its
    // attempt, once "Chyba komunikace" is open.
    tool.link.setResponseTimeout(50);
    tool.sim.addFault(makeFault(FaultKind::Delay, 3, 1000));
    int lateChunks = 0;
    QObject::connect(&tool.port, &tk4::SerialPortDriver::receiveData,
                     [&](const QByteArray &) { ++lateChunks; });
    bool answersDuringTheBox = false;
    tool.dialogs.whileOpen = [&](const QString &) {
        lateChunks = 0;
        answersDuringTheBox = QTest::qWaitFor([&] { return lateChunks > 0; }, 5000);
        QTest::qWait(50);
    };
    tool.mainWindow.onRepeatTick();
    tool.dialogs.whileOpen = nullptr;
    ASSERT_EQ(tool.dialogs.messages, QStringList{"Chyba komunikace"});
    ASSERT_EQ(tool.requests().size(), 3);
    ASSERT_TRUE(answersDuringTheBox);
    EXPECT_TRUE(tool.link.CommError());

    tool.sim.clearFaults();
    tool.mainWindow.onRepeatTick(); // the next tick ends the repetition and reads nothing
    EXPECT_EQ(tool.requests().size(), 3);
    EXPECT_FALSE(tool.mainWindow.repeatTimer.isActive());
    EXPECT_TRUE(tool.allLocked(false));
}

// Takes the place of the file dialog: whatever the purpose, it returns the same path and the plain
// dialect at once, without a window.
class ScriptedLogFile : public tk4::CsvDialectDialogs
{
public:
    explicit ScriptedLogFile(QString path) : m_path(std::move(path)) {}
    std::optional<tk4::CsvTarget> askSavePath(QWidget *, Purpose) override
    {
        return tk4::CsvTarget{m_path, tk4::CsvDialect::Plain};
    }

private:
    QString m_path;
};

// Opens the file anew at each call, so it sees what has really been written out and not what a
// writer still holds. A file that cannot be opened gives an empty list, which the size checks then
// report.
QList<tk4::MeasurementSample> loggedSamples(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return tk4::parseCsv(f.readAll()).samples;
}

TEST_F(Reading, AFailedReadingIsKeptWithTheTimeOfItsAttemptBeforeTheMessage)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("log.csv"));
    ScriptedLogFile logFile(logPath);
    tool.mainWindow.setCsvDialogs(&logFile);
    tool.mainWindow.measurementMenu()->actions().at(2)->trigger(); // "Zapisovat do souboru…"
    ASSERT_TRUE(QFile::exists(logPath));

    tool.sim.addFault(makeFault(FaultKind::Silence, 3));
    tool.link.setResponseTimeout(100);
    qint64 boxOpenedMs = 0;
    qsizetype keptWhileOpen = -1;
    QList<tk4::MeasurementSample> loggedWhileOpen;
    tool.dialogs.whileOpen = [&](const QString &) {
        boxOpenedMs = QDateTime::currentMSecsSinceEpoch();
        keptWhileOpen = tool.mainWindow.measurements().size();
        loggedWhileOpen = loggedSamples(logPath);
    };
    tool.dialogs.holdOpenMs = 600; // the user reads the message
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    tool.click(tool.mainWindow.readConductivityButton);
    tool.dialogs.holdOpenMs = 0;
    ASSERT_EQ(tool.dialogs.messages, QStringList{"Chyba komunikace"});

    const tk4::ExchangeReport &failed = tool.link.lastReport();
    ASSERT_EQ(failed.attempts.size(), 3);
    const tk4::AttemptRecord &last = failed.attempts.last();
    const qint64 failedAtMs = last.sentAtMs + last.endedUs / 1000;
    ASSERT_EQ(tool.mainWindow.measurements().size(), 1);
    const tk4::MeasurementSample gap = tool.mainWindow.measurements().at(0);
    EXPECT_FALSE(gap.ok);
    // The time of the failure, not of the OK pressed 600 ms later.
    EXPECT_GE(gap.time.toMSecsSinceEpoch(), startMs);
    EXPECT_GE(gap.time.toMSecsSinceEpoch(), failedAtMs - 5);
    EXPECT_LE(gap.time.toMSecsSinceEpoch(), boxOpenedMs);
    // Kept and logged before the box was shown.
    EXPECT_EQ(keptWhileOpen, 1);
    ASSERT_EQ(loggedWhileOpen.size(), 1);
    EXPECT_FALSE(loggedWhileOpen[0].ok);
    EXPECT_EQ(loggedWhileOpen[0].time.toMSecsSinceEpoch(), gap.time.toMSecsSinceEpoch());
    EXPECT_EQ(loggedSamples(logPath).size(), 1);
}

#ifdef Q_OS_UNIX
// The reading log cannot take the failed reading's line: its message waits until the link's
// "Chyba komunikace", open meanwhile, is closed; it never opens inside that box.
TEST_F(Reading, AFailedLogWriteDuringAFailedReadingWaitsForTheOpenBox)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("log.csv"));
    ScriptedLogFile logFile(logPath);
    tool.mainWindow.setCsvDialogs(&logFile);
    tool.mainWindow.measurementMenu()->actions().at(2)->trigger(); // "Zapisovat do souboru…"
    ASSERT_TRUE(tool.mainWindow.readingLog().isOpen());

    tool.sim.addFault(makeFault(FaultKind::Silence, 3));
    tool.link.setResponseTimeout(100);
    // The file takes no more from the last attempt on (the port opened for it), until the
    // box is open.
    std::unique_ptr<FileSizeLimit> full;
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.attempt == 3)
                             full = std::make_unique<FileSizeLimit>(
                                 rlim_t(QFileInfo(logPath).size())); // the header only
                     });
    tool.dialogs.whileOpen = [&](const QString &) { full.reset(); };
    tool.dialogs.holdOpenMs = 300; // the box's event loop runs while the user reads it
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool.dialogs.messages.size() >= 2; }, 10000));
    tool.dialogs.holdOpenMs = 0;
    EXPECT_EQ(tool.dialogs.messages,
              (QStringList{"Chyba komunikace",
                           QStringLiteral("Zápis záznamu měření do souboru %1 selhal: soubor "
                                          "dosáhl největší povolené velikosti. Záznam byl "
                                          "zastaven; řádky zapsané dříve v souboru zůstaly.")
                               .arg(QDir::toNativeSeparators(logPath))}));
    EXPECT_EQ(tool.dialogs.mostOpenAtOnce, 1);
    EXPECT_FALSE(tool.mainWindow.readingLog().isOpen());
    EXPECT_TRUE(tool.allLocked(false));
}
#endif

} // namespace
