/*
 * Checks how the text of a fault rule, a kind with optional key=value pairs, is turned into a rule
 * by parseFaultRule. Readable texts run as table rows and are compared field by field, defaults
 * included. Unreadable ones must yield no rule and leave a reason in the caller's string.
 */
#include "faultrule.h"

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultKind;
using tk4sim::FaultRule;

struct Parsed
{
    const char *text;
    FaultKind kind;
    int index;
    int command;
    int times;
    int fromAttempt;
    int ms;
    int keep;
    int value;
};

class FaultText : public testing::TestWithParam<Parsed>
{
};

TEST_P(FaultText, ParsesIntoTheRule)
{
    const Parsed p = GetParam();
    QString why;
    const auto rule = tk4sim::parseFaultRule(QString::fromLatin1(p.text), &why);
    ASSERT_TRUE(rule) << why.toStdString();
    EXPECT_EQ(rule->kind, p.kind);
    EXPECT_EQ(rule->index, p.index);
    EXPECT_EQ(rule->command, p.command);
    EXPECT_EQ(rule->times, p.times);
    EXPECT_EQ(rule->fromAttempt, p.fromAttempt);
    EXPECT_EQ(rule->ms, p.ms);
    EXPECT_EQ(rule->keep, p.keep);
    EXPECT_EQ(rule->value, p.value);
}

// Keys left out show their defaults: index 0, command -1, times 0, fromAttempt 2, and -1 for ms,
// keep and value. A command may be given by number or name, so cmd=ReadEEPROM becomes 113; next
// fills times.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaultText,
    testing::Values(
        Parsed{"silence:cmd=111", FaultKind::Silence, 0, 111, 0, 2, -1, -1, -1},
        Parsed{"badcheck:index=3", FaultKind::BadCheck, 3, -1, 0, 2, -1, -1, -1},
        Parsed{"silence:next=2", FaultKind::Silence, 0, -1, 2, 2, -1, -1, -1},
        Parsed{"late:attempt=3", FaultKind::Late, 0, -1, 0, 3, -1, -1, -1},
        Parsed{"late", FaultKind::Late, 0, -1, 0, 2, -1, -1, -1},
        Parsed{"delay:ms=300,cmd=ReadEEPROM", FaultKind::Delay, 0, 113, 0, 2, 300, -1, -1},
        Parsed{"gaps:ms=80", FaultKind::Gaps, 0, -1, 0, 2, 80, -1, -1},
        Parsed{"truncate:keep=10,next=1", FaultKind::Truncated, 0, -1, 1, 2, -1, 10, -1},
        Parsed{"trailing:value=0x55", FaultKind::Trailing, 0, -1, 0, 2, -1, -1, 0x55},
        Parsed{"badaddress:cmd=reset", FaultKind::BadAddress, 0, 118, 0, 2, -1, -1, -1},
        Parsed{"baddelimiter", FaultKind::BadDelimiter, 0, -1, 0, 2, -1, -1, -1},
        Parsed{"vanish:index=5,ms=3000", FaultKind::Vanish, 5, -1, 0, 2, 3000, -1, -1}));

TEST(FaultText, RejectsWhatItCannotRead)
{
    // Known keys fail too when they do not suit the kind, as attempt with badcheck, or when the
    // number is out of range, as 300 for a byte.
    for (const char *text : {"bogus", "", "silence:cmd=", "silence:cmd=NoSuchCommand",
                             "silence:foo=1", "silence:index=x", "badcheck:attempt=2",
                             "silence:ms=10", "trailing:value=300", "delay:ms=-5"}) {
        QString why;
        EXPECT_FALSE(tk4sim::parseFaultRule(QString::fromLatin1(text), &why)) << text;
        EXPECT_FALSE(why.isEmpty()) << text;
    }
}

} // namespace
