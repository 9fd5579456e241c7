// The decoding of frames, as a table: a request, an answer, and the meaning the monitor shows.
// Device floats written out: 1.25 = 81 20 00 00, 1000 = 8A 7A 00 00, 25 = 85 48 00 00,
// 0.002 = 78 03 12 6F, 0.001 = 77 03 12 6F, 0.0005 = 76 03 12 6F, 0.00025 = 75 03 12 6F.
#include "framedecoding.h"
#include "monitortest.h"

#include <gtest/gtest.h>

namespace {

// The first byte is the exponent plus 129, the rest the mantissa without its leading 1. 1.25 is
// 1.25 * 2^0, so 81 and then 0.25 * 128 = 20 hex. These constants are built in the order they
// stand in and must stay above the table that uses them.
const QByteArray F1_25 = bytes({0x81, 0x20, 0x00, 0x00});
// 1000 = 1.953125 * 2^9: the exponent byte is 129 + 9 = 138 = 8A, the next one 0.953125 * 128 =
// 122 = 7A.
const QByteArray F1000 = bytes({0x8A, 0x7A, 0x00, 0x00});
const QByteArray F25 = bytes({0x85, 0x48, 0x00, 0x00});
// 0.002 = 1.024 * 2^-9, so 129 - 9 = 120 = 78. The three values below are each half of the one
// before: the mantissa stays and the exponent byte drops by one.
const QByteArray F0_002 = bytes({0x78, 0x03, 0x12, 0x6F});
const QByteArray F0_001 = bytes({0x77, 0x03, 0x12, 0x6F});
const QByteArray F0_0005 = bytes({0x76, 0x03, 0x12, 0x6F});
const QByteArray F0_00025 = bytes({0x75, 0x03, 0x12, 0x6F});

// One row of the table: raw bytes as they pass on the line, and the whole text expected for them.
struct MeaningCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    // The whole frame, from the preamble to the check byte. Some rows cut it short or spoil a byte
    // on purpose.
    QByteArray request;
    QByteArray answer; // empty: no answer
    // In UTF-8, compared in full, so spaces, arrows and units count as well.
    const char *meaning;
};

// GoogleTest finds this function through the type's namespace and prints the name on a failure.
// Without it the message would show the bytes of the struct.
void PrintTo(const MeaningCase &c, std::ostream *os)
{
    *os << c.name;
}

// EEPROM addresses go high byte first: 04 6C is 4 * 256 + 108 = 1132. payloadWith sets floats at
// the given offsets. What a write carries is shown before the arrow, and what a read brings back
// after it. Conductivities arrive in S and are shown in µS, so 0.001 reads 1000. A read that
// starts inside a float, such as 1133/2, names no value.
const MeaningCase MeaningCases[] = {
    {"Resistance", requestFrame(111, bytes({1, 20})),
     answerFrame(111, payloadWith(20, {{12, F1000}})),
     "ReadRAM(111) 1/20 → stav 00 00: Rvod = 1000 Ω"},
    {"Temperature", requestFrame(111, bytes({2, 20})),
     answerFrame(111, payloadWith(20, {{8, F25}})),
     "ReadRAM(111) 2/20 → stav 00 00: teplota = 25 °C"},
    {"Conductances", requestFrame(111, bytes({3, 20})),
     answerFrame(111, payloadWith(20, {{4, F0_001}, {8, F0_0005}, {12, F0_00025}})),
     "ReadRAM(111) 3/20 → stav 00 00: 1/Rvod = 1000 µS; vodivost před kompenzací = 500 µS; "
     "vodivost po kompenzaci = 250 µS"},
    {"ProbeRecord", requestFrame(111, bytes({9, 20})),
     answerFrame(111, payloadWith(20, {{8, F1_25}, {16, F0_001}})),
     "ReadRAM(111) 9/20 → stav 00 00: konstanta sondy = 1.25; vodivost (jen konstanta sondy) = "
     "1000 µS"},
    {"ProbeConstantRead", requestFrame(113, bytes({0x04, 0x6C, 4})), answerFrame(113, F1_25),
     "ReadEEPROM(113) 1132/4 → stav 00 00: konstanta sondy = 1.25"},
    {"ProbeConstantWrite", requestFrame(114, bytes({0x04, 0x6C, 4}) + F1_25),
     answerFrame(114, F1_25),
     "WriteEEPROM(114) 1132/4: konstanta sondy = 1.25 → stav 00 00"},
    {"StatusBytes", requestFrame(113, bytes({0x04, 0x6C, 4})), answerFrame(113, F1_25, 0x40, 0x81),
     "ReadEEPROM(113) 1132/4 → stav 40 81: konstanta sondy = 1.25"},
    {"Range", requestFrame(113, bytes({0, 60, 8})),
     answerFrame(113, bytes({0, 0, 0, 0}) + F0_002),
     "ReadEEPROM(113) 60/8 → stav 00 00: začátek rozsahu = 0 µS; konec rozsahu = 2000 µS"},
    // "Nádrž B, sonda " in Windows-1250: á E1, ž 9E.
    {"NotePart", requestFrame(113, bytes({0x02, 0x00, 15})),
     answerFrame(113, bytes({'N', 0xE1, 'd', 'r', 0x9E, ' ', 'B', ',', ' ', 's', 'o', 'n', 'd',
                             'a', ' '})),
     "ReadEEPROM(113) 512/15 → stav 00 00: poznámka 512–526 = \"Nádrž B, sonda \""},
    {"NoteLastPartWritten",
     requestFrame(114, bytes({0x02, 0x28, 20}) + QByteArray("tank 2") + QByteArray(14, ' ')),
     answerFrame(114), "WriteEEPROM(114) 552/20: poznámka 552–571 = \"tank 2              \" → "
                       "stav 00 00"},
    {"Comparator", requestFrame(113, bytes({0x04, 0x38, 8})),
     answerFrame(113, bytes({1, 0, 0, 0, 1, 0, 0, 0})),
     "ReadEEPROM(113) 1080/8 → stav 00 00: komparátor = zapnut; spínací výstup = osazen"},
    {"ComparatorAbsent", requestFrame(113, bytes({0x04, 0x3C, 1})), answerFrame(113, bytes({0})),
     "ReadEEPROM(113) 1084/1 → stav 00 00: spínací výstup = chybí"},
    {"ComparatorDelays", requestFrame(114, bytes({0x04, 0x30, 4, 5, 6, 0, 0})), answerFrame(114),
     "WriteEEPROM(114) 1072/4: zpoždění sepnutí = 5 s; zpoždění rozepnutí = 6 s → stav 00 00"},
    {"ComparatorOnLimit", requestFrame(114, bytes({0x04, 0x10, 4}) + F0_001), answerFrame(114),
     "WriteEEPROM(114) 1040/4: mez sepnutí komparátoru = 1000 µS → stav 00 00"},
    {"PolarizationOn", requestFrame(114, bytes({0x02, 0x5E, 1, 1})), answerFrame(114),
     "WriteEEPROM(114) 606/1: kompenzace polarizace = zapnuta → stav 00 00"},
    {"PolarizationOff", requestFrame(113, bytes({0x02, 0x5E, 1})), answerFrame(113, bytes({7})),
     "ReadEEPROM(113) 606/1 → stav 00 00: kompenzace polarizace = vypnuta"},
    {"CompensationOff", requestFrame(113, bytes({0, 113, 1})), answerFrame(113, bytes({0x60})),
     "ReadEEPROM(113) 113/1 → stav 00 00: teplotní kompenzace = vypnuta"},
    {"FactoryBytes112", requestFrame(114, bytes({0, 112, 4, 0x18, 0x40, 0, 0})), answerFrame(114),
     "WriteEEPROM(114) 112/4: tovární bajty 112–115 = 18 40 00 00; teplotní kompenzace = "
     "zapnuta → stav 00 00"},
    {"Sensor", requestFrame(114, bytes({0x01, 0x70, 1, 1})), answerFrame(114),
     "WriteEEPROM(114) 368/1: čidlo = Pt100 → stav 00 00"},
    {"UnknownSensor", requestFrame(113, bytes({0x01, 0x70, 1})), answerFrame(113, bytes({9})),
     "ReadEEPROM(113) 368/1 → stav 00 00: čidlo = 9 (neznámé)"},
    {"FactoryWords",
     requestFrame(114, bytes({0, 0, 12, 0x81, 0x23, 0x02, 0x00, 0x80, 0x02, 0x00, 0x04, 0x05,
                              0x15, 0x83, 0x11})),
     answerFrame(114),
     "WriteEEPROM(114) 0/12: tovární slova 1–6 = 8123 0200 8002 0004 0515 8311 → stav 00 00"},
    {"CellOutsideTheWindow", requestFrame(113, bytes({0x04, 0x6D, 2})),
     answerFrame(113, bytes({0x20, 0})), "ReadEEPROM(113) 1133/2 → stav 00 00"},
    {"Stop", requestFrame(115), answerFrame(115), "Stop(115) → stav 00 00"},
    {"ResetUnanswered", requestFrame(118), {}, "Reset(118)"},
    // 124 and 125 are two commands each, told apart by their data.
    {"ReadEEPROM2", requestFrame(124, bytes({0x01, 0x00, 4})), {}, "ReadEEPROM2(124) 256/4"},
    {"WriteCalRC", requestFrame(124, bytes({0x12, 0x34})), {}, "WriteCalRC(124) = 12 34"},
    {"Kalibr_RC", requestFrame(125, bytes({0xAB, 0xCD})), {}, "Kalibr_RC(125) = AB CD"},
    {"WriteRange", requestFrame(110, bytes({2})), {}, "Write_range(110) = 02"},
    {"RequestBadCheck", requestFrame(111, bytes({1, 20})).chopped(1) + char(0x00), {},
     "ReadRAM(111) 1/20 [chybný kontrolní bajt]"},
    {"RequestCut", requestFrame(111, bytes({1, 20})).left(14), {},
     "příkaz(111) [neúplný rámec (14 B)]"},
    {"AnswerCut", requestFrame(111, bytes({1, 20})), answerFrame(111, QByteArray(20, 0)).left(12),
     "ReadRAM(111) 1/20 → neúplná (12 B)"},
    {"AnswerBadCheck", requestFrame(113, bytes({0x04, 0x6C, 4})),
     answerFrame(113, F1_25).chopped(1) + char(0x55),
     "ReadEEPROM(113) 1132/4 → chybný kontrolní bajt"},
    {"AnswerOtherAddress", requestFrame(113, bytes({0x04, 0x6C, 4})),
     [] {
         QByteArray a = answerFrame(113, F1_25);
         // Five bytes of preamble and the delimiter take the indexes 0 to 5, and the address 6 to
         // 10.
         a[10] = char(0x35); // address byte 5
         // The check byte is the XOR of the frame's bytes, so taking out the old 34 and putting in
         // 35 keeps it right. Otherwise the row would end in the message about the check byte and
         // never get to the address.
         a[a.size() - 1] = char(quint8(a.back()) ^ 0x34 ^ 0x35);
         return a;
     }(),
     "ReadEEPROM(113) 1132/4 → cizí adresa"},
    {"AnswerBadDelimiter", requestFrame(115), frameOf(5, 0x87, 115, bytes({0, 0})),
     "Stop(115) → oddělovač 87"},
    {"AnswerTrailingByte", requestFrame(113, bytes({0x04, 0x6C, 4})),
     answerFrame(113, F1_25) + char(0x42),
     "ReadEEPROM(113) 1132/4 → stav 00 00: konstanta sondy = 1.25 (+1 B za koncem)"},
    // The first byte counts as preamble whatever its value: a UART garbles it often.
    {"GarbledFirstByte", requestFrame(115), char(0x7F) + answerFrame(115).mid(1),
     "Stop(115) → stav 00 00"},
    {"NoiseOnly", requestFrame(115), bytes({0xFF, 0xFF, 0xFF}),
     "Stop(115) → jen preambule (3 B)"},
};

// Holds no state: the decoding works on the row's bytes alone, and the class only ties the table
// to the test.
class Meaning : public testing::TestWithParam<MeaningCase>
{
};

TEST_P(Meaning, OfRequestAndAnswer)
{
    const MeaningCase &c = GetParam();
    const tk4::DecodedRequest request = tk4::decodeRequest(c.request);
    // A missing answer is passed as a null pointer, and the text then ends after the request
    // without an arrow. Bytes that arrived but make no frame go through decodeAnswer, as in
    // NoiseOnly.
    if (c.answer.isEmpty()) {
        EXPECT_EQ(tk4::frameMeaning(request, nullptr), QString::fromUtf8(c.meaning));
        return;
    }
    const tk4::DecodedAnswer answer = tk4::decodeAnswer(c.answer);
    EXPECT_EQ(tk4::frameMeaning(request, &answer), QString::fromUtf8(c.meaning));
}

// Names each test after its row, for example Frames/Meaning.OfRequestAndAnswer/Resistance. Without
// the lambda the rows would only be numbered, and the numbers would shift with every row added.
INSTANTIATE_TEST_SUITE_P(Frames, Meaning, testing::ValuesIn(MeaningCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks the decoded fields themselves, which the table sees only through the finished text.
TEST(FrameParts, OfAWriteRequest)
{
    const auto r = tk4::decodeRequest(requestFrame(114, bytes({0x04, 0x6C, 4}) + F1_25));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.command, tk4::Command::WriteEEPROM);
    EXPECT_EQ(r.number, 114);
    EXPECT_TRUE(r.hasAddress && r.hasCount);
    EXPECT_EQ(r.address, 1132);
    EXPECT_EQ(r.count, 4);
    // The address and the count are split off, so only the four bytes to be stored remain.
    EXPECT_EQ(r.data, F1_25);
}

TEST(FrameParts, OfAnAnswer)
{
    const QByteArray frame = answerFrame(113, F1_25, 0x40, 0x81);
    // Two more bytes after the check byte: the frame must still count as complete, and they must
    // not get into the payload.
    const auto a = tk4::decodeAnswer(frame + bytes({1, 2}));
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.command, 113);
    EXPECT_EQ(a.responseCode, 0x40);
    EXPECT_EQ(a.deviceStatus, 0x81);
    EXPECT_EQ(a.payload, F1_25);
    // Preamble 5, delimiter 1, address 5, command and count 2, two status bytes with the float 6,
    // check byte 1: 20 in all.
    EXPECT_EQ(a.frameLength, 5 + 1 + 5 + 2 + 6 + 1);
    EXPECT_EQ(a.trailing, 2);
    EXPECT_EQ(tk4::answerFrameLength(reinterpret_cast<const quint8 *>(frame.constData()),
                                     int(frame.size())),
              20);
    // One byte short gives -1 and not a shorter length, so a caller can tell an unfinished frame
    // from a whole one.
    EXPECT_EQ(tk4::answerFrameLength(reinterpret_cast<const quint8 *>(frame.constData()),
                                     int(frame.size()) - 1),
              -1);
}

TEST(FrameParts, Hex)
{
    // Capital letters, two digits for each byte and a space only between them, so 0A keeps its
    // zero.
    EXPECT_EQ(tk4::hexText(bytes({0xFF, 0x82, 0x0A})), QStringLiteral("FF 82 0A"));
    EXPECT_EQ(tk4::hexText(QByteArray()), QString());
}

} // namespace
