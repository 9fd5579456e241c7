/*
 * Draws the trend chart of a measurement series, states the statistics of the shown span and turns
 * mouse and keyboard input into zooming and scrolling. Everything converges on redraw, which fixes
 * the shown range and its sample span, then draws the curves, ticks, value axes and statistics
 * from them. In following mode redraw derives the range from all readings; any zoom goes through
 * showRange, which ends that mode and stores a fixed range. New samples and resizes only schedule
 * a redraw, so bursts merge into one. m_settingRange marks the window's own changes of the time
 * axis, so that onTimeAxisRangeChanged reacts only to those made by the chart view.
 */
#include "trendwindow.h"

#include "timeticks.h"
#include "trendcurveitem.h"
#include "ui_trendwindow.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tk4 {

// The chart view with wheel zoom (up zooms in, down out, about the time under the mouse) and
// sideways scrolling: a drag with the middle button (or the left one with Shift held, where
// the left button alone draws the rubber band) and the keys Left, Right, Home and End.
class TrendChartView : public QChartView
{
public:
    using QChartView::QChartView;
    // While one of these callbacks is empty, its event goes on to QChartView as usual.
    std::function<void(double factor, double atFraction)> onWheelZoom;
    // A drag moved the readings by a fraction of the plot's width (positive: to the right).
    std::function<void(double fraction)> onDragScroll;
    // Left, Right, Home or End.
    std::function<void(int key)> onScrollKey;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // A usual wheel notch reports 120 units, so one notch up gives factor 0.8 and one down
        // 1.25. Finer devices report parts of a notch: 30 units are a quarter step, a factor of
        // about 0.95.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps == 0 || !onWheelZoom || !chart()) {
            QChartView::wheelEvent(event);
            return;
        }
        const QRectF plot = chart()->plotArea();
        // The plot area is in the chart's coordinates and the event in the viewport's, hence the
        // way through the scene. Over the axis labels beside the plot the fraction is held at 0 or
        // 1; with no plot width yet it is 1, so the later end of the range stays put.
        const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        const double fraction =
            plot.width() > 0 ? std::clamp((at.x() - plot.left()) / plot.width(), 0.0, 1.0) : 1.0;
        onWheelZoom(std::pow(0.8, steps), fraction);
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const bool pan =
            event->button() == Qt::MiddleButton ||
            (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier));
        // Only a drag that scrolls is taken here. Every other press must reach QChartView, which
        // starts the rubber band on a left press.
        if (!pan || !onDragScroll) {
            QChartView::mousePressEvent(event);
            return;
        }
        setFocus(Qt::MouseFocusReason);
        m_dragging = true;
        m_dragX = event->position().x();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging) {
            QChartView::mouseMoveEvent(event);
            return;
        }
        const double width = chart()->plotArea().width();
        const double dx = event->position().x() - m_dragX;
        // Each move reports only its distance from the previous one. Because scrollBy limits every
        // step by itself, a drag that has run past the end of the readings moves them again as
        // soon as the mouse turns back.
        m_dragX = event->position().x();
        if (width > 0 && dx != 0)
            onDragScroll(dx / width);
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // QChartView never saw the press that began this drag, so it does not get the release
        // either.
        if (!m_dragging) {
            QChartView::mouseReleaseEvent(event);
            return;
        }
        m_dragging = false;
        viewport()->unsetCursor();
        event->accept();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            // Without a callback these keys fall through to QChartView like all others.
            if (onScrollKey) {
                onScrollKey(event->key());
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QChartView::keyPressEvent(event);
    }

private:
    bool m_dragging = false;
    double m_dragX = 0;
};

namespace {

constexpr qint64 MinuteMs = 60000;
constexpr qint64 MinimumSpanMs = 10000; // two readings of the repeated reading

// Index into the per-axis arrays of redraw (low, high, axes, empty), whose entries must stay in
// this order; AxisCount is their size and must remain last.
enum AxisIndex { MicrosiemensAxis, TemperatureAxis, ResistanceAxis, AxisCount };

// The default covers conductance and both conductivities: they share one axis, so redraw gives
// them a common range.
AxisIndex axisOf(Quantity q)
{
    switch (q) {
    case Quantity::Resistance:
        return ResistanceAxis;
    case Quantity::Temperature:
        return TemperatureAxis;
    default:
        return MicrosiemensAxis;
    }
}

// Gives about five significant digits, limited to 0 to 6 decimals: 523.4 has a logarithm whose
// floor is 2, so 2 decimals; 123456 would give -1 and gets 0; 0.05 gives 6. Zero, negative values
// and NaN fail the test and get 2.
int decimalsFor(double magnitude)
{
    if (!(magnitude > 0))
        return 2;
    return std::clamp(4 - int(std::floor(std::log10(magnitude))), 0, 6);
}

// Fixed decimals; a value that rounds to zero is "0.0", never "-0.0".
QString number(double v, int decimals)
{
    // The test rounds as the output will: -0.004 with 2 decimals becomes -0.4, which rounds to
    // zero, so the sign is dropped; -0.006 becomes -0.6, rounds to -1 and is kept.
    if (std::round(std::abs(v) * std::pow(10.0, decimals)) == 0)
        v = 0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decimals);
}

const QString Dash = QStringLiteral("—");

} // namespace

// The order matters: the axes exist before define stores their pointers in the curves, createCurve
// needs both, and the closing redraw needs every curve's item. The view, as the chart's owner,
// deletes the chart, and the chart deletes the axes added to it. The series is only referred to,
// so it must outlive the window.
TrendWindow::TrendWindow(const MeasurementSeries &series, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::TrendWindow>()), m_series(series)
{
    m_ui->setupUi(this);

    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setLocalizeNumbers(true); // the decimal separator of the system, as elsewhere
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_chart->setLocale(locale);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(6, 6, 6, 6));
    m_view = new TrendChartView(m_chart, m_ui->chartPlaceholder);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setRubberBand(QChartView::HorizontalRubberBand);
    m_view->setFocusPolicy(Qt::StrongFocus); // the arrow keys scroll
    m_view->setToolTip(QStringLiteral(
        "Kolečko myši nebo tažení levým tlačítkem přiblíží úsek, pravé tlačítko oddálí. "
        "Přiblížený úsek posune tažení prostředním tlačítkem (nebo levým se Shiftem) "
        "a šipky vlevo a vpravo, Home a End ukážou začátek a konec měření."));
    m_view->onWheelZoom = [this](double factor, double at) { onWheelZoom(factor, at); };
    // Dragging the readings to the right brings earlier ones into view, hence the minus sign: a
    // tenth of the plot's width over a 10 minute span moves the range 1 minute back.
    m_view->onDragScroll = [this](double fraction) {
        scrollBy(-qint64(std::llround(fraction * double(m_toMs - m_fromMs))));
    };
    m_view->onScrollKey = [this](int key) { onScrollKey(key); };
    m_ui->chartLayout->addWidget(m_view);

    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setTitleText(QStringLiteral("Čas"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_timeAxis->setVisible(false); // it maps the curves; the ticks axis below shows the time
    m_tickAxis = new QCategoryAxis;
    m_tickAxis->setTitleText(QStringLiteral("Čas"));
    m_tickAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_chart->addAxis(m_tickAxis, Qt::AlignBottom);
    const auto valueAxis = [this](const QString &title, Qt::Alignment side) {
        auto *axis = new QValueAxis;
        axis->setTitleText(title);
        axis->setLabelFormat(QStringLiteral("%.6g"));
        m_chart->addAxis(axis, side);
        return axis;
    };
    m_microsiemensAxis = valueAxis(QStringLiteral("Vodivost [µS]"), Qt::AlignLeft);
    m_temperatureAxis = valueAxis(QStringLiteral("Teplota [°C]"), Qt::AlignRight);
    m_resistanceAxis = valueAxis(QStringLiteral("Rvod [Ohm]"), Qt::AlignRight);
    m_resistanceAxis->setVisible(false);

    // The scale turns stored values into the axis unit: 0.000523 S times 1e6 is 523 µS. A null box
    // means the user has no check box for the quantity. The initial shown flag takes effect in the
    // first redraw, which also hides the legend entries of curves not shown.
    const auto define = [this](Quantity q, const QString &name, double scale, QColor color,
                               QValueAxis *axis, QCheckBox *box, bool shown) {
        Curve &c = curve(q);
        c.quantity = q;
        c.name = name;
        c.scale = scale;
        c.color = color;
        c.axis = axis;
        c.box = box;
        c.shown = shown;
    };
    define(Quantity::Conductivity, QStringLiteral("Vodivost po kompenzaci [µS]"), 1e6,
           QColor(0x1f, 0x5f, 0xbf), m_microsiemensAxis, nullptr, true);
    define(Quantity::Temperature, QStringLiteral("Teplota [°C]"), 1, QColor(0xc0, 0x39, 0x2b),
           m_temperatureAxis, nullptr, true);
    define(Quantity::Conductance, QStringLiteral("1/Rvod [µS]"), 1e6, QColor(0x8e, 0x44, 0xad),
           m_microsiemensAxis, m_ui->showConductance, false);
    define(Quantity::ConductivityRaw, QStringLiteral("Vodivost před kompenzací [µS]"), 1e6,
           QColor(0xd3, 0x7a, 0x00), m_microsiemensAxis, m_ui->showConductivityRaw, false);
    define(Quantity::Resistance, QStringLiteral("Rvod [Ohm]"), 1, QColor(0x2e, 0x8b, 0x57),
           m_resistanceAxis, m_ui->showResistance, false);
    // Axis titles in the colour of the main curves.
    m_microsiemensAxis->setTitleBrush(curve(Quantity::Conductivity).color);
    m_temperatureAxis->setTitleBrush(curve(Quantity::Temperature).color);
    m_resistanceAxis->setTitleBrush(curve(Quantity::Resistance).color);

    // One legend entry a quantity, main quantities first.
    m_settingRange = true; // attaching series to the axes is no zoom of the user's
    for (Quantity q : {Quantity::Conductivity, Quantity::Temperature, Quantity::Conductance,
                       Quantity::ConductivityRaw, Quantity::Resistance})
        createCurve(curve(q));
    m_settingRange = false;

    for (Quantity q : {Quantity::Resistance, Quantity::Conductance, Quantity::ConductivityRaw}) {
        connect(curve(q).box, &QCheckBox::toggled, this,
                [this, q](bool on) { setQuantityShown(q, on); });
    }
    connect(m_ui->followNewest, &QPushButton::clicked, this, &TrendWindow::followNewest);
    m_ui->followNewest->setEnabled(false);
    // Connected only after the series are attached; from here on, each range change not covered by
    // m_settingRange counts as the user's zoom.
    connect(m_timeAxis, &QDateTimeAxis::rangeChanged, this, &TrendWindow::onTimeAxisRangeChanged);

    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrendWindow::redraw);
    connect(&m_series, &MeasurementSeries::sampleAdded, this, &TrendWindow::onSampleAdded);
    connect(&m_series, &MeasurementSeries::cleared, this, &TrendWindow::scheduleRedraw);

    resize(960, 600);
    redraw();
}

// Defined here because the unique_ptr can delete Ui::TrendWindow only where that type is complete.
TrendWindow::~TrendWindow() = default;

QChart *TrendWindow::chart() const
{
    return m_chart;
}

QChartView *TrendWindow::chartView() const
{
    return m_view;
}

QValueAxis *TrendWindow::valueAxis(Quantity quantity) const
{
    return curve(quantity).axis;
}

// Leaves following mode and fixes the range. The curves move with the time axis at once, while
// ticks, value axes and statistics wait for the scheduled redraw; callers that want them
// immediately call redraw afterwards.
void TrendWindow::showRange(const QDateTime &from, const QDateTime &to)
{
    qint64 f = from.toMSecsSinceEpoch();
    qint64 t = to.toMSecsSinceEpoch();
    // A span that is too short, or reversed, is widened about its middle: 0 to 4000 ms has its
    // middle at 2000 and becomes -3000 to 7000.
    if (t - f < MinimumSpanMs) {
        const qint64 middle = f + (t - f) / 2;
        f = middle - MinimumSpanMs / 2;
        t = f + MinimumSpanMs;
    }
    m_following = false;
    m_ui->followNewest->setEnabled(true);
    m_fromMs = f;
    m_toMs = t;
    // setRange emits rangeChanged before it returns; without the flag, onTimeAxisRangeChanged
    // would call back into this method.
    m_settingRange = true;
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(f), QDateTime::fromMSecsSinceEpoch(t));
    m_settingRange = false;
    scheduleRedraw();
}

// The range needs no setting here: in following mode redraw works it out from all the readings.
void TrendWindow::followNewest()
{
    m_following = true;
    m_ui->followNewest->setEnabled(false);
    redraw();
}

void TrendWindow::setQuantityShown(Quantity quantity, bool shown)
{
    Curve &c = curve(quantity);
    c.shown = shown;
    if (c.box && c.box->isChecked() != shown) {
        // Without the blocker, setChecked would emit toggled and run this method a second time,
        // with a second redraw. When the user clicked the box, it already agrees and this branch
        // is skipped.
        const QSignalBlocker block(c.box);
        c.box->setChecked(shown);
    }
    if (quantity == Quantity::Resistance)
        m_resistanceAxis->setVisible(shown);
    redraw();
}

bool TrendWindow::isQuantityShown(Quantity quantity) const
{
    return curve(quantity).shown;
}

QList<QList<QPointF>> TrendWindow::drawnRuns(Quantity quantity) const
{
    return curve(quantity).item->runs();
}

const TrendCurveItem *TrendWindow::curveItem(Quantity quantity) const
{
    return curve(quantity).item;
}

void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on samples that arrived while the window was hidden, for which onSampleAdded only
    // set m_dirty.
    if (m_dirty)
        scheduleRedraw();
}

void TrendWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleRedraw();
}

// No sooner than RedrawIntervalMs after the last redraw; at once when that is long ago.
void TrendWindow::scheduleRedraw()
{
    // A request made while the timer runs joins the redraw already due, so its wait is not
    // extended. A delay of 0 still goes through the event loop, so the caller never redraws
    // directly.
    m_dirty = true;
    if (m_redrawTimer.isActive())
        return;
    m_redrawTimer.start(
        int(std::clamp<qint64>(RedrawIntervalMs - m_sinceRedraw.elapsed(), 0, RedrawIntervalMs)));
}

void TrendWindow::onSampleAdded(const MeasurementSample &sample)
{
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    const qint64 t = sample.time.toMSecsSinceEpoch();
    // With a fixed range, a sample outside it changes nothing that is shown.
    if (m_following || (t >= m_fromMs && t <= m_toMs))
        scheduleRedraw();
}

void TrendWindow::onTimeAxisRangeChanged()
{
    if (m_settingRange)
        return;
    // Zoomed by the rubber band or zoomed out by the right button: new ticks at once.
    showRange(m_timeAxis->min(), m_timeAxis->max());
    // Also stops the timer that showRange has just started, so the zoom is drawn once.
    redraw();
}

// Keeps the time under the mouse in place. For a range of 0 to 100, fraction 0.25 and factor 0.8,
// the fixed time is 25 and the new range 5 to 85, where 25 again lies a quarter of the way in.
void TrendWindow::onWheelZoom(double factor, double atFraction)
{
    const double from = double(m_fromMs);
    const double to = double(m_toMs);
    const double at = from + atFraction * (to - from);
    showRange(QDateTime::fromMSecsSinceEpoch(qint64(at - (at - from) * factor)),
              QDateTime::fromMSecsSinceEpoch(qint64(at + (to - at) * factor)));
}

// Moves the shown span by ms (later when positive), no further than the readings reach
// (or than it already is beyond them).
void TrendWindow::scrollBy(qint64 ms)
{
    const qsizetype n = m_series.size();
    // In following mode the range already holds all readings, so there is nowhere to scroll.
    if (m_following || n == 0 || ms == 0)
        return;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    // All samples are looked at, as the clock may have gone back and the first and last by arrival
    // need not be the earliest and latest.
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 t = m_series.msecsSinceEpoch(i);
        first = std::min(first, t);
        last = std::max(last, t);
    }
    const qint64 span = m_toMs - m_fromMs;
    // With readings from 0 to 100 and 40 to 60 shown, the start may lie between 0 and 80, so a
    // move of 30 gives 70 to 90 and a huge one 80 to 100. If the range already reaches beyond the
    // readings on both sides, both limits equal its present start and nothing moves.
    const qint64 lowest = std::min(first, m_fromMs);
    const qint64 highest = std::max(last, m_toMs) - span;
    const qint64 from = std::clamp(m_fromMs + ms, lowest, std::max(lowest, highest));
    if (from == m_fromMs)
        return;
    showRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(from + span));
    redraw();
}

// Left and Right move the zoomed span by a tenth of it, Home and End to the first and the
// newest reading.
void TrendWindow::onScrollKey(int key)
{
    const qint64 span = m_toMs - m_fromMs;
    // Farther than any real time range, yet small enough that adding it to a time in scrollBy does
    // not overflow; the limits there turn it into the first or newest position.
    const qint64 far = std::numeric_limits<qint64>::max() / 4;
    switch (key) {
    case Qt::Key_Left:
        scrollBy(-std::max<qint64>(span / 10, 1));
        break;
    case Qt::Key_Right:
        scrollBy(std::max<qint64>(span / 10, 1));
        break;
    case Qt::Key_Home:
        scrollBy(-far);
        break;
    case Qt::Key_End:
        scrollBy(far);
        break;
    default:
        break;
    }
}

// The ticks of the shown range, at whole steps of the clock, with their labels. (Qt Charts'
// date-time axis spaces its ticks evenly from its minimum to its maximum, so its ticks would
// be round only for a range of whole steps: the ticks and their labels are on a category axis
// in ms instead, the date-time axis only maps the curves.)
void TrendWindow::updateTicks(int maxTicks)
{
    const TimeTicks ticks = timeTicksWithin(m_fromMs, m_toMs, maxTicks);
    // The old categories must go first, since append adds to those present. categoriesLabels
    // returns a list of its own, so removing inside the loop does not disturb it.
    for (const QString &label : m_tickAxis->categoriesLabels())
        m_tickAxis->remove(label);
    // A category ends at each tick and is labelled there; the first one starts before the
    // range so that a tick on its minimum is one too.
    m_tickAxis->setStartValue(double(m_fromMs - 1));
    for (qsizetype i = 0; i < ticks.times.size(); ++i)
        m_tickAxis->append(ticks.labels[i], double(ticks.times[i]));
    m_tickAxis->setRange(double(m_fromMs), double(m_toMs));
}

QList<qint64> TrendWindow::timeTicks() const
{
    QList<qint64> ticks;
    // The category ends are the tick times stored as doubles, which hold present-day milliseconds
    // exactly.
    for (const QString &label : m_tickAxis->categoriesLabels())
        ticks.append(qint64(m_tickAxis->endValue(label)));
    return ticks;
}

QStringList TrendWindow::timeTickLabels() const
{
    return m_tickAxis->categoriesLabels();
}

// The line series gets no points: it supplies the legend entry, while the TrendCurveItem draws the
// readings. A series can be attached only to axes of the same chart, so the constructor adds the
// axes before calling this.
void TrendWindow::createCurve(Curve &c)
{
    QPen pen(c.color);
    pen.setWidthF(c.quantity == Quantity::Conductivity ? 2.0 : 1.5);
    auto *entry = new QLineSeries; // the chart takes it over
    entry->setName(c.name);
    entry->setPen(pen);
    entry->setColor(c.color);
    m_chart->addSeries(entry);
    entry->attachAxis(m_timeAxis);
    entry->attachAxis(c.axis);
    c.legendEntry = entry;
    c.item = new TrendCurveItem(m_chart, m_timeAxis, c.axis, pen);
}

// Hands the reduced samples of m_span to the curve's item and widens low and high by what it
// draws. Curves on one axis pass the same pair, so the range covers them all; a hidden curve
// leaves it untouched. As decimate keeps the extremes of each bucket, short spikes count too.
void TrendWindow::drawCurve(Curve &c, int buckets, double *low, double *high)
{
    if (c.shown) {
        const QList<QList<qsizetype>> runs = decimate(m_series, c.quantity, m_span, buckets);
        qsizetype total = 0;
        for (const QList<qsizetype> &run : runs)
            total += run.size();
        QList<QPointF> points;
        QList<qsizetype> runStarts;
        points.reserve(total);
        runStarts.reserve(runs.size());
        for (const QList<qsizetype> &run : runs) {
            // The number of points so far is the index of this run's first point: runs of 3 and 2
            // points give the starts 0 and 3.
            runStarts.append(points.size());
            for (qsizetype i : run) {
                const double y = double(m_series.value(i, c.quantity)) * c.scale;
                *low = std::min(*low, y);
                *high = std::max(*high, y);
                points.append(QPointF(double(m_series.msecsSinceEpoch(i)), y));
            }
        }
        c.item->setPoints(std::move(points), std::move(runStarts));
    } else {
        c.item->clear();
    }
    c.item->setVisible(c.shown);
    for (QLegendMarker *m : m_chart->legend()->markers(c.legendEntry))
        m->setVisible(c.shown);
}

void TrendWindow::redraw()
{
    // A direct call makes a pending redraw needless, and restarting the clock here lets
    // scheduleRedraw keep its distance from this one as well.
    m_redrawTimer.stop();
    m_sinceRedraw.start();
    m_dirty = false;

    double plotWidth = m_chart->plotArea().width();
    // Before the chart has been laid out its plot area may be empty, so the width is estimated
    // from the view: 960 gives 760 buckets and, at one tick per 100 units, at most 7 ticks.
    if (plotWidth < 50)
        plotWidth = std::max(100, m_view->width() - 200);
    const int buckets = int(plotWidth);
    m_buckets = buckets;
    const int maxTicks = std::clamp(int(plotWidth / 100), 2, 12);

    const qsizetype n = m_series.size();
    if (m_following) {
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = std::numeric_limits<qint64>::min();
        for (qsizetype i = 0; i < n; ++i) {
            const qint64 t = m_series.msecsSinceEpoch(i);
            first = std::min(first, t);
            last = std::max(last, t);
        }
        // Without readings the scan leaves both limits at their extreme starting values, so the
        // present time replaces them.
        if (n == 0)
            first = last = QDateTime::currentMSecsSinceEpoch();
        // At least a minute is shown. For a single reading at 12:00:33 and at most 7 ticks,
        // 11:59:33 to 12:00:33 would need 8 ticks at 10 s steps, so the step is 15 s and the range
        // 11:59:30 to 12:00:45.
        const TickSpan shown = wholeStepSpan(std::min(first, last - MinuteMs), last, maxTicks);
        m_fromMs = shown.from;
        m_toMs = shown.to;
        m_span = IndexSpan{0, n};
    } else {
        m_span = spanOfTimeRange(m_series, m_fromMs, m_toMs);
    }

    std::array<double, AxisCount> low, high;
    // Starting from infinities the wrong way round lets the first value set both limits; an axis
    // that got no value keeps low above high, which the axis loop below recognises and replaces by
    // a default range.
    low.fill(std::numeric_limits<double>::infinity());
    high.fill(-std::numeric_limits<double>::infinity());
    m_settingRange = true; // from here on, range changes are the window's own
    for (Curve &c : m_curves) {
        const AxisIndex a = axisOf(c.quantity);
        drawCurve(c, buckets, &low[a], &high[a]);
    }

    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_fromMs),
                         QDateTime::fromMSecsSinceEpoch(m_toMs));
    updateTicks(maxTicks);
    const std::array<QValueAxis *, AxisCount> axes{m_microsiemensAxis, m_temperatureAxis,
                                                   m_resistanceAxis};
    const std::array<std::pair<double, double>, AxisCount> empty{
        {{0.0, 200.0}, {0.0, 50.0}, {0.0, 10000.0}}};
    for (int a = 0; a < AxisCount; ++a) {
        double lo = low[size_t(a)];
        double hi = high[size_t(a)];
        if (lo > hi) {
            lo = empty[size_t(a)].first;
            hi = empty[size_t(a)].second;
        }
        // Adds 5 % of the range on each side: 100 to 200 becomes 95 to 205. A flat curve has no
        // range, so 1 % of its value is used, 495 to 505 for 500, and at least 0.01, as an axis
        // needs some height even at zero.
        const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(hi) * 0.01, 0.01);
        axes[size_t(a)]->setRange(lo - pad, hi + pad);
        // Widens the range to round numbers, so it must come after setRange.
        axes[size_t(a)]->applyNiceNumbers();
    }
    m_settingRange = false;
    updateStatistics();
}

// Describes conductivity after compensation only, whichever curves are shown, over the span that
// redraw has just stored in m_span.
void TrendWindow::updateStatistics()
{
    m_statistics = spanStatistics(m_series, Quantity::Conductivity, m_span);
    const SpanStatistics &st = m_statistics;
    const double scale = curve(Quantity::Conductivity).scale;
    const QString unit = QStringLiteral(" µS");
    if (st.count == 0) {
        m_ui->minimumValue->setText(Dash);
        m_ui->maximumValue->setText(Dash);
        m_ui->meanValue->setText(Dash);
    } else {
        // The larger magnitude sets the decimals for all the values, so they can be compared digit
        // by digit.
        const int decimals =
            decimalsFor(std::max(std::abs(st.minimum * scale), std::abs(st.maximum * scale)));
        m_ui->minimumValue->setText(number(st.minimum * scale, decimals) + unit);
        m_ui->maximumValue->setText(number(st.maximum * scale, decimals) + unit);
        m_ui->meanValue->setText(number(st.mean * scale, decimals) + unit);
        if (st.hasChange) {
            QString text = number(st.change * scale, decimals);
            // Compares the texts, not the numbers: a rise of 0.001 at 2 decimals reads as zero and
            // gets no plus sign.
            if (st.change > 0 && text != number(0, decimals))
                text.prepend(QLatin1Char('+'));
            text += unit;
            // Rounded to whole seconds, and stated only when it differs from a minute: 60400 ms
            // gives 60 and no note, 57400 ms gives 57.
            const qint64 seconds = (st.changeIntervalMs + 500) / 1000;
            if (seconds != 60)
                text += QStringLiteral(" (za %1 s)").arg(seconds);
            m_ui->changeValue->setText(text);
        }
    }
    if (!st.hasChange)
        m_ui->changeValue->setText(Dash);

    // Counts failed readings only; an ok reading whose value is not finite is left out of the
    // statistics but not counted here. The total includes the failed ones.
    qsizetype failed = 0;
    for (qsizetype i = m_span.first; i < m_span.last; ++i)
        failed += m_series.isOk(i) ? 0 : 1;
    QString count = m_span.isEmpty() ? QStringLiteral("Žádná měření")
                                     : QStringLiteral("%1 měření").arg(m_span.size());
    if (failed > 0)
        count += QStringLiteral(" (neúspěšná čtení: %1)").arg(failed);
    m_ui->countValue->setText(count);
}

} // namespace tk4
