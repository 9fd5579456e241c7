// TK4_KONF: the service tool of the TK4 conductivity transmitter.
#include "composition.h"
#include "devicelink.h"
#include "logbookwindow.h"
#include "mainwindow.h"
#include "messageboxdialogs.h"
#include "portdriver.h"
#include "portmapping.h"
#include "portwindow.h"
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
    // Every write to a transmitter, recorded in the service logbook.
    tk4::logbook::Logbook logbook(tk4::logbook::LogbookSettings::load(*tk4::openToolSettings()),
                                  QStringLiteral("TK4_KONF %1").arg(QStringLiteral(TK4_VERSION)));
    tk4::composeProgram(mainWindow, portWindow, link, logbook, dialogs);

    mainWindow.show();
    // A settings file that cannot be taken as it stands is named once the window is up; its
    // copy is kept before the first change rewrites it.
    const QString settingsProblem = tk4::checkToolSettingsAtStartUp();
    if (!settingsProblem.isEmpty())
        QTimer::singleShot(0, &mainWindow,
                           [&dialogs, settingsProblem] { dialogs.showMessage(settingsProblem); });
    return QApplication::exec();
}
