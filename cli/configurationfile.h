// The configuration file commands `save`, `compare` and `restore`: what tk4ctl needs of the
// configuration file module. tk4ctl parses their arguments, checks -y, resolves the ports and
// the file name of each port, and writes the records; the backend reads and writes the file
// and talks to the transmitter through the functions.
#pragma once

#include "record.h"
#include "session.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tk4 {
class DeviceLink;
}

namespace tk4::cli {

enum class FileCommand { Save, Compare, Restore };

struct FileCommandRequest
{
    FileCommand command = FileCommand::Save;
    QString path;     // as typed (for save it may hold "{port}")
    QStringList only; // restore --only: the settings' JSON keys ("range", "probe_constant",
                      // ...) in the order given; empty: everything the file holds but the
                      // probe constant and the zero calibration, as the window's restore
    // restore: the probe constant and the zero calibration too (without --only)
    bool includeCalibration = false;
    // save: an existing file may be replaced by one that lacks settings that were not read
    bool allowPartial = false;
    // save: the whole EEPROM image too, as the window's save offers
    bool withEepromImage = false;
};

// What a file command came to on one port.
struct FileCommandResult
{
    FunctionFailure failure; // the first failure of the link or of a function
    Record fields;           // the port's keys besides port, ok, error, step, message
    bool differs = false;    // compare: the transmitter differs from the file (exit status 3)
    QStringList notes;       // lines for stderr (save: why nothing was written)
};

class ConfigurationFileBackend
{
public:
    virtual ~ConfigurationFileBackend() = default;

    // On the main thread, before any port is opened. Empty when the command can run; else one
    // line saying why not (a file the module refuses, a path that cannot be written, the
    // module missing from this build): tk4ctl writes it and ends with exit status 2.
    // compare and restore read and check their file here and keep what they read.
    virtual QString check(const FileCommandRequest &request) = 0;

    // On each port's own thread, while the other ports run theirs: nothing shared may change.
    // `path` is this port's file (save: "{port}" replaced). The link and feedback are the
    // port's; questions are answered as -y says, and feedback.stopRequested() turns true on
    // Ctrl+C. Messages shown through the feedback end up in the record's "message".
    virtual FileCommandResult run(const FileCommandRequest &request, const QString &path,
                                  DeviceLink &link, OperationFeedback &feedback) = 0;
};

// The backend of this build.
std::unique_ptr<ConfigurationFileBackend> makeConfigurationFileBackend();

} // namespace tk4::cli
