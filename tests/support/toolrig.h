// The program's four windows, made in the program's order, on the real serial port code,
// attached to a simulated transmitter on COM1.
#pragma once

#include "devicelink.h"
#include "mainwindow.h"
#include "portwindow.h"
#include "qtserialportdriver.h"
#include "scripteddialogs.h"
#include "secondarywindows.h"
#include "simrig.h"

#include <QTest>

#include <memory>

class ToolRig : public SimRig
{
public:
    // On `driver`: the serial ports of the system alone unless given.
    explicit ToolRig(
        std::unique_ptr<tk4::SerialPortDriver> driver = std::make_unique<tk4::QtSerialPortDriver>())
        : portDriver(std::move(driver)), port(*portDriver), link(&port, &dialogs), form1(&dialogs),
          form2(&dialogs, &link, &form1), form4(&form1), form5(&form1)
    {
        form2.SetCom->setItemIndex(0);
        form2.setMainWindow(&form1);
        form1.setWindows(&link, &form2, &form5);
        form1.show();
        sim.transmitter().setLiquidTemperature(25.0);
    }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Requests of the log as "command/address", e.g. "111/1".
    QStringList requests() const
    {
        QStringList out;
        for (const auto &e : sim.requestLog())
            out << QStringLiteral("%1/%2").arg(e.command).arg(e.address);
        return out;
    }

    QList<QPushButton *> lockedButtons() const
    {
        return {form1.Button8,   form1.Button9,   form1.Button14,  form1.Button15,
                form1.Button18,  form1.Button6,   form1.Button2,   form1.Button16,
                form1.Button3,   form1.Button4,   form1.Button17,  form1.Button5,
                form1.Preckomp1, form1.Ulozkomp1, form1.Prec_Pozn, form1.Uloz_Pozn};
    }
    bool allLocked(bool locked) const
    {
        for (QPushButton *b : lockedButtons()) {
            if (b->isEnabled() == locked)
                return false;
        }
        return true;
    }

    virtual ~ToolRig() = default;
    ToolRig(const ToolRig &) = delete;
    ToolRig &operator=(const ToolRig &) = delete;

    ScriptedDialogs dialogs;
    std::unique_ptr<tk4::SerialPortDriver> portDriver;
    tk4::SerialPortDriver &port;
    tk4::DeviceLink link;
    tk4::TForm1 form1;
    tk4::TForm2 form2;
    tk4::TForm4 form4;
    tk4::TForm5 form5;
};
