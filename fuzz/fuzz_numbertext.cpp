// Fuzz target: the number routines, as text and as the transmitter's float, and the note's
// code page.
//
// Input layout: byte 0 picks the routine (its low three bits) and the decimal separator
// (bit 3: comma, else point; bit 4 with UpravaFormatu: a third character); the rest is the
// routine's argument: text (bit 5: UTF-16, else Latin-1) or the bits of a number, followed
// by small parameters (digits, precision, decimals, a staging position).
//
// Checked, by routine:
//   0 parseReal: a text that parses is made only of blanks, sign, digits, the separator and
//     an exponent, and gives a finite single within one unit in the last place of the
//     correctly rounded value; the same text with point and comma swapped parses the same
//     with the other separator; the single written with 9 significant digits parses back
//     to itself.
//   1 formatGeneral of a single: with 9 digits it parses back to the same single; with N
//     digits (1 to 40) it has the general format's shape and lies within half a unit of its
//     last digit.
//   2 formatGeneral and formatFixed of a double: the shape of each format (exactly D
//     decimals; exponent notation exactly when the value has more than P digits before the
//     separator; no "-" on a value shown as zero) and the value within the rounding.
//   3 FormatConductivity: microsiemens with 2, 1 or 0 decimals below 100, below 1000 and
//     from 1000, within the rounding.
//   4 UpravaFormatu: the length is kept, only the other separator changes, DotSeparator
//     tells which, a separator that is neither changes nothing, and a second call changes
//     nothing more.
//   5 the device float: DeviceToSingle(SingleToDevice(x)) == x bit for bit for exponent
//     fields 0 to 252 and two lower in the exponent above that; device bytes with an
//     exponent byte of 0 or 3 to 254 come back unchanged; stageDeviceFloat, stageWord and
//     stageByte change only the positions they name, and only when those fit TxData.
//   6 Windows-1250: every byte string decodes and encodes back unchanged, character by
//     character as str1ToZnak gives it; a text encodes to one byte a character and comes
//     back unchanged except where the code page has no character ("?").
//   7 parseInteger: every 32-bit value written out (with blanks around) parses back, and as
//     a real to its nearest single; a text that parses is sign and digits only.
#include "devicefloat.h"
#include "fuzzcheck.h"
#include "numbertext.h"
#include "windows1250.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using tk4fuzz::Input;

QString textFrom(Input &in, bool utf16)
{
    const auto *rest = reinterpret_cast<const char *>(in.rest());
    const auto n = qsizetype(in.restSize());
    if (!utf16)
        return QString::fromLatin1(rest, n);
    std::vector<char16_t> units(std::size_t(n / 2)); // copied: the input is unaligned
    if (!units.empty())
        std::memcpy(units.data(), rest, units.size() * sizeof(char16_t));
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A finite text of ours as a double, read exactly (correctly rounded); nothing when it has
// characters that no number format here writes.
std::optional<double> readBack(const QString &text, QChar separator, bool *outOfRange = nullptr)
{
    std::string ascii;
    for (QChar c : text) {
        if (c == separator)
            ascii += '.';
        else if (isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('E'))
            ascii += char(c.unicode());
        else
            return std::nullopt;
    }
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (outOfRange)
        *outOfRange = res.ec == std::errc::result_out_of_range;
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return v;
}

bool matchesDigits(const QString &s, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if (!isDigit(s[i]))
            return false;
    return true;
}

// The general format with N significant digits, for a finite value.
void checkGeneral(const QString &text, double value, int digits, QChar separator)
{
    TK4_REQUIRE(!text.isEmpty(), "the general format writes something");
    if (value == 0) {
        TK4_REQUIRE(text == QLatin1String("0"), "zero is written as 0");
        return;
    }
    const bool negative = text.startsWith(QLatin1Char('-'));
    TK4_REQUIRE(negative == (value < 0), "a leading - exactly for negative values");
    const QString body = negative ? text.mid(1) : text;
    const qsizetype e = body.indexOf(QLatin1Char('E'));
    const QString mantissa = e < 0 ? body : body.left(e);
    const qsizetype sep = mantissa.indexOf(separator);
    const QString intPart = sep < 0 ? mantissa : mantissa.left(sep);
    const QString fracPart = sep < 0 ? QString() : mantissa.mid(sep + 1);
    TK4_REQUIRE(!intPart.isEmpty() && matchesDigits(intPart, 0, intPart.size()),
                "digits before the separator");
    TK4_REQUIRE(matchesDigits(fracPart, 0, fracPart.size()), "digits after the separator");
    TK4_REQUIRE(sep < 0 || (!fracPart.isEmpty() && !fracPart.endsWith(QLatin1Char('0'))),
                "a separator only before digits, no trailing zeros");
    TK4_REQUIRE(intPart == QLatin1String("0") || !intPart.startsWith(QLatin1Char('0')),
                "no leading zeros");
    QString significant = intPart + fracPart;
    while (significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    TK4_REQUIRE(!significant.isEmpty(), "a value other than zero is not written as zero");
    TK4_REQUIRE(significant.size() <= digits, "at most N significant digits");
    if (e >= 0) {
        TK4_REQUIRE(intPart.size() == 1 && intPart != QLatin1String("0"),
                    "exponent notation starts with one digit other than 0");
        const QString exponent = body.mid(e + 1);
        const qsizetype start = exponent.startsWith(QLatin1Char('-')) ? 1 : 0;
        TK4_REQUIRE(exponent.size() > start && matchesDigits(exponent, start, exponent.size()) &&
                        exponent[start] != QLatin1Char('0'),
                    "an exponent without plus sign and leading zeros");
    } else {
        TK4_REQUIRE(intPart.size() <= digits, "plain notation has at most N digits before");
    }

    bool outOfRange = false;
    const auto back = readBack(text, separator, &outOfRange);
    if (outOfRange) {
        TK4_REQUIRE(std::fabs(value) > 1e307, "only the largest values round beyond a double");
        return;
    }
    TK4_REQUIRE(back.has_value(), "the text reads back as a number");
    const double bound = std::fabs(value) * (0.5 * std::pow(10.0, 1 - digits) + 0x1p-52) +
                         std::numeric_limits<double>::denorm_min();
    TK4_REQUIRE(std::fabs(*back - value) <= bound, "within half a unit of the last digit");
    if (e < 0) {
        TK4_REQUIRE(std::fabs(*back) >= 0.0001, "plain notation only from 0.0001");
    }
}

// The fixed format with precision P and D decimals, for a finite value.
void checkFixed(const QString &text, double value, int precision, int decimals, QChar separator)
{
    if (std::fabs(value) >= std::pow(10.0, precision)) {
        TK4_REQUIRE(text == tk4::formatGeneral(value, precision, separator),
                    "more than P digits before the separator: the general format");
        checkGeneral(text, value, precision, separator);
        return;
    }
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString body = negative ? text.mid(1) : text;
    const qsizetype sep = body.indexOf(separator);
    const QString intPart = sep < 0 ? body : body.left(sep);
    TK4_REQUIRE(!intPart.isEmpty() && matchesDigits(intPart, 0, intPart.size()),
                "at least one digit before the separator");
    TK4_REQUIRE(intPart == QLatin1String("0") || !intPart.startsWith(QLatin1Char('0')),
                "no leading zeros");
    if (decimals == 0) {
        TK4_REQUIRE(sep < 0, "no separator with 0 decimals");
    } else {
        TK4_REQUIRE(sep >= 0 && body.size() - sep - 1 == decimals &&
                        matchesDigits(body, sep + 1, body.size()),
                    "exactly D decimals");
    }
    const auto back = readBack(text, separator);
    TK4_REQUIRE(back.has_value(), "the text reads back as a number");
    TK4_REQUIRE(!negative || *back != 0, "no minus sign on a value shown as zero");
    TK4_REQUIRE(!negative || value < 0, "a minus sign only on negative values");
    const double bound = 0.5 * std::max(std::pow(10.0, -decimals),
                                        std::fabs(value) * std::pow(10.0, 1 - precision)) +
                         std::fabs(value) * 0x1p-52 + std::numeric_limits<double>::denorm_min();
    TK4_REQUIRE(std::fabs(*back - value) <= bound, "within the rounding");
}

QChar separatorOf(std::uint8_t selector)
{
    return (selector & 0x08) ? QLatin1Char(',') : QLatin1Char('.');
}

void fuzzParseReal(Input &in, std::uint8_t selector)
{
    const QString text = textFrom(in, selector & 0x20);
    QString swapped = text;
    for (QChar &c : swapped) {
        if (c == QLatin1Char('.'))
            c = QLatin1Char(',');
        else if (c == QLatin1Char(','))
            c = QLatin1Char('.');
    }
    for (QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        const auto value = tk4::parseReal(text, separator);
        const auto mirrored = tk4::parseReal(swapped, other);
        TK4_REQUIRE(
            value.has_value() == mirrored.has_value() &&
                (!value || std::bit_cast<quint32>(*value) == std::bit_cast<quint32>(*mirrored)),
            "point and comma swapped parse the same with the other separator");
        if (!value)
            continue;
        TK4_REQUIRE(std::isfinite(*value), "a parsed real is finite");
        std::string ascii;
        for (QChar c : text) {
            const bool allowed = c == separator || isDigit(c) || c == QLatin1Char(' ') ||
                                 c == QLatin1Char('\t') || c == QLatin1Char('+') ||
                                 c == QLatin1Char('-') || c == QLatin1Char('e') ||
                                 c == QLatin1Char('E');
            TK4_REQUIRE(allowed, "a real is made of blanks, sign, digits, separator, exponent");
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                ascii += c == separator ? '.' : char(c.unicode());
        }
        // The correctly rounded single, where the text is in its range.
        const std::size_t skip = !ascii.empty() && ascii[0] == '+' ? 1 : 0;
        float exact = 0;
        const auto res = std::from_chars(ascii.data() + skip, ascii.data() + ascii.size(), exact);
        if (res.ec == std::errc() && res.ptr == ascii.data() + ascii.size()) {
            const float up = std::nextafter(exact, std::numeric_limits<float>::infinity());
            const float down = std::nextafter(exact, -std::numeric_limits<float>::infinity());
            TK4_REQUIRE(*value == exact || *value == up || *value == down,
                        "within one unit in the last place of the correctly rounded single");
        }
        const QString written = tk4::formatGeneral(*value, 9, separator);
        const auto again = tk4::parseReal(written, separator);
        TK4_REQUIRE(again && *again == *value, "9 significant digits read back to the single");
    }
}

void fuzzGeneralSingle(Input &in, std::uint8_t selector)
{
    const float x = std::bit_cast<float>(in.u32());
    const int digits = in.byte() % 40 + 1;
    const QChar separator = separatorOf(selector);
    if (!std::isfinite(x)) {
        const QString text = tk4::formatGeneral(x, 9, separator);
        TK4_REQUIRE(text == QLatin1String(std::isnan(x) ? "NAN"
                                          : x < 0       ? "-INF"
                                                        : "INF"),
                    "NaN and infinities by name");
        TK4_REQUIRE(!tk4::parseReal(text, separator), "a name is not a number");
        return;
    }
    const QString nine = tk4::formatGeneral(x, 9, separator);
    checkGeneral(nine, x, 9, separator);
    const auto back = tk4::parseReal(nine, separator);
    TK4_REQUIRE(back && *back == x, "formatGeneral(x, 9) parses back to x");
    checkGeneral(tk4::formatGeneral(x, digits, separator), x, digits, separator);
}

void fuzzFormatDouble(Input &in, std::uint8_t selector)
{
    const double x = std::bit_cast<double>(in.u64());
    const int digits = in.byte() % 40 + 1;
    const int precision = in.byte() % 15 + 1;
    const int decimals = in.byte() % 11;
    if (!std::isfinite(x))
        return;
    const QChar separator = separatorOf(selector);
    checkGeneral(tk4::formatGeneral(x, digits, separator), x, digits, separator);
    checkFixed(tk4::formatFixed(x, precision, decimals, separator), x, precision, decimals,
               separator);
}

void fuzzConductivity(Input &in, std::uint8_t selector)
{
    const float siemens = std::bit_cast<float>(in.u32());
    const QChar separator = separatorOf(selector);
    const QString text = tk4::FormatConductivity(siemens, separator);
    const float v = siemens * 1000000.0f;
    if (!std::isfinite(v)) {
        TK4_REQUIRE(!tk4::parseReal(text, separator), "no number for a value beyond a single");
        return;
    }
    if (v < 100.0f)
        checkFixed(text, v, 8, 2, separator);
    else if (v < 1000.0f)
        checkFixed(text, v, 7, 1, separator);
    else
        checkFixed(text, v, 6, 0, separator);
}

void fuzzUpravaFormatu(Input &in, std::uint8_t selector)
{
    const QChar third = QChar(char16_t(in.word()));
    const QString text = textFrom(in, selector & 0x20);
    const QChar separator = (selector & 0x10) ? third : separatorOf(selector);
    QString fixed = text;
    quint8 dot = 0xAA;
    tk4::UpravaFormatu(fixed, dot, separator);
    TK4_REQUIRE(fixed.size() == text.size(), "UpravaFormatu keeps the length");
    QChar from;
    QChar to;
    if (separator == QLatin1Char('.')) {
        TK4_REQUIRE(dot == 1, "DotSeparator 1 with the point");
        from = QLatin1Char(',');
        to = QLatin1Char('.');
    } else {
        TK4_REQUIRE(dot == 0, "DotSeparator 0 otherwise");
        if (separator == QLatin1Char(',')) {
            from = QLatin1Char('.');
            to = QLatin1Char(',');
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar want = (!from.isNull() && text[i] == from) ? to : text[i];
        TK4_REQUIRE(fixed[i] == want, "only the other separator changes");
    }
    QString twice = fixed;
    tk4::UpravaFormatu(twice, dot, separator);
    TK4_REQUIRE(twice == fixed, "a second call changes nothing");
}

void fuzzDeviceFloat(Input &in)
{
    const quint32 bits = in.u32();
    const quint32 exponent = (bits >> 23) & 0xFF;
    const float x = std::bit_cast<float>(bits);
    const tk4::DeviceFloat device = tk4::singleToDeviceBytes(x);
    const quint32 back = std::bit_cast<quint32>(tk4::DeviceToSingle(device.data()));
    TK4_REQUIRE(device[0] != 1 && device[0] != 2, "no exponent byte 1 or 2 is produced");
    if (exponent <= 252)
        TK4_REQUIRE(back == bits, "exponent fields 0 to 252 come back bit for bit");
    else
        TK4_REQUIRE(back == bits - (2u << 23), "exponent fields 253 to 255 come back 2 lower");

    tk4::DeviceFloat raw;
    for (auto &b : raw)
        b = in.byte();
    const tk4::DeviceFloat again = tk4::singleToDeviceBytes(tk4::DeviceToSingle(raw.data()));
    if (raw[0] == 0 || (raw[0] >= 3 && raw[0] <= 254))
        TK4_REQUIRE(again == raw, "device bytes come back unchanged");

    tk4::TransmitStaging staging;
    for (auto &b : staging.TxData)
        b = in.byte();
    const quint8 position = in.byte();
    const int wordIndex = int(in.byte()) - 128;
    const quint16 word = in.word();
    const int bytePosition = int(in.byte()) - 128;
    const quint8 value = in.byte();

    auto changedOnly = [](const auto &before, const auto &after, int first, int n) {
        for (int p = 1; p <= tk4::TransmitStaging::TxDataSize; ++p)
            if ((p < first || p >= first + n) && before[p - 1] != after[p - 1])
                return false;
        return true;
    };
    auto before = staging.TxData;
    staging.SingleToDevice(x);
    TK4_REQUIRE(staging.DeviceFloatOut == device, "SingleToDevice fills DeviceFloatOut");
    staging.stageDeviceFloat(position);
    const bool fits = position >= 1 && position <= 22;
    TK4_REQUIRE(changedOnly(before, staging.TxData, fits ? position : 0, fits ? 4 : 0),
                "stageDeviceFloat changes only its four positions, when they fit");
    if (fits)
        for (int k = 0; k < 4; ++k)
            TK4_REQUIRE(staging.at(position + k) == device[k], "the device float, byte 0 first");

    before = staging.TxData;
    staging.stageWord(wordIndex, word);
    const bool wordFits = wordIndex >= 0 && 2 * wordIndex + 2 <= tk4::TransmitStaging::TxDataSize;
    TK4_REQUIRE(
        changedOnly(before, staging.TxData, wordFits ? 2 * wordIndex + 1 : 0, wordFits ? 2 : 0),
        "stageWord changes only its two positions, when they fit");
    if (wordFits)
        TK4_REQUIRE(staging.at(2 * wordIndex + 1) == word >> 8 &&
                        staging.at(2 * wordIndex + 2) == (word & 0xFF),
                    "a word goes high byte first");

    before = staging.TxData;
    staging.stageByte(bytePosition, value);
    const bool byteFits = bytePosition >= 1 && bytePosition <= tk4::TransmitStaging::TxDataSize;
    TK4_REQUIRE(changedOnly(before, staging.TxData, byteFits ? bytePosition : 0, byteFits ? 1 : 0),
                "stageByte changes only its position, when it fits");
    if (byteFits)
        TK4_REQUIRE(staging.at(bytePosition) == value, "stageByte puts its byte");
}

void fuzzWindows1250(Input &in, std::uint8_t selector)
{
    const QByteArray bytes(reinterpret_cast<const char *>(in.rest()), qsizetype(in.restSize()));
    const QString decoded = tk4::decodeWindows1250(bytes);
    TK4_REQUIRE(decoded.size() == bytes.size(), "one character a byte");
    TK4_REQUIRE(tk4::encodeWindows1250(decoded) == bytes, "every byte string comes back");
    for (qsizetype i = 0; i < decoded.size(); ++i)
        TK4_REQUIRE(tk4::str1ToZnak(decoded.mid(i, 1)) == quint8(bytes[i]),
                    "str1ToZnak gives the character's code");

    const QString text = textFrom(in, selector & 0x20);
    const QByteArray encoded = tk4::encodeWindows1250(text);
    TK4_REQUIRE(encoded.size() == text.size(), "one byte a character");
    const QString back = tk4::decodeWindows1250(encoded);
    for (qsizetype i = 0; i < text.size(); ++i)
        TK4_REQUIRE(back[i] == text[i] || encoded[i] == '?',
                    "a character of the code page comes back unchanged");
}

void fuzzParseInteger(Input &in, std::uint8_t selector)
{
    const auto v = qint32(in.u32());
    const std::uint8_t blanks = in.byte();
    const auto pad = [](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += (i & 1) ? QLatin1Char('\t') : QLatin1Char(' ');
        return s;
    };
    const QString written = pad(blanks & 3) + QString::number(v) + pad(blanks >> 6);
    const auto back = tk4::parseInteger(written);
    TK4_REQUIRE(back && *back == v, "a written integer parses back");
    const auto real = tk4::parseReal(written, QLatin1Char('.'));
    TK4_REQUIRE(real && *real == static_cast<float>(v), "an integer is also a real");

    const QString text = textFrom(in, selector & 0x20);
    if (const auto parsed = tk4::parseInteger(text)) {
        const QString t = text.trimmed();
        const qsizetype start = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'));
        TK4_REQUIRE(t.size() > start && matchesDigits(t, start, t.size()),
                    "an integer is a sign and digits");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t selector = in.byte();
    switch (selector & 0x07) {
    case 0:
        fuzzParseReal(in, selector);
        break;
    case 1:
        fuzzGeneralSingle(in, selector);
        break;
    case 2:
        fuzzFormatDouble(in, selector);
        break;
    case 3:
        fuzzConductivity(in, selector);
        break;
    case 4:
        fuzzUpravaFormatu(in, selector);
        break;
    case 5:
        fuzzDeviceFloat(in);
        break;
    case 6:
        fuzzWindows1250(in, selector);
        break;
    case 7:
        fuzzParseInteger(in, selector);
        break;
    }
    return 0;
}
