// Numbers as the technician reads and types them: the two display formats, the
// conductivity display rule, the decimal separator fix-up and the parsing of typed
// numbers, all in the PC's decimal separator.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tk4 {

// The decimal separator of the PC's regional settings.
QChar systemDecimalSeparator();

// General format with `digits` significant digits: plain notation for a magnitude of at
// least 0.0001 with at most `digits` digits before the separator, exponent notation
// (1.23457E6, 1E-5) otherwise. Rounding is on the exact value; a tie goes away from zero.
QString formatGeneral(double value, int digits, QChar separator);

// Fixed format: rounded to `decimals` decimals, or to `precision` significant digits where
// that keeps fewer, with exactly `decimals` digits after the separator. A value with more
// than `precision` digits before the separator is shown in the general format instead.
QString formatFixed(double value, int precision, int decimals, QChar separator);

// A conductivity in siemens as shown in microsiemens: whole numbers from 1000, one decimal
// from 100, two below that, exponent notation from 1,000,000.
QString FormatConductivity(float siemens, QChar separator);
inline QString FormatConductivity(float siemens)
{
    return FormatConductivity(siemens, systemDecimalSeparator());
}

// A typed real: optional blanks around it, an optional sign, digits with `separator` as
// the decimal separator (no group separators), an optional exponent. Rounded to a single;
// "nan", "inf" and values beyond the single range are not numbers.
std::optional<float> parseReal(const QString &text, QChar separator);
inline std::optional<float> parseReal(const QString &text)
{
    return parseReal(text, systemDecimalSeparator());
}

// A typed whole number in the 32-bit range: optional blanks (spaces, tabs) around it, an
// optional sign, decimal digits.
std::optional<qint32> parseInteger(const QString &text);

// Rewrites the decimal separators of `text` to the PC's: with the point every "," becomes
// ".", with the comma every "." becomes ",". DotSeparator is set to 1 for the point and
// 0 otherwise; with a separator that is neither, the text stays unchanged.
void UpravaFormatu(QString &text, quint8 &DotSeparator, QChar separator);
inline void UpravaFormatu(QString &text, quint8 &DotSeparator)
{
    UpravaFormatu(text, DotSeparator, systemDecimalSeparator());
}

} // namespace tk4
