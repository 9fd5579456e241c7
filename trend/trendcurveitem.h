// One quantity of the trend chart as a single graphics item: a line through its readings that
// breaks at every gap, and a dot for a reading with a gap on either side.
#pragma once

#include <QGraphicsObject>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QPolygonF>

class QChart;
class QDateTimeAxis;
class QValueAxis;

namespace tk4 {

// Qt Charts 6.4 has no break in a line series: its line item joins every point to the next
// (a NaN point is skipped, not a break), so one series a run between gaps would be needed,
// and a series costs about 40 KB and its share of every frame; a week with a failed reading
// in a hundred made thousands of them. This item draws all runs of a quantity instead.
//
// Lives on the chart (a child item of it, deleted with it) and maps its points onto the plot
// area from the ranges of its two axes, again whenever they or the plot area change. Its cost
// does not depend on the number of gaps: one item, one list of points and one of run starts.
// Nothing is drawn outside the plot area.
class TrendCurveItem : public QGraphicsObject
{
public:
    static constexpr qreal DotRadius = 6; // as large as the markers of the chart's line series

    TrendCurveItem(QChart *chart, QDateTimeAxis *timeAxis, QValueAxis *valueAxis, const QPen &pen);

    // The points to draw in the axes' units (x in ms since the epoch), in drawing order;
    // runStarts holds the index of the first point of each run between gaps, ascending, the
    // first one 0 (empty when there are no points).
    void setPoints(QList<QPointF> points, QList<qsizetype> runStarts);
    void clear();

    // What is drawn, in the axes' units: one list a run.
    QList<QList<QPointF>> runs() const;
    // Where it is drawn, in the chart's coordinates: the lines (runs of two or more points)
    // and the dots (runs of one).
    QList<QPolygonF> drawnLines() const;
    QList<QPointF> drawnDots() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    void invalidate();
    void updatePositions() const;
    qsizetype runEnd(qsizetype run) const;

    QChart *m_chart;
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_valueAxis;
    QPen m_pen;
    QRectF m_bounds;
    QList<QPointF> m_points;
    QList<qsizetype> m_runStarts;
    mutable QList<QPointF> m_positions; // m_points on the plot area, when m_positionsValid
    mutable QList<QLineF> m_segments;   // the lines between them, run by run
    mutable bool m_positionsValid = false;
};

} // namespace tk4
