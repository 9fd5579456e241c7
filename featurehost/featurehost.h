// What a feature of the tool (the configuration file, the calibration wizard, the service
// logbook) may ask of the window that hosts it: to start an operation under the window's lock,
// the link and the feedback, the transfer progress, the transmitter's identity and what this
// session read of it, the service logbook, and a place in the menus. The main window is the
// host; a feature knows nothing else of it.
#pragma once

#include "operationlog.h"

#include <QString>

#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace tk4 {

class DeviceLink;
class OperationFeedback;

class FeatureHost
{
public:
    virtual ~FeatureHost() = default;

    // The window that the feature's dialogs and windows belong to, and whose lifetime its
    // actions and timers share.
    virtual QWidget *hostWindow() = 0;

    // True when a new operation may start now: none runs and the link is idle.
    virtual bool mayStart() const = 0;
    // Runs `operation` as one operation of the window: its buttons locked while it runs.
    // Refused (false, nothing done) while another operation runs.
    virtual bool runOperation(const std::function<void()> &operation) = 0;
    // True while the repeated reading runs (its timer waits for the next tick).
    virtual bool repeatedReadingActive() const = 0;

    virtual DeviceLink &link() = 0;
    // Messages, questions and the progress of the functions.
    virtual OperationFeedback &feedback() = 0;
    // Sets the window's transfer progress back to 0 before a sequence starts.
    virtual void resetProgress() = 0;

    // The port as the logbook's entries give it.
    virtual logbook::PortIdentity portIdentity() const = 0;
    // The tag typed by the technician, else the note last read on this port.
    virtual QString transmitterName() const = 0;
    virtual QString transmitterTag() const = 0;
    virtual void setTransmitterTag(const QString &tag) = 0;
    // What this session read from each port: the values before of the next entries.
    virtual logbook::TransmitterMemory &transmitterMemory() = 0;
    // The service logbook that every write is recorded in (none: nothing is recorded).
    virtual logbook::Logbook *serviceLogbook() const = 0;
    // Calls `listener` with the note as read, on the window's thread, each time the window
    // has read the note off the transmitter on its port. The listener must not wait.
    virtual void whenNoteRead(std::function<void(const QString &note)> listener) = 0;

    // The menu bar and its menus "Soubor", "Měření", "Nástroje", where a feature adds its
    // actions.
    virtual QMenuBar *menuBar() const = 0;
    virtual QMenu *fileMenu() const = 0;
    virtual QMenu *measurementMenu() const = 0;
    virtual QMenu *toolsMenu() const = 0;

protected:
    FeatureHost() = default;
    FeatureHost(const FeatureHost &) = default;
    FeatureHost &operator=(const FeatureHost &) = default;
};

} // namespace tk4
