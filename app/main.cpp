// TK4_KONF: the service tool of the TK4 conductivity transmitter.
#include "mainwindow.h"
#include "messageboxdialogs.h"
#include "portwindow.h"
#include "secondarywindows.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QApplication::setApplicationDisplayName(QStringLiteral("TK4_KONF"));
    QApplication::setApplicationVersion(QStringLiteral(TK4_VERSION));

    // The user interface is Czech, the standard buttons of the message boxes too.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    tk4::MessageBoxDialogs dialogs;
    // The windows in their order of creation; the main window first.
    tk4::TForm1 form1(&dialogs);
    dialogs.setParent(&form1);
    tk4::TForm2 form2(&dialogs, nullptr, &form1);
    form2.setMainWindow(&form1);
    tk4::TForm4 form4(&form1);
    tk4::TForm5 form5(&form1);
    form1.setWindows(&form2, &form5);

    form1.show();
    return QApplication::exec();
}
