// Entries as CSV, in the two dialects of the readings' CSV (trend/csvformat.h): for a Czech
// spreadsheet (byte order mark, ';', Czech header) or plain for programs (',', English keys).
// Fields with a separator, a quote or a line end are quoted as RFC 4180 does it. QtCore only.
#pragma once

#include "csvformat.h"
#include "logentry.h"

#include <QByteArray>
#include <QList>

namespace tk4::logbook {

QByteArray entriesCsv(const QList<Entry> &entries, CsvDialect dialect);
// Writes the file whole or not at all; the Czech reason on failure, else empty.
QString saveEntriesCsv(const QList<Entry> &entries, CsvDialect dialect, const QString &path);
// The values of a JSON object as "name = value" lines, for a cell or the detail view.
QString readableValues(const QJsonObject &values);

} // namespace tk4::logbook
