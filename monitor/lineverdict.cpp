/*
 * Turns verdicts into the monitor's Czech texts, sorts them into answered or not, and maps the
 * link's outcomes onto verdicts. A verdict that is just the link's outcome borrows its text from
 * outcomeText(), so the two wordings cannot drift apart. Only the verdicts refined from bytes and
 * times have texts of their own here.
 */
#include "lineverdict.h"

namespace tk4 {

QString lineVerdictText(LineVerdict verdict)
{
    // The switch has no default, so a compiler that checks enum switches can point out a verdict
    // added without a text. A value outside the enum gives an empty string.
    switch (verdict) {
    case LineVerdict::Answered:
        return outcomeText(ExchangeOutcome::Answered);
    case LineVerdict::AnsweredOnRetry:
        return QStringLiteral("odpověď na opakovaný pokus");
    case LineVerdict::AnsweredLate:
        return QStringLiteral("pozdní odpověď");
    case LineVerdict::AnsweredGaps:
        return QStringLiteral("odpověď s mezerami mezi bajty");
    case LineVerdict::Trailing:
        return QStringLiteral("bajty navíc za odpovědí");
    case LineVerdict::Timeout:
        return outcomeText(ExchangeOutcome::Timeout);
    case LineVerdict::Incomplete:
        return QStringLiteral("neúplná odpověď");
    case LineVerdict::IncompleteGaps:
        return QStringLiteral("neúplná odpověď, mezery mezi bajty");
    case LineVerdict::PortLost:
        return QStringLiteral("port zmizel");
    case LineVerdict::BadCheck:
        return outcomeText(ExchangeOutcome::BadCheck);
    case LineVerdict::BadAddress:
        return outcomeText(ExchangeOutcome::BadAddress);
    case LineVerdict::BadDelimiter:
        return outcomeText(ExchangeOutcome::BadDelimiter);
    case LineVerdict::Overrun:
        return outcomeText(ExchangeOutcome::Overrun);
    case LineVerdict::OpenFailed:
        return outcomeText(ExchangeOutcome::OpenFailed);
    case LineVerdict::NotWritten:
        return outcomeText(ExchangeOutcome::NotWritten);
    case LineVerdict::Busy:
        return outcomeText(ExchangeOutcome::Busy);
    case LineVerdict::Unexpected:
        return QStringLiteral("nečekané bajty");
    }
    return {};
}

// Late, gappy and repeated answers still count as answered. Trailing does not, although its bytes
// follow an answer, and neither does a verdict added later unless it is listed here.
bool lineVerdictAnswered(LineVerdict verdict)
{
    switch (verdict) {
    case LineVerdict::Answered:
    case LineVerdict::AnsweredOnRetry:
    case LineVerdict::AnsweredLate:
    case LineVerdict::AnsweredGaps:
        return true;
    default:
        return false;
    }
}

LineVerdict lineVerdictOf(ExchangeOutcome outcome)
{
    switch (outcome) {
    case ExchangeOutcome::Answered:
        return LineVerdict::Answered;
    case ExchangeOutcome::Timeout:
        return LineVerdict::Timeout;
    case ExchangeOutcome::BadCheck:
        return LineVerdict::BadCheck;
    case ExchangeOutcome::BadAddress:
        return LineVerdict::BadAddress;
    case ExchangeOutcome::BadDelimiter:
        return LineVerdict::BadDelimiter;
    case ExchangeOutcome::Overrun:
        return LineVerdict::Overrun;
    case ExchangeOutcome::OpenFailed:
        return LineVerdict::OpenFailed;
    case ExchangeOutcome::NotWritten:
        return LineVerdict::NotWritten;
    case ExchangeOutcome::Busy:
        return LineVerdict::Busy;
    }
    // Reached only by a value outside the enum, which then counts as no answer.
    return LineVerdict::Timeout;
}

} // namespace tk4
