/*
 * Two dialogs built on designer forms. In the linearization window both buttons end the same way,
 * with the dialog closed and the main window shown.
 */
#include "secondarywindows.h"

#include "windowplacement.h"

#include <QCoreApplication>
#include <QScreen>

namespace tk4 {

LinearizationWindow::LinearizationWindow(QWidget *mainWindow)
    : QDialog(mainWindow), m_mainWindow(mainWindow)
{
    setupUi(this);
    connect(okButton, &QPushButton::clicked, this, &LinearizationWindow::onOk);
    connect(otherFileButton, &QPushButton::clicked, this, &LinearizationWindow::onOtherFile);
}

void LinearizationWindow::onOk()
{
    close();
    m_mainWindow->show();
}

void LinearizationWindow::onOtherFile()
{
    close();
    m_mainWindow->show();
}

InformationWindow::InformationWindow(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The version is read once, here, so setUpApplication must have run before this window is
    // constructed.
    versionLabel->setText(QStringLiteral("verze ") + QCoreApplication::applicationVersion());
}

} // namespace tk4

namespace tk4 {

void InformationWindow::showEvent(QShowEvent *event)
{
    // A dialog opens over its parent by default; this one opens in the screen's centre.
    QDialog::showEvent(event);
    // Must follow the base handler, which places an unmoved dialog over its parent and would undo
    // the centring.
    centreOnScreen(this);
}

} // namespace tk4
