// The user note: 60 characters in Windows-1250 at EEPROM 512 to 571, padded with spaces,
// written in three requests of 20 bytes and read in four of 15.
#pragma once

#include "session.h"

#include <optional>

namespace tk4 {

inline constexpr int NoteLength = 60;

struct NoteReading
{
    std::optional<QString> text; // without the padding, up to a zero byte
    QByteArray bytes;            // the 60 bytes as read
    FunctionFailure failure;
};

// Progress 25, 50, 75, 100 after the four reads; the text only when all four succeeded.
NoteReading readNote(DeviceLink &link, OperationFeedback &feedback);
// Pads `text` with spaces to 60 characters (a longer text is cut at 60) and writes it in
// three chunks, progress 33, 67, 100; a failed chunk leaves the later ones unwritten.
FunctionFailure writeNote(DeviceLink &link, OperationFeedback &feedback, const QString &text);
// Why the transmitter cannot give `text` back as its note. Its 60 cells hold Windows-1250
// codes; a read ends the text at a zero byte and takes spaces and control characters at the
// end for the padding; the window's edit, a line of text, takes no control characters.
struct NoteFault
{
    enum class Kind {
        NotInCodePage,    // a character Windows-1250 lacks
        ControlCharacter, // U+0000 to U+001F
        TooLong,          // more than 60 characters
        TrailingBlank     // ends with a space, which the padding swallows
    };
    Kind kind = Kind::TooLong;
    qsizetype position = 0; // of the character (for TooLong the length)
    QString character;      // the character itself (a surrogate pair whole)
    char32_t codePoint = 0;
};
// Nothing when the note comes back as it is.
std::optional<NoteFault> noteFault(const QString &text);
// What is wrong with the note, in Czech for the window's messages, to follow "Pole … (…) "
// ("obsahuje znak „€“ …"), or in English for tk4ctl, to follow "note: " ("the character
// U+20AC cannot be stored …").
QString noteFaultText(const NoteFault &fault, bool english);

// The text as the note area shows it: the padding (spaces and control characters) at the
// end removed, and the text ended at a zero byte.
QString noteText(const QByteArray &area);

} // namespace tk4
