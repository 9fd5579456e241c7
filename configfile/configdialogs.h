// The windows of the configuration file: the comparison table, the choice of groups to
// restore, and the service report.
#pragma once

#include "configcompare.h"
#include "settingsreport.h"

#include <QCheckBox>
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Ui {
class CompareDialog;
class RestoreDialog;
class ReportDialog;
} // namespace Ui

namespace tk4 {

class Dialogs;

// One row a setting: the file's value, the transmitter's, and whether they agree. Rows that
// differ are bold on red, rows that could not be compared on yellow.
class CompareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CompareDialog(QWidget *parent = nullptr);
    ~CompareDialog() override;

    void setComparison(const QString &summary, const QList<CompareRow> &rows);
    // The text of the "Shoda" column for a state: "shoda", "liší se", "nelze porovnat".
    static QString stateText(CompareState state);

    std::unique_ptr<Ui::CompareDialog> ui;

private:
    void applyFilter();
    QList<CompareRow> m_rows;
};

// The groups of a file to write, ticked: all that the file holds except the probe constant
// and the zero calibration; a group the file does not hold cannot be ticked.
class RestoreDialog : public QDialog
{
    Q_OBJECT

public:
    RestoreDialog(const TransmitterConfiguration &file, const QString &fileName,
                  QWidget *parent = nullptr);
    ~RestoreDialog() override;

    QList<ConfigGroup> selectedGroups() const;
    QCheckBox *checkBox(ConfigGroup group) const;

    std::unique_ptr<Ui::RestoreDialog> ui;

private:
    void updateOk();
};

// The technician's name, the site and the date (today, editable), the service company, the
// customer, the measuring point, the plate's serial number and firmware; the transmitter read by
// `reader`; the report shown, previewed for printing, printed, or saved as PDF.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    // Runs the read as an operation of the main window; nothing when it was refused.
    using Reader = std::function<std::optional<ReportReading>()>;

    ReportDialog(Reader reader, Dialogs &dialogs, QWidget *parent = nullptr);
    ~ReportDialog() override;

    ReportInput input() const;
    const std::optional<ReportReading> &reading() const { return m_reading; }

    void readTransmitter();
    void showPrintPreview();
    void print();
    void savePdf();

    // Where the PDF goes: a file dialog unless a test puts its own.
    std::function<QString()> choosePdfFile;
    // Told once a reading's report has its protocol number (its first print or PDF), so that
    // the number goes into the service logbook.
    std::function<void(const ReportInput &)> numbered;

    std::unique_ptr<Ui::ReportDialog> ui;

private:
    void updatePreview();
    // Takes the protocol number at the first print or PDF of this reading and keeps what was
    // typed for the next report; false (with a message) when no number can be given.
    bool numberReport();
    void rememberInput();
    // Fills in the service company, and for a transmitter whose note is known what was typed
    // for it last time.
    void recallInput();

    Reader m_reader;
    Dialogs &m_dialogs;
    std::optional<ReportReading> m_reading;
    QString m_protocolNumber;
    QString m_lastFolder;
};

} // namespace tk4
