// The time axis's ticks: whole steps of the clock within a span, in a zone's clock time.
// Every expected tick is worked out by hand from the calendar and the zone's rules.
#include "timeticks.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using tk4::TickDayMs;
using tk4::TickHourMs;
using tk4::TickMinuteMs;
using tk4::TickSecondMs;
using tk4::TickWeekMs;

// Zones given by their rules, so that no time zone database is needed: Prague's (CET, summer
// time from the last Sunday of March 02:00 to the last Sunday of October 03:00), Kathmandu's
// fixed +05:45, and Lord Howe Island's, whose summer time is half an hour (it ends on the first
// Sunday of April at 02:00, when the clock goes back to 01:30).
const char *const Prague = "CET-1CEST,M3.5.0,M10.5.0/3";
const char *const Kathmandu = "UTC+05:45";
const char *const LordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";

QTimeZone zoneOf(const char *rule)
{
    return rule ? QTimeZone(QByteArray(rule)) : QTimeZone::utc();
}

qint64 at(const char *iso)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    EXPECT_TRUE(t.isValid()) << iso;
    return t.toMSecsSinceEpoch();
}

QList<qint64> times(std::initializer_list<const char *> isos)
{
    QList<qint64> out;
    for (const char *iso : isos)
        out.append(at(iso));
    return out;
}

struct WithinCase
{
    const char *name;
    const char *zone; // nullptr: UTC
    const char *from;
    const char *to;
    int maxTicks;
    qint64 step;
    QList<qint64> ticks;
    QStringList labels;
};

TEST(TimeTicks, WholeStepsOfTheClockWithinTheSpan)
{
    const QList<WithinCase> cases{
        {"5 s, neither end on a step",
         nullptr,
         "2026-12-21T10:00:03Z",
         "2026-12-21T10:00:58Z",
         12,
         5 * TickSecondMs,
         times({"2026-12-21T10:00:05Z", "2026-12-21T10:00:10Z", "2026-12-21T10:00:15Z",
                "2026-12-21T10:00:20Z", "2026-12-21T10:00:25Z", "2026-12-21T10:00:30Z",
                "2026-12-21T10:00:35Z", "2026-12-21T10:00:40Z", "2026-12-21T10:00:45Z",
                "2026-12-21T10:00:50Z", "2026-12-21T10:00:55Z"}),
         {"10:00:05", "10:00:10", "10:00:15", "10:00:20", "10:00:25", "10:00:30", "10:00:35",
          "10:00:40", "10:00:45", "10:00:50", "10:00:55"}},
        // 90 s in 5 s would be 19 ticks.
        {"10 s, both ends on a step",
         nullptr,
         "2026-12-21T10:00:00Z",
         "2026-12-21T10:01:30Z",
         12,
         10 * TickSecondMs,
         times({"2026-12-21T10:00:00Z", "2026-12-21T10:00:10Z", "2026-12-21T10:00:20Z",
                "2026-12-21T10:00:30Z", "2026-12-21T10:00:40Z", "2026-12-21T10:00:50Z",
                "2026-12-21T10:01:00Z", "2026-12-21T10:01:10Z", "2026-12-21T10:01:20Z",
                "2026-12-21T10:01:30Z"}),
         {"10:00:00", "10:00:10", "10:00:20", "10:00:30", "10:00:40", "10:00:50", "10:01:00",
          "10:01:10", "10:01:20", "10:01:30"}},
        // 5 h 45 min: 30 min would be 12 ticks.
        {"1 h",
         nullptr,
         "2026-12-21T09:07:00Z",
         "2026-12-21T14:52:00Z",
         6,
         TickHourMs,
         times({"2026-12-21T10:00:00Z", "2026-12-21T11:00:00Z", "2026-12-21T12:00:00Z",
                "2026-12-21T13:00:00Z", "2026-12-21T14:00:00Z"}),
         {"10:00", "11:00", "12:00", "13:00", "14:00"}},
        {"1 day at midnight, longer than 12 h",
         nullptr,
         "2026-12-01T13:00:00Z",
         "2026-12-08T13:00:00Z",
         8,
         TickDayMs,
         times({"2026-12-02T00:00:00Z", "2026-12-03T00:00:00Z", "2026-12-04T00:00:00Z",
                "2026-12-05T00:00:00Z", "2026-12-06T00:00:00Z", "2026-12-07T00:00:00Z",
                "2026-12-08T00:00:00Z"}),
         {"2.12.", "3.12.", "4.12.", "5.12.", "6.12.", "7.12.", "8.12."}},
        // 70 days: 2 days would be 36 ticks; 1 January 2026 is a Thursday.
        {"1 week, on Thursdays",
         nullptr,
         "2025-12-30T12:00:00Z",
         "2026-03-10T12:00:00Z",
         12,
         TickWeekMs,
         times({"2026-01-01T00:00:00Z", "2026-01-08T00:00:00Z", "2026-01-15T00:00:00Z",
                "2026-01-22T00:00:00Z", "2026-01-29T00:00:00Z", "2026-02-05T00:00:00Z",
                "2026-02-12T00:00:00Z", "2026-02-19T00:00:00Z", "2026-02-26T00:00:00Z",
                "2026-03-05T00:00:00Z"}),
         {"1.1.", "8.1.", "15.1.", "22.1.", "29.1.", "5.2.", "12.2.", "19.2.", "26.2.", "5.3."}},
        // 30 weeks less the hour of summer time: 1 and 2 weeks would be 30 and 15 ticks. Day
        // 20454 (1 January 2026) is a multiple of 21; summer time from 29 March.
        {"3 weeks, past the widest step and over summer time",
         Prague,
         "2026-01-01T00:00:00+01:00",
         "2026-07-30T00:00:00+02:00",
         12,
         3 * TickWeekMs,
         times({"2025-12-31T23:00:00Z", "2026-01-21T23:00:00Z", "2026-02-11T23:00:00Z",
                "2026-03-04T23:00:00Z", "2026-03-25T23:00:00Z", "2026-04-15T22:00:00Z",
                "2026-05-06T22:00:00Z", "2026-05-27T22:00:00Z", "2026-06-17T22:00:00Z",
                "2026-07-08T22:00:00Z", "2026-07-29T22:00:00Z"}),
         {"1.1.2026", "22.1.2026", "12.2.2026", "5.3.2026", "26.3.2026", "16.4.2026", "7.5.2026",
          "28.5.2026", "18.6.2026", "9.7.2026", "30.7.2026"}},
        // 95 h: 12 h would be 8 ticks. Midnight is 23:00 UTC before 29 March, 22:00 after.
        {"1 day at midnight over the start of summer time",
         Prague,
         "2026-03-27T12:00:00+01:00",
         "2026-03-31T12:00:00+02:00",
         6,
         TickDayMs,
         times({"2026-03-27T23:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z",
                "2026-03-30T22:00:00Z"}),
         {"28.3.", "29.3.", "30.3.", "31.3."}},
        // 23 h: 4 h would be 6 ticks; 02:00 to 03:00 is not on the clock that night.
        {"6 h over the start of summer time",
         Prague,
         "2026-03-28T20:00:00+01:00",
         "2026-03-29T20:00:00+02:00",
         5,
         6 * TickHourMs,
         times({"2026-03-28T23:00:00Z", "2026-03-29T04:00:00Z", "2026-03-29T10:00:00Z",
                "2026-03-29T16:00:00Z"}),
         {"29.3. 00:00", "29.3. 06:00", "29.3. 12:00", "29.3. 18:00"}},
        // 160 min: 20 min would be 9 ticks. The clock goes back from 03:00 to 02:00 at 01:00 UTC.
        {"30 min over the end of summer time",
         Prague,
         "2026-10-25T01:40:00+02:00",
         "2026-10-25T03:20:00+01:00",
         8,
         30 * TickMinuteMs,
         times({"2026-10-25T00:00:00Z", "2026-10-25T00:30:00Z", "2026-10-25T01:00:00Z",
                "2026-10-25T01:30:00Z", "2026-10-25T02:00:00Z"}),
         {"02:00", "02:30", "02:00", "02:30", "03:00"}},
        {"2 h over the end of summer time",
         Prague,
         "2026-10-24T23:00:00+02:00",
         "2026-10-25T05:30:00+01:00",
         5,
         2 * TickHourMs,
         times({"2026-10-24T22:00:00Z", "2026-10-25T00:00:00Z", "2026-10-25T01:00:00Z",
                "2026-10-25T03:00:00Z"}),
         {"00:00", "02:00", "02:00", "04:00"}},
        {"1 h at a quarter-hour offset",
         Kathmandu,
         "2026-12-21T04:00:00Z",
         "2026-12-21T09:00:00Z",
         6,
         TickHourMs,
         times({"2026-12-21T04:15:00Z", "2026-12-21T05:15:00Z", "2026-12-21T06:15:00Z",
                "2026-12-21T07:15:00Z", "2026-12-21T08:15:00Z"}),
         {"10:00", "11:00", "12:00", "13:00", "14:00"}},
        // 5 h 40 min: 30 min would be 12 ticks. After 15:00 UTC the whole hours are at :30 UTC.
        {"1 h over a change of half an hour",
         LordHowe,
         "2026-04-04T12:10:00Z",
         "2026-04-04T17:50:00Z",
         7,
         TickHourMs,
         times({"2026-04-04T13:00:00Z", "2026-04-04T14:00:00Z", "2026-04-04T15:30:00Z",
                "2026-04-04T16:30:00Z", "2026-04-04T17:30:00Z"}),
         {"00:00", "01:00", "02:00", "03:00", "04:00"}},
    };
    for (const WithinCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QTimeZone zone = zoneOf(c.zone);
        ASSERT_TRUE(zone.isValid());
        const tk4::TimeTicks ticks = tk4::timeTicksWithin(at(c.from), at(c.to), c.maxTicks, zone);
        EXPECT_EQ(ticks.step, c.step);
        EXPECT_EQ(ticks.times, c.ticks);
        EXPECT_EQ(ticks.labels, c.labels);
    }
}

TEST(TimeTicks, TheFollowedSpanIsWidenedToWholeSteps)
{
    struct Case
    {
        const char *name;
        const char *zone;
        const char *from;
        const char *to;
        int maxTicks;
        const char *wideFrom;
        const char *wideTo;
        qint64 step;
    };
    const QList<Case> cases{
        // In 5 s the widened span is 13 ticks.
        {"10 s", nullptr, "2026-12-21T10:00:03Z", "2026-12-21T10:00:58Z", 12,
         "2026-12-21T10:00:00Z", "2026-12-21T10:01:00Z", 10 * TickSecondMs},
        {"an instant on a step: one step", nullptr, "2026-12-21T10:00:00Z", "2026-12-21T10:00:00Z",
         12, "2026-12-21T10:00:00Z", "2026-12-21T10:00:05Z", 5 * TickSecondMs},
        // 12 h gives noon to noon, 7 ticks; midnight to midnight in days is 5.
        {"1 day over the start of summer time", Prague, "2026-03-27T12:00:00+01:00",
         "2026-03-30T12:00:00+02:00", 5, "2026-03-27T00:00:00+01:00", "2026-03-31T00:00:00+02:00",
         TickDayMs},
        // 30 weeks: every step gives more than 4 ticks.
        {"longer than the ticks allow in weeks: as it is", nullptr, "2026-01-01T00:00:00Z",
         "2026-07-30T00:00:00Z", 4, "2026-01-01T00:00:00Z", "2026-07-30T00:00:00Z", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tk4::TickSpan span =
            tk4::wholeStepSpan(at(c.from), at(c.to), c.maxTicks, zoneOf(c.zone));
        EXPECT_EQ(span.from, at(c.wideFrom));
        EXPECT_EQ(span.to, at(c.wideTo));
        EXPECT_EQ(span.step, c.step);
    }
}

} // namespace
