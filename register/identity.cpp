/*
 * Turns identity changes into logbook entries and back, and folds them into one record per serial
 * number. identityEntry stores a change's values under one key and identityChangeOf reads them
 * from there, so both sides must agree on the key names. The IdentityBook constructor does all the
 * folding: one pass in time order for identities, mountings and conflicts, a second for names. The
 * lookups and refusal checks only read that result, so a newly recorded entry shows in them only
 * after a book is built again.
 */
#include "identity.h"

#include <QJsonObject>

#include <algorithm>

namespace tk4::registry {

namespace {

// Writer and reader share this key; with another value, identity entries already stored would no
// longer be recognised.
const QString RegisterKey = QStringLiteral("register");

// An empty value is left out, which loses nothing: text() reads a missing key as empty too.
void put(QJsonObject &o, const char *key, const QString &value)
{
    if (!value.isEmpty())
        o.insert(QLatin1String(key), value);
}

// A missing key or a value that is no string gives an empty text. Trimming here makes " 123" and
// "123" the same serial number when the changes are folded.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

QStringList identityOperations()
{
    return {operation::Created, operation::Renamed, operation::ProbeChanged,
            operation::DetailsChanged};
}

// The entry's id, time, operation and technician are not among these values: identityChangeOf
// takes them from the entry itself.
QJsonObject identityValues(const IdentityChange &c)
{
    QJsonObject o;
    put(o, "serial", c.identity.serial);
    put(o, "tag", c.identity.tag);
    put(o, "note", c.identity.note);
    put(o, "probe_serial", c.identity.probeSerial);
    // 0 stands for the settings' default and is not stored; the missing key reads back as 0.
    if (c.identity.intervalMonths > 0)
        o.insert(QStringLiteral("interval_months"), c.identity.intervalMonths);
    put(o, "customer", c.identity.customer);
    put(o, "measuring_point", c.identity.measuringPoint);
    put(o, "previous_tag", c.previousTag);
    put(o, "previous_probe", c.previousProbe);
    put(o, "probe_from", c.probeFrom);
    put(o, "probe_to", c.probeTo);
    return o;
}

std::optional<IdentityChange> identityChangeOf(const logbook::Entry &e)
{
    if (!identityOperations().contains(e.operation))
        return std::nullopt;
    const QJsonObject o = e.written.value(RegisterKey).toObject();
    IdentityChange c;
    c.entryId = e.id;
    c.time = e.time;
    c.operation = e.operation;
    c.technician = e.technician;
    c.identity.serial = text(o, "serial");
    // The serial number is what the book folds by, so an entry without one, or with blanks alone,
    // is dropped.
    if (c.identity.serial.isEmpty())
        return std::nullopt;
    c.identity.tag = text(o, "tag");
    c.identity.note = text(o, "note");
    c.identity.probeSerial = text(o, "probe_serial");
    // A missing value, or one that is no whole number (12.5), becomes 0, the default interval.
    c.identity.intervalMonths = o.value(QStringLiteral("interval_months")).toInt(0);
    c.identity.customer = text(o, "customer");
    c.identity.measuringPoint = text(o, "measuring_point");
    c.previousTag = text(o, "previous_tag");
    c.previousProbe = text(o, "previous_probe");
    c.probeFrom = text(o, "probe_from");
    c.probeTo = text(o, "probe_to");
    return c;
}

logbook::Entry identityEntry(const IdentityChange &c)
{
    logbook::Entry e = logbook::Entry::create(c.operation);
    e.transmitter = c.identity.tag;
    e.written.insert(RegisterKey, identityValues(c));
    e.outcome = logbook::Outcome::Done;
    return e;
}

IdentityBook::IdentityBook(QList<IdentityChange> changes)
{
    // The first change of a serial number founds its record and later ones overwrite it, so time
    // order decides the result. The sort is stable: changes of the same time keep the order the
    // caller gave them.
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const IdentityChange &a, const IdentityChange &b) { return a.time < b.time; });
    for (const IdentityChange &c : changes) {
        const QString serial = c.identity.serial;
        auto found = m_bySerial.constFind(serial);
        // Whatever its operation, the earliest change opens the record, so a history that begins
        // with a rename still gives a transmitter. Its probe counts as mounted from the beginning,
        // hence the mounting without a time.
        if (found == m_bySerial.constEnd()) {
            RegisteredTransmitter t;
            t.identity = c.identity;
            t.created = c.time;
            t.mountings << Mounting{{}, c.identity.probeSerial};
            t.changes << c;
            // An index is kept, not a pointer, because the list may move its elements as it grows.
            // It is taken before the append, so it is the new element's position.
            m_bySerial.insert(serial, int(m_transmitters.size()));
            m_transmitters << t;
            continue;
        }
        RegisteredTransmitter &t = m_transmitters[*found];
        t.changes << c;
        if (c.operation == operation::Created) {
            if (c.identity.tag != t.identity.tag) {
                // Two technicians registered one serial number under two tags: both stay in
                // the logbook, the first holds, and the register says so.
                t.conflicts << QStringLiteral(
                                   "Výrobní číslo %1 zaevidováno dvakrát: jako „%2“ (%3) a jako "
                                   "„%4“ (%5, %6); platí první.")
                                   .arg(serial, t.identity.tag,
                                        t.created.toString(QStringLiteral("d. M. yyyy")),
                                        c.identity.tag,
                                        c.time.toString(QStringLiteral("d. M. yyyy")),
                                        c.technician);
            }
            // A repeated registration never replaces the identity, even under the same tag; it
            // stays in `changes` alone.
            continue;
        }
        // Compared before the identity is overwritten below, or no difference would ever be seen.
        // A probe becoming unknown counts too: P1, then empty, then P1 again gives three
        // mountings.
        if (c.identity.probeSerial != t.identity.probeSerial)
            t.mountings << Mounting{c.time, c.identity.probeSerial};
        t.identity = c.identity;
    }
    for (RegisteredTransmitter &t : m_transmitters) {
        auto addName = [&t](const QString &name) {
            if (!name.isEmpty() && !t.names.contains(name))
                t.names << name;
        };
        // The present tag and note come first, then the older ones: a transmitter renamed from A
        // to B, without a note, gets the names B, A.
        addName(t.identity.tag);
        addName(t.identity.note);
        for (const IdentityChange &c : t.changes) {
            if (c.operation == operation::Created &&
                c.identity.tag != t.changes.first().identity.tag)
                continue; // the refused second registration names no entries of this one
            addName(c.identity.tag);
            addName(c.identity.note);
            // Covers a tag whose own entry is not among the changes, as when the history begins
            // with a rename.
            addName(c.previousTag);
        }
    }
}

// The pointer leads into the book's own list, so it must not outlive the book.
const RegisteredTransmitter *IdentityBook::bySerial(const QString &serial) const
{
    const auto found = m_bySerial.constFind(serial);
    return found == m_bySerial.constEnd() ? nullptr : &m_transmitters[*found];
}

// Compares present tags alone, ignoring case: "kotelna 2" finds "Kotelna 2", while a tag given up
// by a rename is free for another transmitter.
const RegisteredTransmitter *IdentityBook::byTag(const QString &tag) const
{
    for (const RegisteredTransmitter &t : m_transmitters) {
        if (t.identity.tag.compare(tag, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Unlike byTag, this matches exactly, case included, and also finds former names.
QStringList IdentityBook::serialsOfName(const QString &name) const
{
    QStringList out;
    for (const RegisteredTransmitter &t : m_transmitters) {
        if (t.names.contains(name))
            out << t.identity.serial;
    }
    return out;
}

QString IdentityBook::holderOfProbe(const QString &probeSerial) const
{
    // An empty serial number means an unknown probe; without this test it would match a
    // transmitter whose probe is not known.
    if (probeSerial.isEmpty())
        return {};
    for (const RegisteredTransmitter &t : m_transmitters) {
        if (t.identity.probeSerial == probeSerial)
            return t.identity.serial;
    }
    return {};
}

// The first reason found is returned alone. Texts are trimmed for the comparison only, the
// caller's identity keeps its blanks.
QString IdentityBook::refusalOfNew(const Identity &id) const
{
    if (id.serial.trimmed().isEmpty())
        return QStringLiteral("Výrobní číslo převodníku není vyplněno.");
    if (id.tag.trimmed().isEmpty())
        return QStringLiteral("Označení převodníku není vyplněno.");
    if (const RegisteredTransmitter *other = bySerial(id.serial.trimmed()))
        return QStringLiteral("Výrobní číslo %1 už má převodník „%2“: převodník „%3“ nelze "
                              "zaevidovat se stejným číslem.")
            .arg(id.serial.trimmed(), other->identity.tag, id.tag.trimmed());
    if (const RegisteredTransmitter *other = byTag(id.tag.trimmed()))
        return QStringLiteral("Označení „%1“ už má převodník s výrobním číslem %2: převodník %3 "
                              "potřebuje jiné označení.")
            .arg(id.tag.trimmed(), other->identity.serial, id.serial.trimmed());
    return {};
}

QString IdentityBook::refusalOfChange(const Identity &before, const Identity &after) const
{
    if (after.tag.trimmed().isEmpty())
        return QStringLiteral("Označení převodníku není vyplněno.");
    if (after.serial != before.serial)
        return QStringLiteral("Výrobní číslo převodníku se nemění: převodník s jiným číslem je "
                              "jiný převodník, zaevidujte ho zvlášť.");
    // The transmitter itself may be the one found, when its tag is kept or changes only in case;
    // the serial number tells it from a real clash.
    if (const RegisteredTransmitter *other = byTag(after.tag.trimmed());
        other && other->identity.serial != before.serial)
        return QStringLiteral("Označení „%1“ už má převodník s výrobním číslem %2: převodník %3 "
                              "potřebuje jiné označení.")
            .arg(after.tag.trimmed(), other->identity.serial, before.serial);
    return {};
}

// *months is written on success alone, so after a refusal the caller's value is unchanged. " 12 "
// gives 12, "121" is refused.
QString parseIntervalMonths(const QString &text, int *months)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Besides "šest" and "12.5", this catches a number too large for an int.
    if (!ok)
        return QStringLiteral("Interval kalibrace „%1“ není celý počet měsíců.")
            .arg(text.trimmed());
    if (value <= 0)
        return QStringLiteral("Interval kalibrace musí být aspoň 1 měsíc (zadáno %1).").arg(value);
    if (value > 120)
        return QStringLiteral("Interval kalibrace nejvýše 120 měsíců (zadáno %1).").arg(value);
    *months = value;
    return {};
}

} // namespace tk4::registry
