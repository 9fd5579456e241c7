// The trend window on the real widgets, offscreen: what its chart holds, not its pixels.
#include "csvformat.h"
#include "samples.h"
#include "trendcurveitem.h"
#include "trendwindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QValueAxis>
#include <QWindow>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace trendtest;
using tk4::MeasurementSeries;
using tk4::Quantity;
using tk4::TrendWindow;

const QDateTime T0 = stamp(2026, 12, 21, 10, 0, 0, 0, 3600);

// A reading every 5 s: conductivity 100 + i µS, temperature 20 + i/10 °C, Rvod 1000 + i.
tk4::MeasurementSample steady(int i)
{
    const float g = float((100.0 + i) * 1e-6);
    return reading(T0.addSecs(5 * i), 1000.0f + float(i), g, g, 20.0f + float(i) / 10.0f, g);
}

QList<QPointF> pointsOf(const QList<QList<QPointF>> &runs)
{
    QList<QPointF> all;
    for (const QList<QPointF> &run : runs)
        all += run;
    return all;
}

QString labelText(const TrendWindow &w, const char *name)
{
    const auto *label = w.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

// The legend lays its entries out (and shows them) on the next pass of the event loop.
bool legendShows(const TrendWindow &w, const QString &name)
{
    QApplication::processEvents();
    for (QLegendMarker *m : w.chart()->legend()->markers()) {
        if (m->isVisible() && m->label() == name)
            return true;
    }
    return false;
}

class Trend : public testing::Test
{
protected:
    Trend() : window(series) { window.show(); }
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            series.append(steady(i));
    }
    MeasurementSeries series;
    TrendWindow window;
};

TEST_F(Trend, ShowsTheKeptReadingsOnTimeAndValueAxesWithUnits)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Graf"));
    fill(20);
    window.redraw();

    const QList<QPointF> g = pointsOf(window.drawnRuns(Quantity::Conductivity));
    ASSERT_EQ(g.size(), 20);
    EXPECT_EQ(g.front(), QPointF(double(T0.toMSecsSinceEpoch()), double(100e-6f) * 1e6));
    EXPECT_DOUBLE_EQ(g.back().y(), double(119e-6f) * 1e6);
    EXPECT_EQ(pointsOf(window.drawnRuns(Quantity::Temperature)).size(), 20);
    EXPECT_TRUE(window.drawnRuns(Quantity::Resistance).isEmpty()); // not asked for

    // Local clock time from the first to the newest reading; µS left, °C right.
    EXPECT_LE(window.timeAxis()->min().toMSecsSinceEpoch(), T0.toMSecsSinceEpoch());
    EXPECT_GE(window.timeAxis()->max().toMSecsSinceEpoch(), T0.addSecs(95).toMSecsSinceEpoch());
    EXPECT_EQ(window.timeAxis()->titleText(), QStringLiteral("Čas"));
    QValueAxis *us = window.valueAxis(Quantity::Conductivity);
    QValueAxis *celsius = window.valueAxis(Quantity::Temperature);
    EXPECT_EQ(us->titleText(), QStringLiteral("Vodivost [µS]"));
    EXPECT_EQ(us->alignment(), Qt::AlignLeft);
    EXPECT_EQ(celsius->titleText(), QStringLiteral("Teplota [°C]"));
    EXPECT_EQ(celsius->alignment(), Qt::AlignRight);
    EXPECT_LE(us->min(), 100.0);
    EXPECT_GE(us->max(), 119.0);
    EXPECT_LE(celsius->min(), 20.0);
    EXPECT_GE(celsius->max(), 21.9);
    EXPECT_TRUE(legendShows(window, QStringLiteral("Vodivost po kompenzaci [µS]")));
    EXPECT_TRUE(legendShows(window, QStringLiteral("Teplota [°C]")));
    EXPECT_FALSE(legendShows(window, QStringLiteral("Rvod [Ohm]")));

    // Statistics of the conductivity after compensation.
    const tk4::SpanStatistics st = window.shownStatistics();
    EXPECT_EQ(st.count, 20);
    EXPECT_NEAR(st.minimum, 100e-6, 1e-10);
    EXPECT_NEAR(st.maximum, 119e-6, 1e-10);
    EXPECT_NEAR(st.mean, 109.5e-6, 1e-10);
    ASSERT_TRUE(st.hasChange);
    EXPECT_NEAR(st.change, 12e-6, 1e-10); // 119 at 95 s minus 107 at 35 s
    for (const char *name : {"minimumValue", "maximumValue", "meanValue", "changeValue"})
        EXPECT_TRUE(labelText(window, name).endsWith(QStringLiteral(" µS"))) << name;
    EXPECT_TRUE(labelText(window, "changeValue").startsWith('+'));
    EXPECT_EQ(labelText(window, "countValue"), QStringLiteral("20 měření"));
}

TEST_F(Trend, AFailedReadingBreaksTheLine)
{
    fill(10);
    series.append(failedReading(T0.addSecs(50)));
    for (int i = 11; i < 20; ++i)
        series.append(steady(i));
    window.redraw();

    const QList<QList<QPointF>> runs = window.drawnRuns(Quantity::Conductivity);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].size(), 10);
    EXPECT_EQ(runs[1].size(), 9);
    EXPECT_LT(runs[0].back().x(), double(T0.addSecs(50).toMSecsSinceEpoch()));
    EXPECT_GT(runs[1].front().x(), double(T0.addSecs(50).toMSecsSinceEpoch()));
    EXPECT_EQ(labelText(window, "countValue"), QStringLiteral("20 měření (neúspěšná čtení: 1)"));
    // One legend entry, however many pieces.
    int entries = 0;
    QApplication::processEvents(); // the legend's layout
    for (QLegendMarker *m : window.chart()->legend()->markers())
        entries += m->isVisible() && m->label() == QStringLiteral("Vodivost po kompenzaci [µS]");
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(window.isFollowingNewest()); // new pieces of line are no zoom
}

TEST_F(Trend, CheckBoxesAddTheOtherValues)
{
    fill(12);
    window.redraw();
    struct Box
    {
        const char *name;
        Quantity quantity;
        const char *legend;
    };
    for (const Box &b :
         {Box{"showResistance", Quantity::Resistance, "Rvod [Ohm]"},
          Box{"showConductance", Quantity::Conductance, "1/Rvod [µS]"},
          Box{"showConductivityRaw", Quantity::ConductivityRaw, "Vodivost před kompenzací [µS]"}}) {
        auto *box = window.findChild<QCheckBox *>(QString::fromLatin1(b.name));
        ASSERT_NE(box, nullptr) << b.name;
        EXPECT_TRUE(window.drawnRuns(b.quantity).isEmpty());
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(pointsOf(window.drawnRuns(b.quantity)).size(), 12) << b.name;
        EXPECT_TRUE(legendShows(window, QString::fromUtf8(b.legend))) << b.name;
    }
    // Rvod has an axis of its own in ohm; 1/Rvod shares the µS axis.
    QValueAxis *ohm = window.valueAxis(Quantity::Resistance);
    EXPECT_TRUE(ohm->isVisible());
    EXPECT_EQ(ohm->titleText(), QStringLiteral("Rvod [Ohm]"));
    EXPECT_LE(ohm->min(), 1000.0);
    EXPECT_GE(ohm->max(), 1011.0);
    EXPECT_EQ(window.valueAxis(Quantity::Conductance), window.valueAxis(Quantity::Conductivity));

    QTest::mouseClick(window.findChild<QCheckBox *>(QStringLiteral("showResistance")),
                      Qt::LeftButton);
    EXPECT_TRUE(window.drawnRuns(Quantity::Resistance).isEmpty());
    EXPECT_FALSE(ohm->isVisible());
    EXPECT_FALSE(legendShows(window, QStringLiteral("Rvod [Ohm]")));
}

TEST_F(Trend, FollowsNewReadingsLiveAtAThrottledPace)
{
    fill(5);
    window.redraw();
    series.append(steady(5));
    series.append(steady(6));
    EXPECT_EQ(pointsOf(window.drawnRuns(Quantity::Conductivity)).size(), 5); // not yet
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pointsOf(window.drawnRuns(Quantity::Conductivity)).size() == 7; },
        20 * TrendWindow::RedrawIntervalMs));
    EXPECT_GE(window.timeAxis()->max().toMSecsSinceEpoch(), T0.addSecs(30).toMSecsSinceEpoch());
}

TEST_F(Trend, AWeekOfReadingsIsDrawnDecimatedWithItsExtremes)
{
    const int n = 120960;
    for (int i = 0; i < n; ++i) {
        auto s = steady(i % 100);
        s.time = T0.addSecs(5 * qint64(i));
        if (i == 70001)
            s.conductivityS = 5000e-6f; // one reading far above the rest
        series.append(s);
    }
    window.redraw();
    const QList<QPointF> g = pointsOf(window.drawnRuns(Quantity::Conductivity));
    const int width = window.bucketCount(); // the plot's width in pixels
    EXPECT_GT(width, 500);
    EXPECT_NEAR(width, window.chart()->plotArea().width(), 50);
    EXPECT_LE(g.size(), 2 * width + 2);
    EXPECT_GT(g.size(), width);
    double top = 0;
    for (const QPointF &p : g)
        top = std::max(top, p.y());
    EXPECT_DOUBLE_EQ(top, double(5000e-6f) * 1e6);
    EXPECT_GE(window.valueAxis(Quantity::Conductivity)->max(), 5000.0);
    EXPECT_EQ(series.size(), n); // nothing kept is dropped
    EXPECT_EQ(window.shownStatistics().count, n);
}

TEST_F(Trend, ZoomShowsASpanUntilFollowingIsAskedForAgain)
{
    fill(100);
    window.redraw();
    auto *follow = window.findChild<QPushButton *>(QStringLiteral("followNewest"));
    ASSERT_NE(follow, nullptr);
    EXPECT_TRUE(window.isFollowingNewest());
    EXPECT_FALSE(follow->isEnabled());

    window.showRange(T0.addSecs(100), T0.addSecs(200)); // readings 20 .. 40
    window.redraw();
    EXPECT_FALSE(window.isFollowingNewest());
    EXPECT_TRUE(follow->isEnabled());
    EXPECT_EQ(window.shownSpan().first, 20);
    EXPECT_EQ(window.shownSpan().last, 41);
    EXPECT_NEAR(window.shownStatistics().minimum, 120e-6, 1e-10);
    EXPECT_NEAR(window.shownStatistics().maximum, 140e-6, 1e-10);
    EXPECT_EQ(window.timeAxis()->min(), T0.addSecs(100));
    EXPECT_EQ(window.timeAxis()->max(), T0.addSecs(200));
    EXPECT_LE(window.valueAxis(Quantity::Conductivity)->max(), 160.0); // fitted to the span

    series.append(steady(100)); // a new reading does not move a zoomed view
    window.redraw();
    EXPECT_EQ(window.timeAxis()->max(), T0.addSecs(200));

    // The mouse wheel zooms in about the time under the mouse: the plot's middle here.
    QChartView *view = window.chartView();
    const QRectF plot = window.chart()->plotArea();
    const QPoint middle = view->mapFromScene(window.chart()->mapToScene(plot.center()));
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    window.redraw();
    const qint64 shown = window.shownToMsecs() - window.shownFromMsecs();
    EXPECT_NEAR(double(shown), 0.8 * 100000, 2000);
    EXPECT_NEAR(double(window.shownFromMsecs() + shown / 2),
                double(T0.addSecs(150).toMSecsSinceEpoch()), 3000);

    // A span dragged with the mouse (the chart's own zoom) also stops following.
    window.followNewest();
    EXPECT_TRUE(window.isFollowingNewest());
    window.chart()->zoomIn(QRectF(plot.left(), plot.top(), plot.width() / 2, plot.height()));
    EXPECT_FALSE(window.isFollowingNewest());

    QTest::mouseClick(follow, Qt::LeftButton);
    EXPECT_TRUE(window.isFollowingNewest());
    EXPECT_FALSE(follow->isEnabled());
    EXPECT_EQ(window.shownSpan().size(), 101);
    EXPECT_GE(window.timeAxis()->max().toMSecsSinceEpoch(), T0.addSecs(500).toMSecsSinceEpoch());
}

TEST_F(Trend, AnEmptySeriesShowsDashes)
{
    window.redraw();
    EXPECT_EQ(labelText(window, "minimumValue"), QStringLiteral("—"));
    EXPECT_EQ(labelText(window, "changeValue"), QStringLiteral("—"));
    EXPECT_EQ(labelText(window, "countValue"), QStringLiteral("Žádná měření"));
    series.append(failedReading(T0));
    window.redraw();
    EXPECT_TRUE(window.drawnRuns(Quantity::Conductivity).isEmpty());
    EXPECT_EQ(labelText(window, "meanValue"), QStringLiteral("—"));
}

// Readings every 5 s with failed ones and values that are not numbers, so that the full view
// has lines and isolated readings and zooms fall on single readings. Conductivity:
//   4 and 23 have a failed reading on either side (drawn as dots);
//   40 is NaN, 41 +infinity, 43 -infinity: 42 stands alone, the temperature goes on through.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

tk4::MeasurementSample gappy(int i)
{
    if (i == 3 || i == 5 || (i >= 20 && i <= 22) || i == 24 || i == 50)
        return failedReading(T0.addSecs(5 * i));
    auto s = steady(i);
    if (i == 40)
        s.conductivityS = NaN;
    if (i == 41)
        s.conductivityS = Inf;
    if (i == 43)
        s.conductivityS = -Inf;
    return s;
}
constexpr int GappyCount = 60;

// What a quantity's readings in the shown time span must look like drawn (none of these spans
// is decimated): the usable values (ok, finite) in arrival order, one run between gaps.
QList<QList<QPointF>> expectedRuns(const TrendWindow &w, const MeasurementSeries &series,
                                   Quantity q, double scale)
{
    QList<QList<QPointF>> runs;
    bool open = false;
    for (qsizetype i = 0; i < series.size(); ++i) {
        const qint64 t = series.msecsSinceEpoch(i);
        if (t < w.shownFromMsecs() || t > w.shownToMsecs())
            continue;
        const float v = series.value(i, q);
        if (!series.isOk(i) || !std::isfinite(v)) {
            open = false;
            continue;
        }
        if (!open)
            runs.append(QList<QPointF>());
        open = true;
        runs.back().append(QPointF(double(t), double(v) * scale));
    }
    return runs;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A series of the chart on the axes of quantity q: the chart maps values onto the plot area
// through it.
QAbstractSeries *seriesOnAxesOf(const TrendWindow &w, Quantity q)
{
    for (QAbstractSeries *s : w.chart()->series()) {
        if (s->attachedAxes().contains(w.valueAxis(q)))
            return s;
    }
    return nullptr;
}

// Every line vertex and every dot the window's item for q draws sits where the chart itself
// maps a reading of the shown span (within a tenth of a pixel), each reading once, lines
// broken exactly at the gaps, a dot exactly for a reading with a gap on either side.
void expectDrawnAtTheirReadings(const TrendWindow &w, const MeasurementSeries &series, Quantity q,
                                double scale, const char *step)
{
    SCOPED_TRACE(step);
    QApplication::processEvents(); // the chart's layout
    QAbstractSeries *mapping = seriesOnAxesOf(w, q);
    ASSERT_NE(mapping, nullptr);
    QList<QPolygonF> lines;
    QList<QPointF> dots;
    for (const QList<QPointF> &run : expectedRuns(w, series, q, scale)) {
        QPolygonF at;
        for (const QPointF &value : run)
            at.append(w.chart()->mapToPosition(value, mapping));
        if (at.size() == 1)
            dots.append(at.front());
        else
            lines.append(at);
    }
    const QList<QPolygonF> drawnLines = w.curveItem(q)->drawnLines();
    const QList<QPointF> drawnDots = w.curveItem(q)->drawnDots();
    ASSERT_EQ(drawnLines.size(), lines.size());
    for (qsizetype k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(drawnLines[k].size(), lines[k].size()) << "line " << k;
        for (qsizetype j = 0; j < lines[k].size(); ++j)
            EXPECT_LT(distance(drawnLines[k][j], lines[k][j]), 0.1)
                << "line " << k << " point " << j;
    }
    ASSERT_EQ(drawnDots.size(), dots.size());
    for (qsizetype k = 0; k < dots.size(); ++k)
        EXPECT_LT(distance(drawnDots[k], dots[k]), 0.1) << "dot " << k;
    EXPECT_TRUE(w.curveItem(q)->isVisible());
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    return distance(p, a + t * d);
}

// The same from the window's pixels, the conductivity alone shown: every pixel of its colour
// in the plot area lies on a line between consecutive readings of a run or on the dot of an
// isolated reading, and every isolated reading's dot is there. (Line series reused from one
// view to the next left their markers on the screen where readings had been before.)
void expectPixelsOnlyAtReadings(const TrendWindow &w, const MeasurementSeries &series,
                                const char *step)
{
    SCOPED_TRACE(step);
    QApplication::processEvents();
    QAbstractSeries *mapping = seriesOnAxesOf(w, Quantity::Conductivity);
    ASSERT_NE(mapping, nullptr);
    QChartView *view = w.chartView();
    const auto toView = [&](const QPointF &chartPoint) {
        return QPointF(view->mapFromScene(w.chart()->mapToScene(chartPoint)));
    };
    QList<QPolygonF> lines;
    QList<QPointF> dots;
    for (const QList<QPointF> &run : expectedRuns(w, series, Quantity::Conductivity, 1e6)) {
        QPolygonF at;
        for (const QPointF &value : run)
            at.append(toView(w.chart()->mapToPosition(value, mapping)));
        (at.size() == 1 ? dots.append(at.front()) : lines.append(at));
    }
    // What the window shows after its incremental repaints: the offscreen screen's copy of
    // the window, not a fresh rendering (which would not show what a repaint left behind).
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    const QImage shown =
        w.windowHandle()->screen()->grabWindow(w.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    const QImage image =
        shown.copy(QRect(view->viewport()->mapTo(&w, QPoint(0, 0)), view->viewport()->size()));
    ASSERT_FALSE(image.isNull());
    const QRect plot =
        QRectF(toView(w.chart()->plotArea().topLeft()), toView(w.chart()->plotArea().bottomRight()))
            .toRect();
    const auto isCurveColour = [](QRgb c) {
        return qBlue(c) - qRed(c) > 64 && qBlue(c) - qGreen(c) > 32;
    };
    int strays = 0;
    QPoint firstStray;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (!isCurveColour(image.pixel(x, y)))
                continue;
            const QPointF p(x + 0.5, y + 0.5);
            bool onCurve = false;
            for (const QPointF &d : dots)
                onCurve = onCurve || distance(p, d) < tk4::TrendCurveItem::DotRadius + 2;
            for (const QPolygonF &line : lines) {
                for (qsizetype k = 1; k < line.size() && !onCurve; ++k)
                    onCurve = distanceToSegment(p, line[k - 1], line[k]) < 2.5;
            }
            if (!onCurve && strays++ == 0)
                firstStray = QPoint(x, y);
        }
    }
    EXPECT_EQ(strays, 0) << "first at " << firstStray.x() << "," << firstStray.y();
    for (const QPointF &d : dots) {
        const QPoint c = d.toPoint();
        int found = 0;
        for (int y = c.y() - 1; y <= c.y() + 1; ++y)
            for (int x = c.x() - 1; x <= c.x() + 1; ++x)
                found += plot.contains(x, y) && isCurveColour(image.pixel(x, y));
        EXPECT_GT(found, 0) << "no dot at " << d.x() << "," << d.y();
    }
}

qsizetype drawnReadings(const TrendWindow &w, Quantity q)
{
    return pointsOf(w.drawnRuns(q)).size();
}

// Through a sequence of views, so that what one view drew cannot linger in the next.
TEST_F(Trend, EveryDrawnPointIsAReadingOfTheShownSpanAtItsTimeAfterZooms)
{
    for (int i = 0; i < GappyCount; ++i)
        series.append(gappy(i));
    window.redraw();
    const auto check = [&](const char *step) {
        expectDrawnAtTheirReadings(window, series, Quantity::Conductivity, 1e6, step);
        expectDrawnAtTheirReadings(window, series, Quantity::Temperature, 1, step);
        // What the statistics count is what is drawn.
        EXPECT_EQ(window.shownStatistics().count, drawnReadings(window, Quantity::Conductivity))
            << step;
    };
    check("all");
    EXPECT_EQ(window.curveItem(Quantity::Conductivity)->drawnDots().size(), 3); // 4, 23, 42
    EXPECT_EQ(window.shownStatistics().count, GappyCount - 7 - 3);

    window.showRange(T0.addSecs(18), T0.addSecs(22)); // 15..25 s: 3 failed, 4, 5 failed
    window.redraw();
    check("reading 4 alone");
    EXPECT_EQ(window.shownStatistics().count, 1);
    EXPECT_EQ(labelText(window, "countValue"), QStringLiteral("3 měření (neúspěšná čtení: 2)"));

    window.showRange(T0.addSecs(100), T0.addSecs(130)); // 20..26: dot at 23, a line 25..26
    window.redraw();
    check("20 to 26");
    EXPECT_EQ(window.curveItem(Quantity::Conductivity)->drawnDots().size(), 1);
    EXPECT_EQ(window.curveItem(Quantity::Conductivity)->drawnLines().size(), 1);

    // The wheel, then the chart's own zoom (a dragged span), then following again.
    QChartView *view = window.chartView();
    const QRectF plot = window.chart()->plotArea();
    const QPoint middle = view->mapFromScene(window.chart()->mapToScene(plot.center()));
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    window.redraw();
    check("wheel out");
    window.followNewest();
    window.chart()->zoomIn(
        QRectF(plot.left() + plot.width() * 0.6, plot.top(), plot.width() * 0.2, plot.height()));
    window.redraw();
    check("dragged span");
    window.followNewest();
    check("following again");

    // A resize maps the same points anew onto the new plot area.
    window.resize(700, 500);
    QApplication::processEvents();
    window.redraw();
    check("resized");
}

TEST_F(Trend, ThePixelsOfTheCurveAreOnlyAtItsReadingsAfterZooms)
{
    window.setQuantityShown(Quantity::Temperature, false);
    for (int i = 0; i < GappyCount; ++i)
        series.append(gappy(i));
    window.redraw();
    expectPixelsOnlyAtReadings(window, series, "all");
    window.showRange(T0.addSecs(18), T0.addSecs(22));
    window.redraw();
    expectPixelsOnlyAtReadings(window, series, "reading 4 alone");
    window.showRange(T0.addSecs(100), T0.addSecs(130));
    window.redraw();
    expectPixelsOnlyAtReadings(window, series, "20 to 26");
    window.showRange(T0.addSecs(190), T0.addSecs(230)); // 38..46: NaN, inf, 42 alone, -inf
    window.redraw();
    expectPixelsOnlyAtReadings(window, series, "values that are not numbers");
    window.followNewest();
    expectPixelsOnlyAtReadings(window, series, "following again");
}

TEST_F(Trend, AValueThatIsNoNumberIsAGapOfItsQuantityOnly)
{
    for (int i = 0; i < GappyCount; ++i)
        series.append(gappy(i));
    window.showRange(T0.addSecs(175), T0.addSecs(245)); // readings 35..49, none failed
    window.redraw();

    // Conductivity: 35..39, 42 alone, 44..49; the temperature runs through all 15.
    const QList<QList<QPointF>> g = window.drawnRuns(Quantity::Conductivity);
    ASSERT_EQ(g.size(), 3);
    EXPECT_EQ(g[0].size(), 5);
    EXPECT_EQ(g[1].size(), 1);
    EXPECT_EQ(g[1].front().x(), double(T0.addSecs(5 * 42).toMSecsSinceEpoch()));
    EXPECT_EQ(g[2].size(), 6);
    ASSERT_EQ(window.drawnRuns(Quantity::Temperature).size(), 1);
    EXPECT_EQ(window.drawnRuns(Quantity::Temperature).front().size(), 15);
    for (const QPointF &p : pointsOf(g))
        EXPECT_TRUE(std::isfinite(p.y()));
    // The axis fits the finite values; the statistics leave the others out.
    EXPECT_LT(window.valueAxis(Quantity::Conductivity)->max(), 200.0);
    EXPECT_EQ(window.shownStatistics().count, 12);
    EXPECT_NEAR(window.shownStatistics().maximum, 149e-6, 1e-10);
    EXPECT_EQ(labelText(window, "countValue"), QStringLiteral("15 měření"));
    // The reading itself keeps what the transmitter sent: the CSV writes it.
    const QByteArray line = tk4::formatCsvLine(series.at(40), tk4::CsvDialect::Plain);
    EXPECT_TRUE(line.endsWith(",nan\n")) << line.constData();
    EXPECT_TRUE(tk4::formatCsvLine(series.at(41), tk4::CsvDialect::Plain).endsWith(",inf\n"));
}

// However many gaps: one item a quantity, and the chart holds one series a quantity.
TEST_F(Trend, AWeekWithAFailedReadingInTenHoldsOneItemAQuantity)
{
    const int n = 120960;
    for (int i = 0; i < n; ++i) {
        auto s = i % 10 == 9 ? failedReading(T0) : steady(i % 100);
        s.time = T0.addSecs(5 * qint64(i));
        series.append(s);
    }
    for (Quantity q : {Quantity::Resistance, Quantity::Conductance, Quantity::ConductivityRaw})
        window.setQuantityShown(q, true);
    window.redraw();
    window.showRange(T0.addSecs(3 * 86400), T0.addSecs(4 * 86400));
    window.redraw();
    window.followNewest();

    EXPECT_EQ(window.chart()->series().size(), tk4::QuantityCount);
    const int width = window.bucketCount();
    for (Quantity q : tk4::AllQuantities) {
        const QList<QList<QPointF>> runs = window.drawnRuns(q);
        EXPECT_GT(runs.size(), width) << int(q); // a break in nearly every pixel column
        EXPECT_LE(pointsOf(runs).size(), 11 * width) << int(q);
    }
    int items = 0;
    for (QGraphicsItem *child : window.chart()->childItems())
        items += dynamic_cast<tk4::TrendCurveItem *>(child) != nullptr;
    EXPECT_EQ(items, tk4::QuantityCount);
}

// The ticks the time axis shows: at least two, equally spaced by a step of the clock, each at a
// whole multiple of it in local time, all within the shown range.
void expectTicksOnWholeSteps(const TrendWindow &w, const char *step)
{
    SCOPED_TRACE(step);
    const QList<qint64> ticks = w.timeTicks();
    ASSERT_GE(ticks.size(), 2);
    EXPECT_EQ(w.timeTickLabels().size(), ticks.size());
    const qint64 d = ticks[1] - ticks[0];
    const QList<qint64> clockSteps{5000,    10000,    15000,    20000,    30000,    60000,
                                   120000,  300000,   600000,   900000,   1800000,  3600000,
                                   7200000, 10800000, 14400000, 21600000, 43200000, 86400000};
    EXPECT_TRUE(clockSteps.contains(d)) << d;
    for (qsizetype k = 0; k < ticks.size(); ++k) {
        const qint64 local =
            ticks[k] + qint64(QDateTime::fromMSecsSinceEpoch(ticks[k]).offsetFromUtc()) * 1000;
        EXPECT_EQ(local % d, 0) << k;
        if (k > 0) {
            EXPECT_EQ(ticks[k] - ticks[k - 1], d) << k;
        }
        EXPECT_GE(ticks[k], w.timeAxis()->min().toMSecsSinceEpoch()) << k;
        EXPECT_LE(ticks[k], w.timeAxis()->max().toMSecsSinceEpoch()) << k;
    }
    // No whole step is left out at either end.
    EXPECT_LT(ticks.front() - d, w.timeAxis()->min().toMSecsSinceEpoch());
    EXPECT_GT(ticks.back() + d, w.timeAxis()->max().toMSecsSinceEpoch());
    EXPECT_EQ(w.tickAxis()->min(), double(w.shownFromMsecs()));
    EXPECT_EQ(w.tickAxis()->max(), double(w.shownToMsecs()));
}

qint64 ms(const QDateTime &t)
{
    return t.toMSecsSinceEpoch();
}

TEST_F(Trend, EveryZoomPutsTheTicksOnWholeStepsAndAZoomedSpanScrollsWithinTheReadings)
{
    fill(720); // an hour
    window.redraw();
    expectTicksOnWholeSteps(window, "following");
    QChartView *view = window.chartView();
    const QRectF plot = window.chart()->plotArea();
    const auto at = [&](double fraction) {
        return view->mapFromScene(window.chart()->mapToScene(
            QPointF(plot.left() + fraction * plot.width(), plot.center().y())));
    };

    // The rubber band over an uneven stretch: its span is shown at once, ticks on whole steps.
    const qint64 from0 = window.shownFromMsecs();
    const qint64 span0 = window.shownToMsecs() - from0;
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(0.137));
    QTest::mouseMove(view->viewport(), at(0.3));
    QTest::mouseMove(view->viewport(), at(0.471));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(0.471));
    EXPECT_FALSE(window.isFollowingNewest());
    EXPECT_NEAR(double(window.shownFromMsecs() - from0), 0.137 * double(span0), 0.01 * span0);
    EXPECT_NEAR(double(window.shownToMsecs() - from0), 0.471 * double(span0), 0.01 * span0);
    EXPECT_NE(window.shownFromMsecs() % 1000, 0); // the range itself is not rounded
    expectTicksOnWholeSteps(window, "rubber band");

    // The right button zooms out, about the middle, twice the span.
    const qint64 banded = window.shownToMsecs() - window.shownFromMsecs();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at(0.5));
    EXPECT_NEAR(double(window.shownToMsecs() - window.shownFromMsecs()), 2.0 * double(banded),
                0.01 * banded);
    expectTicksOnWholeSteps(window, "right button");

    // Keys with the focus on the chart: a tenth of the span sideways, Home and End to the
    // first and the newest reading, no further.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view);
    const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    const qint64 span = window.shownToMsecs() - window.shownFromMsecs();
    const qint64 before = window.shownFromMsecs();
    key(Qt::Key_Right);
    EXPECT_EQ(window.shownFromMsecs(), before + span / 10);
    EXPECT_EQ(window.shownToMsecs() - window.shownFromMsecs(), span);
    expectTicksOnWholeSteps(window, "right key");
    key(Qt::Key_Left); // back, but not before the first reading once it showed none earlier
    EXPECT_EQ(window.shownFromMsecs(), std::max(before, ms(T0)));
    key(Qt::Key_End);
    EXPECT_EQ(window.shownToMsecs(), ms(T0.addSecs(5 * 719)));
    EXPECT_EQ(window.shownToMsecs() - window.shownFromMsecs(), span);
    expectTicksOnWholeSteps(window, "end");
    key(Qt::Key_Right);
    EXPECT_EQ(window.shownToMsecs(), ms(T0.addSecs(5 * 719)));
    key(Qt::Key_Home);
    EXPECT_EQ(window.shownFromMsecs(), ms(T0));
    key(Qt::Key_Left);
    EXPECT_EQ(window.shownFromMsecs(), ms(T0));
    EXPECT_EQ(window.shownSpan().first, 0);
    expectTicksOnWholeSteps(window, "home");

    // A drag with the middle button, or the left one with Shift, moves the readings with the
    // mouse: dragged to the left, later readings come into view.
    struct Drag
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        const char *name;
    };
    for (const Drag &d : {Drag{Qt::MiddleButton, {}, "middle button"},
                          Drag{Qt::LeftButton, Qt::ShiftModifier, "left button and Shift"}}) {
        const qint64 start = window.shownFromMsecs();
        QTest::mousePress(view->viewport(), d.button, d.modifiers, at(0.6));
        QTest::mouseMove(view->viewport(), at(0.5));
        QTest::mouseMove(view->viewport(), at(0.35));
        QTest::mouseRelease(view->viewport(), d.button, d.modifiers, at(0.35));
        EXPECT_NEAR(double(window.shownFromMsecs() - start), 0.25 * double(span), 0.01 * span)
            << d.name;
        EXPECT_EQ(window.shownToMsecs() - window.shownFromMsecs(), span) << d.name;
        EXPECT_EQ(QApplication::focusWidget(), view) << d.name;
        expectTicksOnWholeSteps(window, d.name);
    }

    // The whole series in view: nothing to scroll, following goes on.
    window.followNewest();
    const qint64 followed = window.shownFromMsecs();
    key(Qt::Key_Right);
    QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, at(0.6));
    QTest::mouseMove(view->viewport(), at(0.2));
    QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, at(0.2));
    EXPECT_TRUE(window.isFollowingNewest());
    EXPECT_EQ(window.shownFromMsecs(), followed);
}

// A change over the last minute that rounds to nothing is "0.0", with no sign.
TEST_F(Trend, AChangeThatRoundsToZeroShowsNoSign)
{
    const QLocale locale;
    struct Case
    {
        double changeMicrosiemens;
        QString shown;
    };
    for (const Case &c :
         {Case{-0.04, locale.toString(0.0, 'f', 1)}, Case{+0.04, locale.toString(0.0, 'f', 1)},
          Case{-0.06, QStringLiteral("-") + locale.toString(0.1, 'f', 1)},
          Case{+0.06, QStringLiteral("+") + locale.toString(0.1, 'f', 1)}}) {
        series.clear();
        for (int i = 0; i <= 12; ++i) { // a minute at 5 s; about 1000 µS shows one decimal
            const float g = float((1000.0 + (i == 12 ? c.changeMicrosiemens : 0.0)) * 1e-6);
            series.append(reading(T0.addSecs(5 * i), 1000.0f, g, g, 20.0f, g));
        }
        window.redraw();
        EXPECT_EQ(labelText(window, "changeValue"), c.shown + QStringLiteral(" µS"))
            << c.changeMicrosiemens;
        EXPECT_EQ(labelText(window, "minimumValue").count(QLatin1Char('-')), 0);
    }
}

} // namespace
