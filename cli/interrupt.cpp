#include "interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tk4::cli {

namespace {
Interrupt *installed = nullptr;
// Lock-free, so that the signal handler may read and change them.
std::atomic<int> transmittersStopped{0};
std::atomic<int> interruptions{0};
std::atomic<int> firstSignal{0};
#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};
#endif

void raiseInterrupt()
{
    if (installed)
        installed->markRequested();
}
} // namespace

#ifdef Q_OS_UNIX
namespace {
void onSignal(int signal)
{
    // Only what a signal handler may do: lock-free atomics, a write to a pipe, _exit.
    const int savedErrno = errno;
    if (interruptions.fetch_add(1) == 0)
        firstSignal.store(signal);
    else if (transmittersStopped.load() == 0)
        ::_exit(128 + signal); // no transmitter would be left stopped: at once, as asked
    raiseInterrupt();
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = savedErrno;
}
} // namespace
#endif

#ifdef Q_OS_WIN
namespace {
// Set when the program ends: the handler of a closing console waits for it, since the system
// ends the process as soon as that handler returns.
HANDLE programEnded = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    // Runs on a thread of its own that the system starts for each event.
    const bool closing =
        type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    if (!closing && type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (!installed)
        return FALSE;
    if (interruptions.fetch_add(1) > 0) {
        if (closing) {
            // Whatever came before, the stop is under way: the transmitters are resumed
            // before the program ends (or the system ends it after its grace time).
            WaitForSingleObject(programEnded, INFINITE);
            return TRUE;
        }
        if (transmittersStopped.load() == 0)
            return FALSE; // a further one: the system's handler ends the program
        QMetaObject::invokeMethod(
            installed, [] { emit installed->deferred(); }, Qt::QueuedConnection);
        return TRUE;
    }
    // The console's window closed, the user logging off or the system shutting down are the
    // terminal that went away (SIGHUP); Ctrl+C and Ctrl+Break are SIGINT.
    firstSignal.store(closing ? 1 : 2);
    raiseInterrupt();
    QMetaObject::invokeMethod(
        installed, [] { emit installed->stop(); }, Qt::QueuedConnection);
    if (closing)
        WaitForSingleObject(programEnded, INFINITE);
    return TRUE;
}
} // namespace
#endif

Interrupt::Interrupt() = default;

Interrupt::~Interrupt()
{
#ifdef Q_OS_WIN
    // The last of the program: a closing console's handler may return, and the system ends
    // the process.
    if (installed == this && programEnded)
        SetEvent(programEnded);
#endif
    if (installed == this)
        installed = nullptr;
}

bool Interrupt::install()
{
    installed = this;
#ifdef Q_OS_UNIX
    if (::pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        deliver();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    // A reader that went away (tk4ctl ... | head) makes a write fail instead of ending the
    // program in the middle of another port's configuration write.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok = ::sigaction(SIGPIPE, &ignore, nullptr) == 0 && ok;
    return ok;
#elif defined(Q_OS_WIN)
    if (!programEnded)
        programEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return programEnded && SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
#else
    return true;
#endif
}

void Interrupt::deliver()
{
    if (!m_stopSent) {
        m_stopSent = true;
        emit stop();
    } else {
        emit deferred();
    }
}

int Interrupt::exitStatus() const
{
    const int signal = firstSignal.load();
    return 128 + (signal > 0 ? signal : 2);
}

void Interrupt::holdTransmitter(bool stopped)
{
    if (stopped)
        transmittersStopped.fetch_add(1);
    else
        transmittersStopped.fetch_sub(1);
}

int Interrupt::transmittersHeld()
{
    return transmittersStopped.load();
}

} // namespace tk4::cli
