// Readings for the trend tests and the log writer, and exact comparison of samples.
#pragma once

#include "csvformat.h"
#include "measurementseries.h"
#include "utcoffsettime.h"

#include <cmath>
#include <cstring>
#include <ostream>

namespace tk4 {

inline void PrintTo(const MeasurementSample &s, std::ostream *os)
{
    *os << s.time.toString(Qt::ISODateWithMs).toStdString() << " (offset " << s.time.offsetFromUtc()
        << ") ";
    if (!s.ok) {
        *os << "failed";
        return;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g %.9g %.9g", double(s.resistanceOhm),
                  double(s.conductanceS), double(s.conductivityRawS), double(s.temperatureC),
                  double(s.conductivityS));
    *os << buf;
}

} // namespace tk4

namespace trendtest {

inline QDateTime stamp(int year, int month, int day, int hour, int minute, int second, int msec,
                       int offsetSeconds)
{
    return tk4::dateTimeAtUtcOffset(QDate(year, month, day), QTime(hour, minute, second, msec),
                                    offsetSeconds);
}

inline tk4::MeasurementSample reading(const QDateTime &time, float ohm, float conductanceS,
                                      float rawS, float celsius, float conductivityS)
{
    tk4::MeasurementSample s;
    s.time = time;
    s.ok = true;
    s.resistanceOhm = ohm;
    s.conductanceS = conductanceS;
    s.conductivityRawS = rawS;
    s.temperatureC = celsius;
    s.conductivityS = conductivityS;
    return s;
}

inline tk4::MeasurementSample failedReading(const QDateTime &time)
{
    tk4::MeasurementSample s;
    s.time = time;
    return s;
}

// Reading i of a run every 5 s from 2026-12-21 10:00:00 +01:00 on a liquid of about
// 123.4 µS and 25 °C; every reading whose index is 3 more than a multiple of 7 fails.
inline tk4::MeasurementSample runReading(qint64 i)
{
    const QDateTime t = stamp(2026, 12, 21, 10, 0, 0, 0, 3600).addMSecs(i * 5000 + i % 3);
    if (i % 7 == 3)
        return failedReading(t);
    const float g = float(123.4e-6 + 1e-8 * double(i % 101));
    return reading(t, 1.0f / g, g, g - 0.4e-6f, 25.0f + 0.01f * float(i % 53), g * 1.0123f);
}

inline bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Same instant, same UTC offset, same ok flag and, when ok, the same five singles bit for bit.
// What a file of `dialect` gives back for `s`: the Czech dialect keeps the clock time alone,
// which is read as the clock time of this computer's time zone.
inline tk4::MeasurementSample readBack(tk4::MeasurementSample s, tk4::CsvDialect dialect)
{
    if (dialect == tk4::CsvDialect::Czech) {
        const QDateTime clock = s.time.toOffsetFromUtc(s.time.offsetFromUtc());
        s.time = QDateTime(clock.date(), clock.time());
    }
    return s;
}

inline bool sameSample(const tk4::MeasurementSample &a, const tk4::MeasurementSample &b)
{
    if (a.time.toMSecsSinceEpoch() != b.time.toMSecsSinceEpoch() ||
        a.time.offsetFromUtc() != b.time.offsetFromUtc() || a.ok != b.ok)
        return false;
    if (!a.ok)
        return true;
    for (tk4::Quantity q : tk4::AllQuantities) {
        if (!sameBits(a.value(q), b.value(q)))
            return false;
    }
    return true;
}

} // namespace trendtest
