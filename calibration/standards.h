// Conductivity standards: the built-in ones (KCl after NIST, the three commercial ones) with
// their published tables, the user's own from a bottle's certificate, the value of a standard
// at a temperature by a monotone cubic between its table points, and the certificate file.
// QtCore only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tk4 {

// A problem in both of the tool's languages: Czech for the window, English for tk4ctl.
struct Bilingual
{
    QString czech;
    QString english;
    bool isEmpty() const { return czech.isEmpty(); }
};

struct TablePoint
{
    double temperatureC = 0;
    double conductivityUs = 0; // µS/cm
};

// Fritsch-Carlson monotone cubic through points with rising x: a cubic Hermite piece between
// each two points, its slopes at the points from the parabola through the point and its two
// neighbours (at the ends from the first or last three points), then limited so that no piece
// overshoots its two points. Smooth (the slope is continuous), exact at the points, and never
// rising where the data fall or falling where they rise.
class MonotoneCubic
{
public:
    MonotoneCubic() = default;
    // `x` rising, at least two points; two points give the straight line.
    MonotoneCubic(QList<double> x, QList<double> y);
    double operator()(double at) const;
    double low() const { return m_x.isEmpty() ? 0 : m_x.first(); }
    double high() const { return m_x.isEmpty() ? 0 : m_x.last(); }

private:
    QList<double> m_x;
    QList<double> m_y;
    QList<double> m_slope;
};

struct StandardSolution
{
    QString id;           // "kcl-0.01", ... for the built-in ones; the name for the user's own
    QString name;         // as the window and the certificate show it
    double nominalUs = 0; // the value at 25 °C, µS/cm
    // The table, temperatures rising. Empty for a standard known by a linear coefficient.
    QList<TablePoint> table;
    // %/°C: value(T) = nominal × (1 + c/100 × (T − 25)), within linearLowC..linearHighC.
    std::optional<double> linearCoefficient;
    double linearLowC = 15;
    double linearHighC = 35;
    QString source; // where the values come from
    bool builtIn = false;
    // The table as published times this factor: a bottle's certified value at 25 °C that
    // differs from its table's value there scales the table (1: as published).
    double tableScale = 1;
    // The expanded uncertainty (k = 2) of its values, % of the value; none: not known.
    std::optional<double> uncertaintyPercent;
    // The values are those of the solute alone: the solvent's conductivity is not in them.
    bool solventExcluded = false;
    // The value at 25 °C or the uncertainty were typed from the lot's own certificate.
    bool fromLotCertificate = false;

    double lowC() const;
    double highC() const;
};

struct StandardValue
{
    std::optional<double> valueUs;
    Bilingual problem; // the temperature is outside the table, or not a number
};

// The standard's value at `temperatureC`; a temperature outside its table is refused,
// never extrapolated. The range is judged on the temperature rounded to the 0.01 °C that the
// message shows; within that rounding of an end the end's value is taken.
StandardValue standardValueAt(const StandardSolution &standard, double temperatureC);

// Empty when the definition is sound: a name, a positive finite value at 25 °C, and a table
// of at least two points with rising temperatures and positive values, or a finite linear
// coefficient whose range keeps the values positive; and plausible for a conductivity
// standard: the conductivity rises with the temperature by 0.5 to 3.5 %/°C of the value at
// 25 °C (between each two table points, or the linear coefficient).
inline constexpr double MinPlausibleCoefficient = 0.5;
inline constexpr double MaxPlausibleCoefficient = 3.5;
Bilingual checkStandard(const StandardSolution &standard);

// The built-in standards in the order the window lists them, from the data file built into
// the program (standards.json, with the source of every table).
const QList<StandardSolution> &builtInStandards();
std::optional<StandardSolution> builtInStandard(const QString &id);
// "kcl-0.01, kcl-0.1, kcl-1.0, 84us, 1413us, 12.88ms"
QString builtInStandardIds();

struct ParsedStandard
{
    std::optional<StandardSolution> standard;
    Bilingual problem;
    Bilingual note; // what was done to the values (the table scaled to the value at 25 °C)
};

// A value at 25 °C that differs from the table's own there by more than this is refused; a
// smaller difference scales the table to the certified value.
inline constexpr double MaxValue25MismatchPercent = 5;

// The lot's certified value at 25 °C in place of the table's: the table is scaled to it and
// `note` says so; beyond MaxValue25MismatchPercent it is refused (the problem, nothing
// changed).
Bilingual scaleToCertifiedValue(StandardSolution &standard, double value25, Bilingual *note);

// The lot's certified value at 25 °C and its uncertainty U (k = 2) in %, typed (empty texts:
// as the standard has them), with a decimal point or comma; the problem when one is no
// positive number or the value contradicts the table.
Bilingual applyLotCertificate(StandardSolution &standard, const QString &value25,
                              const QString &uncertaintyPercent, Bilingual *note);

// A certificate file: UTF-8 text, one item a line, '#' starts a comment.
//   name: <text>                     the standard's name (else the file's base name)
//   value25: <µS/cm>                 the value at 25 °C (else the table's value at 25 °C;
//                                    with a table that reaches 25 °C the table is scaled to
//                                    it, and refused beyond MaxValue25MismatchPercent)
//   coefficient: <%/°C>              a linear coefficient, only without a table
//   range: <low> <high>              the coefficient's temperature range (default 15 35)
//   source: <text>                   where the values come from
//   uncertainty: <%>                 the expanded uncertainty (k = 2), % of the value
//   <°C> <µS/cm>                     a table point; the two numbers separated by spaces, a
//                                    tab or ';', with a decimal point or a decimal comma
// The whole file is checked as checkStandard does; a line that is none of these is named.
ParsedStandard parseStandardFile(const QByteArray &bytes, const QString &fileName);
// The same text for a standard (what parseStandardFile reads back).
QByteArray standardFileText(const StandardSolution &standard);

} // namespace tk4
