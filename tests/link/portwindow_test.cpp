#include "devicelink.h"
#include "portmapping.h"
#include "portwindow.h"
#include "radiogroup.h"
#include "recordingport.h"
#include "scripteddialogs.h"

#include <QFile>
#include <QMainWindow>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PortWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile = tk4::openToolSettings()->fileName();
        QFile::remove(settingsFile);
    }

    std::unique_ptr<tk4::TForm2> makeWindow()
    {
        auto form = std::make_unique<tk4::TForm2>(&dialogs, &link);
        form->setMainWindow(&mainWindow);
        return form;
    }

    QString stored(const QString &key) { return tk4::openToolSettings()->value(key).toString(); }
    void store(const QString &key, const QString &value)
    {
        tk4::openToolSettings()->setValue(key, value);
    }

    void choose(tk4::TForm2 &form, int index)
    {
        QTest::mouseClick(form.SetCom->button(index), Qt::LeftButton);
    }

    QString settingsFile;
    RecordingPort port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link{&port, &dialogs};
    QMainWindow mainWindow;
};

TEST_F(PortWindow, FirstRunSelectsCom1AndCreatesTheKey)
{
    auto form = makeWindow();
    EXPECT_EQ(form->windowTitle(), "Com");
    EXPECT_EQ(form->SetCom->title(), "Nast.  COM");
    EXPECT_EQ(form->SetCom->items(),
              (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    EXPECT_EQ(form->SetCom->itemIndex(), 0);
    EXPECT_EQ(form->SavedPortIndex, 0);
    EXPECT_TRUE(QFile::exists(settingsFile));
    EXPECT_EQ(form->size(), QSize(292, 286));
    EXPECT_EQ(form->SetCom->geometry(), QRect(104, 16, 73, 185));
    EXPECT_EQ(form->Button1->geometry(), QRect(104, 224, 75, 25));

    form->show();
    for (int i = 0; i < 8; ++i) // no item clipped by the narrow frame
        EXPECT_LE(form->SetCom->button(i)->sizeHint().width(), form->SetCom->button(i)->width());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_FALSE(tk4::openToolSettings()->contains("ComPort")); // unchanged: nothing written
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(PortWindow, ChoiceConfirmedByOkIsRestoredAtTheNextStart)
{
    {
        auto form = makeWindow();
        form->show();
        choose(*form, 3);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(stored("ComPort"), "Com4");
        EXPECT_EQ(form->SavedPortIndex, 3);
    }
    auto again = makeWindow();
    EXPECT_EQ(again->SetCom->itemIndex(), 3);
    EXPECT_EQ(again->SavedPortIndex, 3);
}

TEST_F(PortWindow, StoredValueIsComparedExactly)
{
    for (const char *value : {"COM3", "com3", "Com3 ", "Com9", "Com0", ""}) {
        store("ComPort", value);
        EXPECT_EQ(makeWindow()->SetCom->itemIndex(), 0) << value;
    }
    store("ComPort", "Com8");
    EXPECT_EQ(makeWindow()->SetCom->itemIndex(), 7);
}

TEST_F(PortWindow, ChoiceWithoutOkIsUsedButNotStored)
{
    store("ComPort", "Com1");
    auto form = makeWindow();
    form->show();
    choose(*form, 1);
    form->close(); // the frame's close button
    EXPECT_EQ(stored("ComPort"), "Com1");

    port.openSucceeds = false; // enough to see which device the attempt opens
    form->link().ReadKonst(1132, 4);
    EXPECT_TRUE(port.calls.contains("port /dev/ttyS1"));
    EXPECT_EQ(dialogs.messages, QStringList{"Nejde inicializovat /dev/ttyS1 port"});
}

TEST_F(PortWindow, DevicePathsComeFromTheSettingsAndShowAsToolTips)
{
    store("Devices/Com2", "/tmp/tk4-link");
    auto form = makeWindow();
    EXPECT_EQ(form->SetCom->button(1)->toolTip(), "/tmp/tk4-link");
    EXPECT_EQ(form->SetCom->button(2)->toolTip(), "/dev/ttyS2");
    EXPECT_EQ(tk4::portDevice(1), "/tmp/tk4-link");
}

} // namespace
