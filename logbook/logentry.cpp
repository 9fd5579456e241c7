/*
 * Turns the parts of a logbook entry into the texts used to store, show and export them.
 * outcomeKey gives an outcome's fixed key and outcomeFromKey leads back from it, while outcomeText
 * has no way back. Entry::create starts an entry that the caller then fills in, and entryJson
 * gathers a whole entry into one object through outcomeKey and isoTimeWithOffset. No function
 * keeps state between calls.
 */
#include "logentry.h"

#include <QUuid>

#include <cstdlib>

namespace tk4::logbook {

QString outcomeKey(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Started:
        return QStringLiteral("started");
    case Outcome::Done:
        return QStringLiteral("done");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// Compares with outcomeKey's own results, so the keys are spelled in one place; a new outcome must
// join the list here too. The match is exact: "Done" gives nullopt.
std::optional<Outcome> outcomeFromKey(const QString &key)
{
    for (Outcome o : {Outcome::Started, Outcome::Done, Outcome::Failed, Outcome::Cancelled}) {
        if (outcomeKey(o) == key)
            return o;
    }
    return std::nullopt;
}

QString outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Started:
        return QStringLiteral("nedokončeno");
    case Outcome::Done:
        return QStringLiteral("provedeno");
    case Outcome::Failed:
        return QStringLiteral("selhalo");
    case Outcome::Cancelled:
        return QStringLiteral("zrušeno");
    }
    return {};
}

Entry Entry::create(const QString &operation)
{
    Entry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.time = QDateTime::currentDateTime();
    // Ties the time to the offset in force now, so that it no longer follows the computer's time
    // zone.
    e.time = e.time.toOffsetFromUtc(e.time.offsetFromUtc());
    e.operation = operation;
    return e;
}

QString isoTimeWithOffset(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    // The sign is printed apart, so the digits come from the absolute value: -12600 s is 210
    // minutes and gives "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject entryJson(const Entry &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), e.id);
    o.insert(QStringLiteral("time"), isoTimeWithOffset(e.time));
    o.insert(QStringLiteral("technician"), e.technician);
    o.insert(QStringLiteral("computer"), e.computer);
    o.insert(QStringLiteral("program"), e.program);
    o.insert(QStringLiteral("port"), e.port);
    o.insert(QStringLiteral("port_by_id"), e.portById);
    o.insert(QStringLiteral("transmitter"), e.transmitter);
    o.insert(QStringLiteral("operation"), e.operation);
    o.insert(QStringLiteral("written"), e.written);
    o.insert(QStringLiteral("before"), e.before);
    o.insert(QStringLiteral("outcome"), outcomeKey(e.outcome));
    o.insert(QStringLiteral("link_outcome"), e.linkOutcome);
    o.insert(QStringLiteral("step"), e.step);
    o.insert(QStringLiteral("message"), e.message);
    o.insert(QStringLiteral("result"), e.result);
    // An empty text while finished is invalid.
    o.insert(QStringLiteral("finished"), isoTimeWithOffset(e.finished));
    o.insert(QStringLiteral("corrects"), e.corrects);
    return o;
}

} // namespace tk4::logbook
