// The text of the monitor's rows, formed only when a row is shown, copied or saved: the
// table's cells, one line of the text log, one record of the CSV.
//
// Text log, one row a line, the fields separated by " | " (the meaning, which may quote a
// note, comes last):
//   time | operation | exchange and attempt | verdict | exchange result | wire time | gap |
//   answer duration | > request hex | < answer hex | meaning
// e.g.
//   2026-12-21 10:15:30.250 | Čtení vodivosti | výměna 12, pokus 1 | odpověď |
//   výměna v pořádku | na lince 68.8 ms | prodleva 20.3 ms | odpověď 160.4 ms |
//   > FF FF ... | < FF FF ... | ReadRAM(111) 1/20 → stav 00 00: Rvod = 1234.5 Ω
// (on one line). Lines starting with "# " are comments. Times are local, to the
// millisecond; a dash stands for a time that does not apply.
//
// CSV: RFC 4180 (comma, double quotes), UTF-8 with a byte order mark so that spreadsheets
// take the Czech letters; a header record, then one record a row; times in ms with a point.
#pragma once

#include "linerecorder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tk4 {

enum class LineColumn {
    Time,
    Operation,
    Attempt,
    Request,
    Answer,
    Meaning,
    Verdict,
    WireTime,
    Gap,
    AnswerDuration,
};

inline constexpr int LineColumnCount = int(LineColumn::AnswerDuration) + 1;

// "Čas", "Operace", "Pokus", "Požadavek (hex)", ...
QString lineColumnTitle(LineColumn column);
// The table's cell of the row (the time without the day).
QString lineCellText(const LineRecorder &recorder, const LineEntry &entry, LineColumn column);
// Everything known of the row, one part a line (the table's tool tip).
QString lineDetails(const LineRecorder &recorder, const LineEntry &entry);

// "2026-12-21 10:15:30.250": local time to the millisecond.
QString lineTimeText(qint64 msSinceEpoch);
// What the row's exchange came to: "výměna v pořádku", "výměna selhala: chybný kontrolní
// bajt v pokusu 1"; empty while it runs and for rows that are no attempt.
QString lineExchangeText(const LineEntry &entry);
// True for a row whose exchange failed, or whose own verdict is a failure: shown in red.
bool lineRowFailed(const LineEntry &entry);

// "68.8 ms"; "—" for LineEntry::NoTime.
QString lineDurationText(qint64 us);

// One line of the text log, without its line end.
QString lineLogLine(const LineRecorder &recorder, const LineEntry &entry);
// The whole log of the rows from serial `from` on: a comment header, then one line a row.
QByteArray lineTextLog(const LineRecorder &recorder, qint64 from);

QStringList lineCsvHeader();
QStringList lineCsvFields(const LineRecorder &recorder, const LineEntry &entry);
// The whole CSV of the rows from serial `from` on.
QByteArray lineCsv(const LineRecorder &recorder, qint64 from);

} // namespace tk4
