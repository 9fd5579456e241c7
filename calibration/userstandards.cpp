/*
 * Keeps the standards a user defined in one JSON file and reads them back. loadUserStandards turns
 * the file into a list, withStandard gives a copy of a list with one entry added or replaced, and
 * saveUserStandards writes a list back whole, so adding a standard means going through them in
 * that order. They share no state but the file, and the keys toJson writes must match those the
 * loader looks up. Problems come back as Bilingual texts, empty on success.
 */
#include "userstandards.h"

#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace tk4 {

// Qt builds AppDataLocation from the application's organization and name, so both have to be set
// before the call or the path comes out different.
QString defaultUserStandardsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/standards.json");
}

namespace {

// The id is not written: the loader takes the name for it. Optional values are written when they
// are set, so a missing key reads back as unset and not as 0.
QJsonObject toJson(const StandardSolution &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), s.name);
    o.insert(QStringLiteral("nominal_us"), s.nominalUs);
    o.insert(QStringLiteral("source"), s.source);
    if (s.tableScale != 1)
        o.insert(QStringLiteral("table_scale"), s.tableScale);
    if (s.uncertaintyPercent)
        o.insert(QStringLiteral("uncertainty_percent"), *s.uncertaintyPercent);
    if (s.linearCoefficient) {
        o.insert(QStringLiteral("coefficient"), *s.linearCoefficient);
        o.insert(QStringLiteral("range_c"), QJsonArray{s.linearLowC, s.linearHighC});
    }
    QJsonArray table;
    for (const TablePoint &p : s.table)
        table.append(QJsonArray{p.temperatureC, p.conductivityUs});
    o.insert(QStringLiteral("table"), table);
    return o;
}

} // namespace

UserStandardsLoad loadUserStandards(const QString &path)
{
    UserStandardsLoad out;
    QFile file(path);
    if (!file.exists())
        return out;
    // Both texts go into one arg() call, so a "%2" inside the path is not taken for a placeholder.
    const auto unreadable = [&](const QString &why) {
        return Bilingual{QStringLiteral("Uložené roztoky („%1“) nelze přečíst: %2.")
                             .arg(QDir::toNativeSeparators(path), why),
                         QStringLiteral("the kept standards (%1) cannot be read: %2")
                             .arg(QDir::toNativeSeparators(path), why)};
    };
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = unreadable(file.errorString());
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.problem = unreadable(error.errorString());
        return out;
    }
    // A missing or mistyped key reads as an empty array, an empty text or 0 without an error. A
    // nominal value lost that way becomes 0, which checkStandard refuses.
    for (const QJsonValue &v : doc.object().value(QStringLiteral("standards")).toArray()) {
        const QJsonObject o = v.toObject();
        StandardSolution s;
        s.name = o.value(QStringLiteral("name")).toString();
        s.id = s.name;
        s.nominalUs = o.value(QStringLiteral("nominal_us")).toDouble();
        s.source = o.value(QStringLiteral("source")).toString();
        s.tableScale = o.value(QStringLiteral("table_scale")).toDouble(1);
        // Zero and negative factors fall back to 1, the table as published.
        if (!(s.tableScale > 0))
            s.tableScale = 1;
        if (o.contains(QStringLiteral("uncertainty_percent")))
            s.uncertaintyPercent = o.value(QStringLiteral("uncertainty_percent")).toDouble();
        if (o.contains(QStringLiteral("coefficient"))) {
            s.linearCoefficient = o.value(QStringLiteral("coefficient")).toDouble();
            // Without exactly two numbers the range stays at the defaults of StandardSolution, 15
            // to 35 °C.
            const QJsonArray range = o.value(QStringLiteral("range_c")).toArray();
            if (range.size() == 2) {
                s.linearLowC = range.at(0).toDouble();
                s.linearHighC = range.at(1).toDouble();
            }
        }
        // A row with fewer than two numbers gives 0 for the absent one; a conductivity of 0 makes
        // checkStandard drop the whole standard, not just the row.
        for (const QJsonValue &p : o.value(QStringLiteral("table")).toArray())
            s.table << TablePoint{p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble()};
        // A definition that is not sound (edited by hand) is left out, never used.
        if (checkStandard(s).isEmpty())
            out.standards << s;
    }
    return out;
}

Bilingual saveUserStandards(const QList<StandardSolution> &standards, const QString &path)
{
    QJsonArray list;
    for (const StandardSolution &s : standards)
        list.append(toJson(s));
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("tk4-konf-standards"));
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("standards"), list);
    // The data folder may not exist yet on a new account.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The result of mkpath is not looked at, because a folder that could not be made shows up here
    // as a failed write.
    const QString why = writeWholeFile(path, QJsonDocument(root).toJson());
    if (why.isEmpty())
        return {};
    return {
        QStringLiteral("Roztok nelze uložit do „%1“: %2.").arg(QDir::toNativeSeparators(path), why),
        QStringLiteral("the standard cannot be kept in %1: %2")
            .arg(QDir::toNativeSeparators(path), why)};
}

QList<StandardSolution> withStandard(QList<StandardSolution> list, const StandardSolution &standard)
{
    // Names are compared exactly, case included. The replaced entry keeps its place in the list,
    // and the caller's own list is untouched because the parameter is a copy.
    for (StandardSolution &s : list) {
        if (s.name == standard.name) {
            s = standard;
            return list;
        }
    }
    list << standard;
    return list;
}

} // namespace tk4
