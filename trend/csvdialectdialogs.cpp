#include "csvdialectdialogs.h"

#include "dialogs.h"
#include "measurementseries.h"
#include "readinglogfile.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace tk4 {

QString csvNameFilter(CsvDialect dialect)
{
    return csvDialectName(dialect) + QStringLiteral(" (*.csv)");
}

std::optional<CsvTarget> FileDialogCsvDialectDialogs::askSavePath(QWidget *parent, Purpose purpose)
{
    const QString title = purpose == Purpose::Export ? QStringLiteral("Uložit měření jako CSV")
                          : purpose == Purpose::LogbookExport
                              ? QStringLiteral("Uložit výpis ze servisního deníku jako CSV")
                              : QStringLiteral("Záznam měření do souboru");
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({csvNameFilter(CsvDialect::Czech), csvNameFilter(CsvDialect::Plain)});
    dialog.selectNameFilter(csvNameFilter(m_dialect));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(m_folder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            : m_folder);
    if (purpose == Purpose::Log)
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // the log appends
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;

    CsvTarget target;
    target.path = dialog.selectedFiles().constFirst();
    target.dialect = dialog.selectedNameFilter() == csvNameFilter(CsvDialect::Plain)
                         ? CsvDialect::Plain
                         : CsvDialect::Czech;
    m_folder = QFileInfo(target.path).absolutePath();
    m_dialect = target.dialect;
    return target;
}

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
    log.follow(&series);
    return true;
}

} // namespace tk4
