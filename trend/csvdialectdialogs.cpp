/*
 * Joins the file choice to the CSV writers: each action asks for a path and dialect, hands both to
 * the writer and shows the error text that comes back. An empty error means success; without a
 * chosen target the result is false and no message appears.
 */
#include "csvdialectdialogs.h"

#include "dialogs.h"
#include "measurementseries.h"
#include "readinglogfile.h"

namespace tk4 {

bool exportMeasurements(QWidget *parent, const MeasurementSeries &series, CsvDialectDialogs &files,
                        Dialogs &dialogs)
{
    if (series.isEmpty()) {
        dialogs.showMessage(QStringLiteral("Zatím nejsou žádná měření k uložení."));
        return false;
    }
    const auto target = files.askSavePath(parent, CsvDialectDialogs::Purpose::Export);
    if (!target)
        return false;
    const QString error = exportCsv(series, target->path, target->dialect);
    if (!error.isEmpty()) {
        dialogs.showMessage(error);
        return false;
    }
    return true;
}

bool startReadingLog(QWidget *parent, ReadingLogFile &log, const MeasurementSeries &series,
                     CsvDialectDialogs &files, Dialogs &dialogs)
{
    const auto target = files.askSavePath(parent, CsvDialectDialogs::Purpose::Log);
    if (!target)
        return false;
    const QString error = log.open(target->path, target->dialect);
    if (!error.isEmpty()) {
        dialogs.showMessage(error);
        return false;
    }
    // Reached only with the file open. follow() replaces an earlier connection, so starting again
    // does not write a reading twice.
    log.follow(&series);
    return true;
}

} // namespace tk4
