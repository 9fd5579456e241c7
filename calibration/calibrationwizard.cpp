#include "calibrationwizard.h"

#include "operationlog.h"

#include "certificate.h"
#include "certificateprint.h"
#include "dialogs.h"
#include "featurehost.h"
#include "fileio.h"
#include "numbertext.h"
#include "portmapping.h"
#include "trendwindow.h"
#include "usernote.h"
#include "userstandards.h"
#include "zerocalibration.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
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
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>

#include <cmath>

namespace tk4 {

namespace {

const QString CustomEntry = QStringLiteral("Vlastní roztok (certifikát lahve)…");

QString num(double v, int decimals)
{
    return formatFixed(v, 12, decimals, systemDecimalSeparator());
}
QString us(double v)
{
    return formatGeneral(v, 6, systemDecimalSeparator()) + QStringLiteral(" µS/cm");
}
QString signedPercent(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) + num(v, 2) + QStringLiteral(" %");
}

void setIndicator(QLabel *label, bool stable, const QString &text)
{
    label->setText(text);
    label->setAutoFillBackground(true);
    label->setStyleSheet(stable ? QStringLiteral("background: #b9e6b0; padding: 4px;")
                                : QStringLiteral("background: #f6e3a1; padding: 4px;"));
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

    setupUi(this);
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
    // Empty until typed: a date the user did not give is never put on the certificate.
    expiryEdit->setMinimumDate(QDate(2000, 1, 1));
    expiryEdit->setSpecialValueText(QStringLiteral(" "));
    expiryEdit->setDate(expiryEdit->minimumDate());
    expiryEdit->setEnabled(expiryGiven->isChecked());
    if (m_mode != CalibrationMode::Calibrate) {
        maxChangeLabel->hide(); // a check changes no constant
        maxChangeSpin->hide();
    }
    fillStandards();
    connect(standardBox, &QComboBox::currentIndexChanged, this, [this] { onStandardChosen(); });
    connect(loadCertificateButton, &QPushButton::clicked, this,
            &CalibrationWizard::loadCertificateFile);
    connect(expiryGiven, &QCheckBox::toggled, expiryEdit, &QWidget::setEnabled);
    onStandardChosen();
}

void CalibrationWizard::fillStandards()
{
    standardBox->clear();
    for (const StandardSolution &s : builtInStandards())
        standardBox->addItem(s.name, s.id);
    for (const StandardSolution &s : m_userStandards)
        standardBox->addItem(s.name + QStringLiteral(" (vlastní)"),
                             QStringLiteral("user:") + s.name);
    standardBox->addItem(CustomEntry, QStringLiteral("custom"));
}

void CalibrationWizard::onStandardChosen()
{
    const QString id = standardBox->currentData().toString();
    const bool custom = id == QLatin1String("custom");
    customName->setEnabled(custom);
    customValue25->setEnabled(custom);
    customTable->setEnabled(custom);
    customCoefficient->setEnabled(custom);
    loadCertificateButton->setEnabled(custom);
    if (custom) {
        sourceLabel->setText(QStringLiteral("certifikát lahve"));
        return;
    }
    if (const auto s = chosenStandard()) {
        sourceLabel->setText(QStringLiteral("%1\nTabulka od %2 do %3 °C.")
                                 .arg(s->source.isEmpty() ? QStringLiteral("neuveden") : s->source,
                                      num(s->lowC(), 1), num(s->highC(), 1)));
    }
}

std::optional<StandardSolution> CalibrationWizard::chosenStandard(Bilingual *problem) const
{
    const QString id = standardBox->currentData().toString();
    if (id.startsWith(QLatin1String("user:"))) {
        for (const StandardSolution &s : m_userStandards) {
            if (QStringLiteral("user:") + s.name == id)
                return s;
        }
        return std::nullopt;
    }
    if (id != QLatin1String("custom"))
        return builtInStandard(id);
    // The user's own: the same text as a certificate file.
    QString text = QStringLiteral("name: %1\n").arg(customName->text().trimmed());
    if (!customValue25->text().trimmed().isEmpty())
        text += QStringLiteral("value25: %1\n").arg(customValue25->text().trimmed());
    if (!customCoefficient->text().trimmed().isEmpty())
        text += QStringLiteral("coefficient: %1\n").arg(customCoefficient->text().trimmed());
    text += customTable->toPlainText();
    ParsedStandard parsed = parseStandardFile(text.toUtf8(), QString());
    if (parsed.standard)
        parsed.standard->source = QStringLiteral("certifikát lahve");
    if (problem)
        *problem = parsed.problem;
    return parsed.standard;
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
    const StandardSolution &s = *parsed.standard;
    customName->setText(s.name);
    customValue25->setText(formatGeneral(s.nominalUs, 8, QLatin1Char('.')));
    customCoefficient->setText(s.linearCoefficient ? formatGeneral(*s.linearCoefficient, 6, '.')
                                                   : QString());
    QString table;
    // The table as the file gives it; the certified value at 25 °C scales it again.
    for (const TablePoint &p : s.table)
        table += QStringLiteral("%1  %2\n")
                     .arg(formatGeneral(p.temperatureC, 6, '.'),
                          formatGeneral(p.conductivityUs / s.tableScale, 8, '.'));
    customTable->setPlainText(table);
    if (!parsed.note.isEmpty())
        m_feedback.showMessage(parsed.note.czech);
}

CalibrationSettings CalibrationWizard::settings() const
{
    CalibrationSettings s;
    s.stability.windowS = windowSpin->value();
    s.stability.maxSpreadPercent = spreadSpin->value();
    s.stability.maxTemperatureSpreadC = temperatureSpreadSpin->value();
    s.tolerancePercent = toleranceSpin->value();
    s.maxChangePercent = maxChangeSpin->value();
    s.timeoutS = timeoutSpin->value();
    s.temperatureLimitC = temperatureLimitSpin->value();
    s.decisionRule = decisionRuleBox->currentIndex() == 1 ? DecisionRule::GuardBand
                                                          : DecisionRule::SimpleAcceptance;
    return s;
}

// --- page 2: the probe in the solution ---------------------------------------------------

void CalibrationWizard::setUpSettlingPage()
{
    foundChart = new TrendWindow(m_foundSeries, settlingPage);
    foundChart->setWindowFlags(Qt::Widget); // the trend's chart, inside the page
    foundChart->setQuantityShown(Quantity::ConductivityRaw, true);
    foundChart->setQuantityShown(Quantity::Conductivity, false);
    foundChartLayout->addWidget(foundChart);
    connect(acceptButton, &QPushButton::clicked, this, &CalibrationWizard::acceptReading);
    connect(acceptEarlyButton, &QPushButton::clicked, this, &CalibrationWizard::acceptEarly);
    connect(remeasureButton, &QPushButton::clicked, this, &CalibrationWizard::remeasure);
    connect(keepButton, &QPushButton::clicked, this, &CalibrationWizard::keepAsFound);
    connect(measureZeroButton, &QPushButton::clicked, this, &CalibrationWizard::measureZero);
    connect(storeZeroButton, &QPushButton::clicked, this, &CalibrationWizard::storeZero);
    connect(keepZeroButton, &QPushButton::clicked, this, &CalibrationWizard::keepZero);
}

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
        acceptButton->setEnabled(false);
        acceptEarlyButton->setEnabled(true);
        remeasureButton->setEnabled(false);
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
        leftValues->setText(values);
        setIndicator(leftIndicator, s.stable, indicator);
    } else {
        foundValues->setText(values);
        setIndicator(foundIndicator, s.stable, indicator);
        acceptButton->setEnabled(s.stable);
    }
}

void CalibrationWizard::acceptReading()
{
    m_acceptNow = true;
}

void CalibrationWizard::acceptEarly()
{
    if (!m_running)
        return;
    if (m_feedback.confirm(QStringLiteral("Měření ještě není ustálené. Přijmout je přesto? "
                                          "V protokolu bude uvedeno, že bylo přijato před "
                                          "ustálením.")))
        m_acceptNow = true;
}

void CalibrationWizard::remeasure()
{
    m_foundDone = false;
    m_result.asFound.reset();
    m_result.problem = {};
    m_result.failure = {};
    QTimer::singleShot(0, this, [this] { runSettling(false); });
}

namespace {

// What a settling that gave no point means for the result.
bool settlingProblem(CalibrationResult &r, const Settling &s, const CalibrationSettings &c)
{
    if (s.end == SettlingEnd::LinkFailed || s.end == SettlingEnd::Stopped) {
        r.failure = s.failure;
        r.problem = {QStringLiteral("Chyba komunikace (%1): nedokončeno.").arg(s.failure.step),
                     QStringLiteral("the link failed (%1)").arg(s.failure.step)};
        return true;
    }
    if (s.end == SettlingEnd::NeverStable) {
        const Bilingual missed = s.status.missed(c.stability);
        r.problem = {QStringLiteral("Měření se neustálilo za %1 s: %2.")
                         .arg(num(c.timeoutS, 0), missed.czech),
                     QStringLiteral("the readings did not settle within %1 s: %2")
                         .arg(num(c.timeoutS, 0), missed.english)};
        return true;
    }
    return false;
}

} // namespace

void CalibrationWizard::finishAsFound(const Settling &s)
{
    m_result.settings = settings();
    acceptButton->setEnabled(false);
    acceptEarlyButton->setEnabled(false);
    remeasureButton->setEnabled(true);
    if (settlingProblem(m_result, s, m_result.settings)) {
        // A link failure: the link has shown its message; the certificate says "nedokončeno".
        if (s.end == SettlingEnd::NeverStable)
            m_feedback.showMessage(m_result.problem.czech);
        setIndicator(foundIndicator, false, m_result.problem.czech);
        m_foundDone = true;
        setRunning(false);
        return;
    }
    const CalibrationPointResult p = calibrationPoint(m_result.standard, s);
    if (!p.point) {
        m_result.problem = p.problem;
        m_feedback.showMessage(p.problem.czech);
        setIndicator(foundIndicator, false, p.problem.czech);
        m_foundDone = true;
        setRunning(false);
        return;
    }
    // The temperature against the reference thermometer, when one was read.
    m_result.temperatureCheck.reset();
    const QString reference = referenceTemperatureEdit->text().trimmed();
    if (!reference.isEmpty()) {
        bool ok = false;
        const double referenceC =
            QString(reference).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !std::isfinite(referenceC)) {
            m_feedback.showMessage(
                QStringLiteral("Teplota referenčního teploměru „%1“ není číslo.").arg(reference));
            setIndicator(foundIndicator, false,
                         QStringLiteral("Opravte teplotu referenčního teploměru a měřte znovu."));
            m_foundDone = false;
            setRunning(false);
            return;
        }
        TemperatureCheck check =
            checkTemperature(thermometerEdit->text().trimmed(), referenceC, p.point->temperatureC,
                             m_result.settings.temperatureLimitC);
        if (check.beyondLimit) {
            if (!m_feedback.confirm(
                    temperatureQuestion(check, m_result.settings.temperatureLimitC).czech)) {
                setIndicator(foundIndicator, false,
                             QStringLiteral("Teplota převodníku je mimo mez proti referenčnímu "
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
    resultText->setText(html);
}

// --- page 4: the write and the as-left check ----------------------------------------------

void CalibrationWizard::showZero()
{
    const QChar sep = systemDecimalSeparator();
    QString text = m_zero.storedUs ? QStringLiteral("Uložená kalibrace nuly: <b>%1 µS</b>.")
                                         .arg(formatFixed(*m_zero.storedUs, 6, 3, sep))
                                   : QStringLiteral("Uloženou kalibraci nuly nelze přečíst.");
    if (m_zero.measuredUs)
        text += QStringLiteral(" Změřeno na vzduchu: <b>%1 µS</b>%2.")
                    .arg(formatFixed(*m_zero.measuredUs, 6, 3, sep),
                         m_zero.stored ? QStringLiteral(", uloženo") : QString());
    if (m_zero.kept)
        text += QStringLiteral(" Uložená nula ponechána.");
    text += QStringLiteral("<br>Nula je svod sondy a kabelu přes K_sondy v převodníku; bez ní "
                           "se svod započítá do konstanty.");
    zeroText->setText(text);
    keepZeroButton->setEnabled(!m_running && m_zero.storedUs.has_value());
    measureZeroButton->setEnabled(!m_running);
    storeZeroButton->setEnabled(!m_running && m_zero.measuredUs && !m_zero.stored);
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
    QJsonObject written;
    written.insert(logbook::group::ZeroCalibration, logbook::zeroCalibrationValue(valueS));
    setRunning(true);
    const auto entry = std::make_unique<logbook::LoggedOperation>(
        m_host.serviceLogbook(), m_host.portIdentity(), m_host.transmitterName(),
        QStringLiteral("Uložení kalibrace nuly"), written, QJsonObject());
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
        m_host.transmitterMemory().remember(m_host.portIdentity().device,
                                            logbook::group::ZeroCalibration,
                                            logbook::zeroCalibrationValue(valueS));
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
    leftChart = new TrendWindow(m_leftSeries, writePage);
    leftChart->setWindowFlags(Qt::Widget); // the trend's chart, inside the page
    leftChart->setQuantityShown(Quantity::ConductivityRaw, true);
    leftChart->setQuantityShown(Quantity::Conductivity, false);
    leftChartLayout->addWidget(leftChart);
    connect(writeButton, &QPushButton::clicked, this, &CalibrationWizard::writeConstant);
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
    writeButton->setEnabled(false);
    setRunning(true);
    // The write's entry, stored as started before the request goes out.
    QJsonObject written;
    written.insert(logbook::group::ProbeConstant, logbook::probeConstantValue(k.kNew));
    if (std::abs(k.zeroUs) > 1e-6 && k.kInUse > 0) // rescaled with the constant, below
        written.insert(logbook::group::ZeroCalibration,
                       logbook::zeroCalibrationValue(float(k.zeroUs * k.kNew / k.kInUse / 1e6)));
    QJsonObject before;
    if (m_result.kBefore)
        before.insert(logbook::group::ProbeConstant,
                      logbook::probeConstantValue(float(*m_result.kBefore)));
    const auto entry = std::make_unique<logbook::LoggedOperation>(
        m_host.serviceLogbook(), m_host.portIdentity(), m_host.transmitterName(),
        calibrationOperationName(m_mode), written, before);
    if (refusedUnlogged(*entry, m_feedback)) {
        setRunning(false);
        writeButton->setEnabled(true);
        return;
    }
    entry->setResult(calibrationResultJson(m_result));
    const float kNew = k.kNew;
    const ConstantWrite w = writeCalibratedConstant(m_link, m_feedback, kNew);
    takeWrite(m_result, w, kNew);
    const QString stored = storedConstantText(m_result, systemDecimalSeparator()).czech;
    entry->setResult(calibrationResultJson(m_result));
    if (!w.problem.isEmpty())
        entry->finish(logbook::Outcome::Failed, w.problem.czech);
    else if (w.written)
        entry->finish(logbook::Outcome::Done, w.readBack ? stored : QString());
    else
        entry->finish(w.failure, stored + QStringLiteral(": ") + m_result.problem.czech);
    if (w.written)
        m_host.transmitterMemory().remember(m_host.portIdentity().device,
                                            logbook::group::ProbeConstant,
                                            logbook::probeConstantValue(kNew));
    else if (w.readBack)
        m_host.transmitterMemory().remember(m_host.portIdentity().device,
                                            logbook::group::ProbeConstant,
                                            logbook::probeConstantValue(*w.readBack));
    setRunning(false);
    if (!w.written) {
        if (w.problem.isEmpty())
            m_feedback.showMessage(QStringLiteral("K_sondy: %1.").arg(stored));
        else
            m_feedback.showMessage(w.problem.czech);
        verdictLabel->setText(m_result.problem.czech);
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
            verdictLabel->setText(m_result.problem.czech);
            m_leftDone = true;
            return;
        }
    }
    verdictLabel->setText(QStringLiteral("K_sondy %1 zapsána, měří se…")
                              .arg(formatGeneral(kNew, 7, systemDecimalSeparator())));
    runSettling(true);
}

void CalibrationWizard::finishAsLeft(const Settling &s)
{
    m_leftDone = true;
    if (settlingProblem(m_result, s, m_result.settings)) {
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
                m_result.problem = {
                    QStringLiteral("Převodník pracuje s konstantou %1, zapsána byla %2.")
                        .arg(formatGeneral(p.point->probeConstant, 7, systemDecimalSeparator()),
                             formatGeneral(*m_result.kAfter, 7, systemDecimalSeparator())),
                    QStringLiteral("the transmitter works with the constant %1, %2 was written")
                        .arg(formatGeneral(p.point->probeConstant, 7, '.'),
                             formatGeneral(*m_result.kAfter, 7, '.'))};
        }
    }
    judge(m_result);
    explainByZero(m_result);
    QString text = QStringLiteral("Výsledek: %1").arg(czechVerdict(m_result));
    if (m_result.asLeft)
        text = QStringLiteral("Odchylka po kalibraci %1 (tolerance ±%2 %): %3")
                   .arg(signedPercent(m_result.asLeft->deviationPercent),
                        num(m_result.settings.tolerancePercent, 2), czechVerdict(m_result));
    verdictLabel->setText(text);
    setRunning(false);
}

// --- page 5: the certificate --------------------------------------------------------------

void CalibrationWizard::setUpCertificatePage()
{
    dateEdit->setDate(QDate::currentDate());
    connect(previewButton, &QPushButton::clicked, this, &CalibrationWizard::showPrintPreview);
    connect(printButton, &QPushButton::clicked, this, &CalibrationWizard::printCertificate);
    connect(pdfButton, &QPushButton::clicked, this, &CalibrationWizard::savePdf);
    for (QLineEdit *e : {technicianEdit, placeEdit, customerEdit, measuringPointEdit,
                         transmitterSerialEdit, probeSerialEdit, ambientEdit, approverEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { updateCertificate(); });
    connect(dateEdit, &QDateEdit::dateChanged, this, [this] { updateCertificate(); });
}

void CalibrationWizard::takeInput()
{
    m_result.technician = technicianEdit->text().trimmed();
    m_result.place = placeEdit->text().trimmed();
    m_result.customer = customerEdit->text().trimmed();
    m_result.measuringPoint = measuringPointEdit->text().trimmed();
    m_result.transmitterSerial = transmitterSerialEdit->text().trimmed();
    m_result.probeSerial = probeSerialEdit->text().trimmed();
    m_result.approver = approverEdit->text().trimmed();
    bool ambientOk = false;
    const double ambient = ambientEdit->text()
                               .trimmed()
                               .replace(QLatin1Char(','), QLatin1Char('.'))
                               .toDouble(&ambientOk);
    m_result.ambientC = ambientOk && std::isfinite(ambient) ? std::optional(ambient) : std::nullopt;
    m_result.issued = QDate::currentDate();
    if (!m_result.started.isValid())
        m_result.started = QDateTime::currentDateTime();
    m_result.started.setDate(dateEdit->date());
}

namespace {

// The item's fields are remembered per transmitter (its note) under the service report's
// key, so that the report and the certificate offer each other what was typed.
QString itemKey(const QString &note)
{
    if (note.trimmed().isEmpty())
        return {};
    return QStringLiteral("Report/Transmitters/") +
           QString::fromLatin1(
               QCryptographicHash::hash(note.trimmed().toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

void CalibrationWizard::rememberItem()
{
    const QString key = itemKey(m_result.note);
    if (key.isEmpty())
        return;
    const auto settings = openToolSettings();
    settings->setValue(key + QStringLiteral("/Customer"), m_result.customer);
    settings->setValue(key + QStringLiteral("/MeasuringPoint"), m_result.measuringPoint);
    settings->setValue(key + QStringLiteral("/SerialNumber"), m_result.transmitterSerial);
    settings->setValue(key + QStringLiteral("/ProbeSerial"), m_result.probeSerial);
    settings->sync(); // a settings file that cannot be written only costs the next one's help
}

void CalibrationWizard::recallItem()
{
    const QString key = itemKey(m_result.note);
    if (key.isEmpty())
        return;
    const auto settings = openToolSettings();
    const struct
    {
        QLineEdit *edit;
        const char *name;
    } fields[] = {{customerEdit, "/Customer"},
                  {measuringPointEdit, "/MeasuringPoint"},
                  {transmitterSerialEdit, "/SerialNumber"},
                  {probeSerialEdit, "/ProbeSerial"}};
    for (const auto &f : fields) {
        const QString kept = settings->value(key + QLatin1String(f.name)).toString();
        if (f.edit->text().isEmpty() && !kept.isEmpty())
            f.edit->setText(kept);
    }
}

void CalibrationWizard::takeCertificateNumber()
{
    rememberItem();
    // The service report's series: given once, when the certificate is first issued.
    if (m_result.certificateNumber.isEmpty()) {
        m_result.certificateNumber = tk4::takeCertificateNumber(dateEdit->date());
        if (m_result.certificateNumber.isEmpty())
            m_feedback.showMessage(QStringLiteral("Číslo protokolu nelze přidělit (nastavení "
                                                  "programu nejde zapsat); protokol je bez "
                                                  "čísla."));
        preview->setHtml(certificateHtml(m_result));
    }
}

void CalibrationWizard::updateCertificate()
{
    takeInput();
    judge(m_result);
    if (registerRemarks)
        m_result.setRegisterRemarks(registerRemarks(m_result));
    preview->setHtml(certificateHtml(m_result));
}

void CalibrationWizard::showPrintPreview()
{
    takeInput();
    takeCertificateNumber();
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Náhled protokolu o kalibraci"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *p) { paintCertificate(m_result, p); });
    dialog.exec();
}

void CalibrationWizard::printCertificate()
{
    takeInput();
    takeCertificateNumber();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Tisk protokolu o kalibraci"));
    if (dialog.exec() == QDialog::Accepted)
        paintCertificate(m_result, &printer);
}

void CalibrationWizard::savePdf()
{
    takeInput();
    QString path;
    if (choosePdfFile) {
        path = choosePdfFile();
    } else {
        const QString suggested =
            QDir(m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder)
                .filePath(QStringLiteral("kalibrace-%1.pdf")
                              .arg(dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))));
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Uložit protokol o kalibraci"),
                                            suggested, QStringLiteral("PDF (*.pdf)"));
    }
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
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
        if (const Bilingual lot = applyLotCertificate(lotStandard, certifiedValueEdit->text(),
                                                      uncertaintyEdit->text(), &scaled);
            !lot.isEmpty()) {
            m_feedback.showMessage(lot.czech);
            return false;
        }
        const bool expiryTyped = expiryEdit->date() != expiryEdit->minimumDate();
        if (expiryGiven->isChecked() && !expiryTyped) {
            m_feedback.showMessage(QStringLiteral("Zadejte datum použitelnosti roztoku, nebo "
                                                  "zrušte volbu „použitelné do“."));
            return false;
        }
        const QDate expiry = expiryGiven->isChecked() ? expiryEdit->date() : QDate();
        const bool expired = isExpired(expiry, QDate::currentDate());
        if (expired && !m_feedback.confirm(
                           QStringLiteral("Roztok je po datu použitelnosti (%1). Měření s ním "
                                          "bude v protokolu označeno jako s prošlým "
                                          "roztokem. Pokračovat?")
                               .arg(expiryEdit->date().toString(QStringLiteral("d. M. yyyy")))))
            return false;
        if (standardBox->currentData().toString() == QLatin1String("custom")) {
            // Kept for the next time.
            m_userStandards = withStandard(m_userStandards, *standard);
            const Bilingual saved = saveUserStandards(m_userStandards, m_userStandardsPath);
            if (!saved.isEmpty())
                m_feedback.showMessage(saved.czech);
        }
        m_result.standard = lotStandard;
        m_result.lot = lotEdit->text().trimmed();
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
        foundValues->clear();
        acceptButton->setEnabled(false);
        setIndicator(foundIndicator, false, QStringLiteral("Čte se převodník…"));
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
                    setIndicator(foundIndicator, false, m_result.problem.czech);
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
        storeZeroButton->setEnabled(false);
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
        zeroText->setText(QStringLiteral("Čte se uložená kalibrace nuly…"));
        break;
    case ResultPage:
        m_result.leftAsFound = false;
        keepButton->setVisible(m_mode == CalibrationMode::Calibrate);
        keepButton->setEnabled(m_result.asFound.has_value());
        updateResultPage();
        break;
    case WritePage:
        m_leftDone = false;
        verdictLabel->setText(QString());
        writeButton->setEnabled(!m_result.written);
        setRunning(false);
        break;
    case CertificatePage:
        // The logbook's technician, once; the user may type another.
        if (!m_technicianOffered && m_host.serviceLogbook() && technicianEdit->text().isEmpty())
            technicianEdit->setText(m_host.serviceLogbook()->technician());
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
    const logbook::PortIdentity port = m_host.portIdentity();
    logbook::Entry e = logbook::Entry::create(m_mode == CalibrationMode::Check
                                                  ? QStringLiteral("Ověření v kalibračním roztoku")
                                                  : QStringLiteral("Výsledek kalibrace"));
    e.port = port.port;
    e.portById = port.portById;
    e.transmitter = m_host.transmitterName();
    if (m_result.kBefore)
        e.before.insert(logbook::group::ProbeConstant,
                        logbook::probeConstantValue(float(*m_result.kBefore)));
    e.result = calibrationResultJson(m_result);
    e.outcome = m_result.outcome == CalibrationOutcome::Passed ? logbook::Outcome::Done
                                                               : logbook::Outcome::Failed;
    e.message = m_result.problem.czech;
    m_host.serviceLogbook()->record(e);
}

void CalibrationWizard::cleanupPage(int id)
{
    if (id == SettlingPage && m_running)
        m_stop = true;
    QWizard::cleanupPage(id);
}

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
