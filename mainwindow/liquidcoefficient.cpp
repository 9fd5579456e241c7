// Liquid temperature coefficient, in EEPROM at 92.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

void TForm1::Button3Click()
{
    Operation op(this);
    DisableButtons();
    Edit2->clear();
    link().ReadKonst(92, 4);
    if (!link().CommError) {
        LiquidCoefficient = payloadFloat(0);
        showReading(
            Edit2, LiquidCoefficient,
            [](float c) { return formatFixed(c, 6, 3, systemDecimalSeparator()); },
            QStringLiteral("špatně načtená hodnota z převodníku"));
    }
    EnableButtons();
}

void TForm1::Button4Click()
{
    Operation op(this);
    DisableButtons();
    if (Edit2->text().isEmpty()) {
        m_dialogs->showMessage(
            QStringLiteral("Není vyplněno okno hodnoty Teplotního koeficientu kapaliny."));
        Edit2->setFocus();
    } else if (Edit2Exit()) { // a rejected text is not written: the field would not show it
        writeFloatAndReset(92, LiquidCoefficient);
    }
    EnableButtons();
}

} // namespace tk4
