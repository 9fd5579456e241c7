// Start-up of the program TK4_KONF itself: from the moment it is spawned to the first expose of
// its main window (offscreen), reported by the start-up probe plugin, and the peak resident
// memory of the process (its rusage when it has ended).
#pragma once

#include <QString>

namespace bench {

struct StartupRun
{
    bool ok = false;
    double startupMs = 0;
    double peakRssMb = 0;
    QString error;
};

// Runs `program` once with the probe plugin from `pluginDir` (a folder holding generic/),
// settings under `configDir`, and lets it live for `lingerMs` after the window is shown.
StartupRun runStartup(const QString &program, const QString &pluginDir, const QString &configDir,
                      int lingerMs);

} // namespace bench
