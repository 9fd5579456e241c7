/*
 * Checks the Windows-1250 conversions against expected codes, first for single characters, then
 * for whole strings in both directions.
 */
#include "windows1250.h"

#include <gtest/gtest.h>

namespace {

TEST(Windows1250, Str1ToZnak)
{
    struct
    {
        const char16_t *text;
        int code;
    } const cases[] = {
        {u"A", 65},           {u" ", 32}, {u"", 0}, {u"AB", 65}, {u"\u010D", 0xE8}, // č
        {u"\u0158", 0xD8},                                                          // Ř
        {u"\u20AC", 0x80},                                                          // €
        {u"\u00E1", 0xE1},                                                          // á
        {u"\u016F", 0xF9},                                                          // ů
        {u"\u02D9", 0xFF},                                                          // ˙
        {u"\u0436", '?'},                                                           // Cyrillic ж
        {u"\U0001F600", '?'}, // outside the BMP
        {u"\u0081", 0x81},    // undefined in the code page: the same number
    };
    for (const auto &c : cases) {
        // Reads up to the terminating zero, so U+1F600 arrives as two surrogates and u"" as an
        // empty string.
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(tk4::str1ToZnak(text), c.code) << text.toStdString();
    }
}

TEST(Windows1250, EveryByteSurvivesReadAndWrite)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString decoded = tk4::decodeWindows1250(all);
    EXPECT_EQ(decoded.size(), 256);
    // Equality needs a different character for each byte, undefined ones included. Any one-to-one
    // table would pass, so the literal strings below pin down actual letters.
    EXPECT_EQ(tk4::encodeWindows1250(decoded), all);
    EXPECT_EQ(tk4::decodeWindows1250("Nastaven\xED TK4"), QString::fromUtf8("Nastavení TK4"));
    // The e is spelled \x65 because a hex escape takes in every hex digit after it: \xF8e would be
    // the single number 0xF8E.
    EXPECT_EQ(tk4::encodeWindows1250(QString::fromUtf8("Měření vodivosti")),
              QByteArray("M\xEC\xF8\x65n\xED vodivosti"));
}

} // namespace
