/*
 * Carries data between the wizard's widgets and the calibration's structures; nothing here talks
 * to the transmitter. The standard page turns the chosen or typed solution into a StandardSolution
 * and its spin boxes into CalibrationSettings, and needs setUp before it has anything to choose
 * from. The zero, settling and write pages show the state handed to them, the last two through
 * shared chart and indicator helpers. The certificate page writes its fields into the result.
 */
#include "calibrationpages.h"

#include "numbertext.h"
#include "trendwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

namespace tk4 {

namespace {

const QString CustomEntry = QStringLiteral("Vlastní roztok (certifikát lahve)…");

// For text shown to the user, hence the system's decimal separator; text that is parsed again is
// formatted with a point instead.
QString num(double v, int decimals)
{
    return formatFixed(v, 12, decimals, systemDecimalSeparator());
}

void setIndicator(QLabel *label, bool stable, const QString &text)
{
    label->setText(text);
    label->setAutoFillBackground(true);
    label->setStyleSheet(stable ? QStringLiteral("background: #b9e6b0; padding: 4px;")
                                : QStringLiteral("background: #f6e3a1; padding: 4px;"));
}

// The trend's chart of `series` in `layout`: the conductivity before compensation.
TrendWindow *addChart(MeasurementSeries &series, QWidget *page, QLayout *layout)
{
    auto *chart = new TrendWindow(series, page);
    chart->setWindowFlags(Qt::Widget); // the trend's chart, inside the page
    // The deviation is computed from the conductivity before compensation, so that curve is the
    // one to watch while the probe settles.
    chart->setQuantityShown(Quantity::ConductivityRaw, true);
    chart->setQuantityShown(Quantity::Conductivity, false);
    layout->addWidget(chart);
    return chart;
}

} // namespace

CalibrationStandardPage::CalibrationStandardPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

// Meant for one call per page: a second one would connect the signals again and run their handlers
// twice.
void CalibrationStandardPage::setUp(CalibrationMode mode, QList<StandardSolution> kept)
{
    userStandards = std::move(kept);
    // Empty until typed: a date the user did not give is never put on the certificate.
    expiryEdit->setMinimumDate(QDate(2000, 1, 1));
    // Qt shows this text in place of the minimum date. It has to be a space, because an empty
    // string switches the feature off.
    expiryEdit->setSpecialValueText(QStringLiteral(" "));
    expiryEdit->setDate(expiryEdit->minimumDate());
    expiryEdit->setEnabled(expiryGiven->isChecked());
    if (mode != CalibrationMode::Calibrate) {
        maxChangeLabel->hide(); // a check changes no constant
        maxChangeSpin->hide();
    }
    fillStandards();
    // Connected after the box is filled, so that adding the first entry does not already run the
    // handler; the call at the end then brings the fields in line with the initial choice.
    connect(standardBox, &QComboBox::currentIndexChanged, this, [this] { onStandardChosen(); });
    connect(expiryGiven, &QCheckBox::toggled, expiryEdit, &QWidget::setEnabled);
    onStandardChosen();
}

void CalibrationStandardPage::fillStandards()
{
    standardBox->clear();
    for (const StandardSolution &s : builtInStandards())
        standardBox->addItem(s.name, s.id);
    // The prefix keeps a user's standard apart from the built-in ids and from "custom", whatever
    // its name; chosenStandard() looks it up by the same prefix.
    for (const StandardSolution &s : userStandards)
        standardBox->addItem(s.name + QStringLiteral(" (vlastní)"),
                             QStringLiteral("user:") + s.name);
    standardBox->addItem(CustomEntry, QStringLiteral("custom"));
}

void CalibrationStandardPage::onStandardChosen()
{
    const QString id = standardBox->currentData().toString();
    const bool custom = id == QLatin1String("custom");
    customName->setEnabled(custom);
    customValue25->setEnabled(custom);
    customTable->setEnabled(custom);
    customCoefficient->setEnabled(custom);
    loadCertificateButton->setEnabled(custom);
    // Typed fields may still be incomplete, so they are not parsed here and no table range is
    // shown.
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

// Resolves the id stored with the selected entry. `problem` is written on the custom path alone;
// for a built-in or user standard the caller's value stays as it was, so an empty return there
// comes without an explanation.
std::optional<StandardSolution> CalibrationStandardPage::chosenStandard(Bilingual *problem) const
{
    const QString id = standardBox->currentData().toString();
    if (id.startsWith(QLatin1String("user:"))) {
        for (const StandardSolution &s : userStandards) {
            if (QStringLiteral("user:") + s.name == id)
                return s;
        }
        return std::nullopt;
    }
    if (id != QLatin1String("custom"))
        return builtInStandard(id);
    // The user's own: the same text as a certificate file.
    QString text = QStringLiteral("name: %1\n").arg(customName->text().trimmed());
    // An empty field leaves its line out, so the parser sees a missing key and not an empty value.
    // A name KCl with 1413 gives "name: KCl", then "value25: 1413", then the table.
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

CalibrationSettings CalibrationStandardPage::settings() const
{
    CalibrationSettings s;
    s.stability.windowS = windowSpin->value();
    s.stability.maxSpreadPercent = spreadSpin->value();
    s.stability.maxTemperatureSpreadC = temperatureSpreadSpin->value();
    s.tolerancePercent = toleranceSpin->value();
    // Read in a check as well, where the spin box is hidden and keeps its value.
    s.maxChangePercent = maxChangeSpin->value();
    s.timeoutS = timeoutSpin->value();
    s.temperatureLimitC = temperatureLimitSpin->value();
    // Depends on the order of the entries in the form: index 1 is the guard band, and any other
    // index, also -1 for no selection, means simple acceptance.
    s.decisionRule = decisionRuleBox->currentIndex() == 1 ? DecisionRule::GuardBand
                                                          : DecisionRule::SimpleAcceptance;
    return s;
}

// The reverse of the custom path in chosenStandard(): what is put into the fields is parsed again
// from there, hence the decimal point whatever the system's separator.
void CalibrationStandardPage::showStandard(const StandardSolution &s)
{
    customName->setText(s.name);
    customValue25->setText(formatGeneral(s.nominalUs, 8, QLatin1Char('.')));
    // Without a coefficient the field is cleared, or one left from an earlier standard would be
    // parsed with this one.
    customCoefficient->setText(s.linearCoefficient ? formatGeneral(*s.linearCoefficient, 6, '.')
                                                   : QString());
    // Example: a file value of 1000 with a tableScale of 1.01 is held as 1010 and shown as 1010 /
    // 1.01 = 1000. Shown as 1010, it would be scaled a second time to 1020.1.
    QString table;
    // The table as the file gives it; the certified value at 25 °C scales it again.
    for (const TablePoint &p : s.table)
        table += QStringLiteral("%1  %2\n")
                     .arg(formatGeneral(p.temperatureC, 6, '.'),
                          formatGeneral(p.conductivityUs / s.tableScale, 8, '.'));
    customTable->setPlainText(table);
}

CalibrationZeroPage::CalibrationZeroPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

// While a measurement runs the three buttons are off. The tests ask whether a value is present,
// not whether it differs from 0, so a measured zero of exactly 0 can still be stored, until
// `stored` is set.
void CalibrationZeroPage::showStep(const ZeroStep &zero, bool running)
{
    zeroText->setText(zeroStepText(zero));
    keepZeroButton->setEnabled(!running && zero.storedUs.has_value());
    measureZeroButton->setEnabled(!running);
    storeZeroButton->setEnabled(!running && zero.measuredUs && !zero.stored);
}

CalibrationSettlingPage::CalibrationSettlingPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

TrendWindow *CalibrationSettlingPage::addChart(MeasurementSeries &series)
{
    // The qualified name is needed: inside the class the member addChart hides the helper.
    return tk4::addChart(series, this, foundChartLayout);
}

void CalibrationSettlingPage::showState(bool stable, const QString &text)
{
    setIndicator(foundIndicator, stable, text);
}

void CalibrationSettlingPage::showReading(const QString &values, bool stable,
                                          const QString &indicator)
{
    foundValues->setText(values);
    showState(stable, indicator);
}

CalibrationResultPage::CalibrationResultPage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

CalibrationWritePage::CalibrationWritePage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

TrendWindow *CalibrationWritePage::addChart(MeasurementSeries &series)
{
    return tk4::addChart(series, this, leftChartLayout);
}

void CalibrationWritePage::showState(bool stable, const QString &text)
{
    setIndicator(leftIndicator, stable, text);
}

void CalibrationWritePage::showReading(const QString &values, bool stable, const QString &indicator)
{
    leftValues->setText(values);
    showState(stable, indicator);
}

CalibrationCertificatePage::CalibrationCertificatePage(QWidget *parent) : QWizardPage(parent)
{
    setupUi(this);
}

void CalibrationCertificatePage::takeInput(CalibrationResult &result) const
{
    result.technician = technicianEdit->text().trimmed();
    result.place = placeEdit->text().trimmed();
    result.customer = customerEdit->text().trimmed();
    result.measuringPoint = measuringPointEdit->text().trimmed();
    result.transmitterSerial = transmitterSerialEdit->text().trimmed();
    result.probeSerial = probeSerialEdit->text().trimmed();
    result.approver = approverEdit->text().trimmed();
    bool ambientOk = false;
    const double ambient = ambientEdit->text()
                               .trimmed()
                               .replace(QLatin1Char(','), QLatin1Char('.'))
                               .toDouble(&ambientOk);
    result.ambientC = ambientOk && std::isfinite(ambient) ? std::optional(ambient) : std::nullopt;
    result.issued = QDate::currentDate();
    // The next step replaces the date and keeps the time of day, so a start at 14:30 moved to
    // another day stays at 14:30. A result without a start takes the current time first, to have a
    // time to keep.
    if (!result.started.isValid())
        result.started = QDateTime::currentDateTime();
    result.started.setDate(dateEdit->date());
}

void CalibrationCertificatePage::offerItem(const CertificateItem &kept)
{
    const struct
    {
        QLineEdit *edit;
        // A reference into the caller's item, valid because the array does not outlive this call.
        const QString &kept;
    } fields[] = {{customerEdit, kept.customer},
                  {measuringPointEdit, kept.measuringPoint},
                  {transmitterSerialEdit, kept.transmitterSerial},
                  {probeSerialEdit, kept.probeSerial}};
    for (const auto &f : fields) {
        // Text already in a field wins over the kept one, even if it is just spaces, since it is
        // not trimmed here.
        if (f.edit->text().isEmpty() && !f.kept.isEmpty())
            f.edit->setText(f.kept);
    }
}

} // namespace tk4
