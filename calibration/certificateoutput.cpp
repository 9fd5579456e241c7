/*
 * Brings a certificate to the user in a modal preview or through a print dialog, both drawn by
 * paintCertificate, and suggests a name for its PDF.
 */
#include "certificateoutput.h"

#include "certificateprint.h"

#include <QDialog>
#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace tk4 {

void showCertificatePreview(const CalibrationResult &result, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Náhled protokolu o kalibraci"));
    // Emitted whenever the preview needs its pages, and each time the whole certificate is laid
    // out again. Capturing result by reference holds because exec() blocks until the dialog
    // closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&result](QPrinter *p) { paintCertificate(result, p); });
    dialog.exec();
}

void printCertificateWithDialog(const CalibrationResult &result, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Tisk protokolu o kalibraci"));
    if (dialog.exec() == QDialog::Accepted)
        paintCertificate(result, &printer);
}

QString suggestedCertificatePdf(const QString &lastFolder, const QDate &date)
{
    // Year first, so that the names sort by date.
    return QDir(lastFolder.isEmpty() ? QDir::homePath() : lastFolder)
        .filePath(
            QStringLiteral("kalibrace-%1.pdf").arg(date.toString(QStringLiteral("yyyy-MM-dd"))));
}

} // namespace tk4
