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
    tk4::TForm1 form1(&dialogs);
    tk4::TForm2 form2(&dialogs, &link, &form1);
    form2.setMainWindow(&form1);
    tk4::TForm4 form4(&form1);
    tk4::TForm5 form5(&form1);
    form1.setWindows(&link, &form2, &form5);
    form1.show();
    // The start-up message about a stored choice comes from the event loop.
    QTest::qWait(50);
    int status = 0;
    for (const QString &m : std::as_const(dialogs.messages)) {
        say(stderr, QStringLiteral("start: message: %1").arg(m));
        status = 1;
    }

    auto waitIdle = [&] { return QTest::qWaitFor([&] { return form1.mayStart(); }, 60000); };
    auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); };
    QString screenshot;
    for (int i = 0; i < args.size(); ++i) {
        const QString step = args[i];
        const qsizetype before = dialogs.messages.size();
        if (step == QLatin1String("--choose") && i + 1 < args.size()) {
            form2.show();
            form2.SetCom->setItemIndex(args[++i].toInt() - 1);
            click(form2.Button1);
        } else if (step == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args[++i];
        } else if (step == QLatin1String("read")) {
            click(form1.Button14);
            if (!waitIdle())
                status = 1;
            QStringList values;
            for (QLineEdit *e :
                 {form1.Edit30, form1.Edit31, form1.Edit32, form1.Edit33, form1.Edit1})
                values << e->text();
            say(stdout, QStringLiteral("read: ") + values.join(QLatin1Char(' ')));
        } else if (step == QLatin1String("configuration")) {
            click(form1.Button18);
            if (!waitIdle())
                status = 1;
            click(form1.Button17);
            if (!waitIdle())
                status = 1;
        } else if (step.startsWith(QLatin1String("note:"))) {
            form1.EditUzPozn->setText(step.mid(5));
            click(form1.Uloz_Pozn);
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
                    .arg(form2.SetCom->itemIndex() + 1)
                    .arg(tk4::portDevice(form2.SetCom->itemIndex())));
    if (!screenshot.isEmpty()) {
        form2.hide();
        QTest::qWait(300);
        if (!form1.grab().save(screenshot))
            status = 1;
    }
    return status;
}
