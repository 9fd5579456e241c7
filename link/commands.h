// The transmitter's commands. Every request names its command by this enum; the command
// table below it gives each one its number and the layout of its data. The names are the
// ones the transmitter's documentation uses, and commandFromName() is the one way from such
// a name (a command line, a script) to the enum.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tk4 {

enum class Command : quint8 {
    ReadUniqIdent,
    ReadPV,
    WriteCasKonst,
    Write_range,
    ReadRAM,
    WriteRAM,
    ReadEEPROM,
    WriteEEPROM,
    ReadEEPROM2,
    WriteEEPROM2,
    ReadRTCC,
    WriteRTCC,
    Stop,
    Continue,
    WriteDA,
    Reset,
    NastOfs,
    NastFS,
    STOPFAZ,
    WriteCalRC,
    Kalibr_RC,
};

inline constexpr int CommandCount = 21;

// What follows the command number in a request. "lo" and "hi" are the bytes of the address
// argument, "data" the staged write data.
enum class CommandLayout {
    Empty,        // byte count 0
    Data4,        // 4, data[1..4]
    Data1,        // 1, data[1]
    Data2,        // 2, data[1..2]
    Lo,           // 1, lo
    LoCount,      // 2, lo, count
    LoCountData,  // count + 2, lo, count, data[1..count]
    HiLoCount,    // 3, hi, lo, count
    HiLoCountData // count + 3, hi, lo, count, data[1..count]
};

// The command's name as in the table ("ReadRAM", "WriteEEPROM", ...).
QString commandName(Command command);
// The number that goes on the wire. Two pairs share a number and differ only in their data:
// ReadEEPROM2 and WriteCalRC (124), WriteEEPROM2 and Kalibr_RC (125).
quint8 commandNumber(Command command);
CommandLayout commandLayout(Command command);
// True for the commands that change the transmitter's memory or state.
bool commandWrites(Command command);
// The command of a name, compared exactly (case and blanks count); nothing for any other text.
std::optional<Command> commandFromName(QStringView name);
// The first command of the table with this number.
std::optional<Command> commandFromNumber(quint8 number);

} // namespace tk4
