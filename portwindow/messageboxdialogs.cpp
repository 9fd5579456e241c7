/*
 * Each message or question runs its own event loop and holds up the caller until the user closes
 * it.
 */
#include "messageboxdialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace tk4 {

void MessageBoxDialogs::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, m_parent);
    box.exec();
}

bool MessageBoxDialogs::confirm(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    // Return on the untouched box and Escape both mean No; only Yes gives true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace tk4
