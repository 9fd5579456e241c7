// The windows of the service logbook: "Soubor" → "Servisní deník…" (the entries newest first
// with their filters, an entry's values before and after side by side, a transmitter's
// history, export as CSV and PDF) and "Nástroje" → "Nastavení deníku…".
#pragma once

#include "csvfilechoice.h"
#include "logbook.h"
#include "logexportjob.h"
#include "logreader.h"
#include "ui_logbooksettingsdialog.h"
#include "ui_logbookwindow.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QThread;

namespace tk4 {

class Dialogs;
class FeatureHost;

namespace logbook {

// The entries of a filter, newest first, read a page at a time as the table scrolls.
class EntryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int PageSize = LogReader::PageSize;
    enum Column { Time, Transmitter, Operation, Result, Technician, Port, Computer, Columns };

    using QAbstractTableModel::QAbstractTableModel;
    // The first page of a filter as the reader brought it (none: empty).
    void setPage(const Filter &filter, const LogStore::Page &page);
    // The next page as the reader brought it; ok false stops the scrolling.
    void addPage(const LogStore::Page &page, bool ok);
    // Asks the reader for the page after the last one (set by the window).
    std::function<void(const Filter &, const std::pair<QString, qint64> &)> askMore;
    const Entry &entry(int row) const { return m_entries.at(row); }
    const QList<Entry> &loaded() const { return m_entries; }
    const Filter &filter() const { return m_filter; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    Filter m_filter;
    QList<Entry> m_entries;
    qint64 m_lastSeq = 0;
    bool m_more = false;
    bool m_asked = false;
};

class LogbookWindow : public QWidget, public Ui::LogbookWindow
{
    Q_OBJECT

public:
    LogbookWindow(Logbook &logbook, Dialogs &dialogs, QWidget *parent = nullptr);
    ~LogbookWindow() override;

    // Reads the filters' choices and the entries again. The reads run on the reader's thread:
    // "načítám…" meanwhile, readDone() once the table, the count and the choices are there.
    void refresh();
    // The entries of the filters now set.
    void applyFilter();
    // A read of the table is under way.
    bool reading() const { return m_loading != 0; }
    EntryModel &model() { return m_model; }
    // How many entries the filters hold (the count below the table).
    qint64 total() const { return m_total; }
    // The exports run beside the window, with progress and "Zrušit export": the selected
    // entries, else every entry of the filter. They return false when none started (no file
    // chosen, the question answered No); what became of it is told once it has ended, by
    // exportFinished and, for a failure, a message.
    bool exportCsv();
    bool exportPdf();
    bool exportRunning() const { return m_export != nullptr; }
    void cancelExport();
    // A PDF of more entries than this asks first.
    static constexpr qint64 PdfAskAbove = 2000;
    // A new entry "Oprava záznamu" that points to the selected one and says what was wrong
    // with it; the old entry stays as it is.
    bool correctSelected(const QString &text);
    // What the correction says (a dialog unless a test puts its own); empty: cancelled.
    std::function<QString()> askCorrection;
    // "Odeslat čekající záznamy": the courier delivers now, the set-aside entries too.
    void deliverPending();
    // "Ověřit deník": walks the hash chains on a thread of its own; the result in the status
    // line (and a message when a chain is broken).
    void verifyChain();
    QString lastVerification; // what the last verification found
    QString deliveryLabel;
    // The choice of the files (dialogs unless a test puts its own).
    std::function<std::optional<CsvTarget>()> chooseCsvFile;
    std::function<QString()> choosePdfFile;

signals:
    // The table, the count and the status line show what the last read found.
    void readDone();
    // An export has ended: written, else cancelled or failed (its message shown).
    void exportFinished(bool written);

private:
    void showDetail();
    void showHistory(const QString &transmitter);
    void showHistoryPage(const QString &transmitter, const ReadResult &r);
    void fillChoices(const ReadResult &r);
    void showLoaded(const ReadResult &r);
    void restartReader();
    Filter currentFilter() const;
    // The filter in words, for the PDF's heading.
    QString filterText() const;
    QList<Entry> selectedEntries() const;
    void showCount();
    bool startExport(std::unique_ptr<ExportJob> job, const QString &path);
    StoreSource source() const;

    Logbook &m_logbook;
    Dialogs &m_dialogs;
    EntryModel m_model;
    LogReader *m_reader = nullptr; // its thread lets go on its own when a read waits
    quint64 m_loading = 0;         // the read that the table waits for
    quint64 m_historyTicket = 0;
    quint64 m_moreTicket = 0;
    Filter m_loadingFilter;
    QString m_readerKey;  // the settings the reader reads by
    bool m_local = false; // the server is away: this computer's journal is shown
    QString m_place;
    FileDialogCsvDialectDialogs m_csvDialogs;
    QTimer m_filterLater;
    qint64 m_total = 0;
    std::unique_ptr<BackgroundExport> m_export;
    QThread *m_verifier = nullptr;
    std::atomic<bool> m_verifyCancelled{false};
};

class LogbookSettingsDialog : public QDialog, public Ui::LogbookSettingsDialog
{
    Q_OBJECT

public:
    LogbookSettingsDialog(const LogbookSettings &settings, const QString &tag,
                          QWidget *parent = nullptr);
    LogbookSettings settings() const;
    QString tag() const { return tagEdit->text().trimmed(); }

private:
    void updateEnabled();
    LogbookSettings m_settings;
};

// Adds "Servisní deník…" to the window's "Soubor" menu and "Nastavení deníku…" to its
// "Nástroje" menu, the count of waiting entries to its menu bar, the logbook's problems as
// messages once the running operation has ended, and the delivery of what waits every 30 s.
void installServiceLogbook(FeatureHost &host, Logbook &logbook, Dialogs &dialogs);

} // namespace logbook
} // namespace tk4
