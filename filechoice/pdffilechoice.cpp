/*
 * Gets the path from the dialog or from `instead`, then completes it.
 */
#include "pdffilechoice.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tk4 {

QString choosePdfPath(QWidget *parent, const QString &caption, const QString &suggested,
                      const std::function<QString()> &instead)
{
    QString path = instead ? instead()
                           : QFileDialog::getSaveFileName(parent, caption, suggested,
                                                          QStringLiteral("PDF (*.pdf)"));
    // An empty path means cancelled and stays empty. "zprava" becomes "zprava.pdf", while
    // "zprava.txt" is kept.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    return path;
}

} // namespace tk4
