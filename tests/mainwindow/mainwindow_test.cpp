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
    MainWindowTest()
        : link(&port, &dialogs), form1(&dialogs), form2(&dialogs, &link, &form1), form4(&form1),
          form5(&form1)
    {
        form2.setMainWindow(&form1);
        form1.setWindows(&link, &form2, &form5);
    }

    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void showActive()
    {
        form1.show();
        form1.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form1));
    }

    RecordingPort port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link;
    tk4::TForm1 form1;
    tk4::TForm2 form2;
    tk4::TForm4 form4;
    tk4::TForm5 form5;
};

TEST_F(MainWindowTest, StartsInItsInitialState)
{
    EXPECT_EQ(form1.windowTitle(), "Nastavení TK4");
    EXPECT_FALSE(form1.Button7->isEnabled());
    EXPECT_TRUE(form1.Button6->isEnabled());
    EXPECT_EQ(form1.ComboBox1->currentText(), "Vypnuta");
    EXPECT_EQ(form1.RadioGroup1->itemIndex(), -1);
    EXPECT_EQ(form1.RadioGroup1->items(),
              (QStringList{"Pt1000", "Pt100", "NTC3k0", "Ni1000(6180)", "Ni5000(6180)"}));
    EXPECT_EQ(form1.RadioCompPol->itemIndex(), -1);
    EXPECT_TRUE(form1.PovolKompar1->isChecked());
    EXPECT_FALSE(form1.PovolKompar1->isEnabled());
    EXPECT_TRUE(form1.PovolKompar1->isHidden());
    EXPECT_EQ(form1.EZpoSep1->text(), "0");
    EXPECT_EQ(form1.EZpoRoz1->text(), "0");
    EXPECT_EQ(form1.Label32->text(), "Nezměřeno");
    EXPECT_EQ(form1.EditUzPozn->maxLength(), 60);
    EXPECT_EQ(form1.ZPocPrij->text(), "0");
    EXPECT_TRUE(form1.ZPocPrij->isHidden());
    for (QProgressBar *bar : {form1.Prenos, form1.PrenosByte}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_EQ(form1.Timer3.interval(), 5000);
    EXPECT_EQ(form1.Timer3.timerType(), Qt::PreciseTimer); // never a tick before its 5 s
    EXPECT_FALSE(form1.Timer3.isActive());
    // The receive queue is there and empty before any exchange.
    EXPECT_TRUE(form2.link().receiveBuffer().IsEmpty());
    EXPECT_EQ(form2.link().rx().RxCount, 0);
    EXPECT_EQ(form4.windowTitle(), "Hodnoty linearizačního souboru");
    EXPECT_EQ(form4.StringGrid1->rowCount(), 101);
    EXPECT_FALSE(form4.isVisible());
}

TEST_F(MainWindowTest, ARunningReadingLogIsShownWithItsFileBelowTheGroups)
{
    ASSERT_NE(form1.statusBar(), nullptr);
    EXPECT_TRUE(form1.statusBar()->isVisibleTo(&form1));
    EXPECT_TRUE(form1.statusBar()->currentMessage().isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("mereni.csv");
    ASSERT_EQ(form1.readingLog().open(path, tk4::CsvDialect::Czech), QString());
    EXPECT_EQ(form1.statusBar()->currentMessage(),
              "Měření se zapisují do souboru " + QDir::toNativeSeparators(path));
    form1.readingLog().close();
    EXPECT_TRUE(form1.statusBar()->currentMessage().isEmpty());
}

TEST_F(MainWindowTest, EveryInputIsNamedForAssistiveTechnology)
{
    const QList<QWidget *> inputs = form1.findChildren<QWidget *>();
    int named = 0;
    for (QWidget *w : inputs) {
        const bool needsName = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                               qobject_cast<QProgressBar *>(w) ||
                               qobject_cast<tk4::RadioGroup *>(w);
        if (!needsName || w->window() != &form1 || qobject_cast<QComboBox *>(w->parent()))
            continue; // the combo box's own line edit is named by the combo box
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        ++named;
    }
    EXPECT_EQ(named, 20); // 15 edits, the combo box, two radio groups, two progress bars
    EXPECT_EQ(form1.EZpoSep1->accessibleName(), "Zpoždění sepnutí");
    EXPECT_EQ(form1.Edit35->accessibleName(), "Počátek");
}

TEST_F(MainWindowTest, LockingSwitchesExactlyTheSixteenActionButtons)
{
    const QList<QPushButton *> locked = {
        form1.Button8,   form1.Button9,   form1.Button14,  form1.Button15,
        form1.Button18,  form1.Button6,   form1.Button2,   form1.Button16,
        form1.Button3,   form1.Button4,   form1.Button17,  form1.Button5,
        form1.Preckomp1, form1.Ulozkomp1, form1.Prec_Pozn, form1.Uloz_Pozn};
    form1.DisableButtons();
    for (QPushButton *b : locked)
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton *b : {form1.Button1, form1.Informace, form1.Button10})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    form1.EnableButtons();
    for (QPushButton *b : locked)
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(form1.Button7->isEnabled()); // STOP is switched by the repeated reading only
}

TEST_F(MainWindowTest, KomunikaceTwiceLeavesOnePortWindowInFront)
{
    showActive();
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    int portWindows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        portWindows += qobject_cast<tk4::TForm2 *>(w) && w->isVisible();
    EXPECT_EQ(portWindows, 1);
    EXPECT_TRUE(form2.isVisible());
}

TEST_F(MainWindowTest, InformationIsModal)
{
    showActive();
    QWidget *modal = nullptr;
    QTimer::singleShot(50, [&] {
        modal = QApplication::activeModalWidget();
        if (modal)
            modal->close();
    });
    QTest::mouseClick(form1.Informace, Qt::LeftButton);
    EXPECT_EQ(modal, &form5);
    EXPECT_EQ(form5.windowTitle(), "Informace");
    EXPECT_TRUE(form5.LabelUcel->text().contains("TK4"));
}

// A message that comes while a real message box is open waits for its close; a modal window
// that is no message box (the information) does not hold it.
TEST_F(MainWindowTest, AMessageFromOutsideWaitsForTheOpenMessageBox)
{
    showActive();
    QStringList seenWhileOpen;
    QTimer::singleShot(0, [&] {
        form1.showWhenFree(QStringLiteral("druhá"));
        QTimer::singleShot(200, [&] {
            seenWhileOpen = dialogs.messages;
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
    });
    QMessageBox first(QMessageBox::NoIcon, QString(), QStringLiteral("první"), QMessageBox::Ok,
                      &form1);
    first.exec();
    EXPECT_TRUE(seenWhileOpen.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 5000));
    EXPECT_EQ(dialogs.messages, QStringList{"druhá"});

    dialogs.messages.clear();
    QTimer::singleShot(0, [&] {
        form1.showWhenFree(QStringLiteral("třetí"));
        QTimer::singleShot(200, [&] {
            seenWhileOpen = dialogs.messages;
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
    });
    QTest::mouseClick(form1.Informace, Qt::LeftButton); // modal, but no message box
    EXPECT_EQ(seenWhileOpen, QStringList{"třetí"});
}

TEST_F(MainWindowTest, TransferIndicatorsFollowTheLink)
{
    form1.PrenosByte->setValue(42);
    int valueAtSend = -1;
    port.onSend = [&] {
        valueAtSend = form1.PrenosByte->value();
        port.answerLater("FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D");
    };
    form2.link().ReadKonst(1132, 4);
    EXPECT_FALSE(form2.link().CommError());
    EXPECT_EQ(valueAtSend, 0);
    EXPECT_EQ(form1.PrenosByte->value(), 100);
    EXPECT_EQ(form1.ZPocPrij->text(), "1");
}

struct CheckCase
{
    const char *edit;
    QLocale::Language locale; // C: point; Czech: comma
    const char *typed;
    const char *shown;   // the edit's text afterwards
    const char *message; // empty: none
};

const CheckCase CheckCases[] = {
    {"Edit34", QLocale::C, "1,5", "1.5", ""},
    {"Edit34", QLocale::C, "1.5", "1.5", ""},
    {"Edit34", QLocale::C, "1,2,3", "1.2.3", "Špatně zadaná hodnota."},
    {"Edit2", QLocale::Czech, "0.02", "0,02", ""},
    {"Edit2", QLocale::Czech, "x", "x", "Špatně zadaná hodnota."},
    {"Edit35", QLocale::C, "1,5", "1,5", "Špatný číselný formát."},
    {"Edit35", QLocale::Czech, "1,5", "1,5", ""},
    {"Edit36", QLocale::C, "2000", "2000", ""},
    {"Edit3", QLocale::Czech, "0.5", "0.5", "Špatný číselný formát."},
    {"EMezsep1", QLocale::C, "100", "100", ""},
    {"EMezroz1", QLocale::C, "1e", "1e", "Špatný číselný formát."},
    {"EZpoSep1", QLocale::C, "300", "300", ""},
    {"EZpoRoz1", QLocale::C, "1.5", "1.5", "Špatný číselný formát."},
};

TEST_F(MainWindowTest, NumberChecksRunWhenTheFocusLeavesTheEdit)
{
    showActive();
    for (const CheckCase &c : CheckCases) {
        SCOPED_TRACE(testing::Message() << c.edit << " \"" << c.typed << '"');
        QLocale::setDefault(QLocale(c.locale));
        auto *edit = form1.findChild<QLineEdit *>(c.edit);
        ASSERT_TRUE(edit);
        dialogs.messages.clear();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        EXPECT_TRUE(dialogs.messages.isEmpty()); // nothing while typing
        form1.EditUzPozn->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        EXPECT_EQ(dialogs.messages.join('|').toStdString(), c.message);
        if (*c.message) {
            EXPECT_EQ(QApplication::focusWidget(), edit); // the focus is put back
        }
        edit->clear(); // an empty edit lets the focus go without a check
    }
}

TEST_F(MainWindowTest, ChecksKeepScaledValuesAndLeaveThemAloneOnFailure)
{
    QLocale::setDefault(QLocale::c());
    auto check = [&](QLineEdit *edit, const char *text, auto handler) {
        edit->setText(QString::fromUtf8(text));
        return (form1.*handler)();
    };
    EXPECT_TRUE(check(form1.Edit34, "1,25", &tk4::TForm1::Edit34Exit));
    EXPECT_EQ(form1.kept().ProbeConstant, 1.25f);
    EXPECT_FALSE(check(form1.Edit34, "abc", &tk4::TForm1::Edit34Exit));
    EXPECT_EQ(form1.kept().ProbeConstant, 1.25f);
    EXPECT_TRUE(check(form1.Edit34, "", &tk4::TForm1::Edit34Exit));
    EXPECT_EQ(form1.kept().ProbeConstant, 1.25f);

    EXPECT_TRUE(check(form1.Edit35, "1500", &tk4::TForm1::Edit35Exit));
    EXPECT_EQ(form1.kept().QL, 1500.0f / 1000000.0f);
    EXPECT_TRUE(check(form1.EMezsep1, "0.1", &tk4::TForm1::EMezsep1Exit));
    EXPECT_EQ(form1.kept().Mezsep, double(0.1f / 1000000.0f));

    const struct
    {
        const char *text;
        quint8 kept;
    } delays[] = {{"300", 44}, {"256", 0}, {"-1", 255}, {"255", 255}, {"7", 7}};
    for (const auto &d : delays) {
        EXPECT_TRUE(check(form1.EZpoSep1, d.text, &tk4::TForm1::EZpoSep1Exit));
        EXPECT_EQ(form1.kept().ZpoSep, d.kept) << d.text;
    }
    EXPECT_FALSE(check(form1.EZpoSep1, "1,5", &tk4::TForm1::EZpoSep1Exit));
    EXPECT_EQ(form1.kept().ZpoSep, 7);
}

// A stand-in for the window's long operations: it runs until told to stop.
class Form1WithLongOperation : public tk4::TForm1
{
public:
    using tk4::TForm1::TForm1;
    void runUntil(const bool &done)
    {
        OperationLock op(this, false);
        while (!done)
            QTest::qWait(10);
        ++finished;
    }
    int finished = 0;
};

TEST(MainWindowClose, ClosingDuringAnOperationWaitsForItsEnd)
{
    ScriptedDialogs dialogs;
    Form1WithLongOperation form(&dialogs);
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
