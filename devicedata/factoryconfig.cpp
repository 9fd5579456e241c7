/*
 * Fills the factory record and sends it to the EEPROM block by block. PrepareDefaults has to fill
 * the record before WriteDefaults sends it, and both need the same sensorIndex: the record holds
 * only the sensor's setup bytes, while its polynomial and kind are chosen during the write.
 * WriteDefaults returns nothing, so a caller learns of a failed write from its EepromWriter.
 */
#include "factoryconfig.h"

#include "memorymap.h"

#include <bit>
#include <cstdint>

namespace tk4 {

namespace {

constexpr std::array<std::array<quint8, 6>, SensorCount> SensorSetups = {{
    {124, 255, 160, 28, 5, 0}, // Pt1000
    {124, 255, 160, 34, 4, 0}, // Pt100
    {124, 255, 144, 16, 4, 0}, // NTC3k0
    {124, 255, 160, 28, 5, 0}, // Ni1000(6180)
    {124, 255, 144, 16, 4, 0}, // Ni5000(6180)
}};

// IEEE patterns of c4 .. c0, kept as bits so that what is written never depends on how a
// compiler reads a decimal literal (each shortest decimal form gives the same bits back).
constexpr std::array<std::array<std::uint32_t, 5>, SensorCount> Polynomials = {{
    {0x2A8360A8, 0xAFBB3E64, 0x371D718D, 0x3E72E47A, 0xC376C6DC}, // Pt1000
    {0x3264D4E9, 0xB6BB51AD, 0x3AF4F8F9, 0x401325B9, 0xC3745B9E}, // Pt100
    {0, 0, 0, 0, 0},                                              // NTC3k0: none
    {0xAC9CB12D, 0x3302CA8A, 0xB8D94ADC, 0x3EA1B70D, 0xC36E3BC4}, // Ni1000(6180)
    {0xA8005CB7, 0x2F85EE1D, 0xB68B1135, 0x3D815F3F, 0xC36E3BC4}, // Ni5000(6180)
}};

bool validSensor(int index)
{
    return index >= 0 && index < SensorCount;
}

template <std::size_t N> WriteData bytesOf(const std::array<quint8, N> &bytes)
{
    WriteData d;
    for (quint8 b : bytes)
        d.appendByte(b);
    return d;
}

WriteData floatsOf(std::initializer_list<float> values)
{
    WriteData d;
    for (float v : values)
        d.appendFloat(v);
    return d;
}

} // namespace

void PrepareDefaults(FactoryConfigRecord &c, quint16 mode, int sensorIndex)
{
    if (mode != 1)
        return;
    c.words = {0x8123, 0x0200, 0x8002, 0x0004, 0x0515, 0x8311,
               0x0016, 0x8317, 0x0000, 0x0000, 0x0000, 0x0000};
    c.cells24 = {22, 86, 0, 0};
    c.cells96 = {236, 3, 255, 3};
    if (validSensor(sensorIndex))
        c.sensorSetup = SensorSetups[sensorIndex];
    c.cells106 = {124, 253, 130, 9, 0, 0};
    // Cell 113 gets 64, which is bit 6 alone. Bit 5 stays clear, so temperature compensation is
    // not switched off.
    c.cells112 = {24, 64, 0, 0};
    c.cell1127 = 20;
    c.cells448 = {500000.0f, -0.01f};
}

std::array<float, 5> sensorPolynomial(int sensorIndex)
{
    std::array<float, 5> out{};
    // An index outside the table gives the same five zeros as NTC3k0, so the result alone does not
    // tell the two apart.
    if (!validSensor(sensorIndex))
        return out;
    for (int i = 0; i < 5; ++i)
        out[i] = std::bit_cast<float>(Polynomials[sensorIndex][i]);
    return out;
}

void WriteDefaults(const FactoryConfigRecord &c, int sensorIndex, EepromWriter &w)
{
    using namespace cells::eeprom;
    // The two word blocks are written first; the transmitter needs a moment after each.
    for (int block = 0; block < 2; ++block) {
        // Words 0 to 5 fill cells 0 to 11 and words 6 to 11 fill cells 12 to 23, two cells to a
        // word; hence the second address is 12.
        WriteData words;
        for (int i = 0; i < 6; ++i)
            words.appendWord(c.words[6 * block + i]);
        const bool ok = w.writeEeprom(block == 0 ? FactoryWords : FactoryWords2, words);
        // The pause comes before the result is looked at, so it follows a failed write too.
        w.pause(100);
        if (!ok)
            return;
    }
    if (!w.writeEeprom(FactoryBytes24, bytesOf(c.cells24)))
        return;
    if (!w.writeEeprom(FactoryBytes96, bytesOf(c.cells96)))
        return;
    WriteData setup = bytesOf(c.sensorSetup);
    setup.appendBytes(bytesOf(c.cells106).bytes());
    if (!w.writeEeprom(SensorSetup, setup))
        return;
    if (!w.writeEeprom(FactoryBytes112, bytesOf(c.cells112)))
        return;
    if (!w.writeEeprom(FactoryByte1127, WriteData().appendByte(c.cell1127)))
        return;
    // The pair goes out twice, 16 bytes in all. Cells 448 to 455 are also used for polarization,
    // so values set there earlier are replaced.
    if (!w.writeEeprom(FactoryFloats448,
                       floatsOf({c.cells448[0], c.cells448[1], c.cells448[0], c.cells448[1]})))
        return;

    quint8 kind = 4; // NTC3k0: no polynomial
    if (sensorIndex != SensorNtc3k0) {
        if (!w.writeEeprom(PolynomialDegree, WriteData().appendByte(4)))
            return;
        const auto p = sensorPolynomial(sensorIndex);
        if (!w.writeEeprom(SensorPolynomial, floatsOf({p[0], p[1], p[2], p[3], p[4]})))
            return;
        kind = 1;
    }
    // Two bytes go out from cell 605, so the 0 lands in cell 606, the polarization switch, and
    // turns polarization off.
    w.writeEeprom(SensorKind, WriteData().appendByte(kind).appendByte(0));
}

} // namespace tk4
