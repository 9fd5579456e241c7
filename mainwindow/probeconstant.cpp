// Probe constant: read from RAM (the value in use), written to EEPROM, then a reset.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

void TForm1::Button15Click()
{
    Operation op(this);
    DisableButtons();
    Edit34->clear();
    if (readRam(9)) {
        showReading(
            Edit34, payloadFloat(8),
            [](float k) { return formatGeneral(k, 7, systemDecimalSeparator()); },
            QStringLiteral("špatne nactená hodnota z prevodníku"));
    }
    EnableButtons();
}

void TForm1::Button16Click()
{
    Operation op(this);
    DisableButtons();
    if (Edit34->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno okno hodnoty K_sondy."));
        Edit34->setFocus();
    } else if (Edit34Exit()) { // a rejected text is not written: the field would not show it
        writeFloatAndReset(1132, ProbeConstant);
    }
    EnableButtons();
}

} // namespace tk4
