// TK4_KONF: the service tool of the TK4 conductivity transmitter.
#include "calibrationwizard.h"
#include "configurationmenu.h"
#include "devicelink.h"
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
    tk4::TForm1 form1(&dialogs);
    dialogs.setParent(&form1);
    tk4::TForm2 form2(&dialogs, &link, &form1);
    form2.setMainWindow(&form1);
    tk4::TForm4 form4(&form1);
    tk4::TForm5 form5(&form1);
    form1.setWindows(&link, &form2, &form5);
    // "Najít převodník" waits while the main window works (the repeated reading included), and
    // the main window's buttons wait while the search holds the ports.
    form2.setBusyQuery([&form1] { return !form1.mayStart() || form1.Timer3.isActive(); });
    QObject::connect(&form2, &tk4::TForm2::scanRunningChanged, &form1, [&form1](bool running) {
        running ? form1.DisableButtons() : form1.EnableButtons();
    });
    tk4::installConfigurationMenu(form1, form2);
    tk4::CalibrationMenu *calibration = tk4::installCalibrationMenu(form1, form2);
    // Every write to a transmitter, recorded in the service logbook.
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*tk4::openToolSettings()),
                                  QStringLiteral("TK4_KONF %1").arg(QStringLiteral(TK4_VERSION)));
    form1.setLogbook(&logbook,
                     [&form2] { return tk4::portDescription(form2.SetCom->itemIndex()); });
    tk4::logbook::installServiceLogbook(form1, logbook, dialogs);
    // "Soubor" → "Převodníky…": the transmitters' register, from the same logbook.
    tk4::registry::installTransmitterRegister(form1, logbook, dialogs);
    // The calibration's result page and certificate say what the register knows of the probe.
    calibration->prepare = [&form1, &logbook](tk4::CalibrationWizard &wizard) {
        wizard.registerRemarks = [&form1, &logbook](const tk4::CalibrationResult &result) {
            return tk4::registry::calibrationRemarks(logbook, form1.transmitterName(),
                                                     tk4::calibrationResultJson(result));
        };
    };
    // Every frame on the line, recorded from now on; "Nástroje" → "Monitor linky" shows them.
    tk4::installLineMonitor(form1.toolsMenu(), link, &dialogs, &form1);

    form1.show();
    // A settings file that cannot be taken as it stands is named once the window is up; its
    // copy is kept before the first change rewrites it.
    const QString settingsProblem = tk4::checkToolSettingsAtStartUp();
    if (!settingsProblem.isEmpty())
        QTimer::singleShot(0, &form1,
                           [&dialogs, settingsProblem] { dialogs.showMessage(settingsProblem); });
    return QApplication::exec();
}
