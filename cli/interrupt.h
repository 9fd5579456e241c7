// Ctrl+C, and the signals that end a program from outside: SIGTERM (kill, timeout), SIGHUP (the
// terminal closed). The first one asks every port to stop between two exchanges (a
// configuration write still sends "Continue" and "Reset"), and tk4ctl ends with exit status
// 128 + the signal's number (130 after Ctrl+C). A further one ends the program at once, unless
// a port holds a transmitter stopped in the middle of a configuration write: then it is noted,
// and the program ends once every transmitter runs again. On POSIX systems the signal handler
// writes to a pipe that a socket notifier of the main thread reads; on Windows the console's
// control handler posts to the main thread. Closing the console window (or logging off, shutting
// down) counts as SIGHUP; its handler holds the process until the program has ended, since
// Windows ends the process once that handler returns.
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
    // True once Ctrl+C or a signal came; safe from any thread.
    bool requested() const { return m_requested.load(); }
    // Notes that Ctrl+C came; safe in a signal handler (a lock-free store).
    void markRequested() { m_requested.store(true); }
    // The exit status after the first interruption: 128 + its signal's number.
    int exitStatus() const;

    // A port's transmitter is about to be stopped (true), or runs again (false): while any
    // is stopped a further signal does not end the program. Safe from any thread.
    static void holdTransmitter(bool stopped);
    static int transmittersHeld();

signals:
    // Emitted on the main thread once, when the first interruption came.
    void stop();
    // Emitted on the main thread for every further one that found a transmitter stopped.
    void deferred();

private:
    void deliver();

    std::atomic<bool> m_requested{false};
    bool m_stopSent = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tk4::cli
