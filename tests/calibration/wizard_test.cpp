// The wizard end to end on the real widgets against the simulator: the calibration with its
// write and the certificate's PDF read back, the check, and the faults with their Czech
// messages. With TK4_SCREENSHOT_DIR set, each page and the certificate are saved there.
#include "calibrationwizard.h"
#include "featuremenus.h"
#include "logbook.h"
#include "portmapping.h"
#include "registerfixture.h"
#include "toolrig.h"
#include "trendwindow.h"
#include "windows1250.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace {

using tk4::CalibrationWizard;

// Runs pdftotext and returns the PDF's text with every blank taken out, so expected strings are
// written without spaces. If the tool fails, the result is empty and the checks on the text fail
// as well.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // waitForFinished() is also false when the program could not be started, so a machine without
    // pdftotext lands here and not in a wait of 30 s.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils) did not run: " << p.errorString().toStdString();
        return {};
    }
    // The order matters: form KC first turns ligatures into plain letters and no-break spaces into
    // ordinary ones, which \s then matches. It also turns the micro sign into the Greek mu, so a
    // string expected from the PDF must not contain "µ" as typed elsewhere here.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

// Takes its own copy, since remove() changes the string in place; the caller's text stays as it
// was. Both sides of a comparison must be squeezed, or the expected one typed without blanks.
QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// A label's rich text as read: no tags, no blanks, a decimal comma.
QString labelText(const QLabel *label)
{
    // Each full stop becomes a comma, not just the decimal one, so an expected string must have
    // commas in all those places: "5.000 µS" and "5,000 µS" both come out as "5,000µS".
    return squeezed(label->text().remove(QRegularExpression(QStringLiteral("<[^>]*>"))))
        .replace(QLatin1Char('.'), QLatin1Char(','));
}

// Steps run in order, each once its condition holds (checked every 20 ms from the event
// loop, also inside the wizard's readings).
class Script
{
public:
    // The condition is polled and may be called many times, so it should only look; the one
    // exception is the first step, which also fills in the test's wizard pointer. The action runs
    // once at most.
    struct Step
    {
        std::function<bool()> when;
        std::function<void()> then;
    };
    // Build the script before triggering the menu action: trigger() does not return until the
    // wizard is closed, and it is the wizard's own event loop that lets this timer fire.
    explicit Script(QList<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        m_sinceStep.start();
        // The lambda holds this without a context object; the connection ends with m_timer, which
        // is a member, so it cannot outlive the script.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // An action may itself run the event loop, for example while a click waits for
            // readings, and the timer then fires inside it. m_inStep keeps the next step from
            // starting in the middle of the present one; such a tick also skips the time limit
            // below.
            if (m_next >= m_steps.size() || m_inStep) {
                return;
            }
            if (m_steps[m_next].when()) {
                m_inStep = true;
                // The index moves on before the action runs, so reached() already counts a step
                // that has only begun, and an action that opens a nested event loop never sees its
                // own step as the next one.
                const auto then = m_steps[m_next++].then;
                then();
                m_inStep = false;
                // The 60 s are counted from the end of the last action, so a long action does not
                // use up the time of the step after it.
                m_sinceStep.restart();
            } else if (m_sinceStep.elapsed() > 60000) {
                // A step that never comes: the test fails instead of hanging.
                ADD_FAILURE() << "step " << m_next + 1 << " did not come within 60 s";
                // Going to the end stops the polling. finished() is true from then on, so it is
                // the failure recorded above that fails the test.
                m_next = m_steps.size();
                // Closing the modal window is what lets the test's trigger() return.
                if (QWidget *w = QApplication::activeModalWidget())
                    w->close();
            }
        });
        m_timer.start();
    }
    // True as soon as the last action has begun. It is false when the wizard closed early and the
    // remaining steps never had their turn.
    bool finished() const { return m_next >= m_steps.size(); }
    // The index of the next step, from 0; the tests print it plus 1. With two steps begun it is 2,
    // and the message says "stopped before step 3".
    qsizetype reached() const { return m_next; }

private:
    QList<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_sinceStep;
    qsizetype m_next = 0;
    bool m_inStep = false;
};

// Null while no modal window is open and also when the modal window is of another class, so a
// first step that polls this waits for the wizard itself.
CalibrationWizard *openWizard()
{
    return qobject_cast<CalibrationWizard *>(QApplication::activeModalWidget());
}

// Does nothing unless the variable is set, so the steps can call it freely without changing an
// ordinary run.
void shot(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // A label that has just got a longer text is laid out again first: nothing cut off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// "Sonda na vzduchu": the stored zero kept after its question.
Script::Step keepZeroStep(CalibrationWizard *&w, ScriptedDialogs &dialogs, bool active = true)
{
    // The wizard pointer is captured by reference because it is still null when the step list is
    // built; the first step sets it later. With active false the condition holds at once and the
    // action does nothing, so one step list serves cases that never get to this page.
    return {[&w, active] {
                return !active || (w && w->currentId() == CalibrationWizard::ZeroPage &&
                                   !w->isRunning() && w->zeroPage->keepZeroButton->isEnabled());
            },
            [&w, &dialogs, active] {
                if (!active)
                    return;
                // The answer has to be waiting before the click, because the question is asked
                // during it. It goes to the front, ahead of answers queued for later questions.
                dialogs.answers.prepend(true);
                w->zeroPage->keepZeroButton->click();
                w->next();
            }};
}

// Each test gets its own simulator, windows and temporary directory. The pattern is the same
// throughout: build a Script, trigger the calibration or the check, which blocks until a step
// closes the wizard, then look at what the simulator received and holds.
class Wizard : public testing::Test
{
protected:
    Wizard()
    {
        tk4sim::Liquid liquid;
        liquid.standard = QStringLiteral("1413us");
        liquid.temperature = 22.5;
        // The transmitter starts with K 1 while the cell's true constant is 1.15, so it reads too
        // low by 1/1.15 − 1 = −13.04 %. This is the error that the tests find, unless they set
        // other values first.
        liquid.cellConstant = 1.15;
        tool.sim.transmitter().setLiquid(liquid);
        // The stored zero is in siemens: 0.5e-6 is the 0.500 µS that the zero page shows.
        tool.sim.transmitter().setEepromFloat(1584, 0.5e-6f);
        tool.sim.transmitter().reset();
        menu = tk4::installCalibrationMenu(tool.mainWindow, tool.portWindow);
        menu->userStandardsPath = dir.filePath(QStringLiteral("standards.json"));
        // The path comes from a function set here, so the PDF button needs no file dialog. A test
        // that sets its own prepare replaces this one as a whole and must repeat both settings.
        menu->prepare = [this](CalibrationWizard &w) {
            w.choosePdfFile = [this] { return dir.filePath(QStringLiteral("kalibrace.pdf")); };
            w.standardPage->windowSpin->setValue(1); // a short window: the test stays fast
        };
        // A short timeout keeps the test with unanswered writes quick.
        tool.link.setResponseTimeout(150);
    }

    // The requests apart from commands 111 and 113, as "command/address", in the order sent and
    // with repeats kept. Because it leaves out two commands and does not pick the writes, a Reset
    // (118/-1) shows up too, and so would any unexpected command.
    QStringList writes() const
    {
        QStringList out;
        for (const QString &r : tool.requests()) {
            if (!r.startsWith(QLatin1String("111/")) && !r.startsWith(QLatin1String("113/")))
                out << r;
        }
        return out;
    }

    // Declared before the tool, so it is destroyed after it: the directory is still there while
    // the windows and the simulator are taken down.
    QTemporaryDir dir;
    ToolRig tool;
    tk4::CalibrationMenu *menu = nullptr;
};

// The whole path of a calibration: standard, zero, settling, result, write, certificate. The steps
// check the pages as they pass; what was written, the PDF and the remembered settings are checked
// once the wizard is closed.
TEST_F(Wizard, CalibratesWritesAndPrintsTheCertificate)
{
    const QByteArray note = tk4::encodeWindows1250(QStringLiteral("Čerpací stanice Sever"));
    // The note takes 60 bytes from EEPROM 512, one byte per character in Windows-1250, filled up
    // with blanks: here 21 characters and 39 blanks. The same text is looked for on the
    // certificate and is part of the settings key at the end.
    for (int i = 0; i < 60; ++i)
        tool.sim.transmitter().setEeprom(512 + i, i < note.size() ? quint8(note[i]) : ' ');
    if (!qEnvironmentVariableIsEmpty("TK4_SCREENSHOT_DIR")) {
        // For the pictures: the probe settles from 19 °C into the bath, with some noise.
        tool.sim.transmitter().setSettling({19.0, 22.5, 0.8});
        tool.sim.transmitter().setNoiseEnabled(true);
        tool.sim.transmitter().setNoise(0.02, 0.005);
    }
    CalibrationWizard *w = nullptr;
    QString number;
    // The actions hold the locals above by reference; these are declared before the script and so
    // outlive it.
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             EXPECT_EQ(w->windowTitle(), "Kalibrace v kalibračním roztoku");
             // Chosen by its key, not by its position or its text, so a reordered or reworded list
             // does not matter. An unknown key would give -1 and leave nothing selected.
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->standardPage->lotEdit->setText("L-2291");
             w->standardPage->expiryGiven->setChecked(true);
             // Counted from today, so the solution is within its date whenever the test runs.
             w->standardPage->expiryEdit->setDate(QDate::currentDate().addYears(1));
             shot(w, "calibration-1-standard.png");
             w->next();
         }},
        {[&] {
             // Reaching the page is not enough: the page does its own readings first, and the
             // button can be used only when they are over.
             return w->currentId() == CalibrationWizard::ZeroPage && !w->isRunning() &&
                    w->zeroPage->keepZeroButton->isEnabled();
         },
         [&] {
             EXPECT_TRUE(
                 squeezed(w->zeroPage->zeroText->text()).contains(QStringLiteral("0,500µS")) ||
                 squeezed(w->zeroPage->zeroText->text()).contains(QStringLiteral("0.500µS")))
                 << w->zeroPage->zeroText->text().toStdString();
             shot(w, "calibration-2-zero.png");
             tool.dialogs.answers.prepend(true);
             w->zeroPage->keepZeroButton->click();
             w->next();
         }},
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] {
             EXPECT_TRUE(
                 w->settlingPage->foundIndicator->text().startsWith(QStringLiteral("Ustáleno")));
             w->foundChart->redraw();
             shot(w, "calibration-3-settling.png");
             w->settlingPage->acceptButton->click();
         }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             // 1/1.15 − 1 = −13.04 %, shown to one decimal place. Both a decimal comma and a
             // decimal point are accepted.
             const QString text = squeezed(w->resultPage->resultText->text());
             EXPECT_TRUE(text.contains(QStringLiteral("-13,0")) ||
                         text.contains(QStringLiteral("-13.0")))
                 << text.toStdString();
             shot(w, "calibration-4-result.png");
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::WritePage; },
         [&] { w->writePage->writeButton->click(); }},
        {[&] {
             // The page is the same as before the click, so its number alone would prove nothing.
             // The as left result is what shows that the write and the second settling are done.
             return w->currentId() == CalibrationWizard::WritePage && !w->isRunning() &&
                    w->result().asLeft;
         },
         [&] {
             EXPECT_TRUE(w->writePage->verdictLabel->text().contains(QStringLiteral("VYHOVUJE")))
                 << w->writePage->verdictLabel->text().toStdString();
             w->leftChart->redraw();
             shot(w, "calibration-5-write.png");
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             w->certificatePage->technicianEdit->setText(QStringLiteral("Jan Novák"));
             w->certificatePage->placeEdit->setText(QStringLiteral("ČOV Brno-Modřice"));
             w->certificatePage->customerEdit->setText(QStringLiteral("Vodárna Kolín"));
             w->certificatePage->measuringPointEdit->setText(QStringLiteral("Nádrž 3"));
             w->certificatePage->transmitterSerialEdit->setText(QStringLiteral("TK4-10442"));
             w->certificatePage->probeSerialEdit->setText(QStringLiteral("S-2077"));
             w->certificatePage->ambientEdit->setText(QStringLiteral("21,5"));
             // The approver is not needed to finish the wizard in the other tests, which leave the
             // field alone; here it must come out in the "Schválil" line of the PDF.
             w->certificatePage->approverEdit->setText(QStringLiteral("Eva Dvořáková"));
             shot(w, "calibration-6-certificate.png");
             w->certificatePage->pdfButton->click();
             // Copied out while the wizard is still open; w is not used once trigger() has
             // returned.
             number = w->result().certificateNumber;
             w->accept();
         }},
    });
    // Returns only when a step has closed the wizard or the script's time limit has.
    menu->calibrateAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    EXPECT_TRUE(tool.dialogs.messages.isEmpty()) << tool.dialogs.messages.join('|').toStdString();
    // The constant, its Reset, and the zero calibration rescaled with the constant.
    EXPECT_EQ(writes(), (QStringList{"114/1132", "118/-1", "114/1584"}));
    // Relative to the cell's true constant: the stored K may differ from 1.15 by 0.05 %, that is
    // from about 1.1494 to 1.1506.
    EXPECT_NEAR(tool.sim.transmitter().eepromFloat(1132) / 1.15 - 1, 0, 0.0005);
    // The old constant was 1, so the new zero is 0.5 µS times the new K, about 0.575 µS. It is
    // compared with the K really stored and not with 1.15, which allows the tight limit of 0.0001
    // µS.
    EXPECT_NEAR(tool.sim.transmitter().eepromFloat(1584),
                0.5e-6 * tool.sim.transmitter().eepromFloat(1132), 1e-10);
    EXPECT_TRUE(tool.allLocked(false)); // the window's buttons are back

    const QString text = pdfText(dir.filePath("kalibrace.pdf"));

    // Four digits, a hyphen and four digits, with nothing around them. An empty number, left when
    // the PDF step did not run, fails here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{4}$")).match(number).hasMatch())
        << number.toStdString();
    // Every field of the certificate, read back from the PDF.
    for (const char *part : {"Protokolokalibraci",
                             "RoztokStandard1413",
                             "ČerpacístaniceSever",
                             "L-2291",
                             "HANNA",
                             "JanNovák",
                             "ČOVBrno-Modřice",
                             "Předkalibrací(jaknalezeno)",
                             "Pokalibraci(jakponecháno)",
                             "K_sondypřed1",
                             "VYHOVUJE",
                             "Kalibraciprovedl:JanNovák",
                             "Schválil:EvaDvořáková",
                             "Podpis:",
                             "COM1",
                             "ZákazníkVodárnaKolín",
                             "MěřicímístoNádrž3",
                             "VýrobníčíslopřevodníkuTK4-10442",
                             "VýrobníčíslosondyS-2077",
                             "Teplotaokolí21,5°C",
                             "Datumvydání",
                             "Datumkalibrace",
                             "OIMLR56",
                             "ISO7888",
                             "ASTMD1125",
                             "Jaknalezenomimotoleranci",
                             "Kombinovanástandardnínejistota",
                             "RozšířenánejistotaU(k=2)",
                             "Hodnotaroztoku",
                             "Teplotau=",
                             "Rozptylčtení",
                             "Rozlišenípřevodníku",
                             "Interpolacetabulky",
                             "NováK_sondy(stejnýrozpočet)",
                             "Pravidlorozhodování",
                             "ILAC-G8,jednoduchépřijetí",
                             "Referenčníteploměrnepoužit"}) {
        // Only the presence of each string is checked, not its place or order, so the layout may
        // change without touching this list.
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
    }
    // The number with the title on every page (and once more as the first page's heading),
    // "strana x / y" at each page's foot.
    const int pages = int(text.count(QStringLiteral("Protokolokalibracič.") + number)) - 1;
    // The heading on the first page is the one taken off: a certificate of two pages has the title
    // with the number three times, 3 − 1 = 2, and "strana1/2" and "strana2/2" are then looked for.
    EXPECT_GE(pages, 2);
    for (int i = 1; i <= pages; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("strana%1/%2").arg(i).arg(pages))) << i;
    // The item's fields are remembered for this transmitter (its note), as the report does.
    const QString key = QStringLiteral("Report/Transmitters/") +
                        QString::fromLatin1(QCryptographicHash::hash(
                                                QStringLiteral("Čerpací stanice Sever").toUtf8(),
                                                QCryptographicHash::Sha1)
                                                .toHex());
    // The key is a hash of the note as UTF-8 text without its trailing blanks, although the EEPROM
    // holds it in Windows-1250 and filled up to 60 bytes. A change in how the note is decoded or
    // trimmed would move the remembered fields to another key.
    EXPECT_EQ(tk4::openToolSettings()->value(key + "/ProbeSerial").toString(), "S-2077");
    EXPECT_EQ(tk4::openToolSettings()->value(key + "/SerialNumber").toString(), "TK4-10442");
    const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // QFile::copy() does not overwrite, so the picture of an earlier run has to go first.
        QFile::remove(QDir(shots).filePath("calibration.pdf"));
        QFile::copy(dir.filePath("kalibrace.pdf"), QDir(shots).filePath("calibration.pdf"));
    }
}

// Nothing on the certificate that the user did not give: no invented expiry date; the
// technician is the logbook's until another is typed.
TEST_F(Wizard, ExpiryIsEmptyUntilTypedAndTheTechnicianComesFromTheLogbook)
{
    tk4::logbook::LogbookSettings settings;
    settings.localPath = dir.filePath(QStringLiteral("logbook.sqlite"));
    // This name, not typed in any step, is the one expected on the certificate page.
    settings.technician = QStringLiteral("Jana Nováková");
    settings.retryIntervalMs = 0;
    tk4::logbook::Logbook logbook(settings, QStringLiteral("test"));
    // The window gets the address of a local object, while the window itself belongs to the
    // fixture and lives longer. It has to be taken back before the test ends, as the last line
    // does.
    tool.mainWindow.setLogbook(&logbook, [] { return QStringLiteral("COM1"); });
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             EXPECT_FALSE(w->standardPage->expiryGiven->isChecked());
             EXPECT_TRUE(w->standardPage->expiryEdit->text().trimmed().isEmpty())
                 << w->standardPage->expiryEdit->text().toStdString();
             // Ticked but no date typed: asked for, not invented.
             w->standardPage->expiryGiven->setChecked(true);
             // The refused next() leaves the wizard on its page, and the same step can go on: it
             // reads the message, clears the tick and calls next() again.
             w->next();
             EXPECT_EQ(w->currentId(), CalibrationWizard::StandardPage);
             // value(0) gives an empty string when there was no message, so a missing one is a
             // plain failure and not an access outside the list.
             EXPECT_EQ(tool.dialogs.messages.value(0),
                       QStringLiteral("Zadejte datum použitelnosti roztoku, nebo zrušte volbu "
                                      "„použitelné do“."));
             w->standardPage->expiryGiven->setChecked(false);
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; }, [&] { w->next(); }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             EXPECT_EQ(w->certificatePage->technicianEdit->text(), QStringLiteral("Jana Nováková"));
             // An invalid date stands for "not given"; the certificate then says "neuvedeno" in
             // place of a date.
             EXPECT_FALSE(w->result().expiry.isValid());
             EXPECT_TRUE(squeezed(w->certificatePage->preview->toPlainText())
                             .contains(QStringLiteral("Použitelnédoneuvedeno")))
                 << w->certificatePage->preview->toPlainText().toStdString();
             w->accept();
         }},
    });
    // The check is enough here: it has no write page, so next() on the result leads straight to
    // the certificate.
    menu->checkAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    tool.mainWindow.setLogbook(nullptr, {});
}

// An as found within the tolerance is certified as it is: "Ponechat beze změny", no second
// settling, nothing written.
TEST_F(Wizard, LeaveAsFoundCertifiesTheAsFoundWithoutAWrite)
{
    // With K 1.15 and a zero of 1.15 × 0.5 = 0.575 µS the leak cancels: 1.15 × (G + 0.5) − 0.575 =
    // 1.15 × G, the true value, so the deviation is about 0 % and the result page can offer to
    // keep things as they are.
    tool.sim.transmitter().setEepromFloat(1132, 1.15f);
    tool.sim.transmitter().setEepromFloat(1584, 0.575e-6f); // K·G_leak
    tool.sim.transmitter().reset();
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             // ASSERT in a lambda leaves only the lambda. If it fails, the button is not clicked,
             // the certificate page never comes and the script's time limit closes the wizard.
             ASSERT_TRUE(w->resultPage->keepButton->isVisible() &&
                         w->resultPage->keepButton->isEnabled());
             w->resultPage->keepButton->click();
         }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             const QString text = squeezed(w->certificatePage->preview->toPlainText());
             EXPECT_TRUE(text.contains(QStringLiteral("ponechánobezezměny:platíměřeníjaknalezeno")))
                 << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("K_sondypoenezměněna")) ||
                         text.contains(QStringLiteral("K_sondyponezměněna")));
             EXPECT_TRUE(text.contains(QStringLiteral("Jaknalezenovtoleranci")));
             // The word in front matters: "VYHOVUJE" by itself is also found inside "NEVYHOVUJE",
             // but "VýsledekVYHOVUJE" is not.
             EXPECT_TRUE(text.contains(QStringLiteral("VýsledekVYHOVUJE")));
             EXPECT_TRUE(w->result().leftAsFound);
             w->accept();
         }},
    });
    menu->calibrateAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // Neither the constant nor the zero nor a Reset may have been sent, although this was started
    // as a calibration and not as a check.
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(Wizard, ResultPageSaysHowTheProbeAgesFromTheRegister)
{
    // "Linka 7"'s probe was found K 1.02404 three years ago (1096 days); the simulator's cell
    // now gives K 1.15 (as found -13.0 % with K 1): (1.15 - 1.02404) / 1.02404 / 3 years =
    // +4.1 %/year, and +12.3 % since its first calibration, beyond the 10 % limit.
    tk4::logbook::LogbookSettings where;
    where.localPath = dir.filePath(QStringLiteral("logbook.sqlite"));
    tk4::logbook::Logbook logbook(where, QStringLiteral("test"));
    // The earlier calibration goes into the logbook under the same name that the remarks are asked
    // for below; under another name there would be no past value to compare with.
    tk4::logbook::Entry past = registertest::calibration(
        QStringLiteral("Linka 7"), registertest::daysAgo(1096), 1.02404, 0.0, std::nullopt);
    ASSERT_TRUE(logbook.record(past));
    // This replaces the fixture's function, so the PDF path and the short window are set again
    // next to the remarks.
    menu->prepare = [this, &logbook](CalibrationWizard &w) {
        w.choosePdfFile = [this] { return dir.filePath(QStringLiteral("kalibrace.pdf")); };
        w.standardPage->windowSpin->setValue(1);
        // Joins the wizard to the register: the result at hand is passed on as JSON and compared
        // with the logbook's entries for "Linka 7". The logbook is held by reference and must stay
        // alive as long as the wizard is open.
        w.registerRemarks = [&logbook](const tk4::CalibrationResult &r) {
            return tk4::registry::calibrationRemarks(logbook, QStringLiteral("Linka 7"),
                                                     tk4::calibrationResultJson(r));
        };
    };
    CalibrationWizard *w = nullptr;
    QString page;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->standardPage->lotEdit->setText("L-2291");
             w->standardPage->expiryGiven->setChecked(true);
             w->standardPage->expiryEdit->setDate(QDate::currentDate().addYears(1));
             w->next();
         }},
        {[&] {
             return w->currentId() == CalibrationWizard::ZeroPage && !w->isRunning() &&
                    w->zeroPage->keepZeroButton->isEnabled();
         },
         [&] {
             tool.dialogs.answers.prepend(true);
             w->zeroPage->keepZeroButton->click();
             w->next();
         }},
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             // The text is copied before reject(), because the label belongs to the wizard and is
             // not to be read after it has closed.
             page = w->resultPage->resultText->text();
             w->reject();
         }},
    });
    menu->calibrateAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // The page's text is compared as it stands, with its blanks and a decimal point, unlike the
    // checks that squeeze it first.
    EXPECT_TRUE(page.contains(QStringLiteral("sonda stárne: K +4.1 %/rok"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("změnila o +12.3 % (mez ±10 %)")))
        << page.toStdString();
    EXPECT_TRUE(writes().isEmpty()); // nothing written: the wizard was left on its result page
}

// The simulator has the fixture's error of −13.04 %, so the check must fail it. The verdict has to
// be the same on the result page and on the certificate, which follows without a write page in
// between.
TEST_F(Wizard, CheckWritesNothingAndSaysFail)
{
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             // The title is what tells the check from the calibration, as both open the same class
             // of window.
             EXPECT_EQ(w->windowTitle(), "Ověření v kalibračním roztoku");
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             EXPECT_TRUE(w->resultPage->resultText->text().contains(QStringLiteral("NEVYHOVUJE")));
             shot(w, "check-result.png");
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             EXPECT_TRUE(
                 w->certificatePage->preview->toPlainText().contains(QStringLiteral("NEVYHOVUJE")));
             w->accept();
         }},
    });
    menu->checkAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    EXPECT_TRUE(writes().isEmpty());
}

// "Sonda na vzduchu" measured and stored through the wizard's buttons. Worked by hand: a leak
// of 5 µS seen through K 1 in the air at 25 °C (compensation factor 1) is a zero of 5 µS,
// stored four times at EEPROM 1584 over the 0.5 µS there. In 1413 µS/cm at 25 °C with the
// cell's true constant 1.15 the as found is then 1 × (1413/1.15 + 5) − 5 = 1228.70 µS, that is
// 1/1.15 − 1 = −13.04 % (with the old zero of 0.5 µS it would be 1233.20 µS, −12.72 %), and
// K_new = 1413/1228.70 = 1.15. The zero is rescaled with it to 5 × 1.15/1 = 5.75 µS; as left
// 1.15 × (1228.70 + 5) − 5.75 = 1413 µS, 0 %.
TEST_F(Wizard, ZeroMeasuredInTheAirIsStoredAndRescaledWithTheConstant)
{
    tk4sim::Transmitter &tx = tool.sim.transmitter();
    tk4sim::Liquid liquid = tx.liquid();
    // At 25 °C the compensation factor is 1, so the conductivities can be followed by hand without
    // a temperature term.
    liquid.temperature = 25.0;
    liquid.leakConductance = 5e-6;
    tx.setLiquid(liquid);
    // Changes only the flag in a copy of the present liquid, so the leak and the temperature set
    // above stay the same in the air and in the bath.
    const auto inTheAir = [&tx](bool air) {
        tk4sim::Liquid l = tx.liquid();
        l.outOfLiquid = air;
        tx.setLiquid(l);
    };
    // The zero is held in four floats, at 1584, 1588, 1592 and 1596; they are returned in µS.
    const auto zeroCellsUs = [&tx] {
        QList<double> out;
        for (int i = 0; i < 4; ++i)
            out << tx.eepromFloat(1584 + 4 * i) * 1e6;
        return out;
    };
    CalibrationWizard *w = nullptr;
    // Read in the step that stores the zero. It cannot wait until the end, since writing the
    // constant later rescales the same four cells from 5 to 5.75 µS.
    QList<double> storedUs;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        {[&] {
             return w->currentId() == CalibrationWizard::ZeroPage && !w->isRunning() &&
                    w->zeroPage->keepZeroButton->isEnabled();
         },
         [&] {
             EXPECT_FALSE(w->zeroPage->storeZeroButton->isEnabled()); // nothing measured yet
             inTheAir(true);
             // The checks that follow at once rely on the measurement being over when this click
             // returns.
             tool.click(w->zeroPage->measureZeroButton);
             EXPECT_TRUE(w->zeroPage->storeZeroButton->isEnabled());
             tool.dialogs.answers = {true}; // "Opravdu chcete uložit kalibrační data?"
             tool.click(w->zeroPage->storeZeroButton);
             storedUs = zeroCellsUs();
             EXPECT_TRUE(labelText(w->zeroPage->zeroText)
                             .contains(QStringLiteral("Změřenonavzduchu:5,000µS,uloženo")))
                 << w->zeroPage->zeroText->text().toStdString();
             EXPECT_FALSE(w->zeroPage->storeZeroButton->isEnabled()); // stored once
             // Back into the solution before the page is left: the settling page takes its
             // readings from whatever the probe is in, and the as found must come from the bath.
             inTheAir(false);
             w->next();
         }},
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { tool.click(w->settlingPage->acceptButton); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             EXPECT_NEAR(w->result().asFound->deviationPercent, (1 / 1.15 - 1) * 100, 0.01);
             // The proposal has to start from the zero just stored, 5 µS, and not from the 0.5 µS
             // that was there when the wizard opened.
             EXPECT_NEAR(w->result().proposal->zeroUs, 5.0, 1e-3);
             EXPECT_NEAR(w->result().proposal->kNew, 1.15, 1e-5);
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::WritePage; },
         [&] { tool.click(w->writePage->writeButton); }},
        {[&] {
             return w->currentId() == CalibrationWizard::WritePage && !w->isRunning() &&
                    w->result().asLeft;
         },
         [&] {
             EXPECT_NEAR(w->result().asLeft->deviationPercent, 0, 0.01);
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             const QString text = squeezed(w->certificatePage->preview->toPlainText());
             // The zero appears in two rows, as measured and stored (5 µS) and as rescaled with
             // the new constant (5.75 µS), so the certificate shows both changes.
             for (const char *row :
                  {"Kalibracenuly(sondanavzduchu)změřenanavzduchu5µSauložena",
                   "KalibracenulypozměněK_sondypřepočtenaz5µSna5,75µS", "VýsledekVYHOVUJE"})
                 EXPECT_TRUE(text.contains(QString::fromUtf8(row)))
                     << row << " in " << text.toStdString();
             w->accept();
         }},
    });
    menu->calibrateAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    EXPECT_TRUE(
        tool.dialogs.questions.contains(QStringLiteral("Opravdu chcete uložit kalibrační data?")));
    // Has to be an ASSERT: had the storing step not run, the list would be empty and the loop
    // below would pass without checking anything.
    ASSERT_EQ(storedUs.size(), 4);
    for (double cell : storedUs)
        EXPECT_NEAR(cell, 5.0, 1e-5);
    // The zero's store, then the constant, its Reset and the rescaled zero.
    EXPECT_EQ(writes(), (QStringList{"114/1584", "114/1132", "118/-1", "114/1584"}));
    EXPECT_NEAR(tx.eepromFloat(1132), 1.15, 1e-5);
    // Both writes at 1584 appear just once each in the list above, yet all four cells have
    // changed: one request carries the four of them.
    for (double cell : zeroCellsUs())
        EXPECT_NEAR(cell, 5.75, 1e-3);
}

// The reference thermometer within the limit: the transmitter reads the bath's 22.50 °C, the
// reference 22.40 °C, a difference of +0.10 °C within ±0.20 °C: no question; the thermometer
// and both values on the certificate.
TEST_F(Wizard, ReferenceThermometerWithinTheLimitIsOnTheCertificate)
{
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] {
             // Typed key by key as a user would do it, which also sends the signals for edited
             // text that setText() leaves out.
             QTest::keyClicks(w->settlingPage->thermometerEdit, QStringLiteral("Pt100 SN 4471"));
             QTest::keyClicks(w->settlingPage->referenceTemperatureEdit, QStringLiteral("22,4"));
             tool.click(w->settlingPage->acceptButton);
         }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; }, [&] { w->next(); }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             const QString text = squeezed(w->certificatePage->preview->toPlainText());
             EXPECT_TRUE(text.contains(QStringLiteral("ReferenčníteploměrPt100SN4471")))
                 << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral(
                 "Teplota:reference–převodník22,40°C–22,50°C(rozdíl0,10°C,mez±0,20°C)")))
                 << text.toStdString();
             EXPECT_FALSE(text.contains(QStringLiteral("MIMOMEZ")));
             w->accept();
         }},
    });
    menu->checkAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // The single question is the one about keeping the stored zero; a second would mean that a
    // difference within the limit was asked about.
    EXPECT_EQ(tool.dialogs.questions.size(), 1) << tool.dialogs.questions.join('|').toStdString();
}

// The transmitter's sensor 0.5 °C high (the simulator's temperature offset) and the reference
// typed as the bath's true 22.5 °C: +0.50 °C, beyond ±0.20 °C. Refused: nothing measured, the
// page stays. Accepted on the second measurement: recorded, and the as found is the one with
// the sensor's error, the standard taken at 23.0 °C (1359 µS/cm) while the bath at 22.5 °C gives
// 1345.5 µS/cm through K 1 for the cell's 1.15: 1345.5/1.15/1359 − 1 = −13.91 % (−13.04 %
// without the offset).
TEST_F(Wizard, ReferenceThermometerBeyondTheLimitIsRefusedThenAcceptedAndRecorded)
{
    // The offset shifts only what the sensor reports: the bath stays at 22.5 °C and the
    // transmitter says 23.0 °C.
    tool.sim.transmitter().setTemperatureOffset(0.5);
    const QString question = QStringLiteral("Teplota převodníku 23,00 °C se liší od referenčního "
                                            "teploměru (22,50 °C) o 0,50 °C, více než povolených "
                                            "±0,20 °C");
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] {
             QTest::keyClicks(w->settlingPage->thermometerEdit, QStringLiteral("Pt100 SN 4471"));
             QTest::keyClicks(w->settlingPage->referenceTemperatureEdit, QStringLiteral("22,5"));
             // Assigned, not prepended: only this one answer is left, a refusal for the question
             // that the next click raises.
             tool.dialogs.answers = {false};
             tool.click(w->settlingPage->acceptButton);
         }},
        {[&] {
             return w->currentId() == CalibrationWizard::SettlingPage && !w->isRunning() &&
                    w->settlingPage->remeasureButton->isEnabled();
         },
         [&] {
             // Question 0 was the one about the stored zero, so the temperature's is number 1.
             // Points are turned into commas in a copy, and only the start of the text is
             // compared.
             EXPECT_TRUE(QString(tool.dialogs.questions.value(1))
                             .replace(QLatin1Char('.'), QLatin1Char(','))
                             .startsWith(question))
                 << tool.dialogs.questions.value(1).toStdString();
             EXPECT_TRUE(w->settlingPage->foundIndicator->text().contains(
                 QStringLiteral("měření nepřijato")))
                 << w->settlingPage->foundIndicator->text().toStdString();
             // After a refusal there is no as found, and going on is barred both ways: the button
             // is disabled and a direct next() does not leave the page.
             EXPECT_FALSE(w->result().asFound);
             EXPECT_FALSE(w->button(QWizard::NextButton)->isEnabled());
             w->next();
             EXPECT_EQ(w->currentId(), CalibrationWizard::SettlingPage);
             tool.click(w->settlingPage->remeasureButton);
         }},
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] {
             // The thermometer and its 22,5 are not typed again: the fields keep them through the
             // new measurement, and the certificate below shows them.
             tool.dialogs.answers = {true};
             tool.click(w->settlingPage->acceptButton);
         }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; },
         [&] {
             // 1345.5/1.15 = 1170 µS/cm read in the bath, against the 1359 expected at 23.0 °C:
             // −13.91 %.
             EXPECT_NEAR(w->result().asFound->deviationPercent, (1345.5 / 1.15 / 1359 - 1) * 100,
                         0.01);
             w->next();
         }},
        {[&] { return w->currentId() == CalibrationWizard::CertificatePage; },
         [&] {
             ASSERT_TRUE(w->result().temperatureCheck);
             EXPECT_TRUE(w->result().temperatureCheck->acceptedBeyondLimit);
             // The acceptance must be in the JSON as well as in the result, so that whatever is
             // stored from it says that the limit was exceeded.
             EXPECT_TRUE(tk4::calibrationResultJson(w->result())
                             .value("temperature_check")
                             .toObject()
                             .value("accepted_beyond_limit")
                             .toBool());
             const QString text = squeezed(w->certificatePage->preview->toPlainText());
             EXPECT_TRUE(text.contains(QStringLiteral("ReferenčníteploměrPt100SN4471")))
                 << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("Teplota:reference–převodník22,50°C–"
                                                      "23,00°C(rozdíl0,50°C,mez±0,20°C);"
                                                      "MIMOMEZ,přijatotechnikem")))
                 << text.toStdString();
             w->accept();
         }},
    });
    menu->checkAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // The stored zero, the temperature refused and the temperature accepted: the question comes
    // again with each measurement accepted by the button.
    EXPECT_EQ(tool.dialogs.questions.size(), 3) << tool.dialogs.questions.join('|').toStdString();
    EXPECT_TRUE(writes().isEmpty());
}

// Bad input in the window: the Czech message, nothing written.
TEST_F(Wizard, BadInputGetsItsCzechMessageAndWritesNothing)
{
    // One bad input. onStandardPage fills in the first page; transmitter changes the simulator and
    // may be empty when the page alone is at fault.
    struct Case
    {
        const char *name;
        std::function<void(CalibrationWizard *)> onStandardPage;
        std::function<void(tk4sim::Transmitter &)> transmitter;
        const char *message; // the start of the message
        // False when the first page itself must refuse the input; true when the fault shows only
        // in the readings, so that the script has to go on through the zero and settling pages.
        bool reachesReadings;
    };
    const Case cases[] = {
        {"table with one point",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("custom"));
             w->standardPage->customName->setText("Lahev 7");
             w->standardPage->customTable->setPlainText("25 1413");
         },
         {},
         "Tabulka roztoku musí mít alespoň dva body, má 1.",
         false},
        {"temperatures not rising",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("custom"));
             w->standardPage->customName->setText("Lahev 7");
             // Each line is a temperature and a value; here 25 comes before 20, and the table is
             // refused, not sorted.
             w->standardPage->customTable->setPlainText("25 1413\n20 1278");
         },
         {},
         "Teploty v tabulce roztoku musí stoupat",
         false},
        {"negative value",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("custom"));
             w->standardPage->customName->setText("Lahev 7");
             // The second line is the bad one, and the message counts the points from 1: "Bod 2".
             w->standardPage->customTable->setPlainText("20 1278\n25 -1413");
         },
         {},
         "Bod 2 tabulky roztoku",
         false},
        {"temperature outside the table",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("84us"));
         },
         [](tk4sim::Transmitter &t) { t.setLiquidTemperature(36.0); }, "Teplota 36", true},
        {"no conductivity",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
         },
         [](tk4sim::Transmitter &t) {
             tk4sim::Liquid air = t.liquid();
             air.outOfLiquid = true;
             air.leakConductance = 0;
             t.setLiquid(air);
             // With no liquid, no leak and a stored zero of 0, the conductivity comes out as 0,
             // which is not a positive number.
             t.setEepromFloat(1584, 0.0f);
         },
         "Vodivost před kompenzací není kladné číslo", true},
        {"never stable",
         [](CalibrationWizard *w) {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             // Only 2 s to settle, with noise that does not die down, so the time limit is reached
             // soon and the message names it.
             w->standardPage->timeoutSpin->setValue(2);
         },
         [](tk4sim::Transmitter &t) {
             t.setNoiseEnabled(true);
             t.setNoise(0.0, 0.5);
         },
         "Měření se neustálilo za 2 s", true},
    };
    for (const Case &c : cases) {
        // All cases share one simulator and one list of messages. Both are emptied here, so that
        // the first message and the writes checked below belong to this case.
        tool.dialogs.messages.clear();
        tool.sim.clearLog();
        // Kept to be put back at the end of the round, since several cases change the bath.
        const tk4sim::Liquid liquid = tool.sim.transmitter().liquid();
        if (c.transmitter)
            c.transmitter(tool.sim.transmitter());
        CalibrationWizard *w = nullptr;
        Script script({
            {[&] { return (w = openWizard()) != nullptr; },
             [&] {
                 c.onStandardPage(w);
                 w->next();
                 if (!c.reachesReadings) {
                     EXPECT_EQ(w->currentId(), CalibrationWizard::StandardPage) << c.name;
                     w->reject();
                 }
             }},
            keepZeroStep(w, tool.dialogs, c.reachesReadings),
            {[&] {
                 // The third step goes on in two ways: the readings settled, or a message came
                 // first because they never will. In the second case the button is left alone and
                 // the last step closes the wizard.
                 return !c.reachesReadings || w->settlingPage->acceptButton->isEnabled() ||
                        !tool.dialogs.messages.isEmpty();
             },
             [&] {
                 if (c.reachesReadings) {
                     if (w->settlingPage->acceptButton->isEnabled())
                         w->settlingPage->acceptButton->click();
                 }
             }},
            {[&] {
                 return !c.reachesReadings || (!w->isRunning() && !tool.dialogs.messages.isEmpty());
             },
             [&] {
                 if (c.reachesReadings)
                     w->reject();
             }},
        });
        menu->calibrateAction()->trigger();
        // A case refused on the first page closes the wizard in its first step, so the other steps
        // may never have their turn; one step reached is then enough. The others must come to the
        // end.
        EXPECT_TRUE(c.reachesReadings ? script.finished() : script.reached() >= 1)
            << c.name << ": stopped before step " << script.reached() + 1;
        // Stops the test before first() is called on an empty list.
        ASSERT_FALSE(tool.dialogs.messages.isEmpty()) << c.name;
        EXPECT_TRUE(tool.dialogs.messages.first().startsWith(QString::fromUtf8(c.message)))
            << c.name << ": " << tool.dialogs.messages.first().toStdString();
        EXPECT_TRUE(writes().isEmpty()) << c.name;
        // Puts back what a case may have changed in the simulator: the bath, the noise and the
        // stored zero. A case that changes anything else has to be undone here too.
        tool.sim.transmitter().setLiquid(liquid);
        tool.sim.transmitter().setNoiseEnabled(false);
        tool.sim.transmitter().setEepromFloat(1584, 0.5e-6f);
    }
}

TEST_F(Wizard, UserStandardIsKeptForTheNextTime)
{
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("custom"));
             w->standardPage->customName->setText("Lahev 7");
             w->standardPage->customTable->setPlainText("20 1278\n25 1413\n30 1548");
             w->next();
             // The table is valid, so the wizard moves on. It is cancelled right after that, and
             // the standard must be kept even so.
             EXPECT_EQ(w->currentId(), CalibrationWizard::ZeroPage);
             w->reject();
         }},
    });
    menu->checkAction()->trigger();
    // The second half has a meaning only if the standard was entered, so the test ends here
    // otherwise.
    ASSERT_TRUE(script.finished());
    // The first script still exists but has finished, so its timer no longer does anything to the
    // second wizard.
    Script again({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             // A user's standard is found under "user:" and its name. The list comes from a new
             // wizard, so it must have been kept outside the first one.
             EXPECT_GE(w->standardPage->standardBox->findData("user:Lahev 7"), 0);
             w->reject();
         }},
    });
    menu->checkAction()->trigger();
    EXPECT_TRUE(again.finished());
}

TEST_F(Wizard, FailedWriteSaysSoAndSendsNoReset)
{
    // Three requests go unanswered, as many as the wizard's one write is tried, so the write fails
    // for good.
    tk4sim::FaultRule rule = makeFault(tk4sim::FaultKind::Silence, 3);
    // Only command 114 is silenced; the readings before it and the reading back after it are
    // answered as usual.
    rule.command = 114;
    tool.sim.addFault(rule);
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; }, [&] { w->next(); }},
        {[&] { return w->currentId() == CalibrationWizard::WritePage; },
         [&] { w->writePage->writeButton->click(); }},
        {[&] { return !w->isRunning() && !tool.dialogs.messages.isEmpty(); },
         [&] {
             // The wizard can go on to the certificate after a failed write, and the certificate
             // has to say that the calibration was not finished.
             w->next();
             EXPECT_TRUE(w->certificatePage->preview->toPlainText().contains(
                 QStringLiteral("nedokončeno")));
             // "NEVYHOVUJE" contains this word too, so neither verdict may appear.
             EXPECT_FALSE(
                 w->certificatePage->preview->toPlainText().contains(QStringLiteral("VYHOVUJE")));
             // What the transmitter holds, read back after the unanswered write.
             EXPECT_TRUE(squeezed(w->certificatePage->preview->toPlainText())
                             .contains(squeezed(QStringLiteral(
                                 "nezapsáno, EEPROM 1132 obsahuje 1 (ověřeno zpětným čtením)"))))
                 << w->certificatePage->preview->toPlainText().toStdString();
             w->accept();
         }},
    });
    menu->calibrateAction()->trigger();
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // The order counts: first the communication error, then what reading the EEPROM back has
    // shown.
    EXPECT_EQ(
        tool.dialogs.messages,
        (QStringList{"Chyba komunikace",
                     "K_sondy: nezapsáno, EEPROM 1132 obsahuje 1 (ověřeno zpětným čtením)."}));
    // The same write three times and nothing after it: no Reset and no rescaled zero at 1584,
    // since the constant they belong to was not stored.
    EXPECT_EQ(writes(), (QStringList{"114/1132", "114/1132", "114/1132"}));
    EXPECT_FLOAT_EQ(tool.sim.transmitter().eepromFloat(1132), 1.0f);
}

TEST_F(Wizard, ARequiredLogbookThatCannotStoreTheEntrySendsNoWrite)
{
    // "Deník je povinný" and a logbook file where none can be made.
    tk4::logbook::LogbookSettings unstorable;
    // Nobody can create a directory under /proc, not even root, so opening the logbook's file
    // fails whatever rights the test runs with.
    unstorable.localPath = QStringLiteral("/proc/tk4-none/logbook.sqlite");
    unstorable.required = true;
    tk4::logbook::Logbook failing(unstorable, QStringLiteral("test"));
    tool.mainWindow.setLogbook(&failing, [] { return QStringLiteral("COM1"); });
    CalibrationWizard *w = nullptr;
    Script script({
        {[&] { return (w = openWizard()) != nullptr; },
         [&] {
             w->standardPage->standardBox->setCurrentIndex(
                 w->standardPage->standardBox->findData("1413us"));
             w->next();
         }},
        keepZeroStep(w, tool.dialogs),
        {[&] { return w->settlingPage->acceptButton->isEnabled(); },
         [&] { w->settlingPage->acceptButton->click(); }},
        {[&] { return w->currentId() == CalibrationWizard::ResultPage; }, [&] { w->next(); }},
        {[&] { return w->currentId() == CalibrationWizard::WritePage; },
         [&] { w->writePage->writeButton->click(); }},
        {[&] { return !w->isRunning() && !tool.dialogs.messages.isEmpty(); },
         [&] {
             // The write button stays usable, so the user can try again once the logbook can be
             // written.
             EXPECT_TRUE(w->writePage->writeButton->isEnabled());
             w->reject();
         }},
    });
    menu->calibrateAction()->trigger();
    // Done before the ASSERT below, which would leave the test early while the window still
    // pointed at the local logbook.
    tool.mainWindow.setLogbook(nullptr, {});
    EXPECT_TRUE(script.finished()) << "stopped before step " << script.reached() + 1;
    // Exactly one message: the write is stopped before anything is sent, so there is no
    // communication error and no report of reading back.
    ASSERT_EQ(tool.dialogs.messages.size(), 1);
    EXPECT_TRUE(tool.dialogs.messages[0].contains(QStringLiteral("Deník je povinný")))
        << tool.dialogs.messages[0].toStdString();
    EXPECT_TRUE(writes().isEmpty()) << writes().join(' ').toStdString();
    EXPECT_FLOAT_EQ(tool.sim.transmitter().eepromFloat(1132), 1.0f);
}

} // namespace
