#include "timeticks.h"
#include "utcoffsettime.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace tk4 {

namespace {

// Farther than any change of a clock's offset reaches (they are an hour or two at most): the
// whole steps nearest to an instant are looked for this far beyond a step.
constexpr qint64 OffsetReachMs = 3 * TickHourMs;

qint64 floorToStep(qint64 v, qint64 step)
{
    return (v >= 0 ? v : v - step + 1) / step * step;
}

qint64 ceilToStep(qint64 v, qint64 step)
{
    return floorToStep(v + step - 1, step);
}

qint64 offsetAt(const QTimeZone &zone, qint64 msecs)
{
    return qint64(zone.offsetFromUtc(dateTimeAtUtcOffset(msecs, 0))) * 1000;
}

// The instants at which the clock shows a whole multiple of a step.
class ClockSteps
{
public:
    ClockSteps(const QTimeZone &zone, qint64 step) : m_zone(zone), m_step(step) {}

    // Every one in from..to, ascending.
    QList<qint64> within(qint64 from, qint64 to) const
    {
        QList<qint64> out;
        if (to < from)
            return out;
        const QList<qint64> offsets = offsetsIn(from, to);
        if (isUniform(offsets)) {
            // One grid in UTC whatever the offset: each change of it is whole steps.
            const qint64 o = offsets.front();
            for (qint64 local = ceilToStep(from + o, m_step); local - o <= to; local += m_step)
                out.append(local - o);
            return out;
        }
        for (qint64 o : offsets) {
            for (qint64 local = ceilToStep(from + o, m_step); local - o <= to; local += m_step) {
                const qint64 t = local - o;
                if (offsetAt(m_zone, t) == o)
                    out.append(t);
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // The latest at or before t.
    qint64 atOrBefore(qint64 t) const
    {
        const QList<qint64> offsets = offsetsIn(t - m_step - OffsetReachMs, t);
        if (isUniform(offsets))
            return floorToStep(t + offsets.back(), m_step) - offsets.back();
        const QList<qint64> near = within(t - m_step - OffsetReachMs, t);
        return near.isEmpty() ? t : near.back();
    }

    // The earliest at or after t.
    qint64 atOrAfter(qint64 t) const
    {
        const QList<qint64> offsets = offsetsIn(t, t + m_step + OffsetReachMs);
        if (isUniform(offsets))
            return ceilToStep(t + offsets.front(), m_step) - offsets.front();
        const QList<qint64> near = within(t, t + m_step + OffsetReachMs);
        return near.isEmpty() ? t : near.front();
    }

private:
    // The offsets the clock has between from and to, each once.
    QList<qint64> offsetsIn(qint64 from, qint64 to) const
    {
        QList<qint64> offsets{offsetAt(m_zone, from)};
        const auto add = [&offsets](qint64 o) {
            if (!offsets.contains(o))
                offsets.append(o);
        };
        if (m_zone.hasTransitions()) {
            const QTimeZone::OffsetDataList changes =
                m_zone.transitions(dateTimeAtUtcOffset(from, 0), dateTimeAtUtcOffset(to, 0));
            for (const QTimeZone::OffsetData &change : changes)
                add(qint64(change.offsetFromUtc) * 1000);
        }
        add(offsetAt(m_zone, to));
        return offsets;
    }

    bool isUniform(const QList<qint64> &offsets) const
    {
        return std::all_of(offsets.begin(), offsets.end(),
                           [&](qint64 o) { return (o - offsets.front()) % m_step == 0; });
    }

    const QTimeZone &m_zone;
    qint64 m_step;
};

// Whether the step may give at most maxTicks ticks on from..to, as the span's length tells
// (a change of the clock's offset adds or takes away a tick; the ticks themselves decide).
bool mayFit(qint64 from, qint64 to, qint64 step, int maxTicks)
{
    return (to - from) / step + 1 <= maxTicks;
}

QString formatFor(qint64 spanMs, qint64 step)
{
    if (step > TickWeekMs && step % TickWeekMs == 0)
        return QStringLiteral("d.M.yyyy");
    if (spanMs > 12 * TickHourMs)
        return step >= TickDayMs ? QStringLiteral("d.M.") : QStringLiteral("d.M. HH:mm");
    return step < TickMinuteMs ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
}

} // namespace

TimeTicks timeTicksWithin(qint64 from, qint64 to, int maxTicks, const QTimeZone &zone)
{
    TimeTicks ticks;
    for (qint64 step : ClockTickSteps) {
        if (!mayFit(from, to, step, maxTicks))
            continue;
        const QList<qint64> times = ClockSteps(zone, step).within(from, to);
        if (times.size() <= maxTicks) {
            ticks.step = step;
            ticks.times = times;
            break;
        }
    }
    // Longer than maxTicks weeks: whole multiples of a week (a step longer than the span
    // gives one tick at most).
    for (qint64 step = 2 * TickWeekMs; ticks.step == 0; step += TickWeekMs) {
        if (!mayFit(from, to, step, maxTicks) && step <= to - from)
            continue;
        const QList<qint64> times = ClockSteps(zone, step).within(from, to);
        if (times.size() <= maxTicks || step > to - from) {
            ticks.step = step;
            ticks.times = times;
        }
    }
    ticks.format = formatFor(to - from, ticks.step);
    const QLocale locale;
    for (qint64 t : std::as_const(ticks.times))
        ticks.labels.append(locale.toString(QDateTime::fromMSecsSinceEpoch(t, zone), ticks.format));
    return ticks;
}

TickSpan wholeStepSpan(qint64 from, qint64 to, int maxTicks, const QTimeZone &zone)
{
    for (qint64 step : ClockTickSteps) {
        const ClockSteps steps(zone, step);
        TickSpan span{steps.atOrBefore(from), steps.atOrAfter(to), step};
        if (span.to <= span.from)
            span.to = steps.atOrAfter(span.from + 1);
        if (mayFit(span.from, span.to, step, maxTicks) &&
            steps.within(span.from, span.to).size() <= maxTicks)
            return span;
    }
    return {from, to, 0};
}

} // namespace tk4
