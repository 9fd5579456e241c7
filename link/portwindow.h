// The port window "Com": the choice of the serial port, remembered between runs. It also
// hosts the device link, which reads the choice at every attempt.
#pragma once

#include "devicelink.h"

#include <QDialog>
#include <QPushButton>

#include <memory>

namespace Ui {
class TForm2;
}

namespace tk4 {

class RadioGroup;

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    // The window hosts the port choice of `link`, made at start-up: the link reads it at
    // every attempt.
    TForm2(Dialogs *dialogs, DeviceLink *link, QWidget *parent = nullptr);
    ~TForm2() override;

    DeviceLink &link() { return *Link; }
    // The window that "OK" brings back to the front.
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }

    RadioGroup *SetCom;
    QPushButton *Button1;
    quint16 SavedPortIndex = 0;
    QString PortName;

private:
    void FormCreate();
    void Button1Click();
    void showEvent(QShowEvent *event) override;

    std::unique_ptr<Ui::TForm2> m_ui;
    DeviceLink *Link;
    QWidget *m_mainWindow = nullptr;
};

} // namespace tk4
