/*
 * Starts worker threads and keeps guarded pointers to them, so that those left at shutdown can be
 * joined and deleted.
 */
#include "readsbeside.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace tk4::logbook {

namespace {

// Started on the application's thread, and deleted there: no lock needed.
QList<QPointer<QThread>> &running()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

void waitForAll()
{
    for (const QPointer<QThread> &t : std::as_const(running())) {
        if (t) {
            // Must precede the delete: destroying a QThread that still runs aborts the program.
            t->wait();
            delete t.data();
        }
    }
    running().clear();
}

} // namespace

void startBeside(QThread *worker, QThread::Priority priority)
{
    // The static initialiser registers the exit routine once, however many workers are started.
    static const bool waitedForAtTheEnd = [] {
        qAddPostRoutine(waitForAll);
        return true;
    }();
    Q_UNUSED(waitedForAtTheEnd);
    // Drops the entries whose workers have already been deleted.
    running().removeAll(QPointer<QThread>());
    running() << QPointer<QThread>(worker);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(priority);
}

} // namespace tk4::logbook
