// The monitor window's table: a view onto the recorder's ring, the rows from a mark (the last
// "Vymazat") on. It takes up what the recorder added only when told to (sync(), from the
// window's timer), so that a flood of rows reaches the view in batches; paused, it shows a
// copy of its rows as they were while the recorder goes on.
#pragma once

#include "linerecorder.h"

#include <QAbstractTableModel>

#include <vector>

namespace tk4 {

class LineTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The row's serial number in the recorder.
    static constexpr int SerialRole = Qt::UserRole;

    explicit LineTableModel(const LineRecorder &recorder, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes up the rows added (and lets go of those the ring dropped) since the last call.
    // Nothing changes while paused.
    void sync();
    // Shows the recorder's rows from now on only.
    void clear();
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // The first row the window shows; rows before it were cleared away.
    qint64 mark() const { return m_mark; }

    // The row's entry, null when the ring has let it go meanwhile.
    const LineEntry *entryAt(int row) const;

private:
    const LineRecorder &m_recorder;
    qint64 m_mark = 0;
    qint64 m_first = 0; // serials shown: m_first up to m_end
    qint64 m_end = 0;
    quint64 m_revision = 0;
    qint64 m_settledFirst = 0; // the recorder's settled rows when last shown
    qint64 m_settledEnd = 0;
    bool m_paused = false;
    std::vector<LineEntry> m_frozen; // the rows as they were when the display was paused
};

} // namespace tk4
