// Start-up of the program TK4_KONF itself: from the moment it is spawned to its main window
// painted and flushed (and, beside it, to the window's first expose), reported by the start-up
// probe plugin, offscreen or on an X server; and the peak resident memory of the process.
#pragma once

#include <QString>

namespace bench {

struct StartupRun
{
    bool ok = false;
    double startupMs = 0; // spawn to the main window painted and flushed
    double exposedMs = 0; // spawn to the main window's first expose
    double peakRssMb = 0;
    QString error;
};

// Runs `program` once on the Qt platform `platform` ("offscreen", or "xcb" on the X server of
// $DISPLAY) with the probe plugin from `pluginDir` (a folder holding generic/), settings under
// `configDir`, and lets it live for `lingerMs` after the window is painted.
StartupRun runStartup(const QString &program, const QString &platform, const QString &pluginDir,
                      const QString &configDir, int lingerMs);

} // namespace bench
