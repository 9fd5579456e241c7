// Whether the probe has settled in the solution: over the last window (60 s by default) the
// conductivity before compensation spreads by at most 0.2 % and the temperature by at most
// 0.1 °C. QtCore only.
#pragma once

#include "standards.h"

#include <QList>

namespace tk4 {

struct StabilityCriteria
{
    double windowS = 60;
    double maxSpreadPercent = 0.2;      // (max − min) / mean of the conductivity
    double maxTemperatureSpreadC = 0.1; // max − min of the temperature
};

struct StabilitySample
{
    qint64 ms = 0;               // a steady clock, milliseconds
    double conductivityRawS = 0; // before compensation
    double temperatureC = 0;
    double conductanceS = 0; // 1/Rvod
};

struct StabilityStatus
{
    bool stable = false;
    // The readings cover the whole window (the first one is at least a window old).
    bool windowFilled = false;
    int samples = 0;     // readings inside the window
    double coveredS = 0; // from the first reading of all to the newest
    double spreadPercent = 0;
    double temperatureSpreadC = 0;
    // Means over the window.
    double meanConductivityRawS = 0;
    double meanTemperatureC = 0;
    double meanConductanceS = 0;

    // What keeps it from being stable, with the figures: empty when stable.
    Bilingual missed(const StabilityCriteria &criteria) const;
};

// The readings of one settling, oldest first; the status after each one.
class StabilityTracker
{
public:
    explicit StabilityTracker(StabilityCriteria criteria = {}) : m_criteria(criteria) {}

    void setCriteria(const StabilityCriteria &criteria) { m_criteria = criteria; }
    const StabilityCriteria &criteria() const { return m_criteria; }
    void add(const StabilitySample &sample);
    void clear();
    StabilityStatus status() const;
    const QList<StabilitySample> &samples() const { return m_samples; }

private:
    StabilityCriteria m_criteria;
    QList<StabilitySample> m_samples; // the readings inside the window
    qint64 m_firstMs = 0;
    bool m_any = false;
};

} // namespace tk4
