/*
 * Keeps keys in the order they were added, turns them into a JSON object or rows of text, and
 * finds short number texts for singles. The setters go through set(), which replaces an existing
 * key in place and so keeps keys unique. An entry holds a plain value or a nested record, and the
 * readers test for the group first. Number texts come from fewestDigits and become doubles for
 * JSON, whose shortest text valueText writes again.
 */
#include "record.h"

#include <QJsonArray>
#include <QLocale>

#include "numbertext.h"

#include <cmath>
#include <functional>

namespace tk4::cli {

// The pointer holds only until m_entries grows or shrinks, so callers use it at once.
Record::Entry *Record::find(const QString &key)
{
    for (Entry &e : m_entries) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

Record &Record::set(const QString &key, const QJsonValue &value)
{
    if (Entry *e = find(key)) {
        e->value = value;
        // Readers prefer the group, so one left here would hide the new plain value.
        e->group.reset();
    } else {
        m_entries.append({key, value, nullptr});
    }
    return *this;
}

Record &Record::setGroup(const QString &key, const Record &group)
{
    set(key, QJsonValue());
    // set() has just made or found the entry, so find() is not null here. The group is copied:
    // later changes to the argument do not show.
    find(key)->group = std::make_shared<Record>(group);
    return *this;
}

Record &Record::setSingle(const QString &key, std::optional<float> value)
{
    return set(key, value ? singleJson(*value) : QJsonValue());
}

Record &Record::setMicrosiemens(const QString &key, std::optional<float> siemens)
{
    return set(key, siemens ? microsiemensJson(*siemens) : QJsonValue());
}

Record &Record::rename(const QString &from, const QString &to)
{
    if (from == to || !find(from))
        return *this;
    // Removing the old `to` first keeps keys unique. It can shift the entries, so `from` is looked
    // up again. With equal names this would delete the entry itself, hence the early return.
    m_entries.removeIf([&to](const Entry &e) { return e.key == to; });
    find(from)->key = to;
    return *this;
}

Record &Record::merge(const Record &other)
{
    for (const Entry &e : other.m_entries) {
        if (e.group)
            setGroup(e.key, *e.group);
        else
            set(e.key, e.value);
    }
    return *this;
}

bool Record::contains(const QString &key) const
{
    for (const Entry &e : m_entries) {
        if (e.key == key)
            return true;
    }
    return false;
}

QJsonValue Record::value(const QString &key) const
{
    for (const Entry &e : m_entries) {
        if (e.key == key)
            return e.group ? QJsonValue(e.group->toJson()) : e.value;
    }
    // Undefined marks a missing key, unlike the Null of a key set without a value.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject Record::toJson() const
{
    QJsonObject out;
    for (const Entry &e : m_entries)
        out.insert(e.key, e.group ? QJsonValue(e.group->toJson()) : e.value);
    return out;
}

QList<QPair<QString, QString>> Record::flattened() const
{
    QList<QPair<QString, QString>> out;
    for (const Entry &e : m_entries) {
        // An empty group adds no row; groups inside groups give longer names, "a.b.c".
        if (e.group) {
            for (const auto &[key, text] : e.group->flattened())
                out.append({e.key + QLatin1Char('.') + key, text});
        } else {
            out.append({e.key, valueText(e.value)});
        }
    }
    return out;
}

namespace {

// The fewest significant digits of `exact` whose value, parsed as the window parses a typed
// number, `same` accepts; written as the shortest text of that decimal's double, so that the
// JSON writer gives the same text.
QString fewestDigits(double exact, const std::function<bool(float)> &same)
{
    if (!std::isfinite(exact))
        return {};
    // Nine significant digits are enough to tell any two singles apart.
    for (int digits = 1; digits <= 9; ++digits) {
        const QString text = QString::number(exact, 'g', digits);
        const auto parsed = parseReal(text, QLatin1Char('.'));
        // For 20 the one-digit text is "2e+01"; going through the double writes it as "20".
        if (parsed && same(*parsed))
            return QString::number(text.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(exact, 'g', 9);
}

} // namespace

QString singleText(float value)
{
    if (!std::isfinite(value))
        return {};
    return fewestDigits(double(value), [value](float v) { return v == value; });
}

QString microsiemensText(float siemens)
{
    if (!std::isfinite(siemens))
        return {};
    // The product is taken in double to avoid a rounding to single. 0.002f gives about
    // 2000.000095; 2000 divided by the single 1,000,000 is 0.002f again, so the result is "2000".
    return fewestDigits(double(siemens) * 1e6,
                        [siemens](float typed) { return typed / 1000000.0f == siemens; });
}

QJsonValue singleJson(float value)
{
    const QString text = singleText(value);
    return text.isEmpty() ? QJsonValue() : QJsonValue(text.toDouble());
}

QJsonValue microsiemensJson(float siemens)
{
    const QString text = microsiemensText(siemens);
    return text.isEmpty() ? QJsonValue() : QJsonValue(text.toDouble());
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &v : value.toArray())
            parts << valueText(v);
        return parts.join(QLatin1Char(','));
    }
    default:
        return {};
    }
}

} // namespace tk4::cli
