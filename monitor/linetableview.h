// The monitor's table view, made cheap to keep up to date while rows come in:
// - a row appended costs the paint of that row: the rows above it are moved on the screen as
//   they are (a scroll), not painted again as QTableView does after any change of its row
//   count; every other change (rows removed when the ring is full, a reset) is laid out and
//   painted as usual;
// - the scroll bars, which the style paints at a cost many times the rows' (and which the
//   scroll area paints again at every change of the length), take up the new length once the
//   rows have paused for ScrollBarQuietMs, and at the latest after ScrollBarHoldMs; at once
//   when the user is at them.
#pragma once

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <array>

namespace tk4 {

class LineTableView : public QTableView
{
    Q_OBJECT

public:
    static constexpr int ScrollBarQuietMs = 1500;
    static constexpr int ScrollBarHoldMs = 5000;

    explicit LineTableView(QWidget *parent = nullptr);

    // True while the scroll bars wait to show the new length.
    bool scrollBarsHeld() const { return m_held.isValid(); }
    // Shows the scroll bars as they are now.
    void releaseScrollBars();

private:
    void onRowCountChanged(int oldCount, int newCount);
    void holdScrollBars();
    std::array<QWidget *, 2> scrollBarContainers() const;

    QElapsedTimer m_held; // since the scroll bars were held; invalid when they are not
    QTimer m_quiet;
};

} // namespace tk4
