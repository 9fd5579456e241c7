/*
 * Turns the certificate's HTML into a text document and paints it page by page on a paged device.
 * Printer, preview and PDF all go through paintCertificate, which sets the paper, lays the text
 * out for that device and draws header, body slice and footer on each page. Saving only adds the
 * file writer and a message in two languages.
 */
#include "certificateprint.h"

#include "certificate.h"
#include "pdffile.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include "userstandards.h"

namespace tk4 {

std::unique_ptr<QTextDocument> certificateDocument(const CalibrationResult &result)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    doc->setHtml(certificateHtml(result));
    doc->setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Protokol o kalibraci"));
    return doc;
}

// Every page: the title and the certificate's number above, "strana x / y" below, the body
// between them.
void paintCertificate(const CalibrationResult &result, QPagedPaintDevice *device)
{
    // Set before the painter opens the device: the width and height read below are those of the
    // area inside these margins. It also replaces the paper chosen in a print dialog.
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 12, 20, 12), QPageLayout::Millimeter));
    const auto doc = certificateDocument(result);
    QPainter painter(device);
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(device->width(), device->height()));
    const double dpiY = device->logicalDpiY();
    const double band = dpiY * 0.45; // header and footer, about 11 mm each
    const QRectF body(0, band, page.width(), page.height() - 2 * band);
    // Must come before the page size and the page count: the text is then measured at the device's
    // resolution, not the screen's, and the breaks fit what is drawn.
    doc->documentLayout()->setPaintDevice(device);
    doc->setPageSize(body.size());
    const int pages = doc->pageCount();
    QFont small(QStringLiteral("DejaVu Sans"), 8);
    const QString number = result.certificateNumber.isEmpty() ? QStringLiteral("(bez čísla)")
                                                              : result.certificateNumber;
    for (int i = 0; i < pages; ++i) {
        // The painter has already opened the first page.
        if (i > 0)
            device->newPage();
        painter.setFont(small);
        painter.drawText(QRectF(0, 0, page.width(), band * 0.7), Qt::AlignLeft | Qt::AlignBottom,
                         QStringLiteral("Protokol o kalibraci č. %1").arg(number));
        painter.drawText(QRectF(0, 0, page.width(), band * 0.7), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("TK4_KONF"));
        painter.drawText(QRectF(0, page.height() - band * 0.7, page.width(), band * 0.7),
                         Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("strana %1 / %2").arg(i + 1).arg(pages));
        painter.save();
        // The document is one tall strip. With a band of 50 and a body of 1000, page index 2 moves
        // it by 50 - 2000 = -1950, so its line at 2000 lands at 50, just under the header.
        painter.translate(body.left(), body.top() - i * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, i * body.height(), body.width(), body.height());
        // Set after the translation, so the clip is in document coordinates; it keeps the
        // neighbouring pages out of the header and footer. restore() drops both before the next
        // header.
        painter.setClipRect(context.clip);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

Bilingual saveCertificatePdf(const CalibrationResult &result, const QString &path)
{
    // Laid out page by page into the whole-file writer: the file appears only once all of it
    // is on disk.
    const QString why = writePdfWhole(path, QStringLiteral("Protokol o kalibraci"),
                                      [&](QPdfWriter &pdf) { paintCertificate(result, &pdf); });
    if (why.isEmpty())
        return {};
    return {
        QStringLiteral("Soubor „%1“ nelze uložit: %2.").arg(QDir::toNativeSeparators(path), why),
        QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), why)};
}

} // namespace tk4
