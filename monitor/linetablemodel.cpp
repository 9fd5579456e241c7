/*
 * Shows the recorder's serials from m_first up to m_end as table rows, row r being serial m_first
 * + r. A cell's text is formed only when the view asks data() for it, from the entry that
 * entryAt() finds in the ring or, while paused, in the frozen copy. sync() moves the two bounds
 * after the recorder and tells the view which rows went, came or changed; the ring going on by
 * itself changes no row count. clear() and the end of a pause reset the model instead.
 */
#include "linetablemodel.h"

#include "linelog.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include <algorithm>

namespace tk4 {

LineTableModel::LineTableModel(const LineRecorder &recorder, QObject *parent)
    : QAbstractTableModel(parent), m_recorder(recorder)
{
    m_mark = 0;
    // An empty range at the oldest row held, so that sync() takes in the whole ring as one
    // insertion.
    m_first = m_end = m_recorder.firstSerial();
    sync();
}

int LineTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_end - m_first);
}

int LineTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : LineColumnCount;
}

const LineEntry *LineTableModel::entryAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    // The copy is indexed by row, not by serial. A pointer into it holds only until clear() or the
    // end of the pause empties the vector.
    if (m_paused)
        return row < int(m_frozen.size()) ? &m_frozen[std::size_t(row)] : nullptr;
    return m_recorder.entry(m_first + row);
}

QVariant LineTableModel::data(const QModelIndex &index, int role) const
{
    const LineEntry *e = entryAt(index.row());
    if (!e)
        return {};
    const auto column = static_cast<LineColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return lineCellText(m_recorder, *e, column);
    case SerialRole:
        return e->serial;
    case Qt::ToolTipRole:
        if (column == LineColumn::Request || column == LineColumn::Answer) {
            // The whole hex, which the cell may cut short.
            return lineCellText(m_recorder, *e, column);
        }
        return lineDetails(m_recorder, *e);
    case Qt::FontRole:
        if (column == LineColumn::Request || column == LineColumn::Answer)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::ForegroundRole:
        if (column == LineColumn::Verdict && lineRowFailed(*e))
            return QBrush(QColor(0xB0, 0x00, 0x00));
        return {};
    case Qt::TextAlignmentRole:
        if (column == LineColumn::Attempt || column == LineColumn::WireTime ||
            column == LineColumn::Gap || column == LineColumn::AnswerDuration)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= LineColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return lineColumnTitle(static_cast<LineColumn>(section));
}

void LineTableModel::sync()
{
    if (m_paused || m_revision == m_recorder.revision())
        return;
    m_revision = m_recorder.revision();
    // Taken before the bounds move: only the row that was last at the previous call can have grown
    // since.
    const qint64 previousLast = m_end - 1;
    const qint64 first = std::max(m_recorder.firstSerial(), m_mark);
    const qint64 end = m_recorder.endSerial();
    // Rows the ring has let go.
    if (first > m_first) {
        // With rows 0 to 99 shown and a ring that now starts at 30, 30 rows go from the top. If it
        // starts at 150, only the 100 rows shown can be removed, and the range then jumps to 150.
        const qint64 gone = std::min(first, m_end) - m_first;
        if (gone > 0) {
            beginRemoveRows({}, 0, int(gone) - 1);
            m_first += gone;
            endRemoveRows();
        }
        if (m_first < first) // everything shown was let go, and more
            m_first = m_end = first;
    }
    if (end > m_end) {
        // The new row numbers are worked out before m_end moves, as rowCount() depends on it.
        beginInsertRows({}, rowCount(), rowCount() + int(end - m_end) - 1);
        m_end = end;
        endInsertRows();
    }
    // The rows of an exchange that ended show its result.
    if (m_settledEnd != m_recorder.settledEnd() || m_settledFirst != m_recorder.settledFirst()) {
        m_settledFirst = m_recorder.settledFirst();
        m_settledEnd = m_recorder.settledEnd();
        // Rows of the exchange may have been let go or cleared away, so only those still shown are
        // announced.
        const qint64 from = std::max(m_settledFirst, m_first);
        const qint64 to = std::min(m_settledEnd, m_end);
        if (from < to)
            emit dataChanged(index(int(from - m_first), 0),
                             index(int(to - m_first) - 1, LineColumnCount - 1));
    }
    // The row that was last may have grown: a burst of unexpected bytes went on.
    if (previousLast >= m_first && previousLast < m_end) {
        const LineEntry *e = m_recorder.entry(previousLast);
        if (e && e->kind == LineRowKind::Unexpected) {
            const int row = int(previousLast - m_first);
            emit dataChanged(index(row, 0), index(row, LineColumnCount - 1));
        }
    }
}

void LineTableModel::clear()
{
    beginResetModel();
    m_mark = m_recorder.endSerial();
    m_first = m_end = m_mark;
    m_revision = m_recorder.revision();
    m_frozen.clear();
    m_frozen.shrink_to_fit();
    endResetModel();
}

void LineTableModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    if (paused) {
        // A copy of the rows shown, so that the ring may go on over them.
        m_frozen.clear();
        m_frozen.reserve(std::size_t(m_end - m_first));
        for (qint64 s = m_first; s < m_end; ++s) {
            // A row let go since the last sync() gets an empty entry, which keeps the copy's index
            // equal to the row number.
            const LineEntry *e = m_recorder.entry(s);
            m_frozen.push_back(e ? *e : LineEntry());
        }
        m_paused = true;
        return;
    }
    // Back to the ring: rows it has let go meanwhile go from the view.
    beginResetModel();
    m_paused = false;
    m_frozen.clear();
    m_frozen.shrink_to_fit();
    // If 0 to 99 were shown and the ring now starts at 150, both bounds become 150 and sync()
    // appends the rest.
    m_first = std::max({m_first, m_recorder.firstSerial(), m_mark});
    m_end = std::max(m_end, m_first);
    endResetModel();
    m_revision = 0; // take up everything new at once
    sync();
}

} // namespace tk4
