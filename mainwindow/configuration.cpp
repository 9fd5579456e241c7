// Measuring range, temperature compensation and sensor.
#include "configuration.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

// "Čtení konfigurace": shows the range, the compensation switch, the sensor, and then the
// polarization compensation.
void TForm1::Button18Click()
{
    if (!mayStart())
        return;
    bool read = false;
    {
        OperationLock lock(this);
        Edit35->clear();
        Edit36->clear();
        ComboBox1->setEditText(QString());
        RadioGroup1->setItemIndex(-1);
        const ConfigurationReading config =
            readConfiguration(link(), feedback(), [this](float start, float end) {
                showConductivity(Edit35, start);
                showConductivity(Edit36, end);
            });
        if (config.compensationOff)
            ComboBox1->setEditText(*config.compensationOff ? QStringLiteral("Vypnuta")
                                                           : QStringLiteral("Zapnuta"));
        if (config.sensorByte)
            RadioGroup1->setItemIndex(config.sensor().value_or(-1));
        read = config.failure.error == FunctionError::None;
        if (read && config.sensor()) {
            ConfigurationSetting known;
            known.rangeStartS = *config.rangeStartS;
            known.rangeEndS = *config.rangeEndS;
            known.compensationOff = *config.compensationOff;
            known.sensor = *config.sensor();
            m_memory.remember(portIdentity().device, logbook::group::Range,
                              logbook::rangeValue(known));
        }
    }
    if (read)
        Button9Click(); // the polarization compensation belongs to the configuration shown
}

// "Zápis konfigurace": writes range, compensation and sensor with the factory configuration.
void TForm1::Button17Click()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    writeConfiguration();
}

void TForm1::writeConfiguration()
{
    if (Edit35->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QL."));
        Edit35->setFocus();
        return;
    }
    if (Edit36->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QH."));
        Edit36->setFocus();
        return;
    }
    const int sensor = RadioGroup1->itemIndex();
    if (sensor < 0) {
        m_dialogs->showMessage(QStringLiteral("Není vybrán způsob teplotní kompenzace."));
        return;
    }
    // A range text that is no number (or beyond the single range) ends the write: sending
    // the earlier value would not be what the field shows.
    if (!Edit35Exit() || !Edit36Exit())
        return;
    // One write, one range: what the edits hold now, whatever is typed while it runs.
    ConfigurationSetting setting;
    setting.rangeStartS = m_kept.QL;
    setting.rangeEndS = m_kept.QH;
    setting.compensationOff = ComboBox1->currentText() == QLatin1String("Vypnuta");
    setting.sensor = sensor;
    const QJsonObject written = logbook::rangeValue(setting);
    const auto entry =
        startWrite(QStringLiteral("Zápis konfigurace"), logbook::group::Range, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = tk4::writeConfiguration(link(), feedback(), setting);
    finishWrite(*entry, failure, logbook::group::Range, written);
    if (failure.error == FunctionError::EqualRange)
        Edit36->setFocus();
}

} // namespace tk4
