// The comparison of a file with a transmitter: equal singles by their bits (+0 and -0 alike),
// texts exactly, groups that could not be read on one side.
#include "configcompare.h"

#include <bit>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

using tk4::CompareState;
using tk4::ConfigGroup;
using tk4::TransmitterConfiguration;

// The configuration both sides start from. Each test changes one copy, so a differing row comes
// from that change alone. The EEPROM image is left unset.
TransmitterConfiguration sample()
{
    TransmitterConfiguration c;
    c.configuration.set({0.0001f, 0.002f, false, 0});
    c.polarization.set({false});
    c.probeConstant.set({0.5f, 0.5f});
    c.liquidCoefficient.set({2.0f});
    c.comparator.set({true, true, 0.0015f, 0.0014f, 5, 5});
    c.zeroCalibration.set({{0.0f, 0.0f, 0.0f, 0.0f}});
    c.note.set({QStringLiteral("Kotelna")});
    return c;
}

struct Row
{
    std::string setting, file, transmitter;
    CompareState state;
};

// Drops the equal rows and keeps the others in the order the comparison gave them, as the table
// test compares by position. Texts become std::string so that a failed expectation prints them
// readably.
std::vector<Row> differing(const QList<tk4::CompareRow> &rows)
{
    std::vector<Row> out;
    for (const auto &r : rows) {
        if (r.state != CompareState::Equal)
            out.push_back({r.setting.toStdString(), r.fileText.toStdString(),
                           r.transmitterText.toStdString(), r.state});
    }
    return out;
}

TEST(Compare, SameConfigurationHasEveryRowEqual)
{
    const auto rows = tk4::compareConfigurations(sample(), sample());
    // 4 configuration, 1 polarization, 2 probe constant, 1 coefficient, 6 comparator,
    // 4 zero calibration cells, 1 note.
    EXPECT_EQ(rows.size(), 19);
    EXPECT_TRUE(differing(rows).empty());
    // The range start comes first and its end second: 0.002 S is shown as 2000 µS.
    EXPECT_EQ(rows[0].setting, "Počátek měřicího rozsahu QL");
    EXPECT_EQ(rows[1].fileText, "2000 µS");
}

// The changes go to the transmitter's side only; the file's side is sample() throughout. In an
// expected row the file's text therefore comes first and the changed one second.
TEST(Compare, TableOfChanges)
{
    // The single just above 0.002f: 3B03126F becomes 3B031270. Both print as 2000 µS, so without
    // the bits the row would show two identical texts as different.
    const float nextAbove = std::nextafter(0.002f, 1.0f);
    const struct
    {
        const char *what;
        // Generic lambdas fit here because the signature fixes their auto & to
        // TransmitterConfiguration. An empty expected list, as for minus zero, means that the
        // change must give no differing row.
        std::function<void(TransmitterConfiguration &)> change;
        std::vector<Row> expected;
    } cases[] = {
        {"the next single: same digits, bits shown",
         [&](auto &t) { t.configuration.value->rangeEndS = nextAbove; },
         {{"Konec měřicího rozsahu QH", "2000 µS [3B03126F]", "2000 µS [3B031270]",
           CompareState::Different}}},
        {"minus zero is zero", [](auto &t) { t.zeroCalibration.value->cellsS[2] = -0.0f; }, {}},
        {"a zero calibration cell",
         [](auto &t) { t.zeroCalibration.value->cellsS[1] = 1e-6f; },
         {{"Kalibrace nuly (buňka 1588)", "0 µS", "1 µS", CompareState::Different}}},
        {"a trailing space in the note",
         [](auto &t) { t.note.value->text += ' '; },
         {{"Uživatelská poznámka", "Kotelna", "Kotelna ", CompareState::Different}}},
        {"the case of the note",
         [](auto &t) { t.note.value->text = "kotelna"; },
         {{"Uživatelská poznámka", "Kotelna", "kotelna", CompareState::Different}}},
        {"the sensor",
         [](auto &t) { t.configuration.value->sensor = 4; },
         {{"Teplotní čidlo", "Pt1000", "Ni5000(6180)", CompareState::Different}}},
        {"the compensation",
         [](auto &t) { t.configuration.value->compensationOff = true; },
         {{"Teplotní kompenzace", "zapnuta", "vypnuta", CompareState::Different}}},
        {"a delay",
         [](auto &t) { t.comparator.value->setting.offDelayS = 6; },
         {{"Zpoždění rozepnutí", "5 s", "6 s", CompareState::Different}}},
        {"the probe constant in use",
         [](auto &t) { t.probeConstant.value->inUse = 1.0f; },
         {{"Konstanta sondy K_sondy (v provozu)", "0.5", "1", CompareState::Different}}},
        {"no switching output",
         [](auto &t) {
             // With fitted false, the output's own row is Different, while the five settings
             // depending on it are Missing on the transmitter's side: six rows, although the zeros
             // given here are values too.
             t.comparator.set({false, false, 0, 0, 0, 0});
         },
         {{"Spínací výstup", "osazen", "není osazen", CompareState::Different},
          {"Mezní komparátor", "zapnut", "chybí", CompareState::Missing},
          {"Mez sepnutí", "1500 µS", "chybí", CompareState::Missing},
          {"Mez rozepnutí", "1400 µS", "chybí", CompareState::Missing},
          {"Zpoždění sepnutí", "5 s", "chybí", CompareState::Missing},
          {"Zpoždění rozepnutí", "5 s", "chybí", CompareState::Missing}}},
        {"a group not read",
         [](auto &t) {
             // Of the three strings only the last, the problem's text, appears in the row. The
             // file's side then says that the group was read instead of showing its value.
             t.liquidCoefficient.fail({"timeout", "ReadEEPROM 92", "bez odpovědi"});
         },
         {{"Teplotní koeficient kapaliny", "přečteno", "nepřečteno: bez odpovědi",
           CompareState::Missing}}},
    };
    for (const auto &c : cases) {
        // A new copy for each case; changes kept from an earlier one would add rows to the later
        // ones.
        TransmitterConfiguration transmitter = sample();
        c.change(transmitter);
        const auto rows = differing(tk4::compareConfigurations(sample(), transmitter));
        // An assertion, since the loop below indexes the expected rows by the positions found. A
        // wrong count ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(rows.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].setting, c.expected[i].setting) << c.what;
            EXPECT_EQ(rows[i].file, c.expected[i].file) << c.what;
            EXPECT_EQ(rows[i].transmitter, c.expected[i].transmitter) << c.what;
            EXPECT_EQ(rows[i].state, c.expected[i].state) << c.what;
        }
    }
}

TEST(Compare, GroupOnlyOnOneSide)
{
    TransmitterConfiguration file = sample();
    // An empty group, unlike one marked with fail(): its text is "chybí", not "nepřečteno" with a
    // reason.
    file.note = {};
    const auto rows = tk4::compareConfigurations(file, sample());
    ASSERT_EQ(differing(rows).size(), 1u);
    EXPECT_EQ(differing(rows)[0].file, "chybí");
    EXPECT_EQ(differing(rows)[0].setting, "Uživatelská poznámka");

    // Absent on both sides: no row at all.
    TransmitterConfiguration transmitter = sample();
    transmitter.note = {};
    // 19 rows less the one of the note.
    EXPECT_EQ(tk4::compareConfigurations(file, transmitter).size(), 18);
}

TEST(Compare, EqualSinglesAreEqualBitPatterns)
{
    // The exception to the comparison by bits: 00000000 and 80000000 count as the same number.
    EXPECT_TRUE(tk4::sameSingle(0.0f, -0.0f));
    EXPECT_TRUE(tk4::sameSingle(0.1f, 0.1f));
    EXPECT_FALSE(tk4::sameSingle(0.1f, std::nextafter(0.1f, 1.0f)));
    EXPECT_FALSE(tk4::sameSingle(1e-45f, 0.0f)); // the smallest subnormal is not zero
    // A quiet NaN, which == finds unequal even to itself; comparing the bits makes it equal.
    const float nan = std::bit_cast<float>(0x7FC00000u);
    EXPECT_TRUE(tk4::sameSingle(nan, nan)); // the same pattern, whatever == says
    // 1.25 is 1.01 in binary times 2^0: the biased exponent 127 and the fraction bits 01 give
    // 3FA00000.
    EXPECT_EQ(tk4::singleBits(1.25f), "3FA00000");
}

} // namespace
