// The windows as the X server sees them: their titles as the window manager would show them
// (WM_NAME and _NET_WM_NAME, read with xprop) and their places on the screen. Run on a
// virtual X display (xvfb-run), on Qt's xcb platform.
#include "devicelink.h"
#include "mainwindow.h"
#include "portwindow.h"
#include "recordingport.h"
#include "scripteddialogs.h"
#include "secondarywindows.h"
#include "startup.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The title property of an X window, as xprop prints it: NAME(TYPE) = "text".
QString titleProperty(const QWidget &window, const char *property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000))
        return QStringLiteral("(xprop did not answer)");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype eq = out.indexOf(QLatin1String(" = \""));
    return eq < 0 ? out : out.mid(eq + 4).chopped(1);
}

void expectCentred(const QWidget &window)
{
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint centre = window.frameGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 4)
        << window.windowTitle().toStdString() << " at " << centre.x() << "," << centre.y();
}

TEST(X11Windows, TitlesAreTheCaptionsAloneAndTheWindowsOpenCentred)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const auto translator = tk4::setUpApplication(QStringLiteral("test"));

    RecordingPort port;
    ScriptedDialogs dialogs;
    tk4::DeviceLink link(&port, &dialogs);
    tk4::MainWindow mainWindow(&dialogs);
    tk4::PortWindow portWindow(&dialogs, &link, &mainWindow);
    tk4::LinearizationWindow linearizationWindow(&mainWindow);
    tk4::InformationWindow informationWindow(&mainWindow);
    mainWindow.setWindows(&link, &portWindow, &informationWindow);

    const struct
    {
        QWidget *window;
        const char *title;
    } windows[] = {
        {&mainWindow, "Nastavení TK4"}, {&portWindow, "Com"}, {&informationWindow, "Informace"}};
    for (const auto &w : windows) {
        w.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window));
        QTest::qWait(50); // the window manager's share: none here, but the server's round trip
        EXPECT_EQ(titleProperty(*w.window, "WM_NAME").toStdString(), w.title);
        EXPECT_EQ(titleProperty(*w.window, "_NET_WM_NAME").toStdString(), w.title);
        expectCentred(*w.window);
        // The program's icon, as a task bar reads it: width, height, then the pixels.
        const QString icon = titleProperty(*w.window, "_NET_WM_ICON");
        EXPECT_TRUE(icon.contains(QLatin1String("Icon (16 x 16)")) &&
                    icon.contains(QLatin1String("Icon (128 x 128)")))
            << w.title << ": " << icon.left(200).toStdString();
        w.window->hide();
    }
}

} // namespace
