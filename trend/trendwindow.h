// "Graf": the kept readings over time, live, with the statistics of the shown span.
#pragma once

#include "measurementseries.h"
#include "spananalysis.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QCategoryAxis;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace Ui {
class TrendWindow;
}

namespace tk4 {

class TrendChartView;
class TrendCurveItem;

// A modeless window on a series it does not own (the series must outlive it). It draws
// the conductivity after compensation [µS] on the left axis and the temperature [°C] on
// the right one over local clock time; check boxes add Rvod [Ohm] (an axis of its own on
// the right), 1/Rvod and the conductivity before compensation (both µS, on the left axis).
//
// It follows the newest reading (the whole series, from its first reading to its newest)
// until the user zooms in with the mouse wheel or by dragging over a time span (the right
// button zooms out); "Sledovat nejnovější" goes back to following. A zoomed span scrolls
// sideways by a drag with the middle button (or with the left one and Shift) and by the keys
// Left, Right, Home and End, within the readings. However the span changed, the time ticks
// are at whole steps of the clock in it. What is drawn is the
// decimation of the shown span (tk4::decimate) at the plot's width, so a week of readings
// is a few thousand points; the series itself is never thinned. A failed reading breaks
// every line, a value that is not a finite number the line of its quantity; a reading with
// a gap on either side is drawn as a dot. Each quantity is one graphics item (TrendCurveItem)
// however many gaps there are, with an empty line series for its legend entry and its axes. New
// readings are drawn at most every RedrawIntervalMs, and not at all while the window is hidden.
class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RedrawIntervalMs = 250;

    explicit TrendWindow(const MeasurementSeries &series, QWidget *parent = nullptr);
    ~TrendWindow() override;

    QChart *chart() const;
    QChartView *chartView() const;

    bool isFollowingNewest() const { return m_following; }
    // Shows the readings stamped from..to and stays there (no following).
    void showRange(const QDateTime &from, const QDateTime &to);
    // Shows the whole series and keeps its newest reading in view.
    void followNewest();

    // Shows or hides a quantity (the three check boxes do this for theirs).
    void setQuantityShown(Quantity quantity, bool shown);
    bool isQuantityShown(Quantity quantity) const;

    // Draws now rather than at the next throttled redraw.
    void redraw();

    // What is shown, as of the last redraw.
    qint64 shownFromMsecs() const { return m_fromMs; }
    qint64 shownToMsecs() const { return m_toMs; }
    IndexSpan shownSpan() const { return m_span; }
    SpanStatistics shownStatistics() const { return m_statistics; }
    // The width in pixels the span was decimated to (the plot's width).
    int bucketCount() const { return m_buckets; }
    // The points drawn for a quantity, one list a run between gaps, in the axes' units (x in
    // ms since the epoch, y in the drawn unit: µS, °C, Ohm).
    QList<QList<QPointF>> drawnRuns(Quantity quantity) const;
    // The item that draws a quantity.
    const TrendCurveItem *curveItem(Quantity quantity) const;
    QValueAxis *valueAxis(Quantity quantity) const;
    // The axis the curves are mapped on (its range is the shown one); it is not drawn.
    QDateTimeAxis *timeAxis() const { return m_timeAxis; }
    // The drawn time axis's ticks (ms since the epoch) and their labels, as of the last redraw.
    QList<qint64> timeTicks() const;
    QStringList timeTickLabels() const;
    QCategoryAxis *tickAxis() const { return m_tickAxis; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Curve
    {
        Quantity quantity;
        QString name;
        double scale; // from the kept unit to the drawn one
        QColor color;
        QValueAxis *axis = nullptr;
        QCheckBox *box = nullptr;
        bool shown = false;
        QLineSeries *legendEntry = nullptr; // no points: the legend and the axes
        TrendCurveItem *item = nullptr;     // the chart owns both
    };

    Curve &curve(Quantity q) { return m_curves[size_t(q)]; }
    const Curve &curve(Quantity q) const { return m_curves[size_t(q)]; }
    void scheduleRedraw();
    void onSampleAdded(const MeasurementSample &sample);
    void onTimeAxisRangeChanged();
    void onWheelZoom(double factor, double atFraction);
    void scrollBy(qint64 ms);
    void onScrollKey(int key);
    void updateTicks(int maxTicks);
    void drawCurve(Curve &c, int buckets, double *low, double *high);
    void createCurve(Curve &c);
    void updateStatistics();

    std::unique_ptr<Ui::TrendWindow> m_ui;
    const MeasurementSeries &m_series;
    QChart *m_chart;
    TrendChartView *m_view;
    QDateTimeAxis *m_timeAxis;
    QCategoryAxis *m_tickAxis;
    QValueAxis *m_microsiemensAxis;
    QValueAxis *m_temperatureAxis;
    QValueAxis *m_resistanceAxis;
    std::array<Curve, QuantityCount> m_curves;
    QTimer m_redrawTimer;
    QElapsedTimer m_sinceRedraw;
    bool m_following = true;
    bool m_settingRange = false;
    bool m_dirty = true;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    IndexSpan m_span;
    int m_buckets = 0;
    SpanStatistics m_statistics;
};

} // namespace tk4
