// Probe constant: read from RAM (the value in use), written to EEPROM, then a reset.
#include "probeconstant.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

// "Čtení K_sondy": reads the probe constant in use.
void MainWindow::onReadProbeConstant()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    probeConstantEdit->clear();
    const ProbeConstantReading k = readProbeConstant(link(), feedback());
    if (k.value) {
        m_memory.remember(portIdentity().device, logbook::group::ProbeConstant,
                          logbook::probeConstantValue(*k.value));
        showReading(
            probeConstantEdit, *k.value,
            [](float v) { return formatGeneral(v, 7, systemDecimalSeparator()); },
            QStringLiteral("špatne nactená hodnota z prevodníku"));
    }
}

// "Zápis K_sondy": writes the typed probe constant, then resets the transmitter.
void MainWindow::onWriteProbeConstant()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    if (probeConstantEdit->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno okno hodnoty K_sondy."));
        probeConstantEdit->setFocus();
    } else if (checkProbeConstantEntry()) { // a rejected text is not written: the field would not
                                            // show it
        const QJsonObject written = logbook::probeConstantValue(m_kept.ProbeConstant);
        const auto entry =
            startWrite(QStringLiteral("Zápis K_sondy"), logbook::group::ProbeConstant, written);
        if (refuseUnlogged(*entry))
            return;
        const FunctionFailure failure =
            writeProbeConstant(link(), feedback(), m_kept.ProbeConstant);
        finishWrite(*entry, failure, logbook::group::ProbeConstant, written);
    }
}

} // namespace tk4
