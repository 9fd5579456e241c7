/*
 * Converts the transmitter's note between its padded Windows-1250 cells and a QString, and tells
 * which texts would not survive the round trip. Reading collects four blocks and decodes them
 * together; writing pads the text and sends three. The write does not run the fault check itself,
 * so a caller that needs the text back unchanged asks for it first.
 */
#include "usernote.h"

#include "memorymap.h"
#include "windows1250.h"

namespace tk4 {

QString noteText(const QByteArray &area)
{
    // The cast matters where char is signed: 0xE1 would otherwise be negative, fall below 33 and
    // be stripped as padding.
    QByteArray note = area;
    // Spaces and control characters at the end are padding.
    while (!note.isEmpty() && static_cast<quint8>(note.back()) < 33)
        note.chop(1);
    // The edit shows the text up to a zero byte, as a text box of the system would.
    const qsizetype zero = note.indexOf('\0');
    // The padding is cut before this, so blanks ahead of an inner zero stay: "AB", a space, a zero
    // and "C" give "AB" with its space.
    if (zero >= 0)
        note.truncate(zero);
    return decodeWindows1250(note);
}

std::optional<NoteFault> noteFault(const QString &text)
{
    // Characters are checked before length and ending, so the first bad character is reported even
    // in a text that is too long.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        NoteFault fault;
        fault.position = i;
        if (c.unicode() < 0x20) {
            // A zero character lands here too; stored, it would end the note early on reading.
            fault.kind = NoteFault::Kind::ControlCharacter;
        } else if (toWindows1250(c) == '?' && c != QLatin1Char('?')) {
            // A '?' from the conversion marks a character without a code, so a real question mark
            // has to be let through separately.
            fault.kind = NoteFault::Kind::NotInCodePage;
        } else {
            continue;
        }
        // A character beyond U+FFFF takes two units; keeping both lets toUcs4 give the real code,
        // such as 1F600, rather than half of a pair.
        fault.character = c.isHighSurrogate() && i + 1 < text.size() ? text.mid(i, 2) : QString(c);
        fault.codePoint = fault.character.toUcs4().value(0);
        return fault;
    }
    // Every unit has passed the loop as a single code page character, so size() equals the number
    // of cells needed.
    if (text.size() > NoteLength) {
        NoteFault fault;
        fault.kind = NoteFault::Kind::TooLong;
        fault.position = text.size();
        return fault;
    }
    // Only the space is left to test, since control characters were refused above.
    if (text.endsWith(QLatin1Char(' '))) {
        NoteFault fault;
        fault.kind = NoteFault::Kind::TrailingBlank;
        fault.position = text.size() - 1;
        fault.character = QStringLiteral(" ");
        fault.codePoint = 0x20;
        return fault;
    }
    return std::nullopt;
}

QString noteFaultText(const NoteFault &fault, bool english)
{
    // At least four hexadecimal digits: 9 becomes 0009, while 1F600 keeps its five.
    const QString code =
        QString::number(fault.codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    switch (fault.kind) {
    case NoteFault::Kind::NotInCodePage:
        return english ? QStringLiteral("the character U+%1 cannot be stored (the note is kept in "
                                        "Windows-1250)")
                             .arg(code)
                       : QStringLiteral("obsahuje znak „%1“ (U+%2), který kódová stránka "
                                        "Windows-1250 poznámky převodníku nemá.")
                             .arg(fault.character, code);
    case NoteFault::Kind::ControlCharacter:
        return english ? QStringLiteral("the control character U+%1 cannot be stored (the note "
                                        "is a line of text)")
                             .arg(code)
                       : QStringLiteral("obsahuje řídicí znak U+%1 (%2. znak): poznámka je řádek "
                                        "textu, převodník ji tak nevrátí.")
                             .arg(code)
                             .arg(fault.position + 1);
    case NoteFault::Kind::TooLong:
        // For this kind `position` carries the text's length, not an index.
        return (english ? QStringLiteral("%1 characters, the note holds %2")
                        : QStringLiteral("má %1 znaků, převodník pojme nejvýš %2."))
            .arg(fault.position)
            .arg(NoteLength);
    case NoteFault::Kind::TrailingBlank:
        return english ? QStringLiteral("it ends with a blank, which the transmitter takes for its "
                                        "padding: it would read back without it")
                       : QStringLiteral("končí mezerou: převodník doplňuje poznámku mezerami a při "
                                        "čtení je odstraní, vrátil by ji bez ní.");
    }
    return {};
}

NoteReading readNote(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Čtení poznámky"));
    NoteReading out;
    const int progress[] = {25, 50, 75, 100};
    for (int k = 0; k < 4; ++k) {
        // The blocks start at 512, 527, 542 and 557, the last ending at 571. After a failure
        // `bytes` keeps the blocks already read and `text` stays empty.
        if (!session.run(Request::read(
                Command::ReadEEPROM, static_cast<quint16>(cells::eeprom::UserNote + 15 * k), 15))) {
            out.failure = session.failure();
            return out;
        }
        session.progress(progress[k]);
        out.bytes.append(session.last().payload().left(15));
    }
    out.text = noteText(out.bytes);
    out.failure = session.failure();
    return out;
}

FunctionFailure writeNote(DeviceLink &link, OperationFeedback &feedback, const QString &text)
{
    Session session(link, feedback, QStringLiteral("Zápis poznámky"));
    // The final true makes leftJustified cut a longer text, so exactly 60 characters remain and
    // each mid() below finds one.
    const QString padded = text.leftJustified(NoteLength, QLatin1Char(' '), true);
    const int progress[] = {33, 67, 100};
    for (int k = 0; k < 3; ++k) {
        WriteData chunk;
        for (int i = 0; i < 20; ++i)
            chunk.appendByte(str1ToZnak(padded.mid(20 * k + i, 1)));
        // The chunks go to 512, 532 and 552. A failure or stop request between them leaves the new
        // beginning stored in front of the old remainder.
        if (!session.run(Request::write(Command::WriteEEPROM,
                                        static_cast<quint16>(cells::eeprom::UserNote + 20 * k),
                                        chunk)))
            break;
        session.progress(progress[k]);
    }
    return session.failure();
}

} // namespace tk4
