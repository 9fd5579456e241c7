// The user note: 60 characters in Windows-1250 at EEPROM 512 to 571, padded with spaces.
#include "usernote.h"
#include "mainwindow.h"

namespace tk4 {

// "Uložit" of the note: writes the edit's text.
void TForm1::Uloz_PoznClick()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(Prenos, 0);
    zapis_uz_pozn();
}

// "Přečíst" of the note: reads the note into the edit.
void TForm1::Prec_PoznClick()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(Prenos, 0);
    cteni_uz_pozn();
}

void TForm1::zapis_uz_pozn()
{
    writeNote(link(), feedback(), EditUzPozn->text());
}

void TForm1::cteni_uz_pozn()
{
    const NoteReading note = readNote(link(), feedback());
    if (note.text) // after a failed read the edit keeps what it held
        EditUzPozn->setText(*note.text);
}

} // namespace tk4
