// The transmitter's four-byte real number ("device float") and the staging of
// write data for request frames.
//
// A device float has the field layout of a Microsoft Binary Format single,
// sent most significant byte first:
//
//   byte 0  exponent D = IEEE biased exponent + 2
//   byte 1  bit 7 sign, bits 6..0 fraction bits 22..16
//   byte 2  fraction bits 15..8
//   byte 3  fraction bits 7..0
//
// The conversions only move bits: no arithmetic, no rounding.
#pragma once

#include <QtGlobal>

#include <array>

namespace tk4 {

using DeviceFloat = std::array<quint8, 4>;

// Four bytes in frame order for an IEEE single.
DeviceFloat singleToDeviceBytes(float value);

// The IEEE single for four bytes in frame order (bytes[0] is the exponent byte).
float DeviceToSingle(const quint8 *bytes);

// What the transmitter holds of a single. Held are zero (either sign) and the normal singles
// of IEEE exponent field 1 to 252, whose device exponent 3 to 254 fits its byte: magnitudes
// from 2^-126 (1.1754944e-38) up to 2^126 (8.5070592e37), exclusive. From 2^126 on the
// exponent has no room left and the value comes back as a quarter of itself. Below 2^-126 a
// number underflows: a subnormal single keeps fewer than 24 bits of its digits, and a typed
// number smaller still is a zero; neither is taken as a setting.
enum class DeviceFloatFit {
    Held,
    TooLarge, // magnitude 2^126 or more: comes back as a quarter
    TooSmall, // not zero, magnitude below 2^-126: underflow
    NotFinite // infinity or NaN
};
inline constexpr float DeviceFloatSmallest = 0x1p-126f; // the smallest non-zero magnitude held
inline constexpr float DeviceFloatLimit = 0x1p126f;     // the first magnitude not held
DeviceFloatFit deviceFloatFit(float value);
inline bool deviceFloatHolds(float value)
{
    return deviceFloatFit(value) == DeviceFloatFit::Held;
}

// Write data of the next request. Positions are 1-based as on the wire: position 1 is
// the first data byte of a write request and is held in TxData[0].
class TransmitStaging
{
public:
    static constexpr int TxDataSize = 25;

    std::array<quint8, TxDataSize> TxData{};
    // Result of the last SingleToDevice, in frame order.
    DeviceFloat DeviceFloatOut{};

    void SingleToDevice(float value);
    // Copies DeviceFloatOut to positions position..position+3. A position whose four
    // bytes do not all fit (outside 1..22) changes nothing.
    void stageDeviceFloat(quint8 position);
    // Word i (from 0) goes high byte first to positions 2i+1 and 2i+2; a word that does
    // not fit whole changes nothing.
    void stageWord(int index, quint16 word);
    // A single byte at a 1-based position; a position outside 1..25 changes nothing.
    void stageByte(int position, quint8 value);

    quint8 at(int position) const { return TxData.at(position - 1); }
};

} // namespace tk4
