// What the register reads from a logbook database: the one place that knows the logbook's
// tables (the journal's start rows, each joined to its outcome row by the entry's id). Every
// read is an indexed query (by operation, by transmitter, by entry id) and checks the
// database's error after its last row. QtCore and Qt SQL only.
#pragma once

#include "history.h"
#include "identity.h"
#include "logstore.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace tk4::registry {

// The operations whose entries are calibrations or checks, and the service report's issue
// (customer, measuring point, serial number typed for it).
QStringList calibrationOperations();
inline const QString ReportIssued = QStringLiteral("Vydání protokolu o nastavení");

// A calibration or check entry without its result: enough to choose which results to read.
struct EventRow
{
    QString id;
    QString atUtc; // as stored: UTC, sortable as text
    int utcOffset = 0;
    QString name;
    QString operation;
    QString outcome; // "started", "done", ...
    QString technician;
    qint64 seq = 0;

    QDateTime time() const;
};

// A probe constant written by hand ("Zápis K_sondy" that was done).
struct ConstantWrite
{
    QString name;
    QString atUtc;
    int utcOffset = 0;
    double value = 0;
};

class LogbookSource
{
public:
    explicit LogbookSource(logbook::LogStore &store);

    // Each returns what it could read; *error is the Czech reason when the database failed.
    QList<IdentityChange> identityChanges(QString *error);
    // Oldest first; without `outcomes` each row's outcome is left empty (results() reads it).
    QList<EventRow> calibrationRows(QString *error, bool outcomes = true);
    // The stored results of these entries, by id. What was read once is kept for the run (a
    // completed entry never changes); forgetResults() drops it.
    static void forgetResults();
    // *outcomes, when given, gets the outcome of each entry read (none: it has no outcome row).
    QHash<QString, StoredResult> results(const QStringList &ids, QString *error,
                                         QHash<QString, QString> *outcomes = nullptr);
    // The probe constants written by hand after `sinceUtc` (stored time), oldest first; of
    // these names only when given (then by the transmitter's index).
    QList<ConstantWrite> constantWrites(const QString &sinceUtc, QString *error,
                                        const QStringList &names = {});
    // The newest report issue of each name: its customer, measuring_point, serial_number.
    QHash<QString, QJsonObject> latestReports(QString *error);
    // The entries of these names, newest first, at most `limit`.
    QList<logbook::Entry> entriesOf(const QStringList &names, int limit, QString *error);

    // "2026-12-21T09:15:30.250Z" as stored, and back.
    static QString stored(const QDateTime &time);
    static QDateTime fromStored(const QString &utc, int offsetS);

private:
    logbook::LogStore &m_store;
};

// What an event reads of a stored result's text (UTF-8): as StoredResult::of() gives it
// for the whole document, without parsing the whole document where the text allows.
StoredResult storedResultOf(const QByteArray &text);

// A calibration event of a row and its result.
CalibrationEvent eventOf(const EventRow &row, const StoredResult &result);

} // namespace tk4::registry
