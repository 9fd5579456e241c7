// The logbooks of the register's tests: calibrations as the calibration stores them,
// identity entries, and one logbook with the faults the register must tell.
#pragma once

#include "logbook.h"
#include "operationlog.h"
#include "transmitterregister.h"

#include <QJsonObject>
#include <QTimeZone>

#include <optional>

namespace registertest {

using namespace tk4::registry;
using tk4::logbook::Entry;
using tk4::logbook::Logbook;

inline const QDate Today = QDate::currentDate();

inline QDateTime daysAgo(int days)
{
    return QDateTime(Today.addDays(-days), QTime(9, 30)).toOffsetFromUtc(3600);
}

// A calibration's or check's entry as the calibration stores it: K in use, the as-found
// deviation, with `kAfter` a write.
inline Entry calibration(const QString &name, const QDateTime &time, double kInUse,
                         double deviation, std::optional<double> kAfter,
                         const char *outcome = "passed")
{
    Entry e = Entry::create(kAfter ? QStringLiteral("Kalibrace v kalibračním roztoku")
                                   : QStringLiteral("Ověření v kalibračním roztoku"));
    e.time = time;
    e.transmitter = name;
    QJsonObject found;
    found.insert(QStringLiteral("deviation_percent"), deviation);
    found.insert(QStringLiteral("probe_constant"), kInUse);
    QJsonObject r;
    r.insert(QStringLiteral("mode"),
             kAfter ? QStringLiteral("calibrate") : QStringLiteral("check"));
    r.insert(QStringLiteral("as_found"), found);
    r.insert(QStringLiteral("k_before"), kInUse);
    if (kAfter) {
        r.insert(QStringLiteral("k_proposed"), *kAfter);
        r.insert(QStringLiteral("k_after"), *kAfter);
        QJsonObject left;
        left.insert(QStringLiteral("deviation_percent"), 0.0);
        r.insert(QStringLiteral("as_left"), left);
    }
    r.insert(QStringLiteral("written"), kAfter.has_value());
    r.insert(QStringLiteral("tolerance_percent"), 1.0);
    // The zero the transmitter subtracted: it grows a little with the years of the probe.
    r.insert(QStringLiteral("zero_us"),
             0.5 + double(time.daysTo(QDateTime::currentDateTime())) * -0.0005 + 0.25);
    r.insert(QStringLiteral("outcome"), QLatin1String(outcome));
    r.insert(QStringLiteral("started"), time.toString(Qt::ISODateWithMs));
    e.result = r;
    e.outcome = QLatin1String(outcome) == QLatin1String("passed") ? tk4::logbook::Outcome::Done
                                                                  : tk4::logbook::Outcome::Failed;
    return e;
}

inline Entry identity(const QString &operation, const QDateTime &time, const Identity &id,
                      const QString &probeFrom = {}, const QString &probeTo = {})
{
    IdentityChange c;
    c.operation = operation;
    c.identity = id;
    c.probeFrom = probeFrom;
    c.probeTo = probeTo;
    Entry e = identityEntry(c);
    e.time = time;
    return e;
}

inline Identity id(const char *serial, const char *tag, const char *probe, int months,
                   const char *customer = "", const char *point = "")
{
    Identity i;
    i.serial = QString::fromUtf8(serial);
    i.tag = QString::fromUtf8(tag);
    i.probeSerial = QString::fromUtf8(probe);
    i.intervalMonths = months;
    i.customer = QString::fromUtf8(customer);
    i.measuringPoint = QString::fromUtf8(point);
    return i;
}

// The logbook of every test here:
// - "Kotelna 2" (1001, probe P-1, 6 months): a check 400 days ago in K 1 that passed (K found
//   1), a calibration 200 days ago 2 % low with K 1, written 1/0.98, a check 20 days ago that
//   passed: due 20 days ago + 6 months, "v pořádku"; K written by hand 100 and 10 days ago
//   (0.9, 1.05): K now is 1.05.
// - "Chladicí věž" (1002, probe P-2, 3 months): passed 120 days ago, so due 30 days ago; a
//   calibration left unfinished 10 days ago (a hole).
// - "TK4 sklad", never registered: one check 50 days ago, 1.5 % off, failed: never passed.
// - A second registration of 1002 as "Věž B" from another computer: refused in the register,
//   both named.
inline void fill(Logbook &logbook)
{
    QList<Entry> entries = {
        identity(operation::Created, daysAgo(500),
                 id("1001", "Kotelna 2", "P-1", 6, "Teplárna Sever", "Kotel K2")),
        identity(operation::Created, daysAgo(500), id("1002", "Chladicí věž", "P-2", 3)),
        calibration(QStringLiteral("Kotelna 2"), daysAgo(400), 1.0, 0.0, std::nullopt),
        calibration(QStringLiteral("Kotelna 2"), daysAgo(200), 1.0, -2.0, 1.0 / 0.98),
        calibration(QStringLiteral("Kotelna 2"), daysAgo(20), 1.0 / 0.98, 0.0, std::nullopt),
        calibration(QStringLiteral("Chladicí věž"), daysAgo(120), 1.2, 0.5, std::nullopt),
        calibration(QStringLiteral("TK4 sklad"), daysAgo(50), 1.0, 1.5, std::nullopt, "failed"),
        identity(operation::Created, daysAgo(30), id("1002", "Věž B", "", 0)),
    };
    // K written by hand: before the last check (0.9, what the check then found in use does
    // not say so) and after it (1.05: the constant in the transmitter now).
    for (const auto &[days, k] : {std::pair{100, 0.9}, {10, 1.05}}) {
        Entry write = Entry::create(QStringLiteral("Zápis K_sondy"));
        write.time = daysAgo(days);
        write.transmitter = QStringLiteral("Kotelna 2");
        write.written.insert(QStringLiteral("probe_constant"),
                             tk4::logbook::singleField(float(k), k));
        entries << write;
    }
    for (Entry &e : entries)
        logbook.record(e);
    // Begun, never finished: the run was cut off.
    Entry hole = Entry::create(QStringLiteral("Kalibrace v kalibračním roztoku"));
    hole.time = daysAgo(10);
    hole.transmitter = QStringLiteral("Chladicí věž");
    logbook.begin(hole);
}

} // namespace registertest
