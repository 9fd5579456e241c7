/*
 * Builds link frames from a command name, address and count and compares them, as spaced hex, with
 * frames worked out beforehand. The fixture stages the bytes 10 to 28 before each test; BuildFrame
 * then fills the frame buffer of one LinkProtocol, and the tests check the bytes up to the frame's
 * length and the zeros after it. That buffer is reused from build to build, so the cases also
 * cover a short frame after a long one and a refused write that must leave it empty.
 */
#include "hex.h"
#include "linkprotocol.h"

#include <gtest/gtest.h>

namespace {

struct FrameCase
{
    const char *name;
    quint16 address;
    // Not every command sends it: Write_range has 7 here, yet its frame carries one staged byte.
    quint8 count;
    // The check byte is the XOR of everything from 82 on: for Reset, 82 3A BD EF B1 34 gives 6F,
    // then 76 and 00 give 19. An unknown name adds no command or length byte after 34, so its
    // frame ends in 6F itself.
    const char *frame;
};

// Every row of the command table, with TxData staged as 10 11 12 ... 28. The check byte of
// each frame was worked out by hand from the delimiter on.
const FrameCase FrameCases[] = {
    {"ReadEEPROM", 0x003C, 8, "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 00 3C 08 29"},
    {"Reset", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 76 00 19"},
    {"ReadUniqIdent", 0x1234, 5, "FF FF FF FF FF FF 82 3A BD EF B1 34 00 00 6F"},
    {"ReadPV", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 01 00 6E"},
    {"WriteCasKonst", 0x1234, 9, "FF FF FF FF FF FF 82 3A BD EF B1 34 22 04 10 11 12 13 49"},
    {"Write_range", 0x1234, 7, "FF FF FF FF FF FF 82 3A BD EF B1 34 6E 01 10 10"},
    {"ReadRAM", 0x0102, 20, "FF FF FF FF FF FF 82 3A BD EF B1 34 6F 02 02 14 14"},
    {"WriteRAM", 0x0105, 3, "FF FF FF FF FF FF 82 3A BD EF B1 34 70 05 05 03 10 11 12 0F"},
    {"ReadEEPROM", 0x0102, 20, "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 01 02 14 0A"},
    {"WriteEEPROM", 0x046C, 4, "FF FF FF FF FF FF 82 3A BD EF B1 34 72 07 04 6C 04 10 11 12 13 76"},
    {"WriteEEPROM", 0x0460, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 72 03 04 60 00 7A"},
    {"ReadEEPROM2", 0x0230, 16, "FF FF FF FF FF FF 82 3A BD EF B1 34 7C 03 02 30 10 32"},
    {"WriteEEPROM2", 0x0230, 2, "FF FF FF FF FF FF 82 3A BD EF B1 34 7D 05 02 30 02 10 11 26"},
    {"ReadRTCC", 0x0203, 5, "FF FF FF FF FF FF 82 3A BD EF B1 34 78 02 03 05 13"},
    {"WriteRTCC", 0x0203, 2, "FF FF FF FF FF FF 82 3A BD EF B1 34 79 04 03 02 10 11 12"},
    {"Stop", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 73 00 1C"},
    {"Continue", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 74 00 1B"},
    {"WriteDA", 0x1234, 7, "FF FF FF FF FF FF 82 3A BD EF B1 34 75 03 12 34 07 38"},
    {"NastOfs", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 25 00 4A"},
    {"NastFS", 0x0000, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 24 00 4B"},
    {"STOPFAZ", 0x1234, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 7B 01 34 21"},
    {"WriteCalRC", 0x1234, 9, "FF FF FF FF FF FF 82 3A BD EF B1 34 7C 02 10 11 10"},
    {"Kalibr_RC", 0x1234, 9, "FF FF FF FF FF FF 82 3A BD EF B1 34 7D 02 10 11 11"},
    {"WriteEEPROM", 0x0200, 25,
     "FF FF FF FF FF FF 82 3A BD EF B1 34 72 1C 02 00 19 10 11 12 13 14 15 16 17 18 19 1A 1B "
     "1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 32"},
    // Names compared exactly: case, blanks and the empty name match no row.
    {"reset", 0, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 6F"},
    {"Reset ", 0, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 6F"},
    {" ReadRAM", 9, 20, "FF FF FF FF FF FF 82 3A BD EF B1 34 6F"},
    {"", 0, 0, "FF FF FF FF FF FF 82 3A BD EF B1 34 6F"},
};

class FrameBuilder : public testing::Test
{
protected:
    void SetUp() override
    {
        // Position p gets 0F + p: 10 for the first, 28 hex for the 25th. As no two are alike, a
        // shifted or swapped byte shows in the frame.
        for (int p = 1; p <= 25; ++p)
            link.staging().stageByte(p, static_cast<quint8>(0x0F + p));
    }

    std::string built() const { return hexText(link.TxFrame().data(), link.TxFrameLength()); }

    // Positions count from 1. A start beyond TxFrameSize leaves nothing to check and gives true.
    bool zeroFrom(int position) const
    {
        for (int p = position; p <= tk4::TxFrameSize; ++p) {
            if (link.TxFrame()[p - 1] != 0)
                return false;
        }
        return true;
    }

    tk4::LinkProtocol link;
};

TEST_F(FrameBuilder, CommandTable)
{
    for (const FrameCase &c : FrameCases) {
        SCOPED_TRACE(testing::Message()
                     << '"' << c.name << "\" " << c.address << '/' << int(c.count));
        link.BuildFrame(QString::fromLatin1(c.name), c.address, c.count);
        EXPECT_EQ(built(), c.frame);
        EXPECT_TRUE(zeroFrom(link.TxFrameLength() + 1));
    }
}

TEST_F(FrameBuilder, ShortFrameAfterLongLeavesNothingBehind)
{
    link.BuildFrame("WriteEEPROM", 0x0200, 20);
    // 38 is six FF, 82 and the five bytes after it, command, length, two address bytes, count, 20
    // data bytes and the check byte.
    ASSERT_EQ(link.TxFrameLength(), 38);
    link.BuildFrame("Reset", 0, 0);
    EXPECT_EQ(built(), "FF FF FF FF FF FF 82 3A BD EF B1 34 76 00 19");
    // Reset takes 15 bytes, so 16 is the first position where the longer frame could show through.
    EXPECT_TRUE(zeroFrom(16));
}

TEST_F(FrameBuilder, BuildingNeverClearsTheStagedData)
{
    const auto staged = link.staging().TxData;
    link.BuildFrame("WriteEEPROM", 0x0200, 25);
    link.BuildFrame("Reset", 0, 0);
    EXPECT_EQ(link.staging().TxData, staged);
}

TEST_F(FrameBuilder, RefusesWritesBeyondTheStagingBuffer)
{
    for (const char *name : {"WriteRAM", "WriteEEPROM", "WriteEEPROM2", "WriteRTCC"}) {
        // The table builds a write of 25 bytes; 26 is the first count past it.
        for (int count : {26, 32, 33, 255}) {
            SCOPED_TRACE(testing::Message() << name << ' ' << count);
            // A valid frame comes first, so that the length 0 and the zeros below must come from
            // the refused build and not from an untouched buffer.
            link.BuildFrame("ReadEEPROM", 60, 8);
            link.BuildFrame(QString::fromLatin1(name), 0x0200, static_cast<quint8>(count));
            EXPECT_EQ(link.TxFrameLength(), 0);
            EXPECT_TRUE(zeroFrom(1));
        }
    }
}

TEST_F(FrameBuilder, ReadCountIsOneByte)
{
    // Reads carry their count as one byte whatever it is; only writes are bounded.
    link.BuildFrame("ReadEEPROM", 0x0200, 255);
    // The length byte 03 covers the two address bytes and the count FF, not the 255 bytes asked
    // for.
    EXPECT_EQ(built(), "FF FF FF FF FF FF 82 3A BD EF B1 34 71 03 02 00 FF E0");
}

} // namespace
