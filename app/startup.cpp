#include "startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <string_view>

namespace tk4 {

std::unique_ptr<QTranslator> setUpApplication(const QString &version)
{
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QCoreApplication::setApplicationVersion(version);

    // The user interface is Czech, the standard buttons of the message boxes too.
    auto qtTexts = std::make_unique<QTranslator>();
    if (qtTexts->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts.get());
    return qtTexts;
}

std::optional<int> answerInfoOptions(int argc, char *argv[], const QString &version)
{
    // The options are looked for first, so that an ordinary start creates no application
    // object here and starts exactly as before.
    static constexpr std::string_view infoOptions[] = {"-h",         "--help", "-?",
                                                       "--help-all", "-v",     "--version"};
    const bool asked = std::any_of(argv + 1, argv + argc, [](const char *arg) {
        return std::find(std::begin(infoOptions), std::end(infoOptions), arg) !=
               std::end(infoOptions);
    });
    if (!asked)
        return std::nullopt;

    // QCoreApplication needs no display; it is gone before the QApplication is created.
    int count = argc;
    QCoreApplication info(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QCoreApplication::setApplicationVersion(version);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Service tool of the TK4 conductivity transmitter: reads what it measures and sets it\n"
        "up over a serial port (HART long frames, 2400 baud 8O1), in a Czech window.\n"
        "\n"
        "The port is chosen in the window (\"Komunikace\": COM1 to COM8); on Linux COMk opens\n"
        "the device in the setting Devices/Comk of ~/.config/QD/TK4.conf, else /dev/ttyS(k-1).\n"
        "You need read and write access to the device: join its group (usually dialout).\n"
        "Without a transmitter, tk4-sim plays one on a pseudo-terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addVersionOption();
    // Any other argument is left alone, as on an ordinary start.
    parser.parse(QCoreApplication::arguments());

    QTextStream out(stdout);
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        out << parser.helpText();
    else
        out << QCoreApplication::applicationName() << ' ' << version << '\n';
    return 0;
}

} // namespace tk4
