/*
 * Builds the two menus on the main window, each with a callable that names the chosen port. That
 * callable holds a reference to the port window, which must outlive it, and looks up the choice at
 * every call.
 */
#include "featuremenus.h"

#include "calibrationwizard.h"
#include "configurationmenu.h"
#include "mainwindow.h"
#include "portwindow.h"
#include "radiogroup.h"

namespace tk4 {

std::function<QString()> choicePortText(const PortWindow &portWindow)
{
    return [&portWindow] { return portDescription(portWindow.portChoiceGroup->itemIndex()); };
}

ConfigurationMenu *installConfigurationMenu(MainWindow &mainWindow, const PortWindow &portWindow)
{
    return new ConfigurationMenu(mainWindow, choicePortText(portWindow));
}

CalibrationMenu *installCalibrationMenu(MainWindow &mainWindow, const PortWindow &portWindow)
{
    return new CalibrationMenu(mainWindow, choicePortText(portWindow));
}

} // namespace tk4
