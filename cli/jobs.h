// What each command does on one port, given its checked arguments. Every request goes out
// through the transmitter's functions (tk4_functions) on the port's own link, so that the
// wire carries what the window sends for the same function.
#pragma once

#include "configurationfile.h"
#include "devicelink.h"
#include "ports.h"
#include "settings.h"
#include "worker.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tk4::cli {

// A value of `set`, typed as the window keeps it: microsiemens as typed, singles, bytes.
struct SetRequest
{
    Setting setting = Setting::Range;
    // range
    float startUs = 0;
    float endUs = 0;
    bool compensationOff = false;
    int sensor = 0;
    // probe-constant, coefficient, zero-calibration (µS), comparator limits (µS)
    float number = 0;
    float offUs = 0;
    quint8 onDelayS = 0;
    quint8 offDelayS = 0;
    // comparator off, polarization on
    bool off = false;
    bool on = false;
    // zero-calibration
    enum class Zero { Value, Measure, Clear } zero = Zero::Value;
    // note
    QString text;
    // The setting (and, without --tag, the note) read before the write, for the logbook.
    bool readBefore = true;
};

// The question the window asks before this write, if it asks one.
std::optional<QString> questionOf(const SetRequest &request);

PortJob readJob();
// Readings every `intervalMs` from the start of the first, `count` of them (0: until Ctrl+C);
// the first failed reading ends the port's watch, as it ends the window's repeated reading.
PortJob watchJob(qint64 intervalMs, int count);
// The settings in the order given; `all` (get all) reports a transmitter without the
// switching output as "comparator": "absent" instead of failing.
PortJob getJob(const QList<Setting> &settings, bool all);
PortJob setJob(const SetRequest &request);
PortJob rawJob(const Request &request);
// One short read (the note's first 20 bytes), one attempt of 600 ms.
PortJob findJob();
// `paths` holds the file of each port, in the order of the ports.
PortJob fileJob(std::shared_ptr<ConfigurationFileBackend> backend,
                const FileCommandRequest &request, const QStringList &paths);

// A record of `ports`.
Record portRecord(const ListedPort &entry);

} // namespace tk4::cli
