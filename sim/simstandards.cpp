/*
 * Tabulates the conductivity of calibration solutions against temperature and evaluates the tables
 * between their points. The list is built once, at its first use, and stays unchanged; lookups by
 * id hand out pointers into it. A caller finds a standard by its id and passes it on with a
 * temperature in °C to get µS/cm.
 */
#include "simstandards.h"

#include <QStringList>

#include <algorithm>

namespace tk4sim {

namespace {

// The published points, typed from the sources named.
QList<SimStandard> makeStandards()
{
    const QString nist =
        QStringLiteral("Y. C. Wu, W. F. Koch, K. W. Pratt, J. Res. Natl. Inst. Stand. Technol. 96 "
                       "(1991) 191; Y. C. Wu et al., J. Res. NIST 99 (1994) 241 (solvent "
                       "conductivity excluded)");
    const QString hanna =
        QStringLiteral("HANNA instruments HI 8733 manual, conductivity versus temperature chart");
    const QList<double> kclT{0, 5, 10, 15, 18, 20, 25, 30, 35, 40, 45, 50};
    const QList<double> hannaT{0,  5,  10, 15, 16, 17, 18, 19, 20, 21,
                               22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    // Both lists of an entry must have the same length and the temperatures must rise strictly:
    // simStandardValue() uses positions found in the one to index the other, and divides by
    // differences of temperatures.
    return {
        {QStringLiteral("kcl-0.01"),
         kclT,
         {772.92, 890.96, 1013.95, 1141.45, 1219.93, 1273.03, 1408.23, 1546.63, 1687.79, 1831.27,
          1976.62, 2123.43},
         nist},
        {QStringLiteral("kcl-0.1"),
         kclT,
         {7116.85, 8183.70, 9291.72, 10437.1, 11140.6, 11615.9, 12824.6, 14059.2, 15316.0, 16591.0,
          17880.6, 19180.9},
         nist},
        {QStringLiteral("kcl-1.0"),
         {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50},
         {63488, 72030, 80844, 89900, 99170, 108620, 118240, 127970, 137810, 147720, 157670},
         nist},
        {QStringLiteral("84us"),
         {5, 10, 15, 20, 25, 30, 35},
         {53.02, 60.34, 67.61, 75.80, 84.00, 92.19, 100.92},
         QStringLiteral("METTLER TOLEDO conductivity standards table, 84 µS/cm")},
        {QStringLiteral("1413us"),
         hannaT,
         {776,  896,  1020, 1147, 1173, 1199, 1225, 1251, 1278, 1305,
          1332, 1359, 1386, 1413, 1440, 1467, 1494, 1521, 1548, 1575},
         hanna},
        {QStringLiteral("12.88ms"),
         hannaT,
         {7150,  8220,  9330,  10480, 10720, 10950, 11190, 11430, 11670, 11910,
          12150, 12390, 12640, 12880, 13130, 13370, 13620, 13870, 14120, 14370},
         hanna},
    };
}

} // namespace

const QList<SimStandard> &simStandards()
{
    // The list is const and lives until the program ends, so pointers into it from simStandard()
    // stay valid.
    static const QList<SimStandard> list = makeStandards();
    return list;
}

const SimStandard *simStandard(const QString &id)
{
    for (const SimStandard &s : simStandards()) {
        if (s.id == id)
            return &s;
    }
    // The transmitter's measure() takes null as a sign to fall back on its linear formula.
    return nullptr;
}

QString simStandardIds()
{
    QStringList ids;
    for (const SimStandard &s : simStandards())
        ids << s.id;
    return ids.join(QStringLiteral(", "));
}

double simStandardValue(const SimStandard &s, double temperatureC)
{
    const QList<double> &x = s.temperatureC;
    const QList<double> &y = s.conductivityUs;
    const qsizetype n = x.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return y[0];
    // Outside the table the end value holds: 84us at 40 °C is evaluated at 35 °C and gives 100.92.
    const double t = std::clamp(temperatureC, x.first(), x.last());
    // The four points around t (at the ends the first or last four; fewer when the table is
    // shorter), and the polynomial through them.
    const qsizetype k = std::min<qsizetype>(4, n);
    qsizetype upper = 1;
    while (upper < n - 1 && x[upper] < t)
        ++upper;
    // For kcl-0.01 at 22 °C upper stops at 6 (25 °C), so first is 4 and the points are 18, 20, 25
    // and 30 °C. At 50 °C upper is 11 and the clamp lowers first from 9 to 8, the last four
    // points.
    const qsizetype first = std::clamp<qsizetype>(upper - k / 2, 0, n - k);
    double value = 0;
    for (qsizetype j = first; j < first + k; ++j) {
        // The weight is 1 at the point's own temperature and 0 at the other chosen ones, so
        // tabulated points come out unchanged.
        double weight = 1;
        for (qsizetype m = first; m < first + k; ++m) {
            if (m != j)
                weight *= (t - x[m]) / (x[j] - x[m]);
        }
        value += weight * y[j];
    }
    return value;
}

} // namespace tk4sim
