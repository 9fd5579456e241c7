// The user note: 60 characters in Windows-1250 at EEPROM 512 to 571, padded with spaces.
#include "devicelink.h"
#include "mainwindow.h"
#include "windows1250.h"

namespace tk4 {

namespace {
constexpr int NoteAddress = 512;
constexpr int NoteLength = 60;
} // namespace

void TForm1::Uloz_PoznClick()
{
    Operation op(this);
    DisableButtons();
    Prenos->setValue(0);
    zapis_uz_pozn();
    EnableButtons();
}

void TForm1::Prec_PoznClick()
{
    Operation op(this);
    DisableButtons();
    Prenos->setValue(0);
    cteni_uz_pozn();
    EnableButtons();
}

void TForm1::zapis_uz_pozn()
{
    const QString text = EditUzPozn->text().leftJustified(NoteLength, QLatin1Char(' '), true);
    const int progress[] = {33, 67, 100};
    // Three writes of 20 characters each, one byte a character.
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 20; ++i)
            link().Staging.PutByte(i + 1, str1ToZnak(text.mid(20 * k + i, 1)));
        if (!writeEeprom(static_cast<quint16>(NoteAddress + 20 * k), 20))
            return;
        Prenos->setValue(progress[k]);
    }
}

void TForm1::cteni_uz_pozn()
{
    QByteArray note;
    const int progress[] = {25, 50, 75, 100};
    for (int k = 0; k < 4; ++k) {
        link().ReadKonst(NoteAddress + 15 * k, 15);
        if (link().CommError)
            return; // the edit keeps what it held
        Prenos->setValue(progress[k]);
        note.append(reinterpret_cast<const char *>(link().RxData.data() + 2), 15);
    }
    // Spaces and control characters at the end are padding.
    while (!note.isEmpty() && static_cast<quint8>(note.back()) < 33)
        note.chop(1);
    // The edit shows the text up to a zero byte, as a text box of the system would.
    const qsizetype zero = note.indexOf('\0');
    if (zero >= 0)
        note.truncate(zero);
    EditUzPozn->setText(decodeWindows1250(note));
}

} // namespace tk4
