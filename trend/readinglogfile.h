// The reading log: every new reading appended as one CSV line to a file the user chose,
// until stopped, and the export of all kept readings at once. QtCore only.
#pragma once

#include "csvformat.h"

#include <QFile>
#include <QObject>

namespace tk4 {

class MeasurementSeries;

// Appends readings to a CSV file, one line each, so that a killed program or a power cut
// loses at most the reading in progress, never a line already written:
//  - an existing file is appended to, never truncated; if it holds anything, its first
//    line must be the header of the chosen dialect (with the byte order mark for the Czech
//    one), else it is refused, so that two formats never mix in one file; a new or empty
//    file gets the header first;
//  - each line goes to the file in one write and is flushed to the disk (fsync, on Windows
//    FlushFileBuffers) before append returns;
//  - a file whose last line has no line end (a run that ended in the middle of a line)
//    gets its next line on a line of its own;
//  - a write that fails (no permission, a full disk, the USB stick pulled out) stops the
//    log with one Czech message; a line written only in part is cut off again, so what was
//    there before is left as it was.
class ReadingLogFile : public QObject
{
    Q_OBJECT

public:
    explicit ReadingLogFile(QObject *parent = nullptr);
    ~ReadingLogFile() override;

    // Starts the log in `path` (closing one that runs). Returns an empty string when the
    // log runs, else the Czech message why it does not.
    [[nodiscard]] QString open(const QString &path, CsvDialect dialect);
    // Writes one reading and syncs it to the disk. Returns an empty string when it is there,
    // else the Czech message; the log has then stopped.
    [[nodiscard]] QString append(const MeasurementSample &sample);
    // Stops the log; the file keeps every line written.
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    CsvDialect dialect() const { return m_dialect; }
    qint64 linesWritten() const { return m_linesWritten; }

    // Logs every sample the series keeps from now on (one series at a time; null stops
    // following). A failed write is reported by writeFailed.
    void follow(const MeasurementSeries *series);

signals:
    // The log was started (true) or stopped (false), by open, close or a failed write.
    void activeChanged(bool active);
    // A write failed and the log stopped; `message` is for the user.
    void writeFailed(const QString &message);

private:
    QString writeLine(const QByteArray &line);
    void stop();

    QFile m_file;
    QString m_path;
    CsvDialect m_dialect = CsvDialect::Czech;
    bool m_needsLineEnd = false;
    qint64 m_linesWritten = 0;
    QMetaObject::Connection m_connection;
};

// Writes every kept sample to `path` in the dialect, as a whole new file or not at all
// (WholeFileWriter: an old file stays as it was unless every byte is on the disk). Returns
// an empty string on success, else the Czech message with the cause.
[[nodiscard]] QString exportCsv(const MeasurementSeries &series, const QString &path,
                                CsvDialect dialect);

} // namespace tk4
