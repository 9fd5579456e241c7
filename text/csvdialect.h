// The two CSV dialects of the program's files (the readings, the logbook's entries):
//  - Czech: for a Czech spreadsheet. UTF-8 with a byte order mark (so that the spreadsheet
//    takes the file as UTF-8), ';' between fields, a decimal comma.
//  - Plain: for programs. UTF-8 without a byte order mark, ',' between fields, a decimal
//    point.
// QtCore only.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QString>

namespace tk4 {

enum class CsvDialect { Czech, Plain };

// The end of every line the CSV files get: "\r\n" on Windows, where spreadsheets (Excel,
// LibreOffice) and editors expect it, "\n" elsewhere. Both are read.
#ifdef Q_OS_WIN
inline constexpr char CsvLineEnd[] = "\r\n";
#else
inline constexpr char CsvLineEnd[] = "\n";
#endif

// The name the user sees, e.g. in the file dialog: "CSV pro český tabulkový procesor",
// "CSV prosté".
QString csvDialectName(CsvDialect dialect);

// What stands between two fields: ';' or ','.
char csvSeparator(CsvDialect dialect);

// The decimal separator of numbers: ',' or '.'.
char csvDecimalSeparator(CsvDialect dialect);

// What a file starts with before its header: the UTF-8 byte order mark (Czech) or nothing.
QByteArray csvByteOrderMark(CsvDialect dialect);

} // namespace tk4
