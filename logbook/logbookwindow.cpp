/*
 * Shows the logbook's entries in a table with filters, details and a transmitter's history, and
 * starts exports, corrections, delivery and the check of the hash chain. Reads go to a LogReader
 * and come back as signals; a ticket for each kind of read tells the awaited answer from an
 * outdated one. Exports and the chain check run beside the window and report back to it. The
 * settings dialog turns settings into fields and back. installServiceLogbook() ties the window,
 * the dialog, the waiting count, the problem messages and a delivery timer to the host.
 */
#include "logbookwindow.h"

#include "dialogs.h"
#include "featurehost.h"
#include "fileio.h"
#include "logbookpdf.h"
#include "logexport.h"
#include "pdffilechoice.h"
#include "portmapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

namespace tk4::logbook {

namespace {

// Always entry 0 of the filter lists. currentFilter() takes this text as no filter, so the two
// must stay the same string.
const QString AnyChoice = QStringLiteral("(vše)");

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Formats one value the way readableValues() formats whole groups: the value goes in under a
// one-letter key, and the first four characters of the text, that key and its separator, are cut
// off again.
QString valueCell(const QJsonValue &v)
{
    QJsonObject one;
    one.insert(QStringLiteral("x"), v);
    return readableValues(one).mid(4);
}

// The groups' and fields' names as the window shows them.
QString valueName(const QString &key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("range"), QStringLiteral("Měřicí rozsah, kompenzace a čidlo")},
        {QStringLiteral("probe_constant"), QStringLiteral("K_sondy")},
        {QStringLiteral("coefficient"), QStringLiteral("Teplotní koeficient kapaliny")},
        {QStringLiteral("comparator"), QStringLiteral("Mezní komparátor")},
        {QStringLiteral("zero_calibration"), QStringLiteral("Kalibrace nuly")},
        {QStringLiteral("polarization"), QStringLiteral("Kompenzace polarizace elektrod")},
        {QStringLiteral("note"), QStringLiteral("Poznámka")},
        {QStringLiteral("file"), QStringLiteral("Soubor")},
        {QStringLiteral("groups"), QStringLiteral("Skupiny")},
        {QStringLiteral("differences"), QStringLiteral("Rozdílů")},
        {QStringLiteral("eeprom_image"), QStringLiteral("Obraz EEPROM")},
        {QStringLiteral("correction"), QStringLiteral("Oprava")},
    };
    // A key without a name here is shown as it is stored, so entries with other groups stay
    // readable.
    return names.value(key, key);
}

} // namespace

// Replaces everything shown by the first page of a filter. The filter is kept with the rows, as
// fetchMore(), filterText() and the exports must use the one these rows were read with and not
// what the fields say by now.
void EntryModel::setPage(const Filter &filter, const LogStore::Page &page)
{
    beginResetModel();
    m_filter = filter;
    m_entries = page.entries;
    m_lastSeq = page.seqs.isEmpty() ? 0 : page.seqs.last();
    // A full page is taken as a sign that more may follow. When the entries end exactly at a
    // page's end, one further read comes back empty and addPage() then stops the asking.
    m_more = page.entries.size() == PageSize;
    m_asked = false;
    endResetModel();
}

// Appends the answer to fetchMore(). A failed read ends the paging as an empty one does; setPage()
// starts it anew.
void EntryModel::addPage(const LogStore::Page &page, bool ok)
{
    m_asked = false;
    m_more = ok && page.entries.size() == PageSize;
    // Must come before beginInsertRows(), which needs a last row not below the first, and before
    // seqs.last(), which needs an element.
    if (!ok || page.entries.isEmpty())
        return;
    // With 200 rows shown and 100 new ones the range is 200 to 299, both ends included.
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size() + page.entries.size()) - 1);
    m_entries += page.entries;
    endInsertRows();
    m_lastSeq = page.seqs.last();
}

int EntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int EntryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant EntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    // The table shows only the short outcome; the entry's full message is in the tooltip of that
    // cell.
    if (role == Qt::ToolTipRole && index.column() == Result && !e.message.isEmpty())
        return e.message;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Time:
        return shownTime(e.time);
    case Transmitter:
        return e.transmitter;
    case Operation:
        return e.operation;
    case Result:
        // A failure with link outcome "a" at step "b" adds "(a, b)" to the outcome's text, and
        // "(a)" when no step is known.
        if (e.outcome == Outcome::Failed && !e.linkOutcome.isEmpty())
            return QStringLiteral("%1 (%2%3)")
                .arg(outcomeText(e.outcome), e.linkOutcome,
                     e.step.isEmpty() ? QString() : QStringLiteral(", ") + e.step);
        return outcomeText(e.outcome);
    case Technician:
        return e.technician;
    case Port:
        return e.port;
    case Computer:
        return e.computer;
    default:
        return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names stand in the order of the columns that data() switches on; a new column needs its
    // name at the same place here.
    static const char *const names[] = {"Čas",     "Převodník", "Operace", "Výsledek",
                                        "Technik", "Port",      "Počítač"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

// False while an answer is under way, so a view that keeps scrolling does not ask for the same
// page twice.
bool EntryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more && !m_asked;
}

// Called by the view when it nears the last row. It only sends the question; the rows come later
// through addPage().
void EntryModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_more || m_asked || !askMore || m_entries.isEmpty())
        return;
    // Set before the call, since an answer that came during it would clear the flag in addPage().
    m_asked = true;
    // The next page goes on after the last row shown. The time goes with the row's sequence
    // number, as several entries can have the same time.
    askMore(m_filter, std::make_pair(LogStore::storedTime(m_entries.last().time), m_lastSeq));
}

LogbookWindow::LogbookWindow(Logbook &logbook, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_logbook(logbook), m_dialogs(dialogs)
{
    setupUi(this);
    entryTable->setModel(&m_model);
    entryTable->horizontalHeader()->setStretchLastSection(true);
    entryTable->verticalHeader()->hide();
    valueTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    valueTable->verticalHeader()->hide();
    valueTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Starting values for the two limits: one month back, and a day ahead so that today's entries
    // lie within. They count only once their boxes are checked.
    const QDateTime now = QDateTime::currentDateTime();
    sinceEdit->setDateTime(now.addMonths(-1));
    untilEdit->setDateTime(now.addDays(1));
    outcomeFilter->addItem(AnyChoice);
    // The text is for the user; the key stored beside it is what currentFilter() reads, so the
    // wording can change freely.
    for (Outcome o : {Outcome::Done, Outcome::Failed, Outcome::Cancelled, Outcome::Started})
        outcomeFilter->addItem(outcomeText(o), outcomeKey(o));
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    // Each change of a filter reads the entries once, however many signals it gives (the
    // transmitter's field: Return, leaving it, choosing from its list).
    m_filterLater.setSingleShot(true);
    m_filterLater.setInterval(0);
    connect(&m_filterLater, &QTimer::timeout, this, &LogbookWindow::applyFilter);
    auto later = [this] { m_filterLater.start(); };
    for (QComboBox *box : {operationFilter, technicianFilter, outcomeFilter})
        connect(box, &QComboBox::activated, this, later);
    // A typed name counts once Return is pressed, in any case.
    connect(transmitterFilter->lineEdit(), &QLineEdit::returnPressed, this, later);
    // Leaving the field also counts as finished editing, even with nothing changed. The comparison
    // with the filter of the rows shown avoids a read in that case.
    connect(transmitterFilter->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (currentFilter().transmitters != m_model.filter().transmitters)
            m_filterLater.start();
    });
    connect(transmitterFilter, &QComboBox::activated, this, later);
    // These apply at once and not through the timer, as each gives its one signal per change.
    for (QCheckBox *box : {sinceCheck, untilCheck})
        connect(box, &QCheckBox::toggled, this, &LogbookWindow::applyFilter);
    for (QDateTimeEdit *edit : {sinceEdit, untilEdit})
        connect(edit, &QDateTimeEdit::editingFinished, this, &LogbookWindow::applyFilter);
    connect(entryTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &LogbookWindow::showDetail);
    connect(entryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LogbookWindow::showCount);
    exportProgress->hide();
    cancelExportButton->hide();
    connect(cancelExportButton, &QPushButton::clicked, this, &LogbookWindow::cancelExport);
    connect(refreshButton, &QPushButton::clicked, this, &LogbookWindow::refresh);
    connect(correctButton, &QPushButton::clicked, this, [this] {
        // askCorrection stands in for the input dialog when it is set. A cancelled dialog gives an
        // empty text, and an empty or blank text records nothing.
        const QString text =
            askCorrection ? askCorrection()
                          : QInputDialog::getMultiLineText(
                                this, QStringLiteral("Oprava záznamu"),
                                QStringLiteral("Co je na vybraném záznamu špatně a jak to bylo "
                                               "doopravdy:"));
        if (!text.trimmed().isEmpty())
            correctSelected(text.trimmed());
    });
    connect(csvButton, &QPushButton::clicked, this, &LogbookWindow::exportCsv);
    connect(pdfButton, &QPushButton::clicked, this, &LogbookWindow::exportPdf);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(deliverButton, &QPushButton::clicked, this, &LogbookWindow::deliverPending);
    connect(verifyButton, &QPushButton::clicked, this, &LogbookWindow::verifyChain);
    // The model knows nothing of the reader: it hands over its filter and the last row's position.
    // The ticket is kept so that the answer can be told from that of an earlier filter.
    m_model.askMore = [this](const Filter &filter, const std::pair<QString, qint64> &after) {
        if (m_reader)
            m_moreTicket = m_reader->more(filter, after);
    };
    // Runs at the end, when the signals are connected: it creates the reader and asks for the
    // first page.
    refresh();
}

LogbookWindow::~LogbookWindow()
{
    // QWidget's destructor closes the window after this class's members are gone, and the
    // focus that leaves a line edit then reports its editing finished: the children no longer
    // reach this window.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    // An export still running is cancelled (no file) and ends on its own: the window does not
    // wait for a server's answer.
    if (m_export)
        m_export.release()->cancelAndLetGo();
    // A read still waiting on a server ends on its own, unseen; an idle reader ends here (its
    // thread has nothing to finish, and nothing of it outlives the window).
    if (m_reader && (reading() || m_historyTicket != 0 || m_moreTicket != 0))
        m_reader->letGo();
    else
        delete m_reader;
    // The chain check's thread reads this flag and refers to the window, so it is told to stop and
    // waited for before the members go. A result that it has already queued for the window is
    // dropped by Qt.
    m_verifyCancelled = true;
    if (m_verifier) {
        m_verifier->wait();
        delete m_verifier;
    }
}

// Starts a reader for the current settings and connects its answers. The former reader is let go
// and not deleted here, as it may still be in the middle of a read.
void LogbookWindow::restartReader()
{
    const LogbookSettings &settings = m_logbook.settings();
    ReaderSource source;
    source.useServer = settings.useServer;
    source.server = settings.server;
    source.journal = m_logbook.localPath();
    source.retryIntervalMs = settings.retryIntervalMs;
    if (m_reader)
        m_reader->letGo();
    m_reader = new LogReader(source);
    connect(m_reader, &LogReader::loaded, this, &LogbookWindow::showLoaded);
    connect(m_reader, &LogReader::moreLoaded, this, [this](const ReadResult &r) {
        // A page of the filter shown now, not of one before.
        if (r.ticket != m_moreTicket)
            return;
        m_moreTicket = 0;
        m_model.addPage(r.page, r.opened && r.status.ok());
    });
    connect(m_reader, &LogReader::historyLoaded, this,
            [this](const QString &transmitter, const ReadResult &r) {
                if (r.ticket != m_historyTicket)
                    return;
                m_historyTicket = 0;
                showHistoryPage(transmitter, r);
            });
    // A damaged journal is told where the logbook's problems are, with the offer to set it
    // aside.
    Logbook *logbook = &m_logbook;
    connect(m_reader, &LogReader::journalChecked, this,
            [logbook](const StoreStatus &status, const QString &path) {
                logbook->noteJournalCheck(status, path);
            });
}

// Fills the three lists from a read and keeps what was chosen. The boxes are connected through
// activated(), which only the user's choice sends, so refilling them starts no read.
void LogbookWindow::fillChoices(const ReadResult &r)
{
    const struct
    {
        QComboBox *box;
        const QStringList &values;
    } lists[] = {{transmitterFilter, r.transmitters},
                 {operationFilter, r.operations},
                 {technicianFilter, r.technicians}};
    for (const auto &l : lists) {
        // Index 0 is "(vše)" and counts as no choice. Anything else is remembered by its text, as
        // the same name can stand at another place in the new list: at 3 before, at 4 once a name
        // sorted ahead of it has come in.
        const QString current = l.box->currentIndex() > 0 ? l.box->currentText() : QString();
        l.box->clear();
        l.box->addItem(AnyChoice);
        l.box->addItems(l.values);
        const int at = current.isEmpty() ? 0 : l.box->findText(current);
        if (at >= 0)
            l.box->setCurrentIndex(at);
        else
            l.box->setEditText(current);
    }
}

// Reads the entries and the filters' lists anew. This is also where changed settings take effect
// in the window, so it has to run after them; applyFilter() goes on with the reader it finds.
void LogbookWindow::refresh()
{
    // Other settings: a reader for the new place.
    const LogbookSettings &settings = m_logbook.settings();
    // All that decides where entries are read from, in one string. The zero character between the
    // parts keeps "ab" and "c" apart from "a" and "bc".
    const QString key = QStringList{settings.useServer ? QStringLiteral("1") : QString(),
                                    settings.server.host,
                                    QString::number(settings.server.port),
                                    settings.server.database,
                                    settings.server.user,
                                    settings.server.sslMode,
                                    settings.server.caFile,
                                    m_logbook.localPath()}
                            .join(QChar(0));
    if (!m_reader || key != m_readerKey) {
        m_readerKey = key;
        restartReader();
    }
    // Kept until the answer comes: showLoaded() gives it to the model with the rows, whatever the
    // fields have been changed to by then.
    m_loadingFilter = currentFilter();
    // No ticket is 0 while a page is awaited, so a further page of the former filter that still
    // arrives is dropped and not added to the new rows.
    m_moreTicket = 0;
    m_loading = m_reader->load(m_loadingFilter, true);
    statusLabel->setText(QStringLiteral("načítám…"));
}

// Reads the filter off the fields. An unchecked limit stays an invalid time and an unchosen
// outcome stays unset, which both mean no limit.
Filter LogbookWindow::currentFilter() const
{
    Filter f;
    auto chosen = [](const QComboBox *box) {
        const QString text = box->currentText().trimmed();
        return text == AnyChoice ? QString() : text;
    };
    // The names of the list that the typed one matches in any case; itself when none does.
    const QString typed = chosen(transmitterFilter);
    if (!typed.isEmpty()) {
        // Starts at 1 to leave out "(vše)". Typing "ab1" with both "AB1" and "Ab1" in the list
        // selects the entries of both spellings.
        for (int i = 1; i < transmitterFilter->count(); ++i) {
            if (transmitterFilter->itemText(i).compare(typed, Qt::CaseInsensitive) == 0)
                f.transmitters << transmitterFilter->itemText(i);
        }
        // A name that is not in the list is searched for as typed; without this line the filter
        // would be empty and show all transmitters.
        if (f.transmitters.isEmpty())
            f.transmitters << typed;
    }
    f.operation = chosen(operationFilter);
    f.technician = chosen(technicianFilter);
    if (outcomeFilter->currentIndex() > 0)
        f.outcome = outcomeFromKey(outcomeFilter->currentData().toString());
    if (sinceCheck->isChecked())
        f.since = sinceEdit->dateTime();
    if (untilCheck->isChecked())
        f.until = untilEdit->dateTime();
    return f;
}

// Reads the entries for changed filters. Unlike refresh() it leaves the lists alone and does not
// look at the settings.
void LogbookWindow::applyFilter()
{
    if (!m_reader) {
        refresh();
        return;
    }
    m_loadingFilter = currentFilter();
    m_moreTicket = 0;
    m_loading = m_reader->load(m_loadingFilter, false);
    statusLabel->setText(QStringLiteral("načítám…"));
}

// Takes the answer to refresh() or applyFilter(): first the lists, then the rows, the status line
// and the counts. A failed read empties the table, so rows of an earlier filter do not stand under
// a new one.
void LogbookWindow::showLoaded(const ReadResult &r)
{
    if (r.ticket != m_loading)
        return; // a later read is on its way
    m_loading = 0;
    if (r.withChoices) {
        fillChoices(r);
        // The typed transmitter matches the new list's names: read again with them.
        if (currentFilter().transmitters != m_loadingFilter.transmitters) {
            // This second read asks for no lists, so it does not come back to this point and the
            // reading ends after it.
            applyFilter();
            return;
        }
    }
    const bool read = r.opened && r.status.ok();
    // What was really read, not what the settings say: with the server out of reach it is the
    // journal. source() and the exports rely on these two.
    m_local = r.local;
    m_place = r.place;
    m_model.setPage(m_loadingFilter, read ? r.page : LogStore::Page());
    QStringList status;
    if (!r.opened)
        status << QStringLiteral("Deník nelze otevřít: %1").arg(r.openProblem);
    else if (!read)
        status << QStringLiteral("Deník nelze číst: %1").arg(problemText(r.status));
    else if (r.local)
        status << QStringLiteral("Server není dostupný, zobrazuje se deník tohoto počítače.");
    // Counted here and not by the reader, as entries can wait in this logbook's memory or its
    // spare file, which the read does not cover.
    const int waiting = m_logbook.waitingCount();
    if (waiting > 0)
        status << QStringLiteral("Na uložení čeká záznamů: %1.").arg(waiting);
    if (r.opened)
        status << QStringLiteral("Deník: %1").arg(r.place);
    statusLabel->setText(status.join(QLatin1Char(' ')));
    m_total = read ? r.total : 0;
    // Replacing the model's rows clears the selection without a signal, so the count has to be
    // updated by hand.
    showCount();
    entryTable->resizeColumnsToContents();
    // The newest entry is shown, not selected: an export takes the rows the user selects,
    // else every entry of the filter.
    if (m_model.rowCount() > 0)
        entryTable->selectionModel()->setCurrentIndex(m_model.index(0, 0),
                                                      QItemSelectionModel::NoUpdate);
    else
        showDetail();
    emit readDone();
}

// The total is that of the whole filter, not of the rows loaded so far: 100 rows in the table can
// stand under a total of 2500.
void LogbookWindow::showCount()
{
    const QLocale czech(QLocale::Czech);
    QString text = QStringLiteral("Záznamů: %1").arg(czech.toString(m_total));
    const qsizetype selected = entryTable->selectionModel()->selectedRows().size();
    if (selected > 0)
        text +=
            QStringLiteral(", vybráno: %1 (export jen vybraných)").arg(czech.toString(selected));
    countLabel->setText(text);
}

// Shows the current row, which need not be selected. With no current row, or one beyond the rows
// shown, the details and the history are cleared.
void LogbookWindow::showDetail()
{
    const QModelIndex current = entryTable->currentIndex();
    valueTable->setRowCount(0);
    if (!current.isValid() || current.row() >= m_model.rowCount()) {
        detailHeader->clear();
        historyView->clear();
        return;
    }
    const Entry &e = m_model.entry(current.row());
    QStringList lines;
    // The label takes rich text, so what comes from an entry is escaped; a "<" in a message would
    // otherwise be read as markup. All values go into a single arg() call, which leaves a "%1"
    // inside a value untouched.
    lines << QStringLiteral("<b>%1</b> – %2")
                 .arg(escaped(e.operation), escaped(outcomeText(e.outcome)));
    lines << QStringLiteral("Čas: %1, technik: %2, počítač: %3, program: %4")
                 .arg(escaped(isoTimeWithOffset(e.time)), escaped(e.technician),
                      escaped(e.computer), escaped(e.program));
    lines << QStringLiteral("Port: %1%2, převodník: %3")
                 .arg(escaped(e.port),
                      e.portById.isEmpty() ? QString()
                                           : QStringLiteral(" (%1)").arg(escaped(e.portById)),
                      escaped(e.transmitter));
    if (e.outcome == Outcome::Failed || !e.message.isEmpty())
        lines << QStringLiteral("Výsledek výměny: %1, krok: %2. %3")
                     .arg(escaped(e.linkOutcome), escaped(e.step), escaped(e.message));
    if (!e.corrects.isEmpty())
        lines << QStringLiteral("Opravuje záznam %1").arg(escaped(e.corrects));
    // The values come one to a line. Line breaks mean nothing in rich text, so they become
    // semicolons.
    if (!e.result.isEmpty())
        lines << QStringLiteral("Po operaci: %1")
                     .arg(escaped(readableValues(e.result))
                              .replace(QLatin1Char('\n'), QStringLiteral("; ")));
    lines << QStringLiteral("Id: %1").arg(escaped(e.id));
    detailHeader->setText(lines.join(QStringLiteral("<br>")));

    // One row for each key found on either side, the written ones first: "note" and "range"
    // written with "comparator" and "range" before give note, range, comparator. A side that lacks
    // the key shows a dash, which tells "not recorded" from an empty value.
    QStringList keys = e.written.keys();
    for (const QString &k : e.before.keys()) {
        if (!keys.contains(k))
            keys << k;
    }
    valueTable->setRowCount(int(keys.size()));
    for (int i = 0; i < keys.size(); ++i) {
        const QString &k = keys[i];
        valueTable->setItem(i, 0, new QTableWidgetItem(valueName(k)));
        valueTable->setItem(i, 1,
                            new QTableWidgetItem(e.before.contains(k) ? valueCell(e.before.value(k))
                                                                      : QStringLiteral("–")));
        valueTable->setItem(i, 2,
                            new QTableWidgetItem(e.written.contains(k)
                                                     ? valueCell(e.written.value(k))
                                                     : QStringLiteral("–")));
    }
    valueTable->resizeRowsToContents();
    // Asked for last, as the answer comes later and fills only the history.
    showHistory(e.transmitter);
}

// Asks for all that is known of a transmitter. An entry without one gets a note in place of the
// history.
void LogbookWindow::showHistory(const QString &transmitter)
{
    if (!m_reader || transmitter.isEmpty()) {
        // Drops the answer for the row shown before; it would otherwise replace this note.
        m_historyTicket = 0;
        historyView->setHtml(QStringLiteral("<p>Záznam nenese označení převodníku.</p>"));
        return;
    }
    historyView->setHtml(QStringLiteral("<p>načítám…</p>"));
    // Only the latest ticket is kept, so moving quickly through the rows shows the history of the
    // row where the user stopped.
    m_historyTicket = m_reader->history(transmitter);
}

// Builds the history as one HTML table. It is called only for the awaited ticket, so the
// transmitter is that of the row now shown.
void LogbookWindow::showHistoryPage(const QString &transmitter, const ReadResult &r)
{
    if (!r.opened || !r.status.ok()) {
        historyView->setHtml(QStringLiteral("<p>Historii nelze číst: %1</p>")
                                 .arg(escaped(r.opened ? problemText(r.status) : r.openProblem)));
        return;
    }
    const LogStore::Page &page = r.page;
    QString html = QStringLiteral("<h3>%1</h3><table cellpadding=\"3\">").arg(escaped(transmitter));
    // Oldest first: the transmitter's life as it went.
    for (auto it = page.entries.rbegin(); it != page.entries.rend(); ++it) {
        // Green for done, red for failed, grey for the others, among them entries that were
        // started and have no outcome yet.
        const QString colour = it->outcome == Outcome::Done     ? QStringLiteral("#1b5e20")
                               : it->outcome == Outcome::Failed ? QStringLiteral("#b71c1c")
                                                                : QStringLiteral("#616161");
        QStringList values;
        // The names and values are joined unescaped here; the whole text is escaped once below.
        // Doing it at both places would show "&amp;" to the user.
        for (auto v = it->written.begin(); v != it->written.end(); ++v)
            values << QStringLiteral("%1 = %2").arg(valueName(v.key()), valueCell(v.value()));
        html += QStringLiteral(
                    "<tr><td>%1</td><td>●</td><td><b>%2</b> <span style=\"color:%3\">%4</span>"
                    "<br><small>%5 · %6</small></td></tr>")
                    .arg(escaped(shownTime(it->time)), escaped(it->operation), colour,
                         escaped(outcomeText(it->outcome)), escaped(it->technician),
                         escaped(values.join(QStringLiteral("; "))));
    }
    html += QStringLiteral("</table>");
    // Exactly 500 entries are taken as a full page with possibly older ones left out. With 499 the
    // history is whole and the note is not shown.
    if (page.entries.size() == 500)
        html += QStringLiteral("<p>Zobrazeno posledních 500 záznamů.</p>");
    historyView->setHtml(html);
}

// Leaves the wrong entry as it is and records a new one that points to it by its id, so the log
// keeps both. It works on the current row, which after loading is the newest entry even though
// nothing is selected. False means there was no such row.
bool LogbookWindow::correctSelected(const QString &text)
{
    const QModelIndex current = entryTable->currentIndex();
    if (!current.isValid() || current.row() >= m_model.rowCount())
        return false;
    const Entry &old = m_model.entry(current.row());
    Entry correction = Entry::create(QStringLiteral("Oprava záznamu"));
    correction.corrects = old.id;
    // Port and transmitter are copied so that the correction turns up in the same filters and in
    // the same transmitter's history as the entry it corrects.
    correction.port = old.port;
    correction.portById = old.portById;
    correction.transmitter = old.transmitter;
    correction.message = text;
    correction.written.insert(QStringLiteral("correction"), text);
    m_logbook.record(correction);
    // Reads anew so that the correction appears in the table; the model gets its rows only from
    // reads.
    refresh();
    return true;
}

// Copies of the selected entries in the table's order. Only rows already loaded can be among them.
QList<Entry> LogbookWindow::selectedEntries() const
{
    QList<int> rows;
    for (const QModelIndex &i : entryTable->selectionModel()->selectedRows())
        rows << i.row();
    // The selection lists rows in the order they were selected: 5, 2, 9 becomes 2, 5, 9, so the
    // export reads like the table.
    std::sort(rows.begin(), rows.end());
    QList<Entry> out;
    for (int r : rows)
        out << m_model.entry(r);
    return out;
}

// Where an export reads from: the place the table was last read from. After a fallback to the
// journal the server is not used, so the file holds the same log as the one on screen.
StoreSource LogbookWindow::source() const
{
    StoreSource source;
    source.server = m_logbook.settings().useServer && !m_local;
    source.serverSettings = m_logbook.settings().server;
    source.path = m_logbook.localPath();
    return source;
}

// Describes the filter of the rows shown, for the heading of the PDF. Fields changed since then do
// not count, as the export does not use them either.
QString LogbookWindow::filterText() const
{
    const Filter &f = m_model.filter();
    QStringList parts;
    if (!f.transmitters.isEmpty())
        parts << QStringLiteral("převodník „%1“").arg(f.transmitters.join(QStringLiteral("“, „")));
    if (!f.transmitter.isEmpty())
        parts << QStringLiteral("převodník „%1“").arg(f.transmitter);
    if (!f.operation.isEmpty())
        parts << QStringLiteral("operace „%1“").arg(f.operation);
    if (!f.technician.isEmpty())
        parts << QStringLiteral("technik „%1“").arg(f.technician);
    if (f.outcome)
        parts << QStringLiteral("výsledek %1").arg(outcomeText(*f.outcome));
    if (f.since.isValid())
        parts << QStringLiteral("od %1").arg(shownTime(f.since));
    if (f.until.isValid())
        parts << QStringLiteral("do %1").arg(shownTime(f.until));
    return parts.isEmpty() ? QStringLiteral("žádný (všechny záznamy)")
                           : parts.join(QStringLiteral(", "));
}

// Runs the job in the background and takes the window through it. While m_export is set an export
// is running; both export methods check that before they call this. True only says that it has
// started, the result comes with exportFinished().
bool LogbookWindow::startExport(std::unique_ptr<ExportJob> job, const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    m_export = std::make_unique<BackgroundExport>(std::move(job));
    for (QPushButton *b : {csvButton, pdfButton})
        b->setEnabled(false);
    exportProgress->setValue(0);
    exportProgress->show();
    cancelExportButton->show();
    exportLabel->setText(QStringLiteral("Export do „%1“…").arg(name));
    connect(m_export.get(), &BackgroundExport::progress, this, [this](qint64 done, qint64 total) {
        // The bar counts in thousandths: 50 of 200 entries give 250. A total of 0 would otherwise
        // be a division by zero.
        exportProgress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    connect(m_export.get(), &BackgroundExport::finished, this,
            [this, name](bool written, bool cancelled, const QString &error) {
                // The thread ends on its own; it is let go after this signal's handlers.
                BackgroundExport *done = m_export.release();
                done->deleteLater();
                for (QPushButton *b : {csvButton, pdfButton})
                    b->setEnabled(true);
                exportProgress->hide();
                cancelExportButton->hide();
                if (written)
                    exportLabel->setText(QStringLiteral("Uloženo: %1").arg(name));
                else if (cancelled)
                    exportLabel->setText(
                        QStringLiteral("Export zrušen, soubor „%1“ se nezměnil.").arg(name));
                else
                    exportLabel->setText(QStringLiteral("Export se nezdařil."));
                // A cancelled export is the user's own wish and gets no message box, only the text
                // in the label.
                if (!written && !cancelled && !error.isEmpty())
                    m_dialogs.showMessage(error);
                // Sent last: m_export is empty and the buttons work again, so a receiver may start
                // the next export at once.
                emit exportFinished(written);
            });
    return true;
}

// Only asks for the end. m_export stays set until finished() arrives, so no other export can start
// in between.
void LogbookWindow::cancelExport()
{
    if (m_export)
        m_export->cancel();
}

// Exports the selected rows, or with none selected everything the filter finds, including entries
// not loaded into the table. False when an export is running or no file was chosen.
bool LogbookWindow::exportCsv()
{
    if (m_export)
        return false;
    const std::optional<CsvTarget> target =
        chooseCsvFile ? chooseCsvFile()
                      : m_csvDialogs.askSavePath(this, CsvDialectDialogs::Purpose::LogbookExport);
    if (!target)
        return false;
    // Makes the writer when the job calls for it. The target is captured by value, as the job goes
    // on after this method has returned.
    auto writer = [target] { return csvWriter(target->path, target->dialect); };
    const QList<Entry> selected = selectedEntries();
    // With no selection the job reads the log itself by the filter; otherwise it carries the
    // entries along and needs only the name of the place they came from.
    std::unique_ptr<ExportJob> job =
        selected.isEmpty() ? std::make_unique<ExportJob>(source(), m_model.filter(), writer)
                           : std::make_unique<ExportJob>(selected, m_place, std::nullopt, writer);
    return startExport(std::move(job), target->path);
}

// Works as exportCsv() does, but asks first when the list would be very long, and gives the writer
// a heading for the first page.
bool LogbookWindow::exportPdf()
{
    if (m_export)
        return false;
    const QList<Entry> selected = selectedEntries();
    // The count that the file will have, so three selected rows out of a huge log raise no
    // question.
    const qint64 count = selected.isEmpty() ? m_total : selected.size();
    if (count > PdfAskAbove &&
        !m_dialogs.confirm(QStringLiteral("Výpis do PDF bude mít %1 záznamů, to je mnoho stran "
                                          "a jeho vytvoření potrvá. Pro velký výpis je vhodnější "
                                          "CSV. Vytvořit PDF?")
                               .arg(QLocale(QLocale::Czech).toString(count))))
        return false;
    const QString path = choosePdfPath(this, QStringLiteral("Uložit výpis deníku jako PDF"),
                                       QDir::homePath(), choosePdfFile);
    if (path.isEmpty())
        return false;
    PdfHeading heading;
    heading.title = QStringLiteral("Výpis ze servisního deníku TK4");
    // A selection names the filter too, as the rows were picked from what it let through.
    heading.filter = selected.isEmpty() ? filterText()
                                        : QStringLiteral("vybrané záznamy (%1) z filtru: %2")
                                              .arg(selected.size())
                                              .arg(filterText());
    heading.technician = m_logbook.technician();
    heading.computer = computerName();
    // Taken once, so the first page and all the footers state the same time however long the
    // export runs.
    heading.exportedAt = QDateTime::currentDateTime();
    auto writer = [path, heading] { return pdfWriter(path, heading); };
    std::unique_ptr<ExportJob> job =
        selected.isEmpty() ? std::make_unique<ExportJob>(source(), m_model.filter(), writer)
                           : std::make_unique<ExportJob>(selected, m_place, source(), writer);
    return startExport(std::move(job), path);
}

LogbookSettingsDialog::LogbookSettingsDialog(const LogbookSettings &settings, const QString &tag,
                                             QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setupUi(this);
    // An empty technician stands for the system user; the field shows that name, and settings()
    // turns it back into an empty one if it was not changed.
    technicianEdit->setText(settings.technician.isEmpty() ? systemUserFullName()
                                                          : settings.technician);
    tagEdit->setText(tag);
    localPathLabel->setText(
        QStringLiteral("Soubor: %1")
            .arg(QDir::toNativeSeparators(settings.localPath.isEmpty() ? defaultLogbookPath()
                                                                       : settings.localPath)));
    (settings.useServer ? serverChoice : localChoice)->setChecked(true);
    hostEdit->setText(settings.server.host);
    portEdit->setValue(settings.server.port);
    databaseEdit->setText(settings.server.database);
    userEdit->setText(settings.server.user);
    // libpq's sslmode values, weakest first; "prefer" takes whatever the server offers.
    for (const char *mode : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})
        sslEdit->addItem(sslModeText(QString::fromLatin1(mode)), QString::fromLatin1(mode));
    // Shows the mode that applies, even when none is stored; settings() decides whether it is
    // written down.
    sslEdit->setCurrentIndex(sslEdit->findData(settings.server.effectiveSslMode()));
    caEdit->setText(settings.server.caFile);
    requiredCheck->setChecked(settings.required);
    connect(serverChoice, &QRadioButton::toggled, this, &LogbookSettingsDialog::updateEnabled);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A server needs a database name, and blanks do not count as one. The dialog stays open
        // with the cursor in the field. With the local file chosen the name may be missing.
        if (serverChoice->isChecked() && databaseEdit->text().trimmed().isEmpty()) {
            statusLabel->setText(QStringLiteral("Není vyplněna databáze."));
            databaseEdit->setFocus();
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The choice was set before its signal was connected, so the fields are brought in line with
    // it once here.
    updateEnabled();
}

// The fields are only greyed out. Their contents still go into settings(), so switching to the
// local file and back later does not lose the server.
void LogbookSettingsDialog::updateEnabled()
{
    for (QWidget *w : {static_cast<QWidget *>(hostEdit), static_cast<QWidget *>(portEdit),
                       static_cast<QWidget *>(databaseEdit), static_cast<QWidget *>(userEdit),
                       static_cast<QWidget *>(sslEdit), static_cast<QWidget *>(caEdit)})
        w->setEnabled(serverChoice->isChecked());
}

// Starts from the settings the dialog was given, so what it has no field for, such as the
// journal's path and the retry interval, passes through unchanged.
LogbookSettings LogbookSettingsDialog::settings() const
{
    LogbookSettings s = m_settings;
    const QString technician = technicianEdit->text().trimmed();
    // Storing the system user's name would tie the settings to one person; left empty, each user
    // of the computer gets their own name.
    s.technician = technician == systemUserFullName() ? QString() : technician;
    s.useServer = serverChoice->isChecked();
    s.server.host = hostEdit->text().trimmed();
    s.server.port = portEdit->value();
    s.server.database = databaseEdit->text().trimmed();
    s.server.user = userEdit->text().trimmed();
    s.server.caFile = caEdit->text().trimmed();
    const QString mode = sslEdit->currentData().toString();
    // The default stays a default: a CA file given later makes it verify-full.
    ServerSettings byDefault = s.server;
    byDefault.sslMode.clear();
    // Empty only if no mode was stored before and the chosen one equals what an empty setting
    // gives with the new fields. A mode that was stored stays written out even when it matches the
    // default.
    s.server.sslMode = mode == byDefault.effectiveSslMode() && m_settings.server.sslMode.isEmpty()
                           ? QString()
                           : mode;
    s.required = requiredCheck->isChecked();
    return s;
}

// Without a server there is nothing to send, but deliver() still moves entries from memory and the
// spare file into the journal. With a server the request returns at once, so the text gives the
// count from before it.
void LogbookWindow::deliverPending()
{
    // The courier delivers on its own thread, the set-aside entries too; it tells when done.
    const int waiting = m_logbook.waitingCount();
    if (!m_logbook.settings().useServer) {
        m_logbook.deliver();
        deliveryLabel = QStringLiteral("Deník je soubor tohoto počítače: není co odesílat.");
    } else {
        m_logbook.requestDelivery(true);
        deliveryLabel = QStringLiteral("Odesílá se záznamů: %1.").arg(waiting);
    }
    statusLabel->setText(deliveryLabel);
}

// Walks the chain of the local file and, when one is set, of the server, and reports both in one
// text. One check runs at a time; the button is switched on again when the result arrives.
void LogbookWindow::verifyChain()
{
    if (m_verifier && m_verifier->isRunning())
        return;
    // Here the former thread has ended or there was none, so its object can go.
    delete m_verifier;
    verifyButton->setEnabled(false);
    statusLabel->setText(QStringLiteral("Ověřuje se řetězec otisků deníku…"));
    // Copied for the thread, as a Logbook belongs to the thread that made it and must not be asked
    // from another.
    const LogbookSettings settings = m_logbook.settings();
    const QString local = m_logbook.localPath();
    // Cleared before the thread exists, so a cancellation during the run cannot be overwritten.
    m_verifyCancelled = false;
    // Its own connections on its own thread: the window never waits for the server.
    m_verifier = QThread::create([this, settings, local] {
        QStringList lines;
        bool intact = true;
        // Adds one line for a store: not opened, unreadable after so many rows, broken, or whole
        // with its last hash. Each of the first three marks the result as not intact, and the next
        // store is checked all the same.
        auto walk = [&](const QString &name, std::unique_ptr<LogStore> store,
                        const StoreStatus &status) {
            if (!store) {
                lines << QStringLiteral("%1: nelze otevřít – %2").arg(name, problemText(status));
                intact = false;
                return;
            }
            const ChainCheck c = store->verify([this] { return m_verifyCancelled.load(); });
            if (!c.status.ok()) {
                lines << QStringLiteral("%1: ověřeno %2 řádků, dál nelze číst – %3")
                             .arg(name)
                             .arg(c.rows)
                             .arg(problemText(c.status));
                intact = false;
            } else if (c.broken) {
                lines << QStringLiteral("%1: řetězec je PŘERUŠEN – %2").arg(name, c.what);
                intact = false;
            } else {
                lines << QStringLiteral("%1: %2 řádků, řetězec celý, poslední otisk %3")
                             .arg(name)
                             .arg(c.rows)
                             .arg(c.lastHash);
            }
        };
        StoreStatus status;
        auto file = LogStore::openSqlite(local, &status);
        // The store is moved into walk() and closed when that returns, on the thread that opened
        // it; a Qt SQL connection may be used only there.
        walk(QStringLiteral("soubor %1").arg(QDir::toNativeSeparators(local)), std::move(file),
             status);
        if (settings.useServer) {
            auto server = LogStore::openServer(settings.server, &status);
            walk(QStringLiteral("server %1").arg(settings.server.host), std::move(server), status);
        }
        const QString text = lines.join(QLatin1Char('\n'));
        // Widgets may be touched only on the window's thread, so the result is queued to it.
        QMetaObject::invokeMethod(
            this,
            [this, text, intact] {
                verifyButton->setEnabled(true);
                lastVerification = text;
                statusLabel->setText(text);
                // A whole chain is told in the status line alone; anything else also gets a
                // message box.
                if (!intact)
                    m_dialogs.showMessage(QStringLiteral("Ověření deníku:\n") + text);
            },
            Qt::QueuedConnection);
    });
    m_verifier->start();
}

// Adds the logbook to a host window: two menu entries, the waiting count, problem messages and
// periodic delivery. The host, the logbook and the dialogs are captured by reference and must
// outlive the host window, whose end also ends the timers and connections.
void installServiceLogbook(FeatureHost &host, Logbook &logbook, Dialogs &dialogs)
{
    QWidget *owner = host.hostWindow();
    // Shared by the menu entry's calls, so at most one logbook window exists. Closing the window
    // deletes it, the pointer turns null by itself and the next call makes a new one. The
    // pointer's own memory goes with the host window.
    auto *window = new QPointer<LogbookWindow>;
    QObject::connect(owner, &QObject::destroyed, [window] { delete window; });
    host.fileMenu()->addSeparator();
    host.fileMenu()->addAction(QStringLiteral("Servisní &deník…"), owner,
                               [owner, &logbook, &dialogs, window] {
                                   if (!*window) {
                                       *window = new LogbookWindow(logbook, dialogs, owner);
                                       (*window)->setAttribute(Qt::WA_DeleteOnClose);
                                   } else {
                                       (*window)->refresh();
                                   }
                                   (*window)->show();
                                   (*window)->raise();
                                   (*window)->activateWindow();
                               });
    host.toolsMenu()->addAction(
        QStringLiteral("Nastavení &deníku…"), owner, [&host, owner, &logbook] {
            // The tag comes from the host and goes back to it, as it is not part of the logbook's
            // settings. Cancelling changes nothing.
            LogbookSettingsDialog dialog(logbook.settings(), host.transmitterTag(), owner);
            if (dialog.exec() != QDialog::Accepted)
                return;
            const LogbookSettings chosen = dialog.settings();
            host.setTransmitterTag(dialog.tag());
            const std::unique_ptr<QSettings> settings = openToolSettings();
            // Saved first, then given to the running logbook, which uses them from here on. An
            // open logbook window takes them over at its next refresh().
            chosen.save(*settings);
            logbook.setSettings(chosen);
        });

    // The count of entries waiting for their place, beside the menus.
    auto *waiting = new QLabel(host.menuBar());
    waiting->setObjectName(QStringLiteral("logbookWaiting"));
    host.menuBar()->setCornerWidget(waiting);
    // With nothing waiting the label is empty. The tooltip gives the current problem, so it tells
    // why entries wait.
    auto showWaiting = [waiting, &logbook](int count) {
        waiting->setText(count > 0 ? QStringLiteral("Deník: čeká %1 ").arg(count) : QString());
        waiting->setToolTip(logbook.problem());
    };
    QObject::connect(&logbook, &Logbook::waitingChanged, waiting, showWaiting);
    // The signal tells only changes, so the count at the start is shown by hand.
    showWaiting(logbook.waitingCount());

    // A problem is told once the operation it came up in has ended: the operation goes on.
    auto *pending = new QTimer(owner);
    pending->setSingleShot(true);
    pending->setInterval(250);
    // Holds the latest text only, shared by the two handlers below. A newer problem replaces one
    // not told yet.
    auto message = std::make_shared<QString>();
    QObject::connect(
        pending, &QTimer::timeout, owner, [&host, &dialogs, &logbook, pending, message] {
            // While the host is busy the timer is started again, so the question comes back every
            // 250 ms until a message box no longer interrupts an operation.
            if (!host.mayStart()) {
                pending->start();
                return;
            }
            if (!message->isEmpty()) {
                // Only a damaged journal comes with the offer to set it aside. Refusing leaves the
                // file where it is.
                if (logbook.journalDamaged()) {
                    // The damaged file is kept as it is under another name; a new one starts.
                    if (dialogs.confirm(*message +
                                        QStringLiteral("\n\nOdložit poškozený soubor (zůstane "
                                                       "zachován pod jiným jménem) a začít "
                                                       "nový deník?"))) {
                        QString aside, error;
                        if (logbook.setAsideDamagedFile(&aside, &error))
                            dialogs.showMessage(
                                QStringLiteral("Poškozený deník je odložen jako %1.")
                                    .arg(QDir::toNativeSeparators(aside)));
                        else
                            dialogs.showMessage(
                                QStringLiteral("Deník nelze odložit: %1.").arg(error));
                    }
                } else {
                    dialogs.showMessage(*message);
                }
            }
            message->clear();
        });
    // Connected before checkJournalLater() below, so what that check finds is not missed. An empty
    // text means the problem is over: it wipes a message still waiting, and the timer then finds
    // nothing to show.
    QObject::connect(&logbook, &Logbook::problemChanged, owner,
                     [pending, message](const QString &text) {
                         *message = text;
                         if (!text.isEmpty())
                             pending->start();
                     });
    // The journal's quick check, beside the window (a large file takes a while).
    logbook.checkJournalLater();

    // What waits is delivered while the window is idle.
    auto *delivery = new QTimer(owner);
    // Every 30 seconds, and then only when the host is idle and something waits; otherwise the
    // next round tries again.
    delivery->setInterval(30000);
    QObject::connect(delivery, &QTimer::timeout, owner, [&host, &logbook] {
        // Only this computer's files here; the server is the courier's, on its thread.
        if (host.mayStart() && logbook.waitingCount() > 0)
            logbook.deliver();
    });
    delivery->start();
}

} // namespace tk4::logbook
