// Fuzz target: BuildFrame with arbitrary names, addresses, counts and staged data, after
// an arbitrary earlier frame.
//
// Input layout:
//   byte 0       name source: bit 0 clear takes a name of the command table (byte 1 picks
//                it) changed by one edit (bytes 2 to 4: kind, position, character); bit 0 set
//                takes the rest of the input as the name (bit 1: as UTF-16, else as UTF-8).
//   bytes 5, 6   address, high byte first
//   byte 7       count
//   bytes 8, 9   the earlier frame: a table row and its count
//   bytes 10..34 the staged TxData
//
// Checked for every frame:
//   - nothing is written outside TxFrame (ASan, the library's bounds checks);
//   - a refused frame (only a staged-block write whose count exceeds TxData) has
//     TxFrameLength 0 and TxFrame all zero;
//   - any other frame is FF x6, 82, the device address, then either the check byte 6F alone
//     (a name that is not in the table, compared exactly) or command, byte count n, n data
//     bytes and the XOR of delimiter through data; TxFrameLength covers exactly that and
//     every later byte of TxFrame is 0, whatever the earlier frame was;
//   - the frame is the one the command table gives for the name, address, count and data;
//   - TxData is left as it was, and building again gives the same frame.
#include "fuzzcheck.h"
#include "linkprotocol.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

enum class Data {
    None,
    Staged4,
    Staged1,
    Staged2,
    Lo,
    LoCount,
    LoCountBlock,
    HiLoCount,
    HiLoCountBlock
};

struct Row
{
    const char *name;
    quint8 command;
    Data data;
};

// The command table as the transmitter's protocol defines it.
constexpr Row Table[] = {
    {"ReadUniqIdent", 0, Data::None},
    {"ReadPV", 1, Data::None},
    {"WriteCasKonst", 34, Data::Staged4},
    {"Write_range", 110, Data::Staged1},
    {"ReadRAM", 111, Data::LoCount},
    {"WriteRAM", 112, Data::LoCountBlock},
    {"ReadEEPROM", 113, Data::HiLoCount},
    {"WriteEEPROM", 114, Data::HiLoCountBlock},
    {"ReadEEPROM2", 124, Data::HiLoCount},
    {"WriteEEPROM2", 125, Data::HiLoCountBlock},
    {"ReadRTCC", 120, Data::LoCount},
    {"WriteRTCC", 121, Data::LoCountBlock},
    {"Stop", 115, Data::None},
    {"Continue", 116, Data::None},
    {"WriteDA", 117, Data::HiLoCount},
    {"Reset", 118, Data::None},
    {"NastOfs", 37, Data::None},
    {"NastFS", 36, Data::None},
    {"STOPFAZ", 123, Data::Lo},
    {"WriteCalRC", 124, Data::Staged2},
    {"Kalibr_RC", 125, Data::Staged2},
};
constexpr int TableSize = int(std::size(Table));

QString editedName(tk4fuzz::Input &in)
{
    QString name = QLatin1String(Table[in.byte() % TableSize].name);
    const int kind = in.byte() % 9;
    const int pos = in.byte() % (name.size() + 1);
    const QChar c = QChar(char16_t(in.byte()));
    const int at = std::min<int>(pos, name.size() - 1);
    switch (kind) {
    case 0: // the name as it is
        break;
    case 1: // one letter in the other case
        name[at] = name[at].isUpper() ? name[at].toLower() : name[at].toUpper();
        break;
    case 2:
        name[at] = c;
        break;
    case 3:
        name.insert(pos, c);
        break;
    case 4:
        name.remove(at, 1);
        break;
    case 5:
        name.append(QLatin1Char(' '));
        break;
    case 6:
        name.prepend(QLatin1Char(' '));
        break;
    case 7:
        name.truncate(pos);
        break;
    case 8: // an embedded NUL ends a C string but not a QString
        name.insert(pos, QChar(u'\0'));
        break;
    }
    return name;
}

std::vector<quint8> expectedFrame(const QString &name, quint16 address, quint8 count,
                                  const std::array<quint8, tk4::TransmitStaging::TxDataSize> &tx)
{
    const Row *row = nullptr;
    for (const Row &r : Table)
        if (name == QLatin1String(r.name))
            row = &r;

    std::vector<quint8> f(6, 0xFF);
    f.push_back(0x82);
    f.insert(f.end(), tk4::DeviceAddress.begin(), tk4::DeviceAddress.end());
    const auto hi = quint8(address >> 8);
    const auto lo = quint8(address);
    if (row) {
        std::vector<quint8> d;
        switch (row->data) {
        case Data::None:
            break;
        case Data::Staged4:
            d.assign(tx.begin(), tx.begin() + 4);
            break;
        case Data::Staged1:
            d.assign(tx.begin(), tx.begin() + 1);
            break;
        case Data::Staged2:
            d.assign(tx.begin(), tx.begin() + 2);
            break;
        case Data::Lo:
            d = {lo};
            break;
        case Data::LoCount:
            d = {lo, count};
            break;
        case Data::HiLoCount:
            d = {hi, lo, count};
            break;
        case Data::LoCountBlock:
        case Data::HiLoCountBlock:
            if (count > tk4::TransmitStaging::TxDataSize)
                return {}; // refused
            if (row->data == Data::HiLoCountBlock)
                d.push_back(hi);
            d.push_back(lo);
            d.push_back(count);
            d.insert(d.end(), tx.begin(), tx.begin() + count);
            break;
        }
        f.push_back(row->command);
        f.push_back(quint8(d.size()));
        f.insert(f.end(), d.begin(), d.end());
    }
    quint8 x = 0;
    for (std::size_t i = 6; i < f.size(); ++i)
        x ^= f[i];
    f.push_back(x);
    return f;
}

void checkLayout(const tk4::LinkProtocol &link)
{
    const auto &f = link.TxFrame();
    const int len = link.TxFrameLength();
    TK4_REQUIRE(len <= tk4::TxFrameSize, "TxFrameLength fits TxFrame");
    if (len == 0) {
        TK4_REQUIRE(std::all_of(f.begin(), f.end(), [](quint8 b) { return b == 0; }),
                    "a refused frame leaves TxFrame all zero");
        return;
    }
    TK4_REQUIRE(len >= 13, "a frame has at least preamble, delimiter, address and check");
    for (int i = 0; i < 6; ++i)
        TK4_REQUIRE(f[i] == 0xFF, "six bytes of preamble");
    TK4_REQUIRE(f[6] == 0x82, "the master's long-address delimiter");
    TK4_REQUIRE(std::equal(tk4::DeviceAddress.begin(), tk4::DeviceAddress.end(), f.begin() + 7),
                "the device address");
    if (len == 13) {
        TK4_REQUIRE(f[12] == 0x6F, "the bare frame's check byte");
    } else {
        TK4_REQUIRE(len >= 15, "command and byte count");
        TK4_REQUIRE(len == 15 + f[13], "the byte count gives the frame's length");
    }
    quint8 x = 0;
    for (int i = 6; i < len - 1; ++i)
        x ^= f[i];
    TK4_REQUIRE(f[len - 1] == x, "the check byte is the XOR of delimiter through data");
    TK4_REQUIRE(std::all_of(f.begin() + len, f.end(), [](quint8 b) { return b == 0; }),
                "nothing stays behind the frame");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tk4fuzz::Input in(data, size);
    const std::uint8_t source = in.byte();
    QString name;
    if ((source & 1) == 0)
        name = editedName(in);
    else
        in.u32(); // the same layout as an edited name
    const quint16 address = in.word();
    const quint8 count = in.byte();
    const Row &earlier = Table[in.byte() % TableSize];
    const quint8 earlierCount = in.byte();

    tk4::LinkProtocol link;
    for (auto &b : link.staging().TxData)
        b = in.byte();
    if (source & 1) {
        const auto *rest = reinterpret_cast<const char *>(in.rest());
        const auto n = qsizetype(in.restSize());
        if (source & 2) {
            std::vector<char16_t> units(std::size_t(n / 2)); // copied: the input is unaligned
            if (!units.empty())
                std::memcpy(units.data(), rest, units.size() * sizeof(char16_t));
            name = QString::fromUtf16(units.data(), qsizetype(units.size()));
        } else {
            name = QString::fromUtf8(rest, n);
        }
    }
    const auto staged = link.staging().TxData;

    link.BuildFrame(QLatin1String(earlier.name), 0xFFFF, earlierCount);
    checkLayout(link);
    link.BuildFrame(name, address, count);
    checkLayout(link);
    TK4_REQUIRE(link.staging().TxData == staged, "BuildFrame leaves TxData alone");

    const auto expected = expectedFrame(name, address, count, staged);
    TK4_REQUIRE(link.TxFrameLength() == expected.size(), "the frame length of the command table");
    TK4_REQUIRE(std::equal(expected.begin(), expected.end(), link.TxFrame().begin()),
                "the frame of the command table");

    const auto frame = link.TxFrame();
    const auto length = link.TxFrameLength();
    link.BuildFrame(name, address, count);
    TK4_REQUIRE(link.TxFrame() == frame && link.TxFrameLength() == length,
                "building again gives the same frame");
    return 0;
}
