/*
 * Checks that factory defaults are written only in mode 1, and that the Pt100 coefficients turn
 * ohms into degrees Celsius.
 */
#include "factoryconfig.h"

#include <gtest/gtest.h>

namespace {

TEST(FactoryConfig, OnlyModeOneFillsTheRecord)
{
    tk4::FactoryConfigRecord config;
    // Mode 0 must leave the freshly constructed record at its zeros.
    tk4::PrepareDefaults(config, 0, 1);
    EXPECT_EQ(config.words[0], 0);
    EXPECT_EQ(config.cell1127, 0);
    tk4::PrepareDefaults(config, 1, 1);
    EXPECT_EQ(config.words[0], 0x8123);
    EXPECT_EQ(config.sensorSetup, (std::array<quint8, 6>{124, 255, 160, 34, 4, 0}));
    EXPECT_EQ(config.cell1127, 20);
    // A sensor outside the five keeps the setup it had.
    tk4::PrepareDefaults(config, 1, 9);
    EXPECT_EQ(config.sensorSetup, (std::array<quint8, 6>{124, 255, 160, 34, 4, 0}));
}

TEST(FactoryConfig, Pt100PolynomialGivesTheTemperatureOfItsResistance)
{
    const auto c = tk4::sensorPolynomial(1); // c4 first
    // The highest power comes first, so c[4] is the constant term; reversed indexing would break
    // both reference points, 100 and 138.5 ohms.
    auto t = [&](double r) {
        return c[4] + c[3] * r + c[2] * r * r + c[1] * r * r * r + c[0] * r * r * r * r;
    };
    EXPECT_NEAR(t(100.0), 0.0, 0.01);
    EXPECT_NEAR(t(138.5), 100.0, 0.01);
    EXPECT_EQ(tk4::sensorPolynomial(tk4::SensorNtc3k0), (std::array<float, 5>{}));
}

} // namespace
