// TK4_KONF: the service tool of the TK4 conductivity transmitter.
#include "calibrationwizard.h"
#include "configurationmenu.h"
#include "devicelink.h"
#include "featuremenus.h"
#include "linemonitor.h"
#include "logbookwindow.h"
#include "mainwindow.h"
#include "messageboxdialogs.h"
#include "portdriver.h"
#include "portmapping.h"
#include "portwindow.h"
#include "registerwindow.h"
#include "secondarywindows.h"
#include "startup.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    if (const auto status = tk4::answerInfoOptions(argc, argv, QStringLiteral(TK4_VERSION)))
        return *status;
    QApplication app(argc, argv);
    const auto translator = tk4::setUpApplication(QStringLiteral(TK4_VERSION));

    tk4::MessageBoxDialogs dialogs;
    // The device link over the system's serial ports and network serial servers, handed to the
    // windows that use it.
    tk4::PortDriver port;
    tk4::DeviceLink link(&port, &dialogs);
    // The windows in their order of creation; the main window first.
    tk4::MainWindow mainWindow(&dialogs);
    dialogs.setParent(&mainWindow);
    tk4::PortWindow portWindow(&dialogs, &link, &mainWindow);
    portWindow.setMainWindow(&mainWindow);
    tk4::LinearizationWindow linearizationWindow(&mainWindow);
    tk4::InformationWindow informationWindow(&mainWindow);
    mainWindow.setWindows(&link, &portWindow, &informationWindow);
    // "Najít převodník" waits while the main window works (the repeated reading included), and
    // the main window's buttons wait while the search holds the ports.
    portWindow.setBusyQuery(
        [&mainWindow] { return !mainWindow.mayStart() || mainWindow.repeatTimer.isActive(); });
    QObject::connect(&portWindow, &tk4::PortWindow::scanRunningChanged, &mainWindow,
                     [&mainWindow](bool running) {
                         running ? mainWindow.DisableButtons() : mainWindow.EnableButtons();
                     });
    tk4::installConfigurationMenu(mainWindow, portWindow);
    tk4::CalibrationMenu *calibration = tk4::installCalibrationMenu(mainWindow, portWindow);
    // Every write to a transmitter, recorded in the service logbook.
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*tk4::openToolSettings()),
                                  QStringLiteral("TK4_KONF %1").arg(QStringLiteral(TK4_VERSION)));
    mainWindow.setLogbook(&logbook, tk4::choicePortText(portWindow));
    tk4::logbook::installServiceLogbook(mainWindow, logbook, dialogs);
    // "Soubor" → "Převodníky…": the transmitters' register, from the same logbook; the count
    // overdue in the status line.
    tk4::registry::installTransmitterRegister(mainWindow, mainWindow.statusBar(), logbook, dialogs);
    // The calibration's result page and certificate say what the register knows of the probe.
    calibration->prepare = [&mainWindow, &logbook](tk4::CalibrationWizard &wizard) {
        wizard.registerRemarks = [&mainWindow, &logbook](const tk4::CalibrationResult &result) {
            return tk4::registry::calibrationRemarks(logbook, mainWindow.transmitterName(),
                                                     tk4::calibrationResultJson(result));
        };
    };
    // Every frame on the line, recorded from now on; "Nástroje" → "Monitor linky" shows them.
    tk4::installLineMonitor(mainWindow.toolsMenu(), link, &dialogs, &mainWindow);

    mainWindow.show();
    // A settings file that cannot be taken as it stands is named once the window is up; its
    // copy is kept before the first change rewrites it.
    const QString settingsProblem = tk4::checkToolSettingsAtStartUp();
    if (!settingsProblem.isEmpty())
        QTimer::singleShot(0, &mainWindow,
                           [&dialogs, settingsProblem] { dialogs.showMessage(settingsProblem); });
    return QApplication::exec();
}
