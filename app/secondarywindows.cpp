#include "secondarywindows.h"

#include <QCoreApplication>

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
