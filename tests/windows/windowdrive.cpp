// Drives the program's windows as a technician would, for the end-to-end run of
// scripts/windows.sh on Linux and under Wine: the windows of TK4_KONF on the real port code
// (PortDriver: serial ports and network serial servers), the port choice loaded from the
// settings (the registry on Windows), questions answered yes, messages written to stderr.
//
//   tk4_window_drive [--choose N] [--screenshot FILE] STEP...
//
// STEP is read (the single reading, "Čtení vodivosti"), configuration (the configuration
// read, then its write) or note:TEXT (the note written). --choose N picks COMN in the port
// window and presses "OK" there, as the user keeps a choice. Prints the choice in force and
// the single reading's fields on stdout; exit status 0 when every step ended without a
// message, 1 otherwise.
#include "devicelink.h"
#include "mainwindow.h"
#include "portdriver.h"
#include "portmapping.h"
#include "portwindow.h"
#include "scripteddialogs.h"
#include "secondarywindows.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

void say(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);

    ScriptedDialogs dialogs;
    dialogs.defaultAnswer = true;
    tk4::PortDriver port;
    tk4::DeviceLink link(&port, &dialogs);
    tk4::MainWindow mainWindow(&dialogs);
    tk4::PortWindow portWindow(&dialogs, &link, &mainWindow);
    portWindow.setMainWindow(&mainWindow);
    tk4::LinearizationWindow linearizationWindow(&mainWindow);
    tk4::InformationWindow informationWindow(&mainWindow);
    mainWindow.setWindows(&link, &portWindow, &informationWindow);
    mainWindow.show();
    // The start-up message about a stored choice comes from the event loop.
    QTest::qWait(50);
    int status = 0;
    for (const QString &m : std::as_const(dialogs.messages)) {
        say(stderr, QStringLiteral("start: message: %1").arg(m));
        status = 1;
    }

    auto waitIdle = [&] { return QTest::qWaitFor([&] { return mainWindow.mayStart(); }, 60000); };
    auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); };
    QString screenshot;
    for (int i = 0; i < args.size(); ++i) {
        const QString step = args[i];
        const qsizetype before = dialogs.messages.size();
        if (step == QLatin1String("--choose") && i + 1 < args.size()) {
            portWindow.show();
            portWindow.portChoiceGroup->setItemIndex(args[++i].toInt() - 1);
            click(portWindow.okButton);
        } else if (step == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args[++i];
        } else if (step == QLatin1String("read")) {
            click(mainWindow.readConductivityButton);
            if (!waitIdle())
                status = 1;
            QStringList values;
            for (QLineEdit *e :
                 {mainWindow.resistanceEdit, mainWindow.reciprocalResistanceEdit,
                  mainWindow.uncompensatedConductivityEdit, mainWindow.compensatedConductivityEdit,
                  mainWindow.temperatureEdit})
                values << e->text();
            say(stdout, QStringLiteral("read: ") + values.join(QLatin1Char(' ')));
        } else if (step == QLatin1String("configuration")) {
            click(mainWindow.readConfigurationButton);
            if (!waitIdle())
                status = 1;
            click(mainWindow.writeConfigurationButton);
            if (!waitIdle())
                status = 1;
        } else if (step.startsWith(QLatin1String("note:"))) {
            mainWindow.userNoteEdit->setText(step.mid(5));
            click(mainWindow.writeNoteButton);
            if (!waitIdle())
                status = 1;
        } else {
            say(stderr, QStringLiteral("unknown step %1").arg(step));
            return 2;
        }
        for (qsizetype m = before; m < dialogs.messages.size(); ++m) {
            say(stderr, QStringLiteral("%1: message: %2").arg(step, dialogs.messages[m]));
            status = 1;
        }
    }
    say(stdout, QStringLiteral("choice: COM%1 %2")
                    .arg(portWindow.portChoiceGroup->itemIndex() + 1)
                    .arg(tk4::portDevice(portWindow.portChoiceGroup->itemIndex())));
    if (!screenshot.isEmpty()) {
        portWindow.hide();
        QTest::qWait(300);
        if (!mainWindow.grab().save(screenshot))
            status = 1;
    }
    return status;
}
