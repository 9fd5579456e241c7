// The pages of the calibration wizard, one class each with its own Designer form: the
// standard, the probe in the air (the zero), the probe in the solution, the result, the write
// with the as-left check and the certificate. The wizard (CalibrationWizard) runs them.
#pragma once

#include "calibration.h"
#include "certificateitem.h"

#include "ui_calibrationcertificatepage.h"
#include "ui_calibrationresultpage.h"
#include "ui_calibrationsettlingpage.h"
#include "ui_calibrationstandardpage.h"
#include "ui_calibrationwritepage.h"
#include "ui_calibrationzeropage.h"

#include <QWizardPage>

#include <optional>

namespace tk4 {

class MeasurementSeries;
class TrendWindow;

// "Kalibrační roztok": the standard, its lot and date, the criterion's settings.
class CalibrationStandardPage : public QWizardPage, public Ui::CalibrationStandardPage
{
    Q_OBJECT

public:
    explicit CalibrationStandardPage(QWidget *parent = nullptr);

    // Lists the built-in standards, the user's own (`kept`) and the custom entry; a check
    // hides the constant's largest change.
    void setUp(CalibrationMode mode, QList<StandardSolution> kept);
    // The standard chosen or defined (nothing when its entry is not sound).
    std::optional<StandardSolution> chosenStandard(Bilingual *problem = nullptr) const;
    // The criterion, the tolerance and the limits as set on the page.
    CalibrationSettings settings() const;
    // Fills the custom entry's fields from a bottle's certificate.
    void showStandard(const StandardSolution &standard);

    // The user's standards the list offers (kept up to date by the wizard).
    QList<StandardSolution> userStandards;

private:
    void fillStandards();
    void onStandardChosen();
};

// The probe in the air: the stored zero calibration, measured and stored or kept.
class CalibrationZeroPage : public QWizardPage, public Ui::CalibrationZeroPage
{
    Q_OBJECT

public:
    explicit CalibrationZeroPage(QWidget *parent = nullptr);

    // The step so far; the buttons only while the transmitter is not busy.
    void showStep(const ZeroStep &zero, bool running);
};

// The probe in the solution: the live chart and the stability indicator (as found).
class CalibrationSettlingPage : public QWizardPage, public Ui::CalibrationSettlingPage
{
    Q_OBJECT

public:
    explicit CalibrationSettlingPage(QWidget *parent = nullptr);

    // The live chart of the readings (the trend's chart), in the page's placeholder.
    TrendWindow *addChart(MeasurementSeries &series);
    // The stability indicator: green when stable, else yellow, with its text.
    void showState(bool stable, const QString &text);
    // A reading's values (rich text) and the indicator.
    void showReading(const QString &values, bool stable, const QString &indicator);
};

// The as-found point and the proposed constant or the check's verdict.
class CalibrationResultPage : public QWizardPage, public Ui::CalibrationResultPage
{
    Q_OBJECT

public:
    explicit CalibrationResultPage(QWidget *parent = nullptr);
};

// The write of the new constant and the as-left check with its live chart.
class CalibrationWritePage : public QWizardPage, public Ui::CalibrationWritePage
{
    Q_OBJECT

public:
    explicit CalibrationWritePage(QWidget *parent = nullptr);

    // The live chart of the readings (the trend's chart), in the page's placeholder.
    TrendWindow *addChart(MeasurementSeries &series);
    // The stability indicator: green when stable, else yellow, with its text.
    void showState(bool stable, const QString &text);
    // A reading's values (rich text) and the indicator.
    void showReading(const QString &values, bool stable, const QString &indicator);
};

// The certificate "Protokol o kalibraci": its fields, preview, printing and PDF.
class CalibrationCertificatePage : public QWizardPage, public Ui::CalibrationCertificatePage
{
    Q_OBJECT

public:
    explicit CalibrationCertificatePage(QWidget *parent = nullptr);

    // The fields typed into the result: the people, the place, the item, the ambient
    // temperature (none when it is not a number) and the date.
    void takeInput(CalibrationResult &result) const;
    // What was kept for this transmitter, in the item's fields still empty.
    void offerItem(const CertificateItem &kept);
};

} // namespace tk4
