// The configuration file from the main window's "Soubor" menu, on the real widgets against the
// simulator: save, compare, restore, the service report and its PDF.
#include "configdialogs.h"
#include "configjson.h"
#include "configrig.h"
#include "configurationmenu.h"
#include "featuremenus.h"
#include "portmapping.h"
#include "settingsreport.h"
#include "toolrig.h"
#include "ui_comparedialog.h"
#include "ui_reportdialog.h"
#include "ui_restoredialog.h"
#include "whenmodal.h"
#include "windows1250.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

using tk4::ConfigGroup;

// The text of a PDF, by pdftotext from poppler-utils.
QString pdfText(const QString &path)
{
    // The "-" argument sends the text to standard output, so nothing is written beside the PDF.
    // waitForFinished also returns false when the program could not be started, so a machine
    // without it ends in the failure below and not in a hang.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils, scripts/install-deps.sh) did not run: "
                      << p.errorString().toStdString();
        // ADD_FAILURE does not leave the function. The caller goes on with an empty text, and its
        // own contains checks then fail as well.
        return {};
    }
    // Ligatures ("ﬁ") as their letters; the spacing of the layout left out.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

// The words of a PDF's first page with their left edge and top, by pdftotext -bbox.
struct PdfWord
{
    // pdftotext splits at white space, so "25.0 °C" arrives as two words, each with its own
    // position.
    QString text;
    double x = 0, y = 0;
};
QList<PdfWord> pdfWords(const QString &path)
{
    // Same call as in pdfText, but with -bbox, which gives each word as an XML element with its
    // box in points, measured from the top left corner of the page.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext -bbox did not run";
        return {};
    }
    QList<PdfWord> out;
    // Captures 1 and 2 are the left edge and the top, capture 3 the word itself. The pattern
    // relies on xMin and yMin being the first two attributes, in that order.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        out << PdfWord{m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()};
    }
    return out;
}

// Writes the note where the transmitter keeps it, EEPROM cells 512 to 571, directly into the
// simulator and so without an entry in the request log.
void setNote(tk4sim::Transmitter &tx, const QString &note)
{
    // Windows-1250 has one byte a character, so "Kotelna" gives 7 bytes and 53 spaces. The padding
    // overwrites the rest of an earlier, longer note. leftJustified does not cut a longer text;
    // the loop simply stops after 60 bytes.
    const QByteArray bytes = tk4::encodeWindows1250(note).leftJustified(60, ' ');
    for (int i = 0; i < 60; ++i)
        tx.setEeprom(512 + i, quint8(bytes[i]));
}

// What the factory image and the liquid of the rigs give, as the report shows it.
void expectFactoryReport(const QString &text)
{
    // The parts are looked for one by one, in no order and without regard to where they stand.
    // Callers must have set the technician, the site, the date and the note named here, and
    // pureLiquid must have run for the last readings.
    for (const char *part : {"Protokol o nastavení převodníku vodivosti TK4",
                             "Jan Novák",
                             "ČOV Brno-Modřice",
                             "11. 6. 2024",
                             "Čerpací stanice Sever",
                             "Počátek měřicího rozsahu QL",
                             "0 µS",
                             "Konec měřicího rozsahu QH",
                             "2000 µS",
                             "Teplotní čidlo",
                             "Pt1000",
                             "Teplotní koeficient kapaliny",
                             "2 %/°C",
                             "Mez sepnutí",
                             "1500 µS",
                             "Mez rozepnutí",
                             "1400 µS",
                             "Zpoždění sepnutí",
                             "5 s",
                             "Kalibrace nuly 0 µS",
                             "Kompenzace polarizace elektrod",
                             "vypnuta",
                             "Rvod",
                             "1000 Ω",
                             "Teplota",
                             "25.0 °C",
                             "Vodivost po tepl. kompenzaci",
                             "1000 µS",
                             "Podpis technika"}) {
        // The wanted text goes through the same steps as the PDF's: KC turns the micro sign into
        // the Greek mu and the ohm sign into omega, and the spaces go. "1000 Ω" is thus compared
        // as "1000Ω" whichever code points the font gave back.
        const QString wanted =
            QString::fromUtf8(part).normalized(QString::NormalizationForm_KC).remove(' ');
        EXPECT_TRUE(text.contains(wanted)) << part << "\n" << text.toStdString();
    }
}

void pureLiquid(tk4sim::Transmitter &tx)
{
    // Works on a copy of the liquid already set and changes two members, so the conductance stays
    // as the rig gave it. At 25 °C the report is expected to show 1000 µS after compensation too.
    tk4sim::Liquid liquid = tx.liquid();
    liquid.leakConductance = 0; // 1000 µS through a cell of 1: 1000 Ω
    liquid.temperature = 25.0;
    tx.setLiquid(liquid);
}

TEST(Report, PdfHoldsTheValues)
{
    ConfigRig rig;
    pureLiquid(rig.tx());
    setNote(rig.tx(), QStringLiteral("Čerpací stanice Sever"));
    // The port is passed as ready text and printed as it stands, so it need not be the port the
    // rig really uses.
    const tk4::ReportReading reading =
        tk4::readReport(rig.link, rig.feedback, QStringLiteral("COM3 (/dev/ttyUSB0)"));
    ASSERT_TRUE(reading.values.ok());
    QTemporaryDir dir;
    const QString pdf = dir.filePath("protokol.pdf");
    tk4::ReportInput input;
    input.technician = QStringLiteral("Jan Novák");
    input.site = QStringLiteral("ČOV Brno-Modřice");
    input.date = QDate(2024, 6, 11);
    // saveReportPdf returns the error text, and an empty string means success.
    ASSERT_EQ(tk4::saveReportPdf(reading, input, pdf), QString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    const QString text = pdfText(pdf);
    expectFactoryReport(text);
    EXPECT_TRUE(text.contains("COM3(/dev/ttyUSB0)"));

    // A place that cannot be written leaves no file.
    const QString error = tk4::saveReportPdf(reading, input, pdf + "/x.pdf");
    EXPECT_TRUE(error.contains("nelze uložit")) << error.toStdString();
}

TEST(Report, ValuesStandInOneColumnWithUnitsBesideAndThePortAtTheFoot)
{
    ConfigRig rig;
    pureLiquid(rig.tx());
    setNote(rig.tx(), QStringLiteral("Kotelna"));
    const tk4::ReportReading reading =
        tk4::readReport(rig.link, rig.feedback, QStringLiteral("COM3 (/dev/ttyUSB0)"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("protokol.pdf");
    // The site is left empty on purpose, for the sentence checked at the end. The protocol number
    // is given here by hand; the dialog assigns it by itself in the Menu tests.
    tk4::ReportInput input;
    input.technician = QStringLiteral("Jan Novák");
    input.date = QDate(2024, 6, 11);
    input.protocolNumber = QStringLiteral("2024-0042");
    ASSERT_EQ(tk4::saveReportPdf(reading, input, pdf), QString());
    const QList<PdfWord> words = pdfWords(pdf);
    // Takes the first word that matches exactly, in the order pdftotext lists them. A missing word
    // is reported and yields position 0, 0, so the remaining checks still run.
    auto first = [&](const QString &text) {
        for (const PdfWord &w : words) {
            if (w.text == text)
                return w;
        }
        ADD_FAILURE() << "no word " << text.toStdString();
        return PdfWord{};
    };
    // A value of each block: the transmitter's note, the sensor, the temperature.
    const double column = first("Kotelna").x;
    // Half a point of tolerance allows for rounding in the PDF, yet is far less than the width of
    // a digit, so a right-aligned or shifted value would be noticed.
    EXPECT_NEAR(first("Pt1000").x, column, 0.5);
    EXPECT_NEAR(first("25.0").x, column, 0.5);
    EXPECT_NEAR(first("2000").x, column, 0.5);
    // Each unit right beside its number, in a column of its own.
    const PdfWord celsius = first("°C");
    // Equal tops mean the same row: this "°C" belongs to the 25.0 and not to another line.
    EXPECT_NEAR(celsius.y, first("25.0").y, 0.5);
    EXPECT_NEAR(first("%/°C").x, celsius.x, 0.5);
    EXPECT_LT(celsius.x - column, 60.0); // points: beside it, not across the page

    // The page number and the PC's port below everything else, in the foot.
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("1/1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Čísloprotokolu:2024-0042"));
    // y grows downwards, so the greater value is the lower one on the page.
    EXPECT_GT(first("Port").y, first("Převzal").y);
    EXPECT_TRUE(text.contains("Portpočítače:COM3(/dev/ttyUSB0)"));
    // No site: no empty place in the sentence.
    EXPECT_TRUE(text.contains("zkontroloval:JanNovák,11.6.2024")) << text.toStdString();
}

TEST(Report, SilentTransmitterAsksOnceWhetherToReadOn)
{
    ConfigRig rig;
    rig.sim.addFault(makeFault(tk4sim::FaultKind::Silence));
    // The answers are prepared before the call because the question comes up in the middle of
    // reading. False means not to read on.
    rig.dialogs.answers = {false};
    const tk4::ReportReading reading =
        tk4::readReport(rig.link, rig.feedback, QStringLiteral("COM1"));
    EXPECT_EQ(rig.dialogs.messages, QStringList{"Chyba komunikace"});
    ASSERT_EQ(rig.dialogs.questions.size(), 1);
    EXPECT_TRUE(rig.dialogs.questions[0].startsWith("Převodník neodpověděl při čtení skupiny „"))
        << rig.dialogs.questions[0].toStdString();
    EXPECT_EQ(rig.sim.requestLog().size(), 3); // the first request's three attempts, no more
    EXPECT_FALSE(tk4::reportHasContent(reading));
    // After the refusal the groups not yet tried are not left blank: the note, for one, carries
    // the problem "cancelled", which tells it from a group that was asked and stayed silent.
    EXPECT_EQ(reading.configuration.problem(ConfigGroup::Note)->key, "cancelled");

    // Yes reads on: the next silent groups give their messages, with no further question.
    ConfigRig yes;
    yes.sim.addFault(makeFault(tk4sim::FaultKind::Silence));
    yes.dialogs.answers = {true};
    tk4::readReport(yes.link, yes.feedback, QStringLiteral("COM1"));
    EXPECT_EQ(yes.dialogs.questions.size(), 1);
    EXPECT_GT(yes.dialogs.messages.size(), 1);
}

TEST(Report, DecimalSeparatorIsTheSystems)
{
    // A default-constructed QLocale is a copy of the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    ConfigRig rig;
    pureLiquid(rig.tx());
    const tk4::ReportReading reading =
        tk4::readReport(rig.link, rig.feedback, QStringLiteral("COM1"));
    tk4::ReportInput input;
    input.date = QDate(2024, 6, 11);
    const QString html = tk4::reportHtml(reading, input);
    // The default locale holds for the whole process. It is restored before the checks, since the
    // other tests expect "25.0" with a point.
    QLocale::setDefault(before);
    EXPECT_TRUE(html.contains("<b>25,0</b>")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>25.0</b>"));
}

// Fixture with the real main window and its configuration menu on top of the simulator. The file
// choosers are replaced by functions that return paths in a temporary folder, so no file dialog
// opens. A test registers its whenModal handlers and scripted answers first and triggers the
// action afterwards, because the action returns only when its dialogs are closed.
class Menu : public testing::Test
{
protected:
    // A handler whose dialog never opened would take its expectations with it unnoticed, so each
    // test ends by checking that none is still waiting.
    void TearDown() override { expectNoModalPending(); }
    // The menu is built from the windows in tool, so tool must stay declared before menu: members
    // are initialised in the order of their declaration.
    Menu() : menu(tk4::installConfigurationMenu(tool.mainWindow, tool.portWindow))
    {
        // Tests with a silent transmitter wait this time out on each attempt, so it sets how long
        // they run.
        tool.link.setResponseTimeout(150);
        // The lambda reads path when it is called, not now, so path may be set further down, and a
        // test could still change it.
        menu->chooseSaveFile = [this](const QString &) {
            ++chooserCalls;
            return path;
        };
        // A copy of the same function: saving and opening use one path and one counter. The PDF
        // chooser is not counted.
        menu->chooseOpenFile = menu->chooseSaveFile;
        menu->choosePdfFile = [this] { return dir.filePath("protokol.pdf"); };
        path = dir.filePath("kotelna.json");
    }

    tk4sim::Transmitter &tx() { return tool.sim.transmitter(); }
    // Saves the transmitter's present state through the menu. Tests change the simulator after
    // this call, so the file holds the old values and the transmitter the new ones.
    void saveFile()
    {
        tool.dialogs.answers = {false}; // without the EEPROM image
        menu->saveAction()->trigger();
        ASSERT_TRUE(QFile::exists(path));
        // From here the log, the messages and the questions hold just what the test itself causes,
        // so it can check counts and look for writes without the save's own traffic.
        tool.sim.clearLog();
        tool.dialogs.messages.clear();
        tool.dialogs.questions.clear();
    }

    ToolRig tool;
    tk4::ConfigurationMenu *menu;
    QTemporaryDir dir;
    QString path;
    int chooserCalls = 0;
};

TEST_F(Menu, FileMenuHoldsTheFourActions)
{
    // The separator is an action too, with an empty text; it is the fifth entry among the four
    // real ones.
    QStringList texts;
    for (QAction *a : tool.mainWindow.fileMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"&Uložit konfiguraci…", "&Porovnat s převodníkem…",
                                  "&Obnovit z konfigurace…", "", "Protokol o &nastavení…"}));
}

TEST_F(Menu, SaveLocksTheWindowAndWritesTheFile)
{
    // The lock is looked at after each exchange, while the save is still running. Equal counts at
    // the end mean that no exchange found the window unlocked.
    int lockedExchanges = 0, exchanges = 0;
    QObject::connect(&tool.link, &tk4::DeviceLink::exchangeFinished, [&] {
        ++exchanges;
        lockedExchanges += tool.mainWindow.isOperationRunning() && tool.allLocked(true);
    });
    tool.dialogs.answers = {false};
    menu->saveAction()->trigger();
    // value(0) gives an empty string if nothing was asked, so the check fails instead of reading
    // past the end. left(40) keeps the fixed beginning up to the bracket and leaves out what
    // follows in it.
    EXPECT_EQ(tool.dialogs.questions.value(0).left(40), "Uložit do souboru i celou paměť EEPROM (");
    EXPECT_EQ(exchanges, 16);
    EXPECT_EQ(lockedExchanges, exchanges);
    EXPECT_TRUE(tool.allLocked(false));
    EXPECT_EQ(tool.mainWindow.transferBar->value(), 100);
    EXPECT_EQ(tool.dialogs.messages,
              QStringList{QStringLiteral("Konfigurace uložena do souboru „%1“.").arg(path)});
    const tk4::ConfigurationLoad load = tk4::loadConfigurationFile(path);
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    EXPECT_EQ(load.configuration->port, QStringLiteral("COM1 (%1)").arg(tool.sim.linkPath()));
    // The file keeps the limit in siemens as a float: 0.0015 S is the 1500 µS that the report
    // prints as "Mez sepnutí".
    EXPECT_EQ(load.configuration->comparator.value->setting.onLimitS, 0.0015f);
}

TEST_F(Menu, RefusedWhileAnotherOperationRuns)
{
    // The four actions are triggered from inside a running operation. Had one gone ahead, it would
    // have left a trace in the chooser count, the questions or the request log.
    tool.mainWindow.runOperation([&] {
        for (QAction *a : {menu->saveAction(), menu->compareAction(), menu->restoreAction(),
                           menu->reportAction()})
            a->trigger();
    });
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
    EXPECT_TRUE(tool.sim.requestLog().isEmpty());
}

TEST_F(Menu, CompareShowsTheDifferences)
{
    saveFile();
    // Address 92 holds the liquid's temperature coefficient: the file has 2 %/°C, the transmitter
    // now 3.
    tx().setEepromFloat(92, 3.0f);
    setNote(tx(), QStringLiteral("Jiný převodník"));
    QStringList states, different;
    bool boldDifferences = true;
    // The handler only collects; most checks follow after the trigger, where the dialog is gone.
    // The columns are the name, the value in the file, the value in the transmitter and the state.
    whenModal<tk4::CompareDialog>([&](tk4::CompareDialog *d) {
        QTableWidget *t = d->ui->table;
        for (int r = 0; r < t->rowCount(); ++r) {
            states << t->item(r, 3)->text();
            if (t->item(r, 3)->text() == "liší se") {
                different << t->item(r, 0)->text() + ": " + t->item(r, 1)->text() + " / " +
                                 t->item(r, 2)->text();
                boldDifferences = boldDifferences && t->item(r, 1)->font().bold();
            }
        }
        // The picture is taken just when the variable names a folder; otherwise the test leaves
        // nothing behind.
        const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            d->resize(760, 600);
            d->grab().save(QDir(shots).filePath("compare-table.png"));
        }
        // The filter hides rows and does not remove them, so rowCount stays the same and the
        // visible rows have to be counted one by one: the coefficient and the note.
        d->ui->onlyDifferences->setChecked(true);
        int shown = 0;
        for (int r = 0; r < t->rowCount(); ++r)
            shown += !t->isRowHidden(r);
        EXPECT_EQ(shown, 2);
        d->reject();
    });
    menu->compareAction()->trigger();
    EXPECT_EQ(states.size(), 19);
    // 17 equal rows and the 2 changed ones make up the 19, so no row has a third state.
    EXPECT_EQ(states.count("shoda"), 17);
    EXPECT_EQ(different, QStringList({"Teplotní koeficient kapaliny: 2 %/°C / 3 %/°C",
                                      "Uživatelská poznámka:  / Jiný převodník"}));
    EXPECT_TRUE(boldDifferences);
    // Command 114 is the write. The comparison may read as much as it likes but must leave the
    // transmitter as it was.
    for (const auto &e : tool.sim.requestLog())
        EXPECT_NE(e.command, 114) << "the compare wrote to the transmitter";
}

TEST_F(Menu, BadFileIsRefusedBeforeAnythingIsSent)
{
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The text breaks off inside "groups" with two braces open, as a file cut short in copying
    // would. Format and version are in order, so it is the missing end that has to be found.
    bad.write("{\"format\": \"tk4-konf-configuration\", \"version\": 1, \"groups\": {");
    bad.close();
    menu->compareAction()->trigger();
    menu->restoreAction()->trigger();
    ASSERT_EQ(tool.dialogs.messages.size(), 2);
    EXPECT_TRUE(tool.dialogs.messages[0].contains("Soubor je neúplný"))
        << tool.dialogs.messages[0].toStdString();
    // Both actions give the same message for the same file. With the request log empty, the
    // restore too must have refused before its first request.
    EXPECT_EQ(tool.dialogs.messages[0], tool.dialogs.messages[1]);
    EXPECT_TRUE(tool.sim.requestLog().isEmpty());
}

TEST_F(Menu, RestoreWritesTheTickedGroupsAndComparesAgain)
{
    saveFile();
    tx().setEepromFloat(92, 3.0f);    // coefficient: ticked by default
    tx().setEepromFloat(1132, 0.75f); // probe constant: not ticked by default
    std::map<ConfigGroup, bool> ticked;
    QString title, summary;
    // The default ticks are noted before the handler changes any of them. Without the two groups
    // unticked below, the coefficient, the comparator and the note remain to be written.
    whenModal<tk4::RestoreDialog>([&](tk4::RestoreDialog *d) {
        for (ConfigGroup g : tk4::AllConfigGroups)
            ticked[g] = d->checkBox(g)->isChecked();
        d->checkBox(ConfigGroup::Configuration)->setChecked(false);
        d->checkBox(ConfigGroup::Polarization)->setChecked(false);
        QTest::mouseClick(d->ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // The comparison opens once the restore dialog has closed, so its handler is registered
        // from within this one. Registering both beforehand would not show that they come in this
        // order.
        whenModal<tk4::CompareDialog>([&](tk4::CompareDialog *c) {
            title = c->windowTitle();
            summary = c->ui->summaryLabel->text();
            c->reject();
        });
    });
    tool.dialogs.answers = {true}; // the one confirmation
    menu->restoreAction()->trigger();
    // By default everything is ticked except the probe constant and the zero calibration, which
    // have to be chosen by hand.
    EXPECT_EQ(ticked, (std::map<ConfigGroup, bool>{{ConfigGroup::Configuration, true},
                                                   {ConfigGroup::Polarization, true},
                                                   {ConfigGroup::ProbeConstant, false},
                                                   {ConfigGroup::LiquidCoefficient, true},
                                                   {ConfigGroup::Comparator, true},
                                                   {ConfigGroup::ZeroCalibration, false},
                                                   {ConfigGroup::Note, true}}));
    ASSERT_EQ(tool.dialogs.questions.size(), 1);
    // The confirmation names each group with the value from the file, 2 %/°C, not the 3 now in the
    // transmitter. The unticked probe constant must not appear in it.
    EXPECT_TRUE(tool.dialogs.questions[0].contains("• Teplotní koeficient kapaliny: Teplotní "
                                                   "koeficient kapaliny 2 %/°C"));
    EXPECT_FALSE(tool.dialogs.questions[0].contains("K_sondy"));
    EXPECT_EQ(title, "Porovnání po obnovení");
    EXPECT_TRUE(summary.startsWith("Obnovení dokončeno. Zapsáno: Teplotní koeficient kapaliny, "
                                   "Mezní komparátor, Uživatelská poznámka."))
        << summary.toStdString();
    // Only the probe constant, left out, still differs: stored, and in use since the resets.
    EXPECT_TRUE(summary.contains("Shodných: 17, rozdílných: 2")) << summary.toStdString();
    // The coefficient is back at the file's 2, while the probe constant keeps the 0.75 set above:
    // an unticked group is not touched even where it differs.
    EXPECT_EQ(tx().eepromFloat(92), 2.0f);
    EXPECT_EQ(tx().eepromFloat(1132), 0.75f);
    EXPECT_TRUE(tool.allLocked(false));
}

// A transmitter whose range start equals its end (-0 and +0): its file compares equal, and
// the restore offers every group but the range, which says why.
TEST_F(Menu, EqualRangeFileComparesAndRestoresWithoutItsRange)
{
    // Addresses 60 and 64 are the start and the end of the range. The two zeros are equal as
    // numbers but differ in the sign bit, so a comparison of bytes would take this for a real
    // range.
    tx().setEepromFloat(60, -0.0f);
    tx().setEepromFloat(64, 0.0f);
    saveFile();
    QStringList states;
    whenModal<tk4::CompareDialog>([&](tk4::CompareDialog *d) {
        for (int r = 0; r < d->ui->table->rowCount(); ++r)
            states << d->ui->table->item(r, 3)->text();
        d->reject();
    });
    menu->compareAction()->trigger();
    EXPECT_TRUE(tool.dialogs.messages.isEmpty()) << tool.dialogs.messages.join('\n').toStdString();
    EXPECT_EQ(states.size(), 19);
    EXPECT_EQ(states.count("shoda"), 19);

    // Something must differ for the restore to show its effect; the range itself cannot serve
    // here.
    tx().setEepromFloat(92, 3.0f);
    // Both start as true, the opposite of what is expected, so the checks fail if the handler
    // never ran.
    bool rangeEnabled = true, rangeTicked = true;
    QString rangeText, summary;
    whenModal<tk4::RestoreDialog>([&](tk4::RestoreDialog *d) {
        QCheckBox *range = d->checkBox(ConfigGroup::Configuration);
        rangeEnabled = range->isEnabled();
        rangeTicked = range->isChecked();
        rangeText = range->text();
        QTest::mouseClick(d->ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        whenModal<tk4::CompareDialog>([&](tk4::CompareDialog *c) {
            summary = c->ui->summaryLabel->text();
            c->reject();
        });
    });
    tool.dialogs.answers = {true};
    menu->restoreAction()->trigger();
    EXPECT_FALSE(rangeEnabled);
    EXPECT_FALSE(rangeTicked);
    EXPECT_EQ(rangeText, "Měřicí rozsah, kompenzace a čidlo (počátek a konec měřicího rozsahu "
                         "jsou v souboru stejné, takový rozsah zápis konfigurace odmítá)");
    // The polarization stays in the list, unlike the range: one refused group does not hold back
    // the others.
    EXPECT_TRUE(summary.startsWith("Obnovení dokončeno. Zapsáno: Kompenzace polarizace elektrod, "
                                   "Teplotní koeficient kapaliny, Mezní komparátor, Uživatelská "
                                   "poznámka."))
        << summary.toStdString();
    EXPECT_EQ(tx().eepromFloat(92), 2.0f);
    // The final comparison reads the range as well, so the address alone proves nothing; it is a
    // write to it that must not occur.
    for (const auto &e : tool.sim.requestLog())
        EXPECT_FALSE(e.command == 114 && e.address == 60) << "the range was written";
}

// A coefficient cell that does not keep the write: the restore's result says that the
// transmitter holds otherwise, and in which group.
TEST_F(Menu, RestoreWhoseReadBackDiffersSaysWhichGroup)
{
    saveFile();
    tx().setEepromFloat(92, 3.0f);
    // Until the first write the cell is left alone, so the reads before it see the 3 set above in
    // the ordinary way.
    bool written = false;
    QObject scope; // the connection ends with the test
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &scope,
                     [&](const tk4sim::RequestLogEntry &e) {
                         // On a read of address 92 that follows the write, the cell is put back to
                         // 3 before the answer goes out. The transmitter accepts the 2 and then
                         // reads back 3, like a worn memory cell.
                         if (e.command == 114 && e.address == 92)
                             written = true;
                         else if (e.command == 113 && e.address == 92 && written)
                             tx().setEepromFloat(92, 3.0f);
                     });
    QString summary;
    whenModal<tk4::RestoreDialog>([&](tk4::RestoreDialog *d) {
        // Just the coefficient is ticked, so the group named in the result can come from nowhere
        // else.
        for (ConfigGroup g : tk4::AllConfigGroups)
            d->checkBox(g)->setChecked(g == ConfigGroup::LiquidCoefficient);
        QTest::mouseClick(d->ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        whenModal<tk4::CompareDialog>([&](tk4::CompareDialog *c) {
            summary = c->ui->summaryLabel->text();
            c->reject();
        });
    });
    tool.dialogs.answers = {true};
    menu->restoreAction()->trigger();
    // Without this check the failure text could also stem from a restore that never reached the
    // write.
    ASSERT_TRUE(written);
    EXPECT_FALSE(summary.contains("Obnovení dokončeno")) << summary.toStdString();
    // The result tells the two things apart: the group was written, and yet what was read
    // afterwards is not what the file holds.
    EXPECT_TRUE(summary.startsWith("Obnovení se nezdařilo.\nZapsáno: Teplotní koeficient "
                                   "kapaliny.\nPřevodník po zápisu drží jiné hodnoty než soubor: "
                                   "Teplotní koeficient kapaliny."))
        << summary.toStdString();
    EXPECT_TRUE(tool.allLocked(false));
}

TEST_F(Menu, ReportReadsAndSavesItsPdf)
{
    // The number last given out lives in the tool's settings and may be left from earlier tests,
    // so the test counts from it. A missing entry reads as 0.
    const int firstNumber = tk4::openToolSettings()->value("Report/LastProtocolNumber").toInt();
    pureLiquid(tx());
    setNote(tx(), QStringLiteral("Čerpací stanice Sever"));
    bool previewOpened = false;
    whenModal<tk4::ReportDialog>([&](tk4::ReportDialog *d) {
        EXPECT_EQ(d->ui->dateEdit->date(), QDate::currentDate());
        // There is nothing to save before the first read, so the button is still disabled.
        EXPECT_FALSE(d->ui->pdfButton->isEnabled());
        d->ui->technicianEdit->setText("Jan Novák");
        d->ui->siteEdit->setText("ČOV Brno-Modřice");
        d->ui->dateEdit->setDate(QDate(2024, 6, 11));
        QTest::mouseClick(d->ui->readButton, Qt::LeftButton);
        d->ui->companyEdit->setText("Servis Vodivost s.r.o.");
        d->ui->customerEdit->setText("Vodárny a kanalizace Brno");
        d->ui->measuringPointEdit->setText("Nátok na ČOV, sonda 2");
        EXPECT_TRUE(d->ui->preview->toPlainText().contains("Jan Novák"));
        EXPECT_EQ(d->ui->statusLabel->text(), "Převodník přečten.");
        QTest::mouseClick(d->ui->pdfButton, Qt::LeftButton);
        // This handler runs when the outer one has already returned, so it takes d by value. It
        // closes the preview first and then the report dialog under it, which lets the trigger
        // below return.
        whenModal<QPrintPreviewDialog>([&previewOpened, d](QPrintPreviewDialog *p) {
            previewOpened = true;
            p->reject();
            d->reject();
        });
        // The click is put off to the event loop. A direct click would run the preview's own loop
        // inside this handler and keep it from returning.
        QTimer::singleShot(0, d->ui->previewButton, [d] { d->ui->previewButton->click(); });
    });
    menu->reportAction()->trigger();
    EXPECT_TRUE(previewOpened);
    const QString text = pdfText(dir.filePath("protokol.pdf"));
    // The year comes from the report's date and not from today; the number is padded to four
    // digits. If the last one was 41, this looks for "2024-0042".
    EXPECT_TRUE(text.contains(
        QStringLiteral("Čísloprotokolu:2024-%1").arg(firstNumber + 1, 4, 10, QChar('0'))))
        << text.toStdString();
    expectFactoryReport(text);
    EXPECT_TRUE(text.contains(QStringLiteral("COM1(%1)").arg(tool.sim.linkPath())));
    const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // QFile::copy does not overwrite, so the picture of an earlier run has to go first.
        QFile::remove(QDir(shots).filePath("report.pdf"));
        QFile::copy(dir.filePath("protokol.pdf"), QDir(shots).filePath("report.pdf"));
    }
}

TEST_F(Menu, ReportNumbersEachReportAndRemembersWhatWasTypedForTheTransmitter)
{
    setNote(tx(), QStringLiteral("Čerpací stanice Sever"));
    QStringList numbers;
    // One whole report: open the dialog, read, let the test fill or check the fields, save, note
    // the number, close. fill runs after the read, because the remembered fields depend on which
    // transmitter was read.
    auto report = [&](const std::function<void(tk4::ReportDialog *)> &fill) {
        whenModal<tk4::ReportDialog>([&](tk4::ReportDialog *d) {
            QTest::mouseClick(d->ui->readButton, Qt::LeftButton);
            fill(d);
            EXPECT_TRUE(
                d->ui->preview->toPlainText().contains("přidělí se při tisku nebo uložení"));
            // Before the first save the preview still says that the number will be assigned.
            // Saving the same report twice must not use up a second number.
            QTest::mouseClick(d->ui->pdfButton, Qt::LeftButton);
            QTest::mouseClick(d->ui->pdfButton, Qt::LeftButton); // the same report again
            numbers << d->input().protocolNumber;
            d->reject();
        });
        menu->reportAction()->trigger();
    };
    report([](tk4::ReportDialog *d) {
        d->ui->companyEdit->setText("Servis Vodivost s.r.o.");
        d->ui->customerEdit->setText("Vodárny Brno");
        d->ui->measuringPointEdit->setText("Nádrž 3");
        d->ui->serialNumberEdit->setText("TK4-0815");
    });
    // Nothing is typed this time: the fields must come back by themselves after the read. The
    // firmware was never filled in, so it stays empty.
    report([](tk4::ReportDialog *d) {
        EXPECT_EQ(d->ui->companyEdit->text(), "Servis Vodivost s.r.o.");
        EXPECT_EQ(d->ui->customerEdit->text(), "Vodárny Brno");
        EXPECT_EQ(d->ui->measuringPointEdit->text(), "Nádrž 3");
        EXPECT_EQ(d->ui->serialNumberEdit->text(), "TK4-0815");
        EXPECT_EQ(d->ui->firmwareEdit->text(), "");
    });
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(numbers.size(), 2);
    const QStringList a = numbers[0].split('-'), b = numbers[1].split('-');
    EXPECT_EQ(a.value(0).toInt(), QDate::currentDate().year());
    // The first report was saved twice, and yet the second one gets the very next number: 0042 is
    // followed by 0043.
    EXPECT_EQ(b.value(1).toInt(), a.value(1).toInt() + 1); // one number a report, growing
    // Both reports went to the same path, so this is the second one's PDF. Its words were typed
    // only in the first report and thus come from what was remembered.
    const QString text = pdfText(dir.filePath("protokol.pdf"));
    for (const char *part : {"ServisVodivosts.r.o.", "VodárnyBrno", "Nádrž3", "TK4-0815"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;

    // Another transmitter: nothing of the first one's, the company stays.
    setNote(tx(), QStringLiteral("Kotelna"));
    // Just the note has changed, and that is enough to count as another transmitter. The company
    // belongs to whoever writes the report and is kept regardless of it.
    report([](tk4::ReportDialog *d) {
        EXPECT_EQ(d->ui->companyEdit->text(), "Servis Vodivost s.r.o.");
        EXPECT_EQ(d->ui->customerEdit->text(), "");
    });
}

TEST_F(Menu, ReportOfASilentTransmitterCannotBePrinted)
{
    tool.sim.addFault(makeFault(tk4sim::FaultKind::Silence));
    // The answer to whether to read on after the first silent group. Refusing leaves a reading
    // without content, and the three outputs must stay disabled for it.
    tool.dialogs.answers = {false};
    whenModal<tk4::ReportDialog>([&](tk4::ReportDialog *d) {
        QTest::mouseClick(d->ui->readButton, Qt::LeftButton);
        EXPECT_EQ(d->ui->statusLabel->text(), "Z převodníku se nepodařilo nic přečíst.");
        for (QPushButton *b : {d->ui->previewButton, d->ui->printButton, d->ui->pdfButton})
            EXPECT_FALSE(b->isEnabled());
        d->reject();
    });
    menu->reportAction()->trigger();
    EXPECT_EQ(tool.dialogs.questions.size(), 1);
}

} // namespace
