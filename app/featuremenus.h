// The program's features put into its main window: each feature takes the main window as
// its host and the port window's choice as the port it names.
#pragma once

#include <QString>

#include <functional>

namespace tk4 {

class CalibrationMenu;
class ConfigurationMenu;
class MainWindow;
class PortWindow;

// "COM1" or "COM1 (/dev/ttyUSB0)": the port window's current choice, read when asked.
std::function<QString()> choicePortText(const PortWindow &portWindow);

// The configuration file's four actions in the main window's "Soubor" menu. The menu object
// belongs to the main window.
ConfigurationMenu *installConfigurationMenu(MainWindow &mainWindow, const PortWindow &portWindow);

// The calibration and check wizards in the main window's "Měření" menu. The menu object
// belongs to the main window.
CalibrationMenu *installCalibrationMenu(MainWindow &mainWindow, const PortWindow &portWindow);

} // namespace tk4
