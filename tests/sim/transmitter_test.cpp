// The simulated transmitter without a line: requests built by the tool's frame builder,
// answers judged by the tool's parser.
#include "simtest.h"
#include "transmitter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using simtest::bytes;
using simtest::floatBytes;
using simtest::frameFor;
using simtest::ToolSide;

namespace {

// Sends one request and parses the answer as the tool would.
void exchange(tk4sim::Transmitter &tx, ToolSide &tool, const QByteArray &frame)
{
    // Arming and feeding happen per exchange, so one ToolSide can carry several requests in a row,
    // as WriteThenRead does with Stop, write and read. The calls on tool after an exchange
    // describe the latest answer.
    tool.arm();
    tool.feed(tx.respond(frame));
}

TEST(TransmitterAnswer, ProbeConstantReadGivesTheDocumentedBytes)
{
    // The answer to ReadEEPROM 1132/4 as the documentation of the parser writes it out:
    // five preamble bytes, status 00 00 and the device float of 1.0.
    tk4sim::Transmitter tx;
    // After the preamble come delimiter 86, five address bytes, command 71 (113) and byte count
    // 06, which covers two status bytes and four data bytes. The last byte is the XOR from the
    // delimiter on: 86 through 34 gives 6B, then 71 gives 1A, 06 gives 1C and 81 gives 9D.
    EXPECT_EQ(tx.respond(frameFor("ReadEEPROM", 1132, 4)),
              bytes("FFFFFFFFFF863ABDEFB1347106000081000000"
                    "9D"));
}

struct FactoryCell
{
    int address;
    int count;
    // Must decode to exactly count bytes, because the test indexes the decoded bytes up to count -
    // 1. Spaces between groups are allowed.
    const char *hex; // device floats hand-converted
};

class FactoryImage : public testing::TestWithParam<FactoryCell>
{
};

TEST_P(FactoryImage, ReadsAsTheFactorySetIt)
{
    const FactoryCell c = GetParam();
    tk4sim::Transmitter tx;
    ToolSide tool;
    exchange(tx, tool, frameFor("ReadEEPROM", quint16(c.address), quint8(c.count)));
    ASSERT_TRUE(tool.good());
    EXPECT_EQ(tool.command(), 113);
    EXPECT_EQ(tool.status(0), 0);
    const QByteArray expected = bytes(c.hex);
    // Both sides go through toHex so that a mismatch prints as readable bytes; the comparison is
    // still byte for byte.
    EXPECT_EQ(tool.payload().toHex(' '), expected.toHex(' '));
    // The same cells are checked a second time through the accessor, which shows that the line and
    // the direct view agree on the address of each byte.
    for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(tx.eeprom(c.address + i), quint8(expected.at(i))) << "cell " << c.address + i;
}

// In a device float the first byte is the exponent with 81 standing for 1.0, and the top bit of
// the second byte is the sign. 8A4C8000 has exponent 8A - 81 = 9, so 512, and fraction 4C8000 /
// 800000 = 0.59765625, which gives 1.59765625 * 512 = 818.
INSTANTIATE_TEST_SUITE_P(
    Cells, FactoryImage,
    testing::Values(FactoryCell{1132, 4, "81000000"}, // probe constant 1.0
                    FactoryCell{92, 4, "82000000"},   // 2.0 %/°C
                    FactoryCell{36, 16, "8A4C8000 8C7FA000 83000000 85200000"}, // 818, 4090, 4, 20
                    FactoryCell{60, 8, "00000000 7803126F"},                    // 0 to 0.002 S
                    FactoryCell{113, 1, "40"},                                  // compensation on
                    FactoryCell{368, 1, "00"},                                  // Pt1000
                    FactoryCell{605, 2, "0100"},                                // polarization off
                    FactoryCell{1040, 8, "77449BA6 77378034"}, // 0.0015 S, 0.0014 S
                    FactoryCell{1072, 4, "05050000"},          // 5 s and 5 s
                    FactoryCell{1080, 8, "01000000 01000000"}, // on; output present
                    FactoryCell{0, 12, "812302008002000405158311"},
                    FactoryCell{12, 12, "00168317 00000000 00000000"},
                    FactoryCell{100, 12, "7CFFA01C0500 7CFD82090000"},
                    FactoryCell{448, 16, "93742400 7AA3D70A 93742400 7AA3D70A"},
                    FactoryCell{512, 15, "202020202020202020202020202020"},
                    FactoryCell{557, 15, "202020202020202020202020202020"},
                    FactoryCell{1584, 16, "00000000 00000000 00000000 00000000"}));

struct Write
{
    const char *writeName;
    const char *readName;
    int address;
    // Its decoded length is the count of both the write and the read back, so a row needs no
    // separate count.
    const char *hex;
};

class WriteThenRead : public testing::TestWithParam<Write>
{
};

TEST_P(WriteThenRead, ReadsBackWhatWasWritten)
{
    const Write w = GetParam();
    const QByteArray data = bytes(w.hex);
    tk4sim::Transmitter tx;
    ToolSide tool;
    exchange(tx, tool, frameFor("Stop", 0, 0)); // RAM keeps what is written while stopped
    exchange(tx, tool, frameFor(w.writeName, quint16(w.address), quint8(data.size()), data));
    ASSERT_TRUE(tool.good());
    EXPECT_EQ(tool.status(0), 0);
    exchange(tx, tool, frameFor(w.readName, quint16(w.address), quint8(data.size())));
    ASSERT_TRUE(tool.good());
    EXPECT_EQ(tool.payload().toHex(' '), data.toHex(' '));
}

// The rows include both ends of the EEPROM, cells 0 and 2047, and a 20-byte text with bytes above
// 7F, which must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Memories, WriteThenRead,
    testing::Values(Write{"WriteEEPROM", "ReadEEPROM", 1132, "82000000"},
                    Write{"WriteEEPROM", "ReadEEPROM", 512,
                          "54 4B 34 20 6E 61 64 72 7A 20 E8 ED 73 6C 6F 20 33 20 20 20"},
                    Write{"WriteEEPROM", "ReadEEPROM", 1040, "77449BA6 77378034"},
                    Write{"WriteEEPROM", "ReadEEPROM", 2047, "5A"},
                    Write{"WriteEEPROM", "ReadEEPROM", 0, "00"},
                    Write{"WriteEEPROM2", "ReadEEPROM2", 300, "01 02 03"},
                    Write{"WriteRAM", "ReadRAM", 5, "11 22 33 44"},
                    Write{"WriteRAM", "ReadRAM", 1,
                          "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
                    Write{"WriteRTCC", "ReadRTCC", 8, "AA BB"}));

TEST(TransmitterAnswer, WritesReachTheMemoryAccessors)
{
    tk4sim::Transmitter tx;
    ToolSide tool;
    // Four copies of a 4-byte float make the 16 bytes that fill cells 1584 to 1599, hence the four
    // start addresses checked below.
    exchange(tx, tool, frameFor("WriteEEPROM", 1584, 16, floatBytes(0.5e-6f).repeated(4)));
    ASSERT_TRUE(tool.good());
    for (int a : {1584, 1588, 1592, 1596})
        EXPECT_EQ(tx.eepromFloat(a), 0.5e-6f);
    // The opposite direction: a value set through the accessor is read over the line. 82A00000 is
    // -2.5, since exponent 82 gives 2, A0 holds the sign bit and a fraction of 0.25, and 1.25 * 2
    // = 2.5.
    tx.setEepromFloat(1132, -2.5f);
    exchange(tx, tool, frameFor("ReadEEPROM", 1132, 4));
    EXPECT_EQ(tool.payload().toHex(' '), bytes("82A00000").toHex(' '));
}

struct Refusal
{
    const char *name;
    int address;
    int count;
    int code;
};

class OutOfRange : public testing::TestWithParam<Refusal>
{
};

TEST_P(OutOfRange, IsRefusedWithItsCodeAndChangesNothing)
{
    const Refusal r = GetParam();
    tk4sim::Transmitter tx;
    // Taken before the request, so that a write which stored part of its data ahead of the refusal
    // would show in the comparison at the end.
    const QByteArray before = tx.eepromImage();
    ToolSide tool;
    exchange(tx, tool,
             frameFor(r.name, quint16(r.address), quint8(r.count), QByteArray(r.count, 'x')));
    ASSERT_TRUE(tool.good()); // a well-formed answer, only its status tells
    EXPECT_EQ(tool.status(0), r.code);
    // The two bytes are the status alone: a refused read carries no data, not even the cells that
    // lie inside the range.
    EXPECT_EQ(tool.byteCount(), 2);
    EXPECT_EQ(tx.eepromImage(), before);
}

// Code 2 answers an address range that does not fit: 2040 + 16 = 2056 and 2046 + 4 = 2050 both
// pass the 2048 cells. Code 3 answers a count of 33, even at address 0 where all those cells
// exist.
INSTANTIATE_TEST_SUITE_P(
    Requests, OutOfRange,
    testing::Values(Refusal{"ReadEEPROM", 2040, 16, 2}, Refusal{"ReadEEPROM", 4000, 1, 2},
                    Refusal{"WriteEEPROM", 2046, 4, 2}, Refusal{"WriteEEPROM", 65535, 1, 2},
                    Refusal{"ReadEEPROM", 0, 33, 3}, Refusal{"ReadRAM", 1, 33, 3},
                    Refusal{"ReadRTCC", 60, 8, 2}));

struct TableRow
{
    const char *name;
    int command;
};

class CommandTable : public testing::TestWithParam<TableRow>
{
};

// Every row sends the same address 1, count 4 and data 81000000, whatever the command makes of
// them. The transmitter is new for each row, so Stop or Reset cannot affect the next one.
TEST_P(CommandTable, EveryCommandIsAnswered)
{
    const TableRow row = GetParam();
    tk4sim::Transmitter tx;
    ToolSide tool;
    exchange(tx, tool, frameFor(row.name, 1, 4, bytes("81000000")));
    ASSERT_TRUE(tool.good()) << row.name;
    EXPECT_EQ(tool.command(), row.command);
    // Answers differ in length by command, so just the two status bytes are required here.
    EXPECT_GE(tool.byteCount(), 2);
    EXPECT_EQ(tool.status(0), 0) << row.name;
}

// Numbers are not unique: ReadEEPROM2 and WriteCalRC share 124, WriteEEPROM2 and Kalibr_RC share
// 125. The number in an answer therefore does not tell which name was sent.
INSTANTIATE_TEST_SUITE_P(Rows, CommandTable,
                         testing::Values(TableRow{"ReadUniqIdent", 0}, TableRow{"ReadPV", 1},
                                         TableRow{"WriteCasKonst", 34},
                                         TableRow{"Write_range", 110}, TableRow{"ReadRAM", 111},
                                         TableRow{"WriteRAM", 112}, TableRow{"ReadEEPROM", 113},
                                         TableRow{"WriteEEPROM", 114}, TableRow{"ReadEEPROM2", 124},
                                         TableRow{"WriteEEPROM2", 125}, TableRow{"ReadRTCC", 120},
                                         TableRow{"WriteRTCC", 121}, TableRow{"Stop", 115},
                                         TableRow{"Continue", 116}, TableRow{"WriteDA", 117},
                                         TableRow{"Reset", 118}, TableRow{"NastOfs", 37},
                                         TableRow{"NastFS", 36}, TableRow{"STOPFAZ", 123},
                                         TableRow{"WriteCalRC", 124}, TableRow{"Kalibr_RC", 125}));

// Recomputes the check byte after a test has changed a request, so that the change itself is
// judged and not a stale check. Works on a copy; the last byte is overwritten, so the frame must
// already have room for it.
QByteArray withCheck(QByteArray frame)
{
    quint8 x = 0;
    // The check starts at the delimiter and leaves out the preamble. The frame must contain an 82,
    // since indexOf gives -1 otherwise and the loop would start before the first byte.
    const int delimiter = int(frame.indexOf(char(0x82)));
    for (int i = delimiter; i < frame.size() - 1; ++i)
        x ^= quint8(frame.at(i));
    frame[frame.size() - 1] = char(x);
    return frame;
}

// Each frame is wrong in one respect. The other device's address gets a matching check, and the
// short form has one too (02 ^ 80 ^ 71 ^ 00 = F3). Cutting preamble bytes leaves the check valid
// because they are not part of it.
TEST(TransmitterAnswer, SilentToRequestsThatAreNotItsOwn)
{
    tk4sim::Transmitter tx;
    const QByteArray good = frameFor("ReadEEPROM", 1132, 4);

    QByteArray otherDevice = good;
    otherDevice[9] = char(0xEE); // address byte 3
    QByteArray badCheck = good;
    badCheck[badCheck.size() - 1] = char(quint8(badCheck.back()) ^ 0x01);
    const QByteArray shortFrame = bytes("FFFFFFFFFFFF02807100F3"); // short-address form
    const QByteArray onePreamble = good.mid(5);

    for (const QByteArray &frame : {withCheck(otherDevice), badCheck, shortFrame, onePreamble})
        EXPECT_TRUE(tx.respond(frame).isEmpty()) << frame.toHex(' ').constData();
    EXPECT_EQ(tx.eepromFloat(1132), 1.0f);
}

TEST(TransmitterAnswer, PrimaryMasterBitIsEchoed)
{
    // Byte 1 of the address carries the master bit; the answer echoes it, the parser
    // does not compare it.
    tk4sim::Transmitter tx;
    QByteArray frame = frameFor("ReadEEPROM", 1132, 4);
    // 3A with the top bit set is BA. It sits at index 7 here but at 6 in the answer, because the
    // request has six preamble bytes and the answer five.
    frame[7] = char(0xBA);
    const QByteArray answer = tx.respond(withCheck(frame));
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(quint8(answer.at(6)), 0xBA);
    ToolSide tool;
    tool.feed(answer);
    EXPECT_TRUE(tool.good());
}

// Measured values, read with the requests and offsets of the measured-values window.
class Measurement : public testing::Test
{
protected:
    // Noise goes off before measuring, so the expected values can be computed by hand. Each test
    // gets its own fixture, so written cells and a changed liquid do not carry over.
    Measurement()
    {
        tx.setNoiseEnabled(false);
        tx.setLiquidConductivity(1e-3);
        tx.setLiquidTemperature(20.0);
        tx.measure();
    }

    // Reads 20 bytes of a record and picks the float that starts at the byte offset, so 16 is the
    // highest usable one. The count of 22 includes the two status bytes. EXPECT is used because
    // ASSERT cannot leave a function that returns a value.
    float ram(int record, int offset)
    {
        exchange(tx, tool, frameFor("ReadRAM", quint16(record), 20));
        EXPECT_TRUE(tool.good());
        EXPECT_EQ(tool.byteCount(), 22);
        return tool.payloadFloat(offset);
    }

    void write(int address, const QByteArray &data)
    {
        exchange(tx, tool, frameFor("WriteEEPROM", quint16(address), quint8(data.size()), data));
        ASSERT_TRUE(tool.good());
    }

    tk4sim::Transmitter tx;
    ToolSide tool;
};

// Hand-computed for 1000 µS at 25 °C, 2 %/°C, at 20 °C: kappa = 900 µS, plus 0.5 µS leakage.
constexpr double G = 0.0009005;

// The factor at 20 °C is 1 + 0.02 * (20 - 25) = 0.9. Dividing G by it gives about 1000.56 µS and
// not 1000, because the leakage is compensated along with the liquid.
TEST_F(Measurement, RecordsFollowTheLiquid)
{
    EXPECT_NEAR(ram(1, 12), 1110.4942, 1e-3);   // R
    EXPECT_NEAR(ram(2, 8), 20.0, 1e-6);         // T
    EXPECT_NEAR(ram(3, 4), G, G * 1e-6);        // 1/R
    EXPECT_NEAR(ram(3, 8), G, G * 1e-6);        // K = 1, no zero calibration
    EXPECT_NEAR(ram(3, 12), G / 0.9, G * 1e-6); // compensated to 25 °C
    EXPECT_NEAR(ram(9, 8), 1.0, 0.0);           // probe constant in use
    EXPECT_NEAR(ram(9, 16), G / 0.9, G * 1e-6);
}

TEST_F(Measurement, ProbeConstantTakesEffectAtReset)
{
    write(1132, floatBytes(2.0f));
    // The EEPROM already holds 2.0, but the constant in use is still 1.0, and so are the values
    // derived from it until Reset.
    EXPECT_EQ(ram(9, 8), 1.0f);
    EXPECT_NEAR(ram(3, 8), G, G * 1e-6);
    exchange(tx, tool, frameFor("Reset", 0, 0));
    ASSERT_TRUE(tool.good());
    EXPECT_EQ(ram(9, 8), 2.0f);
    EXPECT_NEAR(ram(3, 8), 2 * G, G * 1e-6);
    EXPECT_NEAR(ram(9, 16), 2 * G / 0.9, G * 1e-6);
    EXPECT_NEAR(ram(3, 4), G, G * 1e-6); // 1/R stays what the electrodes see
}

TEST_F(Measurement, ZeroCalibrationIsSubtractedAtOnce)
{
    write(1584, floatBytes(0.5e-6f).repeated(4));
    // 900.5 µS less the stored 0.5 µS is 900 µS, and 900 / 0.9 gives the 1000 µS of the liquid.
    // Record 9 keeps the unsubtracted value, so a repeated calibration would not measure its own
    // correction.
    EXPECT_NEAR(ram(3, 8), 0.0009, G * 1e-6);
    EXPECT_NEAR(ram(3, 12), 0.001, G * 1e-6);
    EXPECT_NEAR(ram(9, 16), G / 0.9, G * 1e-6); // the value the calibration measures
}

TEST_F(Measurement, CompensationFollowsCoefficientAndSwitch)
{
    write(92, floatBytes(4.0f));
    // 4 %/°C over -5 °C gives the factor 1 - 0.2 = 0.8; a coefficient of 0 below gives 1 and
    // leaves G as it is.
    EXPECT_NEAR(ram(3, 12), G / 0.8, G * 1e-6);
    write(92, floatBytes(0.0f));
    EXPECT_NEAR(ram(3, 12), G, G * 1e-6);
    // The coefficient is restored first, so that the uncompensated result below can come from the
    // switch alone.
    write(92, floatBytes(2.0f));
    write(113, bytes("60")); // bit 5: compensation off
    EXPECT_NEAR(ram(3, 12), G, G * 1e-6);
    EXPECT_NEAR(ram(9, 16), G, G * 1e-6);
}

TEST_F(Measurement, OutOfTheLiquidOnlyTheZeroErrorRemains)
{
    tx.setOutOfLiquid(true);
    // Leakage of 0.5 µS is all that conducts, and 1 / 0.5e-6 is 2 megohms. The reading below is
    // 0.5e-6 / 0.9 = 5.5556e-7, as the temperature is still 20 °C.
    EXPECT_NEAR(ram(1, 12), 2.0e6, 1.0);
    const float zeroError = ram(9, 16);
    EXPECT_NEAR(zeroError, 5.5556e-7, 1e-10);
    // Storing what was measured takes the error out of the value before compensation.
    write(1584, floatBytes(float(0.5e-6)).repeated(4));
    EXPECT_NEAR(ram(3, 8), 0.0, 1e-12);
}

TEST_F(Measurement, StopFreezesTheValuesUntilContinueOrReset)
{
    // With noise on, two equal readings prove the freeze; without it they would be equal anyway.
    tx.setNoiseEnabled(true);
    EXPECT_NE(ram(3, 8), ram(3, 8)); // noise: every reading is fresh

    for (const char *release : {"Continue", "Reset"}) {
        exchange(tx, tool, frameFor("Stop", 0, 0));
        ASSERT_TRUE(tool.good());
        EXPECT_TRUE(tx.isStopped());
        const float frozen = ram(3, 8);
        tx.setLiquidConductivity(2e-3);
        EXPECT_EQ(ram(3, 8), frozen);
        EXPECT_EQ(ram(3, 8), frozen);
        exchange(tx, tool, frameFor(release, 0, 0));
        ASSERT_TRUE(tool.good());
        EXPECT_FALSE(tx.isStopped());
        // The new liquid gives 0.0018005, and the tolerance of 2e-6 leaves room for noise while
        // excluding the frozen value near 0.0009.
        EXPECT_NEAR(ram(3, 8), 2 * 0.9e-3 + 0.5e-6, 2e-6) << release;
        // Back to the first liquid, so that the second round again has a change to hide and then
        // reveal.
        tx.setLiquidConductivity(1e-3);
    }
}

TEST(EepromImage, SavesAndLoadsTheWholeImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.bin");
    tk4sim::Transmitter a;
    // Both changes differ from the factory image, so an image that was never loaded could not
    // match. Cell 2047 is the last one and would expose a truncated file.
    a.setEeprom(2047, 0x42);
    a.setEepromFloat(92, 1.5f);
    ASSERT_TRUE(a.saveEepromImage(path));
    EXPECT_EQ(QFile(path).size(), 2048);

    tk4sim::Transmitter b;
    ASSERT_TRUE(b.loadEepromImage(path));
    EXPECT_EQ(b.eepromImage(), a.eepromImage());
    EXPECT_EQ(b.eeprom(2047), 0x42);

    QFile shortFile(dir.filePath("short.bin"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(2047, 0));
    // Closing flushes the buffered bytes, so the load meets a file of 2047 bytes, one too few.
    shortFile.close();
    QString why;
    tk4sim::Transmitter c;
    EXPECT_FALSE(c.loadEepromImage(shortFile.fileName(), &why));
    EXPECT_FALSE(why.isEmpty());
    // A failed load must leave the memory as it was, here still the factory image of a new
    // transmitter.
    EXPECT_EQ(c.eepromImage(), tk4sim::Transmitter::factoryImage());
    EXPECT_FALSE(c.loadEepromImage(dir.filePath("missing.bin")));
}

} // namespace
