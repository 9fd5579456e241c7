// The conductivity standards as the simulator knows them: its own copy of the published
// points and its own evaluation between them, a cubic polynomial through the four nearest
// points (Lagrange). The tool's calibration has its tables and its interpolation of its own;
// the two are compared by the tests, so an error in either shows. QtCore only.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tk4sim {

struct SimStandard
{
    QString id;                   // "kcl-0.01", "kcl-0.1", "kcl-1.0", "84us", "1413us", "12.88ms"
    QList<double> temperatureC;   // rising
    QList<double> conductivityUs; // µS/cm at those temperatures
    QString source;
};

const QList<SimStandard> &simStandards();
const SimStandard *simStandard(const QString &id);
// "kcl-0.01, kcl-0.1, ..."
QString simStandardIds();

// The standard's conductivity at `temperatureC` in µS/cm, held at the table's ends.
double simStandardValue(const SimStandard &standard, double temperatureC);

} // namespace tk4sim
