/*
 * Checks the conversions between numbers and text in both directions: general, fixed and
 * conductivity formatting, the correction of a typed decimal separator, and the parsing of reals
 * and integers. Most tests walk a table of cases and name the failing one through SCOPED_TRACE.
 * The tables pass the separator explicitly, so their expected texts do not hang on the system's
 * locale. Formatting and parsing are tested apart, and no state is shared between tests.
 */
#include "numbertext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const QChar Point = QLatin1Char('.');
const QChar Comma = QLatin1Char(',');
// U+066B is neither point nor comma, which makes it the case where UpravaFormatu has nothing to
// replace.
const QChar ArabicSeparator = QChar(0x066B);

struct GeneralCase
{
    double value;
    // Significant digits, not decimals: 123.456 with 7 digits stays "123.456", without padding
    // zeros.
    int digits;
    QChar separator;
    const char *text;
};

// The exponent form starts when the rounded value needs more integer digits than allowed, or falls
// below 0.0001. With 6 digits 123456 stays plain and 1234567 becomes "1.23457E6". Exponents carry
// no plus sign and no leading zeros. 0.125 is exact in binary, so "0.13" proves that ties go away
// from zero; rounding half to even would give "0.12".
const GeneralCase GeneralCases[] = {
    {1234567, 6, Point, "1.23457E6"},
    {0.00001, 6, Point, "1E-5"},
    {0, 6, Point, "0"},
    {1.0, 7, Point, "1"},
    {0.0001, 7, Point, "0.0001"},
    {0.000099999, 4, Point, "0.0001"}, // judged after rounding
    {0.000099999, 6, Point, "9.9999E-5"},
    {123.456, 7, Point, "123.456"},
    {123456, 6, Point, "123456"},
    {999999.5, 6, Point, "1E6"}, // the tie rounds up to seven digits
    {1e21, 6, Point, "1E21"},
    {-0.00001234, 6, Point, "-1.234E-5"},
    {-2.5, 7, Point, "-2.5"},
    {0.125, 2, Point, "0.13"},
    {-0.125, 2, Point, "-0.13"},
    {double(1.1f), 7, Point, "1.1"},
    {double(0.1f), 15, Point, "0.100000001490116"},
    {1234567, 6, Comma, "1,23457E6"},
    {0.5, 7, Comma, "0,5"},
    {std::numeric_limits<double>::quiet_NaN(), 6, Point, "NAN"},
    {std::numeric_limits<double>::infinity(), 6, Point, "INF"},
    {-std::numeric_limits<double>::infinity(), 6, Point, "-INF"},
};

TEST(NumberText, GeneralFormat)
{
    for (const GeneralCase &c : GeneralCases) {
        SCOPED_TRACE(testing::Message() << c.value << " N=" << c.digits);
        // As a std::string the result is compared with the table's text by content, not by
        // pointer.
        EXPECT_EQ(tk4::formatGeneral(c.value, c.digits, c.separator).toStdString(), c.text);
    }
}

struct FixedCase
{
    double value;
    // Limits the significant digits before the decimals are filled in: 1.23456789 with precision 3
    // becomes 1.23, and four decimals then pad it to "1.2300".
    int precision;
    int decimals;
    QChar separator;
    const char *text;
};

// Unlike the general format, the choice between plain and exponent form is made before rounding.
// 999999.6 has six integer digits and so stays fixed as "1000000", while formatGeneral turns
// 999999.5 into "1E6".
const FixedCase FixedCases[] = {
    {1000, 6, 0, Point, "1000"},
    {999.96, 7, 1, Point, "1000.0"},
    {123.4, 7, 1, Point, "123.4"},
    {99.996, 8, 2, Point, "100.00"},
    {5, 8, 2, Point, "5.00"},
    {0, 8, 2, Point, "0.00"},
    {-12, 8, 2, Point, "-12.00"},
    {2.5, 15, 3, Point, "2.500"},
    {0.125, 15, 2, Point, "0.13"}, // exact tie, away from zero
    {-0.125, 15, 2, Point, "-0.13"},
    {0.0049, 15, 2, Point, "0.00"},
    {-0.001, 15, 2, Point, "0.00"}, // rounds to zero: no sign
    {0.0123456789, 7, 1, Point, "0.0"},
    {1.23456789, 3, 4, Point, "1.2300"}, // three significant digits keep fewer than 4 decimals
    {1234567, 6, 0, Point, "1.23457E6"},
    {999999.6, 6, 0, Point, "1000000"}, // six digits before the separator: still fixed
    {-1234567, 6, 0, Point, "-1.23457E6"},
    {123.4, 7, 1, Comma, "123,4"},
    {5, 8, 2, Comma, "5,00"},
};

TEST(NumberText, FixedFormat)
{
    for (const FixedCase &c : FixedCases) {
        SCOPED_TRACE(testing::Message() << c.value << " P=" << c.precision << " D=" << c.decimals);
        EXPECT_EQ(tk4::formatFixed(c.value, c.precision, c.decimals, c.separator).toStdString(),
                  c.text);
    }
}

// The input is in siemens, the text in millionths of it: 0.001 reads "1000".
struct ConductivityCase
{
    float siemens;
    QChar separator;
    const char *text;
};

// The number of decimals follows the size before rounding: two for 99.996, one for 999.96, none
// for 1000. That is why 99.996 reads "100.00" and 999.96 reads "1000.0". Above six integer digits
// the exponent form takes over, as for 1.234567 S.
const ConductivityCase ConductivityCases[] = {
    {0.001f, Point, "1000"},
    {999.96e-6f, Point, "1000.0"},
    {123.4e-6f, Point, "123.4"},
    {99.996e-6f, Point, "100.00"},
    {5e-6f, Point, "5.00"},
    {0.0f, Point, "0.00"},
    {-12e-6f, Point, "-12.00"},
    {-2000e-6f, Point, "-2000.00"}, // negative values always take the two decimals
    {0.5f, Point, "500000"},
    {1.234567f, Point, "1.23457E6"},
    {123.4e-6f, Comma, "123,4"},
    {5e-6f, Comma, "5,00"},
    {1.234567f, Comma, "1,23457E6"},
    {std::numeric_limits<float>::quiet_NaN(), Point, "NAN"},
};

TEST(NumberText, FormatConductivity)
{
    for (const ConductivityCase &c : ConductivityCases) {
        SCOPED_TRACE(testing::Message() << c.siemens << " S");
        EXPECT_EQ(tk4::FormatConductivity(c.siemens, c.separator).toStdString(), c.text);
    }
}

struct UpravaCase
{
    QChar separator;
    const char *before;
    const char *after;
    // Expected flag: 1 when the separator is the point, 0 for any other.
    quint8 dotSeparator;
};

// Only point and comma are exchanged, and every occurrence is: "1,2,3" becomes "1.2.3". Whether
// the result is a number is not judged here, so "abc" passes through unchanged.
const UpravaCase UpravaCases[] = {
    {Point, "1,5", "1.5", 1},           {Point, "1.5", "1.5", 1},
    {Point, "1,2,3", "1.2.3", 1},       {Comma, "0.02", "0,02", 0},
    {Comma, "1,5", "1,5", 0},           {Comma, "abc", "abc", 0},
    {ArabicSeparator, "1.5", "1.5", 0}, {ArabicSeparator, "1,5", "1,5", 0},
};

TEST(NumberText, UpravaFormatu)
{
    for (const UpravaCase &c : UpravaCases) {
        SCOPED_TRACE(testing::Message() << c.before << " with U+" << int(c.separator.unicode()));
        QString text = QString::fromLatin1(c.before);
        // 7 is neither of the expected flags, so a call that left the flag unwritten would fail.
        quint8 dot = 7;
        tk4::UpravaFormatu(text, dot, c.separator);
        EXPECT_EQ(text.toStdString(), c.after);
        EXPECT_EQ(dot, c.dotSeparator);
    }
    // The rewritten "1.2.3" is still no number.
    EXPECT_FALSE(tk4::parseReal(QStringLiteral("1.2.3"), Point));
}

// An empty value means that the text must be refused, which is different from being read as zero.
struct ParseCase
{
    QChar separator;
    const char *text;
    std::optional<float> value;
};

// Blanks are allowed around the number but not inside it or after the sign. Only the given
// separator is accepted, so "1.5" fails under a comma. The two ends of the range differ: "1e-50"
// is too small for a float and gives 0, while "1e39" is too large and is refused.
const ParseCase ParseCases[] = {
    {Point, "1.5", 1.5f},
    {Point, " -2.5 ", -2.5f},
    {Point, "\t+3", 3.0f},
    {Point, "1e3", 1000.0f},
    {Point, "1.5E-2", 0.015f},
    {Point, ".5", 0.5f},
    {Point, "5.", 5.0f},
    {Point, "0.1", 0.1f},
    {Point, "3.4028234e38", FLT_MAX},
    {Point, "1e-50", 0.0f},  // below the single range: zero
    {Point, "1e-400", 0.0f}, // below any double too
    {Comma, "0,02", 0.02f},
    {Comma, "-1,5e1", -15.0f},
    {Point, "1,5", std::nullopt},
    {Comma, "1.5", std::nullopt},
    {Comma, "1.500", std::nullopt}, // no group separators
    {Point, "1 000", std::nullopt},
    {Point, "1.2.3", std::nullopt},
    {Point, "", std::nullopt},
    {Point, "  ", std::nullopt},
    {Point, "-", std::nullopt},
    {Point, ".", std::nullopt},
    {Point, "e5", std::nullopt},
    {Point, "1e", std::nullopt},
    {Point, "1e+", std::nullopt},
    {Point, "- 5", std::nullopt},
    {Point, "0x10", std::nullopt},
    {Point, "nan", std::nullopt},
    {Point, "inf", std::nullopt},
    {Point, "-Infinity", std::nullopt},
    {Point, "1e39", std::nullopt},
    {Point, "-3.5e38", std::nullopt},
    {Point, "1e400", std::nullopt},
};

TEST(NumberText, ParseReal)
{
    for (const ParseCase &c : ParseCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const auto parsed = tk4::parseReal(QString::fromLatin1(c.text), c.separator);
        // Must stop the test on a mismatch, because the comparison below dereferences the parsed
        // value.
        ASSERT_EQ(parsed.has_value(), c.value.has_value());
        if (c.value) {
            // Exact equality is intended: "0.1" has to give the very float that 0.1f is.
            EXPECT_EQ(*parsed, *c.value);
        }
    }
}

TEST(NumberText, ParseRealRoundsOnceToSingle)
{
    // Between FLT_MAX and 2^128 the halfway point decides: below it the text is FLT_MAX.
    EXPECT_EQ(tk4::parseReal(QStringLiteral("3.40282356e38"), Point), FLT_MAX);
    // The halfway point is about 3.402823568e38. This text lies just above it and would round to
    // 2^128, which a float cannot hold, so it is refused.
    EXPECT_FALSE(tk4::parseReal(QStringLiteral("3.40282357e38"), Point));
    // -0 compares equal to 0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(*tk4::parseReal(QStringLiteral("-0"), Point)));
}

// The whole 32-bit range is accepted, both ends included, with blanks around the number and a
// leading plus allowed.
TEST(NumberText, ParseInteger)
{
    EXPECT_EQ(tk4::parseInteger(QStringLiteral("300")), 300);
    EXPECT_EQ(tk4::parseInteger(QStringLiteral(" -1 ")), -1);
    EXPECT_EQ(tk4::parseInteger(QStringLiteral("+7")), 7);
    EXPECT_EQ(tk4::parseInteger(QStringLiteral("-2147483648")), INT32_MIN);
    EXPECT_EQ(tk4::parseInteger(QStringLiteral("2147483647")), INT32_MAX);
    // 2147483648 and -2147483649 are each one step outside the range, and the twenty nines
    // overflow even 64 bits. Hexadecimal and decimal fractions are refused as a whole, not read up
    // to the first odd character.
    for (const char *bad : {"", " ", "-", "1.5", "1,5", "abc", "12a", "2147483648", "-2147483649",
                            "99999999999999999999", "0x10", "1 2"}) {
        EXPECT_FALSE(tk4::parseInteger(QString::fromLatin1(bad))) << bad;
    }
    // A zero character does not end the text: nothing after it is ignored.
    EXPECT_FALSE(tk4::parseInteger(QString::fromUtf16(u"12\u0000" "99", 5)));
}

} // namespace
