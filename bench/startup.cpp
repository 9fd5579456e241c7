#include "startup.h"

#include "benchcommon.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

StartupRun runStartup(const QString &program, const QString &platform, const QString &pluginDir,
                      const QString &configDir, int lingerMs)
{
    StartupRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.error = QStringLiteral("no pipe");
        return run;
    }
    // The child's end of the pipe, without close-on-exec, as descriptor 3.
    constexpr int ChildFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], ChildFd);

    const QList<QByteArray> own = {
        "QT_QPA_PLATFORM=" + platform.toLocal8Bit(),
        "QT_QPA_GENERIC_PLUGINS=tk4startupprobe",
        "QT_PLUGIN_PATH=" + pluginDir.toLocal8Bit(),
        "XDG_CONFIG_HOME=" + configDir.toLocal8Bit(),
        "TK4_STARTUP_PROBE_FD=" + QByteArray::number(ChildFd),
        "TK4_STARTUP_PROBE_LINGER_MS=" + QByteArray::number(lingerMs),
    };
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray key = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        // The key includes its "=", so "QT_PLUGIN_PATH=" matches only that variable and not one
        // whose name merely begins alike. Inherited values of the variables set here are left out,
        // which avoids duplicate names.
        for (const QByteArray &o : own)
            replaced = replaced || o.startsWith(key);
        if (!replaced)
            env << entry;
    }
    env << own;
    // These pointers lead into the byte arrays of env, which must stay unchanged and alive until
    // the spawn has returned.
    QList<char *> envp;
    for (QByteArray &e : env)
        envp << e.data();
    envp << nullptr;
    QByteArray path = program.toLocal8Bit();
    char *argv[] = {path.data(), nullptr};

    pid_t pid = -1;
    // Taken before the spawn, so that the cost of creating the process counts as start-up time.
    const qint64 spawnedNs = monotonicNs();
    const int rc = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    // The parent's write end has to be closed next; while it stayed open, read() could not report
    // the end of the pipe when the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        run.error = QStringLiteral("cannot start %1").arg(program);
        return run;
    }

    // The probe's lines: the moments the main window was exposed and painted, and at its end
    // the peak resident memory; the pipe closes when the program ends.
    QByteArray text;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    const qint64 deadline = spawnedNs + 20'000'000'000LL;
    for (;;) {
        const int leftMs = int((deadline - monotonicNs()) / 1'000'000);
        if (leftMs <= 0 || ::poll(&pfd, 1, leftMs) <= 0)
            break;
        char buf[64];
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // A read may end in the middle of a line, so the pieces are joined and parsed only
        // afterwards.
        text.append(buf, n);
    }
    // Gives 0 for a missing key or a line without its newline, so a number cut short is not taken
    // for a time. "PAINTED 123\n" gives 123.
    const auto value = [&text](const QByteArray &key) -> qint64 {
        const int at = text.indexOf(key + ' ');
        if (at < 0 || text.indexOf('\n', at) < 0)
            return 0;
        return text.mid(at + key.size() + 1).split('\n').value(0).toLongLong();
    };
    ::close(pipeFds[0]);
    const qint64 paintedNs = value("PAINTED");
    if (paintedNs == 0)
        ::kill(pid, SIGKILL); // the window never came; our own child, by its id

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (paintedNs == 0) {
        run.error = QStringLiteral("%1 painted no window (%2)").arg(program, platform);
        return run;
    }
    // A program that painted but ended badly is not ok, yet its times are still filled in below.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.error = QStringLiteral("%1 ended with status %2").arg(program).arg(status);
    // Nanoseconds to milliseconds: a difference of 412,000,000 gives 412.
    run.startupMs = double(paintedNs - spawnedNs) / 1e6;
    run.exposedMs = double(value("EXPOSED") - spawnedNs) / 1e6;
    // The program's own peak (VmHWM, kB), which the probe reports; ru_maxrss of a spawned
    // child counts the parent's memory at the spawn as well.
    const qint64 peakKb = value("VmHWM");
    run.peakRssMb = double(peakKb > 0 ? peakKb : usage.ru_maxrss) / 1024.0;
    return run;
}

} // namespace bench
