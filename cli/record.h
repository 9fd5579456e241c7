// One line of tk4ctl's output: the result of a command on one port, as an ordered set of
// keys. The same record is written as a JSON object (--json), as a row of the table and, for
// the readings of `watch`, as a CSV row; it keeps its keys in the order they were added so
// that the table shows them in a sensible order (a JSON object sorts them).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace tk4::cli {

class Record
{
public:
    // Adds or replaces a key; a group is a nested object ("range": {"start_us": ...}).
    Record &set(const QString &key, const QJsonValue &value);
    Record &setGroup(const QString &key, const Record &group);
    // A single as a number that reads back as the same single; null when there is none or
    // it is not finite.
    Record &setSingle(const QString &key, std::optional<float> value);
    // Siemens as microsiemens (see microsiemensText); null when there is none.
    Record &setMicrosiemens(const QString &key, std::optional<float> siemens);

    // Gives the key `from` the name `to` (replacing a key of that name), in its place.
    Record &rename(const QString &from, const QString &to);
    // Appends the keys of `other` (replacing keys of the same name).
    Record &merge(const Record &other);

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    bool isEmpty() const { return m_entries.isEmpty(); }

    QJsonObject toJson() const;
    // The keys in order, groups flattened to "group.key", with the text of each value (empty
    // for null).
    QList<QPair<QString, QString>> flattened() const;

private:
    struct Entry
    {
        QString key;
        QJsonValue value;
        std::shared_ptr<Record> group; // set for a nested object
    };
    Entry *find(const QString &key);
    QList<Entry> m_entries;
};

// Numbers are written with the fewest digits that, typed back under the window's number
// rules (tk4::parseReal with the point), give the same single.
//
// A single: "1110.4941", "20", "1e-07"; empty for a value that is not finite.
QString singleText(float value);
// A conductivity in siemens as microsiemens: the fewest digits that the window's entry rule
// (the typed single divided by the single 1,000,000) turns back into the same siemens, so
// that the 0.002 S of a range typed as 2000 µS reads as 2000, not 2000.0001.
QString microsiemensText(float siemens);
// The same as JSON numbers (a double whose shortest text is that text); null when not finite.
QJsonValue singleJson(float value);
QJsonValue microsiemensJson(float siemens);
// The text of a value as the table and CSV show it.
QString valueText(const QJsonValue &value);

} // namespace tk4::cli
