// How the program puts its parts together once they are made in their order: the port
// search and the main window wait for each other; the configuration file's and the
// calibration's menus; the service logbook with its menu; the transmitters' register with
// its menu and status line, and its remarks on the calibration; the line monitor, recording
// from then on. The program calls it, and so does the tests' rig of the program as it ships.
#pragma once

namespace tk4 {

class DeviceLink;
class Dialogs;
class LineMonitor;
class MainWindow;
class PortWindow;
namespace logbook {
class Logbook;
}

// The line monitor belongs to the main window.
LineMonitor *composeProgram(MainWindow &mainWindow, PortWindow &portWindow, DeviceLink &link,
                            logbook::Logbook &logbook, Dialogs &dialogs);

} // namespace tk4
