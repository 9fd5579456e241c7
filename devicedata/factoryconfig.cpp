#include "factoryconfig.h"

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

// IEEE patterns of c4 .. c0; the shortest decimal forms would not all give these bits back.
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

template <std::size_t N> void stageBytes(TransmitStaging &s, const std::array<quint8, N> &bytes)
{
    for (std::size_t i = 0; i < N; ++i)
        s.PutByte(int(i) + 1, bytes[i]);
}

void stageFloats(TransmitStaging &s, std::initializer_list<float> values)
{
    quint8 position = 1;
    for (float v : values) {
        s.SingleToDevice(v);
        s.PutDeviceFloat(position);
        position += 4;
    }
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
    c.cells112 = {24, 64, 0, 0};
    c.cell1127 = 20;
    c.cells448 = {500000.0f, -0.01f};
}

std::array<float, 5> sensorPolynomial(int sensorIndex)
{
    std::array<float, 5> out{};
    if (!validSensor(sensorIndex))
        return out;
    for (int i = 0; i < 5; ++i)
        out[i] = std::bit_cast<float>(Polynomials[sensorIndex][i]);
    return out;
}

void WriteDefaults(const FactoryConfigRecord &c, int sensorIndex, EepromWriter &w)
{
    TransmitStaging &s = w.staging();

    // The two word blocks are written first; the transmitter needs a moment after each.
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 6; ++i)
            s.PutWord(i, c.words[6 * block + i]);
        const bool ok = w.writeEeprom(static_cast<quint16>(12 * block), 12);
        w.pause(100);
        if (!ok)
            return;
    }
    stageBytes(s, c.cells24);
    if (!w.writeEeprom(24, 4))
        return;
    stageBytes(s, c.cells96);
    if (!w.writeEeprom(96, 4))
        return;
    stageBytes(s, c.sensorSetup);
    for (int i = 0; i < 6; ++i)
        s.PutByte(7 + i, c.cells106[i]);
    if (!w.writeEeprom(100, 12))
        return;
    stageBytes(s, c.cells112);
    if (!w.writeEeprom(112, 4))
        return;
    s.PutByte(1, c.cell1127);
    if (!w.writeEeprom(1127, 1))
        return;
    stageFloats(s, {c.cells448[0], c.cells448[1], c.cells448[0], c.cells448[1]});
    if (!w.writeEeprom(448, 16))
        return;

    if (sensorIndex != SensorNtc3k0) {
        s.PutByte(1, 4);
        if (!w.writeEeprom(171, 1))
            return;
        const auto p = sensorPolynomial(sensorIndex);
        stageFloats(s, {p[0], p[1], p[2], p[3], p[4]});
        if (!w.writeEeprom(172, 20))
            return;
        s.PutByte(1, 1);
    } else {
        s.PutByte(1, 4);
    }
    s.PutByte(2, 0);
    w.writeEeprom(605, 2);
}

} // namespace tk4
