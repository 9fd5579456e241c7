// Every write path of the main window, of the configuration file's menu and of tk4ctl leaves
// its entry, against the simulated transmitter: the operation, what was written, the values
// before where this session had read them, the outcome. And the logbook window shows them.
#include "configdialogs.h"
#include "configurationmenu.h"
#include "featuremenus.h"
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
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace tk4::logbook;

namespace {

class WritePaths : public testing::Test
{
protected:
    void TearDown() override { expectNoModalPending(); }
    WritePaths()
        : logbook(settings(), QStringLiteral("test")),
          menu(tk4::installConfigurationMenu(tool.mainWindow, tool.portWindow))
    {
        tool.link.setResponseTimeout(150);
        tool.mainWindow.setLogbook(&logbook, [] { return QStringLiteral("COM1"); });
        tool.sim.transmitter().setEeprom(tk4::cells::eeprom::ComparatorPresence, 1);
        menu->chooseSaveFile = [this](const QString &) { return file; };
        menu->chooseOpenFile = menu->chooseSaveFile;
        file = dir.filePath(QStringLiteral("kotelna.json"));
    }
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
        const auto page = logbook.readStore()->find({}, 1, {}, &status);
        return page.entries.value(0);
    }
    int count()
    {
        StoreStatus status;
        return int(logbook.readStore()->find({}, 1000, {}, &status).entries.size());
    }

    QTemporaryDir dir;
    ToolRig tool;
    Logbook logbook;
    tk4::ConfigurationMenu *menu;
    QString file;
};

} // namespace

TEST_F(WritePaths, EveryWriteOfTheWindowLeavesItsEntry)
{
    tk4::MainWindow &f = tool.mainWindow;
    struct Case
    {
        const char *operation;
        const char *group;
        std::function<void()> read; // a read first, for the values before; may be empty
        std::function<void()> write;
        QList<bool> answers;
    };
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
    QSet<QString> known; // read, or written by an earlier case
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        if (c.read)
            c.read();
        tool.dialogs.answers = c.answers;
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
        EXPECT_EQ(e.before.contains(QLatin1String(c.group)),
                  known.contains(QLatin1String(c.group)));
        known.insert(QLatin1String(c.group));
        EXPECT_EQ(e.technician, QStringLiteral("Jana Nováková"));
        EXPECT_EQ(e.port, QStringLiteral("COM1"));
        EXPECT_EQ(e.program, QStringLiteral("test"));
    }
    // The values in their units and the bits sent (1.5 is 81 40 00 00 in the transmitter's
    // float: exponent 127 + 2, fraction .5).
    StoreStatus status;
    Filter probe;
    probe.operation = QStringLiteral("Zápis K_sondy");
    const Entry k = logbook.readStore()->find(probe, 1, {}, &status).entries.value(0);
    EXPECT_EQ(k.written.value("probe_constant").toObject().value("device_bytes").toString(),
              QStringLiteral("81 40 00 00"));
    // The note read and written names the transmitter from then on.
    f.polarizationGroup->setItemIndex(0);
    tool.click(f.writePolarizationButton);
    EXPECT_EQ(last().transmitter, QStringLiteral("Kotelna 2"));
    EXPECT_EQ(last().before.value("polarization").toString(), QStringLiteral("on"));

    // A write the line fails is stored with the link's outcome and the step.
    tool.sim.transmitter().setEepromFloat(1132, 1.0f);
    tool.sim.addFault(makeFault(tk4sim::FaultKind::Silence, 0, -1, 1));
    f.probeConstantEdit->setText(QStringLiteral("1.25"));
    tool.click(f.writeProbeConstantButton);
    EXPECT_EQ(last().outcome, Outcome::Failed);
    EXPECT_EQ(last().linkOutcome, QStringLiteral("timeout"));
    EXPECT_EQ(last().step, QStringLiteral("WriteEEPROM 1132"));
}

TEST_F(WritePaths, SaveCompareAndRestoreOfTheMenuLeaveTheirEntries)
{
    tool.dialogs.answers = {false};
    menu->saveAction()->trigger();
    EXPECT_EQ(last().operation, QStringLiteral("Uložení konfigurace"));
    EXPECT_TRUE(last().before.contains(QStringLiteral("note")));
    EXPECT_EQ(last().written.value("file").toString(), file);

    tool.sim.transmitter().setEepromFloat(92, 3.0f);
    whenModal<tk4::CompareDialog>([](tk4::CompareDialog *d) { d->reject(); });
    menu->compareAction()->trigger();
    EXPECT_EQ(last().operation, QStringLiteral("Porovnání konfigurace"));
    EXPECT_EQ(last().written.value("differences").toInt(), 1);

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
    EXPECT_EQ(count(), 3);
}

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
    EXPECT_TRUE(issued.written.value("protocol_number")
                    .toString()
                    .contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d{4}$"))))
        << qPrintable(issued.written.value("protocol_number").toString());
    EXPECT_EQ(issued.written.value("customer").toString(), QStringLiteral("Vodárny Brno"));
}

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
    ASSERT_EQ(window.model().rowCount(), 3);
    EXPECT_EQ(window.model().entry(0).transmitter, QStringLiteral("Kotelna 2"));
    EXPECT_EQ(window.valueTable->rowCount(), 1); // the newest one's probe constant
    EXPECT_EQ(window.valueTable->item(0, 0)->text(), QStringLiteral("K_sondy"));
    EXPECT_EQ(window.valueTable->item(0, 1)->text(), QStringLiteral("1.5 [81 40 00 00]"));
    EXPECT_EQ(window.valueTable->item(0, 2)->text(), QStringLiteral("1.25 [81 20 00 00]"));
    EXPECT_TRUE(window.historyView->toPlainText().contains(QStringLiteral("Zápis K_sondy")));

    window.operationFilter->setCurrentText(QStringLiteral("Zápis K_sondy"));
    window.applyFilter();
    EXPECT_EQ(window.model().rowCount(), 2);
    window.transmitterFilter->setEditText(QStringLiteral("Kotelna 2"));
    window.applyFilter();
    EXPECT_EQ(window.model().rowCount(), 1);
    const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    window.transmitterFilter->setCurrentIndex(0);
    window.operationFilter->setCurrentIndex(0);
    window.applyFilter();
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
    window.entryTable->selectRow(0);
    ASSERT_TRUE(window.correctSelected(QStringLiteral("K_sondy byla 1,3, ne 1,25.")));
    ASSERT_EQ(window.model().rowCount(), 4);
    EXPECT_EQ(window.model().entry(0).operation, QStringLiteral("Oprava záznamu"));
    EXPECT_EQ(window.model().entry(0).corrects, wrong.id);
    EXPECT_EQ(window.model().entry(1).id, wrong.id);
    EXPECT_EQ(window.model().entry(1).written, wrong.written);
    // A place that cannot be written: a message, no file.
    window.choosePdfFile = [&] { return pdf + QStringLiteral("/x.pdf"); };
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
        QFile bad(dir.filePath(QStringLiteral("logbook.sqlite")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
    }
    Logbook failing(settings(), QStringLiteral("test"));
    tool.mainWindow.setLogbook(&failing, [] { return QStringLiteral("COM1"); });
    installServiceLogbook(tool.mainWindow, failing, tool.dialogs);
    bool messageDuringWrite = false;
    QObject::connect(&tool.link, &tk4::DeviceLink::exchangeFinished, [&] {
        messageDuringWrite = messageDuringWrite || !tool.dialogs.messages.isEmpty();
    });
    tool.mainWindow.probeConstantEdit->setText(QStringLiteral("1.5"));
    tool.sim.clearLog();
    tool.click(tool.mainWindow.writeProbeConstantButton);
    EXPECT_EQ(tool.requests(), QStringList({"114/1132", "118/-1"})); // WriteEEPROM 1132, Reset
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.dialogs.messages.isEmpty(); }, 5000));
    EXPECT_FALSE(messageDuringWrite);
    ASSERT_EQ(tool.dialogs.messages.size(), 1);
    EXPECT_TRUE(tool.dialogs.messages[0].contains(QStringLiteral("poškozený")));
    EXPECT_TRUE(tool.dialogs.messages[0].contains(spareLogbookPath(settings().localPath)));
    auto *waiting =
        tool.mainWindow.menuBar()->findChild<QLabel *>(QStringLiteral("logbookWaiting"));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->text().trimmed(), QStringLiteral("Deník: čeká 1"));
    EXPECT_EQ(failing.waitingCount(), 1);
}

TEST(CtlWritePaths, EveryWriteOfTk4ctlLeavesItsEntryAndLogShowsThem)
{
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    sim->transmitter().setNoiseEnabled(false);
    sim->transmitter().setEeprom(tk4::cells::eeprom::ComparatorPresence, 1);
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
    const QString port = sim->linkPath();
    const QString file = home.filePath(QStringLiteral("k.json"));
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
        QStringList args = {QStringLiteral("-p"), port, QStringLiteral("-y"),
                            QStringLiteral("--tag"), QStringLiteral("linka 3")};
        args += c.args;
        EXPECT_EQ(run(args).first, 0) << qPrintable(c.args.join(' '));
        expected.prepend(QString::fromUtf8(c.operation));
    }
    const auto [status, out] = run({QStringLiteral("log"), QStringLiteral("--json")});
    EXPECT_EQ(status, 0);
    QStringList operations;
    for (const QByteArray &line : out.split('\n')) {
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
    liquid.standard = tk4::builtInStandard(QStringLiteral("1413us"));
    liquid.temperature = 23.0;
    liquid.cellConstant = 1.1;
    tx.setLiquid(liquid);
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
    const QStringList common = {QStringLiteral("-p"),     sim->linkPath(),
                                QStringLiteral("-y"),     QStringLiteral("--standard"),
                                QStringLiteral("1413us"), QStringLiteral("--stable-for"),
                                QStringLiteral("1")};
    EXPECT_EQ(run(QStringList{QStringLiteral("calibrate")} + common + QStringList{"--write"}).first,
              0);
    EXPECT_EQ(run(QStringList{QStringLiteral("check")} + common).first, 0);
    const auto [status, out] = run({QStringLiteral("log"), QStringLiteral("--json")});
    EXPECT_EQ(status, 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject check = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject calibration = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(check.value("operation").toString(), QStringLiteral("Ověření v kalibračním roztoku"));
    EXPECT_EQ(check.value("outcome").toString(), QStringLiteral("done"));
    EXPECT_FALSE(check.value("result").toObject().isEmpty());
    EXPECT_EQ(calibration.value("operation").toString(),
              QStringLiteral("Kalibrace v kalibračním roztoku"));
    EXPECT_EQ(calibration.value("outcome").toString(), QStringLiteral("done"));
    EXPECT_FALSE(calibration.value("result").toObject().isEmpty());
}
