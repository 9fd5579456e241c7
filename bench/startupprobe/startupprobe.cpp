// A Qt generic plugin that the start-up benchmark loads into the unchanged TK4_KONF
// (QT_QPA_GENERIC_PLUGINS=tk4startupprobe). It writes lines to the file descriptor named by
// TK4_STARTUP_PROBE_FD: "EXPOSED ns" at the first expose of a top-level window (the main window
// being shown), "PAINTED ns" once the first paint has been delivered and the event loop takes
// up its next event (the painted window flushed to the screen), both on the monotonic clock.
// Then it lets the program run on for TK4_STARTUP_PROBE_LINGER_MS (default 500), writes
// "VmHWM kB", the program's peak resident memory, and quits it the ordinary way. The peak is the
// program's own: the ru_maxrss that wait4 reports for a spawned child also counts the memory of the
// parent at the spawn.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>

#include <ctime>
#include <unistd.h>

namespace {

void report(const QByteArray &key, qint64 value)
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("TK4_STARTUP_PROBE_FD", &ok);
    const QByteArray line = key + ' ' + QByteArray::number(value) + '\n';
    [[maybe_unused]] const ssize_t n = ::write(ok ? fd : 2, line.constData(), line.size());
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class ExposeWatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_exposed && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isTopLevel() && window->isExposed()) {
                m_exposed = true;
                report("EXPOSED", monotonicNs());
            }
        } else if (m_exposed && !m_painted && event->type() == QEvent::Paint &&
                   watched->isWidgetType()) {
            // The paint of the whole window runs inside this delivery; the zero timer fires
            // when the event loop takes up its next event, after the window has been flushed.
            m_painted = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [this] { painted(); });
        }
        return false;
    }

private:
    void painted()
    {
        report("PAINTED", monotonicNs());
        bool ok = false;
        const int linger = qEnvironmentVariableIntValue("TK4_STARTUP_PROBE_LINGER_MS", &ok);
        QTimer::singleShot(ok ? linger : 500, QCoreApplication::instance(), [] {
            QFile status(QStringLiteral("/proc/self/status"));
            QByteArray peak;
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &l : status.readAll().split('\n'))
                    if (l.startsWith("VmHWM:"))
                        peak = l.mid(6).trimmed().split(' ').value(0);
            report("VmHWM", peak.toLongLong());
            QCoreApplication::quit();
        });
    }

    bool m_exposed = false;
    bool m_painted = false;
};

} // namespace

class StartupProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startupprobe.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        auto *watcher = new ExposeWatcher;
        QCoreApplication::instance()->installEventFilter(watcher);
        return watcher;
    }
};

#include "startupprobe.moc"
