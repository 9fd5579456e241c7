#pragma once
// Reads that run beside the window, each on a thread of its own.

#include <QThread>

namespace tk4::logbook {

// Starts `worker` (made by QThread::create), which deletes itself once it has ended. One still
// running when the application closes is waited for before Qt closes down (a server's
// connection gives up in seconds), also where the event loop never ran or never quit: no
// thread is left inside Qt SQL while the program's own parts go away.
void startBeside(QThread *worker, QThread::Priority priority = QThread::InheritPriority);

} // namespace tk4::logbook
