// Liquid temperature coefficient, in EEPROM at 92.
#include "liquidcoefficient.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

// "Čtení koeficientu": reads the liquid's temperature coefficient.
void MainWindow::onReadLiquidCoefficient()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    liquidCoefficientEdit->clear();
    const LiquidCoefficientReading c = readLiquidCoefficient(link(), feedback());
    if (c.value) {
        m_kept.liquidCoefficient = *c.value;
        m_memory.remember(portIdentity().device, logbook::group::Coefficient,
                          logbook::coefficientValue(*c.value));
        showReading(liquidCoefficientEdit, *c.value,
                    [](float v) { return formatFixed(v, 6, 3, systemDecimalSeparator()); });
    }
}

// "Zápis Koeficientu": writes the typed coefficient, then resets the transmitter.
void MainWindow::onWriteLiquidCoefficient()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    if (liquidCoefficientEdit->text().isEmpty()) {
        m_dialogs->showMessage(
            QStringLiteral("Není vyplněno okno hodnoty Teplotního koeficientu kapaliny."));
        liquidCoefficientEdit->setFocus();
    } else if (checkLiquidCoefficientEntry()) { // a rejected text is not written: the field would
                                                // not show it
        const QJsonObject written = logbook::coefficientValue(m_kept.liquidCoefficient);
        const auto entry =
            startWrite(QStringLiteral("Zápis koeficientu"), logbook::group::Coefficient, written);
        if (refuseUnlogged(*entry))
            return;
        const FunctionFailure failure =
            writeLiquidCoefficient(link(), feedback(), m_kept.liquidCoefficient);
        finishWrite(*entry, failure, logbook::group::Coefficient, written);
    }
}

} // namespace tk4
