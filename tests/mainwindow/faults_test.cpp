// Faults of the window found by driving it as a technician does: real clicks that move the
// focus, entries left during a write, STOP at awkward moments.
#include "toolrig.h"

#include <QApplication>

#include <bit>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;

class WindowFaults : public testing::Test
{
protected:
    WindowFaults()
    {
        tool.mainWindow.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&tool.mainWindow));
    }
    tk4sim::Transmitter &tx() { return tool.sim.transmitter(); }
    QWidget *focus() const { return QApplication::focusWidget(); }

    ToolRig tool;
};

TEST_F(WindowFaults, MeasuredZeroCalibrationIsStoredAsMeasured)
{
    // A zero error of about 0.1234567 µS: three decimals of a microsiemens would keep 0.123.
    tk4sim::Liquid air;
    air.outOfLiquid = true;
    air.leakConductance = 1.234567e-7;
    air.temperature = 25.0;
    tx().setLiquid(air);

    tool.click(tool.mainWindow.measureZeroButton);
    ASSERT_EQ(tool.mainWindow.zeroValueEdit->text(), "0.123");
    const float measured = tool.link.lastReport().payloadFloat(16);
    ASSERT_NE(measured, 0.123f / 1000000.0f);
    EXPECT_FALSE(qobject_cast<QLineEdit *>(focus())) << "the lock put the focus into an edit";

    tool.dialogs.answers = {true};
    tool.click(tool.mainWindow.storeZeroButton);
    for (int cell : {1584, 1588, 1592, 1596})
        EXPECT_EQ(std::bit_cast<quint32>(tx().eepromFloat(cell)), std::bit_cast<quint32>(measured))
            << cell;
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
}

TEST_F(WindowFaults, LockingNeverMovesTheFocusIntoAnEdit)
{
    tool.dialogs.defaultAnswer = false;
    for (QPushButton *b :
         {tool.mainWindow.measureZeroButton, tool.mainWindow.readProbeConstantButton,
          tool.mainWindow.readLiquidCoefficientButton, tool.mainWindow.clearZeroCalibrationButton,
          tool.mainWindow.readConductivityButton, tool.mainWindow.readNoteButton}) {
        SCOPED_TRACE(b->text().toStdString());
        tool.click(b);
        EXPECT_FALSE(qobject_cast<QLineEdit *>(focus()));
        EXPECT_TRUE(b->isEnabled());
    }
}

TEST_F(WindowFaults, RejectedZeroCalibrationEntryIsReportedOnce)
{
    tool.mainWindow.zeroValueEdit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(tool.mainWindow.zeroValueEdit, "abc");
    tool.click(
        tool.mainWindow.storeZeroButton); // leaving the edit checks it, the store checks again
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Špatný číselný formát."});
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
    EXPECT_TRUE(tool.sim.requestLog().isEmpty());
}

TEST_F(WindowFaults, AltAloneInANumberFieldIsNotLeavingIt)
{
    QLineEdit *edit = tool.mainWindow.probeConstantEdit; // the probe constant: a normalising check
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(focus(), edit);
    QTest::keyClicks(edit, "1,2,"); // half typed: "1.2." is no number
    // Alt pressed and released alone: the menu bar takes the keyboard, then gives it back.
    for (int i = 0; i < 2; ++i) {
        QTest::keyPress(focus(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focus(), Qt::Key_Alt);
        EXPECT_TRUE(tool.dialogs.messages.isEmpty())
            << tool.dialogs.messages.join('|').toStdString();
    }
    EXPECT_EQ(focus(), edit);
    EXPECT_EQ(edit->text(), "1,2,");
    // Leaving the edit is still checked: by the keyboard ...
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Špatně zadaná hodnota."});
    EXPECT_EQ(focus(), edit);
    // ... and by the mouse while the menu bar holds the keyboard.
    tool.dialogs.messages.clear();
    QTest::qWait(20); // one message for one entry: the user reads it before going on
    QTest::keyPress(edit, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(edit, Qt::Key_Alt);
    EXPECT_NE(focus(), edit);
    QTest::mouseClick(tool.mainWindow.userNoteEdit, Qt::LeftButton);
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Špatně zadaná hodnota."});
    EXPECT_EQ(focus(), edit);
}

TEST_F(WindowFaults, ConfigurationWriteUsesOneRange)
{
    tool.mainWindow.rangeStartEdit->setText("100");
    tool.mainWindow.rangeEndEdit->setText("2000");
    tool.mainWindow.sensorGroup->setItemIndex(1);
    tool.dialogs.answers = {true};
    // While the write runs the user types another range start and leaves the edit.
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [this](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 115) { // "Stop"
                             tool.mainWindow.rangeStartEdit->setFocus(Qt::MouseFocusReason);
                             tool.mainWindow.rangeStartEdit->setText("500");
                             tool.mainWindow.userNoteEdit->setFocus(Qt::MouseFocusReason);
                         }
                     });
    tool.click(tool.mainWindow.writeConfigurationButton);
    EXPECT_EQ(tool.mainWindow.kept().rangeStartS, 500.0f / 1000000.0f); // the entry was taken ...
    EXPECT_EQ(tx().eepromFloat(60), 100.0f / 1000000.0f);               // ... but not by this write
    EXPECT_EQ(tx().eepromFloat(64), 2000.0f / 1000000.0f);
    // The derived values follow the same range: V3 is a twentieth of the span.
    EXPECT_EQ(tx().eepromFloat(424),
              static_cast<float>((double(2000.0f / 1e6f) - double(100.0f / 1e6f)) / 20));
}

TEST_F(WindowFaults, FailedConfigurationReadSkipsThePolarizationRead)
{
    tool.sim.addFault(makeFault(FaultKind::Silence, 0));
    tool.link.setResponseTimeout(100);
    tool.click(tool.mainWindow.readConfigurationButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/60", "113/60", "113/60"}));
    tool.sim.clearFaults();
    tool.sim.clearLog();
    tool.click(tool.mainWindow.readConfigurationButton);
    EXPECT_EQ(tool.requests(), (QStringList{"113/60", "113/113", "113/368", "113/606"}));
}

TEST_F(WindowFaults, StopDuringTheReadingOfATick)
{
    tool.mainWindow.repeatTimer.setInterval(5000);
    tool.click(tool.mainWindow.startRepeatButton);
    ASSERT_TRUE(tool.mainWindow.isAwaitingTick());
    tool.sim.clearLog();
    tool.sim.addFault(makeFault(FaultKind::Delay, 1, 300));
    QTimer::singleShot(150, [&] { tool.click(tool.mainWindow.stopRepeatButton); });
    tool.mainWindow.onRepeatTick(); // the tick: a reading, STOP pressed during its first exchange
    EXPECT_EQ(tool.requests().size(), 4); // the reading completes
    EXPECT_TRUE(tool.allLocked(false));   // and unlocks the buttons at once
    EXPECT_FALSE(tool.mainWindow.stopRepeatButton->isEnabled());
    EXPECT_TRUE(tool.mainWindow.repeatTimer.isActive()); // the next tick ends it
    tool.mainWindow.onRepeatTick();
    EXPECT_FALSE(tool.mainWindow.repeatTimer.isActive());
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_EQ(tool.requests().size(), 4);
}

} // namespace
