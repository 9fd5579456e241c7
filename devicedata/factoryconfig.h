// The factory configuration that every configuration write puts back into the transmitter:
// constants the same for every TK4, the setup of the chosen temperature sensor and, for the
// platinum and nickel sensors, the polynomial that turns the sensor's resistance into its
// temperature.
#pragma once

#include "devicefloat.h"
#include "writedata.h"

#include <QtGlobal>

#include <array>

namespace tk4 {

// Sensor index, as the items of the sensor choice: Pt1000, Pt100, NTC3k0, Ni1000(6180),
// Ni5000(6180).
inline constexpr int SensorNtc3k0 = 2;
inline constexpr int SensorCount = 5;

struct FactoryConfigRecord
{
    std::array<quint16, 12> words{};     // cells 0 to 23, high byte first
    std::array<quint8, 4> cells24{};     // 24 to 27
    std::array<quint8, 4> cells96{};     // 96 to 99
    std::array<quint8, 6> sensorSetup{}; // 100 to 105
    std::array<quint8, 6> cells106{};    // 106 to 111
    std::array<quint8, 4> cells112{};    // 112 to 115 (113: the compensation switch)
    quint8 cell1127 = 0;
    std::array<float, 2> cells448{}; // each sent twice, 448 to 463
};

// With mode 1 fills the record for the sensor `sensorIndex` (a sensor outside 0 to 4 keeps
// the previous sensor setup); any other mode leaves it as it is.
void PrepareDefaults(FactoryConfigRecord &config, quint16 mode, int sensorIndex);

// Coefficients c4, c3, c2, c1, c0 of t = c0 + c1 R + ... + c4 R^4 (R in ohm, t in °C), in the
// order they are stored from cell 172; all zero for NTC3k0, which has none.
std::array<float, 5> sensorPolynomial(int sensorIndex);

// Where WriteDefaults sends its writes, each one "WriteEEPROM" exchange.
class EepromWriter
{
public:
    virtual ~EepromWriter() = default;
    // One write of `data` at `address`; false when the exchange failed.
    virtual bool writeEeprom(quint16 address, const WriteData &data) = 0;
    // A pause that lets the transmitter finish programming its EEPROM.
    virtual void pause(int ms) = 0;
};

// Writes the record and the sensor's constants in the fixed order of the factory writer,
// stopping at the first failed write, so that a failure is never followed by a later write
// that would hide it.
void WriteDefaults(const FactoryConfigRecord &config, int sensorIndex, EepromWriter &writer);

} // namespace tk4
