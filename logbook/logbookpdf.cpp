/*
 * Lays log entries out as rows of an A4 landscape table and writes them into a PDF. Both passes
 * run through the same begin(), take() and endPass() code: pass 0 only measures and counts pages,
 * pass 1 has an active painter and draws. The height reached on the page and the page and row
 * counters are shared by these steps, so both passes must get the same entries in the same order,
 * or the page breaks and the total in the footer no longer agree. commit() comes last and
 * completes the file.
 */
#include "logbookpdf.h"

#include "logexport.h"
#include "pdffile.h"

#include <QDir>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace tk4::logbook {

namespace {

// A cell holds at most this much of a text; a row is never taller than half a page.
constexpr qsizetype CellChars = 800;

// The six shares that are not 0 add up to 1. The order of the columns is also the order of the
// cells that take() builds, so a change here needs the same change there.
struct Column
{
    const char *name;
    double share;
};
// The columns but the first and the last share what the time and the id (each on one line)
// leave of the page's width.
constexpr Column Columns[] = {
    {"Čas", 0},        {"Převodník", 0.13}, {"Operace", 0.13}, {"Předtím", 0.22},
    {"Zapsáno", 0.22}, {"Výsledek", 0.15},  {"Technik", 0.15}, {"Id", 0}};
constexpr int ColumnCount = int(std::size(Columns));

// One writer serves one export: pass 0 appends to the widths and the header cells, so a second
// pass 0 would double them.
class PdfWriter : public ExportWriter
{
public:
    PdfWriter(const QString &path, const PdfHeading &heading)
        : m_path(path), m_heading(heading), m_file(path)
    {
    }
    int passes() const override { return 2; }
    bool begin(int pass, const ExportContext &context, QString *error) override
    {
        if (pass == 0) {
            QString cause;
            if (!m_file.start(m_heading.title, &cause)) {
                *error = saveError(cause);
                return false;
            }
            m_pdf = &m_file.writer();
            // The layout is set before any measuring, as the widths, the padding and the lower
            // limit all follow from the page.
            m_pdf->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                             QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
            m_body = QFont(QStringLiteral("DejaVu Sans"));
            m_body.setPointSizeF(7);
            m_bold = m_body;
            m_bold.setBold(true);
            m_titleFont = m_bold;
            m_titleFont.setPointSizeF(12);
            // Measured for the PDF as the device, so the sizes are in the units the painter draws
            // with.
            m_fm = std::make_unique<QFontMetricsF>(m_body, m_pdf);
            m_boldFm = std::make_unique<QFontMetricsF>(m_bold, m_pdf);
            m_width = m_pdf->width();
            // At 1200 dots per inch this is about 28 dots.
            m_pad = m_pdf->resolution() * 0.6 / 25.4; // 0.6 mm
            // Rows end two text lines above the lower edge: the lowest line is the footer's, the
            // other stays free.
            m_bottom = m_pdf->height() - m_fm->height() * 2;
            // Two of the three paddings are the cell's sides, the third is slack that keeps the
            // time on one line.
            const double timeWidth =
                m_fm->horizontalAdvance(QStringLiteral("28. 12. 2026 23:59:59 +00:00")) + 3 * m_pad;
            const double idWidth =
                m_fm->horizontalAdvance(QStringLiteral("88888888-8888-4888-8888-888888888888")) +
                3 * m_pad;
            // With 10000 dots to share, 0.22 gives 2200. The first and the last column come out as
            // 0 and get their own widths right after.
            for (const Column &c : Columns)
                m_widths << c.share * (m_width - timeWidth - idWidth);
            m_widths.first() = timeWidth;
            m_widths.last() = idWidth;
            m_facts = {
                QStringLiteral("Filtr: %1").arg(m_heading.filter),
                QStringLiteral("Databáze: %1").arg(context.place),
                QStringLiteral("Exportoval: %1, počítač %2")
                    .arg(m_heading.technician, m_heading.computer),
                QStringLiteral("Vytvořeno: %1").arg(shownTime(m_heading.exportedAt)),
                QStringLiteral("Záznamů: %1 (nejnovější první; Id záznamu v posledním sloupci)")
                    .arg(QLocale(QLocale::Czech).toString(context.total)),
            };
            if (context.chainHead)
                m_facts
                    << QStringLiteral("Poslední haš řetězce záznamů: %1").arg(*context.chainHead);
            for (const Column &c : Columns)
                m_headerCells << QString::fromUtf8(c.name);
        } else {
            // m_page still holds the last page number of pass 0 and must be taken over before it
            // goes back to 1 below.
            m_pageCount = m_page;
            if (!m_painter.begin(m_pdf)) {
                *error = saveError(m_file.cause());
                return false;
            }
        }
        m_page = 1;
        // The header row is drawn at m_y, so the heading's height has to be in it first.
        m_y = heading(pass == 1);
        m_y += row(m_headerCells, true, pass == 1);
        m_rowsOnPage = 0;
        return true;
    }
    bool take(const Entry &e, QString *error) override
    {
        const QStringList cells = {
            shownTime(e.time),
            e.transmitter,
            e.operation,
            readableValues(e.before),
            readableValues(e.written),
            outcomeText(e.outcome) + (e.linkOutcome.isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (%1 %2)").arg(e.linkOutcome, e.step)),
            e.technician,
            e.id,
        };
        // The painter is begun in pass 1 only, so this tells the passes apart.
        const bool paint = m_painter.isActive();
        // A page without a row takes the next one whatever its height; otherwise a tall row could
        // leave a page that holds nothing but the header.
        if (m_rowsOnPage > 0 && m_y + rowHeight(cells, false) > m_bottom) {
            if (paint) {
                // The footer prints m_page, so it comes before the new page and before the counter
                // moves on.
                footer();
                if (!m_pdf->newPage()) {
                    *error = saveError(m_file.cause());
                    return false;
                }
            }
            ++m_page;
            // row() draws at m_y, so it goes to the top before the header is repeated there.
            m_y = 0;
            m_y = row(m_headerCells, true, paint);
            m_rowsOnPage = 0;
        }
        m_y += row(cells, false, paint);
        ++m_rowsOnPage;
        // Asked after each row, so a failed write ends the export here and not after all the
        // remaining entries.
        if (m_file.failed()) {
            *error = saveError(m_file.cause());
            return false;
        }
        return true;
    }
    bool endPass(int pass, QString *error) override
    {
        if (pass == 1) {
            // take() draws a footer only when it turns a page, so the last page gets its own here.
            footer();
            // Ending the painter makes the writer put out the rest of the document, so the failure
            // check comes after it.
            m_painter.end();
            if (m_file.failed()) {
                *error = saveError(m_file.cause());
                return false;
            }
        }
        return true;
    }
    bool commit(QString *error) override
    {
        QString cause;
        if (!m_file.finish(&cause)) {
            *error = saveError(cause);
            return false;
        }
        return true;
    }

private:
    QString saveError(const QString &cause) const
    {
        return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
            .arg(QDir::toNativeSeparators(m_path),
                 cause.isEmpty() ? QStringLiteral("zápis selhal") : cause);
    }
    // The first page's heading; its height.
    double heading(bool paint)
    {
        const QFontMetricsF titleFm(m_titleFont, m_pdf);
        double y = 0;
        // The heights are added up with or without painting, so the table starts at the same place
        // in both passes.
        if (paint) {
            m_painter.setFont(m_titleFont);
            m_painter.drawText(QRectF(0, y, m_width, titleFm.height()), Qt::AlignLeft,
                               m_heading.title);
        }
        y += titleFm.height() * 1.4;
        for (const QString &line : m_facts) {
            const double h = textHeight(*m_fm, line, m_width);
            if (paint) {
                m_painter.setFont(m_body);
                m_painter.drawText(QRectF(0, y, m_width, h), Qt::TextWordWrap | Qt::AlignLeft,
                                   line);
            }
            y += h;
        }
        return y + m_fm->height();
    }
    // Wrapped at words, or anywhere when a word is wider than the cell: nothing is cut off.
    static int wrapping(const QFontMetricsF &fm, const QString &text, double width)
    {
        const int words = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
            return words;
        // Half a dot of tolerance keeps a rounding difference from breaking a fitting text inside
        // its words.
        return fm.boundingRect(QRectF(0, 0, width, 1e9), words, text).width() <= width + 0.5
                   ? words
                   : int(Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop);
    }
    // Uses the same flags as the drawing in row(), so the measured height is the one the text
    // takes. A single line that fits needs no layout.
    static double textHeight(const QFontMetricsF &fm, const QString &text, double width)
    {
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
            return fm.height();
        return fm.boundingRect(QRectF(0, 0, width, 1e9), wrapping(fm, text, width), text).height();
    }
    // 800 characters stay as they are; 801 become the first 800 and an ellipsis.
    static QString capped(const QString &text)
    {
        return text.size() > CellChars ? text.left(CellChars) + QStringLiteral("…") : text;
    }
    // The tallest cell sets the height. With m_bottom at 8000 a row gets at most 4000, and row()
    // clips the text beyond that.
    double rowHeight(const QStringList &cells, bool header) const
    {
        const QFontMetricsF &fm = header ? *m_boldFm : *m_fm;
        double h = fm.height();
        for (int c = 0; c < ColumnCount; ++c)
            h = std::max(h, textHeight(fm, capped(cells[c]), m_widths[c] - 2 * m_pad));
        return std::min(h + 2 * m_pad, m_bottom / 2);
    }
    // A row at m_y; its height.
    double row(const QStringList &cells, bool header, bool paint)
    {
        const double h = rowHeight(cells, header);
        if (!paint)
            return h;
        m_painter.setFont(header ? m_bold : m_body);
        if (header)
            m_painter.fillRect(QRectF(0, m_y, m_width, h), QColor(0xe0, 0xe0, 0xe0));
        double x = 0;
        for (int c = 0; c < ColumnCount; ++c) {
            const double w = m_widths[c];
            const QRectF cell(x + m_pad, m_y + m_pad, w - 2 * m_pad, h - 2 * m_pad);
            m_painter.save();
            // Keeps a text that the height limit cuts short from running into the rows below;
            // restore() lifts the clip for the next cell.
            m_painter.setClipRect(cell);
            const QString text = capped(cells[c]);
            m_painter.drawText(cell, wrapping(header ? *m_boldFm : *m_fm, text, cell.width()),
                               text);
            m_painter.restore();
            x += w;
        }
        m_painter.setPen(QPen(Qt::black, 0));
        x = 0;
        // Eight columns have nine vertical lines, hence one more round than there are widths.
        for (int c = 0; c <= ColumnCount; ++c) {
            m_painter.drawLine(QPointF(x, m_y), QPointF(x, m_y + h));
            if (c < ColumnCount)
                x += m_widths[c];
        }
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
        m_painter.drawLine(QPointF(0, m_y + h), QPointF(m_width, m_y + h));
        return h;
    }
    void footer()
    {
        m_painter.setFont(m_body);
        const QRectF line(0, m_pdf->height() - m_fm->height(), m_width, m_fm->height());
        m_painter.drawText(
            line, Qt::AlignLeft,
            QStringLiteral("%1, %2").arg(m_heading.title, shownTime(m_heading.exportedAt)));
        m_painter.drawText(line, Qt::AlignRight,
                           QStringLiteral("Strana %1 z %2").arg(m_page).arg(m_pageCount));
    }

    QString m_path;
    PdfHeading m_heading;
    PdfFile m_file;
    QPdfWriter *m_pdf = nullptr; // m_file's, from the first pass on
    // Declared after m_file and so destroyed before it: an export given up in pass 1 leaves this
    // painter active on m_file's writer.
    QPainter m_painter;
    QFont m_body, m_bold, m_titleFont;
    std::unique_ptr<QFontMetricsF> m_fm, m_boldFm;
    QStringList m_facts, m_headerCells;
    QList<double> m_widths;
    double m_width = 0, m_pad = 0, m_bottom = 0, m_y = 0;
    int m_page = 1, m_pageCount = 1, m_rowsOnPage = 0;
};

} // namespace

std::unique_ptr<ExportWriter> pdfWriter(const QString &path, const PdfHeading &heading)
{
    return std::make_unique<PdfWriter>(path, heading);
}

} // namespace tk4::logbook
