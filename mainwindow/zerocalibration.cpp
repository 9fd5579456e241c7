// Zero calibration: the zero error measured with the probe out of the liquid, stored as
// four equal floats at EEPROM 1584 to 1599.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

#include <cmath>

namespace tk4 {

namespace {
constexpr quint16 ZeroCalAddress = 1584;

// The same device float four times, positions 1 to 16.
void stageFourTimes(TransmitStaging &staging, float value)
{
    for (quint8 position : {1, 5, 9, 13}) {
        staging.SingleToDevice(value);
        staging.PutDeviceFloat(position);
    }
}
} // namespace

void TForm1::Button2Click()
{
    Operation op(this);
    DisableButtons();
    Label32->setText(QStringLiteral("Nezměřeno"));
    Edit3->clear();
    if (readRam(9)) {
        ZeroCalValue = payloadFloat(16);
        const auto micro = static_cast<float>(double(ZeroCalValue) * 1000000.0);
        const bool shown = showReading(
            Edit3, micro, [](float v) { return formatFixed(v, 6, 3, systemDecimalSeparator()); },
            QStringLiteral("špatně načtená hodnota z převodníku"));
        if (shown)
            Label32->setText(QStringLiteral("Změřeno"));
    }
    EnableButtons();
}

void TForm1::Button5Click()
{
    Operation op(this);
    DisableButtons();
    [&] {
        if (Edit3->text().isEmpty()) {
            m_dialogs->showMessage(QStringLiteral("Není vyplněna hodnota."));
            Edit3->setFocus();
            return;
        }
        // A text that is no number is refused rather than storing an older value.
        if (!parseReal(Edit3->text())) {
            m_dialogs->showMessage(QStringLiteral("Špatný číselný formát."));
            Edit3->setFocus();
            return;
        }
        if (!m_dialogs->confirm(QStringLiteral("Opravdu chcete uložit kalibrační data?")))
            return;
        stageFourTimes(link().Staging, ZeroCalValue);
        if (writeEeprom(ZeroCalAddress, 16))
            Prenos->setValue(100);
    }();
    EnableButtons();
}

void TForm1::Button10Click()
{
    // The button is not locked with the others; its write must never start inside another
    // operation or exchange.
    if (isOperationRunning() || link().isBusy())
        return;
    Operation op(this);
    DisableButtons();
    if (m_dialogs->confirm(QStringLiteral("Opravdu chcete vynulovat minulou kalibraci?"))) {
        stageFourTimes(link().Staging, 0.0f);
        if (writeEeprom(ZeroCalAddress, 16))
            Prenos->setValue(100);
    }
    EnableButtons();
}

} // namespace tk4
