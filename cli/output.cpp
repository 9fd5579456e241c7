/*
 * Turns records into text in three ways. The JSON and CSV sinks write during take(), while the
 * table sink only collects, because its order and column widths depend on all the records, and
 * writes in finish(). tableText() does the layout and can also be used without a sink. All output
 * goes through writeLine(), and failures in CSV mode go to stderr so that stdout holds nothing but
 * CSV.
 */
#include "output.h"

#include <QJsonDocument>

#include <algorithm>

namespace tk4::cli {

void writeLine(FILE *stream, const QString &text)
{
    // The text may hold several lines, as a whole table does; only the final line break is added
    // here.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The port index and outcome are not written, so a reader learns only what the record itself
// holds.
void JsonOutput::take(int, const Record &record, PortOutcome)
{
    writeLine(stdout,
              QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
}

void TableOutput::take(int portIndex, const Record &record, PortOutcome)
{
    m_records.append({portIndex, record});
}

// Call once, after the last take(): the records are kept, so a second call would write them again.
// Records arriving for ports 2, 0, 2 come out as 0, 2, 2.
void TableOutput::finish()
{
    // The order of -p, whatever order the ports ended in; a port's own records keep theirs.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Record> records;
    for (const auto &r : m_records)
        records << r.second;
    const QString text = tableText(records);
    if (!text.isEmpty())
        writeLine(stdout, text);
}

QString tableText(const QList<Record> &records)
{
    if (records.isEmpty())
        return {};
    QList<QList<QPair<QString, QString>>> rows;
    // Columns stand in the order in which their keys first appear in any record.
    QStringList columns;
    for (const Record &r : records) {
        rows << r.flattened();
        for (const auto &cell : rows.last()) {
            if (!columns.contains(cell.first))
                columns << cell.first;
        }
    }
    // The values first, what went wrong at the end of each row.
    for (const char *last : {"error", "step", "message"}) {
        // Columns port, error, message, value become port, value, error, message; a key that no
        // record has adds no column.
        if (columns.removeOne(QLatin1String(last)))
            columns << QLatin1String(last);
    }
    auto cellOf = [](const QList<QPair<QString, QString>> &row, const QString &column) {
        for (const auto &cell : row) {
            if (cell.first == column)
                return cell.second;
        }
        // A key the row lacks gives an empty cell.
        return QString();
    };

    QStringList lines;
    // A single record becomes a list in its own key order. With a longest key of 13 characters,
    // the values start after 15.
    if (rows.size() == 1) {
        qsizetype width = 0;
        for (const auto &cell : rows.first())
            width = std::max(width, cell.first.size());
        for (const auto &cell : rows.first())
            lines << (cell.first.leftJustified(width + 2) + cell.second).trimmed();
        return lines.join(QLatin1Char('\n'));
    }
    QList<qsizetype> widths;
    for (const QString &c : columns) {
        qsizetype w = c.size();
        for (const auto &row : rows)
            w = std::max(w, cellOf(row, c).size());
        widths << w;
    }
    // Header and rows share this layout: "COM1" in a column of width 5 is padded to 7.
    auto line = [&](const std::function<QString(const QString &)> &text) {
        QString out;
        for (qsizetype i = 0; i < columns.size(); ++i)
            out += text(columns[i]).leftJustified(widths[i] + 2);
        return out.trimmed();
    };
    lines << line([](const QString &c) { return c; });
    for (const auto &row : rows)
        lines << line([&](const QString &c) { return cellOf(row, c); });
    return lines.join(QLatin1Char('\n'));
}

// Also the list of keys that take() looks up, so a renamed column must match the record's key.
const QString CsvOutput::Header = QStringLiteral(
    "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,conductivity_us");

CsvOutput::CsvOutput()
{
    writeLine(stdout, Header);
}

void CsvOutput::take(int, const Record &record, PortOutcome)
{
    // Only a reading has a time; a record without one adds no row.
    if (record.contains(QStringLiteral("time"))) {
        QStringList fields;
        for (const QString &key : Header.split(QLatin1Char(',')))
            fields << valueText(record.value(key));
        writeLine(stdout, fields.join(QLatin1Char(',')));
    }
    // A record without "ok" counts as successful.
    if (!record.value(QStringLiteral("ok")).toBool(true)) {
        writeLine(stderr, QStringLiteral("tk4ctl: %1: %2: %3")
                              .arg(record.value(QStringLiteral("port")).toString(),
                                   record.value(QStringLiteral("error")).toString(),
                                   record.value(QStringLiteral("message")).toString()));
    }
}

} // namespace tk4::cli
