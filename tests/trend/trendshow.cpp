// Shows the trend window on a day of synthetic readings every 5 s, for a look at it or a
// screenshot: tk4_trend_show [--all] [--zoom] [--quit-after MS] [--grab FILE]
#include "trendwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QTimer>

#include <cmath>
#include <numbers>

// Fills a series with computed readings, opens the window on it and applies the options before
// entering the event loop. The values depend only on the index, so the curve's shape is the same
// on every run and only the date changes.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption all(QStringLiteral("all"), QStringLiteral("Every quantity shown."));
    const QCommandLineOption zoom(QStringLiteral("zoom"),
                                  QStringLiteral("Zoomed to 14:00-14:30, around a gap."));
    const QCommandLineOption quit(QStringLiteral("quit-after"),
                                  QStringLiteral("Quit after MS milliseconds."),
                                  QStringLiteral("ms"));
    const QCommandLineOption grab(QStringLiteral("grab"),
                                  QStringLiteral("Save the window as an image after 1 s, quit."),
                                  QStringLiteral("file"));
    parser.addOptions({all, zoom, quit, grab});
    parser.process(app);

    tk4::MeasurementSeries series;
    const QDateTime start(QDate::currentDate().addDays(-1), QTime(0, 0));
    const int n = 24 * 3600 / 5;
    for (int i = 0; i < n; ++i) {
        const double hours = i * 5.0 / 3600.0;
        // Runs from -1 to 1 over the day: zero at 9:00, highest at 15:00, lowest at 3:00.
        const double day = std::sin((hours - 9.0) / 24.0 * 2 * std::numbers::pi);
        tk4::MeasurementSample s;
        s.time = start.addSecs(5 * qint64(i));
        // Keeps instant and clock time but replaces the local time zone by its UTC offset at that
        // moment.
        s.time = s.time.toOffsetFromUtc(s.time.offsetFromUtc());
        // Readings 10152 to 10259, from 14:06:00 to 14:14:55. Their values are still filled in
        // below, so the flag alone marks them as failed.
        s.ok = !(hours >= 14.1 && hours < 14.25); // the transmitter unplugged for 9 minutes
        const double noise = std::sin(i * 12.9898) * 0.4;
        s.temperatureC = float(23.0 + 3.0 * day + noise * 0.1);
        s.conductivityRawS = float((118.0 + 6.0 * day + noise) * 1e-6);
        // Reading 12000, at 16:40, stands 15 µS above its neighbours as a single spike.
        s.conductivityS = float((120.0 + 0.8 * day + noise + (i == 12000 ? 15.0 : 0.0)) * 1e-6);
        s.conductanceS = float(s.conductivityRawS * 0.92);
        // Needs conductanceS from the line before, which stays well above zero.
        s.resistanceOhm = 1.0f / s.conductanceS;
        series.append(s);
    }

    tk4::TrendWindow window(series);
    if (parser.isSet(all)) {
        for (auto q : {tk4::Quantity::Resistance, tk4::Quantity::Conductance,
                       tk4::Quantity::ConductivityRaw})
            window.setQuantityShown(q, true);
    }
    if (parser.isSet(zoom))
        window.showRange(start.addSecs(14 * 3600), start.addSecs(14 * 3600 + 1800));
    window.show();
    if (parser.isSet(quit))
        QTimer::singleShot(parser.value(quit).toInt(), &app, &QApplication::quit);
    if (parser.isSet(grab)) {
        // The second's delay gives the window time to be laid out and painted. With a shorter
        // --quit-after the program ends before the image is saved.
        QTimer::singleShot(1000, &app, [&] {
            window.grab().save(parser.value(grab));
            app.quit();
        });
    }
    return app.exec();
}
