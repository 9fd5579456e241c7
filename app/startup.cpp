#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <string_view>

namespace tk4 {

namespace {

void describe(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    parser.setApplicationDescription(QStringLiteral(
        "Service tool of the TK4 conductivity transmitter: reads what it measures and sets it\n"
        "up over a serial port (HART long frames, 2400 baud 8O1), in a Czech window.\n"
        "\n"
        "The port is chosen in the window (\"Komunikace\": COM1 to COM8); on Linux COMk opens\n"
        "the device in the setting Devices/Comk of ~/.config/QD/TK4.conf, else /dev/ttyS(k-1).\n"
        "You need read and write access to the device: join its group (usually dialout).\n"
        "Without a transmitter, tk4-sim plays one on a pseudo-terminal."));
}

} // namespace

QIcon applicationIcon()
{
    // Drawn from the SVG at the sizes window managers and task bars ask for.
    QSvgRenderer svg(QStringLiteral(":/tk4-konf.svg"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::unique_ptr<QTranslator> setUpApplication(const QString &version)
{
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QCoreApplication::setApplicationVersion(version);
    QApplication::setWindowIcon(applicationIcon());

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
    // Short options may be written together ("-hv"), as the parser reads them; a cluster of
    // only these letters is no option of Qt's own (those are words: "-platform", "-reverse").
    auto isInfoCluster = [](std::string_view arg) {
        return arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
               arg.find_first_not_of("hv?", 1) == std::string_view::npos;
    };
    const bool asked = std::any_of(argv + 1, argv + argc, [&](const char *arg) {
        return std::find(std::begin(infoOptions), std::end(infoOptions), arg) !=
                   std::end(infoOptions) ||
               isInfoCluster(arg);
    });
    if (!asked)
        return std::nullopt;

    if (std::any_of(argv + 1, argv + argc,
                    [](const char *arg) { return std::string_view(arg) == "--help-all"; })) {
        // Qt's own options are those of the application object: the widget application's
        // are listed, on the offscreen platform, which needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int count = argc;
        QApplication help(count, argv);
        QCoreApplication::setApplicationVersion(version);
        QCommandLineParser parser;
        describe(parser);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(help); // prints the help with Qt's options and ends the program
        return 0;
    }

    // QCoreApplication needs no display; it is gone before the QApplication is created.
    int count = argc;
    QCoreApplication info(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QCoreApplication::setApplicationVersion(version);

    QCommandLineParser parser;
    describe(parser);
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
