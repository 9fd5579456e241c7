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
        const QJsonObject written = logbook::probeConstantValue(m_kept.probeConstant);
        const auto entry =
            startWrite(QStringLiteral("Zápis K_sondy"), logbook::group::ProbeConstant, written);
        if (refuseUnlogged(*entry))
            return;
        const float constant = m_kept.probeConstant;
        const CheckedConstantWrite w = writeProbeConstantChecked(link(), feedback(), constant);
        if (!w.readBackNeeded()) {
            finishWrite(*entry, w.failure, logbook::group::ProbeConstant, written);
            return;
        }
        // The write did not end cleanly: what EEPROM 1132 holds was read back (or could not
        // be), and the user and the logbook are told which.
        const QChar sep = systemDecimalSeparator();
        const QString device = portIdentity().device;
        QString text;
        switch (w.stored) {
        case StoredConstant::Written:
            text = QStringLiteral("Odpověď na zápis K_sondy nebyla v pořádku, zpětné čtení EEPROM "
                                  "1132 však ukazuje, že převodník konstantu %1 uložil: "
                                  "zapsáno.")
                       .arg(formatGeneral(constant, 7, sep));
            entry->finish(logbook::Outcome::Done, text);
            m_memory.remember(device, logbook::group::ProbeConstant, written);
            break;
        case StoredConstant::NotWritten:
            text = QStringLiteral("Zpětné čtení EEPROM 1132: převodník má uloženou konstantu %1; "
                                  "K_sondy %2 zapsána nebyla.")
                       .arg(formatGeneral(w.readBack.value_or(0), 7, sep),
                            formatGeneral(constant, 7, sep));
            entry->finish(w.failure, text);
            m_memory.remember(device, logbook::group::ProbeConstant,
                              logbook::probeConstantValue(w.readBack.value_or(0)));
            break;
        case StoredConstant::Unknown:
            text = QStringLiteral("Zápis K_sondy nebyl potvrzen a EEPROM 1132 nešla přečíst: "
                                  "není známo, zda převodník konstantu %1 uložil.")
                       .arg(formatGeneral(constant, 7, sep));
            entry->finish(w.failure, text);
            break;
        }
        m_dialogs->showMessage(text);
    }
}

} // namespace tk4
