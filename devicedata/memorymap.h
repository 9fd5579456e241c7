// The transmitter's memory cells that the tool reads or writes, by name. Addresses are
// decimal; floats are device floats (four bytes, see devicefloat.h), conductivities in
// siemens. Cells not named here belong to the transmitter alone.
#pragma once

#include <QtGlobal>

namespace tk4::cells {

// RAM records, read 20 bytes at a time with "ReadRAM" (payload offsets in the comments).
namespace ram {
inline constexpr quint16 Resistance = 1;   // 12..15 Rvod [ohm]
inline constexpr quint16 Temperature = 2;  // 8..11 liquid temperature [°C]
inline constexpr quint16 Conductance = 3;  // 4..7 1/Rvod, 8..11 before, 12..15 after compensation
inline constexpr quint16 ProbeRecord = 9;  // 8..11 probe constant in use, 16..19 conductivity
                                           // after compensation (probe constant only)
inline constexpr quint8 RecordLength = 20; // bytes read of each record
} // namespace ram

// EEPROM.
namespace eeprom {
// Factory configuration: twelve words, then four bytes.
inline constexpr quint16 FactoryWords = 0;             // 0..23
inline constexpr quint16 FactoryWords2 = 12;           // the second six words
inline constexpr quint16 FactoryBytes24 = 24;          // 24..27
inline constexpr quint16 LiquidCoefficient = 92;       // float, %/°C
inline constexpr quint16 FactoryBytes96 = 96;          // 96..99
inline constexpr quint16 SensorSetup = 100;            // 100..105 by sensor, 106..111 fixed
inline constexpr quint16 FactoryBytes112 = 112;        // 112..115
inline constexpr quint16 CompensationSwitch = 113;     // bit 5 set: temperature compensation off
inline constexpr quint16 PolarizationMode = 127;       // 2 with the compensation switched on
inline constexpr quint16 PolarizationParameters = 128; // three floats, 128..139
inline constexpr quint16 PolynomialDegree = 171;       // 4 for the platinum and nickel sensors
inline constexpr quint16 SensorPolynomial = 172;       // five floats c4..c0, 172..191
inline constexpr quint16 CalibrationPoints = 36;       // four floats F0..F3, never written
inline constexpr quint16 CalibrationLine = 52;         // floats P1, P2, from F0..F3 and the range
inline constexpr quint16 Range = 60;                   // floats QL, QH [S]
inline constexpr quint16 SensorType = 368;             // 0..4, the sensor choice
inline constexpr quint16 RangeLimits = 416;            // floats V1, V2, V3 [S]
inline constexpr quint16 FactoryFloats448 = 448;       // 448..463; 448..455 also polarization
inline constexpr quint16 UserNote = 512;               // 60 bytes, Windows-1250, space padded
inline constexpr quint16 SensorKind = 605;             // 605: 1 or 4 by sensor
inline constexpr quint16 PolarizationSwitch = 606;     // 1 on, anything else off
inline constexpr quint16 ComparatorLimits = 1040;      // floats on (1040), off (1044) [S]
inline constexpr quint16 ComparatorOffLimit = 1044;
inline constexpr quint16 ComparatorDelays = 1072;   // bytes on (1072), off (1073) [s]
inline constexpr quint16 ComparatorEnable = 1080;   // bit 0: comparator on
inline constexpr quint16 ComparatorPresence = 1084; // 1: the switching output is fitted
inline constexpr quint16 FactoryByte1127 = 1127;
inline constexpr quint16 ProbeConstant = 1132;   // float
inline constexpr quint16 ZeroCalibration = 1584; // the same float four times, 1584..1599
inline constexpr int Size = 2048;
} // namespace eeprom

} // namespace tk4::cells
