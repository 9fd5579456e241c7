// Logs readings to a file as fast as it can and tells on stdout how many are written (each
// one synced to the disk), until it is killed: tk4_trend_logwriter FILE czech|plain
#include "readinglogfile.h"
#include "samples.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tk4_trend_logwriter FILE czech|plain\n");
        return 2;
    }
    tk4::ReadingLogFile log;
    const auto dialect =
        args[2] == QLatin1String("plain") ? tk4::CsvDialect::Plain : tk4::CsvDialect::Czech;
    if (const QString error = log.open(args[1], dialect); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    qint64 next = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (const QString error = log.append(trendtest::runReading(next)); !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            QCoreApplication::exit(1);
            return;
        }
        ++next;
        std::printf("written %lld\n", static_cast<long long>(next));
        std::fflush(stdout);
    });
    tick.start(0);
    return app.exec();
}
