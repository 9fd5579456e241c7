// Zero calibration: the zero error measured with the probe out of the liquid, stored as
// four equal floats at EEPROM 1584 to 1599.
#include "zerocalibration.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

// "Spustit kalibraci": measures the zero error and shows it in µS.
void MainWindow::onMeasureZero()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    zeroStateLabel->setText(QStringLiteral("Nezměřeno"));
    zeroValueEdit->clear();
    const ZeroCalibrationReading zero = measureZeroCalibration(link(), feedback());
    if (!zero.valueS)
        return;
    m_kept.zeroValueS = *zero.valueS;
    const auto micro = static_cast<float>(double(*zero.valueS) * 1000000.0);
    const bool shown = showReading(zeroValueEdit, micro, [](float v) {
        return formatFixed(v, 6, 3, systemDecimalSeparator());
    });
    if (shown)
        zeroStateLabel->setText(QStringLiteral("Změřeno"));
}

// "Uložit hodnoty": stores the measured or typed zero calibration.
void MainWindow::onStoreZero()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    if (zeroValueEdit->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněna hodnota."));
        zeroValueEdit->setFocus();
        return;
    }
    // A text that is no number is refused rather than storing an older value; leaving the
    // edit for this button has said so already.
    if (!parseReal(zeroValueEdit->text())) {
        rejectEntry(zeroValueEdit, QStringLiteral("Špatný číselný formát."));
        return;
    }
    const QJsonObject written = logbook::zeroCalibrationValue(m_kept.zeroValueS);
    const auto entry = startWrite(QStringLiteral("Uložení kalibrace nuly"),
                                  logbook::group::ZeroCalibration, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = storeZeroCalibration(link(), feedback(), m_kept.zeroValueS);
    finishWrite(*entry, failure, logbook::group::ZeroCalibration, written);
}

// "Vynulovat minulou kalibraci": clears the stored zero calibration.
void MainWindow::onClearZeroCalibration()
{
    // The button is not locked with the others; its write must never start inside another
    // operation or exchange.
    if (!mayStart())
        return;
    OperationLock lock(this);
    const QJsonObject written = logbook::zeroCalibrationCleared();
    const auto entry = startWrite(QStringLiteral("Vynulování kalibrace nuly"),
                                  logbook::group::ZeroCalibration, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = clearZeroCalibration(link(), feedback());
    finishWrite(*entry, failure, logbook::group::ZeroCalibration, written);
}

} // namespace tk4
