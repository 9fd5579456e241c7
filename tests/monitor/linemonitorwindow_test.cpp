// The window "Monitor linky" on the real widgets, offscreen: it shows, counts, copies and
// saves what the recorder holds; pausing and clearing touch the display only.
#include "framedecoding.h"
#include "linelog.h"
#include "linemonitor.h"
#include "linemonitorwindow.h"
#include "logparse.h"
#include "monitortest.h"
#include "toolrig.h"

#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using tk4::ExchangeOutcome;

// The payload asks for EEPROM address 0x046C, high byte first, which is 1132, and for 4 bytes. The
// tests expect this frame to be shown as "ReadEEPROM(113) 1132/4".
const QByteArray ProbeRequest = requestFrame(113, bytes({0x04, 0x6C, 4}));
// The four data bytes are the float 1.25: with exponent byte 0x81 the scale is 1, and 0x20 in the
// next byte adds 0x20/0x80 = 0.25 to the implied 1. The expected meaning text depends on this
// value.
const QByteArray ProbeAnswer = answerFrame(113, bytes({0x81, 0x20, 0, 0}));

// Feeds the recorder by hand, without a link or a transmitter, and looks at the window through its
// model, labels and buttons. Tests either call refresh() to bring the table up to date at once, or
// wait in the event loop to see the window do it by itself.
class MonitorWindow : public testing::Test
{
protected:
    // The chooser stands in for the file dialog. It reads `chosen` when it is called, so a test
    // sets the path before it clicks a save button.
    MonitorWindow()
    {
        window.setFileChooser([this](const QString &, const QString &) { return chosen; });
        window.show();
    }

    // One exchange of `attempts` attempts, the last one answered when `answered`.
    void exchange(int attempts, bool answered)
    {
        // Follows the order of a running exchange: each attempt is recorded as it ends, and the
        // report with the same attempts comes last. The rows come from the attempts, so
        // exchange(3, false) adds three; the report settles the outcome of the whole exchange.
        tk4::ExchangeReport r;
        for (int n = 1; n <= attempts; ++n) {
            tk4::AttemptRecord a;
            a.number = n;
            a.request = ProbeRequest;
            a.sentAtMs = QDateTime::currentMSecsSinceEpoch();
            a.verdict = ExchangeOutcome::Timeout;
            a.endedUs = 240000;
            // Every attempt starts out as a time-out and only the last one can be turned into an
            // answer, so exchange(2, true) gives one unanswered attempt and one answer on a
            // repeated attempt.
            if (answered && n == attempts) {
                a.answer = ProbeAnswer;
                a.firstByteUs = 100000;
                a.lastByteUs = 187000;
                a.verdict = ExchangeOutcome::Answered;
            }
            recorder.recordAttempt(a, QStringLiteral("Čtení K_sondy"), true);
            r.attempts << a;
        }
        r.outcome = answered ? ExchangeOutcome::Answered : ExchangeOutcome::Timeout;
        recorder.recordExchange(r);
    }

    // The display text of one cell. An index outside the table gives an empty string, so a missing
    // row shows up as a failed comparison and not as a crash.
    QString cell(int row, tk4::LineColumn column) const
    {
        return window.model().index(row, int(column)).data().toString();
    }

    // A file that cannot be opened reads as empty, so a save that wrote nothing fails the checks
    // on the number of lines.
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Room for 100 entries, few enough for a test to overflow. The recorder and the dialogs are
    // declared before the window because it is constructed with them; they also outlive it, since
    // members are destroyed in reverse order.
    tk4::LineRecorder recorder{100};
    ScriptedDialogs dialogs;
    tk4::LineMonitorWindow window{recorder, &dialogs};
    QTemporaryDir dir;
    QString chosen;
};

TEST_F(MonitorWindow, ShowsWhatTheRecorderHolds)
{
    exchange(2, true);
    exchange(3, false);
    recorder.recordUnexpected(bytes({0x12, 0x34}), QDateTime::currentMSecsSinceEpoch());
    window.refresh();

    // One row for each attempt and one for the unexpected bytes: rows 0 and 1 are the first
    // exchange, rows 2 to 4 the second, row 5 the stray bytes.
    ASSERT_EQ(window.model().rowCount(), 6);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Monitor linky"));
    EXPECT_EQ(cell(0, tk4::LineColumn::Operation), QStringLiteral("Čtení K_sondy"));
    EXPECT_EQ(cell(1, tk4::LineColumn::Attempt), QStringLiteral("2"));
    EXPECT_EQ(cell(1, tk4::LineColumn::Request), tk4::hexText(ProbeRequest));
    EXPECT_EQ(cell(1, tk4::LineColumn::Answer), tk4::hexText(ProbeAnswer));
    EXPECT_EQ(cell(1, tk4::LineColumn::Meaning),
              QStringLiteral("ReadEEPROM(113) 1132/4 → stav 00 00: konstanta sondy = 1.25"));
    EXPECT_EQ(cell(1, tk4::LineColumn::Verdict), QStringLiteral("odpověď na opakovaný pokus"));
    // The three times fit together: the first answer byte came 100.0 ms after sending, of which
    // 82.5 ms went on the request itself, leaving a gap of 17.5 ms. The answer lasted from 100.0
    // to 187.0 ms, which is 87.0 ms.
    EXPECT_EQ(cell(1, tk4::LineColumn::WireTime), QStringLiteral("82.5 ms"));
    EXPECT_EQ(cell(1, tk4::LineColumn::Gap), QStringLiteral("17.5 ms"));
    EXPECT_EQ(cell(1, tk4::LineColumn::AnswerDuration), QStringLiteral("87.0 ms"));
    EXPECT_EQ(cell(4, tk4::LineColumn::Verdict), QStringLiteral("bez odpovědi"));
    EXPECT_EQ(cell(5, tk4::LineColumn::Verdict), QStringLiteral("nečekané bajty"));
    EXPECT_EQ(cell(5, tk4::LineColumn::Answer), QStringLiteral("12 34"));
    EXPECT_EQ(window.model().headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Trvání odpovědi"));
    // Traced from the calls above: 2 + 3 = 5 attempts, of which 1 + 2 = 3 are repeats. Unanswered
    // are the first attempt of the first exchange and all three of the second, so 4. Unexpected
    // bytes are counted in bytes, not in rows.
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("Výměny: 2 (neúspěšné 1) · pokusy: 5 · opakování: 3 · "
                             "odpověď na opakovaný pokus: 1 · bez odpovědi: 4 · "
                             "nečekané bajty: 2 B"));
}

TEST_F(MonitorWindow, SavesAllAsTextAndAsCsv)
{
    exchange(2, true);
    recorder.recordUnexpected(bytes({0x12}), QDateTime::currentMSecsSinceEpoch());
    chosen = dir.filePath(QStringLiteral("linka.txt"));
    QTest::mouseClick(window.saveTextButton, Qt::LeftButton);
    const QList<LogLine> lines = parseTextLog(read(chosen));
    ASSERT_EQ(lines.size(), 3);
    // entry() takes a serial, not a row. Here the two agree, because nothing has been dropped from
    // the ring or cleared from the display.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].atMs, recorder.entry(i)->atMs);
        EXPECT_EQ(lines[i].request, recorder.entry(i)->requestBytes());
        EXPECT_EQ(lines[i].answer, recorder.entry(i)->answerBytes());
    }
    EXPECT_EQ(lines[1].verdict, QStringLiteral("odpověď na opakovaný pokus"));

    chosen = dir.filePath(QStringLiteral("linka.csv"));
    QTest::mouseClick(window.saveCsvButton, Qt::LeftButton);
    const QList<QStringList> records = parseCsv(read(chosen));
    // The CSV has a header record in front of the three entries, so entry n is records[n + 1].
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[2][8], QStringLiteral("odpověď na opakovaný pokus"));
    EXPECT_EQ(records[3][5], QStringLiteral("12"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// An attempt's row appears before the outcome of its exchange is known. The report that comes
// later must change rows already in the table, not just add new ones.
TEST_F(MonitorWindow, RowsShownWhileTheirExchangeRunsTakeUpItsResult)
{
    tk4::AttemptRecord bad;
    bad.number = 1;
    bad.request = ProbeRequest;
    // Same length as the good answer, with only the last byte replaced. The verdict is set by hand
    // below, as the recorder is given finished attempts.
    bad.answer = ProbeAnswer.chopped(1) + char(0x42);
    bad.sentAtMs = QDateTime::currentMSecsSinceEpoch();
    bad.firstByteUs = 100000;
    bad.lastByteUs = 187000;
    bad.verdict = ExchangeOutcome::BadCheck;
    tk4::AttemptRecord good = bad;
    good.number = 2;
    good.answer = ProbeAnswer;
    good.verdict = ExchangeOutcome::Answered;
    recorder.recordAttempt(bad, QStringLiteral("Čtení K_sondy"), true);
    recorder.recordAttempt(good, QStringLiteral("Čtení K_sondy"), true);
    // No refresh() here: the window has to pick up the new rows by itself while the event loop
    // runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.model().rowCount() == 2; }));
    EXPECT_EQ(cell(1, tk4::LineColumn::Verdict), QStringLiteral("odpověď na opakovaný pokus"));

    // Set up only after both rows are in the table, so that what it catches comes from the report.
    QSignalSpy changed(&window.model(), &QAbstractItemModel::dataChanged);
    tk4::ExchangeReport r;
    r.outcome = ExchangeOutcome::BadCheck;
    r.attempts << bad << good;
    recorder.recordExchange(r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }));
    // The first signal must span both rows of the exchange, from the top left index in row 0 to
    // the bottom right one in row 1.
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 1);
    // The second attempt was answered, yet the exchange failed because of the first. The cell now
    // tells the outcome of the exchange, and the tool tip keeps the attempt's own verdict.
    EXPECT_EQ(cell(1, tk4::LineColumn::Verdict),
              QStringLiteral("výměna selhala: chybný kontrolní bajt v pokusu 1"));
    EXPECT_TRUE(window.model()
                    .index(1, int(tk4::LineColumn::Verdict))
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("odpověď na opakovaný pokus"));
}

// The widths are compared with text measured in the table's own font, so the test does not depend
// on which font the platform supplies.
TEST_F(MonitorWindow, ColumnsFitTheirTextsAndTheLastOneIsWholeAtTheDefaultWidth)
{
    window.resize(1240, window.height());
    QHeaderView *header = window.table->horizontalHeader();
    const QFontMetrics fm(window.table->font());
    tk4::AttemptRecord a;
    a.number = 1;
    a.request = ProbeRequest;
    a.sentAtMs = QDateTime::currentMSecsSinceEpoch();
    a.verdict = ExchangeOutcome::Timeout;
    const QString longName = QStringLiteral("Ověření v kalibračním roztoku po zápisu K_sondy");
    recorder.recordAttempt(a, longName, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.model().rowCount() == 1; }));
    EXPECT_GT(header->sectionSize(int(tk4::LineColumn::Operation)), fm.horizontalAdvance(longName));
    // Neither of these verdicts is in the table, whose only row has timed out. The column has to
    // be wide enough for them beforehand.
    EXPECT_GT(header->sectionSize(int(tk4::LineColumn::Verdict)),
              fm.horizontalAdvance("výměna selhala: chybný oddělovač v pokusu 1"));
    EXPECT_GT(header->sectionSize(int(tk4::LineColumn::Verdict)),
              fm.horizontalAdvance("neúplná odpověď, mezery mezi bajty"));
    // The wider operation column is taken from the meaning; the last column stays whole.
    const int last = int(tk4::LineColumn::AnswerDuration);
    QCoreApplication::processEvents(); // the header lays out its stretched section
    // The right edge of the last column, in viewport coordinates, must not lie beyond the
    // viewport; otherwise the column would be cut off or need scrolling.
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last),
              window.table->viewport()->width());
}

TEST_F(MonitorWindow, ASaveThatCannotBeWrittenSaysSoAndLosesNothing)
{
    exchange(1, true);
    // The directory "missing" does not exist and the save must not create it. The check on the
    // whole temporary directory below also rules out a partial file left under another name.
    chosen = dir.filePath(QStringLiteral("missing/linka.txt"));
    QTest::mouseClick(window.saveTextButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(
        QStringLiteral("Záznam linky nelze uložit do souboru %1: ").arg(chosen)))
        << dialogs.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    exchange(1, true);
    chosen = dir.filePath(QStringLiteral("linka.txt"));
    QTest::mouseClick(window.saveTextButton, Qt::LeftButton);
    // Two lines: the entry from before the failed save is still there beside the new one. The
    // message count stays at 1, so the successful save reports nothing.
    EXPECT_EQ(parseTextLog(read(chosen)).size(), 2);
    EXPECT_EQ(dialogs.messages.size(), 1);
}

// Drives the pause button both ways. The refresh() during the pause matters: even an explicit one
// must not let the second row in.
TEST_F(MonitorWindow, PauseFreezesTheDisplayWhileRecordingGoesOn)
{
    exchange(1, true);
    window.refresh();
    QTest::mouseClick(window.pauseButton, Qt::LeftButton);
    EXPECT_TRUE(window.model().isPaused());
    exchange(1, false);
    window.refresh();
    EXPECT_EQ(window.model().rowCount(), 1);
    EXPECT_EQ(cell(0, tk4::LineColumn::Verdict), QStringLiteral("odpověď"));
    EXPECT_TRUE(window.summaryLabel->text().startsWith(QStringLiteral("Pozastaveno")));
    // A save writes what was recorded meanwhile too.
    chosen = dir.filePath(QStringLiteral("linka.txt"));
    QTest::mouseClick(window.saveTextButton, Qt::LeftButton);
    EXPECT_EQ(parseTextLog(read(chosen)).size(), 2);

    QTest::mouseClick(window.pauseButton, Qt::LeftButton);
    EXPECT_FALSE(window.model().isPaused());
    // Resuming brings the table up to date at once, without a refresh() from the test.
    EXPECT_EQ(window.model().rowCount(), 2);
    EXPECT_EQ(cell(1, tk4::LineColumn::Verdict), QStringLiteral("bez odpovědi"));
}

// Paused while the ring goes round: the frozen rows stay as they were, and on resuming the
// table holds what the ring holds.
TEST_F(MonitorWindow, PausedWhileTheRingGoesRound)
{
    exchange(1, false);
    window.refresh();
    window.setPaused(true);
    // With the first exchange this makes 151 entries for 100 places, so the oldest 51 are dropped,
    // including the one the frozen row shows. That row must still read correctly, so the display
    // cannot depend on the ring keeping its entry.
    for (int i = 0; i < 150; ++i)
        exchange(1, true);
    window.refresh();
    ASSERT_EQ(window.model().rowCount(), 1);
    EXPECT_EQ(cell(0, tk4::LineColumn::Verdict), QStringLiteral("bez odpovědi"));
    window.setPaused(false);
    EXPECT_EQ(window.model().rowCount(), 100);
    EXPECT_EQ(cell(99, tk4::LineColumn::Verdict), QStringLiteral("odpověď"));
    // After resuming, row 0 is the oldest entry still held, no longer the one that was frozen.
    EXPECT_EQ(window.model().entryAt(0)->serial, recorder.firstSerial());
}

// Clearing moves the point from which the window shows, counts and saves. The recorder keeps its
// entries.
TEST_F(MonitorWindow, ClearTouchesTheDisplayNotTheRecording)
{
    exchange(2, false);
    window.refresh();
    QTest::mouseClick(window.clearButton, Qt::LeftButton);
    EXPECT_EQ(window.model().rowCount(), 0);
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("Výměny: 0 (neúspěšné 0) · pokusy: 0 · opakování: 0"));
    EXPECT_EQ(recorder.size(), 2);

    exchange(1, true);
    window.refresh();
    EXPECT_EQ(window.model().rowCount(), 1);
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("Výměny: 1 (neúspěšné 0) · pokusy: 1 · opakování: 0"));
    chosen = dir.filePath(QStringLiteral("linka.txt"));
    QTest::mouseClick(window.saveTextButton, Qt::LeftButton);
    // The recorder holds three entries by now, but the file gets only the one recorded since the
    // clearing: a save follows the cleared display, whereas it does not follow a pause.
    EXPECT_EQ(parseTextLog(read(chosen)).size(), 1);
}

TEST_F(MonitorWindow, CopiesTheSelectedRows)
{
    exchange(3, true);
    window.refresh();
    QItemSelectionModel *selection = window.table->selectionModel();
    // Rows 0 and 2 with a gap between them, so that copying a continuous range would be noticed.
    for (int row : {0, 2})
        selection->select(window.model().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.table->setFocus();
    QTest::keyClick(window.table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              tk4::lineLogLine(recorder, *recorder.entry(0)) + '\n' +
                  tk4::lineLogLine(recorder, *recorder.entry(2)) + '\n');

    // Emptied first, so that the text found afterwards can only come from the button. Two line
    // ends stand for the two rows still selected.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(window.copyButton, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().count('\n'), 2);
}

// The stray bytes are split into rows of at most 64 bytes, and the ring limits the number of rows.
// 64 blocks of 4096 bytes are 262144 bytes, or 4096 full rows, of which the table shows the last
// 100.
TEST_F(MonitorWindow, AFloodReachesTheTableInBoundedRows)
{
    window.refresh();
    QByteArray noise(4096, char(0xA5));
    for (int k = 0; k < 64; ++k)
        recorder.recordUnexpected(noise, QDateTime::currentMSecsSinceEpoch());
    window.refresh();
    EXPECT_EQ(window.model().rowCount(), 100);
    EXPECT_EQ(cell(99, tk4::LineColumn::Answer), QStringList(64, QStringLiteral("A5")).join(' '));
    EXPECT_TRUE(window.boundLabel->text().startsWith(QStringLiteral("V záznamu 100 z nejvýše "
                                                                    "100 řádků")))
        << window.boundLabel->text().toStdString();
}

// The program's way: the menu item of the main window opens the monitor, which has recorded
// the reading that failed before: a bad check byte on its second request, and although the
// retry was answered, "Chyba komunikace".
TEST(LineMonitorInTheProgram, TheMenuOpensWhatWasRecorded)
{
    ToolRig tool;
    // Installed before the reading starts, so the recorder sees its exchanges although the
    // monitor's window is opened only afterwards.
    tk4::LineMonitor *monitor = tk4::installLineMonitor(tool.mainWindow.toolsMenu(), tool.link,
                                                        &tool.dialogs, &tool.mainWindow);
    // The rule hits the second request only. The first exchange passes, the second gets a bad
    // check byte, and its retry is answered properly: three attempts in two exchanges.
    tk4sim::FaultRule badCheck;
    badCheck.kind = tk4sim::FaultKind::BadCheck;
    badCheck.index = 2;
    tool.sim.addFault(badCheck);
    tool.click(tool.mainWindow.readConductivityButton);
    EXPECT_EQ(tool.dialogs.messages, QStringList{"Chyba komunikace"});

    QAction *open = nullptr;
    // The action is found by its text, in which the "&" of the keyboard mnemonic is included.
    for (QAction *a : tool.mainWindow.toolsMenu()->actions()) {
        if (a->text() == QStringLiteral("&Monitor linky"))
            open = a;
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    tk4::LineMonitorWindow *w = monitor->window();
    ASSERT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    ASSERT_EQ(w->model().rowCount(), 3);
    QStringList verdicts;
    for (int r = 0; r < 3; ++r)
        verdicts << w->model().index(r, int(tk4::LineColumn::Verdict)).data().toString();
    EXPECT_EQ(verdicts, (QStringList{"odpověď", "chybný kontrolní bajt",
                                     "výměna selhala: chybný kontrolní bajt v pokusu 1"}));
    // The thrown-away answer is red like the fault that threw it away; the good reading not.
    const auto colour = [w](int row) {
        return w->model().index(row, int(tk4::LineColumn::Verdict)).data(Qt::ForegroundRole);
    };
    // An invalid value means that the model sets no colour, so the row is drawn in the table's
    // default one.
    EXPECT_FALSE(colour(0).isValid());
    EXPECT_EQ(colour(1), colour(2));
    EXPECT_EQ(colour(2).value<QBrush>().color(), QColor(0xB0, 0x00, 0x00));
    EXPECT_TRUE(w->model()
                    .index(1, int(tk4::LineColumn::Meaning))
                    .data()
                    .toString()
                    .startsWith(QStringLiteral("ReadRAM(111) 3/20 → ")));
    // The answered retry counts as an answer on a repeated attempt even though its exchange is
    // counted as failed; the two figures do not exclude each other.
    EXPECT_EQ(w->summaryLabel->text(),
              QStringLiteral("Výměny: 2 (neúspěšné 1) · pokusy: 3 · opakování: 1 · "
                             "odpověď na opakovaný pokus: 1 · chybný kontrolní bajt: 1"));
    // Opened again, the same window.
    w->close();
    // Closing must only hide the window, not delete it: `w` is used again after the second
    // trigger.
    open->trigger();
    EXPECT_EQ(monitor->window(), w);
    EXPECT_TRUE(w->isVisible());
}

} // namespace
