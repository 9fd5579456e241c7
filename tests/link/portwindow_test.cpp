/*
 * Drives the COM port window through simulated clicks and key presses, and checks what it shows,
 * what it keeps in the settings file and which device the link then opens. The first fixture joins
 * a window to a recording port, scripted dialogs and a port list held in memory; the second builds
 * on it with pseudo-terminal simulators that can answer a scan. Each test starts without a
 * settings file, because set-up removes it before a window is made. Tests change the port list or
 * the settings directly, act on the window, then read back the table, the dialogs and the stored
 * keys. Refreshes and scans advance only while the event loop runs, so their results are awaited
 * with a timeout.
 */
#include "devicelink.h"
#include "portmapping.h"
#include "portwindow.h"
#include "ptysimulator.h"
#include "qtprinters.h"
#include "radiogroup.h"
#include "recordingport.h"
#include "scripteddialogs.h"
#include "simrig.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A port list that the test sets; counts how often the window reads it.
class FakeCatalog : public tk4::SerialPortCatalog
{
public:
    QList<tk4::SerialPortEntry> list;
    // Mutable because ports() is const in the interface and still has to count its calls.
    mutable int reads = 0;
    // Returns the list as it stands at the call, so a test's change to it appears at the window's
    // next read and not before.
    QList<tk4::SerialPortEntry> ports() const override
    {
        ++reads;
        return list;
    }
};

tk4::SerialPortEntry entry(const QString &device, const QString &stableName = {},
                           const QString &description = {})
{
    tk4::SerialPortEntry e;
    e.device = device;
    e.stableName = stableName;
    e.description = description;
    return e;
}

// Everything a window needs, without real serial hardware. The window is given pointers to these
// members, so a window made by a test must be gone before the fixture is.
class PortWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // The path comes from the tool's own settings, so the file removed is the very one the
        // window will read. Without the removal, a choice or device stored by an earlier test
        // would leak into this one.
        settingsFile = tk4::openToolSettings()->fileName();
        QFile::remove(settingsFile);
    }

    // Makes a new window on the shared link and dialogs. It reads the stored choice while being
    // built, so a test that wants a certain "ComPort" has to store it before calling this.
    std::unique_ptr<tk4::PortWindow> makeWindow()
    {
        auto form = std::make_unique<tk4::PortWindow>(&dialogs, &link);
        form->setMainWindow(&mainWindow);
        form->setPortCatalog(&catalog);
        return form;
    }

    // Gives an empty string for a key that is absent as well as for one stored empty; tests that
    // must tell the two apart use contains().
    QString stored(const QString &key) { return tk4::openToolSettings()->value(key).toString(); }
    void store(const QString &key, const QString &value)
    {
        tk4::openToolSettings()->setValue(key, value);
    }

    // Clicks the radio button as a user would, so the window's own handlers run. The index counts
    // from 0 while the stored names count from 1: index 3 is COM4, kept as "Com4".
    void choose(tk4::PortWindow &form, int index)
    {
        QTest::mouseClick(form.portChoiceGroup->button(index), Qt::LeftButton);
    }

    QString settingsFile;
    FakeCatalog catalog;
    RecordingPort port;
    ScriptedDialogs dialogs;
    // Declared after the port and the dialogs it points to, so it is destroyed before them.
    tk4::DeviceLink link{&port, &dialogs};
    QMainWindow mainWindow;
};

// With no settings file, building the window is enough to create one and select index 0. "ComPort"
// itself stays absent, even after OK, because the choice still equals savedChoiceIndex.
TEST_F(PortWindow, FirstRunSelectsCom1AndCreatesTheKey)
{
    auto form = makeWindow();
    EXPECT_EQ(form->windowTitle(), "Com");
    EXPECT_EQ(form->portChoiceGroup->title(), "Nast.  COM");
    EXPECT_EQ(form->portChoiceGroup->items(),
              (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    EXPECT_EQ(form->portChoiceGroup->itemIndex(), 0);
    EXPECT_EQ(form->savedChoiceIndex, 0);
    EXPECT_TRUE(QFile::exists(settingsFile));
    // The original controls keep their places; the port list lies to the right of them.
    EXPECT_EQ(form->height(), 286);
    EXPECT_EQ(form->portChoiceGroup->geometry(), QRect(104, 16, 73, 185));
    EXPECT_EQ(form->okButton->geometry(), QRect(104, 224, 75, 25));
    const auto *panel = form->findChild<QWidget *>("PortPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(panel->geometry().left(), 292);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());

    form->show();
    for (int i = 0; i < 8; ++i) // no item clipped by the narrow frame
        EXPECT_LE(form->portChoiceGroup->button(i)->sizeHint().width(),
                  form->portChoiceGroup->button(i)->width());
    QTest::mouseClick(form->okButton, Qt::LeftButton);
    EXPECT_FALSE(tk4::openToolSettings()->contains("ComPort")); // unchanged: nothing written
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
}

// The inner block destroys the first window, so the second can know the choice only from the
// settings.
TEST_F(PortWindow, ChoiceConfirmedByOkIsRestoredAtTheNextStart)
{
    {
        auto form = makeWindow();
        form->show();
        choose(*form, 3);
        QTest::mouseClick(form->okButton, Qt::LeftButton);
        EXPECT_EQ(stored("ComPort"), "Com4");
        EXPECT_EQ(form->savedChoiceIndex, 3);
    }
    auto again = makeWindow();
    EXPECT_EQ(again->portChoiceGroup->itemIndex(), 3);
    EXPECT_EQ(again->savedChoiceIndex, 3);
}

TEST_F(PortWindow, StoredValueIsComparedExactly)
{
    // Wrong case, a trailing blank, numbers just outside 1 to 8 and an empty value all fall back
    // to index 0. Each value gets a new window, since the stored choice is read when a window is
    // built.
    for (const char *value : {"COM3", "com3", "Com3 ", "Com9", "Com0", ""}) {
        store("ComPort", value);
        EXPECT_EQ(makeWindow()->portChoiceGroup->itemIndex(), 0) << value;
    }
    store("ComPort", "Com8");
    EXPECT_EQ(makeWindow()->portChoiceGroup->itemIndex(), 7);
}

// A click changes the device the link uses at once; OK only decides whether the choice outlives
// the window. Here index 1 makes the link try /dev/ttyS1, while the settings still say "Com1".
TEST_F(PortWindow, ChoiceWithoutOkIsUsedButNotStored)
{
    store("ComPort", "Com1");
    auto form = makeWindow();
    form->show();
    choose(*form, 1);
    form->close(); // the frame's close button
    EXPECT_EQ(stored("ComPort"), "Com1");

    port.openSucceeds = false; // enough to see which device the attempt opens
    form->link().readEeprom(1132, 4);
    EXPECT_TRUE(port.calls.contains("port /dev/ttyS1"));
    EXPECT_EQ(dialogs.messages, QStringList{"Nejde inicializovat /dev/ttyS1 port"});
}

// A choice without a "Devices/ComN" value falls back to /dev/ttyS with its index: button 2 (COM3)
// shows /dev/ttyS2, while button 1 (COM2) shows the path set for it.
TEST_F(PortWindow, DevicePathsComeFromTheSettingsAndShowAsToolTips)
{
    store("Devices/Com2", "/tmp/tk4-link");
    auto form = makeWindow();
    EXPECT_EQ(form->portChoiceGroup->button(1)->toolTip(), "/tmp/tk4-link");
    EXPECT_EQ(form->portChoiceGroup->button(2)->toolTip(), "/dev/ttyS2");
    EXPECT_EQ(tk4::portDevice(1), "/tmp/tk4-link");
}

} // namespace

namespace {

// Adds the port table, the path edit and the scan to the base fixture. The window belongs to this
// class, so it is destroyed before the link, the dialogs and the catalog of the base, and before
// the simulators declared ahead of it.
class PortList : public PortWindow
{
protected:
    void SetUp() override
    {
        // The base must run first: it removes the old settings file, which the window would
        // otherwise read while being built. Devices that a test stores afterwards still count,
        // because the tests show the window only after storing them.
        PortWindow::SetUp();
        form = makeWindow();
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = form->PortTable->item(row, column);
        // The marker tells a cell that has no item from one whose text is empty.
        return item ? item->text() : QStringLiteral("<none>");
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < form->PortTable->rowCount(); ++r)
            out << cell(r, c);
        return out;
    }
    // The item's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the table itself. The row must exist and the window must have been shown, or there is no
    // place to click.
    void selectRow(int row)
    {
        const QRect r = form->PortTable->visualItemRect(form->PortTable->item(row, 0));
        QTest::mouseClick(form->PortTable->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Gives -1 when nothing is selected, as after the selected port has left the list.
    int selectedRow() const
    {
        const auto items = form->PortTable->selectedItems();
        return items.isEmpty() ? -1 : items.first()->row();
    }
    // Clears the edit first, as a selected row may have filled it. An empty path types nothing and
    // leaves the edit empty, which is itself one of the refused cases.
    void typePath(const QString &path)
    {
        form->DevicePath->clear();
        QTest::keyClicks(form->DevicePath, path);
    }
    // The choice comes first, because the button assigns the path in the edit to whichever COM is
    // selected at that moment.
    void assignTo(int choice)
    {
        choose(*form, choice);
        QTest::mouseClick(form->AssignButton, Qt::LeftButton);
    }
    // Starts a simulator on a pseudo-terminal of its own. The vector holds pointers, so the
    // returned reference stays valid when later calls make it grow. A silent one still logs the
    // requests it receives but sends no answer. EXPECT is used because ASSERT works only in
    // functions that return void.
    tk4sim::PtySimulator &addSim(bool silent = false)
    {
        sims.push_back(std::make_unique<tk4sim::PtySimulator>());
        auto &sim = *sims.back();
        sim.transmitter().setNoiseEnabled(false);
        EXPECT_TRUE(sim.start()) << sim.errorString().toStdString();
        if (silent)
            sim.addFault(makeFault(tk4sim::FaultKind::Silence));
        return sim;
    }
    // Reads the raw file, so a comparison notices any change in it, not just one to the key under
    // test.
    QByteArray settingsBytes() const
    {
        QFile f(settingsFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    std::vector<std::unique_ptr<tk4sim::PtySimulator>> sims;
    std::unique_ptr<tk4::PortWindow> form;
    QTemporaryDir dir;
};

TEST_F(PortList, ShowsThePortsAndFollowsAdaptersComingAndGoing)
{
    tk4::SerialPortEntry usb =
        entry("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0", "FT232R USB UART");
    usb.manufacturer = "FTDI";
    usb.serialNumber = "A1";
    usb.usbId = "0403:6001";
    catalog.list = {entry("/dev/ttyS0", {}, "ttyS0"), usb};
    form->show();

    QStringList headers;
    for (int c = 0; c < form->PortTable->columnCount(); ++c)
        headers << form->PortTable->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Zařízení", "TK4?", "Volba", "Popis", "Výrobce",
                                    "Sériové číslo", "USB VID:PID", "Stálé jméno"}));
    ASSERT_EQ(form->PortTable->rowCount(), 2);
    EXPECT_EQ(column(tk4::PortWindow::DeviceColumn), (QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}));
    // COM1 opens /dev/ttyS0 when nothing else is set for it.
    EXPECT_EQ(column(tk4::PortWindow::ChoiceColumn), (QStringList{"COM1", ""}));
    EXPECT_EQ(cell(1, tk4::PortWindow::DescriptionColumn), "FT232R USB UART");
    EXPECT_EQ(cell(1, tk4::PortWindow::ManufacturerColumn), "FTDI");
    EXPECT_EQ(cell(1, tk4::PortWindow::SerialNumberColumn), "A1");
    EXPECT_EQ(cell(1, tk4::PortWindow::UsbIdColumn), "0403:6001");
    EXPECT_EQ(cell(1, tk4::PortWindow::StableNameColumn),
              "/dev/serial/by-id/usb-FTDI_A1-if00-port0");

    // Choosing a row offers its stable name for the assignment.
    selectRow(1);
    EXPECT_EQ(form->DevicePath->text(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");

    // An unchanged list is not shown anew: the same items, the selection where it was.
    const QTableWidgetItem *before = form->PortTable->item(0, 0);
    // The counter shows that a refresh really took place; only then does an unchanged item pointer
    // prove that the table was not rebuilt.
    const int reads = catalog.reads;
    QTRY_VERIFY_WITH_TIMEOUT(catalog.reads > reads, 5000);
    EXPECT_EQ(form->PortTable->item(0, 0), before);

    // An adapter comes: the list follows within a second or so, the selection stays on its port.
    catalog.list.prepend(entry("/dev/ttyACM0", {}, "TK4 USB"));
    // Nothing tells the window of the change; it finds out by reading the catalog again. The new
    // entry goes in front, so the selected adapter moves from row 1 to row 2 and the selection has
    // to follow the device, not the row number.
    QTRY_COMPARE_WITH_TIMEOUT(form->PortTable->rowCount(), 3, 5000);
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(cell(2, tk4::PortWindow::DeviceColumn), "/dev/ttyUSB0");

    // The selected one goes: no selection, the text in the edit stays as it was.
    catalog.list.removeLast();
    QTRY_COMPARE_WITH_TIMEOUT(form->PortTable->rowCount(), 2, 5000);
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(form->DevicePath->text(), "/dev/serial/by-id/usb-FTDI_A1-if00-port0");

    // Hidden, the window does not read the list.
    form->hide();
    const int hiddenReads = catalog.reads;
    // Waits longer than one refresh interval, so a timer still running would have read the list by
    // then.
    QTest::qWait(tk4::PortWindow::RefreshIntervalMs + 300);
    EXPECT_EQ(catalog.reads, hiddenReads);
}

TEST_F(PortList, DevicesSetForChoicesButNotListedGetRowsOfTheirOwn)
{
    auto &sim = addSim();
    auto &unlisted = addSim();
    store("Devices/Com5", sim.linkPath());
    store("Devices/Com6", dir.filePath("by-id/usb-gone"));
    catalog.list = {entry(sim.slavePath(), {}, "pty")}; // the same terminal, by its own name
    // Six choices end in three rows. Com2 and Com5 name the listed terminal, one by its own path
    // and one by its link, and share its row. Com6 points at nothing and gets a row. Com7 and Com8
    // name the second terminal and share a row, which shows the path of Com7, the lower choice.
    store("Devices/Com2", sim.slavePath());
    store("Devices/Com7", unlisted.linkPath());
    store("Devices/Com8", unlisted.slavePath());
    form->show();

    // COM1's /dev/ttyS0 is not listed: nothing is set for it, and the system has no such port.
    ASSERT_EQ(form->PortTable->rowCount(), 3);
    EXPECT_EQ(column(tk4::PortWindow::DeviceColumn),
              (QStringList{sim.slavePath(), dir.filePath("by-id/usb-gone"), unlisted.linkPath()}));
    // A link and the terminal's own name are one device.
    EXPECT_EQ(column(tk4::PortWindow::ChoiceColumn),
              (QStringList{"COM2, COM5", "COM6", "COM7, COM8"}));
    // The description tells the rows apart: the listed port keeps its own text, a set path that
    // does not exist is marked as not found, and one that exists without being listed is marked as
    // coming from the settings.
    EXPECT_EQ(column(tk4::PortWindow::DescriptionColumn),
              (QStringList{"pty", "nenalezeno (odpojeno?)", "cesta z nastavení"}));
}

TEST_F(PortList, AssignmentKeepsTheStableNameAndTakesEffectAtOnce)
{
    auto &a = addSim();
    auto &b = addSim();
    // A's link stands for the /dev/serial/by-id name of an adapter; B has none.
    catalog.list = {entry(a.slavePath(), a.linkPath()), entry(b.slavePath())};
    store("ComPort", "Com3");
    // Set-up built a window before "Com3" was stored, and the choice is read only while building.
    // The old window goes first, so that two never share the link.
    form.reset();
    form = makeWindow();
    form->show();

    selectRow(0);
    assignTo(2);
    EXPECT_EQ(stored("Devices/Com3"), a.linkPath());
    EXPECT_EQ(form->portChoiceGroup->button(2)->toolTip(), a.linkPath());
    EXPECT_EQ(cell(0, tk4::PortWindow::ChoiceColumn), "COM3");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("|").toStdString();
    EXPECT_EQ(form->StatusLabel->text(), "COM3 teď otevírá " + a.linkPath() + ".");

    // Without "OK": the link's next attempt opens the new device.
    port.openSucceeds = false;
    form->link().readEeprom(512, 20);
    EXPECT_TRUE(port.calls.contains("port " + a.linkPath())) << port.calls.join("|").toStdString();

    // No stable name: the device path.
    selectRow(1);
    assignTo(3);
    EXPECT_EQ(stored("Devices/Com4"), b.slavePath());

    // A typed device of a listed adapter is kept under the adapter's stable name too; Enter in
    // the edit assigns and leaves the window open.
    choose(*form, 4);
    // The path typed is the terminal's own, yet the settings receive the link: the window looks
    // the device up in the list and prefers its stable name.
    typePath(a.slavePath());
    QTest::keyClick(form->DevicePath, Qt::Key_Return);
    EXPECT_EQ(stored("Devices/Com5"), a.linkPath());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_EQ(stored("ComPort"), "Com3"); // the choice itself is still OK's to keep

    // Any path typed in: a simulator's pseudo-terminal.
    typePath(b.linkPath());
    // This adapter is listed without a stable name, so the path is kept as typed: the link here,
    // although the same device went to Com4 under its terminal path.
    assignTo(7);
    EXPECT_EQ(stored("Devices/Com8"), b.linkPath());
    EXPECT_EQ(tk4::portDevice(7), b.linkPath());
}

TEST_F(PortList, BadPathsAreRefusedAndTheSettingsKeepTheirValue)
{
    QFile regular(dir.filePath("notes.txt"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.write("x");
    regular.close();
    const QString dangling = dir.filePath("usb-FTDI_A1-if00-port0");
    // The link exists but its target does not. The target's path is also tried by itself, as the
    // two cases need different messages: a missing device, and a link that leads nowhere.
    ASSERT_TRUE(QFile::link(dir.filePath("ttyUSB9"), dangling));
    const QString missing = dir.filePath("ttyUSB9");

    struct Case
    {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {missing, "Zařízení " + missing + " neexistuje."},
        {regular.fileName(), regular.fileName() + " je obyčejný soubor, ne sériové zařízení."},
        {dir.path(), dir.path() + " je složka, ne sériové zařízení."},
        {dangling, "Odkaz " + dangling + " neukazuje na žádné zařízení. Je USB adaptér připojen?"},
        {"ttyUSB0", "Zadejte úplnou cestu k zařízení (začínající /), ne „ttyUSB0“."},
        {"", "Zadejte cestu k sériovému zařízení, např. /dev/ttyUSB0."},
    };
    store("Devices/Com2", "/dev/ttyS7");
    // Taken after the valid value is stored; every refused path must leave the file identical to
    // this, byte for byte.
    const QByteArray before = settingsBytes();
    form->show();
    for (const Case &c : cases) {
        // Emptied for each case, so the comparison below also proves that exactly one message was
        // shown.
        dialogs.messages.clear();
        typePath(c.path);
        assignTo(1);
        EXPECT_EQ(dialogs.messages, QStringList{c.message}) << c.path.toStdString();
        EXPECT_EQ(settingsBytes(), before) << c.path.toStdString();
        const auto settings = tk4::openToolSettings();
        EXPECT_EQ(settings->status(), QSettings::NoError);
        EXPECT_EQ(settings->value("Devices/Com2").toString(), "/dev/ttyS7");
        EXPECT_EQ(form->portChoiceGroup->button(1)->toolTip(), "/dev/ttyS7");
    }
}

// The catalog still lists the adapter when it is assigned, so the refusal has to come from a check
// of the path at that moment and not from the list.
TEST_F(PortList, AdapterPulledOutWhileListedIsRefusedAndLeavesTheList)
{
    auto &sim = addSim();
    const QString byId = dir.filePath("usb-FTDI_A1-if00-port0");
    ASSERT_TRUE(QFile::link(sim.slavePath(), byId));
    catalog.list = {entry(sim.slavePath(), byId)};
    form->show();
    selectRow(0);
    ASSERT_EQ(form->DevicePath->text(), byId);

    // The link file itself stays in the folder. QFileInfo::exists() follows links, so it turns
    // false once the terminal's node is gone.
    sim.vanish(); // the terminal goes, the by-id link now points nowhere
    // The system removes the terminal's node once the last descriptor on it is closed; on a
    // loaded machine that may come a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(byId); }, 5000));
    assignTo(0);
    EXPECT_EQ(
        dialogs.messages,
        QStringList{"Odkaz " + byId + " neukazuje na žádné zařízení. Je USB adaptér připojen?"});
    EXPECT_FALSE(tk4::openToolSettings()->contains("Devices/Com1"));

    catalog.list.clear();
    QTRY_COMPARE_WITH_TIMEOUT(form->PortTable->rowCount(), 0, 5000);
    EXPECT_EQ(form->DevicePath->text(), byId);
}

TEST_F(PortList, ScanShowsEachPortAndOffersTheAnsweringOne)
{
    auto &silent = addSim(true);
    auto &answering = addSim();
    // "Nádrž 3" in Windows-1250, then blanks.
    const QByteArray note = QByteArray::fromHex("4e e1 64 72 9e 20 33") + QByteArray(13, ' ');
    // Seven bytes of text and thirteen blanks make 20, filling addresses 512 to 531. The window
    // shows the note without the trailing blanks.
    for (int i = 0; i < note.size(); ++i)
        answering.transmitter().setEeprom(512 + i, quint8(note[i]));
    const QString missing = dir.filePath("ttyUSB3");
    // One port for each outcome: it opens but stays silent, it answers, it cannot be opened. The
    // rows keep this order, so the answering port is row 1.
    catalog.list = {entry(silent.linkPath()), entry(answering.linkPath()), entry(missing)};
    form->show();
    // Forgets earlier calls, so the list checked after the click holds only what starting the scan
    // did to the link's port.
    port.calls.clear();
    QSignalSpy running(form.get(), &tk4::PortWindow::scanRunningChanged);

    // The click returns with the scan only begun. The checks up to the wait see that state, before
    // the event loop has carried the scan any further.
    QTest::mouseClick(form->ScanButton, Qt::LeftButton);
    EXPECT_EQ(port.calls, QStringList{"close"}); // the link's port, before any other is opened
    EXPECT_FALSE(form->ScanButton->isEnabled());
    EXPECT_EQ(cell(0, tk4::PortWindow::Tk4Column), "zkouším…");
    QTRY_VERIFY_WITH_TIMEOUT(form->ScanButton->isEnabled(), 5000);

    EXPECT_EQ(column(tk4::PortWindow::Tk4Column),
              (QStringList{"ne (bez odpovědi)", "ano: „Nádrž 3“", "nejde otevřít: neexistuje"}));
    EXPECT_EQ(form->PortTable->item(2, tk4::PortWindow::Tk4Column)->toolTip(),
              "Zařízení " + missing +
                  " neexistuje. Je USB adaptér připojen? Port lze znovu vybrat v "
                  "okně Komunikace.");
    // One scan signals twice. No dialog follows although one port failed to open, because another
    // answered; the cause is then left to that row's tooltip.
    EXPECT_EQ(running.count(), 2);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("|").toStdString();
    // Each port that opened was asked exactly once; silence does not bring a second request.
    ASSERT_EQ(silent.requestLog().size(), 1);
    ASSERT_EQ(answering.requestLog().size(), 1);

    // The answering port is offered; taking it for COM2 is the usual assignment.
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(form->DevicePath->text(), answering.linkPath());
    EXPECT_EQ(form->StatusLabel->text(),
              "TK4 odpověděl na " + answering.linkPath() +
                  " („Nádrž 3“). Vyberte vlevo volbu COM a stiskněte „Přiřadit k vybranému COM“.");
    assignTo(1);
    EXPECT_EQ(stored("Devices/Com2"), answering.linkPath());
}

// When no port answers, the causes of failed opens appear in a dialog as well as in the table. The
// device is both listed and set for COM1, yet its cause must appear once.
TEST_F(PortList, ScanWithoutAnAnswerSaysWhyPortsWouldNotOpen)
{
    const QString missing = dir.filePath("ttyUSB3");
    catalog.list = {entry(missing)};
    store("Devices/Com1", missing); // COM1 on the same device: one row, one cause
    form->show();
    QTest::mouseClick(form->ScanButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form->ScanButton->isEnabled(), 5000);
    EXPECT_EQ(dialogs.messages, QStringList{"Převodník nenalezen.\n\nZařízení " + missing +
                                            " neexistuje. Je USB adaptér připojen? Port lze znovu "
                                            "vybrat v okně Komunikace."});
    EXPECT_EQ(form->StatusLabel->text(),
              "Na žádném portu neodpověděl TK4. Je převodník připojen a napájen?");
}

TEST_F(PortList, ScanIsRefusedWhileAnOperationRuns)
{
    auto &sim = addSim();
    catalog.list = {entry(sim.linkPath())};
    bool busy = true;
    // The query holds a reference to the local flag, so changing the flag later changes the
    // window's answer without setting the query again. It is replaced further down, while the flag
    // still exists.
    form->setBusyQuery([&busy] { return busy; });
    form->show();
    port.calls.clear();
    QTest::mouseClick(form->ScanButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages, QStringList{"Převodník teď nelze hledat: probíhá komunikace. "
                                            "Počkejte, až skončí, a zkuste to znovu."});
    EXPECT_FALSE(form->isScanning());
    EXPECT_TRUE(port.calls.isEmpty()); // the link's port is left alone
    // Lets the event loop run for a while, so a request sent in spite of the refusal would have
    // reached the simulator's log.
    QTest::qWait(100);
    EXPECT_TRUE(sim.requestLog().isEmpty());

    busy = false;
    QTest::mouseClick(form->ScanButton, Qt::LeftButton);
    EXPECT_TRUE(form->isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isScanning(), 5000);
    EXPECT_EQ(sim.requestLog().size(), 1);

    // By default the link's own exchange counts as an operation.
    form->setBusyQuery(nullptr);
    port.sendResult = 0; // the exchange then ends at once
    // Runs inside the link's send, so the click arrives in the middle of an exchange. Clearing the
    // messages just before it makes the scan's refusal the first one, whatever the failed read
    // reports after it.
    port.onSend = [&] {
        dialogs.messages.clear();
        QTest::mouseClick(form->ScanButton, Qt::LeftButton);
    };
    form->link().readEeprom(512, 20);
    EXPECT_EQ(dialogs.messages.value(0), "Převodník teď nelze hledat: probíhá komunikace. "
                                         "Počkejte, až skončí, a zkuste to znovu.");
}

} // namespace
