// The program as it ships, on a simulated transmitter on COM1: the windows of ToolRig on the
// port driver with its network backends, put together by the program's own composeProgram
// (the configuration, calibration and logbook menus, the line monitor) with a real service
// logbook in a local file of the test's own; and the choice between the two rigs for the
// tests that run on both.
#pragma once

#include "composition.h"
#include "logbook.h"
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
        if (settings.localPath.isEmpty())
            settings.localPath = data.filePath(QStringLiteral("logbook.sqlite"));
        logbook = std::make_unique<tk4::logbook::Logbook>(settings, QStringLiteral("TK4_KONF"));
        monitor = tk4::composeProgram(mainWindow, portWindow, link, *logbook, dialogs);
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
