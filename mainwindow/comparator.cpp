// Limit comparator: switching limits (µS typed, siemens stored) and delays of a transmitter
// with a switching output, or the comparator switched off.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

#include <cmath>

namespace tk4 {

namespace {
constexpr float MicroPerUnit = 1000000.0f;
constexpr int SwitchingOutputPresent = 1;
} // namespace

void TForm1::Preckomp1Click()
{
    Operation op(this);
    DisableButtons();
    Prenos->setValue(0);
    for (QLineEdit *e : {EMezsep1, EMezroz1, EZpoSep1, EZpoRoz1})
        e->clear();

    [&] {
        link().ReadKonst(1080, 8); // 1080 to 1087: enable byte ... presence byte at 1084
        if (link().CommError)
            return;
        Prenos->setValue(100);
        if (link().RxData[2 + 4] != SwitchingOutputPresent) {
            m_dialogs->showMessage(QStringLiteral("Převodník neobsahuje spínací výstup !!!"));
            return;
        }
        PovolKompar1->setChecked(link().RxData[2] & 1);

        // A limit that cannot be shown ends the read without a message.
        auto readLimit = [&](int address, int progress, double &kept, QLineEdit *edit) {
            link().ReadKonst(address, 4);
            if (link().CommError)
                return false;
            Prenos->setValue(progress);
            const float x = payloadFloat(0);
            kept = x;
            const float micro = x * MicroPerUnit;
            if (!std::isfinite(micro))
                return false;
            edit->setText(formatGeneral(micro, 6, systemDecimalSeparator()));
            return true;
        };
        if (!readLimit(1040, 25, Mezsep, EMezsep1) || !readLimit(1044, 50, Mezroz, EMezroz1))
            return;
        link().ReadKonst(1072, 4);
        if (link().CommError)
            return;
        Prenos->setValue(75);
        EZpoSep1->setText(QString::number(link().RxData[2]));
        EZpoRoz1->setText(QString::number(link().RxData[3]));
    }();

    EnableButtons();
}

void TForm1::Ulozkomp1Click()
{
    Operation op(this);
    DisableButtons();
    Prenos->setValue(0);
    writeComparator();
    command("Reset"); // on every path; its outcome is not looked at
    EnableButtons();
}

void TForm1::writeComparator()
{
    const struct
    {
        QLineEdit *edit;
        const char *message;
    } required[] = {
        {EMezsep1, "Není zadána mez sepnutí komparátoru."},
        {EMezroz1, "Není zadána mez rozepnutí komparátoru."},
        {EZpoSep1, "Není zadán čas zpoždění sepnutí komparátoru."},
        {EZpoRoz1, "Není zadán čas zpoždění rozepnutí komparátoru."},
    };
    for (const auto &r : required) {
        if (r.edit->text().isEmpty()) {
            m_dialogs->showMessage(QString::fromUtf8(r.message));
            r.edit->setFocus();
            return;
        }
    }
    // A rejected entry is not written: the field would not show what is sent.
    if (!EMezsep1Exit() || !EMezroz1Exit() || !EZpoSep1Exit() || !EZpoRoz1Exit())
        return;

    TransmitStaging &s = link().Staging;
    if (PovolKompar1->isChecked()) {
        link().ReadKonst(1084, 1);
        if (link().CommError)
            return;
        Prenos->setValue(25);
        if (link().RxData[2] != SwitchingOutputPresent) {
            m_dialogs->showMessage(
                QStringLiteral("Připojený převodník neobsahuje spínací výstup."));
            return;
        }
        s.PutByte(1, ZpoSep);
        s.PutByte(2, ZpoRoz);
        if (!writeEeprom(1072, 2))
            return;
        s.SingleToDevice(static_cast<float>(Mezsep));
        s.PutDeviceFloat(1);
        s.SingleToDevice(static_cast<float>(Mezroz));
        s.PutDeviceFloat(5);
        if (!writeEeprom(1040, 8))
            return;
        Prenos->setValue(75);
        s.PutByte(1, 1);
        if (!writeEeprom(1080, 1))
            return;
        Prenos->setValue(100);
    } else if (m_dialogs->confirm(QStringLiteral("Opravdu se má vypnout mezní komparátor?"))) {
        s.PutByte(1, 0);
        if (writeEeprom(1080, 1))
            Prenos->setValue(100);
    }
}

} // namespace tk4
