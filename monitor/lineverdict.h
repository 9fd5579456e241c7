// The line monitor's verdict on one row: the link's outcome of the attempt, refined by what
// the bytes and their times show (a late or gappy answer, bytes after the answer's end, an
// answer that broke off, a port that went away while the attempt waited).
#pragma once

#include "exchangereport.h"

#include <QString>
#include <QtGlobal>

namespace tk4 {

enum class LineVerdict : quint8 {
    Answered, // a verified answer
    // A verified answer to a repeated request. The exchange succeeds only when the earlier
    // attempts got nothing or a broken-off answer; after a wrong answer (a bad check byte,
    // another address, ...) in an earlier attempt it still fails, as the link keeps the
    // first fault: the row's exchange result says which.
    AnsweredOnRetry,
    AnsweredLate,   // a verified answer that started long after the request
    AnsweredGaps,   // a verified answer with long pauses between its bytes
    Trailing,       // bytes after the answer's check byte (in the answer or just after it)
    Timeout,        // nothing came
    Incomplete,     // an answer began but did not end before the time-out
    IncompleteGaps, // the same, its bytes coming slowly with pauses between them
    PortLost,       // the port went away while the attempt waited
    BadCheck,
    BadAddress,
    BadDelimiter,
    Overrun,
    OpenFailed,
    NotWritten,
    Busy,
    Unexpected // bytes while no attempt waited
};

inline constexpr int LineVerdictCount = int(LineVerdict::Unexpected) + 1;

// The Czech text the monitor shows ("odpověď", "bez odpovědi", "nečekané bajty", ...).
QString lineVerdictText(LineVerdict verdict);
// True for the verdicts of a verified answer (of an attempt).
bool lineVerdictAnswered(LineVerdict verdict);
// The verdict of the link's own outcome, before any refinement.
LineVerdict lineVerdictOf(ExchangeOutcome outcome);

} // namespace tk4
