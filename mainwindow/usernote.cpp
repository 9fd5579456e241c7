// The user note: 60 characters in Windows-1250 at EEPROM 512 to 571, padded with spaces.
#include "usernote.h"
#include "mainwindow.h"

namespace tk4 {

// "Uložit" of the note: writes the edit's text.
void MainWindow::onWriteNote()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(transferBar, 0);
    writeNoteToTransmitter();
}

// "Přečíst" of the note: reads the note into the edit.
void MainWindow::onReadNote()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(transferBar, 0);
    readNoteFromTransmitter();
}

void MainWindow::writeNoteToTransmitter()
{
    const QString text = userNoteEdit->text();
    const QJsonObject written = logbook::noteField(text);
    const auto entry = startWrite(QStringLiteral("Zápis poznámky"), logbook::group::Note, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = writeNote(link(), feedback(), text);
    finishWrite(*entry, failure, logbook::group::Note, written);
}

void MainWindow::readNoteFromTransmitter()
{
    const NoteReading note = readNote(link(), feedback());
    if (note.text) { // after a failed read the edit keeps what it held
        userNoteEdit->setText(*note.text);
        m_memory.rememberNote(portIdentity().device, *note.text);
        for (const auto &listener : m_noteListeners)
            listener(*note.text);
    }
}

} // namespace tk4
