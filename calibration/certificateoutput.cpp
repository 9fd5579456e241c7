#include "certificateoutput.h"

#include "certificateprint.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace tk4 {

void showCertificatePreview(const CalibrationResult &result, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Náhled protokolu o kalibraci"));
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

QString askCertificatePdfPath(QWidget *parent, const QString &lastFolder, const QDate &date)
{
    const QString suggested = QDir(lastFolder.isEmpty() ? QDir::homePath() : lastFolder)
                                  .filePath(QStringLiteral("kalibrace-%1.pdf")
                                                .arg(date.toString(QStringLiteral("yyyy-MM-dd"))));
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Uložit protokol o kalibraci"),
                                        suggested, QStringLiteral("PDF (*.pdf)"));
}

} // namespace tk4
