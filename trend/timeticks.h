// Where the time axis of "Graf" has its ticks: at whole steps of the clock (5 s ... 1 week)
// within whatever span is shown, in a time zone's clock time, and how they are labelled.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QtGlobal>

#include <array>

namespace tk4 {

constexpr qint64 TickSecondMs = 1000;
constexpr qint64 TickMinuteMs = 60 * TickSecondMs;
constexpr qint64 TickHourMs = 60 * TickMinuteMs;
constexpr qint64 TickDayMs = 24 * TickHourMs;
constexpr qint64 TickWeekMs = 7 * TickDayMs;

// The steps the ticks may be apart, shortest first. A span longer than the widest ticks in
// weeks allow takes whole multiples of a week.
constexpr std::array<qint64, 20> ClockTickSteps{
    5 * TickSecondMs,  10 * TickSecondMs, 15 * TickSecondMs, 20 * TickSecondMs, 30 * TickSecondMs,
    TickMinuteMs,      2 * TickMinuteMs,  5 * TickMinuteMs,  10 * TickMinuteMs, 15 * TickMinuteMs,
    30 * TickMinuteMs, TickHourMs,        2 * TickHourMs,    3 * TickHourMs,    4 * TickHourMs,
    6 * TickHourMs,    12 * TickHourMs,   TickDayMs,         2 * TickDayMs,     TickWeekMs};

// The ticks of a span: every instant in it (ms since the epoch, ascending) at which the clock
// shows a whole multiple of the step, counted from the epoch in the clock's own time (a day
// step ticks at midnight, a week step on Thursdays, as 1 January 1970 was one). Where the
// clock changes its offset (summer time), the ticks follow the clock: a day step still
// ticks at midnight, and an hour that the clock shows twice gets its ticks twice.
struct TimeTicks
{
    qint64 step = 0; // ms
    QList<qint64> times;
    QString format;     // QDateTime::toString's form of their labels
    QStringList labels; // the times in that form, in the zone's clock time
};

// The ticks of from..to (ms since the epoch), the step the shortest that gives at most
// maxTicks ticks; each end that falls on a whole step is a tick.
TimeTicks timeTicksWithin(qint64 from, qint64 to, int maxTicks,
                          const QTimeZone &zone = QTimeZone::systemTimeZone());

struct TickSpan
{
    qint64 from = 0;
    qint64 to = 0;
    qint64 step = 0;
};

// From..to widened at both ends to the nearest whole steps of the clock, the step the
// shortest whose ticks over the widened span are at most maxTicks (the widened span is at
// least one step). A span longer than maxTicks weeks is left as it is (step 0).
TickSpan wholeStepSpan(qint64 from, qint64 to, int maxTicks,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace tk4
