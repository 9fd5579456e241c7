#include "linetableview.h"

#include <QHeaderView>

namespace tk4 {

LineTableView::LineTableView(QWidget *parent) : QTableView(parent)
{
    // QTableView lays out and paints the whole view again at every change of the row count.
    QObject::disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
                        SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            &LineTableView::onRowCountChanged);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(ScrollBarQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &LineTableView::releaseScrollBars);
}

void LineTableView::onRowCountChanged(int oldCount, int newCount)
{
    if (oldCount == 0 || newCount <= oldCount) {
        releaseScrollBars();
        rowCountChanged(oldCount, newCount);
        return;
    }
    // Appended: the scroll bars take the new length, and the new rows are painted where they
    // show; scrolling to them moves the others.
    holdScrollBars();
    updateGeometries();
    const int top = rowViewportPosition(oldCount);
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

std::array<QWidget *, 2> LineTableView::scrollBarContainers() const
{
    // The scroll area lays out (and so paints) the containers with the bars.
    const auto container = [this](QScrollBar *bar) {
        return bar->parentWidget() && bar->parentWidget() != this ? bar->parentWidget()
                                                                  : static_cast<QWidget *>(bar);
    };
    return {container(verticalScrollBar()), container(horizontalScrollBar())};
}

void LineTableView::holdScrollBars()
{
    const bool userAtThem =
        verticalScrollBar()->isSliderDown() || verticalScrollBar()->underMouse() ||
        horizontalScrollBar()->isSliderDown() || horizontalScrollBar()->underMouse();
    if (userAtThem || (m_held.isValid() && m_held.elapsed() >= ScrollBarHoldMs)) {
        releaseScrollBars();
        return;
    }
    if (!m_held.isValid()) {
        m_held.start();
        for (QWidget *w : scrollBarContainers())
            w->setUpdatesEnabled(false);
    }
    m_quiet.start();
}

void LineTableView::releaseScrollBars()
{
    m_quiet.stop();
    if (!m_held.isValid())
        return;
    m_held.invalidate();
    for (QWidget *w : scrollBarContainers())
        w->setUpdatesEnabled(true); // paints them as they are now
}

} // namespace tk4
