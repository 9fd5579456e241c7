// The line monitor in the program: the recorder, attached to the link from the start, and
// the menu item "Monitor linky" that opens its window (made at the first opening, then shown
// again as it was).
#pragma once

#include "linerecorder.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

namespace tk4 {

class DeviceLink;
class Dialogs;
class LineMonitorWindow;

class LineMonitor : public QObject
{
    Q_OBJECT

public:
    // Records `link` from now on. The window will be a window of its own above `parent`,
    // telling the user through `dialogs` when a save fails.
    LineMonitor(DeviceLink &link, Dialogs *dialogs, QWidget *parent);
    ~LineMonitor() override;

    LineRecorder &recorder() { return m_recorder; }
    // The window, made at the first call.
    LineMonitorWindow *window();
    // Shows the window (modeless) and brings it to the front.
    void showWindow();

private:
    LineRecorder m_recorder;
    Dialogs *m_dialogs;
    QPointer<QWidget> m_parent;
    QPointer<LineMonitorWindow> m_window;
};

// Makes the monitor of `link`, recording at once, and adds "Monitor linky" to `toolsMenu`
// (the main window's "Nástroje"). The monitor belongs to `parent` (the main window).
LineMonitor *installLineMonitor(QMenu *toolsMenu, DeviceLink &link, Dialogs *dialogs,
                                QWidget *parent);

} // namespace tk4
