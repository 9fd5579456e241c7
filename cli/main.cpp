// tk4ctl: the TK4 transmitter from the command line, on one port or on many at once.
#include "commandline.h"
#include "configurationfile.h"
#include "interrupt.h"
#include "output.h"
#include "usage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

using namespace tk4::cli;

// A certificate (--pdf) is laid out with Qt Gui's fonts and PDF writer, on the offscreen
// platform: no display is needed for it either.
bool wantsPdf(int argc, char *argv[])
{
    // The raw arguments are searched because the kind of application must be settled before
    // parseCommandLine() can run, which takes its arguments from that application. Both "--pdf x"
    // and "--pdf=x" match, wherever they stand.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--pdf" || a.startsWith("--pdf="))
            return true;
    }
    return false;
}

// --trace: the trace of the link, the network ports and the logbook to stderr, as
// QT_LOGGING_RULES="tk4.link*=true;tk4.network=true;tk4.logbook=true" would switch it on
// (rules in QT_LOGGING_RULES come after these and win).
void switchTraceOn()
{
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QLoggingCategory::setFilterRules(
        QStringLiteral("tk4.link*=true\ntk4.network=true\ntk4.logbook=true"));
}

int run(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (wantsPdf(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    Q_UNUSED(app);
    QCoreApplication::setApplicationName(QStringLiteral("tk4ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TK4_VERSION));

    Interrupt interrupt;
    interrupt.install();
    QObject::connect(&interrupt, &Interrupt::deferred, [] {
        writeLine(stderr, QStringLiteral("tk4ctl: a transmitter is stopped in the middle of a "
                                         "configuration write: tk4ctl ends once Continue and "
                                         "Reset have gone out"));
    });

    const std::shared_ptr<ConfigurationFileBackend> files = makeConfigurationFileBackend();
    Plan plan;
    try {
        plan = parseCommandLine(QCoreApplication::arguments(), files);
    } catch (const UsageError &e) {
        writeLine(stderr, QStringLiteral("tk4ctl: ") + e.text);
        return 2;
    }
    if (plan.trace)
        switchTraceOn();

    return plan.run(plan, interrupt);
}

} // namespace

int main(int argc, char *argv[])
{
    const int status = run(argc, argv);
#ifdef Q_OS_WIN
    // Everything is done: every port has ended, the logbook's entries and the files are on the
    // disk, the output is flushed below. Under Wine 8 with MinGW-w64's runtime, the unloading
    // of libstdc++-6.dll at ExitProcess sometimes never returns after a port worker recorded
    // a logbook entry; nothing is left to unload for, so the process ends without it.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    return status;
}
