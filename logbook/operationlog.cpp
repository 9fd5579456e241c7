#include "operationlog.h"

#include "devicefloat.h"
#include "serialportcatalog.h"
#include "windows1250.h"

#include <QJsonArray>

#include <charconv>

namespace tk4::logbook {

namespace {

QJsonValue shortest(double value, bool single)
{
    if (!std::isfinite(value))
        return QString::number(value);
    char buffer[64];
    const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, float(value))
                               : std::to_chars(buffer, buffer + sizeof buffer, value);
    // The shortest text that reads back to the same number, as a JSON number.
    return QString::fromLatin1(buffer, int(result.ptr - buffer)).toDouble();
}

} // namespace

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QJsonObject singleField(float sent, double shown, const QString &unit)
{
    const DeviceFloat d = singleToDeviceBytes(sent);
    QJsonObject o;
    o.insert(QStringLiteral("value"), shortest(shown, double(float(shown)) == shown));
    if (!unit.isEmpty())
        o.insert(QStringLiteral("unit"), unit);
    o.insert(QStringLiteral("device_bytes"),
             hexBytes(QByteArray(reinterpret_cast<const char *>(d.data()), int(d.size()))));
    return o;
}

QJsonObject conductivityField(float siemens)
{
    // The microsiemens as the single the user typed: the sent single times 10^6, shown by its
    // shortest text.
    const float micro = siemens * 1000000.0f;
    QJsonObject o = singleField(siemens, double(micro), QStringLiteral("µS"));
    o.insert(QStringLiteral("value"), shortest(micro, true));
    return o;
}

QJsonObject noteField(const QString &text)
{
    QByteArray bytes = encodeWindows1250(text.left(60));
    bytes = bytes.leftJustified(60, ' ', true);
    QJsonObject o;
    o.insert(QStringLiteral("text"), text.left(60));
    o.insert(QStringLiteral("bytes"), hexBytes(bytes));
    return o;
}

QString portByIdName(const QString &device)
{
    return stableDeviceName(device);
}

void TransmitterMemory::remember(const QString &device, const QString &group,
                                 const QJsonValue &value)
{
    m_values[device].insert(group, value);
}

void TransmitterMemory::rememberNote(const QString &device, const QString &note)
{
    m_notes.insert(device, note);
    remember(device, QStringLiteral("note"), note);
}

QJsonObject TransmitterMemory::known(const QString &device, const QStringList &groups) const
{
    const QJsonObject all = m_values.value(device);
    if (groups.isEmpty())
        return all;
    QJsonObject out;
    for (const QString &g : groups) {
        if (all.contains(g))
            out.insert(g, all.value(g));
    }
    return out;
}

void TransmitterMemory::forget(const QString &device)
{
    m_values.remove(device);
    m_notes.remove(device);
}

Outcome outcomeOf(const FunctionFailure &failure)
{
    switch (failure.error) {
    case FunctionError::None:
        return Outcome::Done;
    case FunctionError::Cancelled:
        return Outcome::Cancelled;
    default:
        return Outcome::Failed;
    }
}

LoggedOperation::LoggedOperation(Logbook *logbook, const PortIdentity &port,
                                 const QString &transmitter, const QString &operation,
                                 const QJsonObject &written, const QJsonObject &before)
    : m_logbook(logbook), m_entry(Entry::create(operation))
{
    m_entry.port = port.port;
    m_entry.portById = port.portById;
    m_entry.transmitter = transmitter;
    m_entry.written = written;
    m_entry.before = before;
    if (m_logbook)
        m_logbook->begin(m_entry);
}

LoggedOperation::~LoggedOperation()
{
    if (!m_finished)
        finish(Outcome::Failed, QStringLiteral("Operace skončila bez výsledku."));
}

void LoggedOperation::addWritten(const QString &key, const QJsonValue &value)
{
    m_entry.written.insert(key, value);
}

void LoggedOperation::finish(const FunctionFailure &failure, const QString &message)
{
    m_finished = true;
    if (!m_logbook)
        return;
    const QString link = failure.failed() ? failure.key() : QString();
    m_logbook->finish(m_entry, outcomeOf(failure), link, failure.step, message);
}

void LoggedOperation::finish(Outcome outcome, const QString &message)
{
    m_finished = true;
    if (m_logbook)
        m_logbook->finish(m_entry, outcome, {}, {}, message);
}

} // namespace tk4::logbook
