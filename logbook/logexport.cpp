/*
 * Turns logbook entries into CSV bytes, and times and JSON values into the texts people read. A
 * cell takes one path: the entry's member becomes text, field() has it disarmed by
 * neutralisedCell(), encodes it as UTF-8 and quotes it if needed, and entryCsvLine() joins the
 * results in the column order of entriesCsvHeader(). entriesCsv() is built from that header and
 * those lines, so writing a piece at a time gives the same bytes. No state is kept between calls,
 * and the disk is touched in saveEntriesCsv() alone.
 */
#include "logexport.h"

#include "fileio.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace tk4::logbook {

namespace {

QByteArray field(const QString &text, char separator)
{
    // The apostrophe goes in before the quoting, so it lands inside the quotes: with ';' the text
    // =A1;B1 becomes "'=A1;B1". Searching the UTF-8 bytes works because an ASCII byte never occurs
    // inside a multi-byte character.
    QByteArray bytes = neutralisedCell(text).toUtf8();
    if (bytes.contains(separator) || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        // Inner quotes are doubled first; done after the next line, the outer pair would be
        // doubled too.
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

QString json(const QJsonObject &o)
{
    return o.isEmpty() ? QString()
                       : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Recurses into objects and lets the first matching key decide: "value" wins over "text", and an
// object with neither is listed as "key: value" pairs. So value 4.5, unit mA and device_bytes
// 40900000 read "4.5 mA [40900000]". Null gives an empty text through the last return.
QString valueText(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.contains(QStringLiteral("value"))) {
            QString t = QString::number(o.value(QStringLiteral("value")).toDouble(), 'g', 9);
            if (o.contains(QStringLiteral("unit")))
                t += QLatin1Char(' ') + o.value(QStringLiteral("unit")).toString();
            if (o.contains(QStringLiteral("device_bytes")))
                t +=
                    QStringLiteral(" [%1]").arg(o.value(QStringLiteral("device_bytes")).toString());
            return t;
        }
        if (o.contains(QStringLiteral("text")))
            return QStringLiteral("„%1“").arg(o.value(QStringLiteral("text")).toString());
        QStringList parts;
        for (auto it = o.begin(); it != o.end(); ++it)
            parts << QStringLiteral("%1: %2").arg(it.key(), valueText(it.value()));
        return parts.join(QStringLiteral(", "));
    }
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 9);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("ano") : QStringLiteral("ne");
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return v.toString();
}

} // namespace

QString shownTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    // The sign is written apart, so the division must work on the absolute value: -5400 s gives 90
    // minutes and "-01:30".
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("%1 %2%3:%4")
        .arg(time.toString(QStringLiteral("d. M. yyyy HH:mm:ss")))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString readableValues(const QJsonObject &values)
{
    QStringList lines;
    for (auto it = values.begin(); it != values.end(); ++it)
        lines << QStringLiteral("%1 = %2").arg(it.key(), valueText(it.value()));
    return lines.join(QLatin1Char('\n'));
}

QString neutralisedCell(const QString &text)
{
    if (text.isEmpty())
        return text;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

QByteArray entriesCsvHeader(CsvDialect dialect)
{
    if (dialect == CsvDialect::Czech)
        return csvByteOrderMark(dialect) +
               QStringLiteral("Čas;Technik;Počítač;Program;Port;Adaptér;Převodník;Operace;"
                              "Zapsáno;Předtím;Výsledek;Výsledek výměny;Krok;Zpráva;Dokončeno;"
                              "Opravuje;Id;Po operaci")
                   .toUtf8() +
               CsvLineEnd;
    return QByteArrayLiteral(
               "time,technician,computer,program,port,port_by_id,transmitter,operation,written,"
               "before,outcome,link_outcome,step,message,finished,corrects,id,result") +
           CsvLineEnd;
}

QByteArray entryCsvLine(const Entry &e, CsvDialect dialect)
{
    const bool czech = dialect == CsvDialect::Czech;
    const char sep = csvSeparator(dialect);
    // The order must match both headers, 18 columns each; a new column goes to the same place in
    // all three lists.
    const QString fields[] = {
        isoTimeWithOffset(e.time),
        e.technician,
        e.computer,
        e.program,
        e.port,
        e.portById,
        e.transmitter,
        e.operation,
        json(e.written),
        json(e.before),
        czech ? outcomeText(e.outcome) : outcomeKey(e.outcome),
        e.linkOutcome,
        e.step,
        e.message,
        isoTimeWithOffset(e.finished),
        e.corrects,
        e.id,
        json(e.result),
    };
    QByteArray line;
    // A flag, not line.isEmpty(): an empty first cell would otherwise lose the separator after it.
    bool first = true;
    for (const QString &f : fields) {
        if (!first)
            line += sep;
        first = false;
        line += field(f, sep);
    }
    return line + CsvLineEnd;
}

QByteArray entriesCsv(const QList<Entry> &entries, CsvDialect dialect)
{
    QByteArray out = entriesCsvHeader(dialect);
    for (const Entry &e : entries)
        out += entryCsvLine(e, dialect);
    return out;
}

QString saveEntriesCsv(const QList<Entry> &entries, CsvDialect dialect, const QString &path)
{
    const QString cause = writeWholeFile(path, entriesCsv(entries, dialect));
    if (cause.isEmpty())
        return {};
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

} // namespace tk4::logbook
