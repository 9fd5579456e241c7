/*
 * Ties a fixed set of COM choices to serial devices and asks the listed ports whether a TK4
 * answers. currentRows builds the list from the catalog and the devices set for the choices, and
 * refreshPorts hands it to showRows when it differs from m_rows. Table row r stands for m_rows[r],
 * and the other methods rely on that to get from a cell to its device. Scan results are kept by
 * device name in m_scanResults, so they survive a rebuild of the table. onOk stores the choice,
 * assign stores the device behind a choice, and both the tool tips and the rows have to be read
 * again after that.
 */
#include "portwindow.h"

#include "networkaddress.h"
#include "portmapping.h"
#include "radiogroup.h"
#include "ui_portwindow.h"
#include "windows1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>

namespace tk4 {

namespace {
// This spelling goes into the settings: index 0 gives "Com1". The texts in the window use
// capitals, "COM1".
QString choiceName(int index)
{
    return QStringLiteral("Com%1").arg(index + 1);
}

#ifndef Q_OS_WIN
// Resolves all links in the path. The result is empty when nothing exists there, so callers must
// test for that before comparing, or two missing devices would look the same.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}
#endif

// The start of the note as the main window shows it: Windows-1250, without the blanks and
// zero bytes that fill its end.
QString noteStart(const QByteArray &bytes)
{
    QString text = decodeWindows1250(bytes);
    // Zero bytes and blanks can be mixed at the end, so both are tested at each step; a plain trim
    // would stop at the first zero.
    while (!text.isEmpty() && (text.back() == QChar(0) || text.back().isSpace()))
        text.chop(1);
    // Control characters left inside the text become one blank each, which keeps the note on one
    // line of the table: "AB", CR, LF, "CD" turns into "AB", two blanks, "CD".
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

// Gives the brief text for a table cell; showScanResult puts the longer detail in the tool tip.
// None and Other fall through to the general wording. There is no default label, so a compiler
// that checks switches can point out a new enumerator.
QString shortCause(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::NotFound:
        return QStringLiteral("nejde otevřít: neexistuje");
    case OpenFailure::AccessDenied:
        return QStringLiteral("nejde otevřít: přístup odepřen");
    case OpenFailure::Busy:
        return QStringLiteral("nejde otevřít: používá jiný program");
    case OpenFailure::NotSerial:
        return QStringLiteral("nejde otevřít: není sériový port");
    case OpenFailure::LineSettingsRefused:
        return QStringLiteral("nejde otevřít: neumí 8O1");
    case OpenFailure::HostNotFound:
        return QStringLiteral("nejde otevřít: neznámý počítač");
    case OpenFailure::ConnectionRefused:
        return QStringLiteral("nejde otevřít: spojení odmítnuto");
    case OpenFailure::ServerTimedOut:
        return QStringLiteral("nejde otevřít: server neodpovídá");
    case OpenFailure::ServerClosed:
        return QStringLiteral("nejde otevřít: server ukončil spojení");
    case OpenFailure::None:
    case OpenFailure::Other:
        break;
    }
    return QStringLiteral("nejde otevřít");
}

// The widest a column of the list grows to fit its text; the rest is in the tool tip.
constexpr int MaxColumnWidth = 240;
} // namespace

PortWindow::PortWindow(Dialogs *dialogs, DeviceLink *link, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_ui(new Ui::PortWindow),
      m_link(link), m_dialogs(dialogs)
{
    // The form has to be set up first: the public pointers filled below refer to widgets that this
    // call creates.
    m_ui->setupUi(this);
    portChoiceGroup = m_ui->portChoiceGroup;
    okButton = m_ui->okButton;
    PortTable = m_ui->PortTable;
    DevicePath = m_ui->DevicePath;
    AssignButton = m_ui->AssignButton;
    ScanButton = m_ui->ScanButton;
    StatusLabel = m_ui->StatusLabel;
    setFixedSize(size());
    // The choice keeps its narrow frame; tight margins leave its items room for "COM8".
    portChoiceGroup->layout()->setContentsMargins(4, 2, 0, 2);

    // The link keeps a callback that captures this window, so it may ask for the choice only while
    // the window exists. The answer is -1 when nothing is selected.
    m_link->setPortChoice([this] { return portChoiceGroup->itemIndex(); });
    m_busy = [this] { return m_link->isBusy(); };

    QHeaderView *header = PortTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PortTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

#ifdef Q_OS_WIN
    // A choice opens COM(k) as it is; there is no device to assign.
    DevicePath->hide();
    m_ui->DevicePathLabel->hide();
    AssignButton->hide();
#else
    m_ui->AssignNote->hide();
#endif

    connect(okButton, &QPushButton::clicked, this, &PortWindow::onOk);
    connect(AssignButton, &QPushButton::clicked, this, &PortWindow::onAssign);
    connect(ScanButton, &QPushButton::clicked, this, &PortWindow::onScan);
    connect(PortTable, &QTableWidget::itemSelectionChanged, this, &PortWindow::onRowChosen);
    // On Windows the double click selects a choice. Elsewhere it assigns the text in DevicePath,
    // which onRowChosen fills in when the selection changes.
    connect(PortTable, &QTableWidget::itemDoubleClicked, this, [this] {
#ifdef Q_OS_WIN
        // COM(k) for k up to 8 is the choice of the same number.
        const QString device = selectedDevice();
        bool ok = false;
        // The digits after "COM" are one above the index: "COM7" gives 7 and selects index 6. A
        // name without a number, or a number above PortChoiceCount, leaves the choice as it is.
        const int number = device.mid(3).toInt(&ok);
        if (device.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && ok && number >= 1 &&
            number <= PortChoiceCount)
            portChoiceGroup->setItemIndex(number - 1);
#else
        onAssign();
#endif
    });
    DevicePath->installEventFilter(this);

    // The result is stored before it is shown, so that a refresh which rebuilds the table during
    // the scan can put it back. A device that has left the list meanwhile keeps its result in the
    // hash without a row.
    connect(&m_scan, &TransmitterScan::portFinished, this, [this](const ScanResult &result) {
        m_scanResults.insert(result.device, result);
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row].entry.device == result.device)
                showScanResult(row, result);
        }
        fitColumns();
    });
    connect(&m_scan, &TransmitterScan::finished, this, &PortWindow::onScanFinished);

    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PortWindow::refreshPorts);

    restoreStoredChoice();
}

// Defined here, where Ui::PortWindow is a complete type, because the unique_ptr has to delete it.
PortWindow::~PortWindow() = default;

// The catalog is read at once and again at every timer tick, so it must stay alive for as long as
// it is set here.
void PortWindow::setPortCatalog(const SerialPortCatalog *catalog)
{
    m_catalog = catalog ? catalog : &m_systemCatalog;
    refreshPorts();
}

// An empty function restores the query on the link, which keeps m_busy callable.
void PortWindow::setBusyQuery(std::function<bool()> busy)
{
    m_busy = busy ? std::move(busy) : [this] { return m_link->isBusy(); };
}

void PortWindow::restoreStoredChoice()
{
    portChoiceGroup->setItemIndex(0);
    const auto settings = openToolSettings();
#ifndef Q_OS_WIN
    // The registry creates the key on opening it; the settings file is made to match.
    const QString file = settings->fileName();
    // Only a missing file is opened, because WriteOnly would empty an existing one. The directory
    // comes first, as opening a file does not create it.
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
#endif
    const StoredPortChoice stored = storedPortChoice(*settings);
    portChoiceGroup->setItemIndex(stored.index);
    if (stored.unusable) {
        // Told once the windows are up; the stored value stays until "OK" writes a choice.
        QTimer::singleShot(0, this, [this, problem = storedPortChoiceProblem(stored)] {
            // The text was built when the timer was set and is held by the lambda, since `stored`
            // is gone by now. With the window as context object, the message is dropped if the
            // window is destroyed first.
            m_dialogs->showMessage(problem);
        });
    }
    // The starting point for onOk, which writes the settings when the choice differs from this.
    savedChoiceIndex = static_cast<quint16>(portChoiceGroup->itemIndex());

    updateToolTips();
}

// Reads the device of each choice anew, so it has to run after every change of the mapping. The
// group must hold at least PortChoiceCount buttons.
void PortWindow::updateToolTips()
{
    for (int i = 0; i < PortChoiceCount; ++i)
        portChoiceGroup->button(i)->setToolTip(portDevice(i));
}

void PortWindow::onOk()
{
    const int index = portChoiceGroup->itemIndex();
    // An unchanged choice writes nothing, so a stored value that could not be used survives until
    // another choice is confirmed. Going from index 0 to index 2 stores "Com3".
    if (index != savedChoiceIndex) {
        savedChoiceIndex = static_cast<quint16>(index);
        savedChoiceName = choiceName(index);
        const auto settings = openToolSettings();
        settings->setValue(QStringLiteral("ComPort"), savedChoiceName);
        // A failed write is not reported: the choice stays in force for this run.
        settings->sync();
    }
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    hide();
}

// Works in two passes: one row for each port of the catalog, then each choice is attached to the
// row it opens or gets a new one. It changes nothing in the window, which lets refreshPorts
// compare the result with the rows on show.
QList<PortWindow::PortRow> PortWindow::currentRows() const
{
    QList<PortRow> rows;
#ifndef Q_OS_WIN
    // Runs parallel to `rows`: whoever appends a row must append an entry here too, or the
    // comparison by index below would match the wrong device.
    QStringList targets; // canonical path of each row's device
#endif
    for (const SerialPortEntry &e : m_catalog->ports()) {
        PortRow row;
        row.entry = e;
        rows << row;
#ifndef Q_OS_WIN
        targets << canonical(e.device);
#endif
    }

    // Which choice opens which row; a device set for a choice that the list lacks gets a row
    // of its own.
#ifndef Q_OS_WIN
    const auto settings = openToolSettings();
#endif
    for (int k = 0; k < PortChoiceCount; ++k) {
        const QString device = portDevice(k);
        int found = -1;
        if (isNetworkPortName(device)) {
            // A serial server on the network: a row of its own, shared by the choices that
            // name the same server port.
            const auto address = parseNetworkPortName(device);
            for (int r = 0; r < rows.size() && found < 0; ++r) {
                // The first choice that names a server port creates the row and later ones with
                // the same text find it, so choices 2 and 5 on one server end up as "COM2, COM5".
                if (rows[r].fromSettings && rows[r].entry.device == device)
                    found = r;
            }
            if (found < 0) {
                PortRow row;
                row.entry.device = device;
                row.fromSettings = true;
                // A name that looks like a network port but cannot be parsed still gets its row,
                // with a description that says so.
                row.entry.description = !address ? QStringLiteral("chybný síťový port")
                                        : address->mode == NetworkPortAddress::Mode::Rfc2217
                                            ? QStringLiteral("síťový port (RFC 2217)")
                                            : QStringLiteral("síťový port (TCP)");
                rows << row;
#ifndef Q_OS_WIN
                // A network port has no path in the file system; the empty entry keeps the indexes
                // in step and never matches.
                targets << QString();
#endif
                found = int(rows.size()) - 1;
            }
        }
#ifdef Q_OS_WIN
        // Windows port names do not depend on case. For a network port `found` is already set, so
        // the loop does not run.
        for (int r = 0; r < rows.size() && found < 0; ++r) {
            if (QString::compare(device, rows[r].entry.device, Qt::CaseInsensitive) == 0)
                found = r;
        }
#else
        const QString target = canonical(device);
        for (int r = 0; r < rows.size() && found < 0; ++r) {
            const SerialPortEntry &e = rows[r].entry;
            // A device matches by its listed name, by its stable name, or by leading to the same
            // file: a link that points to /dev/ttyUSB0 belongs to the row of /dev/ttyUSB0.
            if (device == e.device || (!e.stableName.isEmpty() && device == e.stableName) ||
                (!target.isEmpty() && target == targets[r]))
                found = r;
        }
        // Only a device stored explicitly for the choice gets a row of its own. A choice without
        // such an entry stays out of the list when no port matches it.
        if (found < 0 && settings->contains(QStringLiteral("Devices/Com%1").arg(k + 1))) {
            PortRow row;
            row.entry.device = device;
            row.fromSettings = true;
            // A missing path stays listed, and showRows draws it in the disabled colour. Network
            // rows are not checked and keep the default, present.
            row.present = QFileInfo::exists(device);
            row.entry.description = row.present ? QStringLiteral("cesta z nastavení")
                                                : QStringLiteral("nenalezeno (odpojeno?)");
            rows << row;
            targets << target;
            found = int(rows.size()) - 1;
        }
#endif
        // The choices come in rising order, which gives "COM1, COM3". onScanFinished splits the
        // text at the same separator, so the two must change together.
        if (found >= 0) {
            QString &choices = rows[found].choices;
            if (!choices.isEmpty())
                choices += QStringLiteral(", ");
            choices += QStringLiteral("COM%1").arg(k + 1);
        }
    }
    return rows;
}

void PortWindow::refreshPorts()
{
    const QList<PortRow> rows = currentRows();
    // Rows are compared by value in all their fields; without this test every timer tick would
    // build all the table items again.
    if (rows != m_rows)
        showRows(rows);
}

QString PortWindow::selectedDevice() const
{
    const QList<QTableWidgetItem *> selected = PortTable->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = selected.first()->row();
    return row < m_rows.size() ? m_rows[row].entry.device : QString();
}

void PortWindow::showRows(const QList<PortRow> &rows)
{
    // Has to be read before m_rows is replaced, because selectedDevice looks the selected row up
    // in the old list.
    const QString keep = selectedDevice();
    // Clearing and selecting again would otherwise trigger onRowChosen, and a refresh would
    // overwrite a path the user is typing.
    const QSignalBlocker blocker(PortTable->selectionModel());
    m_rows = rows;
    PortTable->clearContents();
    PortTable->setRowCount(int(rows.size()));
    int selectRow = -1;
    for (int r = 0; r < rows.size(); ++r) {
        const PortRow &row = rows[r];
        const SerialPortEntry &e = row.entry;
        // The order must follow the Column enumeration. The empty second cell is Tk4Column, which
        // showScanResult fills.
        const QString cells[] = {e.device,       QString(),      row.choices, e.description,
                                 e.manufacturer, e.serialNumber, e.usbId,     e.stableName};
        for (int c = 0; c < int(std::size(cells)); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            if (!row.present)
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            PortTable->setItem(r, c, item);
        }
        // Puts back what the scan found for this device. It has to follow the loop above, since
        // showScanResult writes into an existing item.
        if (const auto it = m_scanResults.constFind(e.device); it != m_scanResults.constEnd())
            showScanResult(r, *it);
        // The selection follows the device, not the row number: when a port above it disappears,
        // the selected device moves up a row and stays selected.
        if (!keep.isEmpty() && e.device == keep)
            selectRow = r;
    }
    if (selectRow >= 0)
        PortTable->selectRow(selectRow);
    else
        PortTable->clearSelection();

    fitColumns();
}

void PortWindow::fitColumns()
{
    PortTable->resizeColumnsToContents();
    QHeaderView *header = PortTable->horizontalHeader();
    // The last column is left out because it stretches over the remaining width. A column that
    // needs 400 pixels is cut to 240, one that needs 90 keeps 90.
    for (int c = 0; c < PortTable->columnCount() - 1; ++c)
        header->resizeSection(c, qMin(header->sectionSize(c), MaxColumnWidth));
}

void PortWindow::showScanResult(int row, const ScanResult &result)
{
    QTableWidgetItem *item = PortTable->item(row, Tk4Column);
    if (!item)
        return;
    QString text;
    QString tip;
    // Starts from the table's plain font each time, so a row that was bold after an answer loses
    // the bold when a new scan marks it as pending.
    QFont font = PortTable->font();
    switch (result.outcome) {
    case ScanResult::Outcome::Pending:
        text = QStringLiteral("zkouším…");
        break;
    case ScanResult::Outcome::Answered: {
        const QString note = noteStart(result.note);
        text = note.isEmpty() ? QStringLiteral("ano") : QStringLiteral("ano: „%1“").arg(note);
        tip = QStringLiteral("TK4 odpověděl; poznámka začíná: „%1“").arg(note);
        font.setBold(true);
        break;
    }
    case ScanResult::Outcome::NoAnswer:
        text = QStringLiteral("ne (bez odpovědi)");
        break;
    case ScanResult::Outcome::BadAnswer:
        text = QStringLiteral("ne (%1)").arg(result.detail);
        break;
    case ScanResult::Outcome::CannotOpen:
        text = shortCause(result.failure);
        tip = result.detail;
        break;
    case ScanResult::Outcome::Lost:
        text = QStringLiteral("port zmizel");
        tip = result.detail;
        break;
    }
    item->setText(text);
    // Outcomes without a detail repeat the cell text as tool tip, so a text cut off by the column
    // width can still be read.
    item->setToolTip(tip.isEmpty() ? text : tip);
    item->setFont(font);
}

void PortWindow::onRowChosen()
{
    const QList<QTableWidgetItem *> selected = PortTable->selectedItems();
    // Losing the selection leaves the path as it stands.
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    if (row >= m_rows.size())
        return;
    const SerialPortEntry &e = m_rows[row].entry;
    // The by-id name finds the same adapter again whatever ttyUSB number it gets next time.
    DevicePath->setText(e.stableName.isEmpty() ? e.device : e.stableName);
}

void PortWindow::onAssign()
{
    assign(DevicePath->text().trimmed());
}

// Stores `path` as the device of the selected choice. A path that matches no row is stored as
// given, which allows devices the catalog does not list.
void PortWindow::assign(const QString &path)
{
    const int index = portChoiceGroup->itemIndex();
    if (index < 0) {
        m_dialogs->showMessage(
            QStringLiteral("Vyberte vlevo volbu COM, ke které se má port přiřadit."));
        return;
    }
    QString device = path;
    // A listed adapter is kept under its stable name rather than its ttyUSB number.
    for (const PortRow &row : std::as_const(m_rows)) {
        if (!row.entry.stableName.isEmpty() && device == row.entry.device)
            device = row.entry.stableName;
    }
    QString error;
    // On failure the path field, the tool tips and the list stay as they were, in line with the
    // settings.
    if (!storePortDevice(index, device, &error)) {
        m_dialogs->showMessage(error);
        return;
    }
    DevicePath->setText(device);
    // Both calls read the mapping that was just stored; refreshPorts moves the choice's name to
    // its new row.
    updateToolTips();
    refreshPorts();
    StatusLabel->setText(QStringLiteral("COM%1 teď otevírá %2.").arg(index + 1).arg(device));
}

void PortWindow::onScan()
{
    if (m_scan.isRunning())
        return;
    if (m_busy && m_busy()) {
        m_dialogs->showMessage(QStringLiteral("Převodník teď nelze hledat: probíhá komunikace. "
                                              "Počkejte, až skončí, a zkuste to znovu."));
        return;
    }
    // Read now rather than at the last timer tick, so the scan gets the ports that are present at
    // this moment.
    refreshPorts();
    QStringList devices;
    for (const PortRow &row : std::as_const(m_rows))
        devices << row.entry.device;
    if (devices.isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("V počítači není žádný sériový port. Připojte "
                                              "USB adaptér převodníku a zkuste to znovu."));
        return;
    }
    // The link keeps its port open between exchanges; it opens it again at its next attempt.
    m_link->serialPort->close();
    m_scanResults.clear();
    // When the scan does not start, the button stays enabled and scanRunningChanged is not
    // emitted.
    if (!m_scan.start(devices))
        return;
    // The pending state goes into the hash as well as into the table, so that a refresh during the
    // scan shows it again.
    for (int r = 0; r < m_rows.size(); ++r) {
        ScanResult pending;
        pending.device = m_rows[r].entry.device;
        m_scanResults.insert(pending.device, pending);
        showScanResult(r, pending);
    }
    fitColumns();
    ScanButton->setEnabled(false);
    // Czech needs three forms of the noun: 1 port, 2 to 4 porty, 5 and more portů.
    StatusLabel->setText(QStringLiteral("Zkouším %1 %2…")
                             .arg(devices.size())
                             .arg(devices.size() == 1  ? QStringLiteral("port")
                                  : devices.size() < 5 ? QStringLiteral("porty")
                                                       : QStringLiteral("portů")));
    emit scanRunningChanged(true);
}

void PortWindow::onScanFinished(const QList<ScanResult> &results)
{
    ScanButton->setEnabled(true);
    QStringList answered;
    QStringList causes;
    QString firstAnswer;
    for (const ScanResult &r : results) {
        if (r.outcome == ScanResult::Outcome::Answered) {
            const QString note = noteStart(r.note);
            answered << (note.isEmpty() ? r.device
                                        : QStringLiteral("%1 („%2“)").arg(r.device, note));
            // The first port that answered, in the order of the results, is the one selected and
            // explained below.
            if (firstAnswer.isEmpty())
                firstAnswer = r.device;
        } else if (r.outcome == ScanResult::Outcome::CannotOpen ||
                   r.outcome == ScanResult::Outcome::Lost) {
            // Ports that opened but gave no answer or a bad one are not collected here, as their
            // cells already say what happened.
            causes << r.detail;
        }
    }
    if (!answered.isEmpty()) {
        QString choices; // of the first answering port
        for (int r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].entry.device == firstAnswer) {
                // Selecting the row also runs onRowChosen when the selection changes, which puts
                // the device into the path field ready to be assigned.
                PortTable->selectRow(r);
                choices = m_rows[r].choices;
                break;
            }
        }
#ifdef Q_OS_WIN
        QString next = QStringLiteral("Vyberte vlevo volbu se stejným číslem COM.");
#else
        QString next =
            QStringLiteral("Vyberte vlevo volbu COM a stiskněte „Přiřadit k vybranému COM“.");
#endif
        // Takes the first of the choices that open the port: "COM1, COM3" gives "COM1". If there
        // is none, the general advice above stays.
        const QString choice = choices.section(QStringLiteral(", "), 0, 0);
        if (!choice.isEmpty())
            next =
                QStringLiteral("Otevírá ho volba %1: vyberte ji vlevo a stiskněte OK.").arg(choice);
        StatusLabel->setText(QStringLiteral("TK4 odpověděl na %1. %2")
                                 .arg(answered.join(QStringLiteral(", ")), next));
    } else {
        StatusLabel->setText(QStringLiteral("Na žádném portu neodpověděl TK4. Je převodník "
                                            "připojen a napájen?"));
    }
    // Ends what onScan announced with true. It comes before the message, so listeners do not have
    // to wait for the user.
    emit scanRunningChanged(false);
    // Without an answer, a port that would not open is the likeliest reason: say why.
    if (answered.isEmpty() && !causes.isEmpty()) {
        // Several ports can fail with the same text, which is then shown once.
        causes.removeDuplicates();
        m_dialogs->showMessage(QStringLiteral("Převodník nenalezen.\n\n") +
                               causes.join(QStringLiteral("\n\n")));
    }
}

bool PortWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the path assigns it rather than pressing the window's default button "OK".
    if (watched == DevicePath && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            onAssign();
            // Returning true ends the handling here, so the key reaches neither the field nor the
            // dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PortWindow::showEvent(QShowEvent *event)
{
    // Device paths may have been set up since the window was made.
    updateToolTips();
    refreshPorts();
    m_refreshTimer.start();
    // Centres the window at every showing by subtracting its own centre: in an area of 1920 by
    // 1040 a window of 600 by 400 is moved to (959 - 299, 519 - 199) = (660, 320).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void PortWindow::hideEvent(QHideEvent *event)
{
    // Only the refresh stops with the window; a running scan goes on and still reports its
    // results.
    m_refreshTimer.stop();
    QDialog::hideEvent(event);
}

} // namespace tk4
