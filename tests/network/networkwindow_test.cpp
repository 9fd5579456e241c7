// The port window with network ports: a typed URL assigned to a choice and kept, a malformed
// one (or one with a slash too few) refused where it was typed, and "Najít převodník" trying a
// network port through ser2net.
#include "networkrig.h"
#include "portmapping.h"
#include "portwindow.h"
#include "radiogroup.h"
#include "scripteddialogs.h"
#include "ser2netrig.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window, the link and the dialogs are wired together as members, and the tests drive them
// through the widgets. The stored choices are the state shared between tests, hence the clearing
// on both sides of each one.
class NetworkWindow : public testing::Test
{
protected:
    void SetUp() override { tk4::openToolSettings()->clear(); }
    // The fixture's members, the window among them, are built before SetUp() runs. Clearing here
    // lets the next test's window start from empty settings.
    void TearDown() override { tk4::openToolSettings()->clear(); }

    void type(QLineEdit *edit, const QString &text)
    {
        // Key clicks insert into what the field already holds, so an earlier name has to go first.
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Finds a row by the exact device text and returns -1 if there is none. Callers must check
    // that before using the row, since item() gives null for -1.
    int rowOf(const QString &device) const
    {
        for (int r = 0; r < window.PortTable->rowCount(); ++r) {
            if (window.PortTable->item(r, tk4::PortWindow::DeviceColumn)->text() == device)
                return r;
        }
        return -1;
    }

    // Serves as both the link's feedback and the window's dialogs, so messages from either land in
    // one list, in order. It is declared first because the link and the window keep being handed
    // pointers to earlier members, which must outlive them.
    ScriptedDialogs dialogs;
    tk4::PortDriver port;
    tk4::DeviceLink link{&port, &dialogs};
    tk4::PortWindow window{&dialogs, &link};
};

TEST_F(NetworkWindow, ATypedUrlIsAssignedAndAMalformedOneRefused)
{
    window.show();
    // The selected choice receives the typed name; index 2 is COM3, stored as Devices/Com3.
    window.portChoiceGroup->setItemIndex(2);
    type(window.DevicePath, QStringLiteral("tcp://plant-box:2000/x"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("„tcp://plant-box:2000/x“: za číslem portu "
                                                  "nesmí nic být (cesta, dotaz); zadejte jen "
                                                  "tcp://POČÍTAČ:PORT."));
    EXPECT_FALSE(tk4::openToolSettings()->contains(QStringLiteral("Devices/Com3")));

    type(window.DevicePath, QStringLiteral("rfc2217://[::1]:2217"));
    // The list is not emptied between steps, so a count still at 1 means that the valid name
    // raised no message.
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(tk4::openToolSettings()->value(QStringLiteral("Devices/Com3")).toString(),
              QStringLiteral("rfc2217://[::1]:2217"));
    // The test sets no device on the link itself, so this shows that the assignment reaches the
    // link too.
    EXPECT_EQ(link.currentDevice(), QStringLiteral("rfc2217://[::1]:2217"));
    EXPECT_EQ(window.portChoiceGroup->button(2)->toolTip(), QStringLiteral("rfc2217://[::1]:2217"));
    const int row = rowOf(QStringLiteral("rfc2217://[::1]:2217"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(window.PortTable->item(row, tk4::PortWindow::ChoiceColumn)->text(),
              QStringLiteral("COM3"));
    EXPECT_EQ(window.PortTable->item(row, tk4::PortWindow::DescriptionColumn)->text(),
              QStringLiteral("síťový port (RFC 2217)"));

    // A slash too few is told the name meant; the choice keeps what it had.
    type(window.DevicePath, QStringLiteral("rfc2217:/plant-box:2217"));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].toStdString(),
              "„rfc2217:/plant-box:2217“: za „rfc2217:“ patří dvě lomítka: "
              "rfc2217://plant-box:2217.");
    EXPECT_EQ(tk4::openToolSettings()->value(QStringLiteral("Devices/Com3")).toString(),
              QStringLiteral("rfc2217://[::1]:2217"));
}

TEST_F(NetworkWindow, TheSearchTriesNetworkPorts)
{
    auto sim = startNetworkSim();
    sim->transmitter().setEeprom(512, 'N');
    Ser2NetRig server;
    // The server's own setting is 9600n82, unlike the 2400 8O1 expected at the end, so those
    // values can only come from the tool's negotiation.
    const int c =
        server.add(Ser2NetRig::Mode::Rfc2217, sim->slavePath(), QStringLiteral("9600n82"));
    ASSERT_TRUE(server.start());
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2NetRig::freePort());
    // Nothing is typed in this test: both ports are stored as choices before the window is shown,
    // and the search has to take them from there.
    ASSERT_TRUE(tk4::storePortDevice(0, server.url(c)));
    ASSERT_TRUE(tk4::storePortDevice(1, refused));
    window.show();
    // The main window has just used the server port: the search gets it all the same.
    window.portChoiceGroup->setItemIndex(0);
    const auto before = link.exchange(tk4::Request::read(tk4::Command::ReadRAM, 1, 3));
    ASSERT_EQ(before.outcome, tk4::ExchangeOutcome::Answered);
    // The premise of the test: the link still holds its connection to the server port when the
    // search starts.
    ASSERT_TRUE(port.isOpen());
    // Drops the exchange just made, so that the single request counted at the end is the search's
    // own.
    sim->clearLog();
    QSignalSpy done(&window.scan(), &tk4::TransmitterScan::finished);
    QTest::mouseClick(window.ScanButton, Qt::LeftButton);
    // wait() looks for a signal that arrives while it runs, so the search has to finish from the
    // event loop and not within the click.
    ASSERT_TRUE(done.wait(5000));
    const int found = rowOf(server.url(c));
    const int silent = rowOf(refused);
    ASSERT_GE(found, 0);
    ASSERT_GE(silent, 0);
    const QTableWidgetItem *verdict = window.PortTable->item(found, tk4::PortWindow::Tk4Column);
    EXPECT_TRUE(verdict->text().startsWith(QStringLiteral("ano")))
        << verdict->text().toStdString() << " / " << verdict->toolTip().toStdString();
    EXPECT_EQ(window.PortTable->item(silent, tk4::PortWindow::Tk4Column)->text(),
              QStringLiteral("nejde otevřít: spojení odmítnuto"));
    // Of the two ports tried, the one that answered must end up selected.
    EXPECT_TRUE(window.PortTable->item(found, 0)->isSelected());
    const QString shots = qEnvironmentVariable("TK4_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window.grab().save(QDir(shots).filePath(QStringLiteral("port-window-network.png")));
    // The search read the note's start and wrote nothing, at 2400 8O1.
    ASSERT_EQ(sim->requestLog().size(), 1);
    EXPECT_EQ(sim->requestLog()[0].command, 113);
    // The line settings are recorded per request, so index 0 belongs to the same request as the
    // log entry above.
    EXPECT_EQ(sim->requestLineSettings()[0].baud, 2400);
    EXPECT_TRUE(sim->requestLineSettings()[0].oddParity);
}

} // namespace
