// Every write path of the main window, of the configuration file's menu and of tk4ctl leaves
// its entry, against the simulated transmitter: the operation, what was written, the values
// before where this session had read them, the outcome. And the logbook window shows them.
#include "configdialogs.h"
#include "configurationmenu.h"
#include "featuremenus.h"
#include "logbookrig.h"
#include "logbookwindow.h"
#include "logexport.h"
#include "memorymap.h"
#include "standards.h"
#include "toolrig.h"
#include "ui_restoredialog.h"
#include "whenmodal.h"

#include "ui_reportdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace tk4::logbook;

namespace {

// Each test gets its own temporary folder, simulated transmitter, main window and logbook, all
// built in the constructor. The tests act through the window's widgets and menu actions, then read
// the entries back through the logbook's own read store, so they check what was stored rather than
// what the window claims.
class WritePaths : public testing::Test
{
protected:
    void TearDown() override { expectNoModalPending(); }
    WritePaths()
        : logbook(settings(), QStringLiteral("test")),
          menu(tk4::installConfigurationMenu(tool.mainWindow, tool.portWindow))
    {
        // The short response timeout matters to the test that silences the simulator: the write
        // fails after this wait, and the entry's timeout outcome comes quickly.
        tool.link.setResponseTimeout(150);
        // The port's name comes from a callback, here a fixed COM1 that has nothing to do with the
        // simulated link, so an entry holding COM1 proves that the callback was asked.
        tool.mainWindow.setLogbook(&logbook, [] { return QStringLiteral("COM1"); });
        tool.sim.transmitter().setEeprom(tk4::cells::eeprom::ComparatorPresence, 1);
        // The chooser captures this and reads the file member when it is called, so the path may
        // be set two lines further down. The open chooser is a copy of the same function: what the
        // save writes is what compare and restore read.
        menu->chooseSaveFile = [this](const QString &) { return file; };
        menu->chooseOpenFile = menu->chooseSaveFile;
        file = dir.filePath(QStringLiteral("kotelna.json"));
    }
    // Called in the constructor's initializer list, before the logbook exists, so it may use
    // nothing but dir. The tests that build a logbook of their own call it too and get the same
    // SQLite path as the fixture's logbook unless they change it.
    LogbookSettings settings()
    {
        LogbookSettings s;
        s.localPath = dir.filePath(QStringLiteral("logbook.sqlite"));
        s.technician = QStringLiteral("Jana Nováková");
        s.retryIntervalMs = 0;
        return s;
    }
    // The newest entry.
    Entry last()
    {
        StoreStatus status;
        // A page of one entry with an empty filter. On an empty logbook value(0) gives a default
        // Entry instead of failing, so a missing entry shows up as a mismatch in the caller's
        // comparisons.
        const auto page = logbook.readStore()->find({}, 1, {}, &status);
        return page.entries.value(0);
    }
    int count()
    {
        // Counts one page of at most 1000 entries, not the whole logbook. A test that stored more
        // would see 1000 here; these tests store a handful.
        StoreStatus status;
        return int(logbook.readStore()->find({}, 1000, {}, &status).entries.size());
    }

    // The order of these members is the order of construction: dir has to come before logbook,
    // whose settings name a file in it, and tool before menu, which is installed on the rig's
    // windows.
    QTemporaryDir dir;
    ToolRig tool;
    Logbook logbook;
    tk4::ConfigurationMenu *menu;
    QString file;
};

} // namespace

// Runs a table of writes through the window's own buttons on one session. The entry count must
// grow by exactly one for each case, and the count is taken after the optional read as well, so a
// read that left an entry of its own would fail the test too.
TEST_F(WritePaths, EveryWriteOfTheWindowLeavesItsEntry)
{
    tk4::MainWindow &f = tool.mainWindow;
    struct Case
    {
        const char *operation;
        const char *group;
        std::function<void()> read; // a read first, for the values before; may be empty
        std::function<void()> write;
        // Handed to the rig's dialogs just before the write. The configuration write and the two
        // zero calibration operations get one yes; the other cases get no answer prepared.
        QList<bool> answers;
    };
    // The order matters. The cases share one transmitter and one session, so the values an earlier
    // case read or wrote are known to the later ones. Clearing the zero calibration has to follow
    // storing it, and the note comes last so that the checks after the loop find the transmitter
    // named.
    const QList<Case> cases = {
        {"Zápis K_sondy",
         "probe_constant",
         [&] { tool.click(f.readProbeConstantButton); },
         [&] {
             f.probeConstantEdit->setText(QStringLiteral("1.5"));
             tool.click(f.writeProbeConstantButton);
         },
         {}},
        {"Zápis koeficientu",
         "coefficient",
         [&] { tool.click(f.readLiquidCoefficientButton); },
         [&] {
             f.liquidCoefficientEdit->setText(QStringLiteral("2.5"));
             tool.click(f.writeLiquidCoefficientButton);
         },
         {}},
        {"Zápis konfigurace",
         "range",
         [&] { tool.click(f.readConfigurationButton); },
         [&] {
             f.rangeStartEdit->setText(QStringLiteral("0"));
             f.rangeEndEdit->setText(QStringLiteral("2000"));
             tool.click(f.writeConfigurationButton);
         },
         {true}},
        {"Zápis komparátoru",
         "comparator",
         [&] { tool.click(f.readComparatorButton); },
         [&] {
             f.comparatorEnabledCheck->setChecked(true);
             f.switchOnLimitEdit->setText(QStringLiteral("1200"));
             f.switchOffLimitEdit->setText(QStringLiteral("1100"));
             f.switchOnDelayEdit->setText(QStringLiteral("5"));
             f.switchOffDelayEdit->setText(QStringLiteral("7"));
             tool.click(f.writeComparatorButton);
         },
         {}},
        {"Uložení kalibrace nuly",
         "zero_calibration",
         {},
         [&] {
             f.zeroValueEdit->setText(QStringLiteral("0.25"));
             tool.click(f.storeZeroButton);
         },
         {true}},
        {"Vynulování kalibrace nuly",
         "zero_calibration",
         {},
         [&] { tool.click(f.clearZeroCalibrationButton); },
         {true}},
        {"Zápis kompenzace polarizace",
         "polarization",
         [&] { tool.click(f.readPolarizationButton); },
         [&] {
             f.polarizationGroup->setItemIndex(1);
             tool.click(f.writePolarizationButton);
         },
         {}},
        {"Zápis poznámky",
         "note",
         [&] { tool.click(f.readNoteButton); },
         [&] {
             f.userNoteEdit->setText(QStringLiteral("Kotelna 2"));
             tool.click(f.writeNoteButton);
         },
         {}},
    };
    int entries = 0;
    // The test's own model of what the session knows, by group name. It decides for each case
    // whether the entry must carry the values before or must leave them out.
    QSet<QString> known; // read, or written by an earlier case
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        if (c.read)
            c.read();
        tool.dialogs.answers = c.answers;
        // Emptied after the read, so that a request found in the log below can only come from the
        // write.
        tool.sim.clearLog();
        c.write();
        EXPECT_FALSE(tool.sim.requestLog().isEmpty());
        EXPECT_EQ(count(), ++entries);
        const Entry e = last();
        EXPECT_EQ(e.operation, QString::fromUtf8(c.operation));
        EXPECT_EQ(e.outcome, Outcome::Done) << qPrintable(e.linkOutcome + " " + e.step);
        EXPECT_TRUE(e.written.contains(QLatin1String(c.group)));
        if (c.read)
            known.insert(QLatin1String(c.group));
        // Checks both directions: known values must be recorded and unknown ones must not be made
        // up. Storing the zero calibration has no read and is the first case of its group, so its
        // entry must have no value before. Clearing it has no read either, but the group was
        // written one case earlier, so its entry must have one.
        EXPECT_EQ(e.before.contains(QLatin1String(c.group)),
                  known.contains(QLatin1String(c.group)));
        // Inserted only after the check above: a write makes the group known to later cases, not
        // to its own entry.
        known.insert(QLatin1String(c.group));
        EXPECT_EQ(e.technician, QStringLiteral("Jana Nováková"));
        EXPECT_EQ(e.port, QStringLiteral("COM1"));
        EXPECT_EQ(e.program, QStringLiteral("test"));
    }
    // The values in their units and the bits sent (1.5 is 81 40 00 00 in the transmitter's
    // float: exponent 127 + 2, fraction .5).
    StoreStatus status;
    // The filter picks the table's first case out of the eight entries. Only one write of this
    // operation has been made so far, so the page of one cannot hold a different one.
    Filter probe;
    probe.operation = QStringLiteral("Zápis K_sondy");
    const Entry k = logbook.readStore()->find(probe, 1, {}, &status).entries.value(0);
    EXPECT_EQ(k.written.value("probe_constant").toObject().value("device_bytes").toString(),
              QStringLiteral("81 40 00 00"));
    // The note read and written names the transmitter from then on.
    f.polarizationGroup->setItemIndex(0);
    // The table's polarization case chose index 1 and this write goes back to index 0, so the
    // value before must be the on written there. It is also the first write after the note, hence
    // the first that can prove the name is carried to other operations.
    tool.click(f.writePolarizationButton);
    EXPECT_EQ(last().transmitter, QStringLiteral("Kotelna 2"));
    EXPECT_EQ(last().before.value("polarization").toString(), QStringLiteral("on"));

    // A write the line fails is stored with the link's outcome and the step.
    tool.sim.transmitter().setEepromFloat(1132, 1.0f);
    // The fault makes the simulator stay silent, so the link runs into its response timeout. The
    // step names the request that got no answer and its cell, 1132, where the probe constant is
    // kept.
    tool.sim.addFault(makeFault(tk4sim::FaultKind::Silence, 0, -1, 1));
    f.probeConstantEdit->setText(QStringLiteral("1.25"));
    tool.click(f.writeProbeConstantButton);
    EXPECT_EQ(last().outcome, Outcome::Failed);
    EXPECT_EQ(last().linkOutcome, QStringLiteral("timeout"));
    EXPECT_EQ(last().step, QStringLiteral("WriteEEPROM 1132"));
}

// Saves the transmitter's configuration to a file, changes one cell behind the program's back,
// compares and restores. The coefficient can be followed through the entries: the file holds 2.0,
// the transmitter is set to 3.0, the compare finds that one difference, and the restore records
// 3.0 as found and 2.0 as left.
TEST_F(WritePaths, SaveCompareAndRestoreOfTheMenuLeaveTheirEntries)
{
    tool.dialogs.answers = {false};
    menu->saveAction()->trigger();
    EXPECT_EQ(last().operation, QStringLiteral("Uložení konfigurace"));
    EXPECT_TRUE(last().before.contains(QStringLiteral("note")));
    EXPECT_EQ(last().written.value("file").toString(), file);

    // Changed directly in the simulator after the save, so the file and the transmitter differ in
    // the liquid coefficient and in nothing else.
    tool.sim.transmitter().setEepromFloat(92, 3.0f);
    // The handler has to be set up before the action is triggered: a modal dialog keeps trigger()
    // from returning until something closes it.
    whenModal<tk4::CompareDialog>([](tk4::CompareDialog *d) { d->reject(); });
    menu->compareAction()->trigger();
    EXPECT_EQ(last().operation, QStringLiteral("Porovnání konfigurace"));
    EXPECT_EQ(last().written.value("differences").toInt(), 1);

    // One restore shows two dialogs within the same trigger() call. The handler for the compare
    // that follows the restore is therefore set up from inside the first one, after OK has been
    // clicked.
    whenModal<tk4::RestoreDialog>([](tk4::RestoreDialog *d) {
        QTest::mouseClick(d->ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        whenModal<tk4::CompareDialog>([](tk4::CompareDialog *c) { c->reject(); });
    });
    tool.dialogs.answers = {true};
    menu->restoreAction()->trigger();
    const Entry e = last();
    EXPECT_EQ(e.operation, QStringLiteral("Obnovení z konfigurace"));
    EXPECT_EQ(e.outcome, Outcome::Done) << qPrintable(e.message);
    EXPECT_TRUE(e.written.value("groups").toObject().contains(QStringLiteral("coefficient")));
    // As found before the restore: the coefficient the compare had read.
    EXPECT_EQ(e.before.value("coefficient").toObject().value("value").toDouble(), 3.0);
    // As left: what the compare after the restore read.
    EXPECT_EQ(e.result.value("coefficient").toObject().value("value").toDouble(), 2.0);
    // Save, compare and restore leave one entry each. The compare shown at the end of the restore
    // belongs to the restore's entry, as its result, and adds none.
    EXPECT_EQ(count(), 3);
}

// Issuing a protocol number is an operation of its own in the logbook. The reading in the dialog
// leaves one entry and the first PDF, which uses up a number, a second one; repeating the PDF of
// an unchanged report must leave the count at two.
TEST_F(WritePaths, TheReportAndItsProtocolNumberLeaveTheirEntries)
{
    menu->choosePdfFile = [this] { return dir.filePath(QStringLiteral("protokol.pdf")); };
    whenModal<tk4::ReportDialog>([](tk4::ReportDialog *d) {
        QTest::mouseClick(d->ui->readButton, Qt::LeftButton);
        d->ui->customerEdit->setText(QStringLiteral("Vodárny Brno"));
        QTest::mouseClick(d->ui->pdfButton, Qt::LeftButton);
        QTest::mouseClick(d->ui->pdfButton, Qt::LeftButton); // the same report: no new number
        d->reject();
    });
    menu->reportAction()->trigger();
    EXPECT_EQ(count(), 2); // the reading, then the number given at the first PDF
    const Entry issued = last();
    EXPECT_EQ(issued.operation, QStringLiteral("Vydání protokolu o nastavení"));
    // The pattern is anchored at both ends: four digits, a hyphen and four digits, so 1234-0007
    // passes while 1234-7 does not.
    EXPECT_TRUE(issued.written.value("protocol_number")
                    .toString()
                    .contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d{4}$"))))
        << qPrintable(issued.written.value("protocol_number").toString());
    EXPECT_EQ(issued.written.value("customer").toString(), QStringLiteral("Vodárny Brno"));
}

// Three writes give the filters something to tell apart: the probe constant 1.5 before the
// transmitter had a name, the note that names it, and the probe constant 1.25 after it. By
// operation two entries remain, and with the transmitter's name added only the last, because an
// entry keeps the name known when it was made.
TEST_F(WritePaths, LogbookWindowShowsFiltersAndExportsTheEntries)
{
    tk4::MainWindow &f = tool.mainWindow;
    tool.click(f.readProbeConstantButton);
    f.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.click(f.writeProbeConstantButton);
    f.userNoteEdit->setText(QStringLiteral("Kotelna 2"));
    tool.click(f.writeNoteButton);
    f.probeConstantEdit->setText(QStringLiteral("1.25"));
    tool.click(f.writeProbeConstantButton);

    LogbookWindow window(logbook, tool.dialogs);
    window.resize(1100, 720);
    window.show();
    // The window reads the logbook in the background. Each change of filter has to be followed by
    // this wait, or the row count checked next could still be that of the previous filter. The
    // minute is only an upper bound for a slow machine.
    auto settle = [&] { return QTest::qWaitFor([&] { return !window.reading(); }, 60000); };
    ASSERT_TRUE(settle());
    ASSERT_EQ(window.model().rowCount(), 3);
    EXPECT_EQ(window.model().entry(0).transmitter, QStringLiteral("Kotelna 2"));
    EXPECT_EQ(window.valueTable->rowCount(), 1); // the newest one's probe constant
    EXPECT_EQ(window.valueTable->item(0, 0)->text(), QStringLiteral("K_sondy"));
    EXPECT_EQ(window.valueTable->item(0, 1)->text(), QStringLiteral("1.5 [81 40 00 00]"));
    // The column before this one shows the value before, this one the value written, each with the
    // transmitter's bytes. 1.25 has the same exponent as 1.5, 127 + 2 = 81 hex, and the fraction
    // .25 gives 20 where .5 gave 40.
    EXPECT_EQ(window.valueTable->item(0, 2)->text(), QStringLiteral("1.25 [81 20 00 00]"));
    // The history is waited for by its text and not by settle(), which tells only when the
    // window's reading() has ended.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.historyView->toPlainText().contains(QStringLiteral("Zápis K_sondy")); },
        60000));

    window.operationFilter->setCurrentText(QStringLiteral("Zápis K_sondy"));
    window.applyFilter();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.model().rowCount(), 2);
    // The operation filter set above stays in force, so the two filters narrow the list together.
    window.transmitterFilter->setEditText(QStringLiteral("Kotelna 2"));
    window.applyFilter();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window.model().rowCount(), 1);
    const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    // Both filters go back to their first item, which lifts them. The exports below follow the
    // window's filter, and the CSV check counts on all three entries being shown.
    window.transmitterFilter->setCurrentIndex(0);
    window.operationFilter->setCurrentIndex(0);
    window.applyFilter();
    ASSERT_TRUE(settle());
    // The pictures are made only when the environment names a folder for them. No check depends on
    // them, and the first tab is selected again for the steps that follow.
    if (!shots.isEmpty()) {
        window.grab().save(QDir(shots).filePath(QStringLiteral("logbook-window.png")));
        window.detailTabs->setCurrentIndex(1);
        window.grab().save(QDir(shots).filePath(QStringLiteral("logbook-history.png")));
        window.detailTabs->setCurrentIndex(0);
    }

    const QString csv = dir.filePath(QStringLiteral("denik.csv"));
    window.chooseCsvFile = [&] {
        return std::optional<tk4::CsvTarget>({csv, tk4::CsvDialect::Plain});
    };
    // A true result says only that the export has started. The file may be read once
    // exportRunning() is false, which is why each export is followed by a wait.
    ASSERT_TRUE(window.exportCsv());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.exportRunning(); }, 60000));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().count('\n'), 4); // the header and the three entries
    const QString pdf = dir.filePath(QStringLiteral("denik.pdf"));
    window.choosePdfFile = [&] { return pdf; };
    ASSERT_TRUE(window.exportPdf());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.exportRunning(); }, 60000));
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdfFile.read(5), QByteArray("%PDF-"));
    // A correction is an entry of its own pointing to the old one, which stays as it was.
    const Entry wrong = window.model().entry(0);
    // The correction applies to the selected row, so the newest entry, copied just above, is
    // selected first. Afterwards the correction is row 0 and the corrected entry has moved to row
    // 1 with its written values unchanged.
    window.entryTable->selectRow(0);
    ASSERT_TRUE(window.correctSelected(QStringLiteral("K_sondy byla 1,3, ne 1,25.")));
    ASSERT_TRUE(settle());
    ASSERT_EQ(window.model().rowCount(), 4);
    EXPECT_EQ(window.model().entry(0).operation, QStringLiteral("Oprava záznamu"));
    EXPECT_EQ(window.model().entry(0).corrects, wrong.id);
    EXPECT_EQ(window.model().entry(1).id, wrong.id);
    EXPECT_EQ(window.model().entry(1).written, wrong.written);
    // A place that cannot be written: a message, no file.
    window.choosePdfFile = [&] { return pdf + QStringLiteral("/x.pdf"); };
    // The path runs through the PDF made above, a plain file, so no file can be created beneath it
    // whatever the user's rights. The export still starts and returns true; the failure is known
    // only when the job ends, and arrives as a message.
    ASSERT_TRUE(window.exportPdf());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.exportRunning(); }, 60000));
    ASSERT_FALSE(tool.dialogs.messages.isEmpty());
    EXPECT_TRUE(tool.dialogs.messages.last().contains(QStringLiteral("nelze uložit")));
}

TEST_F(WritePaths, FailingLogbookIsToldAfterTheOperationWhichGoesOnUnchanged)
{
    // The logbook file is no database: the write goes out all the same, the window says once
    // it has ended why the entry went to the spare file, and the count waits beside the menus.
    {
        // The inner block closes the file, so all 4096 bytes are on disk before the second logbook
        // is created on the same path.
        QFile bad(dir.filePath(QStringLiteral("logbook.sqlite")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
    }
    Logbook failing(settings(), QStringLiteral("test"));
    tool.mainWindow.setLogbook(&failing, [] { return QStringLiteral("COM1"); });
    // Connects the logbook with what the user sees of it: the question about the damaged file and
    // the label beside the menus, both checked below.
    installServiceLogbook(tool.mainWindow, failing, tool.dialogs);
    bool messageDuringWrite = false;
    // Looks at the dialogs after every finished exchange and keeps the result once it is true. A
    // dialog raised between the write's two requests is caught this way even though the test looks
    // at the flag only at the end.
    QObject::connect(&tool.link, &tk4::DeviceLink::exchangeFinished, [&] {
        messageDuringWrite = messageDuringWrite || !tool.dialogs.messages.isEmpty() ||
                             !tool.dialogs.questions.isEmpty();
    });
    tool.mainWindow.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.sim.clearLog();
    tool.click(tool.mainWindow.writeProbeConstantButton);
    // The rig lists a request as command and cell. These are the same two requests that the silent
    // server test expects of this write, so the damaged logbook neither adds one nor holds one
    // back.
    EXPECT_EQ(tool.requests(), QStringList({"114/1132", "118/-1"})); // WriteEEPROM 1132, Reset
    // A damaged file: the message offers to set it aside (answered No here: it stays).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.dialogs.questions.isEmpty(); }, 5000));
    // Checked only after the question has appeared, when the write is over, so the flag covers
    // every exchange of it.
    EXPECT_FALSE(messageDuringWrite);
    ASSERT_EQ(tool.dialogs.questions.size(), 1);
    EXPECT_TRUE(tool.dialogs.messages.isEmpty());
    EXPECT_TRUE(tool.dialogs.questions[0].contains(QStringLiteral("poškozený")));
    EXPECT_TRUE(tool.dialogs.questions[0].contains(spareLogbookPath(settings().localPath)));
    EXPECT_TRUE(tool.dialogs.questions[0].contains(QStringLiteral("Odložit poškozený soubor")));
    auto *waiting =
        tool.mainWindow.menuBar()->findChild<QLabel *>(QStringLiteral("logbookWaiting"));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->text().trimmed(), QStringLiteral("Deník: čeká 1"));
    // The label and the logbook must agree: the one write of this test is the one entry waiting.
    EXPECT_EQ(failing.waitingCount(), 1);
}

// A finished entry takes two rows in the chain, one for its start and one for its outcome, so the
// single write made here is verified as 2 rows. The logbook uses no server, so a request for
// delivery has nothing to send.
TEST_F(WritePaths, TheLogbookWindowVerifiesTheChainAndAsksForDelivery)
{
    tk4::MainWindow &f = tool.mainWindow;
    f.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.click(f.writeProbeConstantButton);
    LogbookWindow window(logbook, tool.dialogs);
    window.show();
    tool.click(window.verifyButton);
    QElapsedTimer clock;
    clock.start();
    // The verification's answer arrives through the event loop, so events are processed in slices
    // of up to 20 ms until the text is there. After 30 s the loop gives up and the check below
    // fails on an empty text.
    while (window.lastVerification.isEmpty() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(window.lastVerification.contains(QStringLiteral("2 řádků, řetězec celý")))
        << qPrintable(window.lastVerification);
    tool.click(window.deliverButton);
    EXPECT_TRUE(window.deliveryLabel.contains(QStringLiteral("není co odesílat")));
}

TEST_F(WritePaths, ARequiredLogbookThatCannotStoreTheEntryStopsTheWriteAndSaysSo)
{
    LogbookSettings unstorable = settings();
    // No folder can be created under /proc, not even by root, so the logbook cannot make its file
    // whatever rights the test runs with.
    unstorable.localPath = QStringLiteral("/proc/tk4-none/logbook.sqlite");
    unstorable.required = true;
    Logbook failing(unstorable, QStringLiteral("test"));
    tool.mainWindow.setLogbook(&failing, [] { return QStringLiteral("COM1"); });
    tk4::MainWindow &f = tool.mainWindow;
    // Read from the simulator's memory, not through the window, so the later comparison shows the
    // cell itself was left alone and does not rest on what the program believes.
    const float before = tool.sim.transmitter().eepromFloat(tk4sim::cell::ProbeConstant);
    f.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.click(f.writeProbeConstantButton);
    EXPECT_EQ(tool.sim.transmitter().eepromFloat(tk4sim::cell::ProbeConstant), before);
    ASSERT_FALSE(tool.dialogs.messages.isEmpty());
    EXPECT_TRUE(tool.dialogs.messages.last().contains(QStringLiteral("Deník je povinný")))
        << qPrintable(tool.dialogs.messages.last());
}

// The courier that delivers entries to the server is stuck in a connect of up to 40 s while the
// window writes and then reads repeatedly. The limits of 10 s for the write and 7 s between ticks
// lie far below that, so a wait on the server anywhere in the window's path would break one of
// them.
TEST_F(WritePaths, ASilentServerDelaysNeitherAWritesFirstByteNorTheTicks)
{
    // A server that accepts the connection and never answers, with a connect timeout of 40 s.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Takes every pending connection, since one signal may stand for several. The sockets stay
        // children of the server object; the list only remembers them so that they can be aborted
        // at the end.
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    LogbookSettings s = settings();
    s.useServer = true;
    s.server.host = QStringLiteral("127.0.0.1");
    s.server.port = silent.serverPort();
    s.server.database = QStringLiteral("tk4");
    s.server.sslMode = QStringLiteral("disable");
    s.server.connectTimeoutS = 40;
    Logbook book(s, QStringLiteral("test"));
    tool.mainWindow.setLogbook(&book, [] { return QStringLiteral("COM1"); });
    installServiceLogbook(tool.mainWindow, book, tool.dialogs);
    // An entry waits: the courier is held by the server when the write starts.
    Entry waiting = Entry::create(QStringLiteral("Uložení konfigurace"));
    book.record(waiting);
    // A held connection proves that the courier is already waiting on the server. Without this
    // wait the write could be over before the courier had begun, and the test would show nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 20000));
    // Taken while the courier is held. The same number after the ticks shows that it has finished
    // no pass in between, so the write and the ticks really ran beside a blocked delivery.
    const quint64 passes = book.courier()->state().passes;

    QElapsedTimer clock;
    clock.start();
    tool.sim.clearLog();
    tool.mainWindow.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.click(tool.mainWindow.writeProbeConstantButton);
    EXPECT_EQ(tool.requests(), QStringList({"114/1132", "118/-1"}));
    // A wait on the server would be its 40 s.
    EXPECT_LT(clock.elapsed(), 10000);

    // The repeated reading's 5 s ticks keep their beat meanwhile.
    QList<qint64> ticks;
    QObject::connect(&tool.mainWindow.repeatTimer, &QTimer::timeout,
                     [&] { ticks << clock.elapsed(); });
    tool.click(tool.mainWindow.startRepeatButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 20000));
    tool.click(tool.mainWindow.stopRepeatButton);
    // Ticks come every 5 s and 7 s leaves 2 s of slack for a busy machine. Three ticks take about
    // 15 s, which is still inside the courier's 40 s.
    for (int i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i] - ticks[i - 1], 7000);
    EXPECT_EQ(book.courier()->state().passes, passes); // still held by the silent server
    // The entry recorded by hand and that of the write above.
    EXPECT_EQ(book.waitingCount(), 2);
    // The server goes away for good: its listener first, so that an attempt the courier starts
    // again meanwhile is refused at once instead of being held for its 40 s.
    silent.close();
    for (QTcpSocket *held1 : std::as_const(held))
        held1->abort();
    EXPECT_TRUE(book.courier()->stop(30000));
    // The fixture's logbook is put back because book ends with this test body, while the window
    // lives on until the fixture is destroyed.
    tool.mainWindow.setLogbook(&logbook, [] { return QStringLiteral("COM1"); });
}

// Runs the real tk4ctl program, one process for each command, against a simulator on a
// pseudo-terminal in this process. The entries written by the separate runs must then come back
// from its log command in the right order.
TEST(CtlWritePaths, EveryWriteOfTk4ctlLeavesItsEntryAndLogShowsThem)
{
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    sim->transmitter().setNoiseEnabled(false);
    sim->transmitter().setEeprom(tk4::cells::eeprom::ComparatorPresence, 1);
    ASSERT_TRUE(sim->start());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both folders moved into the temporary home, the program neither reads nor changes the
    // logbook and settings of whoever runs the tests.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // The simulator lives in this thread, so the wait has to be an event loop. A blocking
    // waitForFinished() would leave it unable to answer, and the program would wait for replies in
    // vain.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(QStringLiteral(TK4CTL_PROGRAM), args);
        loop.exec();
        return std::make_pair(p.exitCode(), p.readAllStandardOutput());
    };
    const QString port = sim->linkPath();
    const QString file = home.filePath(QStringLiteral("k.json"));
    // The last three cases depend on their order: save creates the file that compare and restore
    // then read.
    const struct
    {
        QStringList args;
        const char *operation;
    } cases[] = {
        {{"set", "probe-constant", "1.5"}, "Zápis K_sondy"},
        {{"set", "coefficient", "2.5"}, "Zápis koeficientu"},
        {{"set", "range", "0", "2000", "--compensation", "on", "--sensor", "Pt100"},
         "Zápis konfigurace"},
        {{"set", "comparator", "1200", "1100", "5", "7"}, "Zápis komparátoru"},
        {{"set", "zero-calibration", "0.25"}, "Uložení kalibrace nuly"},
        {{"set", "zero-calibration", "measure"}, "Uložení kalibrace nuly"},
        {{"set", "zero-calibration", "clear"}, "Vynulování kalibrace nuly"},
        {{"set", "polarization", "on"}, "Zápis kompenzace polarizace"},
        {{"set", "note", "Kotelna 3"}, "Zápis poznámky"},
        {{"save", file}, "Uložení konfigurace"},
        {{"compare", file}, "Porovnání konfigurace"},
        {{"restore", file}, "Obnovení z konfigurace"},
    };
    QStringList expected;
    for (const auto &c : cases) {
        // The tag names the transmitter in every entry. It also takes precedence over the note:
        // the note case writes Kotelna 3, yet the entries after it must still say linka 3.
        QStringList args = {QStringLiteral("-p"), port, QStringLiteral("-y"),
                            QStringLiteral("--tag"), QStringLiteral("linka 3")};
        args += c.args;
        EXPECT_EQ(run(args).first, 0) << qPrintable(c.args.join(' '));
        // Prepended because the log lists the newest entry first.
        expected.prepend(QString::fromUtf8(c.operation));
    }
    const auto [status, out] = run({QStringLiteral("log"), QStringLiteral("--json")});
    EXPECT_EQ(status, 0);
    QStringList operations;
    for (const QByteArray &line : out.split('\n')) {
        // The output ends with a newline, so split() leaves an empty last piece that is no JSON
        // object.
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        operations << o.value("operation").toString();
        EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("done"));
        EXPECT_EQ(o.value("transmitter").toString(), QStringLiteral("linka 3"));
        EXPECT_EQ(o.value("port").toString(), port);
    }
    EXPECT_EQ(operations, expected);
    const auto filtered =
        run({QStringLiteral("log"), QStringLiteral("--json"), QStringLiteral("--operation"),
             QStringLiteral("Zápis K_sondy"), QStringLiteral("--since"),
             QDate::currentDate().toString(Qt::ISODate)});
    // One write of the probe constant was made, so one line must remain; its bytes show that the
    // filter kept the right one.
    EXPECT_EQ(filtered.second.count('\n'), 1);
    EXPECT_TRUE(filtered.second.contains("\"device_bytes\":\"81 40 00 00\""));
}

TEST(CtlWritePaths, CalibrationAndCheckOfTk4ctlLeaveTheirEntriesWithTheirResults)
{
    // A probe of cell constant 1.1 in the 1413 µS/cm standard at 23 °C.
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    auto &tx = sim->transmitter();
    tx.setNoiseEnabled(false);
    tx.setEepromFloat(1132, 1.0f);
    tk4sim::Liquid liquid = tx.liquid();
    liquid.standard = QStringLiteral("1413us");
    liquid.temperature = 23.0;
    liquid.cellConstant = 1.1;
    tx.setLiquid(liquid);
    // The probe constant was put straight into the memory, so the transmitter is reset afterwards,
    // just as the program follows its own write of this cell with a Reset.
    tx.reset();
    ASSERT_TRUE(sim->start());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(QStringLiteral(TK4CTL_PROGRAM), args);
        loop.exec();
        return std::make_pair(p.exitCode(), p.readAllStandardOutput());
    };
    // The same arguments serve all three runs, so the two calibrations differ only in --write.
    const QStringList common = {QStringLiteral("-p"),     sim->linkPath(),
                                QStringLiteral("-y"),     QStringLiteral("--standard"),
                                QStringLiteral("1413us"), QStringLiteral("--stable-for"),
                                QStringLiteral("1")};
    // The stored constant is 1.0 while the simulated cell has 1.1. This calibration writes its
    // result, so the check that follows measures with the new constant.
    EXPECT_EQ(run(QStringList{QStringLiteral("calibrate")} + common + QStringList{"--write"}).first,
              0);
    EXPECT_EQ(run(QStringList{QStringLiteral("check")} + common).first, 0);
    // A calibration without --write writes nothing and is logged as a calibration all the same.
    EXPECT_EQ(run(QStringList{QStringLiteral("calibrate")} + common).first, 0);
    const auto [status, out] = run({QStringLiteral("log"), QStringLiteral("--json")});
    EXPECT_EQ(status, 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject unwritten = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(unwritten.value("operation").toString(),
              QStringLiteral("Kalibrace v kalibračním roztoku"));
    EXPECT_FALSE(unwritten.value("result").toObject().value("written").toBool());
    // The certificate's technician defaults to the logbook's.
    EXPECT_EQ(unwritten.value("result").toObject().value("technician").toString(),
              unwritten.value("technician").toString());
    // Needed beside the comparison above, which two empty names would pass as well.
    EXPECT_FALSE(unwritten.value("technician").toString().isEmpty());
    const QJsonObject check = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject calibration = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(check.value("operation").toString(), QStringLiteral("Ověření v kalibračním roztoku"));
    EXPECT_EQ(check.value("outcome").toString(), QStringLiteral("done"));
    EXPECT_FALSE(check.value("result").toObject().isEmpty());
    EXPECT_EQ(calibration.value("operation").toString(),
              QStringLiteral("Kalibrace v kalibračním roztoku"));
    EXPECT_EQ(calibration.value("outcome").toString(), QStringLiteral("done"));
    EXPECT_FALSE(calibration.value("result").toObject().isEmpty());
}

namespace {

// tk4ctl as a technician runs it: its own data and settings folders.
class CtlRun
{
public:
    CtlRun()
    {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    }
    // The status starts at -1, a value none of the tests expects from the program.
    struct Result
    {
        int status = -1;
        QByteArray out, err;
    };
    // Kept apart from finish() so that a test can start several programs and only then wait, which
    // lets them run at the same time. The caller owns the process and must keep it alive until it
    // has ended.
    void start(QProcess &p, const QStringList &args) const
    {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TK4CTL_PROGRAM), args);
    }
    // Waits in the event loop: the simulators answer meanwhile.
    static void finish(QProcess &p)
    {
        // A process that has already ended will not send finished again, and the loop below would
        // run until its timer. This happens when two programs run together and the second ends
        // during the wait for the first.
        if (p.state() == QProcess::NotRunning)
            return;
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        // Ends the wait after two minutes even if the program hangs. The process is then still
        // running, so a caller that needs to know has to look at its state, as the test with two
        // programs does.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Result run(const QStringList &args) const
    {
        QProcess p;
        start(p, args);
        finish(p);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // The logbook settings of the tool, as "Nastavení deníku…" saves them.
    void configure(const QString &lines) const
    {
        // The folder has to exist before the file can be opened. Each call replaces the whole
        // settings file, so the second call in a test drops everything the first one set. The
        // argument is one key=value pair per line, placed under the Logbook group.
        QDir().mkpath(home.filePath(QStringLiteral("config/QD")));
        QFile f(home.filePath(QStringLiteral("config/QD/TK4.conf")));
        f.open(QIODevice::WriteOnly);
        f.write("[Logbook]\n" + lines.toUtf8());
    }
    QString journal() const { return home.filePath(QStringLiteral("data/QD/TK4/logbook.sqlite")); }
    // Searches the whole temporary home, not just the journal's folder, so that a logbook file
    // made in an unexpected place is found as well.
    QStringList sqliteFiles() const
    {
        QStringList out;
        QDirIterator it(home.path(), {QStringLiteral("*.sqlite")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    QTemporaryDir home;
    QProcessEnvironment env;
};

std::unique_ptr<tk4sim::PtySimulator> startedSimulator()
{
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    sim->transmitter().setNoiseEnabled(false);
    if (!sim->start())
        return nullptr;
    return sim;
}

// An entry has one start row, so the default condition counts entries, finished or not. A store
// that cannot be opened and a query that fails both give -1, which no expected count equals. The
// condition goes into the SQL text as it stands, so callers pass fixed text only. The query is
// declared after the store and therefore released before it.
int rowsIn(const QString &path, const QString &where = QStringLiteral("kind = 'start'"))
{
    StoreStatus status;
    auto store = LogStore::openSqlite(path, &status);
    if (!store)
        return -1;
    QSqlQuery q(store->database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM logbook_rows WHERE ") + where) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

TEST(CtlWritePaths, TwoRunsOfTwoPortsEachWithTheServerDownKeepEveryEntryInTheOneJournal)
{
    // Only the second half, the delivery, needs the cluster. Everything up to the skip further
    // down runs and counts without one.
    const std::optional<tk4test::PgCluster> cluster = tk4test::PgCluster::fromEnvironment();
    std::vector<std::unique_ptr<tk4sim::PtySimulator>> sims;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(startedSimulator());
        ASSERT_TRUE(sims.back());
    }
    CtlRun ctl;
    // A server that is down: nothing listens on its socket.
    ctl.configure(QStringLiteral("Engine=postgresql\nHost=%1\nPort=5999\nDatabase=tk4\n"
                                 "User=tk4\nSslMode=disable\n")
                      .arg(ctl.home.filePath(QStringLiteral("nosocket"))));
    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        QProcess a, b;
        // Both programs are started before either is waited for, so two processes with two ports
        // each add to the same journal together. A round gives 4 entries, the three rounds 12.
        ctl.start(a, {"-p", sims[0]->linkPath() + "," + sims[1]->linkPath(), "-y", "--tag", "T",
                      "set", "probe-constant", "1.0"});
        ctl.start(b, {"-p", sims[2]->linkPath() + "," + sims[3]->linkPath(), "-y", "--tag", "T",
                      "set", "probe-constant", "1.0"});
        // While the loop waits for the first program it also serves the simulators of the second,
        // so neither holds the other up.
        for (QProcess *p : {&a, &b}) {
            CtlRun::finish(*p);
            ASSERT_EQ(p->state(), QProcess::NotRunning);
            const QByteArray err = p->readAllStandardError();
            // A server that is down is no failure of the write: the exit code stays 0, and only
            // the error output says that the entries are waiting.
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().constData();
            EXPECT_TRUE(err.contains("wait on this computer")) << err.constData();
        }
    }
    // Every entry in the one journal, none in a stray file.
    EXPECT_EQ(rowsIn(ctl.journal()), 4 * Rounds);
    // Counting starts alone would miss an entry left open, so the 12 outcome rows are counted too.
    // Together they make the 24 rows of the journal's chain.
    EXPECT_EQ(rowsIn(ctl.journal(), QStringLiteral("kind = 'outcome' AND outcome = 'done'")),
              4 * Rounds);
    EXPECT_EQ(ctl.sqliteFiles(), QStringList({ctl.journal()}));
    // The journal's chain is whole; the server cannot be opened (exit 1).
    const CtlRun::Result verified = ctl.run({"log", "--verify"});
    EXPECT_EQ(verified.status, 1) << verified.err.constData();
    EXPECT_TRUE(verified.out.contains("8 rows, chain intact") ||
                verified.out.contains(QByteArray::number(8 * Rounds) + " rows, chain intact"))
        << verified.out.constData();

    if (!cluster)
        GTEST_SKIP() << "no PostgreSQL test cluster (TK4_TEST_PG_DIR): run through CTest";
    // The server back: what waited goes out on request, each once.
    const QString database =
        QStringLiteral("w_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
    ASSERT_TRUE(cluster->admin(QStringLiteral("postgres"),
                               QStringLiteral("CREATE DATABASE %1").arg(database)));
    // Only the settings change. The journal in the same home still holds the 12 entries, and they
    // are what the delivery has to send.
    ctl.configure(QStringLiteral("Engine=postgresql\nHost=%1\nPort=%2\nDatabase=%3\n"
                                 "User=tk4\nSslMode=disable\n")
                      .arg(cluster->dir)
                      .arg(cluster->port)
                      .arg(database));
    const CtlRun::Result delivered = ctl.run({"log", "--deliver"});
    EXPECT_EQ(delivered.status, 0) << delivered.err.constData();
    EXPECT_TRUE(delivered.out.contains("0 entries wait")) << delivered.out.constData();
    const CtlRun::Result shown = ctl.run({"log", "--json"});
    // Still 12 lines, so no entry was lost on the way and none is listed twice now that both the
    // journal and the server have held it.
    EXPECT_EQ(shown.out.count('\n'), 4 * Rounds) << shown.err.constData();
    // The same command ended with 1 while the server was down; now that the server can be opened
    // as well it must end with 0.
    EXPECT_EQ(ctl.run({"log", "--verify"}).status, 0);
    // FORCE ends any connection still open to the database, which would otherwise make the drop
    // fail.
    cluster->admin(QStringLiteral("postgres"),
                   QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database));
}

// Four writes, each a run of its own, so a value before can only come from reading the
// transmitter, not from an earlier run's memory. The last run turns that reading off, and its
// entry must have no values before.
TEST(CtlWritePaths, SetRecordsTheValueBeforeAndTheNoteAndLogFiltersAsAsked)
{
    auto sim = startedSimulator();
    ASSERT_TRUE(sim);
    CtlRun ctl;
    const QString port = sim->linkPath();
    ASSERT_EQ(ctl.run({"-p", port, "set", "note", "Kotelna 7"}).status, 0);
    ASSERT_EQ(ctl.run({"-p", port, "set", "probe-constant", "0.75"}).status, 0);
    ASSERT_EQ(ctl.run({"-p", port, "set", "probe-constant", "1.5"}).status, 0);
    ASSERT_EQ(ctl.run({"-p", port, "--no-read-before", "set", "probe-constant", "2"}).status, 0);
    const CtlRun::Result all =
        ctl.run({"log", "--json", "--until", QDate::currentDate().toString(Qt::ISODate)});
    const QList<QByteArray> lines = all.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << all.out.constData(); // today's entries, up to its end
    const QJsonObject plain = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject read = QJsonDocument::fromJson(lines[1]).object();
    // 0.75, as the write before left it: 80 40 00 00 in the transmitter's float.
    EXPECT_EQ(
        read.value("before").toObject().value("probe_constant").toObject().value("device_bytes"),
        QStringLiteral("80 40 00 00"))
        << lines[1].constData();
    // No tag was given, so the name comes from the note that the first run wrote into the
    // transmitter.
    EXPECT_EQ(read.value("transmitter").toString(), QStringLiteral("Kotelna 7"));
    EXPECT_EQ(read.value("port").toString(), port);
    EXPECT_TRUE(plain.value("before").toObject().isEmpty());
    EXPECT_EQ(ctl.run({"log", "--json", "--limit", "2"}).out.count('\n'), 2);
    EXPECT_EQ(ctl.run({"log", "--json", "--outcome", "failed"}).out.count('\n'), 0);
    EXPECT_EQ(ctl.run({"log", "--json", "--technician", "nikdo"}).out.count('\n'), 0);
    // The counterpart of the listing up to today: a limit of yesterday must shut out all four
    // entries, which shows that the date is really applied.
    EXPECT_EQ(ctl.run({"log", "--json", "--until",
                       QDate::currentDate().addDays(-1).toString(Qt::ISODate)})
                  .out.count('\n'),
              0);
}

TEST(CtlWritePaths, AnEntryKeptNowhereEndsWithFourAndARequiredLogbookStopsTheWrite)
{
    auto sim = startedSimulator();
    ASSERT_TRUE(sim);
    // A starting value different from both 1.5 and 2, so the cell tells which of the writes below
    // reached the transmitter.
    sim->transmitter().setEepromFloat(tk4sim::cell::ProbeConstant, 0.75f);
    CtlRun ctl;
    // A logbook file where no file can be made.
    ctl.configure(QStringLiteral("File=/proc/tk4-none/logbook.sqlite\n"));
    const QString port = sim->linkPath();
    const CtlRun::Result kept = ctl.run({"-p", port, "set", "probe-constant", "1.5"});
    // The write itself went through, as the cell shows. The separate exit code 4 lets a script
    // tell a write without a record from a write that failed.
    EXPECT_EQ(kept.status, 4) << kept.err.constData();
    EXPECT_TRUE(kept.err.contains("stored nowhere")) << kept.err.constData();
    EXPECT_EQ(sim->transmitter().eepromFloat(tk4sim::cell::ProbeConstant), 1.5f);

    const CtlRun::Result refused =
        ctl.run({"-p", port, "--require-logbook", "set", "probe-constant", "2"});
    EXPECT_EQ(refused.status, 1) << refused.err.constData();
    EXPECT_TRUE(refused.out.contains("logbook_not_stored")) << refused.out.constData();
    // Still the 1.5 of the run before and not 2: with a required logbook the write is stopped
    // before it reaches the cell.
    EXPECT_EQ(sim->transmitter().eepromFloat(tk4sim::cell::ProbeConstant), 1.5f);

    // The same for a calibration that may write: it does not start at all.
    sim->clearLog();
    const CtlRun::Result calibration =
        ctl.run({"-p", port, "-y", "--require-logbook", "calibrate", "--standard", "1413us",
                 "--stable-for", "1", "--write"});
    EXPECT_EQ(calibration.status, 1) << calibration.err.constData();
    EXPECT_TRUE(calibration.out.contains("logbook_not_stored")) << calibration.out.constData();
    // Nothing measured, nothing written: at most the reads that name the entry's transmitter.
    for (const tk4sim::RequestLogEntry &r : sim->requestLog())
        EXPECT_NE(r.command, 114) << "a write went out";
    // At most two requests. A measurement would need many readings, so this bound shows that the
    // run stopped before it.
    EXPECT_LT(sim->requestLog().size(), 3);
    EXPECT_EQ(sim->transmitter().eepromFloat(tk4sim::cell::ProbeConstant), 1.5f);
}
