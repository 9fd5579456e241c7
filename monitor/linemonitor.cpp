/*
 * Starts recording the link at construction and builds the window only when it is first wanted, so
 * the menu action merely shows what the recorder already holds.
 */
#include "linemonitor.h"

#include "devicelink.h"
#include "linemonitorwindow.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace tk4 {

LineMonitor::LineMonitor(DeviceLink &link, Dialogs *dialogs, QWidget *parent)
    : QObject(parent), m_dialogs(dialogs), m_parent(parent)
{
    m_recorder.attach(link);
}

LineMonitor::~LineMonitor()
{
    // The window shows the recorder, which goes with this object.
    delete m_window.data();
}

// The QPointer turns null if the parent widget deletes the window first; the next call then makes
// a new one, and the destructor has nothing to delete.
LineMonitorWindow *LineMonitor::window()
{
    if (!m_window)
        m_window = new LineMonitorWindow(m_recorder, m_dialogs, m_parent.data());
    return m_window;
}

void LineMonitor::showWindow()
{
    LineMonitorWindow *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

LineMonitor *installLineMonitor(QMenu *toolsMenu, DeviceLink &link, Dialogs *dialogs,
                                QWidget *parent)
{
    auto *monitor = new LineMonitor(link, dialogs, parent);
    if (toolsMenu) {
        QAction *open = toolsMenu->addAction(QStringLiteral("&Monitor linky"));
        QObject::connect(open, &QAction::triggered, monitor, &LineMonitor::showWindow);
    }
    return monitor;
}

} // namespace tk4
