// Measuring range, temperature compensation and sensor.
#include "configuration.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

// "Čtení konfigurace": shows the range, the compensation switch, the sensor, and then the
// polarization compensation.
void MainWindow::onReadConfiguration()
{
    if (!mayStart())
        return;
    bool read = false;
    {
        OperationLock lock(this);
        rangeStartEdit->clear();
        rangeEndEdit->clear();
        compensationCombo->setEditText(QString());
        sensorGroup->setItemIndex(-1);
        const ConfigurationReading config =
            readConfiguration(link(), feedback(), [this](float start, float end) {
                showConductivity(rangeStartEdit, start);
                showConductivity(rangeEndEdit, end);
            });
        if (config.compensationOff)
            compensationCombo->setEditText(*config.compensationOff ? QStringLiteral("Vypnuta")
                                                                   : QStringLiteral("Zapnuta"));
        if (config.sensorByte)
            sensorGroup->setItemIndex(config.sensor().value_or(-1));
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
        onReadPolarization(); // the polarization compensation belongs to the configuration shown
}

// "Zápis konfigurace": writes range, compensation and sensor with the factory configuration.
void MainWindow::onWriteConfiguration()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    writeConfiguration();
}

void MainWindow::writeConfiguration()
{
    if (rangeStartEdit->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QL."));
        rangeStartEdit->setFocus();
        return;
    }
    if (rangeEndEdit->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QH."));
        rangeEndEdit->setFocus();
        return;
    }
    const int sensor = sensorGroup->itemIndex();
    if (sensor < 0) {
        m_dialogs->showMessage(QStringLiteral("Není vybrán způsob teplotní kompenzace."));
        return;
    }
    // A range text that is no number (or beyond the single range) ends the write: sending
    // the earlier value would not be what the field shows.
    if (!checkRangeStartEntry() || !checkRangeEndEntry())
        return;
    // One write, one range: what the edits hold now, whatever is typed while it runs.
    ConfigurationSetting setting;
    setting.rangeStartS = m_kept.rangeStartS;
    setting.rangeEndS = m_kept.rangeEndS;
    setting.compensationOff = compensationCombo->currentText() == QLatin1String("Vypnuta");
    setting.sensor = sensor;
    const QJsonObject written = logbook::rangeValue(setting);
    const auto entry =
        startWrite(QStringLiteral("Zápis konfigurace"), logbook::group::Range, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = tk4::writeConfiguration(link(), feedback(), setting);
    finishWrite(*entry, failure, logbook::group::Range, written);
    if (failure.error == FunctionError::EqualRange)
        rangeEndEdit->setFocus();
}

} // namespace tk4
