// Electrode polarization compensation of the EZ3X probe: switched on with its parameter set,
// or off.
#include "polarization.h"
#include "dialogs.h"
#include "mainwindow.h"

namespace tk4 {

namespace {
constexpr int Off = 0; // items of the choice: "vypnuta", "zapnuta"
constexpr int On = 1;
} // namespace

// "Uložit" of the polarization compensation: writes the chosen state.
void MainWindow::onWritePolarization()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    const int choice = polarizationGroup->itemIndex();
    if (choice < 0) {
        m_dialogs->showMessage(
            QStringLiteral("Není vybrána volba pro kompenzaci polarizace elektrod."));
        return;
    }
    const QJsonValue written = logbook::polarizationValue(choice == On);
    const auto entry = startWrite(QStringLiteral("Zápis kompenzace polarizace"),
                                  logbook::group::Polarization, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = writePolarization(link(), feedback(), choice == On);
    finishWrite(*entry, failure, logbook::group::Polarization, written);
}

// "Přečíst" of the polarization compensation: shows whether it is on.
void MainWindow::onReadPolarization()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    const PolarizationReading state = readPolarization(link(), feedback());
    if (state.on) { // a failed read leaves the selection as it was
        polarizationGroup->setItemIndex(*state.on ? On : Off);
        m_memory.remember(portIdentity().device, logbook::group::Polarization,
                          logbook::polarizationValue(*state.on));
    }
}

} // namespace tk4
