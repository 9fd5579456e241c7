/*
 * Turns the textual form of a fault into a rule and back, and decides whether a rule picks a given
 * request. Parsing settles the kind first, because several keys are accepted for certain kinds
 * only, and stops at the first bad setting. The kind table serves both directions, so text written
 * from a rule uses the names the parser reads. The command table serves reading alone: commands
 * are written back as numbers.
 */
#include "faultrule.h"

#include <QStringList>

#include <utility>

namespace tk4sim {

namespace {

// A kind missing from this table could not be parsed and would be written as an empty name.
const std::pair<FaultKind, const char *> KindNames[] = {
    {FaultKind::Silence, "silence"},
    {FaultKind::BadCheck, "badcheck"},
    {FaultKind::BadAddress, "badaddress"},
    {FaultKind::BadDelimiter, "baddelimiter"},
    {FaultKind::Truncated, "truncate"},
    {FaultKind::Gaps, "gaps"},
    {FaultKind::Trailing, "trailing"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Late, "late"},
    {FaultKind::Vanish, "vanish"},
};

// 124 and 125 each appear under two names. The lookup goes from name to number, so cmd=ReadEEPROM2
// and cmd=WriteCalRC pick the same requests.
const std::pair<const char *, int> CommandNames[] = {
    {"ReadUniqIdent", 0}, {"ReadPV", 1},         {"WriteCasKonst", 34}, {"Write_range", 110},
    {"ReadRAM", 111},     {"WriteRAM", 112},     {"ReadEEPROM", 113},   {"WriteEEPROM", 114},
    {"ReadEEPROM2", 124}, {"WriteEEPROM2", 125}, {"ReadRTCC", 120},     {"WriteRTCC", 121},
    {"Stop", 115},        {"Continue", 116},     {"WriteDA", 117},      {"Reset", 118},
    {"NastOfs", 37},      {"NastFS", 36},        {"STOPFAZ", 123},      {"WriteCalRC", 124},
    {"Kalibr_RC", 125},
};

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// Both selectors must agree: index=3,cmd=111 takes request 3 if its command is 111 and nothing
// else. The times limit is not looked at here, so counting served requests is up to the caller.
bool FaultRule::matches(int requestIndex, quint8 requestCommand) const
{
    if (index > 0 && index != requestIndex)
        return false;
    if (command >= 0 && command != requestCommand)
        return false;
    return true;
}

QString faultKindName(FaultKind kind)
{
    for (const auto &[k, name] : KindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

// Names are tried first, in any letter case. Base 0 then lets the prefix choose the number base:
// "111" and "0x6F" both give 111, while "010" is octal and gives 8. Numbers that do not fit a
// command byte give -1.
int commandNumber(const QString &nameOrNumber)
{
    for (const auto &[name, number] : CommandNames) {
        if (nameOrNumber.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return number;
    }
    bool ok = false;
    const int n = nameOrNumber.toInt(&ok, 0);
    return ok && n >= 0 && n <= 255 ? n : -1;
}

std::optional<FaultRule> parseFaultRule(const QString &text, QString *error)
{
    const QString kindText = text.section(QLatin1Char(':'), 0, 0).trimmed();
    // Everything after the first colon: "late:cmd=ReadRAM,attempt=3" splits into "late" and
    // "cmd=ReadRAM,attempt=3".
    const QString rest = text.section(QLatin1Char(':'), 1);

    FaultRule rule;
    bool known = false;
    for (const auto &[k, name] : KindNames) {
        if (kindText == QLatin1String(name)) {
            rule.kind = k;
            known = true;
        }
    }
    if (!known) {
        fail(error, QStringLiteral("unknown fault \"%1\"").arg(kindText));
        return std::nullopt;
    }

    // Empty parts are skipped, so "silence" and "silence:" both give a rule without selectors.
    const QStringList settings = rest.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &setting : settings) {
        const QString key = setting.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = setting.section(QLatin1Char('='), 1).trimmed();
        // Handled ahead of the number conversion because the value may be a name.
        if (key == QLatin1String("cmd")) {
            rule.command = commandNumber(value);
            if (rule.command < 0) {
                fail(error, QStringLiteral("\"%1\" is not a command").arg(value));
                return std::nullopt;
            }
            continue;
        }
        bool ok = false;
        const int n = value.toInt(&ok, 0);
        if (!ok || n < 0) {
            fail(error, QStringLiteral("\"%1\" needs a number, not \"%2\"").arg(key, value));
            return std::nullopt;
        }
        // A key with the wrong kind or range falls through to the refusal at the end. index=0 and
        // next=0 are refused too, since 0 inside the rule means no restriction. ms=0 is accepted
        // and differs from the unset -1. When a key is repeated, the last value wins.
        if (key == QLatin1String("index") && n > 0)
            rule.index = n;
        else if (key == QLatin1String("next") && n > 0)
            rule.times = n;
        else if (key == QLatin1String("attempt") && rule.kind == FaultKind::Late && n >= 1)
            rule.fromAttempt = n;
        else if (key == QLatin1String("ms") &&
                 (rule.kind == FaultKind::Delay || rule.kind == FaultKind::Gaps ||
                  rule.kind == FaultKind::Vanish))
            rule.ms = n;
        else if (key == QLatin1String("keep") && rule.kind == FaultKind::Truncated)
            rule.keep = n;
        else if (key == QLatin1String("value") && rule.kind == FaultKind::Trailing && n <= 255)
            rule.value = n;
        else {
            fail(error, QStringLiteral("\"%1=%2\" does not apply to %3")
                            .arg(key, value, faultKindName(rule.kind)));
            return std::nullopt;
        }
    }
    return rule;
}

QString faultRuleText(const FaultRule &rule)
{
    QStringList keys;
    if (rule.index > 0)
        keys << QStringLiteral("index=%1").arg(rule.index);
    if (rule.command >= 0)
        keys << QStringLiteral("cmd=%1").arg(rule.command);
    if (rule.times > 0)
        keys << QStringLiteral("next=%1").arg(rule.times);
    // Written even at its default, so a plain "late" comes back as "late:attempt=2".
    if (rule.kind == FaultKind::Late)
        keys << QStringLiteral("attempt=%1").arg(rule.fromAttempt);
    if (rule.ms >= 0)
        keys << QStringLiteral("ms=%1").arg(rule.ms);
    if (rule.keep >= 0)
        keys << QStringLiteral("keep=%1").arg(rule.keep);
    if (rule.value >= 0)
        keys << QStringLiteral("value=%1").arg(rule.value);
    const QString name = faultKindName(rule.kind);
    return keys.isEmpty() ? name : name + QLatin1Char(':') + keys.join(QLatin1Char(','));
}

} // namespace tk4sim
