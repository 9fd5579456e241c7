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
#include <QScreen>
#include <QStatusBar>

namespace tk4 {

namespace {
const QString WrongEntry = QStringLiteral("Špatně zadaná hodnota.");
const QString WrongNumber = QStringLiteral("Špatný číselný formát.");
constexpr float MicroPerUnit = 1000000.0f;
} // namespace

TForm1::OperationLock::OperationLock(TForm1 *form, bool lockButtons)
    : m_form(form), m_unlock(lockButtons)
{
    ++m_form->m_operationDepth;
    if (lockButtons)
        m_form->DisableButtons();
}

TForm1::OperationLock::~OperationLock()
{
    --m_form->m_operationDepth;
    if (m_unlock)
        m_form->EnableButtons();
    if (m_form->m_operationDepth == 0 && m_form->m_closeWanted) {
        // The close asked for during the operation, now that its sequence is complete.
        QTimer::singleShot(0, m_form, &QWidget::close);
    }
}

void TForm1::WindowFeedback::showMessage(const QString &text)
{
    m_form->m_dialogs->showMessage(text);
}

bool TForm1::WindowFeedback::confirm(const QString &text)
{
    return m_form->m_dialogs->confirm(text);
}

void TForm1::WindowFeedback::setProgress(int percent)
{
    setBarValue(m_form->Prenos, percent);
}

void TForm1::setBarValue(QProgressBar *bar, int value)
{
    // A progress bar repaints itself at once on every new value, a full paint and flush of
    // the window's surface each time; left to the event loop, the repaint joins the others.
    if (bar->value() == value)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

TForm1::TForm1(Dialogs *dialogs, QWidget *parent) : QWidget(parent), m_dialogs(dialogs)
{
    setupUi(this);
    FormCreate();
}

TForm1::~TForm1()
{
    m_trend.reset(); // before the series it shows
}

void TForm1::FormCreate()
{
    Timer3.setInterval(5000);
    LabelVerze->setText(
        QStringLiteral("TK4_KONF %1").arg(QCoreApplication::applicationVersion()).trimmed());

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Informace, &QPushButton::clicked, this, &TForm1::InformaceClick);
    connect(Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(&Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(Button16, &QPushButton::clicked, this, &TForm1::Button16Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
    connect(Button17, &QPushButton::clicked, this, &TForm1::Button17Click);
    connect(Preckomp1, &QPushButton::clicked, this, &TForm1::Preckomp1Click);
    connect(Ulozkomp1, &QPushButton::clicked, this, &TForm1::Ulozkomp1Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Prec_Pozn, &QPushButton::clicked, this, &TForm1::Prec_PoznClick);
    connect(Uloz_Pozn, &QPushButton::clicked, this, &TForm1::Uloz_PoznClick);

    createMenus();

    // The transfer bars change at every exchange and the buttons are locked and unlocked at
    // every operation; painted over their own background, they need no repaint of the group
    // boxes behind them.
    for (QProgressBar *bar : {Prenos, PrenosByte})
        bar->setAutoFillBackground(true);
    for (QPushButton *b : lockedButtons())
        b->setAutoFillBackground(true);

    // OnExit: the checks run when the focus leaves an edit for another control of the window.
    for (QLineEdit *edit :
         {Edit34, Edit2, Edit35, Edit36, Edit3, EMezsep1, EMezroz1, EZpoSep1, EZpoRoz1})
        edit->installEventFilter(this);
    // Alt alone gives the menu bar the keyboard: where the focus goes from there tells
    // whether a number edit was left.
    m_menuBar->installEventFilter(this);
}

void TForm1::createMenus()
{
    m_menuBar = new QMenuBar(this);
    m_fileMenu = m_menuBar->addMenu(QStringLiteral("&Soubor"));
    m_measurementMenu = m_menuBar->addMenu(QStringLiteral("&Měření"));
    m_toolsMenu = m_menuBar->addMenu(QStringLiteral("&Nástroje"));
    m_helpMenu = m_menuBar->addMenu(QStringLiteral("N&ápověda"));
    m_helpMenu->addAction(QStringLiteral("&Informace"), this, &TForm1::InformaceClick);

    m_measurementMenu->addAction(QStringLiteral("&Graf"), this, &TForm1::showTrend);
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
    // A log that cannot be written stops; its one message comes once the reading is over.
    connect(
        &m_log, &ReadingLogFile::writeFailed, this,
        [this](const QString &message) { m_dialogs->showMessage(message); }, Qt::QueuedConnection);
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

void TForm1::showTrend()
{
    if (!m_trend)
        m_trend = std::make_unique<TrendWindow>(m_series, this);
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

bool TForm1::runOperation(const std::function<void()> &operation)
{
    if (!mayStart())
        return false;
    OperationLock lock(this);
    operation();
    return true;
}

void TForm1::setWindows(DeviceLink *link, TForm2 *form2, QDialog *information)
{
    m_link = link;
    m_form2 = form2;
    m_information = information;
    connect(m_link, &LinkProtocol::PrenosByteChanged, this,
            [this](int value) { setBarValue(PrenosByte, value); });
    connect(m_link, &DeviceLink::AttemptFinished, ZPocPrij,
            [this](int attempt) { ZPocPrij->setText(QString::number(attempt)); });
    // Outside the locked set, but never to be started inside an exchange.
    connect(m_link, &DeviceLink::busyChanged, Button10, [this](bool busy) {
        if (busy)
            disableKeepingFocus(Button10);
        else
            Button10->setEnabled(true);
    });
}

bool TForm1::mayStart() const
{
    return !isOperationRunning() && !(m_link && m_link->isBusy());
}

bool TForm1::showReading(QLineEdit *edit, float value, QString (*format)(float),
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

QString TForm1::readError()
{
    return QStringLiteral("špatně načtená hodnota z převodníku");
}

bool TForm1::showConductivity(QLineEdit *edit, float siemens)
{
    return showReading(edit, siemens, [](float s) { return FormatConductivity(s); });
}

std::array<QPushButton *, 16> TForm1::lockedButtons() const
{
    return {Button8, Button9, Button14, Button15, Button18,  Button6,   Button2,   Button16,
            Button3, Button4, Button17, Button5,  Preckomp1, Ulozkomp1, Prec_Pozn, Uloz_Pozn};
}

void TForm1::disableKeepingFocus(QWidget *control)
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

void TForm1::DisableButtons()
{
    for (QPushButton *b : lockedButtons())
        disableKeepingFocus(b);
}

void TForm1::EnableButtons()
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
void TForm1::Button1Click()
{
    m_form2->show();
    m_form2->raise();
    m_form2->activateWindow();
}

// "Informace": shows the information window; the main window waits until it is closed.
void TForm1::InformaceClick()
{
    if (m_information)
        m_information->exec();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (isOperationRunning()) {
        // Cutting a sequence short could leave the transmitter stopped or half written.
        m_closeWanted = true;
        event->ignore();
        return;
    }
    Timer3.stop();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window opens in the centre of the screen; later it stays where the user put it.
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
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

void TForm1::numberEditLeftForMenu(QWidget *now)
{
    // The menu bar held the keyboard for a number edit and lets it go: back to the edit, it
    // was never left; to another control of the window (a click, Tab), it was.
    const QPointer<QLineEdit> edit = m_editLeftForMenuBar;
    m_editLeftForMenuBar = nullptr;
    if (edit && now != edit && now && now->window() == this)
        runExitCheck(edit);
}

void TForm1::runExitCheck(QLineEdit *edit)
{
    if (edit == Edit34)
        Edit34Exit();
    else if (edit == Edit2)
        Edit2Exit();
    else if (edit == Edit35)
        Edit35Exit();
    else if (edit == Edit36)
        Edit36Exit();
    else if (edit == Edit3)
        Edit3Exit();
    else if (edit == EMezsep1)
        EMezsep1Exit();
    else if (edit == EMezroz1)
        EMezroz1Exit();
    else if (edit == EZpoSep1)
        EZpoSep1Exit();
    else if (edit == EZpoRoz1)
        EZpoRoz1Exit();
}

void TForm1::rejectEntry(QLineEdit *edit, const QString &message)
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

bool TForm1::normalisingCheck(QLineEdit *edit, float &kept)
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

template <typename Kept> bool TForm1::microsiemensCheck(QLineEdit *edit, Kept &kept)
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

bool TForm1::plainIntegerCheck(QLineEdit *edit, quint8 &kept)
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
bool TForm1::Edit34Exit()
{
    return normalisingCheck(Edit34, m_kept.ProbeConstant);
}

// Liquid coefficient entry: normalises the decimal separator, keeps the typed value.
bool TForm1::Edit2Exit()
{
    return normalisingCheck(Edit2, m_kept.LiquidCoefficient);
}

// Range start entry: µS typed, siemens kept.
bool TForm1::Edit35Exit()
{
    return microsiemensCheck(Edit35, m_kept.QL);
}

// Range end entry: µS typed, siemens kept.
bool TForm1::Edit36Exit()
{
    return microsiemensCheck(Edit36, m_kept.QH);
}

// Zero calibration entry: µS typed, siemens kept.
bool TForm1::Edit3Exit()
{
    return microsiemensCheck(Edit3, m_kept.ZeroCalValue);
}

// Switch-on limit entry: µS typed, siemens kept.
bool TForm1::EMezsep1Exit()
{
    return microsiemensCheck(EMezsep1, m_kept.Mezsep);
}

// Switch-off limit entry: µS typed, siemens kept.
bool TForm1::EMezroz1Exit()
{
    return microsiemensCheck(EMezroz1, m_kept.Mezroz);
}

// Switch-on delay entry: whole seconds, the low eight bits kept.
bool TForm1::EZpoSep1Exit()
{
    return plainIntegerCheck(EZpoSep1, m_kept.ZpoSep);
}

// Switch-off delay entry: whole seconds, the low eight bits kept.
bool TForm1::EZpoRoz1Exit()
{
    return plainIntegerCheck(EZpoRoz1, m_kept.ZpoRoz);
}

void TForm1::setLogbook(logbook::Logbook *logbook, std::function<QString()> portText)
{
    m_logbook = logbook;
    m_portText = std::move(portText);
}

logbook::PortIdentity TForm1::portIdentity() const
{
    logbook::PortIdentity id;
    id.device = m_link ? m_link->currentDevice() : QString();
    id.port = m_portText ? m_portText() : id.device;
    id.portById = logbook::portByIdName(id.device);
    return id;
}

QString TForm1::transmitterName() const
{
    if (!m_transmitterTag.isEmpty())
        return m_transmitterTag;
    return m_memory.note(portIdentity().device);
}

std::unique_ptr<logbook::LoggedOperation>
TForm1::startWrite(const QString &operation, const QString &group, const QJsonValue &written)
{
    const logbook::PortIdentity port = portIdentity();
    QJsonObject values;
    values.insert(group, written);
    return std::make_unique<logbook::LoggedOperation>(m_logbook, port, transmitterName(), operation,
                                                      values, m_memory.known(port.device, {group}));
}

bool TForm1::refuseUnlogged(logbook::LoggedOperation &entry)
{
    if (!entry.refused())
        return false;
    const QString message = QStringLiteral("Záznam do servisního deníku nelze uložit. Deník je "
                                           "povinný, zápis se proto nespustil.");
    entry.finish(logbook::Outcome::Cancelled, message);
    m_dialogs->showMessage(message + QLatin1Char('\n') + m_logbook->problem());
    return true;
}

void TForm1::finishWrite(logbook::LoggedOperation &entry, const FunctionFailure &failure,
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
