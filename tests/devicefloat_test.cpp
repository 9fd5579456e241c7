/*
 * Checks the conversion between IEEE singles and the transmitter's four-byte floats, and the
 * staging of values in the transmit buffer. The device form puts the exponent first, then the sign
 * with the top seven mantissa bits, then the rest of the mantissa. Its exponent is two higher than
 * the IEEE field for fields 1 to 252, which leaves no room for 253 to 255. Staging works in two
 * steps: SingleToDevice converts and keeps the bytes, stageDeviceFloat places them at a position
 * counted from 1.
 */
#include "devicefloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using tk4::DeviceFloat;
using tk4::DeviceToSingle;
using tk4::singleToDeviceBytes;
using tk4::TransmitStaging;

namespace {

// Values are given and compared as bit patterns, since == on floats takes -0 for 0 and finds NaN
// unequal to itself.
float fromBits(std::uint32_t pattern)
{
    return std::bit_cast<float>(pattern);
}

std::uint32_t bitsOf(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

struct WorkedValue
{
    std::uint32_t ieee;
    DeviceFloat device;
};

// The transmitter's manual values, frame order.
const WorkedValue WorkedValues[] = {
    {0x3F800000, {0x81, 0x00, 0x00, 0x00}}, // 1.0
    {0xBF800000, {0x81, 0x80, 0x00, 0x00}}, // -1.0
    {0xC0200000, {0x82, 0xA0, 0x00, 0x00}}, // -2.5
    {0x3F000000, {0x80, 0x00, 0x00, 0x00}}, // 0.5
    {0x00000000, {0x00, 0x00, 0x00, 0x00}}, // 0.0
    {0x80000000, {0x00, 0x80, 0x00, 0x00}}, // -0.0
    {0x42C80000, {0x87, 0x48, 0x00, 0x00}}, // 100.0
    {0x447A0000, {0x8A, 0x7A, 0x00, 0x00}}, // 1000.0
    {0x48F42400, {0x93, 0x74, 0x24, 0x00}}, // 500000.0
    {0x49742400, {0x94, 0x74, 0x24, 0x00}}, // 1000000.0
    {0x3C23D70A, {0x7A, 0x23, 0xD7, 0x0A}}, // 0.01
    {0xBC23D70A, {0x7A, 0xA3, 0xD7, 0x0A}}, // -0.01
};

TEST(DeviceFloat, WorkedValuesBothWays)
{
    // Worked through for -2.5, 0xC0200000: the exponent field 0x80 becomes 0x82, the sign bit
    // joins the mantissa byte 0x20 to give 0xA0, and the rest is zero. Zero keeps its exponent
    // byte 0, without the two added.
    for (const auto &w : WorkedValues) {
        SCOPED_TRACE(testing::Message() << std::hex << w.ieee);
        EXPECT_EQ(singleToDeviceBytes(fromBits(w.ieee)), w.device);
        EXPECT_EQ(bitsOf(DeviceToSingle(w.device.data())), w.ieee);
    }
}

TEST(DeviceFloat, SmallValuesRoundTripBitForBit)
{
    // Exponent fields 0 to 252: subnormals, the smallest and largest such normals.
    for (std::uint32_t pattern :
         {0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7E7FFFFFu, 0xFE000001u}) {
        SCOPED_TRACE(testing::Message() << std::hex << pattern);
        // Exponent field 0 is sent as it is, so subnormals keep their mantissa; field 252 becomes
        // 0xFE, the last one that still comes back right.
        const DeviceFloat bytes = singleToDeviceBytes(fromBits(pattern));
        EXPECT_EQ(bitsOf(DeviceToSingle(bytes.data())), pattern);
    }
}

TEST(DeviceFloat, ExponentByteHasNoRoomAbove252)
{
    // Exponent field 252 becomes FE; 253 to 255 go out unchanged and decode two lower.
    EXPECT_EQ(singleToDeviceBytes(fromBits(0x7E000000))[0], 0xFE);
    EXPECT_EQ(singleToDeviceBytes(fromBits(0x7E800000))[0], 0xFD);
    const DeviceFloat big = singleToDeviceBytes(fromBits(0x7E800000)); // 2^126
    // Byte 0xFD decodes to field 251, and 251 - 127 = 124: the value returns as a quarter of what
    // was sent.
    EXPECT_EQ(DeviceToSingle(big.data()), 0x1p124f);
    const DeviceFloat inf = singleToDeviceBytes(fromBits(0xFF800000)); // -inf
    EXPECT_EQ(inf, (DeviceFloat{0xFF, 0x80, 0x00, 0x00}));
    // Infinity is not kept as such: byte 0xFF decodes to field 253, which is the ordinary number
    // 2^126.
    EXPECT_EQ(DeviceToSingle(inf.data()), -0x1p126f);
}

TEST(DeviceFloat, LowExponentBytesDecode)
{
    const quint8 one[] = {0x01, 0x00, 0x00, 0x00};
    const quint8 two[] = {0x02, 0x00, 0x00, 0x00};
    const quint8 three[] = {0x03, 0x00, 0x00, 0x00};
    // Bytes 1 and 2 are too small to have two taken off and are used as the exponent field
    // directly. Byte 3 is the first that is lowered, to 1, so bytes 1 and 3 give the same single.
    EXPECT_EQ(bitsOf(DeviceToSingle(one)), 0x00800000u);
    EXPECT_EQ(bitsOf(DeviceToSingle(two)), 0x01000000u);
    EXPECT_EQ(bitsOf(DeviceToSingle(three)), 0x00800000u);
}

// What the transmitter holds, at the edges worked out by hand: 2^126 = 0x7E800000 (exponent
// field 253) is the first magnitude whose device exponent has no room, and 1e38 (0x7E967699,
// field 253 too) comes back as 2.5e37; 2^-126 = 0x00800000 is the smallest normal single.
TEST(DeviceFloat, WhatTheTransmitterHolds)
{
    using tk4::DeviceFloatFit;
    // The patterns stand in pairs on either side of each limit. Subnormals count as TooSmall
    // although their bytes survive the conversion in the test above.
    const struct
    {
        std::uint32_t ieee;
        DeviceFloatFit fit;
    } cases[] = {
        {0x00000000, DeviceFloatFit::Held},      // 0
        {0x80000000, DeviceFloatFit::Held},      // -0
        {0x00800000, DeviceFloatFit::Held},      // 2^-126 = 1.1754944e-38
        {0x80800000, DeviceFloatFit::Held},      // -2^-126
        {0x7E7FFFFF, DeviceFloatFit::Held},      // (2 - 2^-23) x 2^125 = 8.5070587e37
        {0xFE7FFFFF, DeviceFloatFit::Held},      // its negative
        {0x3F800000, DeviceFloatFit::Held},      // 1
        {0x7E800000, DeviceFloatFit::TooLarge},  // 2^126 = 8.5070592e37
        {0x7E967699, DeviceFloatFit::TooLarge},  // 1e38
        {0xFF7FFFFF, DeviceFloatFit::TooLarge},  // -3.4028235e38
        {0x007FFFFF, DeviceFloatFit::TooSmall},  // the largest subnormal
        {0x00000001, DeviceFloatFit::TooSmall},  // 1.4e-45
        {0x80000001, DeviceFloatFit::TooSmall},  // -1.4e-45
        {0x7F800000, DeviceFloatFit::NotFinite}, // infinity
        {0x7FC00000, DeviceFloatFit::NotFinite}, // NaN
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tk4::deviceFloatFit(fromBits(c.ieee)), c.fit) << std::hex << c.ieee;
        // Held: the bytes sent decode to the same single.
        if (c.fit == DeviceFloatFit::Held) {
            EXPECT_EQ(bitsOf(DeviceToSingle(singleToDeviceBytes(fromBits(c.ieee)).data())), c.ieee)
                << std::hex << c.ieee;
        }
    }
    EXPECT_EQ(fromBits(0x7E800000), 0x1p126f);
    EXPECT_EQ(tk4::DeviceFloatLimit, 0x1p126f);
    EXPECT_EQ(tk4::DeviceFloatSmallest, fromBits(0x00800000));
    EXPECT_EQ(1e38f, fromBits(0x7E967699));
    // The same loss by a factor of four as for 2^126, here on a round decimal: 1e38 / 4 = 2.5e37.
    EXPECT_EQ(DeviceToSingle(singleToDeviceBytes(1e38f).data()), 2.5e37f);
}

TEST(TransmitStaging, DeviceFloatStagedOnlyWhereFourBytesFit)
{
    TransmitStaging s;
    // The filler shows which positions were written: 16 and 21, next to the two floats, must keep
    // it.
    s.TxData.fill(0xEE);
    s.SingleToDevice(-2.5f);
    s.stageDeviceFloat(17);
    // Position 22 is the last that fits, taking 22 to 25, the end of the buffer.
    s.stageDeviceFloat(22);
    EXPECT_EQ(s.at(16), 0xEE);
    EXPECT_EQ(s.at(17), 0x82);
    EXPECT_EQ(s.at(18), 0xA0);
    EXPECT_EQ(s.at(20), 0x00);
    EXPECT_EQ(s.at(21), 0xEE);
    EXPECT_EQ(s.at(22), 0x82);
    EXPECT_EQ(s.at(25), 0x00);

    const auto before = s.TxData;
    // Positions start at 1, so 0 is refused; 23 would need 26. With 253, adding 3 in eight bits
    // would wrap to 0 and seem to fit. A refused float leaves the buffer whole, with no part of it
    // written.
    for (int position : {0, 23, 253})
        s.stageDeviceFloat(static_cast<quint8>(position));
    EXPECT_EQ(s.TxData, before);
}

TEST(TransmitStaging, FloatBlockAndRepeatedPlacement)
{
    TransmitStaging s;
    s.SingleToDevice(1.0f);
    s.stageDeviceFloat(1);
    // The converted bytes stay until the next SingleToDevice, so one conversion may be placed
    // several times.
    s.stageDeviceFloat(5); // no new conversion: the same four bytes again
    s.SingleToDevice(100.0f);
    s.stageDeviceFloat(9);
    const quint8 expected[12] = {0x81, 0, 0, 0, 0x81, 0, 0, 0, 0x87, 0x48, 0, 0};
    for (int p = 1; p <= 12; ++p)
        EXPECT_EQ(s.at(p), expected[p - 1]) << "position " << p;
}

TEST(TransmitStaging, WordsHighByteFirst)
{
    TransmitStaging s;
    s.stageWord(0, 0x8123);
    // Words are counted from 0 but positions from 1: word n takes 2n + 1 and 2n + 2, so word 5
    // lands on 11 and 12.
    s.stageWord(5, 0x0A0B);
    EXPECT_EQ(s.at(1), 0x81);
    EXPECT_EQ(s.at(2), 0x23);
    EXPECT_EQ(s.at(11), 0x0A);
    EXPECT_EQ(s.at(12), 0x0B);
    const auto before = s.TxData;
    s.stageWord(12, 0xFFFF); // positions 25 and 26: does not fit whole
    s.stageByte(26, 0xFF);
    EXPECT_EQ(s.TxData, before);
}

} // namespace
