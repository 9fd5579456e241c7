/*
 * Shows the calibration register as a filterable table with a page, charts and logbook entries for
 * the selected transmitter, and adds it to the main window's menu and status line. Reads run on
 * worker threads: startRead() hands over copies, and a queued call brings the result to apply(),
 * which ignores it once a newer read has started. apply() refills the table, finds the row and
 * shows the page, or asks for one through pageWanted(). Edits do not touch the table: they are
 * recorded as logbook entries, and refresh() reads everything again. The status line part
 * remembers which transmitter belongs to the note on the port and shares that choice with the
 * register window.
 */
#include "registerwindow.h"

#include "dialogs.h"
#include "featurehost.h"
#include "fileio.h"
#include "logbooksource.h"
#include "numbertext.h"
#include "pdffile.h"
#include "portmapping.h"
#include "readsbeside.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QValueAxis>

#include <cmath>
#include <memory>

namespace tk4::registry {

namespace {

// An absent value gives empty text, so the cell stays blank and cannot be taken for a measured
// zero.
QString number(const std::optional<double> &v, int digits)
{
    return v ? formatGeneral(*v, digits, systemDecimalSeparator()) : QString();
}

// Like number(), an absent value stays blank rather than reading as a deviation of 0 %.
QString percent(const std::optional<double> &v)
{
    return v ? signedOne(*v) + QStringLiteral(" %") : QString();
}

// Overdue leaves the switch and gets the red returned after it, as does a value outside the
// enumeration. With no default label, a compiler that warns about switches can point out a state
// added later.
QColor stateColour(DueState s)
{
    switch (s) {
    case DueState::Ok:
        return QColor(0xd8, 0xf0, 0xd8);
    case DueState::Soon:
        return QColor(0xff, 0xf0, 0xc0);
    case DueState::Overdue:
        break;
    }
    return QColor(0xf8, 0xd0, 0xd0);
}

QString shownTime(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("d. M. yyyy HH:mm")) : QString();
}

// Joins the summary with the forecast of when the band is left. The forecast appears only with a
// valid date and a drift that tests true, and the "; " only when there is a summary before it.
// Both may be missing, and the result is then empty, which showPage() uses to leave the line out.
QString healthText(const RegisterRow &r)
{
    QString text = r.health.summary;
    if (r.health.leavesBand.isValid() && r.health.driftPercentPerYear)
        text += QStringLiteral("%1pásmo ±%2 % opustí %3")
                    .arg(text.isEmpty() ? QString() : QStringLiteral("; "),
                         formatGeneral(r.health.bandPercent, 6, systemDecimalSeparator()),
                         dayText(r.health.leavesBand));
    return text;
}

} // namespace

// ---- the table ----

void RegisterModel::setRegister(const Register &reg)
{
    // The reset invalidates every index the view and the filter hold, so the current row is lost
    // here. apply() therefore looks its row up again afterwards.
    beginResetModel();
    m_rows = reg.rows;
    endResetModel();
}

int RegisterModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, so a valid parent reports none. The same
    // holds for the columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RegisterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

// Serves display and sorting from one switch: the display gets text, while SortRole gets typed
// values where text would order wrongly (as text, "10" comes before "9"). The state, colour and
// tool tip are answered before the switch.
QVariant RegisterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RegisterRow &r = m_rows.at(index.row());
    // Answered for any column, so the filter can ask for it on column 0.
    if (role == StateRole)
        return int(r.due.state);
    if (role == Qt::BackgroundRole && index.column() == State)
        return stateColour(r.due.state);
    // The tip is the same in every column: the remark first, then one warning per line.
    if (role == Qt::ToolTipRole) {
        QStringList tips;
        if (!r.remark.isEmpty())
            tips << r.remark;
        tips += r.health.warnings;
        return tips.join(QLatin1Char('\n'));
    }
    const bool sort = role == SortRole;
    if (role != Qt::DisplayRole && !sort)
        return {};
    switch (index.column()) {
    case Tag:
        // The suffix is part of the sort value and of the text the filter searches. Code that
        // looks a transmitter up must compare RegisterRow::tag, not the cell.
        return r.registered ? r.tag : r.tag + QStringLiteral(" (nezaevidován)");
    case Serial:
        return r.serial;
    case MeasuringPoint:
        return r.measuringPoint;
    case Customer:
        return r.customer;
    case Probe:
        return r.probeSerial;
    case LastCalibration:
        // Both branches are wrapped in QVariant because the conditional operator needs one common
        // type; an invalid time stands for no calibration in the sort value.
        if (!r.last)
            return sort ? QVariant(QDateTime()) : QVariant(QString());
        return sort ? QVariant(r.last->time) : QVariant(shownTime(r.last->time));
    case Result:
        return r.last ? verdictText(r.last->verdict) : QString();
    case AsFound:
        // A row without a deviation sorts as -1e9, below any real percentage, so these rows stand
        // together at one end instead of mixing with deviations near zero.
        if (sort)
            return r.last && r.last->asFoundDeviationPercent ? *r.last->asFoundDeviationPercent
                                                             : -1e9;
        return percent(r.last ? r.last->asFoundDeviationPercent : std::nullopt);
    case KNow:
        // A missing constant sorts as -1, ahead of every constant that is zero or more.
        return sort ? QVariant(r.kNow.value_or(-1)) : QVariant(number(r.kNow, 7));
    case Due:
        // No valid due date means the calibration is due at once. It sorts as 1 January of year 1,
        // so such rows come before every real deadline when the order is ascending.
        if (sort)
            return r.due.due.isValid() ? QVariant(r.due.due) : QVariant(QDate(1, 1, 1));
        return r.due.due.isValid() ? dayText(r.due.due) : QStringLiteral("ihned");
    case State:
        // Sorted by the enumerator's number, so the order follows the declaration of DueState and
        // not the alphabet of the shown texts.
        return sort ? QVariant(int(r.due.state)) : QVariant(dueStateText(r.due.state));
    case Health:
        return healthText(r);
    default:
        return {};
    }
}

QVariant RegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has texts; the vertical one gets an empty value instead of row
    // numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the twelve texts must stand in the order of the column
    // enumeration and be as many as Columns. A new column needs its text here, its case in data()
    // and, if it is to be printed, its cell in saveRegisterPdf().
    static const char *const names[] = {"Označení",     "Výrobní číslo",
                                        "Měřicí místo", "Zákazník",
                                        "Sonda",        "Poslední kalibrace",
                                        "Výsledek",     "Odchylka jak nalezeno",
                                        "K_sondy",      "Termín",
                                        "Stav",         "Sonda: stav"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

// An empty optional switches the state condition off. Invalidating makes the proxy ask
// filterAcceptsRow() again for the rows; without it the table would keep the old choice.
void RegisterFilter::setState(std::optional<DueState> state)
{
    m_state = state;
    invalidateFilter();
}

// Stored as given: the caller trims it, and a text of blanks only would otherwise be searched for
// literally.
void RegisterFilter::setText(const QString &text)
{
    m_text = text;
    invalidateFilter();
}

// A row must pass both conditions, the state and the text. The row number belongs to the source
// model, so the data is asked there and not through the proxy's own indexes.
bool RegisterFilter::filterAcceptsRow(int row, const QModelIndex &parent) const
{
    const QAbstractItemModel *m = sourceModel();
    if (m_state && m->index(row, 0, parent).data(RegisterModel::StateRole).toInt() != int(*m_state))
        return false;
    const QString &text = m_text;
    if (text.isEmpty())
        return true;
    // One hit in any of these columns is enough, regardless of case. The displayed text is
    // searched, so typing "nezaev" lists the unregistered transmitters by the suffix of their tag.
    for (int c : {RegisterModel::Tag, RegisterModel::Serial, RegisterModel::MeasuringPoint,
                  RegisterModel::Customer, RegisterModel::Probe}) {
        if (m->index(row, c, parent).data().toString().contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- the identity's dialog ----

IdentityDialog::IdentityDialog(const Identity &id, bool existing, int defaultMonths,
                               QWidget *parent)
    : QDialog(parent), m_existing(existing)
{
    setupUi(this);
    tagEdit->setText(id.tag);
    serialEdit->setText(id.serial);
    // The serial number is the key by which changeTransmitter() finds the identity, so it can be
    // typed for a new transmitter but not altered on an existing one.
    serialEdit->setReadOnly(existing);
    noteEdit->setText(id.note);
    probeEdit->setText(id.probeSerial);
    // An interval of zero or less means that the transmitter has none of its own, and the default
    // is offered instead.
    intervalEdit->setText(
        QString::number(id.intervalMonths > 0 ? id.intervalMonths : defaultMonths));
    customerEdit->setText(id.customer);
    pointEdit->setText(id.measuringPoint);
    setWindowTitle(existing ? QStringLiteral("Úprava převodníku %1").arg(id.serial)
                            : QStringLiteral("Zaevidovat převodník"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The interval is tested first, so the optional check sees an identity whose interval could be
    // read. Either reason is shown in the dialog and keeps it open; an empty one clears the label
    // and closes it. The check is looked up at each press, so it may be set after construction.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        QString why = problem();
        if (why.isEmpty() && check)
            why = check(identity());
        statusLabel->setText(why);
        if (why.isEmpty())
            accept();
    });
}

// Texts are trimmed, so blanks around a tag or serial number cannot make it a different one. An
// interval that does not parse leaves the field at its initial value; the dialog's own accept path
// rules that out through problem().
Identity IdentityDialog::identity() const
{
    Identity id;
    id.tag = tagEdit->text().trimmed();
    id.serial = serialEdit->text().trimmed();
    id.note = noteEdit->text().trimmed();
    id.probeSerial = probeEdit->text().trimmed();
    int months = 0;
    if (parseIntervalMonths(intervalEdit->text(), &months).isEmpty())
        id.intervalMonths = months;
    id.customer = customerEdit->text().trimmed();
    id.measuringPoint = pointEdit->text().trimmed();
    return id;
}

// parseIntervalMonths() returns the reason as text and nothing on success, so an empty result
// means the dialog may go on.
QString IdentityDialog::problem() const
{
    int months = 0;
    return parseIntervalMonths(intervalEdit->text(), &months);
}

// ---- the window ----

RegisterWindow::RegisterWindow(logbook::Logbook &logbook, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_logbook(logbook), m_dialogs(dialogs)
{
    setupUi(this);
    m_settings = RegisterSettings::load(*openToolSettings());
    // The view sits on the filter, not on the model. Row numbers taken from the table are
    // therefore the filter's and must go through mapToSource() before m_model.row().
    m_filter.setSourceModel(&m_model);
    m_filter.setSortRole(RegisterModel::SortRole);
    registerTable->setModel(&m_filter);
    registerTable->horizontalHeader()->setStretchLastSection(true);
    registerTable->sortByColumn(RegisterModel::Tag, Qt::AscendingOrder);
    // The first item carries no state; its position alone means "no filter", so it must stay
    // first.
    stateFilter->addItem(QStringLiteral("(vše)"));
    for (DueState s : {DueState::Ok, DueState::Soon, DueState::Overdue})
        stateFilter->addItem(dueStateText(s), int(s));
    intervalEdit->setText(QString::number(m_settings.defaultIntervalMonths));
    noticeCheck->setChecked(m_settings.overdueNotice);
    entryTable->horizontalHeader()->setStretchLastSection(true);

    // The view takes over the chart, and the page takes over the view. The title set here is the
    // lasting one: fillCharts() replaces the chart at every page and copies the title from the old
    // one.
    auto makeChart = [this](const QString &title) {
        auto *chart = new QChart;
        chart->setTitle(title);
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->setVisible(false);
        auto *view = new QChartView(chart, chartsPage);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(280, 220);
        chartsLayout->addWidget(view);
        return view;
    };
    kChart = makeChart(QStringLiteral("K_sondy v čase"));
    deviationChart = makeChart(QStringLiteral("Odchylka jak nalezeno [%] a tolerance"));
    zeroChart = makeChart(QStringLiteral("Kalibrace nuly [µS]"));

    connect(searchEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_filter.setText(text.trimmed()); });
    // Index 0 is "(vše)" and -1 is an empty selection; both lift the filter. Other items carry
    // their state as a number.
    connect(stateFilter, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_filter.setState(
            i <= 0 ? std::nullopt
                   : std::optional<DueState>(DueState(stateFilter->itemData(i).toInt())));
    });
    // The selection model exists only since setModel() above, so this connection must come after
    // it. It reacts to a change of row, not to a move between cells of one row.
    connect(registerTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RegisterWindow::pageWanted);
    // The button's checked flag arrives as followPort. A button that is not checkable sends false,
    // so pressing it keeps the transmitter now shown.
    connect(refreshButton, &QPushButton::clicked, this, &RegisterWindow::refresh);
    connect(addButton, &QPushButton::clicked, this, &RegisterWindow::addTransmitter);
    connect(editButton, &QPushButton::clicked, this, &RegisterWindow::editTransmitter);
    connect(csvButton, &QPushButton::clicked, this, &RegisterWindow::exportCsv);
    connect(pdfButton, &QPushButton::clicked, this, &RegisterWindow::exportPdf);
    connect(saveSettingsButton, &QPushButton::clicked, this, &RegisterWindow::saveSettings);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The result comes back through the event loop, so the hooks a caller sets right after
    // construction, such as noteOnWire, are in place when apply() uses them.
    refresh();
}

RegisterWindow::~RegisterWindow() = default;

// Following the port drops the remembered key, which makes apply() ask wireMatch(). Otherwise a
// key already waiting, such as that of a transmitter just registered, takes precedence over the
// page now shown. A registered transmitter is remembered by its serial number, another by its tag,
// the same keys as in pageWanted().
void RegisterWindow::refresh(bool followPort)
{
    if (followPort)
        m_selectAfterRead.clear();
    else if (m_selectAfterRead.isEmpty() && m_page)
        m_selectAfterRead = m_page->row.registered ? m_page->row.serial : m_page->row.tag;
    startRead(true, m_selectAfterRead);
}

// Starts a read of the whole register, or of one page only, on a worker thread. Call it on the
// window's thread: it changes the counters without a lock.
void RegisterWindow::startRead(bool wholeRegister, const QString &pageKey)
{
    // The number marks this read as the newest, and m_pending counts those that have not returned
    // yet. apply() needs both: one to tell a stale result, the other to know when nothing more is
    // coming.
    const quint64 generation = ++m_generation;
    ++m_pending;
    // Settings and path are copied here because the worker must touch neither the logbook object
    // nor the window.
    logbook::LogbookSettings where = m_logbook.settings();
    where.localPath = m_logbook.localPath();
    const RegisterSettings settings = m_settings;
    QPointer<RegisterWindow> self(this);
    QThread *worker = QThread::create([=] {
        const RegisterRead read =
            readFromLogbook(where, settings, wholeRegister, pageKey, QDate::currentDate());
        // Posted to the application object, which outlives the window. The pointer is tested only
        // in the posted call, on the thread that destroys the window, so the window cannot vanish
        // between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, wholeRegister, generation] {
                if (self)
                    self->apply(read, wholeRegister, generation);
            },
            Qt::QueuedConnection);
    });
    logbook::startBeside(worker);
}

// Takes a result over on the window's thread. Depending on what was read and which row fits, it
// ends by showing the page or by starting one more read for it; readDone() then waits for that
// read.
void RegisterWindow::apply(const RegisterRead &read, bool wholeRegister, quint64 generation)
{
    --m_pending;
    // With reads 4 and 5 under way, read 5 may return first: it is applied while m_pending is 1,
    // so no signal goes out. When read 4 follows, it is ignored, m_pending reaches 0 and
    // readDone() is sent from here.
    if (generation != m_generation) {
        if (m_pending == 0)
            emit readDone();
        return; // a later read is under way
    }
    // A page read leaves the register, the identity changes and the status text as the last whole
    // read set them. m_changes is what later edits are checked against.
    if (wholeRegister) {
        m_register = read.reg;
        m_changes = read.changes;
        m_place = read.place;
        QStringList status;
        if (!read.problem.isEmpty()) {
            status << QStringLiteral("Deník nelze otevřít: %1").arg(read.problem);
        } else {
            if (read.possiblyIncomplete)
                status << incompleteText();
            if (!m_register.problem.isEmpty())
                status << QStringLiteral("Deník se nepodařilo přečíst celý: %1.")
                              .arg(m_register.problem);
            const int overdue = m_register.overdueCount();
            status << QStringLiteral("Převodníků: %1%2.")
                          .arg(m_register.rows.size())
                          .arg(overdue > 0 ? QStringLiteral(", ") + overdueText(overdue)
                                           : QString());
            status << QStringLiteral("Deník: %1").arg(read.place);
        }
        statusLabel->setText(status.join(QLatin1Char(' ')));
        {
            // Keeps row changes during the refill from reaching pageWanted(), which would start a
            // read and make this one stale.
            const QSignalBlocker quiet(registerTable->selectionModel());
            m_model.setRegister(m_register);
        }
        registerTable->resizeColumnsToContents();
    }
    m_page = read.page;
    // The row of the page read, the transmitter on the port, or the first one.
    QString key = m_selectAfterRead;
    // Taken over and cleared at once: the key is meant for one read, and a later one must not jump
    // back to it.
    m_selectAfterRead.clear();
    // With no key waiting, the transmitter on the port decides. If one is found, the page that
    // came along is dropped, so that the search below goes by the key and not by that page.
    if (wholeRegister && key.isEmpty()) {
        key = wireMatch();
        if (!key.isEmpty())
            m_page.reset();
    }
    int row = -1;
    // Walks the rows in the order shown and stops at the first match. A page is matched by serial
    // number, or by tag when the row has none; a bare key may be a tag in any case or an exact
    // serial number. A row hidden by the filter is not found, and row stays -1.
    for (int r = 0; r < m_filter.rowCount() && row < 0; ++r) {
        const RegisterRow &shown = m_model.row(m_filter.mapToSource(m_filter.index(r, 0)).row());
        if (m_page ? (shown.serial.isEmpty() ? shown.tag == m_page->row.tag
                                             : shown.serial == m_page->row.serial)
                   : (!key.isEmpty() &&
                      (shown.tag.compare(key, Qt::CaseInsensitive) == 0 || shown.serial == key)))
            row = r;
    }
    if (row >= 0 && !m_page) {
        // The key names a row the page of which was not read yet.
        {
            // Selected with the signals held back, so that the explicit pageWanted() after it
            // starts the only read.
            const QSignalBlocker quiet(registerTable->selectionModel());
            registerTable->setCurrentIndex(m_filter.index(row, 0));
            registerTable->selectRow(row);
        }
        pageWanted();
        return;
    }
    {
        // The row is marked to match the page already at hand; letting the signal through would
        // read that page again.
        const QSignalBlocker quiet(registerTable->selectionModel());
        if (row >= 0) {
            registerTable->setCurrentIndex(m_filter.index(row, 0));
            registerTable->selectRow(row);
        } else if (wholeRegister && m_filter.rowCount() > 0 && !m_page) {
            // Nothing to return to and nothing on the port: the first row shown becomes current,
            // and its page is read just below.
            registerTable->setCurrentIndex(m_filter.index(0, 0));
            registerTable->selectRow(0);
        }
    }
    // This cannot go on for ever: the read started here is a page read, for which wholeRegister is
    // false.
    if (wholeRegister && !m_page && m_filter.rowCount() > 0) {
        pageWanted();
        return;
    }
    showPage();
    if (m_pending == 0)
        emit readDone();
}

// Reads the page of the current row. Without a current row, for instance when the filter hides
// everything, the page, charts and entries are emptied instead.
void RegisterWindow::pageWanted()
{
    const QModelIndex current = registerTable->currentIndex();
    if (!current.isValid()) {
        m_page.reset();
        showPage();
        return;
    }
    const RegisterRow &row = m_model.row(m_filter.mapToSource(current).row());
    // An unregistered transmitter is its name: the serial number its service report gave is
    // no key of the logbook's.
    startRead(false, row.registered ? row.serial : row.tag);
}

// Accepts a tag in any case or an exact serial number, and searches only the rows the filter lets
// through. True means that the row was found, not that its page is there: changing the current row
// starts the read, and readDone() reports its end.
bool RegisterWindow::select(const QString &key)
{
    for (int r = 0; r < m_filter.rowCount(); ++r) {
        const RegisterRow &row = m_model.row(m_filter.mapToSource(m_filter.index(r, 0)).row());
        if (row.tag.compare(key, Qt::CaseInsensitive) == 0 ||
            (!row.serial.isEmpty() && row.serial == key)) {
            // Already current with its page loaded: no new read, and hence no readDone() to wait
            // for.
            if (registerTable->currentIndex().row() == r && m_page &&
                m_page->row.serial == row.serial && m_page->row.tag == row.tag)
                return true;
            registerTable->setCurrentIndex(m_filter.index(r, 0));
            registerTable->selectRow(r);
            return true;
        }
    }
    return false;
}

namespace {

// The transmitter on the port among `tags`, the registered transmitters with the note read
// there: the only one, else the first that the technician confirms; empty when none.
QString chooseOnWire(Dialogs &dialogs, const QString &note, const QStringList &tags)
{
    // A note held by a single transmitter needs no question.
    if (tags.size() == 1)
        return tags.first();
    // One question per transmitter until the first yes. With three tags and the answers no, no,
    // yes, the third is returned; three refusals return nothing.
    for (const QString &t : tags) {
        if (dialogs.confirm(sharedNoteQuestion(note, tags, t)))
            return t;
    }
    return {};
}

} // namespace

// Finds the registered transmitter whose note was read on the port. The hooks are optional:
// without noteOnWire the note is empty, and without knownOnWire the technician is asked whenever
// several share it.
QString RegisterWindow::wireMatch()
{
    const QString note = noteOnWire ? noteOnWire().trimmed() : QString();
    const QStringList tags = transmittersWithNote(IdentityBook(m_changes), note);
    if (tags.isEmpty())
        return {};
    // An answer given earlier for this note is reused, but only while that tag is still among the
    // candidates; a transmitter renamed since then leads to a new question.
    const QString known = knownOnWire ? knownOnWire(note) : QString();
    const QString chosen = tags.contains(known) ? known : chooseOnWire(m_dialogs, note, tags);
    if (!chosen.isEmpty()) {
        // Passed on so that the main window, which looks up the same note, need not ask again.
        if (chosenOnWire)
            chosenOnWire(note, chosen);
        // Put in front of the existing text, so apply() must have written its status before it
        // calls this.
        statusLabel->setText(onThePortText(chosen, note) + QLatin1Char(' ') + statusLabel->text());
    }
    return chosen;
}

// Works with and without a page. The header is rich text, so names, remarks and warnings are
// escaped: a "<" or "&" typed into a tag would otherwise be taken as markup.
void RegisterWindow::showPage()
{
    // Editing goes by the serial number in the register, so an unregistered transmitter can only
    // be added.
    editButton->setEnabled(m_page && m_page->row.registered);
    if (!m_page) {
        pageHeader->setText(QString());
    } else {
        const RegisterRow &r = m_page->row;
        QStringList lines;
        lines << QStringLiteral("<b>%1</b>, výrobní číslo %2, sonda %3, interval %4 měs.")
                     .arg(r.tag.toHtmlEscaped(),
                          r.serial.isEmpty() ? QStringLiteral("—") : r.serial.toHtmlEscaped(),
                          r.probeSerial.isEmpty() ? QStringLiteral("—")
                                                  : r.probeSerial.toHtmlEscaped())
                     .arg(r.intervalMonths);
        lines << QStringLiteral(
                     "Poslední vyhovující kalibrace nebo ověření: %1, termín: <b>%2</b> (%3)")
                     .arg(r.due.lastPassing.isValid() ? dayText(r.due.lastPassing)
                                                      : QStringLiteral("žádná"),
                          r.due.due.isValid() ? dayText(r.due.due) : QStringLiteral("ihned"),
                          dueStateText(r.due.state));
        if (!r.remark.isEmpty())
            lines << r.remark.toHtmlEscaped();
        if (!healthText(r).isEmpty())
            lines << QStringLiteral("Sonda: %1").arg(healthText(r).toHtmlEscaped());
        for (const QString &w : r.health.warnings)
            lines
                << QStringLiteral("<span style=\"color:#a00000\">%1</span>").arg(w.toHtmlEscaped());
        if (m_page->possiblyIncomplete)
            lines << incompleteText();
        pageHeader->setText(lines.join(QStringLiteral("<br>")));
    }
    fillCharts();
    fillEntries();
}

// Draws the page's events on three charts that share one time range, so that the same date lies at
// the same relative place on each axis.
void RegisterWindow::fillCharts()
{
    // Each page draws on new charts: nothing of the last one stays behind.
    auto reset = [](QChartView *view) {
        // The title is read while the old chart is still there. The view lets go of the old chart
        // when it gets the new one, so it is deleted here, after the exchange.
        auto *chart = new QChart;
        chart->setTitle(view->chart()->title());
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->setVisible(false);
        QChart *old = view->chart();
        view->setChart(chart);
        delete old;
        return chart;
    };
    // All three are replaced before the test for a page, so without a page the charts are empty
    // rather than left with the previous transmitter.
    QChart *charts[] = {reset(kChart), reset(deviationChart), reset(zeroChart)};
    if (!m_page)
        return;
    const QList<CalibrationEvent> &probe = m_page->probeEvents;
    const QList<CalibrationEvent> &own = m_page->events;
    // Spans the probe's events and the transmitter's own together. The probe may have events from
    // times when it sat on another transmitter.
    QDateTime first, last;
    for (const auto *list : {&probe, &own}) {
        for (const CalibrationEvent &e : *list) {
            if (!first.isValid() || e.time < first)
                first = e.time;
            if (!last.isValid() || e.time > last)
                last = e.time;
        }
    }
    if (!first.isValid())
        return;
    // A single moment would give an axis of zero length. One event on 20 March is drawn on an axis
    // from 5 March to 4 April.
    if (first == last) {
        first = first.addDays(-15);
        last = last.addDays(15);
    }
    // Adds the axes, then each series, then ties them together: a series can be attached only to
    // axes of the chart it is in. The chart owns all of them from then on.
    auto attach = [&](QChart *chart, const QList<QAbstractSeries *> &series, double lo, double hi,
                      const QString &unit) {
        auto *time = new QDateTimeAxis;
        time->setFormat(QStringLiteral("M/yyyy"));
        time->setRange(first, last);
        time->setTickCount(5);
        auto *value = new QValueAxis;
        // A tenth of the span is left free on each side: 1.0 to 1.5 is drawn as 0.95 to 1.55.
        // Equal values get 5 % of their size, 2 giving 1.9 to 2.1, and at least 0.01, so that
        // zeros alone still give an axis with some height.
        const double margin = hi > lo ? (hi - lo) * 0.1 : std::max(std::abs(hi) * 0.05, 0.01);
        value->setRange(lo - margin, hi + margin);
        value->setTitleText(unit);
        chart->addAxis(time, Qt::AlignBottom);
        chart->addAxis(value, Qt::AlignLeft);
        for (QAbstractSeries *s : series) {
            chart->addSeries(s);
            s->attachAxis(time);
            s->attachAxis(value);
        }
    };
    // The dots matter when there is just one event: a line through a single point would show
    // nothing.
    auto lineWithDots = [](const QString &name) {
        auto *line = new QLineSeries;
        line->setName(name);
        line->setPointsVisible(true);
        return line;
    };
    // K over time: the probe's constant found at each calibration or check.
    {
        auto *found = lineWithDots(QStringLiteral("K nalezená"));
        // Start values beyond any reading, replaced by the first point. They are used only when
        // the series has points, so they never reach the axis.
        double lo = 1e300, hi = -1e300;
        for (const CalibrationEvent &e : probe) {
            if (!e.kFound)
                continue;
            // A date axis takes its positions as milliseconds since the epoch, held in a double.
            found->append(double(e.time.toMSecsSinceEpoch()), *e.kFound);
            lo = std::min(lo, *e.kFound);
            hi = std::max(hi, *e.kFound);
        }
        if (found->count() > 0)
            attach(charts[0], {found}, lo, hi, QStringLiteral("K_sondy"));
        else
            delete found;
    }
    // The as-found deviation with the tolerance band.
    {
        auto *dev = lineWithDots(QStringLiteral("Odchylka"));
        double tolerance = 0;
        // Starting from zero keeps the zero line inside the axis, whatever the deviations are.
        double lo = 0, hi = 0;
        for (const CalibrationEvent &e : own) {
            // Taken before the test for a deviation, so an event that has only a tolerance still
            // counts. The band is drawn at the widest one: tolerances of 2 and 3 give -3 to +3
            // over the whole time.
            if (e.tolerancePercent)
                tolerance = std::max(tolerance, *e.tolerancePercent);
            if (!e.asFoundDeviationPercent)
                continue;
            dev->append(double(e.time.toMSecsSinceEpoch()), *e.asFoundDeviationPercent);
            lo = std::min(lo, *e.asFoundDeviationPercent);
            hi = std::max(hi, *e.asFoundDeviationPercent);
        }
        if (dev->count() > 0) {
            // Two horizontal lines from the first to the last event make the upper and lower edge
            // of the band.
            auto *upper = new QLineSeries;
            auto *lower = new QLineSeries;
            upper->append(double(first.toMSecsSinceEpoch()), tolerance);
            upper->append(double(last.toMSecsSinceEpoch()), tolerance);
            lower->append(double(first.toMSecsSinceEpoch()), -tolerance);
            lower->append(double(last.toMSecsSinceEpoch()), -tolerance);
            auto *band = new QAreaSeries(upper, lower);
            // The band's two edges are its own: it does not take them.
            upper->setParent(band);
            lower->setParent(band);
            band->setName(QStringLiteral("Tolerance"));
            band->setColor(QColor(0x90, 0xd0, 0x90, 0x60));
            band->setBorderColor(QColor(0x60, 0xa0, 0x60));
            // The band goes in first, so the line is drawn over it. The range covers both:
            // deviations of -1.2 and 4 with a tolerance of 3 give -3 to 4, and the margin makes it
            // -3.7 to 4.7.
            attach(charts[1], {band, dev}, std::min(lo, -tolerance), std::max(hi, tolerance),
                   QStringLiteral("%"));
        } else {
            delete dev;
        }
    }
    // The zero the transmitter subtracted.
    {
        auto *zero = lineWithDots(QStringLiteral("Nula"));
        // The axis includes zero here too, so a small offset is seen in proportion to its distance
        // from zero.
        double lo = 0, hi = 0;
        for (const CalibrationEvent &e : own) {
            if (!e.zeroUs)
                continue;
            zero->append(double(e.time.toMSecsSinceEpoch()), *e.zeroUs);
            lo = std::min(lo, *e.zeroUs);
            hi = std::max(hi, *e.zeroUs);
        }
        if (zero->count() > 0)
            attach(charts[2], {zero}, lo, hi, QStringLiteral("µS"));
        else
            delete zero;
    }
}

void RegisterWindow::fillEntries()
{
    // Emptied first, which deletes the old items, so without a page no entries of the previous
    // transmitter remain.
    entryTable->setRowCount(0);
    if (!m_page)
        return;
    entryTable->setRowCount(int(m_page->entries.size()));
    for (int r = 0; r < m_page->entries.size(); ++r) {
        const logbook::Entry &e = m_page->entries[r];
        const QString cells[] = {shownTime(e.time), e.transmitter, e.operation,
                                 logbook::outcomeText(e.outcome), e.technician};
        // The bound must equal the number of cells above and the columns of the table. The table
        // owns each item it is given.
        for (int c = 0; c < 5; ++c)
            entryTable->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    entryTable->resizeColumnsToContents();
}

// Stores the default interval and the notice switch. An interval that does not parse is explained
// and put back to the one in force, and then nothing is changed, the switch included.
void RegisterWindow::saveSettings()
{
    int months = 0;
    const QString why = parseIntervalMonths(intervalEdit->text(), &months);
    if (!why.isEmpty()) {
        m_dialogs.showMessage(why);
        intervalEdit->setText(QString::number(m_settings.defaultIntervalMonths));
        return;
    }
    m_settings.defaultIntervalMonths = months;
    m_settings.overdueNotice = noticeCheck->isChecked();
    const std::unique_ptr<QSettings> settings = openToolSettings();
    m_settings.save(*settings);
    // Written out now, because QSettings otherwise delays it and status() could not yet tell of a
    // file that cannot be written. The values stay in force in this window even then.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        m_dialogs.showMessage(QStringLiteral("Nastavení nelze uložit do souboru %1.")
                                  .arg(QDir::toNativeSeparators(settings->fileName())));
    // The default interval is handed to every read, so the register has to be read again for a new
    // one to take effect.
    refresh();
}

bool RegisterWindow::record(IdentityChange change)
{
    logbook::Entry e = identityEntry(change);
    m_logbook.record(e);
    return true;
}

// Before a probe is put on the transmitter with this serial number, asks about another registered
// one that holds it and records that the probe left. False means that the technician refused, and
// the callers then drop the whole change; no probe or no other holder passes without a question.
bool RegisterWindow::moveProbe(const QString &probe, const QString &serial, const QString &tag)
{
    if (probe.isEmpty())
        return true;
    const RegisterRow *holder = nullptr;
    for (const RegisterRow &r : m_register.rows) {
        if (r.registered && r.probeSerial == probe && r.serial != serial)
            holder = &r;
    }
    if (!holder)
        return true;
    if (!m_dialogs.confirm(QStringLiteral("Sonda %1 je v evidenci u převodníku „%2“ (výrobní "
                                          "číslo %3). Byla přemístěna na převodník „%4“? U "
                                          "převodníku „%2“ se zaznamená, že sondu už nemá.")
                               .arg(probe, holder->tag, holder->serial, tag)))
        return false;
    // The holder's identity is restated with the probe left empty: the entry says what holds from
    // now on, while previousProbe and probeTo tell what left and where it went.
    IdentityChange away;
    away.operation = operation::ProbeChanged;
    away.identity.serial = holder->serial;
    away.identity.tag = holder->tag;
    away.identity.note = holder->note;
    // An interval equal to the default is written as 0, the mark for none of its own, so the entry
    // does not fix today's default to this transmitter. With a default of 12, a holder at 12 gets
    // 0 and one at 24 keeps 24.
    away.identity.intervalMonths =
        holder->intervalMonths == m_settings.defaultIntervalMonths ? 0 : holder->intervalMonths;
    away.identity.customer = holder->customer;
    away.identity.measuringPoint = holder->measuringPoint;
    away.previousProbe = probe;
    away.probeTo = serial;
    return record(away);
}

// Registers a new transmitter. The refusal and the question about the probe both come before the
// first entry of the new one, so a no at either point leaves it unrecorded.
bool RegisterWindow::registerTransmitter(const Identity &id)
{
    // Checked against the identities as the last read found them.
    const IdentityBook book(m_changes);
    const QString refusal = book.refusalOfNew(id);
    if (!refusal.isEmpty()) {
        m_dialogs.showMessage(refusal);
        return false;
    }
    // If the probe moves, the previous holder's entry is recorded here, ahead of the one that
    // creates the new transmitter.
    if (!moveProbe(id.probeSerial, id.serial, id.tag))
        return false;
    IdentityChange c;
    c.operation = operation::Created;
    c.identity = id;
    // The book was built before the move and does not see it, so it still names the previous
    // holder.
    c.probeFrom = book.holderOfProbe(id.probeSerial);
    record(c);
    // Names the transmitter to select after the read. The old page is dropped as well, so that it
    // cannot decide the selection instead.
    m_selectAfterRead = id.serial;
    m_page.reset();
    refresh();
    return true;
}

// Records a change of a transmitter already registered, found by its serial number. One call gives
// one entry for this transmitter, plus one for a previous holder when a probe is moved.
bool RegisterWindow::changeTransmitter(const Identity &after)
{
    // Checked against the identities as the last read found them.
    const IdentityBook book(m_changes);
    const RegisteredTransmitter *before = book.bySerial(after.serial);
    if (!before) {
        m_dialogs.showMessage(
            QStringLiteral("Převodník s výrobním číslem %1 není v evidenci.").arg(after.serial));
        return false;
    }
    const QString refusal = book.refusalOfChange(before->identity, after);
    if (!refusal.isEmpty()) {
        m_dialogs.showMessage(refusal);
        return false;
    }
    IdentityChange c;
    c.identity = after;
    // A single entry carries a single operation: a change of probe comes before a new tag, and a
    // new tag before the other details. Removing the probe also counts as a change of probe, and
    // moveProbe() lets the empty serial number pass.
    if (after.probeSerial != before->identity.probeSerial) {
        if (!moveProbe(after.probeSerial, after.serial, after.tag))
            return false;
        c.operation = operation::ProbeChanged;
        c.previousProbe = before->identity.probeSerial;
        c.probeFrom = book.holderOfProbe(after.probeSerial);
    } else if (after.tag != before->identity.tag) {
        c.operation = operation::Renamed;
    } else {
        c.operation = operation::DetailsChanged;
    }
    // Set whatever the operation is. When the probe goes from 11 to 12 and the tag from A to B at
    // once, the entry is a change of probe with 11 as the previous probe and A as the previous
    // tag.
    if (after.tag != before->identity.tag)
        c.previousTag = before->identity.tag;
    record(c);
    m_selectAfterRead = after.serial;
    m_page.reset();
    refresh();
    return true;
}

// Prepares a proposal from what is already known, has it completed in the dialog and registers the
// result. A cancelled dialog changes nothing.
void RegisterWindow::addTransmitter()
{
    Identity proposal;
    proposal.note = noteOnWire ? noteOnWire().trimmed() : QString();
    // The tag typed in the main window is preferred; the note read on the port serves when there
    // is none.
    proposal.tag = tagTyped && !tagTyped().isEmpty() ? tagTyped() : proposal.note;
    // An unregistered transmitter selected: what the logbook knows of it, typed once.
    if (m_page && !m_page->row.registered) {
        // The selected transmitter's data replaces the typed tag, while the note read on the port
        // stays in the proposal.
        proposal.tag = m_page->row.tag;
        proposal.serial = m_page->row.serial;
        proposal.customer = m_page->row.customer;
        proposal.measuringPoint = m_page->row.measuringPoint;
    }
    // The hook, when set, answers in place of the dialog. Otherwise the lambda is run on the spot,
    // and an empty optional means that the dialog was cancelled.
    const std::optional<Identity> id =
        askIdentity ? askIdentity(proposal, false) : [&]() -> std::optional<Identity> {
        IdentityDialog dialog(proposal, false, m_settings.defaultIntervalMonths, this);
        return dialog.exec() == QDialog::Accepted ? std::optional(dialog.identity()) : std::nullopt;
    }();
    if (id)
        registerTransmitter(*id);
}

void RegisterWindow::editTransmitter()
{
    // Checked again although the button follows the same condition, since the function relies on
    // m_page being there.
    if (!m_page || !m_page->row.registered)
        return;
    const RegisterRow &r = m_page->row;
    // Copied before the dialog opens: its event loop may deliver a finished read that replaces
    // m_page, so the row is not used after this.
    Identity current;
    current.serial = r.serial;
    current.tag = r.tag;
    current.note = r.note;
    current.probeSerial = r.probeSerial;
    current.intervalMonths = r.intervalMonths;
    current.customer = r.customer;
    current.measuringPoint = r.measuringPoint;
    const std::optional<Identity> id =
        askIdentity ? askIdentity(current, true) : [&]() -> std::optional<Identity> {
        IdentityDialog dialog(current, true, m_settings.defaultIntervalMonths, this);
        return dialog.exec() == QDialog::Accepted ? std::optional(dialog.identity()) : std::nullopt;
    }();
    if (id)
        changeTransmitter(*id);
}

// Saves the whole register as last read, whatever the filter and search show. False means
// cancelled or failed; only a failure brings a message.
bool RegisterWindow::exportCsv()
{
    // The path comes with a flag for the Czech spreadsheet form, found by comparing the filter the
    // technician picked with its text.
    const std::optional<std::pair<QString, bool>> target =
        chooseCsvFile ? chooseCsvFile() : [this]() -> std::optional<std::pair<QString, bool>> {
        QString filter;
        const QString czech = QStringLiteral("CSV pro český tabulkový procesor (*.csv)");
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Uložit převodníky jako CSV"), QString(),
            czech + QStringLiteral(";;CSV prosté (*.csv)"), &filter);
        if (path.isEmpty())
            return std::nullopt;
        return std::make_pair(path, filter == czech);
    }();
    if (!target)
        return false;
    const QString cause = writeWholeFile(target->first, registerCsv(m_register, target->second));
    if (!cause.isEmpty()) {
        m_dialogs.showMessage(QStringLiteral("Soubor „%1“ nelze uložit: %2.")
                                  .arg(QDir::toNativeSeparators(target->first), cause));
        return false;
    }
    return true;
}

// An empty path is a cancelled dialog and ends quietly; a failure is shown with the reason
// saveRegisterPdf() gives.
bool RegisterWindow::exportPdf()
{
    const QString path = choosePdfFile
                             ? choosePdfFile()
                             : QFileDialog::getSaveFileName(
                                   this, QStringLiteral("Uložit přehled kalibrací jako PDF"),
                                   QString(), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return false;
    const QString problem = saveRegisterPdf(m_register, path);
    if (!problem.isEmpty()) {
        m_dialogs.showMessage(problem);
        return false;
    }
    return true;
}

// Builds the overview as HTML and prints it through a text document. It needs only the register
// and a path, no window, and returns an empty text on success or else the complete message to
// show.
QString saveRegisterPdf(const Register &reg, const QString &path)
{
    const QString title = QStringLiteral("Přehled kalibrací");
    QString html = QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans', sans-serif;\">");
    html += QStringLiteral("<h2>%1</h2>").arg(title);
    html += QStringLiteral("<p>Ke dni: <b>%1</b> &nbsp; Převodníků: <b>%2</b> &nbsp; Po termínu: "
                           "<b>%3</b><br>Deník: %4</p>")
                .arg(dayText(QDate::currentDate()))
                .arg(reg.rows.size())
                .arg(reg.overdueCount())
                .arg(reg.place.toHtmlEscaped());
    if (reg.possiblyIncomplete)
        html += QStringLiteral("<p style=\"color:#a00000\">%1</p>").arg(incompleteText());
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                           "<tr><th>Označení</th><th>Výrobní číslo</th><th>Měřicí místo</th>"
                           "<th>Zákazník</th><th>Sonda</th><th>Poslední kalibrace</th>"
                           "<th>Výsledek</th><th>Odchylka jak nalezeno</th><th>K_sondy</th>"
                           "<th>Termín</th><th>Stav</th><th>Sonda: stav</th></tr>");
    for (const RegisterRow &r : reg.rows) {
        // The cells must follow the order of the headings above. Every one is escaped in the loop
        // below, so they are given here as plain text.
        const QStringList cells = {
            r.tag,
            r.serial,
            r.measuringPoint,
            r.customer,
            r.probeSerial,
            r.last ? dayText(r.last->time.date()) : QString(),
            r.last ? verdictText(r.last->verdict) : QString(),
            percent(r.last ? r.last->asFoundDeviationPercent : std::nullopt),
            number(r.kNow, 7),
            r.due.due.isValid() ? dayText(r.due.due) : QStringLiteral("ihned"),
            dueStateText(r.due.state),
            (QStringList{healthText(r)} + r.health.warnings + QStringList{r.remark})
                .filter(QRegularExpression(QStringLiteral(".")))
                .join(QStringLiteral("; "))};
        html += QStringLiteral("<tr>");
        for (const QString &c : cells)
            html += QStringLiteral("<td>%1</td>").arg(c.toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    // The page layout is set before printing, because the document is broken into pages by the
    // size the writer then has. Landscape and the small font make room for the twelve columns.
    const QString cause = writePdfWhole(path, title, [&html](QPdfWriter &pdf) {
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 7));
        doc.setHtml(html);
        doc.print(&pdf);
    });
    if (cause.isEmpty())
        return {};
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

// ---- the main window ----

namespace {

// The count told once the window is idle: a running operation goes first.
void tellWhenIdle(FeatureHost &host, Dialogs &dialogs, const QString &text, QPointer<QLabel> target)
{
    // The label stands for the main window's life: once it is gone, nothing is told and the
    // repeated attempts end.
    if (!target)
        return;
    if (!host.mayStart()) {
        // Tries again in a quarter of a second. The timer is tied to the label, so it cannot fire
        // after the label's destruction.
        QTimer::singleShot(250, target, [&host, &dialogs, text, target] {
            tellWhenIdle(host, dialogs, text, target);
        });
        return;
    }
    dialogs.showMessage(text + QStringLiteral(". Podrobnosti: Soubor → Převodníky…"));
}

// The note last read on the main window's port and the transmitter found for it: the only
// registered one with that note, or the one the technician chose among those that share it.
struct OnThePort
{
    QString device;
    QString note;
    // Empty until the lookup or the technician has settled on one; wireMatch() then reuses it
    // through the window's hooks.
    QString tag;
    quint64 generation = 0; // one more with each note read

    bool fits(const QString &onDevice, const QString &read) const
    {
        // The port must be the same as well as the note, so an answer is not carried over to a
        // device on another port. The stored note is already trimmed, and an empty one fits
        // nothing.
        return !note.isEmpty() && device == onDevice && note == read.trimmed();
    }
};

// The transmitter named in the status line; a question asked once the window is idle (no
// operation, no repeated reading): a running one goes first. A newer note read drops it.
void nameOnPort(FeatureHost &host, Dialogs &dialogs, const std::shared_ptr<OnThePort> &onPort,
                quint64 generation, const QStringList &tags, const QPointer<QLabel> &label)
{
    if (onPort->generation != generation || tags.isEmpty())
        return;
    // Waits only if a question will be needed. A single candidate or an answer already given is
    // shown at once, even during a running operation.
    if (onPort->tag.isEmpty() && tags.size() > 1 &&
        (!host.mayStart() || host.repeatedReadingActive())) {
        QTimer::singleShot(250, host.hostWindow(),
                           [&host, &dialogs, onPort, generation, tags, label] {
                               nameOnPort(host, dialogs, onPort, generation, tags, label);
                           });
        return;
    }
    // The register window may have asked meanwhile.
    const QString chosen =
        tags.contains(onPort->tag) ? onPort->tag : chooseOnWire(dialogs, onPort->note, tags);
    // Tested again because a new note may have been read while the question was open; the answer
    // would then belong to the previous one.
    if (chosen.isEmpty() || onPort->generation != generation)
        return;
    onPort->tag = chosen;
    if (label)
        label->setText(onThePortText(chosen, onPort->note));
}

// Looks the note just read up among the registered transmitters' notes, on a thread of its
// own with its own connection: the window never waits on the server for it.
void lookUpNote(FeatureHost &host, logbook::Logbook &logbook, Dialogs &dialogs,
                const std::shared_ptr<OnThePort> &onPort, const QPointer<QLabel> &label,
                const QString &note)
{
    // Raised even for an empty note, so a lookup still under way for the previous note finds
    // itself outdated. The tag and the label are cleared for the same reason: the old name must
    // not stand beside a new note.
    const quint64 generation = ++onPort->generation;
    onPort->device = host.portIdentity().device;
    onPort->note = note.trimmed();
    onPort->tag.clear();
    if (label)
        label->clear();
    if (onPort->note.isEmpty())
        return;
    logbook::LogbookSettings where = logbook.settings();
    where.localPath = logbook.localPath();
    const QString wanted = onPort->note;
    QPointer<QWidget> window(host.hostWindow());
    QThread *worker =
        QThread::create([where, wanted, window, &host, &dialogs, onPort, generation, label] {
            // The worker uses only its copies of the settings and the note. The shared state, the
            // host and the dialogs are left to the posted call on the main thread.
            const RegisterRead read = readIdentitiesFromLogbook(where);
            const QStringList tags = transmittersWithNote(IdentityBook(read.changes), wanted);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [window, &host, &dialogs, onPort, generation, tags, label] {
                    // The window is tested first: only while it exists are the host and the
                    // dialogs used.
                    if (!window || onPort->generation != generation)
                        return;
                    nameOnPort(host, dialogs, onPort, generation, tags, label);
                    // The note the last lookup was for (the tests wait on it).
                    if (label)
                        label->setProperty("lookedUp", onPort->note);
                },
                Qt::QueuedConnection);
        });
    logbook::startBeside(worker, QThread::LowPriority);
}

} // namespace

// Adds the menu item, the lookup of notes read on the port and the overdue count. Without a status
// line the first two still work, and the count is skipped. The host, logbook and dialogs are kept
// by reference in callbacks, so they must live as long as the main window.
void installTransmitterRegister(FeatureHost &host, QStatusBar *statusLine,
                                logbook::Logbook &logbook, Dialogs &dialogs)
{
    // Held on the heap because the menu action needs it after this function returns; it is freed
    // with the main window. The inner pointer turns null when the register window is closed and
    // deleted, and the next choice of the menu item then builds a new one.
    auto *window = new QPointer<RegisterWindow>;
    QObject::connect(host.hostWindow(), &QObject::destroyed, [window] { delete window; });
    // The transmitter of the note last read in the main window, shared with the register
    // window, which selects it.
    auto onPort = std::make_shared<OnThePort>();
    QLabel *portLabel = nullptr;
    if (statusLine) {
        portLabel = new QLabel(statusLine);
        portLabel->setObjectName(QStringLiteral("registerOnPort"));
        statusLine->addPermanentWidget(portLabel);
    }
    host.whenNoteRead([&host, &logbook, &dialogs, onPort,
                       label = QPointer<QLabel>(portLabel)](const QString &note) {
        lookUpNote(host, logbook, dialogs, onPort, label, note);
    });
    host.fileMenu()->addAction(
        QStringLiteral("&Převodníky…"), host.hostWindow(),
        [&host, &logbook, &dialogs, window, onPort] {
            // A new window reads the register by itself and then follows the port, as it has no
            // key yet. One already open is told to do the same through refresh(true).
            if (!*window) {
                *window = new RegisterWindow(logbook, dialogs, host.hostWindow());
                (*window)->setAttribute(Qt::WA_DeleteOnClose);
                (*window)->noteOnWire = [&host] {
                    return host.transmitterMemory().note(host.portIdentity().device);
                };
                (*window)->tagTyped = [&host] { return host.transmitterTag(); };
                (*window)->knownOnWire = [&host, onPort](const QString &note) {
                    // Empty when the port or the note differs from the one looked up, which makes
                    // the window ask for itself.
                    return onPort->fits(host.portIdentity().device, note) ? onPort->tag : QString();
                };
                (*window)->chosenOnWire = [&host, onPort](const QString &note, const QString &tag) {
                    // Kept only while the main window still has that note on that port; a late
                    // answer must not name a different transmitter.
                    if (onPort->fits(host.portIdentity().device, note))
                        onPort->tag = tag;
                };
            } else {
                (*window)->refresh(true);
            }
            (*window)->show();
            (*window)->raise();
            (*window)->activateWindow();
        });
    if (!statusLine)
        return;

    // The overdue count in the status line, read by a thread of its own with its own
    // connection: the window never waits on the server for it.
    auto *label = new QLabel(statusLine);
    label->setObjectName(QStringLiteral("registerOverdue"));
    statusLine->addPermanentWidget(label);
    const std::unique_ptr<QSettings> settings = openToolSettings();
    const RegisterSettings reg = RegisterSettings::load(*settings);
    // With the notice switched off, the label is there but stays empty, and no read is started.
    if (!reg.overdueNotice)
        return;
    // The day of the last message is compared as text in ISO form, so a missing setting simply
    // counts as not told today.
    const bool toldToday = settings->value(QStringLiteral("Register/LastNotice")).toString() ==
                           QDate::currentDate().toString(Qt::ISODate);
    logbook::LogbookSettings where = logbook.settings();
    where.localPath = logbook.localPath();
    QPointer<QLabel> target(label);
    QThread *worker = QThread::create([where, reg, target, toldToday, &dialogs, &host] {
        const RegisterRead read = readFromLogbook(where, reg, true, {}, QDate::currentDate());
        // A logbook that cannot be opened is passed over without a message here; the register
        // window reports it when it is opened.
        if (!read.problem.isEmpty())
            return;
        const bool incomplete = read.possiblyIncomplete;
        const Register &r = read.reg;
        const int overdue = r.overdueCount();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, overdue, incomplete, toldToday, &dialogs, &host] {
                if (!target || overdue == 0)
                    return;
                const QString text = overdueText(overdue) +
                                     (incomplete ? QStringLiteral(" (možná neúplné)") : QString());
                // The label shows the count at every start. Only the message after it is limited
                // to once a day.
                target->setText(text);
                if (toldToday)
                    return;
                const std::unique_ptr<QSettings> s = openToolSettings();
                // Noted before the message is shown, since that may wait for a running operation;
                // a start in the meantime does not tell it twice.
                s->setValue(QStringLiteral("Register/LastNotice"),
                            QDate::currentDate().toString(Qt::ISODate));
                tellWhenIdle(host, dialogs, text, target);
            },
            Qt::QueuedConnection);
    });
    logbook::startBeside(worker, QThread::LowPriority);
}

} // namespace tk4::registry
