/*
 * Maps each command to its name, wire number, data layout and write flag through one constant
 * table. The enum value is the row index, so lookups by command are direct, while lookups by name
 * or number scan from the first row and give nullopt when none matches.
 */
#include "commands.h"

namespace tk4 {

namespace {

struct CommandRow
{
    // Latin-1 text, since commandName and commandFromName both read it so.
    const char *name;
    quint8 number;
    CommandLayout layout;
    // Not derivable from layout: ReadEEPROM and WriteDA share HiLoCount, yet only WriteDA has it
    // true.
    bool writes;
};

// In the order of the enum. Commands 0, 1, 34, 36 and 37 are HART's own (read unique
// identifier, read primary variable, write damping value, set upper and lower range value);
// the rest belong to the transmitter.
constexpr CommandRow CommandTable[CommandCount] = {
    {"ReadUniqIdent", 0, CommandLayout::Empty, false},
    {"ReadPV", 1, CommandLayout::Empty, false},
    {"WriteCasKonst", 34, CommandLayout::Data4, true},
    {"Write_range", 110, CommandLayout::Data1, true},
    {"ReadRAM", 111, CommandLayout::LoCount, false},
    {"WriteRAM", 112, CommandLayout::LoCountData, true},
    {"ReadEEPROM", 113, CommandLayout::HiLoCount, false},
    {"WriteEEPROM", 114, CommandLayout::HiLoCountData, true},
    {"ReadEEPROM2", 124, CommandLayout::HiLoCount, false},
    {"WriteEEPROM2", 125, CommandLayout::HiLoCountData, true},
    {"ReadRTCC", 120, CommandLayout::LoCount, false},
    {"WriteRTCC", 121, CommandLayout::LoCountData, true},
    {"Stop", 115, CommandLayout::Empty, true},
    {"Continue", 116, CommandLayout::Empty, true},
    {"WriteDA", 117, CommandLayout::HiLoCount, true},
    {"Reset", 118, CommandLayout::Empty, true},
    {"NastOfs", 37, CommandLayout::Empty, true},
    {"NastFS", 36, CommandLayout::Empty, true},
    {"STOPFAZ", 123, CommandLayout::Lo, true},
    {"WriteCalRC", 124, CommandLayout::Data2, true},
    {"Kalibr_RC", 125, CommandLayout::Data2, true},
};

// The index is not range-checked, so command must be a real enumerator; a row out of enum order
// would give another command's number and layout.
const CommandRow &row(Command command)
{
    return CommandTable[static_cast<int>(command)];
}

} // namespace

QString commandName(Command command)
{
    return QString::fromLatin1(row(command).name);
}

quint8 commandNumber(Command command)
{
    return row(command).number;
}

CommandLayout commandLayout(Command command)
{
    return row(command).layout;
}

bool commandWrites(Command command)
{
    return row(command).writes;
}

std::optional<Command> commandFromName(QStringView name)
{
    for (int i = 0; i < CommandCount; ++i) {
        if (name == QLatin1String(CommandTable[i].name))
            return static_cast<Command>(i);
    }
    return std::nullopt;
}

std::optional<Command> commandFromNumber(quint8 number)
{
    for (int i = 0; i < CommandCount; ++i) {
        // The earlier row wins a shared number: 124 gives ReadEEPROM2 at index 8, not WriteCalRC
        // at index 19.
        if (CommandTable[i].number == number)
            return static_cast<Command>(i);
    }
    return std::nullopt;
}

} // namespace tk4
