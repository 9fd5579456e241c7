/*
 * Provides the conductivity of a calibration solution at a given temperature, from a certificate
 * table or a linear coefficient. Solutions come from the built-in resource or from a text file,
 * and a lot's certified value can rescale their table. A parsed file passes checkStandard last,
 * after its value at 25 °C is settled, because the plausibility limits are relative to that value.
 * standardValueAt relies on the rules checked there: rising temperatures, or a coefficient where
 * there is no table. Problems travel as Bilingual texts, and an empty one means success.
 */
#include "standards.h"

#include "numbertext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tk4 {

namespace {

// The Czech half of a message uses the system's decimal separator, the English half (en) always a
// point.
QString cz(double v, int decimals = 2)
{
    return formatFixed(v, 15, decimals, systemDecimalSeparator());
}
QString en(double v, int decimals = 2)
{
    return formatFixed(v, 15, decimals, QLatin1Char('.'));
}

} // namespace

// Prepares one slope per point for a cubic curve that passes through all points and does not
// overshoot between them. x must rise strictly, since its steps are divisors here, and y must be
// as long as x; neither is checked. With fewer than two points the slopes stay 0.
MonotoneCubic::MonotoneCubic(QList<double> x, QList<double> y)
    : m_x(std::move(x)), m_y(std::move(y))
{
    const qsizetype n = m_x.size();
    m_slope.fill(0.0, n);
    if (n < 2)
        return;
    QList<double> h(n - 1);
    QList<double> d(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        h[i] = m_x[i + 1] - m_x[i];
        d[i] = (m_y[i + 1] - m_y[i]) / h[i];
    }
    // Both slopes equal to the secant make the cubic a straight line.
    if (n == 2) {
        m_slope[0] = m_slope[1] = d[0];
        return;
    }
    // The slope of the parabola through each point and its neighbours.
    for (qsizetype i = 1; i + 1 < n; ++i) {
        // Where the secants change sign or one is flat, the point is an extreme and gets slope 0,
        // or the curve would swing past it. Otherwise each secant is weighted by the other piece's
        // length, so the nearer neighbour counts more: steps 5 and 10 with secants 20 and 26 give
        // (20 * 10 + 26 * 5) / 15 = 22.
        m_slope[i] =
            d[i - 1] * d[i] <= 0 ? 0.0 : (d[i - 1] * h[i] + d[i] * h[i - 1]) / (h[i - 1] + h[i]);
    }
    // One-sided slope at an end, from the end piece (h0, d0) and the one next to it (h1, d1).
    // Steps of 5 with secants 20 and 26 give (15 * 20 - 5 * 26) / 10 = 17. A result against the
    // end piece's direction becomes 0, and where the two secants disagree it is held to three
    // times the end secant.
    auto endSlope = [](double h0, double h1, double d0, double d1) {
        const double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0)
            return 0.0;
        if (d0 * d1 <= 0 && std::abs(s) > 3 * std::abs(d0))
            return 3 * d0;
        return s;
    };
    m_slope[0] = endSlope(h[0], h[1], d[0], d[1]);
    // The same formula seen from the right, so the last piece is passed first.
    m_slope[n - 1] = endSlope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
    // Fritsch-Carlson: within each piece the slopes, relative to its secant, stay inside the
    // circle of radius 3, which keeps the piece monotone.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // A level piece stays level only with both slopes 0. It also avoids the division by d[i]
        // below; the next piece then starts from the zeroed slope.
        if (d[i] == 0) {
            m_slope[i] = m_slope[i + 1] = 0;
            continue;
        }
        const double a = m_slope[i] / d[i];
        const double b = m_slope[i + 1] / d[i];
        const double s = a * a + b * b;
        // For a = 3 and b = 4 the sum is 25, t is 0.6 and the slopes become 1.8 and 2.4 times the
        // secant, whose squares add up to 9. Slopes only shrink here, so a piece already handled
        // stays inside its circle when the next one changes their shared point.
        if (s > 9) {
            const double t = 3 / std::sqrt(s);
            m_slope[i] = t * a * d[i];
            m_slope[i + 1] = t * b * d[i];
        }
    }
}

// Evaluates the piece that contains the given x; an empty curve gives NaN and a single point a
// constant. Outside the points the first or last piece is simply continued, which is no longer
// bounded by the table, so callers check or clamp the range first.
double MonotoneCubic::operator()(double at) const
{
    const qsizetype n = m_x.size();
    if (n == 0)
        return std::nan("");
    if (n == 1)
        return m_y[0];
    qsizetype i = 0;
    // Stops at the last piece at the latest, so that i + 1 remains a valid index.
    while (i + 2 < n && at > m_x[i + 1])
        ++i;
    const double h = m_x[i + 1] - m_x[i];
    const double s = (at - m_x[i]) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    // Cubic Hermite form: s = 0 gives exactly the left point and s = 1 the right one. The factor h
    // turns slopes per unit of x into slopes per piece.
    return (2 * s3 - 3 * s2 + 1) * m_y[i] + (s3 - 2 * s2 + s) * h * m_slope[i] +
           (-2 * s3 + 3 * s2) * m_y[i + 1] + (s3 - s2) * h * m_slope[i + 1];
}

// The first and last rows are the limits only because the table is sorted by temperature, which
// checkStandard enforces.
double StandardSolution::lowC() const
{
    return table.isEmpty() ? linearLowC : table.first().temperatureC;
}

double StandardSolution::highC() const
{
    return table.isEmpty() ? linearHighC : table.last().temperatureC;
}

// Refuses a temperature outside the standard's range instead of extrapolating; valueUs is set only
// when problem stays empty. A standard without a table must have its coefficient, because it is
// dereferenced below without a test.
StandardValue standardValueAt(const StandardSolution &standard, double temperatureC)
{
    StandardValue out;
    if (!std::isfinite(temperatureC)) {
        out.problem = {QStringLiteral("Teplota není číslo."),
                       QStringLiteral("the temperature is not a number")};
        return out;
    }
    const double low = standard.lowC();
    const double high = standard.highC();
    // Judged as shown: 4.996 °C is "5.00 °C" and lies on a table that starts at 5 °C.
    const double shown = std::round(temperatureC * 100) / 100;
    if (shown < low || shown > high) {
        out.problem = {
            QStringLiteral("Teplota %1 °C je mimo tabulku roztoku „%2“ (%3 až %4 °C).")
                .arg(cz(temperatureC), standard.name, cz(low, 1), cz(high, 1)),
            QStringLiteral("the temperature %1 °C is outside the table of the standard \"%2\" "
                           "(%3 to %4 °C)")
                .arg(en(temperatureC), standard.name, en(low, 1), en(high, 1))};
        return out;
    }
    // A value accepted only thanks to the rounding is moved onto the limit: 4.996 °C is calculated
    // as 5 °C, so the curve is not continued past its end.
    temperatureC = std::clamp(temperatureC, low, high);
    if (standard.table.isEmpty()) {
        // The coefficient is in percent of the 25 °C value per °C: 1413 µS/cm with 2 %/°C gives
        // 1413 * (1 - 0.1) = 1271.7 µS/cm at 20 °C.
        out.valueUs =
            standard.nominalUs * (1 + *standard.linearCoefficient / 100 * (temperatureC - 25));
        return out;
    }
    QList<double> x;
    QList<double> y;
    for (const TablePoint &p : standard.table) {
        x << p.temperatureC;
        y << p.conductivityUs;
    }
    out.valueUs = MonotoneCubic(x, y)(temperatureC);
    return out;
}

namespace {

Bilingual implausibleCoefficient(double c, double fromC, double toC)
{
    return {QStringLiteral("Teplotní koeficient roztoku mezi %1 a %2 °C je %3 %/°C, mimo obvyklé "
                           "meze vodivostních standardů %4 až %5 %/°C.")
                .arg(cz(fromC, 1), cz(toC, 1), cz(c), cz(MinPlausibleCoefficient, 1),
                     cz(MaxPlausibleCoefficient, 1)),
            QStringLiteral("the standard's temperature coefficient between %1 and %2 °C is %3 "
                           "%/°C, outside the %4 to %5 %/°C of conductivity standards")
                .arg(en(fromC, 1), en(toC, 1), en(c), en(MinPlausibleCoefficient, 1),
                     en(MaxPlausibleCoefficient, 1))};
}

} // namespace

// Returns the first problem found, or an empty text for a usable standard. The order matters:
// finite numbers and rising temperatures are established before anything divides by a temperature
// step or by the nominal value.
Bilingual checkStandard(const StandardSolution &s)
{
    if (s.name.trimmed().isEmpty())
        return {QStringLiteral("Roztok nemá název."), QStringLiteral("the standard has no name")};
    const Bilingual badNominal{
        QStringLiteral("Hodnota roztoku při 25 °C musí být kladné číslo."),
        QStringLiteral("the standard's value at 25 °C must be a positive number")};
    const bool nominalOk = std::isfinite(s.nominalUs) && s.nominalUs > 0;
    if (s.table.isEmpty()) {
        // With no coefficient either, the message about the absent table is the more useful one,
        // so a bad nominal value is reported here only when a coefficient exists.
        if (!nominalOk && s.linearCoefficient)
            return badNominal;
        if (!s.linearCoefficient)
            return {QStringLiteral("Chybí tabulka roztoku (alespoň dva body) nebo jeho teplotní "
                                   "koeficient."),
                    QStringLiteral("the standard has neither a table (at least two points) nor "
                                   "a temperature coefficient")};
        const double c = *s.linearCoefficient;
        if (!std::isfinite(c) || !(s.linearLowC < s.linearHighC) || !std::isfinite(s.linearLowC) ||
            !std::isfinite(s.linearHighC))
            return {QStringLiteral("Teplotní koeficient roztoku nebo jeho rozsah teplot není "
                                   "platný."),
                    QStringLiteral("the standard's temperature coefficient or its temperature "
                                   "range is not valid")};
        // The formula is linear in temperature, so if both ends are positive everything between
        // them is too. At 5 °C a coefficient of 5 %/°C gives 1 - 1 = 0 and is refused.
        for (double t : {s.linearLowC, s.linearHighC}) {
            if (!(1 + c / 100 * (t - 25) > 0))
                return {QStringLiteral("Teplotní koeficient %1 %/°C dává při %2 °C zápornou "
                                       "vodivost.")
                            .arg(cz(c), cz(t, 1)),
                        QStringLiteral("the temperature coefficient %1 %/°C gives a negative "
                                       "conductivity at %2 °C")
                            .arg(en(c), en(t, 1))};
        }
        if (c < MinPlausibleCoefficient || c > MaxPlausibleCoefficient)
            return implausibleCoefficient(c, s.linearLowC, s.linearHighC);
        return {};
    }
    if (s.table.size() < 2)
        return {
            QStringLiteral("Tabulka roztoku musí mít alespoň dva body, má %1.").arg(s.table.size()),
            QStringLiteral("the standard's table needs at least two points, it has %1")
                .arg(s.table.size())};
    for (qsizetype i = 0; i < s.table.size(); ++i) {
        const TablePoint &p = s.table[i];
        if (!std::isfinite(p.temperatureC) || !std::isfinite(p.conductivityUs) ||
            p.conductivityUs <= 0)
            return {QStringLiteral("Bod %1 tabulky roztoku (%2 °C) nemá kladnou vodivost.")
                        .arg(i + 1)
                        .arg(cz(p.temperatureC, 1)),
                    QStringLiteral("point %1 of the standard's table (%2 °C) has no positive "
                                   "conductivity")
                        .arg(i + 1)
                        .arg(en(p.temperatureC, 1))};
        // Equal temperatures are refused as well: they would make a step of zero length and a
        // division by zero in MonotoneCubic.
        if (i > 0 && !(p.temperatureC > s.table[i - 1].temperatureC))
            return {QStringLiteral("Teploty v tabulce roztoku musí stoupat: bod %1 (%2 °C) "
                                   "následuje po %3 °C.")
                        .arg(i + 1)
                        .arg(cz(p.temperatureC, 1), cz(s.table[i - 1].temperatureC, 1)),
                    QStringLiteral("the temperatures of the standard's table must rise: point "
                                   "%1 (%2 °C) follows %3 °C")
                        .arg(i + 1)
                        .arg(en(p.temperatureC, 1), en(s.table[i - 1].temperatureC, 1))};
    }
    // parseStandardFile fills an absent value from a table that reaches 25 °C. The message
    // therefore tells a table that falls short of 25 °C from a value that is itself unusable.
    if (!nominalOk) {
        if (s.table.first().temperatureC > 25 || s.table.last().temperatureC < 25)
            return {
                QStringLiteral("Tabulka roztoku nezahrnuje 25 °C (%1 až %2 °C) a hodnota "
                               "při 25 °C není uvedena.")
                    .arg(cz(s.table.first().temperatureC, 1), cz(s.table.last().temperatureC, 1)),
                QStringLiteral("the standard's table does not reach 25 °C (%1 to %2 °C) and "
                               "no value at 25 °C is given")
                    .arg(en(s.table.first().temperatureC, 1), en(s.table.last().temperatureC, 1))};
        return badNominal;
    }
    // Plausible for a conductivity standard: rising with the temperature at a usual rate.
    for (qsizetype i = 1; i < s.table.size(); ++i) {
        const TablePoint &a = s.table[i - 1];
        const TablePoint &b = s.table[i];
        if (!(b.conductivityUs > a.conductivityUs))
            return {QStringLiteral("Vodivost v tabulce roztoku klesá s teplotou: %1 µS/cm při %2 "
                                   "°C po %3 µS/cm při %4 °C; to není vodivostní standard.")
                        .arg(formatGeneral(b.conductivityUs, 6, systemDecimalSeparator()),
                             cz(b.temperatureC, 1),
                             formatGeneral(a.conductivityUs, 6, systemDecimalSeparator()),
                             cz(a.temperatureC, 1)),
                    QStringLiteral("the conductivity of the standard's table falls with the "
                                   "temperature: %1 µS/cm at %2 °C after %3 µS/cm at %4 °C; "
                                   "that is no conductivity standard")
                        .arg(formatGeneral(b.conductivityUs, 6, QLatin1Char('.')),
                             en(b.temperatureC, 1),
                             formatGeneral(a.conductivityUs, 6, QLatin1Char('.')),
                             en(a.temperatureC, 1))};
        // Slope of one piece in percent of the 25 °C value, the same unit as linearCoefficient:
        // 1278 µS/cm at 20 °C and 1413 µS/cm at 25 °C give 135 / 5 / 1413 * 100 = 1.91 %/°C. Each
        // pair of neighbours must pass, so one mistyped row can be enough to refuse the table.
        const double c = (b.conductivityUs - a.conductivityUs) / (b.temperatureC - a.temperatureC) /
                         s.nominalUs * 100;
        if (!(c >= MinPlausibleCoefficient && c <= MaxPlausibleCoefficient))
            return implausibleCoefficient(c, a.temperatureC, b.temperatureC);
    }
    return {};
}

namespace {

// Reads the solutions from the program's resources; a resource that cannot be opened or parsed
// gives an empty list, not an error. Entries are taken over without checkStandard, and an absent
// number reads as 0, so the JSON itself has to keep the rules.
QList<StandardSolution> loadBuiltIn()
{
    QFile file(QStringLiteral(":/tk4/calibration/standards.json"));
    QList<StandardSolution> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll())
                                .object()
                                .value(QStringLiteral("standards"))
                                .toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        StandardSolution s;
        s.id = o.value(QStringLiteral("id")).toString();
        s.name = o.value(QStringLiteral("name")).toString();
        s.nominalUs = o.value(QStringLiteral("nominal_us")).toDouble();
        s.source = o.value(QStringLiteral("source")).toString();
        s.builtIn = true;
        s.solventExcluded = o.value(QStringLiteral("solvent_excluded")).toBool();
        // Left unset when absent, so that an unknown uncertainty is not taken for one of 0 %.
        if (o.contains(QStringLiteral("uncertainty_percent")))
            s.uncertaintyPercent = o.value(QStringLiteral("uncertainty_percent")).toDouble();
        for (const QJsonValue &p : o.value(QStringLiteral("table")).toArray())
            s.table << TablePoint{p.toArray().at(0).toDouble(), p.toArray().at(1).toDouble()};
        out << s;
    }
    return out;
}

} // namespace

// Loaded on the first call and kept until the program ends, so the reference stays valid. An empty
// list from a failed load is kept too and not tried again.
const QList<StandardSolution> &builtInStandards()
{
    static const QList<StandardSolution> list = loadBuiltIn();
    return list;
}

// Returns a copy: applying a lot certificate to it leaves the built-in list as it was. The id must
// match exactly, case included.
std::optional<StandardSolution> builtInStandard(const QString &id)
{
    for (const StandardSolution &s : builtInStandards()) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

QString builtInStandardIds()
{
    QStringList ids;
    for (const StandardSolution &s : builtInStandards())
        ids << s.id;
    return ids.join(QStringLiteral(", "));
}

namespace {

// Reads a number with a decimal comma or point, whatever the system's locale. There are no
// thousands separators: "1,413" is 1.413, and "1,413.5" is refused because it ends up with two
// points.
std::optional<double> fileNumber(QString text)
{
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression number(
        QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

Bilingual lineProblem(int line, const QString &text)
{
    return {QStringLiteral("Řádek %1 certifikátu roztoku nelze přečíst: „%2“.").arg(line).arg(text),
            QStringLiteral("line %1 of the standard's certificate cannot be read: \"%2\"")
                .arg(line)
                .arg(text)};
}

} // namespace

namespace {

// The table's own value at 25 °C, when the table is sound and reaches it.
std::optional<double> tableValueAt25(const StandardSolution &s)
{
    // Gives no value instead of a message: this runs before checkStandard, which names the fault
    // of an unsound table afterwards.
    if (s.table.size() < 2)
        return std::nullopt;
    QList<double> x;
    QList<double> y;
    for (qsizetype i = 0; i < s.table.size(); ++i) {
        x << s.table[i].temperatureC;
        y << s.table[i].conductivityUs;
        // The same demands as in checkStandard, repeated because MonotoneCubic divides by the
        // temperature steps.
        if (!(std::isfinite(x[i]) && std::isfinite(y[i]) && y[i] > 0) ||
            (i > 0 && !(x[i] > x[i - 1])))
            return std::nullopt;
    }
    if (x.first() > 25 || x.last() < 25)
        return std::nullopt;
    return MonotoneCubic(x, y)(25.0);
}

} // namespace

// Makes the certified value at 25 °C the nominal one and brings the table into line with it. On a
// contradiction it returns the problem and leaves s untouched; note is written only when the table
// was really rescaled.
Bilingual scaleToCertifiedValue(StandardSolution &s, double value25, Bilingual *note)
{
    const std::optional<double> tableAt25 = tableValueAt25(s);
    // Nothing to scale, or nothing sensible to scale by: the value is stored as given, and an
    // unusable one is left for checkStandard to refuse.
    if (!tableAt25 || !(value25 > 0) || !std::isfinite(value25) || value25 == *tableAt25) {
        s.nominalUs = value25;
        return {};
    }
    // A table with 1413 µS/cm at 25 °C and a certified 1420 give a ratio of 1.00495, a difference
    // of 0.50 %. Multiplying every point scales the interpolated curve by the same ratio, so it
    // then gives 1420 at 25 °C.
    const double ratio = value25 / *tableAt25;
    const double percent = (ratio - 1) * 100;
    const QString v = formatGeneral(value25, 7, systemDecimalSeparator());
    const QString t = formatGeneral(*tableAt25, 7, systemDecimalSeparator());
    const QString ve = formatGeneral(value25, 7, QLatin1Char('.'));
    const QString te = formatGeneral(*tableAt25, 7, QLatin1Char('.'));
    if (std::abs(percent) > MaxValue25MismatchPercent) {
        return {
            QStringLiteral("Hodnota při 25 °C (%1 µS/cm) odporuje tabulce certifikátu (%2 µS/cm "
                           "při 25 °C) o %3 %, více než ±%4 %: tabulka nepatří k této "
                           "hodnotě.")
                .arg(v, t, cz(percent), cz(MaxValue25MismatchPercent, 0)),
            QStringLiteral("the value at 25 °C (%1 µS/cm) contradicts the certificate's table "
                           "(%2 µS/cm at 25 °C) by %3 %, beyond ±%4 %: the table does not "
                           "belong to that value")
                .arg(ve, te, en(percent), en(MaxValue25MismatchPercent, 0))};
    }
    // The lot's certified value holds; the table gives the temperature dependence.
    for (TablePoint &p : s.table)
        p.conductivityUs *= ratio;
    // Multiplied, not assigned, so that it covers repeated scalings; standardFileText divides by
    // it to get the certificate's own figures back.
    s.tableScale *= ratio;
    s.nominalUs = value25;
    if (note)
        *note = {QStringLiteral("Tabulka certifikátu (%1 µS/cm při 25 °C) je přepočtena na "
                                "certifikovanou hodnotu %2 µS/cm (×%3).")
                     .arg(t, v, formatFixed(ratio, 9, 5, systemDecimalSeparator())),
                 QStringLiteral("the certificate's table (%1 µS/cm at 25 °C) is scaled to the "
                                "certified value %2 µS/cm (x%3)")
                     .arg(te, ve, formatFixed(ratio, 9, 5, QLatin1Char('.')))};
    return {};
}

// Applies the lot's value and uncertainty as typed by the user; a blank field leaves its part
// unchanged. Both texts are checked before anything is altered, so with a problem s and note stay
// as they were.
Bilingual applyLotCertificate(StandardSolution &s, const QString &value25,
                              const QString &uncertaintyPercent, Bilingual *note)
{
    const bool valueGiven = !value25.trimmed().isEmpty();
    // Unreadable text becomes -1 and so fails the same test as a number that is not positive; the
    // uncertainty below uses the same trick, but 0 is allowed there.
    const double value = valueGiven ? fileNumber(value25).value_or(-1) : 0;
    if (valueGiven && !(value > 0))
        return {QStringLiteral("Certifikovaná hodnota šarže při 25 °C musí být kladné číslo "
                               "(µS/cm), zadáno „%1“.")
                    .arg(value25.trimmed()),
                QStringLiteral("the lot's certified value at 25 °C must be a positive number of "
                               "µS/cm, not \"%1\"")
                    .arg(value25.trimmed())};
    const bool uGiven = !uncertaintyPercent.trimmed().isEmpty();
    const double u = uGiven ? fileNumber(uncertaintyPercent).value_or(-1) : 0;
    if (uGiven && !(u >= 0 && u < 100))
        return {QStringLiteral("Nejistota roztoku musí být číslo v procentech (0 až 100), zadáno "
                               "„%1“.")
                    .arg(uncertaintyPercent.trimmed()),
                QStringLiteral("the standard's uncertainty must be a number of percent (0 to "
                               "100), not \"%1\"")
                    .arg(uncertaintyPercent.trimmed())};
    // Worked on as a copy and assigned back at the end, because the scaling can still refuse the
    // value.
    StandardSolution changed = s;
    if (valueGiven) {
        if (changed.table.isEmpty()) {
            // A linear standard needs no scaling: its coefficient is relative to the nominal
            // value.
            changed.nominalUs = value;
        } else {
            const Bilingual problem = scaleToCertifiedValue(changed, value, note);
            if (!problem.isEmpty())
                return problem;
        }
    }
    if (uGiven)
        changed.uncertaintyPercent = u;
    // Once set, the mark stays, even when a later call has both fields blank.
    changed.fromLotCertificate = s.fromLotCertificate || valueGiven || uGiven;
    s = changed;
    return {};
}

// Reads a certificate as text: "key: value" lines and table rows of temperature and conductivity,
// in any order. The first line that cannot be understood ends the reading with its number and
// text, and standard is filled only when everything passed. A repeated key replaces the earlier
// one, while rows add up in file order, which must therefore be by rising temperature.
ParsedStandard parseStandardFile(const QByteArray &bytes, const QString &fileName)
{
    ParsedStandard out;
    StandardSolution s;
    // Stands unless a name line replaces it.
    s.name = QFileInfo(fileName).completeBaseName();
    std::optional<double> value25;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // A comma is no separator because it may be the decimal sign: "20,0;1278" splits into 20.0 and
    // 1278.
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // A comment may also follow data on the same line, so a value itself cannot contain this
        // character.
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            const QString key = line.left(colon).trimmed().toLower();
            const QString value = line.mid(colon + 1).trimmed();
            if (key == QLatin1String("name")) {
                s.name = value;
            } else if (key == QLatin1String("source")) {
                s.source = value;
            } else if (key == QLatin1String("value25")) {
                // Only remembered here: the table may still follow, and scaling needs all of it.
                value25 = fileNumber(value);
                if (!value25) {
                    out.problem = lineProblem(i + 1, lines[i].trimmed());
                    return out;
                }
            } else if (key == QLatin1String("uncertainty")) {
                s.uncertaintyPercent = fileNumber(value);
                if (!s.uncertaintyPercent || *s.uncertaintyPercent < 0) {
                    out.problem = lineProblem(i + 1, lines[i].trimmed());
                    return out;
                }
            } else if (key == QLatin1String("coefficient")) {
                s.linearCoefficient = fileNumber(value);
                if (!s.linearCoefficient) {
                    out.problem = lineProblem(i + 1, lines[i].trimmed());
                    return out;
                }
            } else if (key == QLatin1String("range")) {
                const QStringList parts = value.split(separators, Qt::SkipEmptyParts);
                const auto low = parts.size() == 2 ? fileNumber(parts[0]) : std::nullopt;
                const auto high = parts.size() == 2 ? fileNumber(parts[1]) : std::nullopt;
                if (!low || !high) {
                    out.problem = lineProblem(i + 1, lines[i].trimmed());
                    return out;
                }
                // Whether low lies below high is left to checkStandard.
                s.linearLowC = *low;
                s.linearHighC = *high;
            } else {
                // An unknown key is an error, so that a misspelt one is reported and its value not
                // silently lost.
                out.problem = lineProblem(i + 1, lines[i].trimmed());
                return out;
            }
            continue;
        }
        const QStringList parts = line.split(separators, Qt::SkipEmptyParts);
        // A row needs exactly two numbers; a third column is refused, not ignored.
        const auto t = parts.size() == 2 ? fileNumber(parts[0]) : std::nullopt;
        const auto v = parts.size() == 2 ? fileNumber(parts[1]) : std::nullopt;
        if (!t || !v) {
            out.problem = lineProblem(i + 1, lines[i].trimmed());
            return out;
        }
        s.table << TablePoint{*t, *v};
    }
    if (!s.table.isEmpty() && s.linearCoefficient) {
        out.problem = {QStringLiteral("Certifikát roztoku má tabulku i teplotní koeficient: "
                                      "ponechte jen jedno."),
                       QStringLiteral("the standard's certificate has both a table and a "
                                      "temperature coefficient: keep one")};
        return out;
    }
    if (value25) {
        // The table's value at 25 °C, when it is sound enough to say, against the value given.
        out.problem = scaleToCertifiedValue(s, *value25, &out.note);
        if (!out.problem.isEmpty())
            return out;
    } else if (const auto at25 = tableValueAt25(s)) {
        // Without a stated value the table's own one at 25 °C becomes the nominal, and no scaling
        // is needed.
        s.nominalUs = *at25;
    }
    // Comes last because the pieces' coefficients are judged against the nominal value settled
    // just above.
    if (const Bilingual problem = checkStandard(s); !problem.isEmpty()) {
        out.problem = problem;
        return out;
    }
    // A standard from a file is identified by its name.
    s.id = s.name;
    out.standard = s;
    return out;
}

// Writes the format parseStandardFile reads. QString::number always uses a decimal point, so the
// file does not depend on the locale; 12 significant digits keep rounding far below the
// certificate's own figures.
QByteArray standardFileText(const StandardSolution &s)
{
    auto number = [](double v) { return QString::number(v, 'g', 12); };
    QString text = QStringLiteral("# TK4_KONF conductivity standard\nname: %1\nvalue25: %2\n")
                       .arg(s.name, number(s.nominalUs));
    if (!s.source.isEmpty())
        text += QStringLiteral("source: %1\n").arg(s.source);
    if (s.uncertaintyPercent)
        text += QStringLiteral("uncertainty: %1\n").arg(number(*s.uncertaintyPercent));
    // Written only without a table, because the parser refuses a file that has both.
    if (s.table.isEmpty() && s.linearCoefficient) {
        text += QStringLiteral("coefficient: %1\nrange: %2 %3\n")
                    .arg(number(*s.linearCoefficient), number(s.linearLowC), number(s.linearHighC));
    }
    // The table as the certificate gives it: read back it is scaled to value25 again.
    for (const TablePoint &p : s.table)
        text += QStringLiteral("%1 %2\n").arg(number(p.temperatureC),
                                              number(p.conductivityUs / s.tableScale));
    return text.toUtf8();
}

} // namespace tk4
