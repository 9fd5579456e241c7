// The transmitters' identities in the service logbook: a transmitter is its serial number
// (off its plate) and a tag typed once, with the note as read on the wire, the serial number
// of the probe on it, its calibration interval, the customer and the measuring point. Every
// change is a logbook entry of its own ("Zaevidování převodníku", "Přejmenování převodníku",
// "Výměna sondy", "Změna údajů převodníku"), so the team's server shares it and the history
// of an identity stays auditable. QtCore only.
#pragma once

#include "logentry.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::registry {

// The operations of the identity entries, as the logbook names them.
namespace operation {
inline const QString Created = QStringLiteral("Zaevidování převodníku");
inline const QString Renamed = QStringLiteral("Přejmenování převodníku");
inline const QString ProbeChanged = QStringLiteral("Výměna sondy");
inline const QString DetailsChanged = QStringLiteral("Změna údajů převodníku");
} // namespace operation
QStringList identityOperations();

// What an identity entry holds under "register" in its `written` values: the identity as it
// is after the change, whole, so that the newest entry of a serial number tells everything.
struct Identity
{
    QString serial;         // the transmitter's serial number: its key
    QString tag;            // the name the technicians use ("Kotelna 2")
    QString note;           // the note as read on the wire
    QString probeSerial;    // the probe on it; empty: not known
    int intervalMonths = 0; // the calibration interval; 0: the default of the settings
    QString customer;
    QString measuringPoint;
};

// One identity entry as read from the logbook.
struct IdentityChange
{
    QString entryId;
    QDateTime time;
    QString operation;
    QString technician;
    Identity identity;
    QString previousTag;   // renamed: the tag before
    QString previousProbe; // probe changed: the probe before
    QString probeFrom;     // probe changed: the transmitter (serial) the probe came from
    QString probeTo;       // probe changed: the transmitter (serial) the probe went to
};

// The entry's values and back.
QJsonObject identityValues(const IdentityChange &change);
std::optional<IdentityChange> identityChangeOf(const logbook::Entry &entry);

// A new identity entry of `operation` (its transmitter is the tag), ready for Logbook::record.
logbook::Entry identityEntry(const IdentityChange &change);

// Where a probe was mounted: from `since` on (until the next mounting of the transmitter).
struct Mounting
{
    QDateTime since; // invalid: from the beginning of the history
    QString probeSerial;
};

// One transmitter as its identity entries tell it.
struct RegisteredTransmitter
{
    Identity identity;
    QDateTime created;
    QStringList names;         // every tag and note it has had: its entries carry one of them
    QList<Mounting> mountings; // oldest first
    QList<IdentityChange> changes;
    QStringList conflicts; // what the entries contradict, in Czech (nothing lost)
};

// The identities folded from their entries (any order: they are sorted by time here).
class IdentityBook
{
public:
    explicit IdentityBook(QList<IdentityChange> changes = {});

    const QList<RegisteredTransmitter> &transmitters() const { return m_transmitters; }
    const RegisteredTransmitter *bySerial(const QString &serial) const;
    const RegisteredTransmitter *byTag(const QString &tag) const;
    // The transmitters (serials) that an entry's transmitter name may mean: its tag or its
    // note, now or before. Two for a note that two transmitters share.
    QStringList serialsOfName(const QString &name) const;
    // The transmitter the probe is recorded with now, else empty.
    QString holderOfProbe(const QString &probeSerial) const;

    // The checks before a new identity entry, each a Czech refusal or an empty text.
    // A serial number or a tag that another transmitter has: refused, both named.
    QString refusalOfNew(const Identity &identity) const;
    QString refusalOfChange(const Identity &before, const Identity &after) const;

private:
    QList<RegisteredTransmitter> m_transmitters;
    QHash<QString, int> m_bySerial;
};

// The calibration interval: a whole number of months, at least 1. Returns the Czech refusal
// of anything else ("0", "-3", "šest"), else empty, with the months in *months.
QString parseIntervalMonths(const QString &text, int *months);

} // namespace tk4::registry
