// Entries as CSV, in the two dialects of the readings' CSV (trend/csvformat.h): for a Czech
// spreadsheet (byte order mark, ';', Czech header) or plain for programs (',', English keys).
// Fields with a separator, a quote or a line end are quoted as RFC 4180 does it. A field that
// begins with "=", "+", "-", "@", a tab or a carriage return gets an apostrophe in front, so
// that a spreadsheet shows it as text instead of running it as a formula. QtCore only.
#pragma once

#include "csvdialect.h"
#include "logentry.h"

#include <QByteArray>
#include <QList>

namespace tk4::logbook {

QByteArray entriesCsv(const QList<Entry> &entries, CsvDialect dialect);
// The same a piece at a time: the header (with the byte order mark of the Czech dialect),
// then a line an entry.
QByteArray entriesCsvHeader(CsvDialect dialect);
QByteArray entryCsvLine(const Entry &entry, CsvDialect dialect);
// The text of a cell as a spreadsheet takes it for text: "=1+1" → "'=1+1".
QString neutralisedCell(const QString &text);
// Writes the file whole or not at all; the Czech reason on failure, else empty.
QString saveEntriesCsv(const QList<Entry> &entries, CsvDialect dialect, const QString &path);
// The time as the windows show it, with its offset from UTC, so that entries of summer and
// winter time (or of other computers) read in the order of their instants:
// "21. 12. 2026 10:15:30 +01:00". Empty for an invalid time.
QString shownTime(const QDateTime &time);
// The values of a JSON object as "name = value" lines, for a cell or the detail view.
QString readableValues(const QJsonObject &values);

} // namespace tk4::logbook
