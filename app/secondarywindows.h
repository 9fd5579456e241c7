// The two secondary windows: the linearization values (built, never shown) and the
// information about the program.
#pragma once

#include "ui_informationwindow.h"
#include "ui_linearizationwindow.h"

#include <QDialog>

namespace tk4 {

class LinearizationWindow : public QDialog, public Ui::LinearizationWindow
{
    Q_OBJECT

public:
    // mainWindow is shown again when the window closes.
    explicit LinearizationWindow(QWidget *mainWindow);

private:
    void onOk();
    void onOtherFile();

    QWidget *m_mainWindow;
};

class InformationWindow : public QDialog, public Ui::InformationWindow
{
    Q_OBJECT

public:
    explicit InformationWindow(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tk4
