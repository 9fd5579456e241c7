/*
 * Drives the main window and the windows around it against a port that records what is sent and
 * dialogs that record their messages, so a test can act as user and as transmitter without a real
 * line. The fixture joins the windows to one device link, and gtest builds a new set for each of
 * its tests; what they do share is Qt's process-wide default locale, which is put back after each
 * test. Tests that click or depend on the focus show and activate the window first, while the
 * others call its methods or read its widgets unshown. Code that blocks in a modal loop or a long
 * operation is steered by timers started beforehand. The closing test at the end stands outside
 * the fixture because it needs a derived window.
 */
#include "devicelink.h"
#include "mainwindow.h"
#include "portwindow.h"
#include "recordingport.h"
#include "scripteddialogs.h"
#include "secondarywindows.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <QStatusBar>

#include <QTemporaryDir>

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The windows as the program makes them, on a port that records what is done to it.
class MainWindowTest : public testing::Test
{
protected:
    // The windows refer to each other, so the wiring takes two steps: the constructors pass on
    // addresses of members, and the body connects the windows once they all exist.
    MainWindowTest()
        : link(&port, &dialogs), mainWindow(&dialogs), portWindow(&dialogs, &link, &mainWindow),
          linearizationWindow(&mainWindow), informationWindow(&mainWindow)
    {
        portWindow.setMainWindow(&mainWindow);
        mainWindow.setWindows(&link, &portWindow, &informationWindow);
    }

    // QLocale::setDefault acts on the whole process. Left at Czech, it would make later tests
    // expect a decimal comma.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Qt gives the keyboard focus only to widgets of the active window, so tests that depend on
    // leaving an edit need this call first.
    void showActive()
    {
        mainWindow.show();
        mainWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The port and the dialogs therefore outlive the link that holds their addresses, and
    // the main window outlives the three windows that were given its address.
    RecordingPort port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link;
    tk4::MainWindow mainWindow;
    tk4::PortWindow portWindow;
    tk4::LinearizationWindow linearizationWindow;
    tk4::InformationWindow informationWindow;
};

TEST_F(MainWindowTest, StartsInItsInitialState)
{
    EXPECT_EQ(mainWindow.windowTitle(), "Nastavení TK4");
    EXPECT_FALSE(mainWindow.stopRepeatButton->isEnabled());
    EXPECT_TRUE(mainWindow.startRepeatButton->isEnabled());
    EXPECT_EQ(mainWindow.compensationCombo->currentText(), "Vypnuta");
    EXPECT_EQ(mainWindow.sensorGroup->itemIndex(), -1);
    EXPECT_EQ(mainWindow.sensorGroup->items(),
              (QStringList{"Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)", "Ni5000(6180)"}));
    EXPECT_EQ(mainWindow.polarizationGroup->itemIndex(), -1);
    EXPECT_TRUE(mainWindow.comparatorEnabledCheck->isChecked());
    EXPECT_FALSE(mainWindow.comparatorEnabledCheck->isEnabled());
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells a child that was hidden on purpose from one that merely waits for its
    // parent.
    EXPECT_TRUE(mainWindow.comparatorEnabledCheck->isHidden());
    EXPECT_EQ(mainWindow.switchOnDelayEdit->text(), "0");
    EXPECT_EQ(mainWindow.switchOffDelayEdit->text(), "0");
    EXPECT_EQ(mainWindow.zeroStateLabel->text(), "Nezměřeno");
    EXPECT_EQ(mainWindow.userNoteEdit->maxLength(), 60);
    EXPECT_EQ(mainWindow.attemptLabel->text(), "0");
    EXPECT_TRUE(mainWindow.attemptLabel->isHidden());
    for (QProgressBar *bar : {mainWindow.transferBar, mainWindow.transferByteBar}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_EQ(mainWindow.repeatTimer.interval(), 5000);
    EXPECT_EQ(mainWindow.repeatTimer.timerType(), Qt::PreciseTimer); // never a tick before its 5 s
    EXPECT_FALSE(mainWindow.repeatTimer.isActive());
    // The receive queue is there and empty before any exchange.
    EXPECT_TRUE(portWindow.link().receiveBuffer().IsEmpty());
    EXPECT_EQ(portWindow.link().rx().RxCount, 0);
    EXPECT_EQ(linearizationWindow.windowTitle(), "Hodnoty linearizačního souboru");
    EXPECT_EQ(linearizationWindow.valuesTable->rowCount(), 101);
    EXPECT_FALSE(linearizationWindow.isVisible());
}

TEST_F(MainWindowTest, ARunningReadingLogIsShownWithItsFileBelowTheGroups)
{
    ASSERT_NE(mainWindow.statusBar(), nullptr);
    // Asks whether the bar would be visible once the window is shown, as the window itself is not
    // shown here.
    EXPECT_TRUE(mainWindow.statusBar()->isVisibleTo(&mainWindow));
    EXPECT_TRUE(mainWindow.statusBar()->currentMessage().isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("mereni.csv");
    // An empty string means that the log was opened; comparing with it makes any error text appear
    // in the test output.
    ASSERT_EQ(mainWindow.readingLog().open(path, tk4::CsvDialect::Czech), QString());
    EXPECT_EQ(mainWindow.statusBar()->currentMessage(),
              "Měření se zapisují do souboru " + QDir::toNativeSeparators(path));
    mainWindow.readingLog().close();
    EXPECT_TRUE(mainWindow.statusBar()->currentMessage().isEmpty());
}

TEST_F(MainWindowTest, EveryInputIsNamedForAssistiveTechnology)
{
    const QList<QWidget *> inputs = mainWindow.findChildren<QWidget *>();
    int named = 0;
    for (QWidget *w : inputs) {
        const bool needsName = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                               qobject_cast<QProgressBar *>(w) ||
                               qobject_cast<tk4::RadioGroup *>(w);
        // findChildren searches recursively and can also reach widgets of other windows that have
        // this one as parent; the window() test leaves those out.
        if (!needsName || w->window() != &mainWindow || qobject_cast<QComboBox *>(w->parent()))
            continue; // the combo box's own line edit is named by the combo box
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        ++named;
    }
    // The exact count keeps the loop honest: a filter that matched nothing would pass every check
    // above. A new input of one of these kinds has to be added here.
    EXPECT_EQ(named, 20); // 15 edits, the combo box, two radio groups, two progress bars
    EXPECT_EQ(mainWindow.switchOnDelayEdit->accessibleName(), "Zpoždění sepnutí");
    EXPECT_EQ(mainWindow.rangeStartEdit->accessibleName(), "Počátek");
}

TEST_F(MainWindowTest, LockingSwitchesExactlyTheSixteenActionButtons)
{
    const QList<QPushButton *> locked = {mainWindow.writePolarizationButton,
                                         mainWindow.readPolarizationButton,
                                         mainWindow.readConductivityButton,
                                         mainWindow.readProbeConstantButton,
                                         mainWindow.readConfigurationButton,
                                         mainWindow.startRepeatButton,
                                         mainWindow.measureZeroButton,
                                         mainWindow.writeProbeConstantButton,
                                         mainWindow.readLiquidCoefficientButton,
                                         mainWindow.writeLiquidCoefficientButton,
                                         mainWindow.writeConfigurationButton,
                                         mainWindow.storeZeroButton,
                                         mainWindow.readComparatorButton,
                                         mainWindow.writeComparatorButton,
                                         mainWindow.readNoteButton,
                                         mainWindow.writeNoteButton};
    mainWindow.lockButtons();
    for (QPushButton *b : locked)
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // These three are outside the lock: the port window, the information and the clearing of the
    // zero calibration stay within reach while the others are off.
    for (QPushButton *b : {mainWindow.communicationButton, mainWindow.informationButton,
                           mainWindow.clearZeroCalibrationButton})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    mainWindow.unlockButtons();
    for (QPushButton *b : locked)
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(
        mainWindow.stopRepeatButton->isEnabled()); // STOP is switched by the repeated reading only
}

TEST_F(MainWindowTest, KomunikaceTwiceLeavesOnePortWindowInFront)
{
    showActive();
    QTest::mouseClick(mainWindow.communicationButton, Qt::LeftButton);
    QTest::mouseClick(mainWindow.communicationButton, Qt::LeftButton);
    int portWindows = 0;
    // Looks through all top-level widgets of the process, not just the fixture's port window, so a
    // second instance made by the second click would be counted too. Each match adds 1, as the
    // condition is a bool.
    for (QWidget *w : QApplication::topLevelWidgets())
        portWindows += qobject_cast<tk4::PortWindow *>(w) && w->isVisible();
    EXPECT_EQ(portWindows, 1);
    EXPECT_TRUE(portWindow.isVisible());
}

TEST_F(MainWindowTest, InformationIsModal)
{
    showActive();
    QWidget *modal = nullptr;
    // The closing timer must be started before the click: the click returns only after the modal
    // window has closed, so without the timer the test would hang here.
    QTimer::singleShot(50, [&] {
        modal = QApplication::activeModalWidget();
        if (modal)
            modal->close();
    });
    QTest::mouseClick(mainWindow.informationButton, Qt::LeftButton);
    EXPECT_EQ(modal, &informationWindow);
    EXPECT_EQ(informationWindow.windowTitle(), "Informace");
    EXPECT_TRUE(informationWindow.purposeLabel->text().contains("TK4"));
}

// A message that comes while a real message box is open waits for its close; a modal window
// that is no message box (the information) does not hold it.
TEST_F(MainWindowTest, AMessageFromOutsideWaitsForTheOpenMessageBox)
{
    showActive();
    QStringList seenWhileOpen;
    // The zero timer fires inside the event loop of first.exec(), so the message arrives while the
    // box is open. After another 200 ms the inner timer copies what the dialogs have received and
    // only then closes the box.
    QTimer::singleShot(0, [&] {
        mainWindow.showWhenFree(QStringLiteral("druhá"));
        QTimer::singleShot(200, [&] {
            seenWhileOpen = dialogs.messages;
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
    });
    // A real QMessageBox is needed, since the scripted dialogs open no window that the message
    // could wait for.
    QMessageBox first(QMessageBox::NoIcon, QString(), QStringLiteral("první"), QMessageBox::Ok,
                      &mainWindow);
    first.exec();
    EXPECT_TRUE(seenWhileOpen.isEmpty());
    // The held message comes through the event loop some time after the box has closed, hence a
    // wait with a limit instead of an immediate check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 5000));
    EXPECT_EQ(dialogs.messages, QStringList{"druhá"});

    dialogs.messages.clear();
    // The same timing with the information window as the modal one. This time the copy taken
    // before closing must already hold the message.
    QTimer::singleShot(0, [&] {
        mainWindow.showWhenFree(QStringLiteral("třetí"));
        QTimer::singleShot(200, [&] {
            seenWhileOpen = dialogs.messages;
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
    });
    QTest::mouseClick(mainWindow.informationButton, Qt::LeftButton); // modal, but no message box
    EXPECT_EQ(seenWhileOpen, QStringList{"třetí"});
}

TEST_F(MainWindowTest, TransferIndicatorsFollowTheLink)
{
    // 42 is neither the start nor the end value, so the 0 seen at sending proves that the bar was
    // reset before the request went out.
    mainWindow.transferByteBar->setValue(42);
    int valueAtSend = -1;
    // Runs at the moment the link sends. It samples the bar and queues the reply that readEeprom
    // is then waiting for; with one good reply the attempt label stays at 1.
    port.onSend = [&] {
        valueAtSend = mainWindow.transferByteBar->value();
        port.answerLater("FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D");
    };
    portWindow.link().readEeprom(1132, 4);
    EXPECT_FALSE(portWindow.link().CommError());
    EXPECT_EQ(valueAtSend, 0);
    EXPECT_EQ(mainWindow.transferByteBar->value(), 100);
    EXPECT_EQ(mainWindow.attemptLabel->text(), "1");
}

// One entry typed into one edit, with the result expected once the focus leaves. The first field
// is the Qt object name used to find the edit, so it must match the name set in the window.
struct CheckCase
{
    const char *edit;
    QLocale::Language locale; // C: point; Czech: comma
    const char *typed;
    const char *shown;   // the edit's text afterwards
    const char *message; // empty: none
};

// Two kinds of check show here. The probe constant and the liquid coefficient change the separator
// to that of the locale, even when the entry is then refused: "1,2,3" becomes "1.2.3". The other
// edits keep the text as typed and accept only the locale's own separator, so "1,5" passes in
// Czech and fails in C. The delays take whole numbers only, but 300 is accepted.
const CheckCase CheckCases[] = {
    {"probeConstantEdit", QLocale::C, "1,5", "1.5", ""},
    {"probeConstantEdit", QLocale::C, "1.5", "1.5", ""},
    {"probeConstantEdit", QLocale::C, "1,2,3", "1.2.3", "Špatně zadaná hodnota."},
    {"liquidCoefficientEdit", QLocale::Czech, "0.02", "0,02", ""},
    {"liquidCoefficientEdit", QLocale::Czech, "x", "x", "Špatně zadaná hodnota."},
    {"rangeStartEdit", QLocale::C, "1,5", "1,5", "Špatný číselný formát."},
    {"rangeStartEdit", QLocale::Czech, "1,5", "1,5", ""},
    {"rangeEndEdit", QLocale::C, "2000", "2000", ""},
    {"zeroValueEdit", QLocale::Czech, "0.5", "0.5", "Špatný číselný formát."},
    {"switchOnLimitEdit", QLocale::C, "100", "100", ""},
    {"switchOffLimitEdit", QLocale::C, "1e", "1e", "Špatný číselný formát."},
    {"switchOnDelayEdit", QLocale::C, "300", "300", ""},
    {"switchOffDelayEdit", QLocale::C, "1.5", "1.5", "Špatný číselný formát."},
};

TEST_F(MainWindowTest, NumberChecksRunWhenTheFocusLeavesTheEdit)
{
    showActive();
    for (const CheckCase &c : CheckCases) {
        SCOPED_TRACE(testing::Message() << c.edit << " \"" << c.typed << '"');
        QLocale::setDefault(QLocale(c.locale));
        auto *edit = mainWindow.findChild<QLineEdit *>(c.edit);
        ASSERT_TRUE(edit);
        dialogs.messages.clear();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_TRUE(dialogs.messages.isEmpty()); // nothing while typing
        // The check runs inside this call, as the focus leaves the edit. The results are therefore
        // compared straight away, without waiting for events.
        mainWindow.userNoteEdit->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        // Joining the list also catches a repeated message: two of them would show up with a bar
        // between them.
        EXPECT_EQ(dialogs.messages.join('|').toStdString(), c.message);
        if (*c.message) {
            EXPECT_EQ(QApplication::focusWidget(), edit); // the focus is put back
        }
        // Needed after a refused entry, which still has the focus. The next case moves the focus
        // away after clearing the messages, and the old text would then be reported in its place.
        edit->clear(); // an empty edit lets the focus go without a check
    }
}

TEST_F(MainWindowTest, ChecksKeepScaledValuesAndLeaveThemAloneOnFailure)
{
    QLocale::setDefault(QLocale::c());
    // Sets the text and calls the handler directly, so neither focus nor a visible window is
    // involved and the handler's return value can be tested.
    auto check = [&](QLineEdit *edit, const char *text, auto handler) {
        edit->setText(QString::fromUtf8(text));
        return (mainWindow.*handler)();
    };
    EXPECT_TRUE(
        check(mainWindow.probeConstantEdit, "1,25", &tk4::MainWindow::checkProbeConstantEntry));
    EXPECT_EQ(mainWindow.kept().probeConstant, 1.25f);
    EXPECT_FALSE(
        check(mainWindow.probeConstantEdit, "abc", &tk4::MainWindow::checkProbeConstantEntry));
    EXPECT_EQ(mainWindow.kept().probeConstant, 1.25f);
    // An empty entry counts as acceptable but does not touch the kept value, which is still the
    // 1.25 from the first call.
    EXPECT_TRUE(check(mainWindow.probeConstantEdit, "", &tk4::MainWindow::checkProbeConstantEntry));
    EXPECT_EQ(mainWindow.kept().probeConstant, 1.25f);

    EXPECT_TRUE(check(mainWindow.rangeStartEdit, "1500", &tk4::MainWindow::checkRangeStartEntry));
    // Entries in microsiemens are kept in siemens: 1500 becomes 0.0015. The expected value repeats
    // the division in float, because the comparison is exact.
    EXPECT_EQ(mainWindow.kept().rangeStartS, 1500.0f / 1000000.0f);
    EXPECT_TRUE(
        check(mainWindow.switchOnLimitEdit, "0.1", &tk4::MainWindow::checkSwitchOnLimitEntry));
    // The limit is compared as a double but must come from a float division that is widened
    // afterwards. Dividing 0.1 in double would give slightly different digits and fail.
    EXPECT_EQ(mainWindow.kept().switchOnLimitS, double(0.1f / 1000000.0f));

    // Delays are kept in one byte and wrap modulo 256: 300 - 256 = 44, 256 gives 0 and -1 gives
    // 255. The row with 7 must stay last, because the refused entry after the loop is expected to
    // leave that value in place.
    const struct
    {
        const char *text;
        quint8 kept;
    } delays[] = {{"300", 44}, {"256", 0}, {"-1", 255}, {"255", 255}, {"7", 7}};
    for (const auto &d : delays) {
        EXPECT_TRUE(
            check(mainWindow.switchOnDelayEdit, d.text, &tk4::MainWindow::checkSwitchOnDelayEntry));
        EXPECT_EQ(mainWindow.kept().switchOnDelayS, d.kept) << d.text;
    }
    EXPECT_FALSE(
        check(mainWindow.switchOnDelayEdit, "1,5", &tk4::MainWindow::checkSwitchOnDelayEntry));
    EXPECT_EQ(mainWindow.kept().switchOnDelayS, 7);
}

// A stand-in for the window's long operations: it runs until told to stop.
class MainWindowWithLongOperation : public tk4::MainWindow
{
public:
    using tk4::MainWindow::MainWindow;
    // Takes the flag by reference so that a timer in the test can end the loop. qWait keeps events
    // running, which lets that timer and the close request get through while the operation holds
    // its lock.
    void runUntil(const bool &done)
    {
        OperationLock op(this, false);
        while (!done)
            QTest::qWait(10);
        ++finished;
    }
    int finished = 0;
};

// After 20 ms the window is asked to close in the middle of the operation and must stay visible;
// 50 ms later the flag ends the loop. The counter shows that the operation ran to its end, and the
// last short wait lets the postponed close take effect.
TEST(MainWindowClose, ClosingDuringAnOperationWaitsForItsEnd)
{
    ScriptedDialogs dialogs;
    MainWindowWithLongOperation form(&dialogs);
    form.show();
    bool done = false;
    QTimer::singleShot(20, [&] {
        form.close();
        EXPECT_TRUE(form.isVisible()); // still there while the sequence runs
        QTimer::singleShot(50, [&] { done = true; });
    });
    form.runUntil(done);
    EXPECT_EQ(form.finished, 1);
    QTest::qWait(20);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
