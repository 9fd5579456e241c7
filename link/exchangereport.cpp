/*
 * Turns an outcome into its fixed key and its Czech verdict, and draws two facts from a report: a
 * float out of the answer's data, and whether the request may have gone out.
 */
#include "exchangereport.h"

namespace tk4 {

QString outcomeKey(ExchangeOutcome outcome)
{
    switch (outcome) {
    case ExchangeOutcome::Answered:
        return QStringLiteral("answered");
    case ExchangeOutcome::Timeout:
        return QStringLiteral("timeout");
    case ExchangeOutcome::BadCheck:
        return QStringLiteral("bad_check");
    case ExchangeOutcome::BadAddress:
        return QStringLiteral("bad_address");
    case ExchangeOutcome::BadDelimiter:
        return QStringLiteral("bad_delimiter");
    case ExchangeOutcome::Overrun:
        return QStringLiteral("overrun");
    case ExchangeOutcome::OpenFailed:
        return QStringLiteral("open_failed");
    case ExchangeOutcome::NotWritten:
        return QStringLiteral("not_written");
    case ExchangeOutcome::Busy:
        return QStringLiteral("busy");
    }
    // Reached only by a value that is no named outcome; the switch has no default case, and such a
    // value yields an empty string.
    return {};
}

QString outcomeText(ExchangeOutcome outcome)
{
    switch (outcome) {
    case ExchangeOutcome::Answered:
        return QStringLiteral("odpověď");
    case ExchangeOutcome::Timeout:
        return QStringLiteral("bez odpovědi");
    case ExchangeOutcome::BadCheck:
        return QStringLiteral("chybný kontrolní bajt");
    case ExchangeOutcome::BadAddress:
        return QStringLiteral("cizí adresa");
    case ExchangeOutcome::BadDelimiter:
        return QStringLiteral("chybný oddělovač");
    case ExchangeOutcome::Overrun:
        return QStringLiteral("příliš dlouhá odpověď");
    case ExchangeOutcome::OpenFailed:
        return QStringLiteral("port nelze otevřít");
    case ExchangeOutcome::NotWritten:
        return QStringLiteral("nic neodesláno");
    case ExchangeOutcome::Busy:
        return QStringLiteral("odmítnuto, probíhá jiná výměna");
    }
    return {};
}

float ExchangeReport::payloadFloat(int k) const
{
    // payloadByte skips the two status bytes and gives 0 past the end, so a short answer is never
    // read out of bounds. With five data bytes and k = 1 the float is made from data[3], data[4],
    // 0 and 0.
    quint8 bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = payloadByte(k + i);
    return DeviceToSingle(bytes);
}

bool ExchangeReport::mayHaveReachedLine() const
{
    for (const AttemptRecord &a : attempts) {
        // One written attempt is enough, whatever became of its answer; a report without attempts
        // gives false.
        if (a.verdict != ExchangeOutcome::OpenFailed && a.verdict != ExchangeOutcome::NotWritten)
            return true;
    }
    return false;
}

} // namespace tk4
