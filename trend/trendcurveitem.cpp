/*
 * Draws one curve from a flat list of points plus the index at which each run between gaps begins.
 * New points, a changed axis range or a changed plot area just mark the cached positions as stale
 * and ask for a repaint. The next paint, or a query for the drawn lines or dots, maps the points
 * to chart coordinates once and keeps the result. Runs of two or more points become separate line
 * segments, runs of one become dots.
 */
#include "trendcurveitem.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QPainter>
#include <QValueAxis>

namespace tk4 {

TrendCurveItem::TrendCurveItem(QChart *chart, QDateTimeAxis *timeAxis, QValueAxis *valueAxis,
                               const QPen &pen)
    : QGraphicsObject(chart), m_chart(chart), m_timeAxis(timeAxis), m_valueAxis(valueAxis),
      m_pen(pen)
{
    setAcceptedMouseButtons(Qt::NoButton); // the view's rubber band and wheel zoom stay the view's
    setAcceptHoverEvents(false);
    setZValue(4.5); // above the plot area, its grid and the axes, below the legend
    // boundingRect returns this copy, so it has to be set before the first change of the plot area
    // arrives.
    m_bounds = m_chart->plotArea();
    connect(m_chart, &QChart::plotAreaChanged, this, &TrendCurveItem::invalidate);
    connect(m_timeAxis, &QDateTimeAxis::rangeChanged, this, &TrendCurveItem::invalidate);
    connect(m_valueAxis, &QValueAxis::rangeChanged, this, &TrendCurveItem::invalidate);
}

// The asserts check the start of runStarts, not its ascending order, which the caller must keep.
// The bounds are the plot area whatever the points are, so a repaint is enough here and no
// geometry change is announced.
void TrendCurveItem::setPoints(QList<QPointF> points, QList<qsizetype> runStarts)
{
    Q_ASSERT(points.isEmpty() == runStarts.isEmpty());
    Q_ASSERT(runStarts.isEmpty() || runStarts.front() == 0);
    m_points = std::move(points);
    m_runStarts = std::move(runStarts);
    m_positionsValid = false;
    update();
}

void TrendCurveItem::clear()
{
    if (m_points.isEmpty())
        return;
    setPoints({}, {});
}

// The index just past the run's last point. With 6 points and run starts {0, 3, 4} the ends are 3,
// 4 and 6, the last taken from the number of points.
qsizetype TrendCurveItem::runEnd(qsizetype run) const
{
    return run + 1 < m_runStarts.size() ? m_runStarts[run + 1] : m_points.size();
}

QList<QList<QPointF>> TrendCurveItem::runs() const
{
    QList<QList<QPointF>> out;
    out.reserve(m_runStarts.size());
    for (qsizetype r = 0; r < m_runStarts.size(); ++r)
        out.append(m_points.mid(m_runStarts[r], runEnd(r) - m_runStarts[r]));
    return out;
}

QList<QPolygonF> TrendCurveItem::drawnLines() const
{
    updatePositions();
    QList<QPolygonF> lines;
    for (qsizetype r = 0; r < m_runStarts.size(); ++r) {
        const qsizetype n = runEnd(r) - m_runStarts[r];
        if (n >= 2)
            lines.append(QPolygonF(m_positions.mid(m_runStarts[r], n)));
    }
    return lines;
}

QList<QPointF> TrendCurveItem::drawnDots() const
{
    updatePositions();
    QList<QPointF> dots;
    for (qsizetype r = 0; r < m_runStarts.size(); ++r) {
        if (runEnd(r) - m_runStarts[r] == 1)
            dots.append(m_positions[m_runStarts[r]]);
    }
    return dots;
}

void TrendCurveItem::invalidate()
{
    const QRectF plot = m_chart->plotArea();
    if (plot != m_bounds) {
        // Must come before m_bounds changes, as the scene still needs the old rectangle to find
        // the item. A mere change of an axis range leaves the bounds alone and skips this.
        prepareGeometryChange();
        m_bounds = plot;
    }
    m_positionsValid = false;
    update();
}

// The same mapping as the chart's own for a series on these two axes: linear from the axes'
// ranges onto the plot area, time to the right, values upwards.
void TrendCurveItem::updatePositions() const
{
    if (m_positionsValid)
        return;
    m_positionsValid = true;
    const QRectF plot = m_chart->plotArea();
    const double x0 = double(m_timeAxis->min().toMSecsSinceEpoch());
    const double x1 = double(m_timeAxis->max().toMSecsSinceEpoch());
    const double y0 = m_valueAxis->min();
    const double y1 = m_valueAxis->max();
    // An empty range gives a scale of 0 instead of a division by zero, which puts the points on
    // the left or bottom edge. Otherwise, with a plot 100 wide starting at 50 and a range of 1000
    // ms, a point 250 ms in lands at 75.
    const double sx = x1 > x0 ? plot.width() / (x1 - x0) : 0;
    const double sy = y1 > y0 ? plot.height() / (y1 - y0) : 0;
    m_positions.resize(m_points.size());
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        m_positions[i] = QPointF(plot.left() + (m_points[i].x() - x0) * sx,
                                 plot.bottom() - (m_points[i].y() - y0) * sy);
    }
    m_segments.clear();
    m_segments.reserve(m_points.size());
    for (qsizetype r = 0; r < m_runStarts.size(); ++r) {
        // Starting at the second point of a run joins no two points across a gap. A run of n
        // points gives n - 1 segments, a run of one gives none.
        for (qsizetype i = m_runStarts[r] + 1; i < runEnd(r); ++i)
            m_segments.append(QLineF(m_positions[i - 1], m_positions[i]));
    }
}

QRectF TrendCurveItem::boundingRect() const
{
    return m_bounds;
}

void TrendCurveItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_points.isEmpty())
        return;
    updatePositions();
    painter->save();
    // Points outside the axes' ranges map to positions beyond the plot area; the clip cuts off
    // what would be drawn there.
    painter->setClipRect(m_bounds);
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    // Segment by segment, as the chart's own line series draws: one long polyline with its
    // joins costs far more to stroke (a week's zigzag of 1600 points took 0.35 s a frame).
    if (!m_segments.isEmpty())
        painter->drawLines(m_segments.constData(), int(m_segments.size()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_pen.color());
    for (qsizetype r = 0; r < m_runStarts.size(); ++r) {
        if (runEnd(r) - m_runStarts[r] == 1)
            painter->drawEllipse(m_positions[m_runStarts[r]], DotRadius, DotRadius);
    }
    painter->restore();
}

} // namespace tk4
