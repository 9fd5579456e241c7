// The two secondary windows: the linearization values (built, never shown) and the
// information about the program.
#pragma once

#include "ui_informationwindow.h"
#include "ui_linearizationwindow.h"

#include <QDialog>

namespace tk4 {

class TForm4 : public QDialog, public Ui::TForm4
{
    Q_OBJECT

public:
    // mainWindow is shown again when the window closes.
    explicit TForm4(QWidget *mainWindow);

private:
    void OKClick();
    void JinyClick();

    QWidget *m_mainWindow;
};

class TForm5 : public QDialog, public Ui::TForm5
{
    Q_OBJECT

public:
    explicit TForm5(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tk4
