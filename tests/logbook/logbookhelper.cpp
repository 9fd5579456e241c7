// A second program for the logbook's tests: writes entries as the tool does and says which
// are stored, or holds a logbook file locked as another program would.
//   tk4-logbook-helper write FILE COUNT [PAUSE_MS] [HOST PORT DATABASE USER]
//       stores COUNT entries ("started", then "done"); after each one's outcome is stored it
//       prints "done <id>" and "waiting <n>"; then delivers what waits until nothing does
//       (while a server is given), and prints "end".
//   tk4-logbook-helper lock FILE
//       opens FILE, takes its exclusive lock, prints "locked" and holds it until stdin ends.
#include "logbook.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

using namespace tk4::logbook;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("lock")) {
        StoreStatus status;
        auto store = LogStore::openSqlite(args[2], &status);
        if (!store)
            return 1;
        QSqlQuery q(store->database());
        if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 1;
        say(QStringLiteral("locked"));
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (std::fgets(buffer, sizeof buffer, stdin) == nullptr)
                app.quit();
        });
        app.exec();
        q.exec(QStringLiteral("COMMIT"));
        return 0;
    }
    if (args.size() < 4 || args[1] != QLatin1String("write"))
        return 2;
    LogbookSettings settings;
    settings.localPath = args[2];
    settings.retryIntervalMs = 0;
    settings.technician = QStringLiteral("Pomocník %1").arg(QCoreApplication::applicationPid());
    const int count = args[3].toInt();
    const int pauseMs = args.size() > 4 ? args[4].toInt() : 0;
    if (args.size() >= 9) {
        settings.useServer = true;
        settings.server.host = args[5];
        settings.server.port = args[6].toInt();
        settings.server.database = args[7];
        settings.server.user = args[8];
        settings.server.sslMode = QStringLiteral("disable");
        settings.server.connectTimeoutS = 2;
    }
    Logbook logbook(settings, QStringLiteral("tk4-logbook-helper"));
    for (int i = 0; i < count; ++i) {
        Entry e = Entry::create(QStringLiteral("Zápis K_sondy"));
        e.port = QStringLiteral("/dev/ttyTEST");
        e.transmitter = QStringLiteral("helper %1").arg(i);
        logbook.begin(e);
        logbook.finish(e, Outcome::Done);
        say(QStringLiteral("done %1").arg(e.id));
        say(QStringLiteral("waiting %1").arg(logbook.waitingCount()));
        if (pauseMs > 0)
            pause(pauseMs);
    }
    if (settings.useServer) {
        for (int tries = 0; !logbook.deliverNow(5000) && tries < 200; ++tries)
            pause(50);
    }
    say(QStringLiteral("end %1").arg(logbook.waitingCount()));
    return 0;
}
