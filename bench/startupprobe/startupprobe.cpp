// A Qt generic plugin that the start-up benchmark loads into the unchanged TK4_KONF
// (QT_QPA_GENERIC_PLUGINS=tk4startupprobe). At the first expose of a top-level window, the
// main window being shown, it writes the monotonic clock in nanoseconds as one line to the
// file descriptor named by TK4_STARTUP_PROBE_FD, then lets the program run on for
// TK4_STARTUP_PROBE_LINGER_MS (default 500), writes a second line with the program's peak
// resident memory in kB (VmHWM) and quits it the ordinary way. The peak is the program's own:
// the ru_maxrss that wait4 reports for a spawned child also counts the memory of the parent
// at the spawn.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>

#include <ctime>
#include <unistd.h>

namespace {

class ExposeWatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || !window->isTopLevel() || !window->isExposed())
            return false;
        m_done = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const QByteArray line =
            QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec) + '\n';
        bool ok = false;
        const int fd = qEnvironmentVariableIntValue("TK4_STARTUP_PROBE_FD", &ok);
        [[maybe_unused]] const ssize_t n = ::write(ok ? fd : 2, line.constData(), line.size());
        const int linger = qEnvironmentVariableIntValue("TK4_STARTUP_PROBE_LINGER_MS", &ok);
        QTimer::singleShot(ok ? linger : 500, QCoreApplication::instance(), [fd, ok] {
            QFile status(QStringLiteral("/proc/self/status"));
            QByteArray peak;
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &l : status.readAll().split('\n'))
                    if (l.startsWith("VmHWM:"))
                        peak = l.mid(6).trimmed().split(' ').value(0);
            const QByteArray line = "VmHWM " + peak + '\n';
            [[maybe_unused]] const ssize_t n = ::write(ok ? fd : 2, line.constData(), line.size());
            QCoreApplication::quit();
        });
        return false;
    }

private:
    bool m_done = false;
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
