#include "mainwindow.h"

#include "windowplacement.h"

#include "devicelink.h"
#include "dialogs.h"
#include "numbertext.h"
#include "portwindow.h"
#include "trendwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>

namespace tk4 {

namespace {
const QString WrongEntry = QStringLiteral("Špatně zadaná hodnota.");
const QString WrongNumber = QStringLiteral("Špatný číselný formát.");
constexpr float MicroPerUnit = 1000000.0f;
} // namespace

MainWindow::OperationLock::OperationLock(MainWindow *form, bool lockButtons)
    : m_form(form), m_unlock(lockButtons)
{
    ++m_form->m_operationDepth;
    if (lockButtons)
        m_form->lockButtons();
}

MainWindow::OperationLock::~OperationLock()
{
    --m_form->m_operationDepth;
    if (m_unlock)
        m_form->unlockButtons();
    if (m_form->m_operationDepth == 0 && !m_form->m_waitingMessages.isEmpty())
        QTimer::singleShot(0, m_form, &MainWindow::showWaitingMessages);
    if (m_form->m_operationDepth == 0 && m_form->m_closeWanted) {
        // The close asked for during the operation, now that its sequence is complete.
        QTimer::singleShot(0, m_form, &QWidget::close);
    }
}

void MainWindow::showWhenFree(const QString &text)
{
    m_waitingMessages << text;
    QTimer::singleShot(0, this, &MainWindow::showWaitingMessages);
}

void MainWindow::showWaitingMessages()
{
    // An operation's end calls again; so does the close of a box that is open now.
    if (m_showingWaiting || isOperationRunning())
        return;
    // A message box open now (a long-lived modal window such as a wizard does not hold it).
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        const auto once = Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection);
        connect(box, &QDialog::finished, this, &MainWindow::showWaitingMessages, once);
        connect(box, &QObject::destroyed, this, &MainWindow::showWaitingMessages, once);
        return;
    }
    m_showingWaiting = true;
    while (!m_waitingMessages.isEmpty() && !isOperationRunning())
        m_dialogs->showMessage(m_waitingMessages.takeFirst());
    m_showingWaiting = false;
}

void MainWindow::WindowFeedback::showMessage(const QString &text)
{
    m_form->m_dialogs->showMessage(text);
}

bool MainWindow::WindowFeedback::confirm(const QString &text)
{
    return m_form->m_dialogs->confirm(text);
}

void MainWindow::WindowFeedback::setProgress(int percent)
{
    setBarValue(m_form->transferBar, percent);
}

void MainWindow::setBarValue(QProgressBar *bar, int value)
{
    // A progress bar repaints itself at once on every new value, a full paint and flush of
    // the window's surface each time; left to the event loop, the repaint joins the others.
    if (bar->value() == value)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

MainWindow::MainWindow(Dialogs *dialogs, QWidget *parent) : QWidget(parent), m_dialogs(dialogs)
{
    setupUi(this);
    setUpControls();
}

MainWindow::~MainWindow()
{
    m_trend.reset(); // before the series it shows
}

void MainWindow::setUpControls()
{
    repeatTimer.setInterval(5000);
    // The 5 s beat to the millisecond: a coarse timer may fire up to 5 % early (4.75 s).
    repeatTimer.setTimerType(Qt::PreciseTimer);
    versionLabel->setText(
        QStringLiteral("TK4_KONF %1").arg(QCoreApplication::applicationVersion()).trimmed());

    connect(communicationButton, &QPushButton::clicked, this, &MainWindow::onCommunication);
    connect(informationButton, &QPushButton::clicked, this, &MainWindow::onInformation);
    connect(readConductivityButton, &QPushButton::clicked, this, &MainWindow::onReadConductivity);
    connect(startRepeatButton, &QPushButton::clicked, this, &MainWindow::onStartRepeat);
    connect(stopRepeatButton, &QPushButton::clicked, this, &MainWindow::onStopRepeat);
    connect(&repeatTimer, &QTimer::timeout, this, &MainWindow::onRepeatTick);
    connect(readProbeConstantButton, &QPushButton::clicked, this, &MainWindow::onReadProbeConstant);
    connect(writeProbeConstantButton, &QPushButton::clicked, this,
            &MainWindow::onWriteProbeConstant);
    connect(readLiquidCoefficientButton, &QPushButton::clicked, this,
            &MainWindow::onReadLiquidCoefficient);
    connect(writeLiquidCoefficientButton, &QPushButton::clicked, this,
            &MainWindow::onWriteLiquidCoefficient);
    connect(measureZeroButton, &QPushButton::clicked, this, &MainWindow::onMeasureZero);
    connect(storeZeroButton, &QPushButton::clicked, this, &MainWindow::onStoreZero);
    connect(clearZeroCalibrationButton, &QPushButton::clicked, this,
            &MainWindow::onClearZeroCalibration);
    connect(readConfigurationButton, &QPushButton::clicked, this, &MainWindow::onReadConfiguration);
    connect(writeConfigurationButton, &QPushButton::clicked, this,
            &MainWindow::onWriteConfiguration);
    connect(readComparatorButton, &QPushButton::clicked, this, &MainWindow::onReadComparator);
    connect(writeComparatorButton, &QPushButton::clicked, this, &MainWindow::onWriteComparator);
    connect(writePolarizationButton, &QPushButton::clicked, this, &MainWindow::onWritePolarization);
    connect(readPolarizationButton, &QPushButton::clicked, this, &MainWindow::onReadPolarization);
    connect(readNoteButton, &QPushButton::clicked, this, &MainWindow::onReadNote);
    connect(writeNoteButton, &QPushButton::clicked, this, &MainWindow::onWriteNote);

    createMenus();

    // The transfer bars change at every exchange and the buttons are locked and unlocked at
    // every operation; painted over their own background, they need no repaint of the group
    // boxes behind them.
    for (QProgressBar *bar : {transferBar, transferByteBar})
        bar->setAutoFillBackground(true);
    for (QPushButton *b : lockedButtons())
        b->setAutoFillBackground(true);

    // OnExit: the checks run when the focus leaves an edit for another control of the window.
    for (QLineEdit *edit :
         {probeConstantEdit, liquidCoefficientEdit, rangeStartEdit, rangeEndEdit, zeroValueEdit,
          switchOnLimitEdit, switchOffLimitEdit, switchOnDelayEdit, switchOffDelayEdit})
        edit->installEventFilter(this);
    // Alt alone gives the menu bar the keyboard: where the focus goes from there tells
    // whether a number edit was left.
    m_menuBar->installEventFilter(this);
}

void MainWindow::createMenus()
{
    m_menuBar = new QMenuBar(this);
    m_fileMenu = m_menuBar->addMenu(QStringLiteral("&Soubor"));
    m_measurementMenu = m_menuBar->addMenu(QStringLiteral("&Měření"));
    m_toolsMenu = m_menuBar->addMenu(QStringLiteral("&Nástroje"));
    m_helpMenu = m_menuBar->addMenu(QStringLiteral("N&ápověda"));
    m_helpMenu->addAction(QStringLiteral("&Informace"), this, &MainWindow::onInformation);

    m_measurementMenu->addAction(QStringLiteral("&Graf"), this, &MainWindow::showTrend);
    m_measurementMenu->addAction(QStringLiteral("&Exportovat CSV…"), this, [this] {
        exportMeasurements(this, m_series, *m_csvFiles, *m_dialogs);
    });
    QAction *logAction = m_measurementMenu->addAction(QStringLiteral("&Zapisovat do souboru…"));
    logAction->setCheckable(true);
    connect(logAction, &QAction::triggered, this, [this, logAction] {
        if (m_log.isOpen())
            m_log.close();
        else
            startReadingLog(this, m_log, m_series, *m_csvFiles, *m_dialogs);
        logAction->setChecked(m_log.isOpen());
    });
    connect(&m_log, &ReadingLogFile::activeChanged, logAction, &QAction::setChecked);
    // A log that cannot be written stops; its one message comes once the reading is over and
    // the reading's own box, if any, is closed.
    connect(&m_log, &ReadingLogFile::writeFailed, this, &MainWindow::showWhenFree);
    // Above the groups, which keep their places below it.
    mainLayout->setMenuBar(m_menuBar);

    // Below the groups: a running reading log and its file, so that one left running is seen.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    mainLayout->addWidget(m_statusBar, mainLayout->rowCount(), 0, 1, mainLayout->columnCount());
    connect(&m_log, &ReadingLogFile::activeChanged, this, [this](bool active) {
        if (active)
            m_statusBar->showMessage(QStringLiteral("Měření se zapisují do souboru %1")
                                         .arg(QDir::toNativeSeparators(m_log.path())));
        else
            m_statusBar->clearMessage();
    });
}

void MainWindow::showTrend()
{
    if (!m_trend)
        m_trend = std::make_unique<TrendWindow>(m_series, this);
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

bool MainWindow::runOperation(const std::function<void()> &operation)
{
    if (!mayStart())
        return false;
    OperationLock lock(this);
    operation();
    return true;
}

void MainWindow::setWindows(DeviceLink *link, PortWindow *portWindow, QDialog *information)
{
    m_link = link;
    m_portWindow = portWindow;
    m_information = information;
    connect(m_link, &LinkProtocol::transferProgressChanged, this,
            [this](int value) { setBarValue(transferByteBar, value); });
    connect(m_link, &DeviceLink::AttemptFinished, attemptLabel,
            [this](int attempt) { attemptLabel->setText(QString::number(attempt)); });
    // Outside the locked set, but never to be started inside an exchange.
    connect(m_link, &DeviceLink::busyChanged, clearZeroCalibrationButton, [this](bool busy) {
        if (busy)
            disableKeepingFocus(clearZeroCalibrationButton);
        else
            clearZeroCalibrationButton->setEnabled(true);
    });
}

void MainWindow::resetProgress()
{
    setBarValue(transferBar, 0);
}

bool MainWindow::mayStart() const
{
    return !isOperationRunning() && !(m_link && m_link->isBusy());
}

bool MainWindow::showReading(QLineEdit *edit, float value, QString (*format)(float),
                             const QString &error)
{
    // The number formats write NAN or INF only for a value that is not finite, the scaled
    // value of a conductivity too (microsiemens beyond the single range).
    const QString text = format(value);
    if (text.contains(QLatin1String("INF")) || text.contains(QLatin1String("NAN"))) {
        edit->clear();
        m_dialogs->showMessage(error);
        return false;
    }
    edit->setText(text);
    return true;
}

QString MainWindow::readError()
{
    return QStringLiteral("špatně načtená hodnota z převodníku");
}

bool MainWindow::showConductivity(QLineEdit *edit, float siemens)
{
    return showReading(edit, siemens, [](float s) { return FormatConductivity(s); });
}

std::array<QPushButton *, 16> MainWindow::lockedButtons() const
{
    return {writePolarizationButton,
            readPolarizationButton,
            readConductivityButton,
            readProbeConstantButton,
            readConfigurationButton,
            startRepeatButton,
            measureZeroButton,
            writeProbeConstantButton,
            readLiquidCoefficientButton,
            writeLiquidCoefficientButton,
            writeConfigurationButton,
            storeZeroButton,
            readComparatorButton,
            writeComparatorButton,
            readNoteButton,
            writeNoteButton};
}

void MainWindow::disableKeepingFocus(QWidget *control)
{
    // Qt hands the focus of a control being disabled to the next one in the chain, which may
    // be an edit; leaving that edit later would run its check on a text the user never
    // entered. The control lets go of the focus first, and gets it back when it is enabled.
    if (control->window()->focusWidget() == control) {
        m_parkedFocus = control;
        control->clearFocus();
    }
    control->setEnabled(false);
}

void MainWindow::lockButtons()
{
    for (QPushButton *b : lockedButtons())
        disableKeepingFocus(b);
}

void MainWindow::unlockButtons()
{
    // The repeated reading holds the buttons while it waits for its tick; other operations
    // in between (clearing the calibration) leave them locked for it.
    if (m_awaitingTick)
        return;
    for (QPushButton *b : lockedButtons())
        b->setEnabled(true);
    if (m_parkedFocus && m_parkedFocus->isEnabled() && !window()->focusWidget())
        m_parkedFocus->setFocus(Qt::OtherFocusReason);
    m_parkedFocus = nullptr;
}

// "Komunikace": shows the port window, or brings it to the front.
void MainWindow::onCommunication()
{
    m_portWindow->show();
    m_portWindow->raise();
    m_portWindow->activateWindow();
}

// "Informace": shows the information window; the main window waits until it is closed.
void MainWindow::onInformation()
{
    if (m_information)
        m_information->exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isOperationRunning()) {
        // Cutting a sequence short could leave the transmitter stopped or half written.
        m_closeWanted = true;
        event->ignore();
        return;
    }
    repeatTimer.stop();
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window opens in the centre of the screen; later it stays where the user put it.
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched != m_menuBar)
        m_editLeftForMenuBar = nullptr; // back in the edit, or in another one
    if (event->type() != QEvent::FocusOut)
        return QWidget::eventFilter(watched, event);
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    // Another window taking the focus (a message box, a menu) is not leaving the edit.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return QWidget::eventFilter(watched, event);
    if (watched == m_menuBar) {
        // The focus already belongs to its new widget.
        numberEditLeftForMenu(QApplication::focusWidget());
    } else if (reason == Qt::MenuBarFocusReason) {
        // Nor is Alt, with which the menu bar takes the keyboard and gives it back to the
        // edit, unless the focus goes elsewhere from there.
        m_editLeftForMenuBar = qobject_cast<QLineEdit *>(watched);
    } else {
        m_editLeftForMenuBar = nullptr;
        runExitCheck(qobject_cast<QLineEdit *>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::numberEditLeftForMenu(QWidget *now)
{
    // The menu bar held the keyboard for a number edit and lets it go: back to the edit, it
    // was never left; to another control of the window (a click, Tab), it was.
    const QPointer<QLineEdit> edit = m_editLeftForMenuBar;
    m_editLeftForMenuBar = nullptr;
    if (edit && now != edit && now && now->window() == this)
        runExitCheck(edit);
}

void MainWindow::runExitCheck(QLineEdit *edit)
{
    if (edit == probeConstantEdit)
        checkProbeConstantEntry();
    else if (edit == liquidCoefficientEdit)
        checkLiquidCoefficientEntry();
    else if (edit == rangeStartEdit)
        checkRangeStartEntry();
    else if (edit == rangeEndEdit)
        checkRangeEndEntry();
    else if (edit == zeroValueEdit)
        checkZeroValueEntry();
    else if (edit == switchOnLimitEdit)
        checkSwitchOnLimitEntry();
    else if (edit == switchOffLimitEdit)
        checkSwitchOffLimitEntry();
    else if (edit == switchOnDelayEdit)
        checkSwitchOnDelayEntry();
    else if (edit == switchOffDelayEdit)
        checkSwitchOffDelayEntry();
}

void MainWindow::rejectEntry(QLineEdit *edit, const QString &message)
{
    // Leaving the edit for a write button checks it, and the write checks it again within
    // the same click: one message is enough for one entry.
    if (edit != m_justRejected) {
        m_justRejected = edit;
        m_dialogs->showMessage(message);
        QTimer::singleShot(0, this, [this] { m_justRejected = nullptr; });
    }
    edit->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::normalisingCheck(QLineEdit *edit, float &kept)
{
    if (edit->text().isEmpty())
        return true;
    QString text = edit->text();
    UpravaFormatu(text, DotSeparator);
    edit->setText(text);
    const auto value = parseReal(text);
    if (!value) {
        rejectEntry(edit, WrongEntry);
        return false;
    }
    kept = *value;
    return true;
}

template <typename Kept> bool MainWindow::microsiemensCheck(QLineEdit *edit, Kept &kept)
{
    if (edit->text().isEmpty())
        return true;
    const auto typed = parseReal(edit->text());
    if (!typed) {
        rejectEntry(edit, WrongNumber);
        return false;
    }
    // Microsiemens typed, siemens kept: the typed single divided by the single 1,000,000.
    kept = *typed / MicroPerUnit;
    return true;
}

bool MainWindow::plainIntegerCheck(QLineEdit *edit, quint8 &kept)
{
    if (edit->text().isEmpty())
        return true;
    const auto value = parseInteger(edit->text());
    if (!value) {
        rejectEntry(edit, WrongNumber);
        return false;
    }
    kept = static_cast<quint8>(*value & 0xFF); // no range check: the low eight bits
    return true;
}

// Probe constant entry: normalises the decimal separator, keeps the typed value.
bool MainWindow::checkProbeConstantEntry()
{
    return normalisingCheck(probeConstantEdit, m_kept.probeConstant);
}

// Liquid coefficient entry: normalises the decimal separator, keeps the typed value.
bool MainWindow::checkLiquidCoefficientEntry()
{
    return normalisingCheck(liquidCoefficientEdit, m_kept.liquidCoefficient);
}

// Range start entry: µS typed, siemens kept.
bool MainWindow::checkRangeStartEntry()
{
    return microsiemensCheck(rangeStartEdit, m_kept.rangeStartS);
}

// Range end entry: µS typed, siemens kept.
bool MainWindow::checkRangeEndEntry()
{
    return microsiemensCheck(rangeEndEdit, m_kept.rangeEndS);
}

// Zero calibration entry: µS typed, siemens kept.
bool MainWindow::checkZeroValueEntry()
{
    return microsiemensCheck(zeroValueEdit, m_kept.zeroValueS);
}

// Switch-on limit entry: µS typed, siemens kept.
bool MainWindow::checkSwitchOnLimitEntry()
{
    return microsiemensCheck(switchOnLimitEdit, m_kept.switchOnLimitS);
}

// Switch-off limit entry: µS typed, siemens kept.
bool MainWindow::checkSwitchOffLimitEntry()
{
    return microsiemensCheck(switchOffLimitEdit, m_kept.switchOffLimitS);
}

// Switch-on delay entry: whole seconds, the low eight bits kept.
bool MainWindow::checkSwitchOnDelayEntry()
{
    return plainIntegerCheck(switchOnDelayEdit, m_kept.switchOnDelayS);
}

// Switch-off delay entry: whole seconds, the low eight bits kept.
bool MainWindow::checkSwitchOffDelayEntry()
{
    return plainIntegerCheck(switchOffDelayEdit, m_kept.switchOffDelayS);
}

void MainWindow::setLogbook(logbook::Logbook *logbook, std::function<QString()> portText)
{
    m_logbook = logbook;
    m_portText = std::move(portText);
}

logbook::PortIdentity MainWindow::portIdentity() const
{
    logbook::PortIdentity id;
    id.device = m_link ? m_link->currentDevice() : QString();
    id.port = m_portText ? m_portText() : id.device;
    id.portById = logbook::portByIdName(id.device);
    return id;
}

QString MainWindow::transmitterName() const
{
    if (!m_transmitterTag.isEmpty())
        return m_transmitterTag;
    return m_memory.note(portIdentity().device);
}

std::unique_ptr<logbook::LoggedOperation>
MainWindow::startWrite(const QString &operation, const QString &group, const QJsonValue &written)
{
    const logbook::PortIdentity port = portIdentity();
    QJsonObject values;
    values.insert(group, written);
    return std::make_unique<logbook::LoggedOperation>(m_logbook, port, transmitterName(), operation,
                                                      values, m_memory.known(port.device, {group}));
}

bool MainWindow::refuseUnlogged(logbook::LoggedOperation &entry)
{
    if (!entry.refused())
        return false;
    const QString message = QStringLiteral("Záznam do servisního deníku nelze uložit. Deník je "
                                           "povinný, zápis se proto nespustil.");
    entry.finish(logbook::Outcome::Cancelled, message);
    m_dialogs->showMessage(message + QLatin1Char('\n') + m_logbook->problem());
    return true;
}

void MainWindow::finishWrite(logbook::LoggedOperation &entry, const FunctionFailure &failure,
                             const QString &group, const QJsonValue &written)
{
    entry.finish(failure);
    if (!failure.failed()) {
        const QString device = portIdentity().device;
        if (group == logbook::group::Note)
            m_memory.rememberNote(device,
                                  written.toObject().value(QStringLiteral("text")).toString());
        else
            m_memory.remember(device, group, written);
    }
}

} // namespace tk4
