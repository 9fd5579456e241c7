// What every function of the transmitter shares: the feedback it gives its caller while it
// runs (messages, questions, progress), the failure it ends with, and the run of its
// exchanges over the link.
#pragma once

#include "devicelink.h"
#include "dialogs.h"
#include "exchangereport.h"

#include <QString>

namespace tk4 {

// Messages and questions as in Dialogs, and the progress of the function (0 to 100) at the
// fixed points of its sequence. A caller without a progress bar ignores it; a caller that can
// be interrupted (the command line on Ctrl+C) says so through stopRequested().
// Where a function that stops the transmitter (the configuration write) has left it.
enum class TransmitterHold {
    Running,   // not stopped by the function, or let run again ("Continue" and "Reset" answered)
    Stopped,   // "Stop" is on its way or answered: "Continue" and "Reset" are owed
    ResetOwed, // "Continue" answered, "Reset" still owed: the new configuration is not in force
    // "Stop" went out and got no answer, so the transmitter may have stopped: "Continue" is
    // owed; nothing was written, so no "Reset"
    StopUnanswered
};

class OperationFeedback : public Dialogs
{
public:
    virtual void setProgress(int percent) = 0;
    // True once the caller wants the function to end; it then ends between two exchanges,
    // and a function that has stopped the transmitter lets it run again first.
    virtual bool stopRequested() const { return false; }
    // Told just before "Stop" goes out and again as the transmitter is let run, so that a
    // caller that can be ended from outside (the command line on a signal) knows when ending
    // would leave a transmitter stopped.
    virtual void transmitterHold(TransmitterHold hold) { Q_UNUSED(hold); }
};

enum class FunctionError {
    None,
    Link,               // an exchange failed; the link's outcome says how
    Cancelled,          // the user answered No, or the caller asked the function to stop
    NoSwitchingOutput,  // the transmitter has no limit comparator output
    InvalidCalibration, // the transmitter's calibration points give no line
    EqualRange,         // range start and end are the same
    Unreadable,         // a value read cannot be a number of its kind
    FileNotWritten,     // what was read could not be saved where the caller asked
    ReadBackDiffers,    // read again after the caller's writes, the transmitter holds otherwise
    LogbookNotStored    // the logbook is required and the write's entry could not be stored
};

struct FunctionFailure
{
    FunctionError error = FunctionError::None;
    ExchangeOutcome outcome = ExchangeOutcome::Answered; // for FunctionError::Link
    QString step; // the exchange that failed, e.g. "ReadEEPROM 36"
    // Where the function left the transmitter: Running unless "Continue" or "Reset" failed
    // after a "Stop" (answered or not).
    TransmitterHold held = TransmitterHold::Running;

    bool failed() const { return error != FunctionError::None; }
    // "timeout", "bad_check", ... for a link failure; "cancelled", "no_switching_output",
    // "invalid_calibration", "equal_range", "unreadable", "file_not_written",
    // "read_back_differs", "logbook_not_stored" for the function's own and its caller's.
    QString key() const;
};

// One function's run: the operation's name on the link's reports for as long as it lasts,
// its exchanges, and the first failure.
class Session
{
public:
    Session(DeviceLink &link, OperationFeedback &feedback, const QString &operation);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // One exchange; false when it failed (the link has shown its message) or when the caller
    // asked to stop before it was sent. The report is in last().
    bool run(const Request &request);
    // The same, also when the caller asked to stop: the requests that let a stopped
    // transmitter run again.
    bool runRegardless(const Request &request);
    const ExchangeReport &last() const { return m_last; }

    void progress(int percent) { m_feedback.setProgress(percent); }
    void message(const QString &text) { m_feedback.showMessage(text); }
    bool confirm(const QString &text);
    // Notes the function's own failure (the first one stays).
    void fail(FunctionError error);

    DeviceLink &link() { return m_link; }
    const FunctionFailure &failure() const { return m_failure; }

private:
    bool exchange(const Request &request, bool regardless);

    DeviceLink &m_link;
    OperationFeedback &m_feedback;
    QString m_previousOperation;
    ExchangeReport m_last;
    FunctionFailure m_failure;
};

// "ReadEEPROM 36", "Reset": the step of a request, as failures name it.
QString stepName(const Request &request);

} // namespace tk4
