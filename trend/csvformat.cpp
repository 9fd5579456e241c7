/*
 * Turns readings into CSV bytes and back in two dialects. Both directions use the same column
 * table, so field order and unit shift agree. Writing puts the time first and then the shifted
 * values; reading recognises the dialect by an exact header match, splits each line and stops at
 * the first field that does not parse. Decimal points are moved in the digits and exponent, not by
 * float arithmetic, so a kept single survives the round trip. No state is held between calls.
 */
#include "csvformat.h"
#include "utcoffsettime.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace tk4 {

namespace {

// Per value column: how far the decimal point moves from the kept unit to the written one.
struct Column
{
    Quantity quantity;
    // Added to the decimal exponent when writing and subtracted when reading: with 6, 2.5e-4 S is
    // written as 250 and read back as 2.5e-4.
    int decimalShift;
};
// The order here is the order of the fields and must match both texts in headerLine(). Field 0 is
// the time, so Columns[i] belongs to field i + 1.
constexpr std::array<Column, QuantityCount> Columns{{
    {Quantity::Resistance, 0},
    {Quantity::Conductance, 6},
    {Quantity::ConductivityRaw, 6},
    {Quantity::Temperature, 0},
    {Quantity::Conductivity, 6},
}};

// The header without its line end. The same text is written and compared against, so changing one
// character makes files with the former header unrecognised.
QByteArray headerLine(CsvDialect d)
{
    if (d == CsvDialect::Czech)
        return csvByteOrderMark(d) +
               QStringLiteral("Čas;Rvod [Ohm];1/Rvod [µS];Vodivost před kompenzací [µS];"
                              "Teplota [°C];Vodivost po kompenzaci [µS]")
                   .toUtf8();
    return QByteArrayLiteral(
        "time,rvod_ohm,conductance_us,conductivity_raw_us,temperature_c,conductivity_us");
}

QByteArray formatTime(const QDateTime &time, CsvDialect dialect)
{
    // The instant is rebuilt at its own fixed offset, so the date and clock fields below are the
    // local ones that go with the offset printed after them.
    const int offset = time.offsetFromUtc();
    const QDateTime local = dateTimeAtUtcOffset(time.toMSecsSinceEpoch(), offset);
    const QDate d = local.date();
    const QTime t = local.time();
    char buf[64];
    if (dialect == CsvDialect::Czech) {
        // The clock time alone, in the one form a Czech spreadsheet reads as a date and time:
        // the ISO date, a space, the time with a decimal comma before the milliseconds.
        const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d,%03d", d.year(),
                                    d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
        return QByteArray(buf, n);
    }
    // The sign is printed by itself, so hours and minutes come from the magnitude: -12600 gives
    // "-03:30", from 12600 / 3600 = 3 and 210 % 60 = 30.
    const int absOffset = offset < 0 ? -offset : offset;
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                          d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(),
                          offset < 0 ? '-' : '+', absOffset / 3600, absOffset / 60 % 60);
    if (absOffset % 60 != 0) // offsets of whole minutes only, since the early 20th century
        n += std::snprintf(buf + n, sizeof buf - size_t(n), ":%02d", absOffset % 60);
    return QByteArray(buf, n);
}

// Reads exactly `count` digits from `pos`, with no sign or blank. The length is checked first, so
// a caller may pass a position beyond the end; `value` is set only on success.
bool digitsAt(std::string_view s, size_t pos, size_t count, int *value)
{
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

// 2026-12-21T10:15:30.250+01:00 (milliseconds optional, 1 to 3 digits; Z for UTC; an
// offset may carry seconds); in the Czech dialect also 2026-12-21 10:15:30,250, the clock
// time of this computer's time zone.
bool parseTime(std::string_view s, CsvDialect dialect, QDateTime *out)
{
    int year, month, day, hour, minute, second;
    // The length check has to come first, because the direct reads up to s[16] rely on it. s[10]
    // is left for the next step, as it tells the two time forms apart.
    if (s.size() < 19 || !digitsAt(s, 0, 4, &year) || s[4] != '-' || !digitsAt(s, 5, 2, &month) ||
        s[7] != '-' || !digitsAt(s, 8, 2, &day) || !digitsAt(s, 11, 2, &hour) || s[13] != ':' ||
        !digitsAt(s, 14, 2, &minute) || s[16] != ':' || !digitsAt(s, 17, 2, &second))
        return false;
    const bool clockTime = dialect == CsvDialect::Czech && s[10] == ' ';
    if (s[10] != 'T' && !clockTime)
        return false;
    size_t pos = 19;
    int msec = 0;
    if (pos < s.size() && s[pos] == (clockTime ? ',' : '.')) {
        ++pos;
        int digits = 0;
        // Stops after three digits. A fourth one stays unread and makes the checks after the
        // fraction refuse the text.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 3) {
            msec = msec * 10 + (s[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return false;
        // Fills a short fraction up to milliseconds: ".5" gives 5, then 50, then 500.
        for (; digits < 3; ++digits)
            msec *= 10;
    }
    int offset = 0;
    if (clockTime) {
        if (pos != s.size())
            return false;
        const QDate date(year, month, day);
        const QTime clock(hour, minute, second, msec);
        if (!date.isValid() || !clock.isValid())
            return false;
        *out = QDateTime(date, clock);
        return out->isValid();
    }
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        int oh, om, os = 0;
        // The size test must precede the read of s[pos + 3]; digitsAt() checks its own range.
        if (!digitsAt(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digitsAt(s, pos + 4, 2, &om))
            return false;
        pos += 6;
        if (pos < s.size() && s[pos] == ':') {
            if (!digitsAt(s, pos + 1, 2, &os))
                return false;
            pos += 3;
        }
        if (oh > 18 || om > 59 || os > 59)
            return false;
        // The sign covers hours, minutes and seconds together: "-01:30" is -(3600 + 1800) = -5400.
        offset = sign * (oh * 3600 + om * 60 + os);
    } else {
        return false; // a time without its offset is not one point in time
    }
    if (pos != s.size())
        return false;
    const QDate date(year, month, day);
    const QTime clock(hour, minute, second, msec);
    if (!date.isValid() || !clock.isValid())
        return false;
    *out = dateTimeAtUtcOffset(date, clock, offset);
    return out->isValid();
}

// Gathers the digits without the decimal separator and puts the point's position and the unit
// shift into one exponent, so the value is rounded only once, in from_chars. "250.5" with shift 6
// has one fraction digit, giving the exponent 0 - 1 - 6 = -7; "2505e-7" is then read as 0.0002505.
bool parseNumber(std::string_view s, int decimalShift, char decimal, float *out)
{
    // Just the three spellings formatCsvNumber() writes; others, such as "NaN" or "+inf", fail
    // below for want of a digit. The shift has no effect on these values.
    if (s == "nan" || s == "inf" || s == "-inf") {
        std::from_chars(s.data(), s.data() + s.size(), *out);
        return true;
    }
    // [-]digits[<decimal>digits][e[+-]digits], rewritten as [-]digits e exponent
    std::string canonical;
    size_t pos = 0;
    if (pos < s.size() && s[pos] == '-')
        canonical += s[pos++];
    int fractionDigits = 0;
    int mantissaDigits = 0;
    bool seenDecimal = false;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c >= '0' && c <= '9') {
            canonical += c;
            ++mantissaDigits;
            if (seenDecimal)
                ++fractionDigits;
        } else if (c == decimal && !seenDecimal) {
            seenDecimal = true;
        } else {
            break;
        }
    }
    // One digit on either side of the separator is enough: "5." and ".5" pass, a lone "-" or
    // separator does not.
    if (mantissaDigits == 0)
        return false;
    int exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        int sign = 1;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
            sign = s[pos++] == '-' ? -1 : 1;
        int digits = 0;
        for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
            // Leading zeros count too. The limit keeps the exponent within 9999, so the sums here
            // cannot overflow an int.
            if (++digits > 4)
                return false;
            exponent = exponent * 10 + (s[pos] - '0');
        }
        if (digits == 0)
            return false;
        exponent *= sign;
    }
    if (pos != s.size())
        return false;
    canonical += 'e';
    canonical += std::to_string(exponent - fractionDigits - decimalShift);
    const char *end = canonical.data() + canonical.size();
    const auto r = std::from_chars(canonical.data(), end, *out);
    // A magnitude outside the single range sets an error code, so such text is reported as not a
    // number instead of becoming infinity.
    return r.ec == std::errc() && r.ptr == end;
}

// Keeps a quoted field short in an error message: beyond 40 characters the first 37 and three dots
// remain.
QString shortened(std::string_view s)
{
    QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return text;
}

} // namespace

QByteArray formatCsvHeader(CsvDialect dialect)
{
    return headerLine(dialect) + CsvLineEnd;
}

// Lays out the shortest digits by hand around a shifted exponent. 0.00025 comes from to_chars as
// "2.5e-04": the digits are "25" and the exponent with shift 6 is 2, which asks for three places
// before the separator, so one zero is added and the result is "250".
QByteArray formatCsvNumber(float value, int decimalShift, char decimalSeparator)
{
    // These are written by hand because parseNumber() accepts only these spellings; a NaN loses
    // its sign.
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QByteArrayLiteral("-inf") : QByteArrayLiteral("inf");

    // Shortest round-trip digits: [-]d[.ddd]e(+|-)xx
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, size_t(r.ptr - buf));
    QByteArray out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const size_t e = s.find('e');
    std::string digits(1, s[0]);
    // With a single digit the 'e' is at index 1. Otherwise the rest starts at index 2, which
    // leaves out the point.
    if (e > 1)
        digits += s.substr(2, e - 2);
    // Zero has to leave before the shift: with the exponent 6 it would be padded to "0000000". A
    // negative zero stays "-0".
    if (digits == "0") {
        out += '0';
        return out;
    }
    int exponent = 0;
    // from_chars accepts a leading minus but no plus, so a '+' is stepped over.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    exponent += decimalShift;

    const auto count = int(digits.size());
    // Plain notation in three cases. All digits before the separator: "15" with exponent 3 gives
    // 1500. The separator among the digits: "12345" with exponent 2 gives 123.45. A negative
    // exponent: "25" with -3 gives 0.0025, with -exponent - 1 = 2 zeros after the separator.
    if (exponent >= -5 && exponent <= 14) {
        if (exponent >= 0) {
            if (count <= exponent + 1) {
                out += digits.c_str();
                out += QByteArray(exponent + 1 - count, '0');
            } else {
                out += QByteArray(digits.data(), exponent + 1);
                out += decimalSeparator;
                out += QByteArray(digits.data() + exponent + 1, count - exponent - 1);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            out += QByteArray(-exponent - 1, '0');
            out += digits.c_str();
        }
        return out;
    }
    // The shifted number may exceed what a single holds: 3.4e+38 S becomes 3.4e+44. It still reads
    // back, since parseNumber() takes the shift off before converting.
    out += digits[0];
    if (count > 1) {
        out += decimalSeparator;
        out += QByteArray(digits.data() + 1, count - 1);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    out += exp;
    return out;
}

QByteArray formatCsvLine(const MeasurementSample &sample, CsvDialect dialect)
{
    const char sep = csvSeparator(dialect);
    QByteArray line = formatTime(sample.time, dialect);
    for (const Column &c : Columns) {
        // Written before the ok test, so a failed reading still has its five separators and splits
        // into the full number of fields.
        line += sep;
        if (sample.ok)
            line += formatCsvNumber(sample.value(c.quantity), c.decimalShift,
                                    csvDecimalSeparator(dialect));
    }
    line += CsvLineEnd;
    return line;
}

// Leaves `dialect` unchanged when neither header matches.
bool csvDialectOfHeader(const QByteArray &firstLine, CsvDialect *dialect)
{
    for (CsvDialect d : {CsvDialect::Czech, CsvDialect::Plain}) {
        if (firstLine == headerLine(d)) {
            *dialect = d;
            return true;
        }
    }
    return false;
}

// On an error the samples read before the bad line stay in the result, so a caller has to look at
// ok() before using them.
CsvParseResult parseCsv(const QByteArray &bytes)
{
    CsvParseResult result;
    // split() gives at least one piece even for empty bytes, so back() is valid. Empty input ends
    // up with no lines and is refused for its missing header.
    QList<QByteArray> lines = bytes.split('\n');
    // After the last line end comes an empty piece; anything else is an unterminated line.
    if (lines.back().isEmpty())
        lines.removeLast();
    else
        result.lastLineUnterminated = true;
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }

    if (lines.isEmpty() || !csvDialectOfHeader(lines.front(), &result.dialect)) {
        result.error =
            QStringLiteral("Soubor nezačíná hlavičkou měření ve formátu „%1“ ani „%2“.")
                .arg(csvDialectName(CsvDialect::Czech), csvDialectName(CsvDialect::Plain));
        return result;
    }
    const char sep = csvSeparator(result.dialect);
    const char decimal = csvDecimalSeparator(result.dialect);
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines[n].split(sep);
        const QString lineNo = QString::number(n + 1);
        // An empty line between readings has one field and is refused here too.
        if (fields.size() != QuantityCount + 1) {
            result.error = QStringLiteral("Řádek %1: počet polí je %2, má být %3.")
                               .arg(lineNo)
                               .arg(fields.size())
                               .arg(QuantityCount + 1);
            return result;
        }
        MeasurementSample sample;
        const std::string_view timeText(fields[0].constData(), size_t(fields[0].size()));
        if (!parseTime(timeText, result.dialect, &sample.time)) {
            result.error = QStringLiteral("Řádek %1: „%2“ není čas ve tvaru %3.")
                               .arg(lineNo, shortened(timeText),
                                    result.dialect == CsvDialect::Czech
                                        ? QStringLiteral("2026-12-21 10:15:30,250")
                                        : QStringLiteral("2026-12-21T10:15:30.250+01:00"));
            return result;
        }
        // Only empty fields mark a failed reading. One with "nan" in every field is not empty and
        // comes back with ok set.
        int empty = 0;
        for (int i = 1; i <= QuantityCount; ++i)
            empty += fields[i].isEmpty() ? 1 : 0;
        if (empty == QuantityCount) {
            result.samples.append(sample); // a failed reading
            continue;
        }
        if (empty != 0) {
            result.error =
                QStringLiteral("Řádek %1 má jen některé hodnoty; chybné měření má všechny "
                               "hodnoty prázdné.")
                    .arg(lineNo);
            return result;
        }
        sample.ok = true;
        for (int i = 0; i < QuantityCount; ++i) {
            const QByteArray &f = fields[i + 1];
            const std::string_view text(f.constData(), size_t(f.size()));
            float v = 0;
            if (!parseNumber(text, Columns[size_t(i)].decimalShift, decimal, &v)) {
                // Fields are counted from 1 with the time as the first, hence i + 2 for value i.
                result.error = QStringLiteral("Řádek %1, pole %2: „%3“ není číslo ve formátu "
                                              "„%4“.")
                                   .arg(lineNo)
                                   .arg(i + 2)
                                   .arg(shortened(text), csvDialectName(result.dialect));
                return result;
            }
            sample.setValue(Columns[size_t(i)].quantity, v);
        }
        result.samples.append(sample);
    }
    return result;
}

} // namespace tk4
