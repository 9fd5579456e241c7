#include "linkprotocol.h"

#include <algorithm>

namespace tk4 {

namespace {

// What follows the command number, by row of the command table. "lo" and "hi" are the
// bytes of the address argument, "data" the staged TxData positions.
enum class Layout {
    Empty,        // byte count 0
    Data4,        // 4, TxData[1..4]
    Data1,        // 1, TxData[1]
    Data2,        // 2, TxData[1..2]
    Lo,           // 1, lo
    LoCount,      // 2, lo, count
    LoCountData,  // count + 2, lo, count, TxData[1..count]
    HiLoCount,    // 3, hi, lo, count
    HiLoCountData // count + 3, hi, lo, count, TxData[1..count]
};

struct CommandRow
{
    const char *name;
    quint8 command;
    Layout layout;
};

// Commands 0, 1, 34, 36 and 37 are HART's own; the rest belong to the transmitter.
// Two pairs share a command number and differ only in their data bytes.
constexpr CommandRow CommandTable[] = {
    {"ReadUniqIdent", 0, Layout::Empty},
    {"ReadPV", 1, Layout::Empty},
    {"WriteCasKonst", 34, Layout::Data4},
    {"Write_range", 110, Layout::Data1},
    {"ReadRAM", 111, Layout::LoCount},
    {"WriteRAM", 112, Layout::LoCountData},
    {"ReadEEPROM", 113, Layout::HiLoCount},
    {"WriteEEPROM", 114, Layout::HiLoCountData},
    {"ReadEEPROM2", 124, Layout::HiLoCount},
    {"WriteEEPROM2", 125, Layout::HiLoCountData},
    {"ReadRTCC", 120, Layout::LoCount},
    {"WriteRTCC", 121, Layout::LoCountData},
    {"Stop", 115, Layout::Empty},
    {"Continue", 116, Layout::Empty},
    {"WriteDA", 117, Layout::HiLoCount},
    {"Reset", 118, Layout::Empty},
    {"NastOfs", 37, Layout::Empty},
    {"NastFS", 36, Layout::Empty},
    {"STOPFAZ", 123, Layout::Lo},
    {"WriteCalRC", 124, Layout::Data2},
    {"Kalibr_RC", 125, Layout::Data2},
};

constexpr int PreambleLength = 6;
constexpr quint8 MasterLongDelimiter = 0x82;

} // namespace

void LinkProtocol::BuildFrame(const QString &name, quint16 address, quint8 count)
{
    TxFrame.fill(0);
    TxFrameLength = 0;

    const CommandRow *row = nullptr;
    for (const CommandRow &r : CommandTable) {
        if (name == QLatin1String(r.name)) {
            row = &r;
            break;
        }
    }

    const bool carriesStagedBlock =
        row && (row->layout == Layout::LoCountData || row->layout == Layout::HiLoCountData);
    if (carriesStagedBlock && count > TransmitStaging::TxDataSize)
        return; // refused: the exchange layer does not send an empty frame

    int pos = 0; // number of bytes written so far
    auto append = [&](quint8 b) { TxFrame[pos++] = b; };
    auto appendStaged = [&](int n) {
        for (int i = 0; i < n; ++i)
            append(Staging.TxData[i]);
    };

    for (int i = 0; i < PreambleLength; ++i)
        append(0xFF);
    append(MasterLongDelimiter);
    for (quint8 b : DeviceAddress)
        append(b);

    const auto hi = static_cast<quint8>(address >> 8);
    const auto lo = static_cast<quint8>(address & 0xFF);
    if (row) {
        append(row->command);
        switch (row->layout) {
        case Layout::Empty:
            append(0);
            break;
        case Layout::Data4:
            append(4);
            appendStaged(4);
            break;
        case Layout::Data1:
            append(1);
            appendStaged(1);
            break;
        case Layout::Data2:
            append(2);
            appendStaged(2);
            break;
        case Layout::Lo:
            append(1);
            append(lo);
            break;
        case Layout::LoCount:
            append(2);
            append(lo);
            append(count);
            break;
        case Layout::LoCountData:
            append(static_cast<quint8>(count + 2));
            append(lo);
            append(count);
            appendStaged(count);
            break;
        case Layout::HiLoCount:
            append(3);
            append(hi);
            append(lo);
            append(count);
            break;
        case Layout::HiLoCountData:
            append(static_cast<quint8>(count + 3));
            append(hi);
            append(lo);
            append(count);
            appendStaged(count);
            break;
        }
    }

    quint8 check = 0;
    for (int i = PreambleLength; i < pos; ++i)
        check ^= TxFrame[i];
    append(check);
    TxFrameLength = static_cast<quint8>(pos);
}

} // namespace tk4
