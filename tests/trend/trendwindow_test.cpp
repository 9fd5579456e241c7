// The trend window on the real widgets, offscreen: what its chart holds, not its pixels.
#include "samples.h"
#include "trendwindow.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QValueAxis>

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

QList<QPointF> pointsOf(const QList<QLineSeries *> &runs)
{
    QList<QPointF> all;
    for (QLineSeries *s : runs)
        all += s->points();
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

    const QList<QLineSeries *> runs = window.drawnRuns(Quantity::Conductivity);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0]->count(), 10);
    EXPECT_EQ(runs[1]->count(), 9);
    EXPECT_LT(runs[0]->points().back().x(), double(T0.addSecs(50).toMSecsSinceEpoch()));
    EXPECT_GT(runs[1]->points().front().x(), double(T0.addSecs(50).toMSecsSinceEpoch()));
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

} // namespace
