// The program as it ships on a simulated transmitter: the note read with "Přečíst" in the
// main window names its registered transmitter in the status line, asks which one when two
// share it (and the register window then selects the one chosen), and says nothing for a
// note that no transmitter has.
#include "programrig.h"
#include "registerfixture.h"
#include "registerwindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace registertest;

namespace {

// The note in the simulator's EEPROM, padded with spaces as the transmitter keeps it.
void putNote(ProgramRig &tool, const QByteArray &note)
{
    const QByteArray cells = note.leftJustified(60, ' ');
    for (int i = 0; i < 60; ++i)
        tool.sim.transmitter().setEeprom(512 + i, quint8(cells.at(i)));
}

// Reads the note with "Přečíst" and waits until the register has looked it up.
void readNote(ProgramRig &tool, QLabel *onPort, const QByteArray &note)
{
    putNote(tool, note);
    tool.click(tool.mainWindow.readNoteButton);
    ASSERT_EQ(tool.mainWindow.userNoteEdit->text(), QString::fromLatin1(note));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return onPort->property("lookedUp").toString() == QString::fromLatin1(note); },
        30000));
}

} // namespace

TEST(NoteOnThePort, NamedInTheStatusLineOrAskedOrNothing)
{
    // The start-up notice of the overdue transmitters left out: nothing but the note speaks.
    RegisterSettings quiet;
    quiet.overdueNotice = false;
    quiet.save(*tk4::openToolSettings());
    ProgramRig tool;
    Identity a = id("2001", "Linka 1", "", 6);
    a.note = QStringLiteral("TK4 linka");
    Identity b = id("2002", "Linka 2", "", 6);
    b.note = QStringLiteral("TK4 linka");
    Identity c = id("2003", "Sklad", "", 6);
    c.note = QStringLiteral("TK4 sklad");
    for (const Identity &i : {a, b, c}) {
        Entry e = identity(operation::Created, daysAgo(30), i);
        tool.logbook->record(e);
    }
    auto *onPort =
        tool.mainWindow.statusBar()->findChild<QLabel *>(QStringLiteral("registerOnPort"));
    ASSERT_NE(onPort, nullptr);

    // One transmitter has it: named, nothing asked.
    readNote(tool, onPort, "TK4 sklad");
    EXPECT_EQ(onPort->text(),
              QStringLiteral("Na portu je převodník „Sklad“ (poznámka „TK4 sklad“)."));
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());

    // No transmitter has it: nothing said, nothing asked, the last name gone.
    readNote(tool, onPort, "TK4 jinde");
    EXPECT_EQ(onPort->text(), QString());
    EXPECT_TRUE(tool.dialogs.questions.isEmpty());
    EXPECT_TRUE(tool.dialogs.messages.isEmpty())
        << tool.dialogs.messages.join(QLatin1Char('|')).toStdString();

    // Two share it: asked which one, the one confirmed named.
    tool.dialogs.answers = {false, true};
    readNote(tool, onPort, "TK4 linka");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onPort->text().isEmpty(); }, 30000));
    EXPECT_EQ(tool.dialogs.questions,
              (QStringList{QStringLiteral("Poznámku „TK4 linka“ mají převodníky „Linka 1“, „Linka "
                                          "2“. Je na portu převodník „Linka 1“?"),
                           QStringLiteral("Poznámku „TK4 linka“ mají převodníky „Linka 1“, „Linka "
                                          "2“. Je na portu převodník „Linka 2“?")}));
    EXPECT_EQ(onPort->text(),
              QStringLiteral("Na portu je převodník „Linka 2“ (poznámka „TK4 linka“)."));

    // The register window selects the one chosen, without asking again.
    QAction *open = nullptr;
    for (QAction *action : tool.mainWindow.fileMenu()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Převodníky…"))
            open = action;
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    auto *w = tool.mainWindow.findChild<RegisterWindow *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isReading() && w->page(); }, 30000));
    EXPECT_EQ(w->page()->row.tag, QStringLiteral("Linka 2"));
    EXPECT_EQ(tool.dialogs.questions.size(), 2);
    w->close();
}
