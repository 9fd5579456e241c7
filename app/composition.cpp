#include "composition.h"

#include "calibrationwizard.h"
#include "featuremenus.h"
#include "linemonitor.h"
#include "logbookwindow.h"
#include "mainwindow.h"
#include "portwindow.h"
#include "registerwindow.h"
#include "transmitterregister.h"

namespace tk4 {

LineMonitor *composeProgram(MainWindow &mainWindow, PortWindow &portWindow, DeviceLink &link,
                            logbook::Logbook &logbook, Dialogs &dialogs)
{
    // "Najít převodník" waits while the main window works (the repeated reading included), and
    // the main window's buttons wait while the search holds the ports.
    portWindow.setBusyQuery(
        [&mainWindow] { return !mainWindow.mayStart() || mainWindow.repeatTimer.isActive(); });
    QObject::connect(&portWindow, &PortWindow::scanRunningChanged, &mainWindow,
                     [&mainWindow](bool running) {
                         running ? mainWindow.lockButtons() : mainWindow.unlockButtons();
                     });
    installConfigurationMenu(mainWindow, portWindow);
    CalibrationMenu *calibration = installCalibrationMenu(mainWindow, portWindow);
    // Every write to a transmitter, recorded in the service logbook.
    mainWindow.setLogbook(&logbook, choicePortText(portWindow));
    logbook::installServiceLogbook(mainWindow, logbook, dialogs);
    // "Soubor" → "Převodníky…": the transmitters' register, from the same logbook; the count
    // overdue in the status line, and the transmitter whose note the window read.
    registry::installTransmitterRegister(mainWindow, mainWindow.statusBar(), logbook, dialogs);
    // The calibration's result page and certificate say what the register knows of the probe.
    calibration->prepare = [&mainWindow, &logbook](CalibrationWizard &wizard) {
        wizard.registerRemarks = [&mainWindow, &logbook](const CalibrationResult &result) {
            return registry::calibrationRemarks(logbook, mainWindow.transmitterName(),
                                                calibrationResultJson(result));
        };
    };
    // Every frame on the line, recorded from now on; "Nástroje" → "Monitor linky" shows them.
    return installLineMonitor(mainWindow.toolsMenu(), link, &dialogs, &mainWindow);
}

} // namespace tk4
