#include "numbertext.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace tk4 {

namespace {

// A finite value as its exact decimal digits: |value| = 0.d0 d1 d2 ... × 10^(exp10 + 1),
// that is digit d0 stands at 10^exp10. Zero has no digits.
struct Decimal
{
    bool negative = false;
    std::string digits;
    int exp10 = 0;

    bool isZero() const { return digits.empty(); }
};

Decimal exactDecimal(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    // Every double has a finite decimal expansion of at most 767 significant digits;
    // to_chars with a precision prints it exactly, like printf.
    char buf[800];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 770);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.exp10 = std::stoi(text.substr(e + 1));
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

// Keeps the digits at 10^lowest and above; half a unit or more of the dropped part rounds
// the magnitude up, so a tie goes away from zero.
void roundAt(Decimal &d, int lowest)
{
    if (d.isZero())
        return;
    const int keep = d.exp10 - lowest + 1;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = keep < int(d.digits.size()) && d.digits[keep] >= '5';
    d.digits.resize(std::min<std::size_t>(keep, d.digits.size()));
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && d.digits[i] == '9'; --i)
            d.digits[i] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp10;
        }
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

char digitAt(const Decimal &d, int power)
{
    const int i = d.exp10 - power;
    return (i >= 0 && i < int(d.digits.size())) ? d.digits[i] : '0';
}

// Plain notation with at least `minDecimals` digits after the separator and no
// trailing zeros beyond them.
QString plain(const Decimal &d, int minDecimals, QChar separator)
{
    QString out;
    if (d.negative && !d.isZero())
        out += QLatin1Char('-');
    const int top = d.isZero() ? 0 : std::max(d.exp10, 0);
    for (int p = top; p >= 0; --p)
        out += QLatin1Char(digitAt(d, p));
    const int lastDigit = d.isZero() ? 0 : d.exp10 - int(d.digits.size()) + 1;
    const int decimals = std::max(minDecimals, -lastDigit);
    if (decimals > 0) {
        out += separator;
        for (int p = -1; p >= -decimals; --p)
            out += QLatin1Char(digitAt(d, p));
    }
    return out;
}

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The range of `text` without the blanks (spaces, tabs) around it.
std::pair<qsizetype, qsizetype> withoutBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return {begin, end};
}

} // namespace

QChar systemDecimalSeparator()
{
    // The default locale is the system's unless the program (or a test) sets another.
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

QString formatGeneral(double value, int digits, QChar separator)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = exactDecimal(value);
    if (d.isZero())
        return QStringLiteral("0");
    digits = std::max(digits, 1);
    roundAt(d, d.exp10 - digits + 1);

    if (d.exp10 >= -4 && d.exp10 < digits)
        return plain(d, 0, separator);

    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    out += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1) {
        out += separator;
        out += QString::fromLatin1(d.digits.data() + 1, qsizetype(d.digits.size() - 1));
    }
    out += QLatin1Char('E');
    out += QString::number(d.exp10);
    return out;
}

QString formatFixed(double value, int precision, int decimals, QChar separator)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    precision = std::max(precision, 1);
    decimals = std::max(decimals, 0);
    Decimal d = exactDecimal(value);
    if (d.isZero())
        return plain(d, decimals, separator);
    if (d.exp10 + 1 > precision) // more digits before the separator than the precision
        return formatGeneral(value, precision, separator);
    roundAt(d, std::max(d.exp10 - precision + 1, -decimals));
    return plain(d, decimals, separator);
}

QString FormatConductivity(float siemens, QChar separator)
{
    const float v = siemens * 1000000.0f;
    QString text = formatFixed(v, 6, 0, separator);
    if (v < 1000.0f)
        text = formatFixed(v, 7, 1, separator);
    if (v < 100.0f)
        text = formatFixed(v, 8, 2, separator);
    return text;
}

std::optional<float> parseReal(const QString &text, QChar separator)
{
    const auto range = withoutBlanks(text);
    qsizetype begin = range.first;
    const qsizetype end = range.second;

    // Rebuilt in ASCII with a point, for the locale-independent conversion.
    std::string ascii;
    qsizetype i = begin;
    bool negative = false;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    auto isDigit = [&](qsizetype k) {
        return k < end && text[k] >= QLatin1Char('0') && text[k] <= QLatin1Char('9');
    };
    int mantissaDigits = 0;
    int magnitude = 0; // power of ten of the leading non-zero digit, plus one
    bool seenNonZero = false;
    for (; isDigit(i); ++i, ++mantissaDigits) {
        ascii += char(text[i].unicode());
        if (seenNonZero || text[i] != QLatin1Char('0')) {
            seenNonZero = true;
            ++magnitude;
        }
    }
    if (i < end && text[i] == separator) {
        ascii += '.';
        for (++i; isDigit(i); ++i, ++mantissaDigits) {
            ascii += char(text[i].unicode());
            if (!seenNonZero) {
                if (text[i] != QLatin1Char('0'))
                    seenNonZero = true;
                else
                    --magnitude;
            }
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    int exponent = 0;
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ascii += char(text[i++].unicode());
        if (!isDigit(i))
            return std::nullopt;
        for (; isDigit(i); ++i)
            ascii += char(text[i].unicode());
        const auto e = ascii.find('e');
        std::from_chars(ascii.data() + e + 1 + (ascii[e + 1] == '+'), ascii.data() + ascii.size(),
                        exponent);
    }
    if (i != end)
        return std::nullopt;

    double value = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        if (!seenNonZero || magnitude + exponent > 0)
            return std::nullopt; // beyond any real range
        value = 0;               // too small for a double: zero, as for a single
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    // Past the midpoint between FLT_MAX and 2^128 a single would round to infinity.
    if (value >= std::ldexp(1.0, 128) - std::ldexp(1.0, 103))
        return std::nullopt;
    const auto single = static_cast<float>(value);
    return negative ? -single : single;
}

std::optional<qint32> parseInteger(const QString &text)
{
    const auto range = withoutBlanks(text);
    qsizetype begin = range.first;
    const qsizetype end = range.second;
    bool negative = false;
    if (begin < end && (text[begin] == QLatin1Char('+') || text[begin] == QLatin1Char('-'))) {
        negative = text[begin] == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    // Every character up to the end must be a digit: a text is a number as a whole or not at
    // all (nothing after a zero character is ignored).
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - '0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

void UpravaFormatu(QString &text, quint8 &DotSeparator, QChar separator)
{
    // The separator is decided anew on every call from how the PC reads "1.0" and "1,0".
    QChar from;
    QChar to;
    if (parseReal(QStringLiteral("1.0"), separator)) {
        DotSeparator = 1;
        from = QLatin1Char(',');
        to = QLatin1Char('.');
    } else {
        DotSeparator = 0;
        if (!parseReal(QStringLiteral("1,0"), separator))
            return; // neither point nor comma: nothing to rewrite
        from = QLatin1Char('.');
        to = QLatin1Char(',');
    }
    text.replace(from, to);
}

} // namespace tk4
