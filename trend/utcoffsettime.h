// A point in time shown at a fixed offset from UTC (the offset the clock had when it was
// taken), built with the calls that Qt 6.4 and later versions both accept without warnings.
// QtCore only.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QTimeZone>
#endif

namespace tk4 {

// Qt 6.5 brought the light fixed-offset QTimeZone and later deprecated the Qt::TimeSpec
// overloads; Qt 6.4 has only the time-spec form for an offset that is no zone of the
// system's (its QTimeZone(int) is a full zone object: slow, and limited to ±14 h).
inline QDateTime dateTimeAtUtcOffset(qint64 msecsSinceEpoch, int offsetSeconds)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch,
                                          QTimeZone::fromSecondsAheadOfUtc(offsetSeconds));
#else
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offsetSeconds);
#endif
}

inline QDateTime dateTimeAtUtcOffset(QDate date, QTime clock, int offsetSeconds)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, clock, QTimeZone::fromSecondsAheadOfUtc(offsetSeconds));
#else
    return QDateTime(date, clock, Qt::OffsetFromUTC, offsetSeconds);
#endif
}

} // namespace tk4
