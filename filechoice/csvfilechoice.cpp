/*
 * Asks in one save dialog for both the path and the CSV dialect, the dialect being carried by the
 * chosen name filter. An accepted choice is kept in m_folder and m_dialect and preselected the
 * next time; a cancelled dialog changes neither. No file is opened or written here.
 */
#include "csvfilechoice.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace tk4 {

QString csvNameFilter(CsvDialect dialect)
{
    // askSavePath recognizes the dialect by comparing this text, so it must differ between
    // dialects.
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
    // The other purposes keep the dialog's question before an existing file is replaced.
    if (purpose == Purpose::Log)
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // the log appends
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;

    CsvTarget target;
    target.path = dialog.selectedFiles().constFirst();
    // A filter that is not exactly the Plain one counts as Czech.
    target.dialect = dialog.selectedNameFilter() == csvNameFilter(CsvDialect::Plain)
                         ? CsvDialect::Plain
                         : CsvDialect::Czech;
    m_folder = QFileInfo(target.path).absolutePath();
    m_dialect = target.dialect;
    return target;
}

} // namespace tk4
