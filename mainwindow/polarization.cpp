// Electrode polarization compensation of the EZ3X probe: switched on with its parameter set,
// or off.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"

namespace tk4 {

namespace {
constexpr int Off = 0; // items of the choice: "vypnuta", "zapnuta"
constexpr int On = 1;
} // namespace

void TForm1::Button8Click()
{
    Operation op(this);
    DisableButtons();
    [&] {
        const int choice = RadioCompPol->itemIndex();
        if (choice < 0) {
            m_dialogs->showMessage(
                QStringLiteral("Není vybrána volba pro kompenzaci polarizace elektrod."));
            return;
        }
        Prenos->setValue(14);
        TransmitStaging &s = link().Staging;
        if (choice == Off) {
            s.PutByte(1, 0);
            if (writeEeprom(606, 1))
                Prenos->setValue(100);
            return;
        }
        s.PutByte(1, 2);
        if (!writeEeprom(127, 1))
            return;
        Prenos->setValue(25);
        quint8 position = 1;
        for (float v : {15.82003f, 0.9714918f, 2.123997e-06f}) {
            s.SingleToDevice(v);
            s.PutDeviceFloat(position);
            position += 4;
        }
        if (!writeEeprom(128, 12))
            return;
        Prenos->setValue(50);
        s.PutByte(1, 1);
        if (!writeEeprom(606, 1))
            return;
        Prenos->setValue(75);
        s.SingleToDevice(0.01f);
        s.PutDeviceFloat(1);
        s.SingleToDevice(0.0f);
        s.PutDeviceFloat(5);
        if (writeEeprom(448, 8))
            Prenos->setValue(100);
    }();
    EnableButtons();
}

void TForm1::Button9Click()
{
    Operation op(this);
    DisableButtons();
    link().ReadKonst(606, 1);
    if (!link().CommError)
        RadioCompPol->setItemIndex(link().RxData[2] == 1 ? On : Off);
    EnableButtons();
}

} // namespace tk4
