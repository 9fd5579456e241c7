// The CSV form of the readings, shared by the reading log, the export and command-line
// tools. QtCore only.
//
// In both dialects of csvdialect.h; the plain dialect's header keys are fixed.
// Lines end with "\n". The first line is the header:
//   Czech: Čas;Rvod [Ohm];1/Rvod [µS];Vodivost před kompenzací [µS];Teplota [°C];
//          Vodivost po kompenzaci [µS]                          (one line)
//   Plain: time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,conductivity_us
// Each reading is one line: its time, then the five values; a failed reading is its time
// followed by empty fields. Conductances and conductivities are written in microsiemens.
// The time, to the millisecond:
//   Czech: the clock time, 2026-12-21 10:15:30,250: the form LibreOffice Calc and Excel in a
//          Czech locale take for a date and time (the ISO form with 'T' and the UTC offset
//          stays text there, and cannot be plotted or computed with). Read back as the clock
//          time of the computer's time zone.
//   Plain: ISO 8601 with the UTC offset, 2026-12-21T10:15:30.250+01:00: one point in time.
// Older Czech files with the ISO time are read too.
//
// Numbers are the shortest decimal text that reads back to the same single, never in a
// locale's form (no group separators). Going from siemens to microsiemens only moves the
// decimal point of that text, so the value read back and divided by 10^6 (again by moving
// the point) is exactly the single that was kept. Plain notation for decimal exponents
// from -5 to 14, else scientific (3.4e+44). NaN and infinities are written nan, inf, -inf.
#pragma once

#include "csvdialect.h"
#include "measurementseries.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tk4 {

// The start of a file: the byte order mark (Czech only), the header line and CsvLineEnd.
QByteArray formatCsvHeader(CsvDialect dialect);

// One reading as one line, ending with CsvLineEnd.
QByteArray formatCsvLine(const MeasurementSample &sample, CsvDialect dialect);

// A number as the CSV writes it; decimalShift moves the decimal point to the right (6 for
// siemens to microsiemens).
QByteArray formatCsvNumber(float value, int decimalShift, char decimalSeparator);

// The dialect whose header is exactly `firstLine` (without its line end; the byte order
// mark included), if any.
bool csvDialectOfHeader(const QByteArray &firstLine, CsvDialect *dialect);

struct CsvParseResult
{
    QString error; // empty when the whole text was read; else one Czech sentence
    CsvDialect dialect = CsvDialect::Czech;
    QList<MeasurementSample> samples;
    bool lastLineUnterminated = false; // the text did not end with a line end
    bool ok() const { return error.isEmpty(); }
};

// Reads a whole file in either dialect (told by its header). Lines may end with "\r\n".
// Every line must be a reading in the header's dialect; the first one that is not is
// reported with its number. Times come back with the UTC offset they were written with.
CsvParseResult parseCsv(const QByteArray &bytes);

} // namespace tk4
