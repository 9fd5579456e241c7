/*
 * Keeps what was typed about a transmitter in the tool's settings and hands it back for the next
 * document. Writer and reader build the group name from the note with the same function, so both
 * reach the same entry whenever the trimmed notes are equal.
 */
#include "certificateitem.h"

#include "portmapping.h"

#include <QCryptographicHash>
#include <QSettings>

namespace tk4 {

namespace {

QString itemKey(const QString &note)
{
    if (note.trimmed().isEmpty())
        return {};
    // The note is free text and a slash in it would open a settings subgroup; the hex digest makes
    // one flat name. Upper and lower case give different keys.
    return QStringLiteral("Report/Transmitters/") +
           QString::fromLatin1(
               QCryptographicHash::hash(note.trimmed().toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

void rememberCertificateItem(const CalibrationResult &result)
{
    const QString key = itemKey(result.note);
    if (key.isEmpty())
        return;
    const auto settings = openToolSettings();
    settings->setValue(key + QStringLiteral("/Customer"), result.customer);
    settings->setValue(key + QStringLiteral("/MeasuringPoint"), result.measuringPoint);
    settings->setValue(key + QStringLiteral("/SerialNumber"), result.transmitterSerial);
    settings->setValue(key + QStringLiteral("/ProbeSerial"), result.probeSerial);
    settings->sync(); // a settings file that cannot be written only costs the next one's help
}

CertificateItem recallCertificateItem(const QString &note)
{
    const QString key = itemKey(note);
    if (key.isEmpty())
        return {};
    const auto settings = openToolSettings();
    CertificateItem item;
    // A value that was never stored reads as an empty string.
    item.customer = settings->value(key + QStringLiteral("/Customer")).toString();
    item.measuringPoint = settings->value(key + QStringLiteral("/MeasuringPoint")).toString();
    item.transmitterSerial = settings->value(key + QStringLiteral("/SerialNumber")).toString();
    item.probeSerial = settings->value(key + QStringLiteral("/ProbeSerial")).toString();
    return item;
}

} // namespace tk4
