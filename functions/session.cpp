/*
 * Runs a function's exchanges over the link under one operation name and remembers the first thing
 * that went wrong. Both public run methods end in one private exchange, which checks for a stop
 * request, sends, and records a failure. A recorded failure does not block later exchanges, so a
 * function can still send what it owes.
 */
#include "session.h"

namespace tk4 {

QString FunctionFailure::key() const
{
    // There is no default label, so a compiler can warn when an enumerator is added without a key.
    switch (error) {
    case FunctionError::None:
        return {};
    case FunctionError::Link:
        return outcomeKey(outcome);
    case FunctionError::Cancelled:
        return QStringLiteral("cancelled");
    case FunctionError::NoSwitchingOutput:
        return QStringLiteral("no_switching_output");
    case FunctionError::InvalidCalibration:
        return QStringLiteral("invalid_calibration");
    case FunctionError::EqualRange:
        return QStringLiteral("equal_range");
    case FunctionError::Unreadable:
        return QStringLiteral("unreadable");
    case FunctionError::FileNotWritten:
        return QStringLiteral("file_not_written");
    case FunctionError::LogbookNotStored:
        return QStringLiteral("logbook_not_stored");
    case FunctionError::ReadBackDiffers:
        return QStringLiteral("read_back_differs");
    }
    return {};
}

QString stepName(const Request &request)
{
    // These layouts carry no address, so the name alone identifies the step; the others get it in
    // decimal, as in "WriteEEPROM 1132".
    switch (commandLayout(request.command)) {
    case CommandLayout::Empty:
    case CommandLayout::Data1:
    case CommandLayout::Data2:
    case CommandLayout::Data4:
        return commandName(request.command);
    default:
        return commandName(request.command) + QLatin1Char(' ') + QString::number(request.address);
    }
}

Session::Session(DeviceLink &link, OperationFeedback &feedback, const QString &operation)
    : m_link(link), m_feedback(feedback), m_previousOperation(link.operation())
{
    m_link.setOperation(operation);
}

Session::~Session()
{
    // Puts back the name found at construction, so sessions may nest as long as the inner one ends
    // first.
    m_link.setOperation(m_previousOperation);
}

bool Session::run(const Request &request)
{
    return exchange(request, false);
}

bool Session::runRegardless(const Request &request)
{
    return exchange(request, true);
}

bool Session::exchange(const Request &request, bool regardless)
{
    if (!regardless && m_feedback.stopRequested()) {
        // Clears the previous report, so that last() cannot pass an earlier answer off as this
        // request's.
        m_last = ExchangeReport();
        fail(FunctionError::Cancelled);
        return false;
    }
    m_last = m_link.exchange(request);
    if (m_last.ok())
        return true;
    // Only the first failure is kept, with its outcome and step; later ones show only in the
    // return value.
    if (!m_failure.failed()) {
        m_failure.error = FunctionError::Link;
        m_failure.outcome = m_last.outcome;
        m_failure.step = stepName(request);
    }
    return false;
}

bool Session::confirm(const QString &text)
{
    if (m_feedback.confirm(text))
        return true;
    fail(FunctionError::Cancelled);
    return false;
}

void Session::fail(FunctionError error)
{
    if (!m_failure.failed())
        m_failure.error = error;
}

} // namespace tk4
