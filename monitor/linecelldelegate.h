// The cells of the monitor's table, painted from laid-out text kept per row and column: a row
// appended moves every other row, and the table then paints them all again, so their text is
// laid out once, not at every paint. Hex cells too narrow for their bytes show their last whole
// bytes, which tell one frame from another (frames begin alike: preamble, delimiter, the
// transmitter's address); other cells too narrow end in an ellipsis.
#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace tk4 {

class LineCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The model's role of a row's serial number, which keys the laid-out text.
    static constexpr int SerialRole = Qt::UserRole;
    // Laid-out cells kept at most; beyond, the store starts afresh.
    static constexpr int CacheCells = 4000;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The text shown in a cell `width` pixels wide.
    static QString fitted(const QString &text, const QFontMetrics &fm, int width, bool hex);

private:
    struct Laid
    {
        QString text;
        int width = 0;
        QStaticText shown;
    };
    mutable QHash<quint64, Laid> m_laid;
};

} // namespace tk4
