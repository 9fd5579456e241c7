/*
 * Shows the recorder's rows through a table model, kept current by a timer that runs only between
 * the show and hide events. A tick compares the recorder's revision with the one last shown; when
 * they differ and the display is not paused, refresh() syncs the model, follows the end of the
 * table, fits the operation column and rewrites the labels. Clearing remembers the recorder's
 * totals, so the summary works on differences from them. Copying goes by the table's selection,
 * while saving reads the recorder directly from the model's mark on.
 */
#include "linemonitorwindow.h"

#include "dialogs.h"
#include "fileio.h"
#include "linecelldelegate.h"
#include "linelog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace tk4 {

namespace {

// The Czech locale is fixed here, so 20000 is shown as 20 000 whatever the system's settings.
QString grouped(qint64 n)
{
    return QLocale(QLocale::Czech).toString(n);
}

} // namespace

LineMonitorWindow::LineMonitorWindow(LineRecorder &recorder, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_recorder(recorder), m_dialogs(dialogs), m_model(recorder)
{
    // Must come first: it creates the table, buttons and labels that everything below works on.
    setupUi(this);
    table->setModel(&m_model);

    // Every row one line high, and columns of fixed starting widths: the view then never
    // asks for the text of rows it does not show.
    const QFontMetrics fm(table->font());
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    const QFontMetrics hex(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const auto textWidth = [&fm](const QString &sample) {
        return fm.horizontalAdvance(sample) + 16;
    };
    // Every verdict fits, and every failure of an exchange that a thrown-away answer shows.
    int verdictWidth = 0;
    // Relies on the verdicts being numbered from 0 to LineVerdictCount - 1 without holes.
    for (int v = 0; v < LineVerdictCount; ++v)
        verdictWidth =
            std::max(verdictWidth, textWidth(lineVerdictText(static_cast<LineVerdict>(v))));
    // A made-up row: attempt 2 was answered, yet its exchange failed through a fault in attempt 1.
    // The column is thus measured with the wording lineExchangeText() really gives, and follows it
    // when that changes.
    LineEntry thrownAway;
    thrownAway.attempt = 2;
    thrownAway.verdict = LineVerdict::AnsweredOnRetry;
    thrownAway.exchangeResult = LineExchangeResult::Failed;
    thrownAway.exchangeFaultAttempt = 1;
    for (ExchangeOutcome o : {ExchangeOutcome::BadCheck, ExchangeOutcome::BadAddress,
                              ExchangeOutcome::BadDelimiter, ExchangeOutcome::Overrun}) {
        thrownAway.exchangeOutcome = o;
        verdictWidth = std::max(verdictWidth, textWidth(lineExchangeText(thrownAway)));
    }
    // Indexed by LineColumn, so the order must match the enum: widths[5] is Meaning, widths[6]
    // Verdict. The hex samples hold five bytes and are doubled, which gives room for ten.
    const int widths[LineColumnCount] = {
        textWidth(QStringLiteral("10:15:30.250")),
        textWidth(QStringLiteral("Zápis kompenzace polarizace")),
        textWidth(QStringLiteral("Pokus")),
        hex.horizontalAdvance(QStringLiteral("6F 02 03 14 15 ")) * 2,
        hex.horizontalAdvance(QStringLiteral("6F 02 03 14 15 ")) * 2,
        fm.horizontalAdvance(
            QStringLiteral("ReadEEPROM(113) 1132/4 → stav 00 00: konstanta sondy = 1.25")),
        verdictWidth,
        textWidth(QStringLiteral("Čas na lince")),
        textWidth(QStringLiteral("během požadavku")),
        textWidth(QStringLiteral("Trvání odpovědi")),
    };
    // The total also counts the starting widths of the columns stretched below, so that the window
    // begins with that much room for them.
    int total = 0;
    for (int c = 0; c < LineColumnCount; ++c) {
        header->resizeSection(c, widths[c]);
        total += widths[c];
    }
    // The frames and their meaning share what the window leaves (they are cut short with "…"
    // and whole in the tool tip): the columns of times, names and verdicts stay whole.
    for (LineColumn c : {LineColumn::Request, LineColumn::Answer, LineColumn::Meaning})
        header->setSectionResizeMode(int(c), QHeaderView::Stretch);
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), 40));
    table->setItemDelegate(new LineCellDelegate(table));
    // Wide enough for every column, as far as the screen allows.
    const int frame = 2 * layout()->contentsMargins().left() + 2 * table->frameWidth() +
                      table->verticalHeader()->sizeHint().width() +
                      table->verticalScrollBar()->sizeHint().width();
    int wanted = total + frame;
    // Forty pixels of the screen stay free, but the window never starts narrower than 800: with
    // 1700 wanted, a screen 1366 wide gives 1326, and one 800 wide gives 800, not 760.
    if (const QScreen *screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width() - 40);
    resize(std::max(800, wanted), height());

    // Ctrl+C in the table copies whole rows as log lines, not the current cell as the view
    // would; elsewhere in the window the action's shortcut does.
    table->installEventFilter(this);
    auto *copyAction = new QAction(QStringLiteral("Kopírovat"), this);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // An action's shortcut works only once the action is added to a widget; with this context it
    // then answers while the focus is in the window or one of its children.
    addAction(copyAction);
    connect(copyAction, &QAction::triggered, this, &LineMonitorWindow::copySelection);
    connect(copyButton, &QPushButton::clicked, this, &LineMonitorWindow::copySelection);
    // Connected to toggled, not clicked, so that a change made by code reaches setPaused() just as
    // the user's click does.
    connect(pauseButton, &QPushButton::toggled, this, &LineMonitorWindow::setPaused);
    connect(clearButton, &QPushButton::clicked, this, &LineMonitorWindow::clearDisplay);
    connect(saveTextButton, &QPushButton::clicked, this, [this] { askAndSave(false); });
    connect(saveCsvButton, &QPushButton::clicked, this, [this] { askAndSave(true); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    // The folder is read when the dialog opens, not now, so each dialog starts where the last file
    // was chosen.
    m_chooseFile = [this](const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, m_lastFolder, filter);
    };
    m_lastFolder = QDir::homePath();

    // Only the interval is set here; showEvent() starts the timer, so a window never shown does no
    // periodic work.
    m_timer.setInterval(UpdateIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LineMonitorWindow::onTick);
    updateLabels();
}

bool LineMonitorWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before the key press. Accepting it claims the key for the table,
    // so that it arrives as a KeyPress instead of triggering the copy action. Copying waits for
    // that second event, so one Ctrl+C copies once, and returning true keeps the view's own copy
    // from running.
    if (watched == table &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                copySelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LineMonitorWindow::onTick()
{
    // While rows keep coming, the table takes them up once a second: the first row after a
    // pause shows at once, the rest in batches.
    if (m_recorder.revision() == m_shownRevision || m_model.isPaused())
        return;
    // The clock is invalid until the first refresh, so the first rows never wait. During a steady
    // flow with exact 150 ms ticks, the tick at 900 ms is still too early and the one at 1050 ms
    // takes the batch.
    if (m_shown.isValid() && m_shown.elapsed() < BatchIntervalMs)
        return;
    refresh();
}

void LineMonitorWindow::refresh()
{
    // Checked again because showEvent() and outside callers come here directly, without the
    // batching delay of onTick().
    if (m_recorder.revision() == m_shownRevision || m_model.isPaused())
        return;
    m_shownRevision = m_recorder.revision();
    // Restarted on every refresh, so one asked for directly also puts off the next batch.
    m_shown.start();
    // The view follows the newest row unless the user has scrolled away from it.
    QScrollBar *bar = table->verticalScrollBar();
    // Must be read before sync(): new rows raise the maximum, and a view at 100 of 100 would
    // become 100 of 120 and seem scrolled away by the user.
    const bool atEnd = bar->value() >= bar->maximum();
    m_model.sync();
    if (atEnd)
        table->scrollToBottom();
    fitOperationColumn();
    updateLabels();
}

void LineMonitorWindow::fitOperationColumn()
{
    // An operation whose name is wider than any seen before widens its column once.
    if (m_recorder.operationCount() == m_operationsFitted)
        return;
    const QFontMetrics fm(table->font());
    // Starting from the present width means the column only grows here; a width the user has
    // enlarged is not taken back.
    int widest = table->horizontalHeader()->sectionSize(int(LineColumn::Operation));
    // Names are only ever appended by the recorder, so those below m_operationsFitted have been
    // measured already.
    for (int i = m_operationsFitted; i < m_recorder.operationCount(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(m_recorder.operationName(quint8(i))) + 16);
    m_operationsFitted = m_recorder.operationCount();
    table->horizontalHeader()->resizeSection(int(LineColumn::Operation), widest);
}

void LineMonitorWindow::clearDisplay()
{
    m_model.clear();
    // summaryText() subtracts these totals: 120 attempts at the clear and 125 later are shown as
    // 5.
    m_clearedAt = m_recorder.counts();
    updateLabels();
}

void LineMonitorWindow::setPaused(bool paused)
{
    // The nested call finds the button already in the wanted state, so this goes one level deep;
    // the outer call then applies the same state again.
    if (pauseButton->isChecked() != paused)
        pauseButton->setChecked(paused); // comes back here through toggled
    m_model.setPaused(paused);
    // From here on, only a later change in the recorder counts as new to the timer.
    m_shownRevision = m_recorder.revision();
    pauseButton->setText(paused ? QStringLiteral("Pokračovat") : QStringLiteral("Pozastavit"));
    if (!paused)
        table->scrollToBottom();
    updateLabels();
}

void LineMonitorWindow::copySelection()
{
    QList<int> rows;
    for (const QModelIndex &i : table->selectionModel()->selectedRows())
        rows << i.row();
    // The selection lists rows in no promised order, such as the order of clicking; sorting puts
    // the copied lines in the table's order.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) {
        if (const LineEntry *e = m_model.entryAt(row))
            lines << lineLogLine(m_recorder, *e);
    }
    // With nothing to copy the clipboard keeps its contents. Otherwise the last line is ended too,
    // so further text pasted after it starts on its own line.
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

bool LineMonitorWindow::save(const QString &path, const QByteArray &contents)
{
    // An empty cause means success; otherwise it is the text put into the message. Without dialogs
    // the caller learns of the failure only from the result.
    const QString cause = writeWholeFile(path, contents);
    if (cause.isEmpty())
        return true;
    if (m_dialogs)
        m_dialogs->showMessage(QStringLiteral("Záznam linky nelze uložit do souboru %1: %2.")
                                   .arg(QDir::toNativeSeparators(path), cause));
    return false;
}

bool LineMonitorWindow::saveText(const QString &path)
{
    // Works from the recorder and not from the table's rows, so a paused display does not hold
    // rows back from the file.
    return save(path, lineTextLog(m_recorder, m_model.mark()));
}

bool LineMonitorWindow::saveCsv(const QString &path)
{
    return save(path, lineCsv(m_recorder, m_model.mark()));
}

void LineMonitorWindow::askAndSave(bool csv)
{
    const QString path =
        m_chooseFile(csv ? QStringLiteral("Uložit záznam linky jako CSV")
                         : QStringLiteral("Uložit záznam linky jako text"),
                     csv ? QStringLiteral("CSV (*.csv);;Všechny soubory (*)")
                         : QStringLiteral("Textový záznam (*.txt *.log);;Všechny soubory (*)"));
    if (path.isEmpty())
        return;
    // Remembered before the write, so even after a failed save the next dialog opens in the chosen
    // folder.
    m_lastFolder = QFileInfo(path).absolutePath();
    if (csv)
        saveCsv(path);
    else
        saveText(path);
}

QString LineMonitorWindow::summaryText() const
{
    // The counts are read live, but the labels are rewritten only by a refresh, a clear or a
    // change of pause, so during a pause the shown figures otherwise stand still.
    const LineCounts c = m_recorder.counts() - m_clearedAt;
    QStringList parts;
    parts << QStringLiteral("Výměny: %1 (neúspěšné %2)").arg(c.exchanges).arg(c.failedExchanges)
          << QStringLiteral("pokusy: %1").arg(c.attempts)
          << QStringLiteral("opakování: %1").arg(c.retries);
    for (int v = 0; v < LineVerdictCount; ++v) {
        const auto verdict = static_cast<LineVerdict>(v);
        // Plain answers are the normal case and kinds that did not occur say nothing, so both are
        // left out to keep the line short.
        if (verdict == LineVerdict::Answered || c.rows[v] == 0)
            continue;
        if (verdict == LineVerdict::Unexpected)
            continue; // told in bytes below
        parts << QStringLiteral("%1: %2").arg(lineVerdictText(verdict)).arg(c.rows[v]);
    }
    if (c.unexpectedBytes > 0)
        parts << QStringLiteral("%1: %2 B")
                     .arg(lineVerdictText(LineVerdict::Unexpected))
                     .arg(c.unexpectedBytes);
    QString text = parts.join(QStringLiteral(" · "));
    if (m_model.isPaused())
        text = QStringLiteral("Pozastaveno, záznam pokračuje · ") + text;
    return text;
}

QString LineMonitorWindow::boundText() const
{
    // Counts the rows that are both still in the ring and after the mark: end 1200, first 200 and
    // mark 900 give 300; with the mark at 0 it would be 1000.
    const qint64 held = m_recorder.endSerial() - std::max(m_recorder.firstSerial(), m_model.mark());
    QString text = QStringLiteral("V záznamu %1 z nejvýše %2 řádků (%3 MB)")
                       .arg(grouped(std::max<qint64>(0, held)), grouped(m_recorder.capacity()),
                            QString::number(double(m_recorder.memoryBytes()) / 1e6, 'f', 1));
    if (m_recorder.dropped() > 0)
        text += QStringLiteral(", nejstarší zahozeny: %1").arg(grouped(m_recorder.dropped()));
    return text;
}

void LineMonitorWindow::updateLabels()
{
    summaryLabel->setText(summaryText());
    boundLabel->setText(boundText());
}

void LineMonitorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // No tick ran while the window was hidden, so the rows recorded meanwhile are taken up here,
    // before the scroll to the end; when paused this changes nothing.
    refresh();
    table->releaseScrollBars();
    table->scrollToBottom();
    m_timer.start();
}

void LineMonitorWindow::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace tk4
