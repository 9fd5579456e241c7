#include "secondarywindows.h"

#include "windowplacement.h"

#include <QCoreApplication>
#include <QScreen>

namespace tk4 {

TForm4::TForm4(QWidget *mainWindow) : QDialog(mainWindow), m_mainWindow(mainWindow)
{
    setupUi(this);
    connect(OK, &QPushButton::clicked, this, &TForm4::OKClick);
    connect(Jiny, &QPushButton::clicked, this, &TForm4::JinyClick);
}

void TForm4::OKClick()
{
    close();
    m_mainWindow->show();
}

void TForm4::JinyClick()
{
    close();
    m_mainWindow->show();
}

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    LabelVerze->setText(QStringLiteral("verze ") + QCoreApplication::applicationVersion());
}

} // namespace tk4

namespace tk4 {

void TForm5::showEvent(QShowEvent *event)
{
    // A dialog opens over its parent by default; this one opens in the screen's centre.
    QDialog::showEvent(event);
    centreOnScreen(this);
}

} // namespace tk4
