// Reading the monitor's saved files back, as a user's script would: the text log split at its
// " | " separators, the CSV by RFC 4180.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Reads a saved monitor file back into plain rows that can be compared field by field.
// parseTextLog fills one LogLine from each data line and gives up on the whole file, returning an
// empty list, at the first line it cannot accept. parseCsv knows nothing of columns: it walks the
// characters once and returns the raw fields of each record. Both take the file as UTF-8 bytes and
// keep no state between calls.
struct LogLine
{
    qint64 atMs = 0;
    QString operation;
    QString attempt;
    QString verdict;
    QString exchange; // what the row's exchange came to
    QString wire, gap, duration;
    QByteArray request, answer;
    QString meaning;
};

inline QList<LogLine> parseTextLog(const QByteArray &file)
{
    QList<LogLine> out;
    for (const QString &line : QString::fromUtf8(file).split(QLatin1Char('\n'))) {
        // Splitting a text that ends in a newline leaves an empty last piece, which must not reach
        // the field count below.
        if (line.isEmpty() || line.startsWith(QLatin1String("# ")))
            continue;
        QStringList f = line.split(QStringLiteral(" | "));
        if (f.size() < 11)
            return {}; // not a line of the log
        LogLine l;
        // The text carries no time zone, so it is taken as local time before the conversion to
        // milliseconds since the epoch.
        l.atMs = QDateTime::fromString(f[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                     .toMSecsSinceEpoch();
        l.operation = f[1];
        l.attempt = f[2];
        l.verdict = f[3];
        l.exchange = f[4];
        l.wire = f[5];
        l.gap = f[6];
        l.duration = f[7];
        if (!f[8].startsWith(QLatin1String("> ")) || !f[9].startsWith(QLatin1String("< ")))
            return {};
        // mid(2) drops the direction mark; fromHex skips characters that are not hex digits, so
        // blanks between the bytes do no harm.
        l.request = QByteArray::fromHex(f[8].mid(2).toLatin1());
        l.answer = QByteArray::fromHex(f[9].mid(2).toLatin1());
        // The meaning may itself contain the separator, so everything from the eleventh piece on
        // is joined again: of 13 pieces, 10, 11 and 12 become one text.
        l.meaning = f.mid(10).join(QStringLiteral(" | "));
        out << l;
    }
    return out;
}

inline QList<QStringList> parseCsv(const QByteArray &file)
{
    QString text = QString::fromUtf8(file);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" gives a"b. This test must
            // precede the one for the closing quote.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == '\n') {
            record << field;
            field.clear();
            records << record;
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Keeps a last record that has no CR LF. After a final CR LF both are empty and no extra
    // record appears, while "a," still gives two fields.
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}
