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

// Builds a working set of windows over one device link, so a test can click real buttons and then
// check what reached the simulator. The simulator comes from the base class, so it runs before the
// link exists and outlives it. A click goes through the windows and the link to the port, and the
// simulator's request log shows the result.
class ToolRig : public SimRig
{
public:
    // On `driver`: the serial ports of the system alone unless given.
    explicit ToolRig(
        std::unique_ptr<tk4::SerialPortDriver> driver = std::make_unique<tk4::QtSerialPortDriver>())
        : portDriver(std::move(driver)), port(*portDriver), link(&port, &dialogs),
          mainWindow(&dialogs), portWindow(&dialogs, &link, &mainWindow),
          linearizationWindow(&mainWindow), informationWindow(&mainWindow)
    {
        // Choice 0 is COM1, which the base class has by now mapped to the simulator's path.
        portWindow.portChoiceGroup->setItemIndex(0);
        portWindow.setMainWindow(&mainWindow);
        mainWindow.setWindows(&link, &portWindow, &informationWindow);
        mainWindow.show();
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
        return {mainWindow.writePolarizationButton,
                mainWindow.readPolarizationButton,
                mainWindow.readConductivityButton,
                mainWindow.readProbeConstantButton,
                mainWindow.readConfigurationButton,
                mainWindow.startRepeatButton,
                mainWindow.measureZeroButton,
                mainWindow.writeProbeConstantButton,
                mainWindow.readLiquidCoefficientButton,
                mainWindow.writeLiquidCoefficientButton,
                mainWindow.writeConfigurationButton,
                mainWindow.storeZeroButton,
                mainWindow.readComparatorButton,
                mainWindow.writeComparatorButton,
                mainWindow.readNoteButton,
                mainWindow.writeNoteButton};
    }
    // With false it asks whether every button is enabled, which is not the opposite of true: with
    // 1 of the 16 disabled, both calls return false.
    bool allLocked(bool locked) const
    {
        for (QPushButton *b : lockedButtons()) {
            if (b->isEnabled() == locked)
                return false;
        }
        return true;
    }

    // Virtual because makeRig() hands out a ProgramRig as a ToolRig pointer, and deleting it there
    // must also destroy the derived members.
    virtual ~ToolRig() = default;
    ToolRig(const ToolRig &) = delete;
    ToolRig &operator=(const ToolRig &) = delete;

    // Members are built in this order and destroyed in reverse: the link and windows take the
    // address of the dialogs, so these come first.
    ScriptedDialogs dialogs;
    std::unique_ptr<tk4::SerialPortDriver> portDriver;
    // Refers to the object portDriver owns, so portDriver must be declared before it and not be
    // replaced later.
    tk4::SerialPortDriver &port;
    tk4::DeviceLink link;
    tk4::MainWindow mainWindow;
    tk4::PortWindow portWindow;
    tk4::LinearizationWindow linearizationWindow;
    tk4::InformationWindow informationWindow;
};
