// Scripted faults of the simulated line.
//
// A rule picks requests by any combination of: the request's index (its number in the
// request log, from 1), its command number, and how many matching requests it serves
// before it expires ("the next k requests"). A rule with no selector applies to every
// request. All rules that match a request take effect together. Only requests that the
// transmitter takes (its address, a good check byte) are matched; the index still counts
// every request in the log.
//
// Textual form (command line, tests):  kind[:key=value[,key=value...]]
//   kinds  silence badcheck badaddress baddelimiter truncate gaps trailing delay late vanish
//   keys   index=N    only the N-th request
//          cmd=C      only requests with command C (number, or a name such as ReadRAM)
//          next=K     the next K matching requests, then the rule is spent
//          attempt=K  late: answer from attempt K on (default 2)
//          ms=N       delay: extra wait (default 500); gaps: pause between bytes
//                     (default 60); vanish: come back after N ms (default 0: stay away)
//          keep=N     truncate: bytes sent (default: all but the last three)
//          value=N    trailing: the extra byte (default: the check byte inverted)
// Examples: silence:cmd=111  badcheck:index=3  silence:next=2  late:attempt=2
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tk4sim {

enum class FaultKind {
    Silence,      // no answer
    BadCheck,     // the check byte is wrong
    BadAddress,   // address byte 5 of the echo is wrong (check byte fits the wrong echo)
    BadDelimiter, // the delimiter is 87 instead of 86 (check byte fits it)
    Truncated,    // the answer stops short
    Gaps,         // every byte written on its own, with a pause after each
    Trailing,     // one more byte after the check byte
    Delay,        // the answer starts later
    Late,         // no answer before attempt fromAttempt
    Vanish,       // the port goes away instead of answering
};

struct FaultRule
{
    FaultKind kind = FaultKind::Silence;
    int index = 0;       // 0: any request; else only the request with this log index
    int command = -1;    // -1: any command
    int times = 0;       // 0: unlimited; else the rule serves this many requests, then expires
    int fromAttempt = 2; // Late
    int ms = -1;         // Delay, Gaps, Vanish; -1: the kind's default
    int keep = -1;       // Truncated; -1: all but the last three bytes
    int value = -1;      // Trailing; -1: the check byte inverted

    bool matches(int requestIndex, quint8 requestCommand) const;
    int delayMs() const { return ms >= 0 ? ms : 500; }
    int gapMs() const { return ms >= 0 ? ms : 60; }
    int comebackMs() const { return ms >= 0 ? ms : 0; }
};

// Parses the textual form; on failure returns nothing and explains in *error.
std::optional<FaultRule> parseFaultRule(const QString &text, QString *error = nullptr);
// The textual form of a rule.
QString faultRuleText(const FaultRule &rule);
QString faultKindName(FaultKind kind);
// A command number for a number or a name of the command table; -1 if neither.
int commandNumber(const QString &nameOrNumber);

} // namespace tk4sim
