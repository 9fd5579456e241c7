/*
 * Lays the certificate's HTML out as a text document and prints it on A4, either to a device the
 * caller supplies or to a PDF file. Both ways go through paintCertificate(), so paper and PDF
 * share page size, margins and font.
 */
#include "certificateprint.h"

#include "certificate.h"
#include "fileio.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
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

void paintCertificate(const CalibrationResult &result, QPagedPaintDevice *device)
{
    // Set before print(), which takes the page size from the device to break the text into pages.
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
    certificateDocument(result)->print(device);
}

Bilingual saveCertificatePdf(const CalibrationResult &result, const QString &path)
{
    // Laid out in memory first, then written whole.
    QByteArray bytes;
    {
        // The block ends the writer before bytes is used. The buffer is declared first, so it is
        // destroyed last and outlives the writer that points to it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setTitle(QStringLiteral("Protokol o kalibraci"));
        pdf.setCreator(QStringLiteral("TK4_KONF %1").arg(QCoreApplication::applicationVersion()));
        pdf.setResolution(300);
        paintCertificate(result, &pdf);
    }
    const QString why = writeWholeFile(path, bytes);
    if (why.isEmpty())
        return {};
    return {
        QStringLiteral("Soubor „%1“ nelze uložit: %2.").arg(QDir::toNativeSeparators(path), why),
        QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), why)};
}

} // namespace tk4
