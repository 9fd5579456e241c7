/*
 * Judges whether readings have settled by looking at a sliding time window. add() stores a reading
 * and drops those that are too old, status() computes spreads and means afresh from what is left,
 * and missed() words the reasons for a refusal. Call clear() before a new settling, or the time
 * covered still counts from the old first reading.
 */
#include "stability.h"

#include "numbertext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tk4 {

// Expects rising times. m_firstMs stays put when old readings go, which lets status() tell a full
// window from a short one. With a 60 s window and readings at 0, 30 and 70 s, the limit is 10 s:
// the first is dropped, but 70 s count as covered.
void StabilityTracker::add(const StabilitySample &sample)
{
    if (!m_any) {
        m_firstMs = sample.ms;
        m_any = true;
    }
    m_samples << sample;
    const qint64 from = sample.ms - qint64(std::llround(m_criteria.windowS * 1000));
    while (m_samples.size() > 1 && m_samples.first().ms < from)
        m_samples.removeFirst();
}

void StabilityTracker::clear()
{
    m_samples.clear();
    m_any = false;
}

StabilityStatus StabilityTracker::status() const
{
    StabilityStatus s;
    if (m_samples.isEmpty())
        return s;
    const qint64 newest = m_samples.last().ms;
    const qint64 windowMs = qint64(std::llround(m_criteria.windowS * 1000));
    s.coveredS = double(newest - m_firstMs) / 1000.0;
    s.windowFilled = newest - m_firstMs >= windowMs;
    double kLow = std::numeric_limits<double>::infinity();
    double kHigh = -kLow;
    double tLow = kLow;
    double tHigh = -kLow;
    double kSum = 0;
    double tSum = 0;
    double gSum = 0;
    for (const StabilitySample &x : m_samples) {
        // Tested again because setCriteria() may have shortened the window since the last add().
        if (x.ms < newest - windowMs)
            continue;
        ++s.samples;
        kLow = std::min(kLow, x.conductivityRawS);
        kHigh = std::max(kHigh, x.conductivityRawS);
        tLow = std::min(tLow, x.temperatureC);
        tHigh = std::max(tHigh, x.temperatureC);
        kSum += x.conductivityRawS;
        tSum += x.temperatureC;
        gSum += x.conductanceS;
    }
    s.meanConductivityRawS = kSum / s.samples;
    s.meanTemperatureC = tSum / s.samples;
    s.meanConductanceS = gSum / s.samples;
    // Readings of 99.95 and 100.05 have the mean 100 and spread by 0.1 %. A mean that is not
    // positive gives infinity, so a dry probe reading zero does not pass as perfectly steady.
    s.spreadPercent = s.meanConductivityRawS > 0 ? (kHigh - kLow) / s.meanConductivityRawS * 100
                                                 : std::numeric_limits<double>::infinity();
    s.temperatureSpreadC = tHigh - tLow;
    // A NaN anywhere makes the spreads NaN, which no comparison passes.
    s.stable = s.windowFilled && s.samples >= 2 && s.spreadPercent <= m_criteria.maxSpreadPercent &&
               s.temperatureSpreadC <= m_criteria.maxTemperatureSpreadC;
    return s;
}

// Pass the criteria status() was computed with, or the figures will not match the verdict. Several
// reasons may be joined.
Bilingual StabilityStatus::missed(const StabilityCriteria &c) const
{
    if (stable)
        return {};
    const QChar sep = systemDecimalSeparator();
    QStringList cz;
    QStringList en;
    if (!windowFilled || samples < 2) {
        cz << QStringLiteral("měří se teprve %1 s z %2 s")
                  .arg(formatFixed(coveredS, 9, 0, sep), formatFixed(c.windowS, 9, 0, sep));
        en << QStringLiteral("only %1 s of the %2 s window measured")
                  .arg(formatFixed(coveredS, 9, 0, '.'), formatFixed(c.windowS, 9, 0, '.'));
    }
    // Negated instead of written with >, so that a NaN is reported too.
    if (!(spreadPercent <= c.maxSpreadPercent)) {
        cz << QStringLiteral("vodivost kolísá o %1 %, povoleno %2 % (o %3 % více)")
                  .arg(formatFixed(spreadPercent, 9, 3, sep),
                       formatFixed(c.maxSpreadPercent, 9, 3, sep),
                       formatFixed(spreadPercent - c.maxSpreadPercent, 9, 3, sep));
        en << QStringLiteral("the conductivity spreads by %1 %, the limit is %2 % (%3 % over)")
                  .arg(formatFixed(spreadPercent, 9, 3, '.'),
                       formatFixed(c.maxSpreadPercent, 9, 3, '.'),
                       formatFixed(spreadPercent - c.maxSpreadPercent, 9, 3, '.'));
    }
    if (!(temperatureSpreadC <= c.maxTemperatureSpreadC)) {
        cz << QStringLiteral("teplota kolísá o %1 °C, povoleno %2 °C (o %3 °C více)")
                  .arg(formatFixed(temperatureSpreadC, 9, 3, sep),
                       formatFixed(c.maxTemperatureSpreadC, 9, 3, sep),
                       formatFixed(temperatureSpreadC - c.maxTemperatureSpreadC, 9, 3, sep));
        en << QStringLiteral("the temperature spreads by %1 °C, the limit is %2 °C (%3 °C over)")
                  .arg(formatFixed(temperatureSpreadC, 9, 3, '.'),
                       formatFixed(c.maxTemperatureSpreadC, 9, 3, '.'),
                       formatFixed(temperatureSpreadC - c.maxTemperatureSpreadC, 9, 3, '.'));
    }
    return {cz.join(QStringLiteral("; ")), en.join(QStringLiteral("; "))};
}

} // namespace tk4
