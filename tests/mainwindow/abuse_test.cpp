// The port pulled out in the middle of an exchange, and a technician who clicks at every
// wrong moment.
#include "toolrig.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

TEST(LostPort, ExchangeFailsWindowStaysLiveAndTheNextWorksWhenTheDeviceIsBack)
{
    ToolRig tool;
    FaultRule gone;
    gone.kind = FaultKind::Vanish;
    gone.index = 2;
    gone.times = 1;
    gone.ms = 1500; // the adapter is plugged back in after 1.5 s
    tool.sim.addFault(gone);

    int ticks = 0;
    QTimer live;
    QObject::connect(&live, &QTimer::timeout, [&] { ++ticks; });
    live.start(50);
    tool.click(tool.mainWindow.readConductivityButton);

    const QString open = QStringLiteral("Nejde inicializovat %1 port\nZařízení %1 neexistuje. Je "
                                        "USB adaptér připojen? Port lze znovu vybrat v okně "
                                        "Komunikace.")
                             .arg(tool.sim.linkPath());
    EXPECT_EQ(tool.dialogs.messages, QStringList{open});
    EXPECT_FALSE(tool.mainWindow.resistanceEdit->text().isEmpty());
    EXPECT_TRUE(tool.mainWindow.reciprocalResistanceEdit->text().isEmpty());
    EXPECT_TRUE(tool.allLocked(false));
    // The window went on handling its events through the 1.5 s without the adapter: a wait
    // that held its thread would let the timer fire once at most (its ticks are not queued),
    // however loaded the machine.
    EXPECT_GE(ticks, 3);

    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.sim.isRunning(); }, 3000));
    tool.dialogs.messages.clear();
    tool.sim.clearLog();
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
    EXPECT_EQ(tool.requests().size(), 5);
    EXPECT_FALSE(tool.mainWindow.compensatedConductivityEdit->text().isEmpty());
}

// Clicks the window's buttons one after another and lets the repeat timer tick, every 10 ms,
// and closes whatever modal window comes up.
class Clicker
{
public:
    explicit Clicker(ToolRig &tool) : m_tool(tool)
    {
        const tk4::MainWindow &f = tool.mainWindow;
        m_buttons = {f.communicationButton,
                     f.informationButton,
                     f.readConductivityButton,
                     f.startRepeatButton,
                     f.stopRepeatButton,
                     f.readProbeConstantButton,
                     f.writeProbeConstantButton,
                     f.readConfigurationButton,
                     f.writeConfigurationButton,
                     f.readLiquidCoefficientButton,
                     f.writeLiquidCoefficientButton,
                     f.clearZeroCalibrationButton,
                     f.measureZeroButton,
                     f.storeZeroButton,
                     f.writePolarizationButton,
                     f.readPolarizationButton,
                     f.readComparatorButton,
                     f.writeComparatorButton,
                     f.readNoteButton,
                     f.writeNoteButton};
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start(10);
        // A click on "Informace" stays in the modal window's loop until it is closed; the
        // closing comes from a timer of its own.
        QObject::connect(&m_closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        m_closer.start(25);
    }
    int clicks = 0;

private:
    void step()
    {
        QPushButton *b = m_buttons[m_next++ % m_buttons.size()];
        QTest::mouseClick(b, Qt::LeftButton);
        m_tool.mainWindow.onRepeatTick();
        ++clicks;
    }

    ToolRig &m_tool;
    QList<QPushButton *> m_buttons;
    QTimer m_timer;
    QTimer m_closer;
    int m_next = 0;
};

class Abuse : public testing::Test
{
protected:
    Abuse()
    {
        for (auto [a, v] : {std::pair{36, 0.0f}, {40, 16.0f}, {44, 4.0f}, {48, 20.0f}})
            tool.sim.transmitter().setEepromFloat(a, v);
        tool.mainWindow.rangeStartEdit->setText("100");
        tool.mainWindow.rangeEndEdit->setText("2000");
        tool.mainWindow.sensorGroup->setItemIndex(1);
        tool.dialogs.answers = {true};
        tool.dialogs.defaultAnswer = false; // any other question is answered No
    }

    ToolRig tool;
};

const QStringList ConfigurationWrite = {
    "113/36",  "115/-1",   "114/0",   "114/12",  "114/24",  "114/96",  "114/100",
    "114/112", "114/1127", "114/448", "114/171", "114/172", "114/605", "114/60",
    "114/52",  "114/416",  "113/113", "114/113", "114/368", "116/-1",  "118/-1"};

TEST_F(Abuse, ClicksAndTicksDuringAConfigurationWriteStartNothing)
{
    Clicker clicker(tool);
    tool.mainWindow.onWriteConfiguration();
    EXPECT_GT(clicker.clicks, 50);
    EXPECT_EQ(tool.requests(), ConfigurationWrite);
    EXPECT_EQ(tool.dialogs.questions, QStringList{"Opravdu chcete uložit kalibrační data?"});
    EXPECT_FALSE(tool.sim.transmitter().isStopped());
}

TEST_F(Abuse, ClicksAndTicksWhileAMessageIsOpenStartNothing)
{
    // The write at 60 fails; while its message is open the clicking goes on.
    tool.addFaultAfter([](const auto &e) { return e.address == 605; },
                       makeFault(FaultKind::Silence, 3));
    tool.dialogs.whileOpen = [](const QString &) { QTest::qWait(300); };
    Clicker clicker(tool);
    tool.mainWindow.onWriteConfiguration();
    QStringList expected = ConfigurationWrite.mid(0, 13);
    expected << "114/60"
             << "114/60"
             << "114/60"
             << "116/-1"
             << "118/-1";
    EXPECT_EQ(tool.requests(), expected);
    EXPECT_EQ(tool.dialogs.messages,
              (QStringList{"Chyba komunikace", "Převodník nyní obsahuje jen část nové konfigurace. "
                                               "Zápis konfigurace je třeba zopakovat."}));
    EXPECT_FALSE(tool.sim.transmitter().isStopped());
}

} // namespace
