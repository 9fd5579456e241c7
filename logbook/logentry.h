// One entry of the service logbook: who did what to which transmitter, when, with what values
// before and after, and how it ended. QtCore only.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::logbook {

// An entry is stored "started" before the first request of its operation goes out and moves
// once to its outcome when the operation has ended; an entry left "started" tells of a run
// that never ended (the program was killed, the computer lost power).
enum class Outcome { Started, Done, Failed, Cancelled };

// "started", "done", "failed", "cancelled": as stored, and in tk4ctl's JSON.
QString outcomeKey(Outcome outcome);
std::optional<Outcome> outcomeFromKey(const QString &key);
// "nedokončeno", "provedeno", "selhalo", "zrušeno".
QString outcomeText(Outcome outcome);

struct Entry
{
    QString id;     // a UUID, without braces: the entry's key everywhere it is kept
    QDateTime time; // local time with its offset from UTC, to the millisecond
    QString technician;
    QString computer;
    QString program;     // "TK4_KONF 0.1.0", "tk4ctl 0.1.0"
    QString port;        // as the program names it: "COM1 (/dev/ttyUSB0)", "/dev/ttyUSB0"
    QString portById;    // the adapter's /dev/serial/by-id name, empty when there is none
    QString transmitter; // the note last read on this port, or a tag typed by the technician
    QString operation;   // the operation's Czech name: "Zápis K_sondy", "Uložení konfigurace"
    QJsonObject written; // what was sent: values in their units and the bit patterns
    QJsonObject before;  // the values before, where they had been read
    Outcome outcome = Outcome::Started;
    QString linkOutcome; // "timeout", "bad_check", ... for a failed exchange
    QString step;        // the request that failed: "WriteEEPROM 1132"
    QString message;     // what the user was told about a failure
    QJsonObject result;  // what the operation found at its end (as left), stored with the outcome
    QDateTime finished;  // when the outcome was stored; invalid while started
    QString corrects;    // the id of an entry this one corrects, else empty

    // A new entry: a fresh id and the time now.
    static Entry create(const QString &operation);
};

// "2026-12-21T10:15:30.250+01:00".
QString isoTimeWithOffset(const QDateTime &time);

// Which entries to show; an empty text or an invalid time is no condition.
struct Filter
{
    QString transmitter;
    QStringList transmitters; // any of these names (the same name typed in another case)
    QString operation;
    QString technician;
    std::optional<Outcome> outcome;
    QDateTime since; // inclusive
    QDateTime until; // exclusive
};

// The entry as one JSON object (tk4ctl log --json, the detail view): id, time, technician,
// computer, program, port, port_by_id, transmitter, operation, written, before, outcome,
// link_outcome, step, message, result, finished, corrects.
QJsonObject entryJson(const Entry &entry);

} // namespace tk4::logbook
