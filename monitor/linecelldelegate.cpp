/*
 * Paints a table cell in two steps: the style draws background, selection and focus without text,
 * then the text goes on top from a stored QStaticText. paint looks the store up by row serial and
 * column, and calls fitted to shorten the text when the stored layout is missing or no longer
 * matches.
 */
#include "linecelldelegate.h"

#include "linelog.h"

#include <QApplication>
#include <QPainter>

namespace tk4 {

QString LineCellDelegate::fitted(const QString &text, const QFontMetrics &fm, int width, bool hex)
{
    if (width <= 0)
        return {};
    if (!hex)
        return fm.elidedText(text, Qt::ElideRight, width);
    // A fixed-pitch font: whole bytes ("AB " is three characters) from the end.
    const int pitch = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    // Integer division drops a partly visible character; the pitch is at least 1, so it cannot
    // divide by zero.
    const int fits = width / pitch;
    if (text.size() <= fits)
        return text;
    // The mark takes two characters and n bytes take 3n - 1, so n is (fits - 1) / 3: 12 characters
    // hold 3 bytes, 2 + 8 = 10.
    const int bytes = std::max(0, (fits - 2 + 1) / 3);
    // right() returns the whole string for a negative count, hence the clamp when no byte fits.
    return QStringLiteral("… ") + text.right(std::max(0, bytes * 3 - 1));
}

void LineCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as the style has them; the text below.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    const int column = index.column();
    const bool hex = column == int(LineColumn::Request) || column == int(LineColumn::Answer);
    const quint64 key =
        quint64(index.data(SerialRole).toLongLong()) * LineColumnCount + quint64(column);
    auto laid = m_laid.find(key);
    if (laid == m_laid.end() || laid->width != area.width() || laid->text != text) {
        // Clearing invalidates laid, which the insert below sets again.
        if (m_laid.size() >= CacheCells)
            m_laid.clear();
        QStaticText shown(fitted(text, opt.fontMetrics, area.width(), hex));
        shown.setTextFormat(Qt::PlainText);
        shown.prepare(QTransform(), opt.font);
        laid = m_laid.insert(key, Laid{text, area.width(), shown});
    }

    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QSizeF size = laid->shown.size();
    // QRect::right() is left + width - 1, hence the + 1 for the true edge.
    const qreal x =
        (opt.displayAlignment & Qt::AlignRight) ? area.right() + 1 - size.width() : area.left();
    const qreal y = area.top() + (area.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), laid->shown);
    painter->restore();
}

} // namespace tk4
