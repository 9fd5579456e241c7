#include "calibrationwizard.h"

#include "calibrationlogbook.h"
#include "operationlog.h"

#include "certificate.h"
#include "certificateitem.h"
#include "certificateoutput.h"
#include "certificateprint.h"
#include "dialogs.h"
#include "featurehost.h"
#include "fileio.h"
#include "numbertext.h"
#include "pdffilechoice.h"
#include "portmapping.h"
#include "trendwindow.h"
#include "usernote.h"
#include "userstandards.h"
#include "zerocalibration.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <cmath>

namespace tk4 {

namespace {

// For labels and messages, with the system's decimal separator. Numbers that go back into the
// certificate fields are written with a dot instead.
QString num(double v, int decimals)
{
    return formatFixed(v, 12, decimals, systemDecimalSeparator());
}
QString us(double v)
{
    return formatGeneral(v, 6, systemDecimalSeparator()) + QStringLiteral(" µS/cm");
}
// The plus is added by hand for values above zero; a minus comes with the number itself and an
// exact zero has no sign. A deviation of 0.4954 gives "+0.50 %", with the system's separator in
// place of the dot. The sign is chosen before the rounding, so 0.001 still gets its plus.
QString signedPercent(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + num(v, 2) + QStringLiteral(" %");
}

} // namespace

CalibrationWizard::CalibrationWizard(CalibrationMode mode, FeatureHost &host, QString port,
                                     QString userStandardsPath, QWidget *parent)
    : QWizard(parent), m_mode(mode), m_host(host), m_link(host.link()), m_feedback(host.feedback()),
      m_port(std::move(port)), m_userStandardsPath(std::move(userStandardsPath))
{
    setWindowTitle(mode == CalibrationMode::Calibrate
                       ? QStringLiteral("Kalibrace v kalibračním roztoku")
                       : QStringLiteral("Ověření v kalibračním roztoku"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnLastPage, true);
    setButtonText(QWizard::NextButton, QStringLiteral("Další >"));
    setButtonText(QWizard::BackButton, QStringLiteral("< Zpět"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Dokončit"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Zrušit"));
    m_result.mode = mode;
    m_result.port = m_port;

    const UserStandardsLoad kept = loadUserStandards(m_userStandardsPath);
    m_userStandards = kept.standards;

    standardPage = new CalibrationStandardPage(this);
    settlingPage = new CalibrationSettlingPage(this);
    resultPage = new CalibrationResultPage(this);
    writePage = new CalibrationWritePage(this);
    certificatePage = new CalibrationCertificatePage(this);
    zeroPage = new CalibrationZeroPage(this);
    setPage(StandardPage, standardPage);
    setPage(SettlingPage, settlingPage);
    setPage(ResultPage, resultPage);
    setPage(WritePage, writePage);
    setPage(CertificatePage, certificatePage);
    setPage(ZeroPage, zeroPage);
    setUpStandardPage();
    setUpSettlingPage();
    if (mode == CalibrationMode::Calibrate)
        setUpWritePage();
    else
        removePage(WritePage); // a check writes nothing; the page stays hidden, unused
    setUpCertificatePage();
    setStartId(StandardPage);
    resize(860, 680);
    if (!kept.problem.isEmpty())
        QTimer::singleShot(0, this, [this, p = kept.problem] { m_feedback.showMessage(p.czech); });
}

CalibrationWizard::~CalibrationWizard() = default;

// --- page 1: the standard --------------------------------------------------------------

void CalibrationWizard::setUpStandardPage()
{
    standardPage->setUp(m_mode, m_userStandards);
    connect(standardPage->loadCertificateButton, &QPushButton::clicked, this,
            &CalibrationWizard::loadCertificateFile);
}

std::optional<StandardSolution> CalibrationWizard::chosenStandard(Bilingual *problem) const
{
    return standardPage->chosenStandard(problem);
}

CalibrationSettings CalibrationWizard::settings() const
{
    return standardPage->settings();
}

void CalibrationWizard::loadCertificateFile()
{
    QString path = chooseCertificateFile
                       ? chooseCertificateFile()
                       : QFileDialog::getOpenFileName(
                             this, QStringLiteral("Certifikát kalibračního roztoku"), m_lastFolder,
                             QStringLiteral("Text (*.txt *.csv);;Vše (*)"));
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    const LimitedRead read = readFileUpTo(path, 1 << 20);
    if (!read.ok()) {
        m_feedback.showMessage(
            QStringLiteral("Soubor „%1“ nelze přečíst: %2.")
                .arg(QDir::toNativeSeparators(path),
                     read.tooLarge ? QStringLiteral("je větší než 1 MB") : read.error));
        return;
    }
    const ParsedStandard parsed = parseStandardFile(read.bytes, path);
    if (!parsed.standard) {
        m_feedback.showMessage(parsed.problem.czech);
        return;
    }
    standardPage->showStandard(*parsed.standard);
    if (!parsed.note.isEmpty())
        m_feedback.showMessage(parsed.note.czech);
}

// --- page 2: the probe in the solution ---------------------------------------------------

void CalibrationWizard::setUpSettlingPage()
{
    foundChart = settlingPage->addChart(m_foundSeries);
    connect(settlingPage->acceptButton, &QPushButton::clicked, this,
            &CalibrationWizard::acceptReading);
    connect(settlingPage->acceptEarlyButton, &QPushButton::clicked, this,
            &CalibrationWizard::acceptEarly);
    connect(settlingPage->remeasureButton, &QPushButton::clicked, this,
            &CalibrationWizard::remeasure);
    connect(resultPage->keepButton, &QPushButton::clicked, this, &CalibrationWizard::keepAsFound);
    connect(zeroPage->measureZeroButton, &QPushButton::clicked, this,
            &CalibrationWizard::measureZero);
    connect(zeroPage->storeZeroButton, &QPushButton::clicked, this, &CalibrationWizard::storeZero);
    connect(zeroPage->keepZeroButton, &QPushButton::clicked, this, &CalibrationWizard::keepZero);
}

// Sets m_running and derives the Back and Next buttons from it. Next also needs m_foundDone on
// SettlingPage and m_leftDone on WritePage; since those flags are not watched, a caller that
// changes one has to call this again afterwards, even when `running` stays the same. Back stays
// off on WritePage, so the as-found measurement cannot be replaced once a constant may have been
// written.
void CalibrationWizard::setRunning(bool running)
{
    m_running = running;
    if (button(QWizard::NextButton))
        button(QWizard::NextButton)
            ->setEnabled(!running && (currentId() == SettlingPage ? m_foundDone
                                      : currentId() == WritePage  ? m_leftDone
                                                                  : true));
    if (button(QWizard::BackButton))
        button(QWizard::BackButton)->setEnabled(!running && currentId() != WritePage);
}

// Carries out a close that done() had to postpone. When it returns true the wizard has been
// closed, and the caller must return at once without starting another exchange or touching the
// result. It goes to QWizard::done() directly, past the postponing in done().
bool CalibrationWizard::closeIfPending()
{
    if (!m_pendingDone)
        return false;
    const int r = *m_pendingDone;
    m_pendingDone.reset();
    setRunning(false);
    QWizard::done(r);
    return true;
}

void CalibrationWizard::runSettling(bool asLeft)
{
    if (m_running && m_pendingDone)
        return; // the readings under way end, then the wizard closes
    if (m_running) {
        m_restart = true;
        m_stop = true;
        return;
    }
    m_stop = false;
    m_acceptNow = false;
    setRunning(true);
    MeasurementSeries &series = asLeft ? m_leftSeries : m_foundSeries;
    series.clear();
    if (!asLeft) {
        settlingPage->acceptButton->setEnabled(false);
        settlingPage->acceptEarlyButton->setEnabled(true);
        settlingPage->remeasureButton->setEnabled(false);
    }
    SettlingControl control;
    control.onReading = [this, asLeft](const CalibrationReading &r, const StabilityStatus &s) {
        showReading(r, s, asLeft);
    };
    control.acceptNow = [this] { return m_acceptNow; };
    control.stop = [this] { return m_stop; };
    control.finishWhenStable = asLeft;
    CalibrationSettings s = settings();
    const Settling settling = settle(m_link, m_feedback, m_mode, s, control);
    setRunning(false);
    if (closeIfPending())
        return;
    if (m_restart) {
        m_restart = false;
        QTimer::singleShot(0, this, [this, asLeft] { runSettling(asLeft); });
        return;
    }
    if (settling.end == SettlingEnd::Stopped && settling.failure.error != FunctionError::Link)
        return;
    if (asLeft)
        finishAsLeft(settling);
    else
        finishAsFound(settling);
}

void CalibrationWizard::showReading(const CalibrationReading &r, const StabilityStatus &s,
                                    bool asLeft)
{
    MeasurementSample sample;
    sample.time = currentSampleTime();
    sample.ok = true;
    sample.resistanceOhm = r.resistanceOhm;
    sample.conductanceS = r.conductanceS;
    sample.conductivityRawS = r.conductivityRawS;
    sample.temperatureC = r.temperatureC;
    sample.conductivityS = r.conductivityS;
    (asLeft ? m_leftSeries : m_foundSeries).append(sample);

    QString standardText;
    if (const auto standard =
            m_result.standard.name.isEmpty() ? std::nullopt : std::optional(m_result.standard)) {
        const StandardValue v = standardValueAt(*standard, r.temperatureC);
        standardText = v.valueUs ? us(*v.valueUs) : QStringLiteral("mimo tabulku");
    }
    const QString values =
        QStringLiteral("Vodivost před kompenzací: <b>%1 µS</b> &nbsp; Teplota: <b>%2 °C</b> "
                       "&nbsp; Roztok při této teplotě: <b>%3</b> &nbsp; K_sondy: <b>%4</b>")
            .arg(FormatConductivity(r.conductivityRawS), num(r.temperatureC, 2), standardText,
                 formatGeneral(r.probeConstant, 7, systemDecimalSeparator()));
    const CalibrationSettings c = settings();
    const QString indicator =
        s.stable ? QStringLiteral("Ustáleno: za posledních %1 s rozptyl vodivosti %2 % (mez %3 %), "
                                  "teploty %4 °C (mez %5 °C).")
                       .arg(num(c.stability.windowS, 0), num(s.spreadPercent, 3),
                            num(c.stability.maxSpreadPercent, 3), num(s.temperatureSpreadC, 3),
                            num(c.stability.maxTemperatureSpreadC, 3))
                 : QStringLiteral("Neustáleno: %1.").arg(s.missed(c.stability).czech);
    if (asLeft) {
        writePage->showReading(values, s.stable, indicator);
    } else {
        settlingPage->showReading(values, s.stable, indicator);
        settlingPage->acceptButton->setEnabled(s.stable);
    }
}

void CalibrationWizard::acceptReading()
{
    // Nothing is evaluated here. settle() asks for the flag after its next reading and then ends,
    // and the point is made from what it returns.
    m_acceptNow = true;
}

void CalibrationWizard::acceptEarly()
{
    // The question can come up only while readings run; without them nothing would pick the flag
    // up. The flag is the same as in acceptReading(), and the way the settling ended tells whether
    // it was early.
    if (!m_running)
        return;
    if (m_feedback.confirm(QStringLiteral("Měření ještě není ustálené. Přijmout je přesto? "
                                          "V protokolu bude uvedeno, že bylo přijato před "
                                          "ustálením.")))
        m_acceptNow = true;
}

// Drops the as-found point first, so that nextId() leads to the certificate if the new attempt
// gives none. The settling starts from the timer so that the click handler can return before the
// long call begins.
void CalibrationWizard::remeasure()
{
    m_foundDone = false;
    m_result.asFound.reset();
    m_result.problem = {};
    m_result.failure = {};
    QTimer::singleShot(0, this, [this] { runSettling(false); });
}

void CalibrationWizard::finishAsFound(const Settling &s)
{
    m_result.settings = settings();
    settlingPage->acceptButton->setEnabled(false);
    settlingPage->acceptEarlyButton->setEnabled(false);
    settlingPage->remeasureButton->setEnabled(true);
    if (settlingEndProblem(m_result, s)) {
        // A link failure: the link has shown its message; the certificate says "nedokončeno".
        if (s.end == SettlingEnd::NeverStable)
            m_feedback.showMessage(m_result.problem.czech);
        settlingPage->showState(false, m_result.problem.czech);
        m_foundDone = true;
        setRunning(false);
        return;
    }
    const CalibrationPointResult p = calibrationPoint(m_result.standard, s);
    if (!p.point) {
        m_result.problem = p.problem;
        m_feedback.showMessage(p.problem.czech);
        settlingPage->showState(false, p.problem.czech);
        m_foundDone = true;
        setRunning(false);
        return;
    }
    // The temperature against the reference thermometer, when one was read.
    m_result.temperatureCheck.reset();
    const QString reference = settlingPage->referenceTemperatureEdit->text().trimmed();
    if (!reference.isEmpty()) {
        bool ok = false;
        const double referenceC =
            QString(reference).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !std::isfinite(referenceC)) {
            m_feedback.showMessage(
                QStringLiteral("Teplota referenčního teploměru „%1“ není číslo.").arg(reference));
            settlingPage->showState(
                false, QStringLiteral("Opravte teplotu referenčního teploměru a měřte znovu."));
            m_foundDone = false;
            setRunning(false);
            return;
        }
        TemperatureCheck check =
            checkTemperature(settlingPage->thermometerEdit->text().trimmed(), referenceC,
                             p.point->temperatureC, m_result.settings.temperatureLimitC);
        if (check.beyondLimit) {
            if (!m_feedback.confirm(
                    temperatureQuestion(check, m_result.settings.temperatureLimitC).czech)) {
                settlingPage->showState(
                    false, QStringLiteral("Teplota převodníku je mimo mez proti referenčnímu "
                                          "teploměru: měření nepřijato."));
                m_foundDone = false;
                setRunning(false);
                return;
            }
            check.acceptedBeyondLimit = true;
        }
        m_result.temperatureCheck = check;
    }
    m_result.asFound = p.point;
    m_result.kBefore = p.point->probeConstant;
    if (m_mode == CalibrationMode::Calibrate)
        m_result.proposal = proposeConstant(*p.point, m_result.settings.maxChangePercent);
    m_foundDone = true;
    setRunning(false);
    next();
}

// --- page 3: the result ------------------------------------------------------------------

void CalibrationWizard::updateResultPage()
{
    QString html = QStringLiteral("<table cellpadding=\"3\">");
    auto row = [&html](const QString &name, const QString &value) {
        html += QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>")
                    .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    };
    const auto &p = m_result.asFound;
    if (p) {
        row(QStringLiteral("Teplota"), num(p->temperatureC, 2) + QStringLiteral(" °C"));
        row(QStringLiteral("Hodnota roztoku při této teplotě"), us(p->standardUs));
        row(QStringLiteral("Naměřeno (před tepl. kompenzací)"), us(p->measuredUs));
        row(QStringLiteral("Odchylka (jak nalezeno)"), signedPercent(p->deviationPercent));
        row(QStringLiteral("K_sondy v převodníku"),
            formatGeneral(p->probeConstant, 7, systemDecimalSeparator()));
        if (p->acceptedEarly)
            row(QStringLiteral("Ustálení"), QStringLiteral("přijato před ustálením"));
    }
    if (m_mode == CalibrationMode::Calibrate && m_result.proposal) {
        const ConstantProposal &k = *m_result.proposal;
        if (k.problem.isEmpty()) {
            row(QStringLiteral("Navržená K_sondy"),
                formatGeneral(k.kNew, 7, systemDecimalSeparator()));
            row(QStringLiteral("Změna K_sondy"), signedPercent(k.changePercent));
        }
    }
    html += QStringLiteral("</table>");
    if (m_mode == CalibrationMode::Check) {
        judge(m_result);
        html += QStringLiteral("<p>Tolerance ±%1 %: <b>%2</b></p>")
                    .arg(num(m_result.settings.tolerancePercent, 2), czechVerdict(m_result));
    } else if (m_result.proposal && m_result.proposal->problem.isEmpty() &&
               m_result.proposal->beyondMaxChange) {
        html += QStringLiteral("<p style=\"color:#a00000\">Změna přesahuje ±%1 %: znečištěná "
                               "nebo poškozená sonda nebo jiný roztok jsou pravděpodobnější než "
                               "nová konstanta.</p>")
                    .arg(num(m_result.settings.maxChangePercent, 1));
    }
    if (!m_result.problem.isEmpty())
        html += QStringLiteral("<p style=\"color:#a00000\">%1</p>")
                    .arg(m_result.problem.czech.toHtmlEscaped());
    if (m_mode == CalibrationMode::Calibrate && m_result.proposal &&
        !m_result.proposal->problem.isEmpty())
        html += QStringLiteral("<p style=\"color:#a00000\">%1</p>")
                    .arg(m_result.proposal->problem.czech.toHtmlEscaped());
    m_result.setRegisterRemarks(registerRemarks ? registerRemarks(m_result) : QStringList());
    for (const auto &[caption, text] : m_result.remarks)
        html += QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped());
    resultPage->resultText->setText(html);
}

// --- page 4: the write and the as-left check ----------------------------------------------

void CalibrationWizard::showZero()
{
    zeroPage->showStep(m_zero, m_running);
}

void CalibrationWizard::measureZero()
{
    if (m_running)
        return;
    setRunning(true);
    const ZeroCalibrationReading zero = measureZeroCalibration(m_link, m_feedback);
    setRunning(false);
    if (closeIfPending())
        return;
    m_zero.stored = false;
    m_zero.kept = false;
    if (zero.valueS)
        m_zero.measuredUs = double(*zero.valueS) * 1e6;
    showZero();
}

namespace {

// "Deník je povinný" and the write's entry not stored: the entry is closed as cancelled, the
// message shown, and nothing may be sent.
bool refusedUnlogged(logbook::LoggedOperation &entry, OperationFeedback &feedback)
{
    if (!entry.refused())
        return false;
    const QString message = QStringLiteral("Záznam do servisního deníku nelze uložit. Deník je "
                                           "povinný, zápis se proto nespustil.");
    entry.finish(logbook::Outcome::Cancelled, message);
    feedback.showMessage(message);
    return true;
}

} // namespace

void CalibrationWizard::storeZero()
{
    if (m_running || !m_zero.measuredUs)
        return;
    const float valueS = float(*m_zero.measuredUs / 1e6);
    setRunning(true);
    const auto entry = startZeroStoreEntry(m_host, valueS);
    if (refusedUnlogged(*entry, m_feedback)) {
        setRunning(false);
        showZero();
        return;
    }
    const FunctionFailure failure = storeZeroCalibration(m_link, m_feedback, valueS);
    entry->finish(failure);
    setRunning(false);
    if (closeIfPending())
        return;
    if (!failure.failed()) {
        m_zero.stored = true;
        m_zero.storedUs = m_zero.measuredUs;
        rememberStoredZero(m_host, valueS);
    }
    showZero();
}

void CalibrationWizard::keepZero()
{
    if (m_running || !m_zero.storedUs)
        return;
    if (m_feedback.confirm(QStringLiteral("Ponechat uloženou kalibraci nuly %1 µS? Měla by "
                                          "odpovídat svodu této sondy a kabelu na vzduchu.")
                               .arg(formatFixed(*m_zero.storedUs, 6, 3, systemDecimalSeparator()))))
        m_zero.kept = true;
    showZero();
}

void CalibrationWizard::keepAsFound()
{
    if (m_running || !m_result.asFound || m_result.written)
        return;
    m_result.leftAsFound = true;
    judge(m_result);
    next();
}

void CalibrationWizard::setUpWritePage()
{
    leftChart = writePage->addChart(m_leftSeries);
    connect(writePage->writeButton, &QPushButton::clicked, this, &CalibrationWizard::writeConstant);
}

void CalibrationWizard::writeConstant()
{
    if (m_running || !m_result.proposal || !m_result.proposal->problem.isEmpty() ||
        m_result.written)
        return;
    const ConstantProposal &k = *m_result.proposal;
    if (k.beyondMaxChange &&
        !m_feedback.confirm(largeChangeQuestion(k, m_result.settings.maxChangePercent).czech))
        return;
    writePage->writeButton->setEnabled(false);
    setRunning(true);
    // The write's entry, stored as started before the request goes out.
    const auto entry = startConstantWriteEntry(m_host, m_mode, m_result, k);
    if (refusedUnlogged(*entry, m_feedback)) {
        setRunning(false);
        writePage->writeButton->setEnabled(true);
        return;
    }
    entry->setResult(calibrationResultJson(m_result));
    const float kNew = k.kNew;
    const ConstantWrite w = writeCalibratedConstant(m_link, m_feedback, kNew);
    takeWrite(m_result, w, kNew);
    const QString stored = storedConstantText(m_result, systemDecimalSeparator()).czech;
    finishConstantWriteEntry(m_host, *entry, m_result, w, kNew, stored);
    setRunning(false);
    if (!w.written) {
        if (w.problem.isEmpty())
            m_feedback.showMessage(QStringLiteral("K_sondy: %1.").arg(stored));
        else
            m_feedback.showMessage(w.problem.czech);
        writePage->verdictLabel->setText(m_result.problem.czech);
        m_leftDone = true;
        setRunning(false);
        return;
    }
    if (w.readBack)
        m_feedback.showMessage(QStringLiteral("K_sondy: %1.").arg(stored));
    // The zero calibration was measured through the old constant: rescaled with it.
    if (std::abs(k.zeroUs) > 1e-6) {
        setRunning(true);
        m_result.zeroAdjustment =
            rescaleZeroCalibration(m_link, m_feedback, k.zeroUs, k.kInUse, kNew);
        setRunning(false);
        if (!m_result.zeroAdjustment->written) {
            m_result.failure = m_result.zeroAdjustment->failure;
            m_result.problem = {QStringLiteral("Přepočtená kalibrace nuly se nezapsala (%1): "
                                               "platí nula změřená s K_sondy před.")
                                    .arg(m_result.failure.step),
                                QStringLiteral("the rescaled zero calibration was not written")};
            writePage->verdictLabel->setText(m_result.problem.czech);
            m_leftDone = true;
            return;
        }
    }
    writePage->verdictLabel->setText(QStringLiteral("K_sondy %1 zapsána, měří se…")
                                         .arg(formatGeneral(kNew, 7, systemDecimalSeparator())));
    runSettling(true);
}

void CalibrationWizard::finishAsLeft(const Settling &s)
{
    m_leftDone = true;
    if (settlingEndProblem(m_result, s)) {
        if (s.end == SettlingEnd::NeverStable)
            m_feedback.showMessage(m_result.problem.czech);
    } else {
        const CalibrationPointResult p = calibrationPoint(m_result.standard, s);
        if (!p.point) {
            m_result.problem = p.problem;
            m_feedback.showMessage(p.problem.czech);
        } else {
            m_result.asLeft = p.point;
            if (p.point->probeConstant != *m_result.kAfter)
                m_result.problem = asLeftConstantProblem(p.point->probeConstant, *m_result.kAfter);
        }
    }
    judge(m_result);
    explainByZero(m_result);
    QString text = QStringLiteral("Výsledek: %1").arg(czechVerdict(m_result));
    if (m_result.asLeft)
        text = QStringLiteral("Odchylka po kalibraci %1 (tolerance ±%2 %): %3")
                   .arg(signedPercent(m_result.asLeft->deviationPercent),
                        num(m_result.settings.tolerancePercent, 2), czechVerdict(m_result));
    writePage->verdictLabel->setText(text);
    setRunning(false);
}

// --- page 5: the certificate --------------------------------------------------------------

void CalibrationWizard::setUpCertificatePage()
{
    certificatePage->dateEdit->setDate(QDate::currentDate());
    connect(certificatePage->previewButton, &QPushButton::clicked, this,
            &CalibrationWizard::showPrintPreview);
    connect(certificatePage->printButton, &QPushButton::clicked, this,
            &CalibrationWizard::printCertificate);
    connect(certificatePage->pdfButton, &QPushButton::clicked, this, &CalibrationWizard::savePdf);
    for (QLineEdit *e : {certificatePage->technicianEdit, certificatePage->placeEdit,
                         certificatePage->customerEdit, certificatePage->measuringPointEdit,
                         certificatePage->transmitterSerialEdit, certificatePage->probeSerialEdit,
                         certificatePage->ambientEdit, certificatePage->approverEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { updateCertificate(); });
    connect(certificatePage->dateEdit, &QDateEdit::dateChanged, this,
            [this] { updateCertificate(); });
}

void CalibrationWizard::takeInput()
{
    certificatePage->takeInput(m_result);
}

void CalibrationWizard::recallItem()
{
    certificatePage->offerItem(recallCertificateItem(m_result.note));
}

void CalibrationWizard::takeCertificateNumber()
{
    rememberCertificateItem(m_result);
    // The service report's series: given once, when the certificate is first issued.
    if (m_result.certificateNumber.isEmpty()) {
        m_result.certificateNumber = tk4::takeCertificateNumber(certificatePage->dateEdit->date());
        if (m_result.certificateNumber.isEmpty())
            m_feedback.showMessage(QStringLiteral("Číslo protokolu nelze přidělit (nastavení "
                                                  "programu nejde zapsat); protokol je bez "
                                                  "čísla."));
        certificatePage->preview->setHtml(certificateHtml(m_result));
    }
}

void CalibrationWizard::updateCertificate()
{
    takeInput();
    judge(m_result);
    if (registerRemarks)
        m_result.setRegisterRemarks(registerRemarks(m_result));
    certificatePage->preview->setHtml(certificateHtml(m_result));
}

void CalibrationWizard::showPrintPreview()
{
    takeInput();
    takeCertificateNumber();
    showCertificatePreview(m_result, this);
}

void CalibrationWizard::printCertificate()
{
    takeInput();
    takeCertificateNumber();
    printCertificateWithDialog(m_result, this);
}

void CalibrationWizard::savePdf()
{
    takeInput();
    const QString path = choosePdfPath(
        this, QStringLiteral("Uložit protokol o kalibraci"),
        suggestedCertificatePdf(m_lastFolder, certificatePage->dateEdit->date()), choosePdfFile);
    if (path.isEmpty())
        return;
    takeCertificateNumber();
    m_lastFolder = QFileInfo(path).absolutePath();
    const Bilingual problem = saveCertificatePdf(m_result, path);
    if (!problem.isEmpty())
        m_feedback.showMessage(problem.czech);
}

// --- the flow --------------------------------------------------------------------------------

int CalibrationWizard::nextId() const
{
    switch (currentId()) {
    case StandardPage:
        return ZeroPage;
    case ZeroPage:
        return SettlingPage;
    case SettlingPage:
        // Nothing measured (a link failure, readings that did not settle, a refused value):
        // straight to the certificate, which says "nedokončeno".
        return m_result.asFound ? ResultPage : CertificatePage;
    case ResultPage:
        if (m_mode == CalibrationMode::Check || !m_result.proposal || m_result.leftAsFound ||
            !m_result.proposal->problem.isEmpty())
            return CertificatePage;
        return WritePage;
    case WritePage:
        return CertificatePage;
    default:
        return -1;
    }
}

bool CalibrationWizard::validateCurrentPage()
{
    if (m_running)
        return false;
    if (currentId() == StandardPage) {
        Bilingual problem;
        const auto standard = chosenStandard(&problem);
        if (!standard) {
            m_feedback.showMessage(problem.isEmpty() ? QStringLiteral("Zvolte roztok.")
                                                     : problem.czech);
            return false;
        }
        StandardSolution lotStandard = *standard;
        Bilingual scaled;
        if (const Bilingual lot =
                applyLotCertificate(lotStandard, standardPage->certifiedValueEdit->text(),
                                    standardPage->uncertaintyEdit->text(), &scaled);
            !lot.isEmpty()) {
            m_feedback.showMessage(lot.czech);
            return false;
        }
        const bool expiryTyped =
            standardPage->expiryEdit->date() != standardPage->expiryEdit->minimumDate();
        if (standardPage->expiryGiven->isChecked() && !expiryTyped) {
            m_feedback.showMessage(QStringLiteral("Zadejte datum použitelnosti roztoku, nebo "
                                                  "zrušte volbu „použitelné do“."));
            return false;
        }
        const QDate expiry =
            standardPage->expiryGiven->isChecked() ? standardPage->expiryEdit->date() : QDate();
        const bool expired = isExpired(expiry, QDate::currentDate());
        if (expired &&
            !m_feedback.confirm(
                QStringLiteral("Roztok je po datu použitelnosti (%1). Měření s ním "
                               "bude v protokolu označeno jako s prošlým "
                               "roztokem. Pokračovat?")
                    .arg(standardPage->expiryEdit->date().toString(QStringLiteral("d. M. yyyy")))))
            return false;
        if (standardPage->standardBox->currentData().toString() == QLatin1String("custom")) {
            // Kept for the next time.
            m_userStandards = withStandard(m_userStandards, *standard);
            standardPage->userStandards = m_userStandards;
            const Bilingual saved = saveUserStandards(m_userStandards, m_userStandardsPath);
            if (!saved.isEmpty())
                m_feedback.showMessage(saved.czech);
        }
        m_result.standard = lotStandard;
        m_result.lot = standardPage->lotEdit->text().trimmed();
        m_result.expiry = expiry;
        m_result.expired = expired;
        m_result.settings = settings();
        if (!m_result.started.isValid())
            m_result.started = QDateTime::currentDateTime();
        return true;
    }
    if (currentId() == ZeroPage) {
        if (!m_zero.stored && !m_zero.kept) {
            m_feedback.showMessage(QStringLiteral("Změřte nulu se sondou na vzduchu a uložte ji, "
                                                  "nebo ponechte uloženou."));
            return false;
        }
        m_result.zeroStep = m_zero;
        return true;
    }
    if (currentId() == SettlingPage)
        return m_foundDone;
    if (currentId() == WritePage)
        return m_leftDone;
    return true;
}

void CalibrationWizard::initializePage(int id)
{
    QWizard::initializePage(id);
    switch (id) {
    case SettlingPage:
        m_foundDone = false;
        m_result.asFound.reset();
        m_result.proposal.reset();
        m_result.problem = {};
        m_result.failure = {};
        settlingPage->foundValues->clear();
        settlingPage->acceptButton->setEnabled(false);
        settlingPage->showState(false, QStringLiteral("Čte se převodník…"));
        // The note once, for the certificate; then the readings.
        QTimer::singleShot(0, this, [this] {
            if (closeIfPending())
                return;
            if (!m_noteRead) {
                setRunning(true);
                const NoteReading note = readNote(m_link, m_feedback);
                setRunning(false);
                if (closeIfPending())
                    return;
                if (note.failure.failed()) {
                    m_result.failure = note.failure;
                    m_result.problem = {QStringLiteral("Chyba komunikace: nedokončeno."),
                                        QStringLiteral("the link failed")};
                    settlingPage->showState(false, m_result.problem.czech);
                    m_foundDone = true;
                    setRunning(false);
                    return;
                }
                m_result.note = note.text.value_or(QString());
                m_noteRead = true;
            }
            setRunning(false);
            runSettling(false);
        });
        setRunning(true);
        break;
    case ZeroPage:
        m_zero = ZeroStep{};
        zeroPage->storeZeroButton->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            if (closeIfPending())
                return;
            setRunning(true);
            const StoredZeroCalibration stored = readStoredZeroCalibration(m_link, m_feedback);
            setRunning(false);
            if (closeIfPending())
                return;
            if (stored.cells)
                m_zero.storedUs = double((*stored.cells)[0]) * 1e6;
            showZero();
        });
        zeroPage->zeroText->setText(QStringLiteral("Čte se uložená kalibrace nuly…"));
        break;
    case ResultPage:
        m_result.leftAsFound = false;
        resultPage->keepButton->setVisible(m_mode == CalibrationMode::Calibrate);
        resultPage->keepButton->setEnabled(m_result.asFound.has_value());
        updateResultPage();
        break;
    case WritePage:
        m_leftDone = false;
        writePage->verdictLabel->setText(QString());
        writePage->writeButton->setEnabled(!m_result.written);
        setRunning(false);
        break;
    case CertificatePage:
        // The logbook's technician, once; the user may type another.
        if (!m_technicianOffered && m_host.serviceLogbook() &&
            certificatePage->technicianEdit->text().isEmpty())
            certificatePage->technicianEdit->setText(m_host.serviceLogbook()->technician());
        if (!m_technicianOffered)
            recallItem();
        m_technicianOffered = true;
        m_result.finished = QDateTime::currentDateTime();
        updateCertificate();
        recordResult();
        break;
    default:
        break;
    }
}

void CalibrationWizard::recordResult()
{
    if (!m_host.serviceLogbook() || m_resultRecorded)
        return;
    m_resultRecorded = true;
    recordCalibrationResult(m_host, m_mode, m_result);
}

void CalibrationWizard::cleanupPage(int id)
{
    // Going back ends the readings without a result: runSettling() sees the stop and leaves
    // m_result alone.
    if (id == SettlingPage && m_running)
        m_stop = true;
    QWizard::cleanupPage(id);
}

// Finish, Cancel and closing the window come through here. While m_running is true, settle() or
// another exchange is still on the stack and uses this object, so closing now could destroy it too
// early; the result code is kept for closeIfPending().
void CalibrationWizard::done(int result)
{
    if (m_running) {
        // The exchange under way ends first; then the wizard closes.
        m_stop = true;
        m_pendingDone = result;
        return;
    }
    QWizard::done(result);
}

// --- the menu --------------------------------------------------------------------------------

CalibrationMenu::CalibrationMenu(FeatureHost &host, std::function<QString()> portText)
    : QObject(host.hostWindow()), userStandardsPath(defaultUserStandardsPath()), m_host(host),
      m_portText(std::move(portText))
{
    m_calibrate =
        host.measurementMenu()->addAction(QStringLiteral("Kalibrace v kalibračním roztoku…"));
    m_check = host.measurementMenu()->addAction(QStringLiteral("Ověření v kalibračním roztoku…"));
    connect(m_calibrate, &QAction::triggered, this, [this] { run(CalibrationMode::Calibrate); });
    connect(m_check, &QAction::triggered, this, [this] { run(CalibrationMode::Check); });
}

void CalibrationMenu::run(CalibrationMode mode)
{
    if (!m_host.mayStart())
        return;
    if (m_host.repeatedReadingActive()) {
        m_host.feedback().showMessage(
            QStringLiteral("Nejprve zastavte opakované čtení vodivosti (STOP)."));
        return;
    }
    m_host.runOperation([&] {
        CalibrationWizard wizard(mode, m_host, m_portText(), userStandardsPath,
                                 m_host.hostWindow());
        if (prepare)
            prepare(wizard);
        wizard.exec();
    });
}

} // namespace tk4
