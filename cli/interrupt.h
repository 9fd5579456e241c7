// Ctrl+C. The first one asks every port to stop between two exchanges (a configuration
// write still sends "Continue" and "Reset"), and tk4ctl ends with exit status 130; a second
// one ends the program at once. On POSIX systems the signal handler writes to a pipe that
// a socket notifier of the main thread reads; on Windows the console's control handler
// posts to the main thread.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>

class QSocketNotifier;

namespace tk4::cli {

class Interrupt : public QObject
{
    Q_OBJECT

public:
    Interrupt();
    ~Interrupt() override;

    // Installs the handler; one Interrupt per program.
    bool install();
    // True once Ctrl+C came; safe from any thread.
    bool requested() const { return m_requested.load(); }
    // Notes that Ctrl+C came; safe in a signal handler (a lock-free store).
    void markRequested() { m_requested.store(true); }

signals:
    // Emitted on the main thread once Ctrl+C came.
    void stop();

private:
    void deliver();

    std::atomic<bool> m_requested{false};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tk4::cli
