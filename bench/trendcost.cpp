/*
 * Measures in heap bytes and milliseconds what a series of made-up readings costs, and what a
 * window drawing it costs. measureTrendCost() fills one series and times its decimation, then has
 * measureWindow() build a new series and window for each failure rate. The window's timings end
 * when runUntilIdle() finds the event loop quiet, so painting and deletion that Qt puts off are
 * counted too. Heap figures are differences of two heapInUse() readings and keep their default of
 * -1 when either reading is negative.
 */
#include "trendcost.h"

#include "benchcommon.h"

#include "trendwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cmath>
#include <memory>

namespace bench {

namespace {

// Counts the events delivered to any object of the application.
class EventCounter : public QObject
{
public:
    qint64 count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        // False lets the event go on to its receiver; true would swallow it and the window would
        // never paint.
        return false;
    }
};

// Delivers what is pending (posted events, timers that are due, paints, deferred deletes)
// until a pass delivers nothing: what a frame set off is then done.
void runUntilIdle()
{
    EventCounter counter;
    qApp->installEventFilter(&counter);
    QElapsedTimer busy;
    busy.start();
    do {
        counter.count = 0;
        QCoreApplication::sendPostedEvents();
        // Deferred deletes have to be asked for by their type, as processEvents() leaves them out;
        // without this line the heap after the window's end would still hold such objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (counter.count > 0 && busy.elapsed() < 10'000);
    if (counter.count > 0) // something outside the window keeps the loop busy
        qWarning("tk4-bench: the event loop is not idle after 10 s; the frame is cut there");
    qApp->removeEventFilter(&counter);
}

void fill(tk4::MeasurementSeries &series, qint64 samples, int failEvery)
{
    // Places the last reading 5 s before now, whatever the number of samples.
    const QDateTime start = tk4::currentSampleTime().addSecs(-5 * samples);
    tk4::MeasurementSample s;
    for (qint64 i = 0; i < samples; ++i) {
        s.time = start.addMSecs(5000 * i);
        const double x = double(i);
        // The last of each failEvery readings fails: with 10 these are numbers 9, 19, 29. The test
        // for 0 comes first and so keeps the remainder from dividing by zero.
        s.ok = failEvery <= 0 || i % failEvery != failEvery - 1;
        // A slow wave with a quick ripple on it, between 118.7 and 121.3 µS, given in siemens.
        s.conductivityS = float((120.0 + std::sin(x / 700.0) + 0.3 * std::sin(x * 12.9898)) * 1e-6);
        s.conductivityRawS = s.conductivityS * 0.98f;
        s.conductanceS = s.conductivityS * 0.92f;
        s.resistanceOhm = 1.0f / s.conductanceS;
        // 17 280 readings of 5 s make a day, so the temperature swings between 20 and 26 °C once a
        // day.
        s.temperatureC = float(23.0 + 3.0 * std::sin(x / 17280.0 * 6.283));
        series.append(s);
    }
}

QList<double> timedFrames(tk4::TrendWindow &window, int runs)
{
    QList<double> frames;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        window.redraw();
        runUntilIdle();
        frames << double(t.nsecsElapsed()) / 1e6;
    }
    return frames;
}

TrendWindowCost measureWindow(qint64 samples, int failEvery, int runs)
{
    TrendWindowCost cost;
    cost.failEvery = failEvery;
    tk4::MeasurementSeries series;
    fill(series, samples, failEvery);
    runUntilIdle();

    // Read after the series is filled and the pending events are done, so neither counts as the
    // window's heap.
    const qint64 before = heapInUse();
    auto window = std::make_unique<tk4::TrendWindow>(series);
    window->show();
    runUntilIdle();
    window->redraw(); // fonts, the first layout
    runUntilIdle();
    cost.frameMs = timedFrames(*window, runs);
    const qint64 middle = series.msecsSinceEpoch(series.size() / 2);
    // Twelve hours either side of the middle reading. The events this sets off are not delivered
    // here but within the first timed frame below.
    window->showRange(QDateTime::fromMSecsSinceEpoch(middle - 12 * 3600 * 1000),
                      QDateTime::fromMSecsSinceEpoch(middle + 12 * 3600 * 1000));
    cost.zoomFrameMs = timedFrames(*window, runs);
    window->followNewest();
    runUntilIdle();
    const qint64 drawn = heapInUse();
    if (before >= 0 && drawn >= 0)
        cost.windowHeapBytes = drawn - before;

    QElapsedTimer t;
    t.start();
    // The deletion is timed together with the deferred work it leaves, hence the wait before the
    // clock is read.
    window.reset();
    runUntilIdle();
    cost.destroyMs = double(t.nsecsElapsed()) / 1e6;
    const qint64 after = heapInUse();
    if (before >= 0 && after >= 0)
        cost.heapLeftBytes = after - before;
    return cost;
}

} // namespace

TrendCost measureTrendCost(qint64 samples, int runs)
{
    TrendCost cost;
    cost.samples = samples;
    {
        // The block frees this series before the windows are measured, each of which fills its
        // own.
        tk4::MeasurementSeries series;
        const qint64 before = heapInUse();
        fill(series, samples, 1000); // a failed reading now and then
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
        cost.decimateMs = median(decimate);
    }
    // One window first, so that what the first one sets up for good (fonts, glyphs, the
    // chart theme) is not counted against the first week.
    measureWindow(1000, 0, 1);
    for (int failEvery : {0, 1000, 100, 10})
        cost.windows << measureWindow(samples, failEvery, runs);
    return cost;
}

} // namespace bench
