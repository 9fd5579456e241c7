// The program as it ships, on a simulated transmitter on COM1: the windows of ToolRig on the
// port driver with its network backends, composed as the program composes them (the
// configuration, calibration and logbook menus, the line monitor, a real service logbook in
// a local file of the test's own); and the choice between the two rigs for the tests that run
// on both.
#pragma once

#include "calibrationwizard.h"
#include "configurationmenu.h"
#include "linemonitor.h"
#include "logbook.h"
#include "logbookwindow.h"
#include "portdriver.h"
#include "toolrig.h"

#include <QTemporaryDir>

#include <memory>
#include <ostream>

class ProgramRig : public ToolRig
{
public:
    // With `settings` for the logbook (the settings' local file is put into a folder of the
    // rig's own when it names none).
    explicit ProgramRig(tk4::logbook::LogbookSettings settings = tk4::logbook::LogbookSettings())
        : ToolRig(std::make_unique<tk4::PortDriver>())
    {
        portWindow.setBusyQuery([this] { return !mainWindow.mayStart() || mainWindow.repeatTimer.isActive(); });
        QObject::connect(&portWindow, &tk4::PortWindow::scanRunningChanged, &mainWindow, [this](bool running) {
            running ? mainWindow.DisableButtons() : mainWindow.EnableButtons();
        });
        tk4::installConfigurationMenu(mainWindow, portWindow);
        tk4::installCalibrationMenu(mainWindow, portWindow);
        if (settings.localPath.isEmpty())
            settings.localPath = data.filePath(QStringLiteral("logbook.sqlite"));
        logbook = std::make_unique<tk4::logbook::Logbook>(settings, QStringLiteral("TK4_KONF"));
        mainWindow.setLogbook(logbook.get(),
                         [this] { return tk4::portDescription(portWindow.SetCom->itemIndex()); });
        tk4::logbook::installServiceLogbook(mainWindow, *logbook, dialogs);
        monitor = tk4::installLineMonitor(mainWindow.toolsMenu(), link, &dialogs, &mainWindow);
    }

    QTemporaryDir data;
    std::unique_ptr<tk4::logbook::Logbook> logbook;
    tk4::LineMonitor *monitor = nullptr; // belongs to the main window
};

// The rigs a wire test runs on: the windows alone, and the program as it ships.
enum class RigKind { Windows, Program };

inline void PrintTo(RigKind kind, std::ostream *os)
{
    *os << (kind == RigKind::Windows ? "Windows" : "Program");
}

inline std::unique_ptr<ToolRig> makeRig(RigKind kind)
{
    if (kind == RigKind::Program)
        return std::make_unique<ProgramRig>();
    return std::make_unique<ToolRig>();
}

inline std::string rigName(const testing::TestParamInfo<RigKind> &info)
{
    return info.param == RigKind::Windows ? "Windows" : "Program";
}
