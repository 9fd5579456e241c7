/*
 * Repacks the bits of a single into the transmitter's four bytes and back with integer shifts, and
 * places bytes in the write data of a request. Staging a float takes two calls in order:
 * SingleToDevice leaves its result in DeviceFloatOut, and stageDeviceFloat copies from there
 * whatever the last conversion left. The stage methods overwrite TxData in place and keep no count
 * of the bytes staged.
 */
#include "devicefloat.h"

#include <bit>
#include <cstdint>

namespace tk4 {

DeviceFloat singleToDeviceBytes(float value)
{
    const auto pattern = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = pattern >> 31;
    const std::uint32_t exponent = (pattern >> 23) & 0xFFu;
    const std::uint32_t fraction = pattern & 0x7FFFFFu;

    // The device exponent is two above IEEE's. Exponent fields 253 to 255 have no room
    // left in one byte and go out unchanged; the transmitter then reads a quarter of
    // the value (an infinity or NaN comes back as 2^126 or so).
    const std::uint32_t deviceExponent =
        (exponent >= 1 && exponent <= 252) ? exponent + 2 : exponent;

    // -2.5f is 0xC0200000: exponent field 128, fraction 0x200000, so the bytes are 82 A0 00 00.
    return {static_cast<quint8>(deviceExponent),
            static_cast<quint8>((sign << 7) | (fraction >> 16)),
            static_cast<quint8>((fraction >> 8) & 0xFFu), static_cast<quint8>(fraction & 0xFFu)};
}

float DeviceToSingle(const quint8 *bytes)
{
    const std::uint32_t deviceExponent = bytes[0];
    // Exponent bytes 0 to 2 stay as they are: 0 must remain zero, and subtracting from 0 or 1
    // would wrap the unsigned value.
    const std::uint32_t exponent = deviceExponent > 2 ? deviceExponent - 2 : deviceExponent;
    const std::uint32_t sign = bytes[1] >> 7;
    const std::uint32_t fraction = (std::uint32_t(bytes[1] & 0x7Fu) << 16) |
                                   (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    return std::bit_cast<float>((sign << 31) | (exponent << 23) | fraction);
}

DeviceFloatFit deviceFloatFit(float value)
{
    const std::uint32_t exponent = (std::bit_cast<std::uint32_t>(value) >> 23) & 0xFFu;
    const std::uint32_t fraction = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFu;
    // Tested first, since 255 would also pass the test for TooLarge.
    if (exponent == 0xFFu)
        return DeviceFloatFit::NotFinite;
    if (exponent >= 253)
        return DeviceFloatFit::TooLarge;
    if (exponent == 0 && fraction != 0)
        return DeviceFloatFit::TooSmall;
    return DeviceFloatFit::Held;
}

void TransmitStaging::SingleToDevice(float value)
{
    DeviceFloatOut = singleToDeviceBytes(value);
}

void TransmitStaging::stageDeviceFloat(quint8 position)
{
    // The sum is an int, so a position near 255 cannot wrap past the check.
    if (position < 1 || position + 3 > TxDataSize)
        return;
    for (int k = 0; k < 4; ++k)
        TxData[position - 1 + k] = DeviceFloatOut[k];
}

void TransmitStaging::stageWord(int index, quint16 word)
{
    // Checked for the whole word, as stageByte alone would store half of it: index 12 needs
    // positions 25 and 26.
    if (index < 0 || 2 * index + 2 > TxDataSize)
        return;
    stageByte(2 * index + 1, static_cast<quint8>(word >> 8));
    stageByte(2 * index + 2, static_cast<quint8>(word & 0xFFu));
}

void TransmitStaging::stageByte(int position, quint8 value)
{
    if (position < 1 || position > TxDataSize)
        return;
    TxData[position - 1] = value;
}

} // namespace tk4
