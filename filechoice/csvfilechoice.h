// The choice of a CSV file and its dialect: the file dialog of the readings' export and log
// and of the logbook's export.
#pragma once

#include "csvdialect.h"

#include <QString>

#include <optional>

class QWidget;

namespace tk4 {

struct CsvTarget
{
    QString path;
    CsvDialect dialect = CsvDialect::Czech;
};

// Asks where to write a CSV file and in which dialect. Behind this interface so that tests
// answer without a file dialog.
class CsvDialectDialogs
{
public:
    enum class Purpose {
        Export,        // a whole new file; an existing one is replaced after a question
        LogbookExport, // the same, for the entries of the service logbook
        Log,           // readings appended; an existing file is added to, not replaced
    };

    virtual ~CsvDialectDialogs() = default;
    // The chosen path and dialect, or nothing when the user cancelled.
    virtual std::optional<CsvTarget> askSavePath(QWidget *parent, Purpose purpose) = 0;
};

// The name filters of the file dialog, one a dialect: "CSV pro český tabulkový procesor
// (*.csv)", "CSV prosté (*.csv)".
QString csvNameFilter(CsvDialect dialect);

// QFileDialog with the two dialects as name filters; it offers the folder and the dialect
// chosen last time (while the program runs) and adds ".csv" to a name without a suffix.
class FileDialogCsvDialectDialogs : public CsvDialectDialogs
{
public:
    std::optional<CsvTarget> askSavePath(QWidget *parent, Purpose purpose) override;

private:
    QString m_folder;
    CsvDialect m_dialect = CsvDialect::Czech;
};

} // namespace tk4
