#include "interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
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
void onSignal(int)
{
    // Only what a signal handler may do: a lock-free store and a write to a pipe.
    raiseInterrupt();
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
} // namespace
#endif

#ifdef Q_OS_WIN
namespace {
BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (!installed || installed->requested())
        return FALSE; // the second one: the system's handler ends the program
    raiseInterrupt();
    QMetaObject::invokeMethod(
        installed, [] { emit installed->stop(); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace
#endif

Interrupt::Interrupt() = default;

Interrupt::~Interrupt()
{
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
    // The handler serves once: the second Ctrl+C finds the default action and ends the program.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0;
#elif defined(Q_OS_WIN)
    return SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
#else
    return true;
#endif
}

void Interrupt::deliver()
{
    m_notifier->setEnabled(false);
    emit stop();
}

} // namespace tk4::cli
