// Every port on a worker of its own: a thread with its own event loop, serial port driver and
// device link, so that ports never wait for each other. The results come back to the main
// thread, which writes them.
#pragma once

#include "operationlog.h"
#include "ports.h"
#include "record.h"
#include "session.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>

namespace tk4 {
class DeviceLink;
}

namespace tk4::cli {

class Interrupt;

// The dialogs of one port: messages are collected (the last one explains a failure),
// questions are answered Yes only when -y was given. Progress is not shown.
class WorkerFeedback : public OperationFeedback
{
public:
    WorkerFeedback(bool yes, const Interrupt &interrupt) : m_yes(yes), m_interrupt(interrupt) {}

    void showMessage(const QString &text) override { m_messages << text; }
    bool confirm(const QString &text) override
    {
        m_questions << text;
        return m_yes;
    }
    void setProgress(int) override {}
    bool stopRequested() const override;
    // Keeps a further signal from ending the program while this port's transmitter is held.
    void transmitterHold(TransmitterHold hold) override;
    TransmitterHold hold() const { return m_hold; }

    const QStringList &messages() const { return m_messages; }
    const QStringList &questions() const { return m_questions; }
    void clear()
    {
        m_messages.clear();
        m_questions.clear();
    }

private:
    bool m_yes;
    const Interrupt &m_interrupt;
    QStringList m_messages;
    QStringList m_questions;
    TransmitterHold m_hold = TransmitterHold::Running;
};

// What a port's result counts as for the exit status.
enum class PortOutcome {
    Ok,        // done
    Failed,    // the transmitter or the link failed
    Cancelled, // stopped by Ctrl+C
    Differs,   // compare: the transmitter differs from the file
    NotFound   // find: no transmitter answered on this port
};

class Runner;

// What a command sees of its port while it runs on the port's thread.
class PortContext
{
public:
    PortContext(const PortTarget &target, DeviceLink &link, WorkerFeedback &feedback,
                const Interrupt &interrupt, Runner &runner, int index,
                logbook::Logbook *logbook = nullptr)
        : m_target(target), m_link(link), m_feedback(feedback), m_interrupt(interrupt),
          m_runner(runner), m_index(index), m_logbook(logbook)
    {
    }

    const PortTarget &target() const { return m_target; }
    int index() const { return m_index; } // the port's place among the -p values
    DeviceLink &link() { return m_link; }
    WorkerFeedback &feedback() { return m_feedback; }
    bool stopRequested() const;

    // A record that names the port, for the command to fill.
    Record record() const;
    // Adds "ok", and for a failure "error", "step" and "message" (the last message shown,
    // else a text of the failure's own).
    void settle(Record &record, const FunctionFailure &failure) const;
    // Hands a record to the main thread for output. A transmitter that the command left
    // stopped (the port gone in the middle of a configuration write) is first sent
    // "Continue" and "Reset" again for up to ResumeWithinMs, and the record says whether that
    // worked ("resumed").
    void report(Record record, PortOutcome outcome);
    // One line for stderr, "tk4ctl: PORT: text", written by the main thread.
    void note(const QString &text);
    static constexpr int ResumeWithinMs = 10000;
    static constexpr int ResumeRetryMs = 500;
    // The outcome that a failure counts as.
    static PortOutcome outcomeOf(const FunctionFailure &failure);

    // Waits `ms` in this thread's event loop; false when Ctrl+C ended the wait.
    bool wait(qint64 ms);

    // The service logbook of this port's thread (none: nothing is recorded).
    logbook::Logbook *serviceLogbook() const { return m_logbook; }
    logbook::PortIdentity portIdentity() const;
    // An entry for a write of `group` sending `value`, stored as started, with the values
    // read before it and the transmitter's name (default: the --tag of the run).
    std::unique_ptr<logbook::LoggedOperation>
    startEntry(const QString &operation, const QJsonObject &written, const QJsonObject &before = {},
               const std::optional<QString> &transmitter = std::nullopt);
    // An entry that has its outcome already (a configuration saved or compared).
    void recordEntry(const QString &operation, const QJsonObject &written, const QJsonObject &found,
                     const FunctionFailure &failure);

private:
    const PortTarget &m_target;
    DeviceLink &m_link;
    WorkerFeedback &m_feedback;
    const Interrupt &m_interrupt;
    Runner &m_runner;
    int m_index;
    logbook::Logbook *m_logbook;
};

// The tag that tk4ctl's entries give the transmitter (--tag), for the whole run.
void setTransmitterTag(const QString &tag);
QString transmitterTag();
// --require-logbook: a write whose "started" entry is not stored does not start.
void setRequireLogbook(bool required);
bool requireLogbook();
// Entries of this run that no database took (kept in memory only, lost at the end).
int entriesKeptNowhere();

using PortJob = std::function<void(PortContext &)>;

// Receives the records on the main thread, in the order they come.
class RecordSink
{
public:
    virtual ~RecordSink() = default;
    virtual void take(int portIndex, const Record &record, PortOutcome outcome) = 0;
};

// Runs one job on every port at once and returns when all have ended.
class Runner : public QObject
{
    Q_OBJECT

public:
    Runner(QList<PortTarget> ports, PortJob job, bool yes, Interrupt &interrupt, RecordSink &sink);
    ~Runner() override;

    void run();

    // Called by PortContext on a worker's thread.
    void post(int portIndex, const Record &record, PortOutcome outcome);
    void postNote(const QString &line);

private:
    QList<PortTarget> m_ports;
    PortJob m_job;
    bool m_yes;
    Interrupt &m_interrupt;
    RecordSink &m_sink;
};

// Describes a failure that showed no message.
QString failureText(const FunctionFailure &failure);

} // namespace tk4::cli
