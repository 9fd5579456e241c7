#include "trendcost.h"

#include "trendwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bench {

namespace {

qint64 heapInUse()
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd); // blocks of the arena and those mapped on their own
#else
    return -1;
#endif
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

TrendCost measureTrendCost(qint64 samples, int runs)
{
    TrendCost cost;
    cost.samples = samples;
    tk4::MeasurementSeries series;
    const QDateTime start = tk4::currentSampleTime().addSecs(-5 * samples);
    tk4::MeasurementSample s;
    s.ok = true;

    const qint64 before = heapInUse();
    for (qint64 i = 0; i < samples; ++i) {
        s.time = start.addMSecs(5000 * i);
        const double x = double(i);
        s.ok = i % 1000 != 999; // a failed reading now and then
        s.conductivityS = float((120.0 + std::sin(x / 700.0) + 0.3 * std::sin(x * 12.9898)) * 1e-6);
        s.conductivityRawS = s.conductivityS * 0.98f;
        s.conductanceS = s.conductivityS * 0.92f;
        s.resistanceOhm = 1.0f / s.conductanceS;
        s.temperatureC = float(23.0 + 3.0 * std::sin(x / 17280.0 * 6.283));
        series.append(s);
    }
    const qint64 after = heapInUse();
    if (before >= 0 && after >= 0)
        cost.heapBytes = after - before;
    cost.accountedBytes = series.memoryBytes();

    cost.buckets = 800;
    QList<double> decimate;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto runsOut = tk4::decimate(series, tk4::Quantity::Conductivity,
                                           tk4::IndexSpan{0, series.size()}, cost.buckets);
        decimate << double(t.nsecsElapsed()) / 1e6;
        Q_UNUSED(runsOut)
    }
    cost.decimateMs = medianOf(decimate);

    tk4::TrendWindow window(series);
    window.show();
    QApplication::processEvents();
    window.redraw(); // fonts, the first layout
    QList<double> redraw;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        window.redraw();
        window.repaint();
        redraw << double(t.nsecsElapsed()) / 1e6;
    }
    cost.redrawMs = medianOf(redraw);
    return cost;
}

} // namespace bench
