// The stability criterion on recorded series: a reading every 1.2 s (what the line allows for
// the five requests of a reading at 2400 baud), 1413 µS and 25 °C.
#include "stability.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

using tk4::StabilityCriteria;
using tk4::StabilityStatus;
using tk4::StabilityTracker;

struct Series
{
    const char *name;
    // µS and °C at t seconds.
    std::function<double(double)> conductivityUs;
    std::function<double(double)> temperatureC;
    bool stableAt60;  // after 60 s of readings
    bool stableAt150; // after 150 s
};

// A fixed pseudo-random sequence in -1..1.
double wobble(double t)
{
    return std::sin(t * 12.9898 + 78.233 * std::cos(t * 4.1414));
}

StabilityStatus run(const Series &s, double untilS, StabilityTracker &tracker)
{
    for (int i = 0; i * 1.2 <= untilS + 1e-9; ++i) {
        const double t = i * 1.2;
        tracker.add({qint64(std::llround(t * 1000)), s.conductivityUs(t) * 1e-6, s.temperatureC(t),
                     s.conductivityUs(t) * 1e-6});
    }
    return tracker.status();
}

TEST(Stability, RecordedSeries)
{
    const Series series[] = {
        // Noise within the limits: ±0.05 % and ±0.02 °C.
        {"stable", [](double t) { return 1413 * (1 + 0.0005 * wobble(t)); },
         [](double t) { return 25 + 0.02 * wobble(t + 100); }, true, true},
        // A temperature drift of 0.3 °C a minute, the conductivity following it.
        {"drifting", [](double t) { return 1413 * (1 + 0.0194 * 0.005 * t); },
         [](double t) { return 25 + 0.005 * t; }, false, false},
        // Noise of ±0.3 %: spreads by 0.6 % over any minute.
        {"noisy", [](double t) { return 1413 * (1 + 0.003 * wobble(t)); },
         [](double) { return 25.0; }, false, false},
        // Stable, then a step of 1 % at 70 s (a bubble on the electrodes): unstable until the
        // step has left the window, stable again a window later.
        {"step", [](double t) { return t < 70 ? 1413.0 : 1413 * 1.01; },
         [](double) { return 25.0; }, true, true},
    };
    for (const Series &s : series) {
        StabilityTracker tracker;
        EXPECT_EQ(run(s, 60, tracker).stable, s.stableAt60) << s.name;
        StabilityTracker longer;
        EXPECT_EQ(run(s, 150, longer).stable, s.stableAt150) << s.name;
    }

    // The step, reading by reading: unstable from the step until a full window after it.
    const Series &step = series[3];
    StabilityTracker tracker;
    double unstableFrom = -1;
    double stableAgainAt = -1;
    for (int i = 0; i * 1.2 <= 150; ++i) {
        const double t = i * 1.2;
        tracker.add({qint64(std::llround(t * 1000)), step.conductivityUs(t) * 1e-6, 25, 0});
        const bool stable = tracker.status().stable;
        if (!stable && t > 60 && unstableFrom < 0)
            unstableFrom = t;
        if (stable && unstableFrom > 0 && stableAgainAt < 0)
            stableAgainAt = t;
    }
    EXPECT_NEAR(unstableFrom, 70, 1.2);
    EXPECT_NEAR(stableAgainAt, 130, 1.3);
}

TEST(Stability, NeedsAFullWindowAndSaysWhatIsMissed)
{
    StabilityTracker tracker({10, 0.2, 0.1});
    for (int i = 0; i < 5; ++i) // 0 to 4.8 s
        tracker.add({i * 1200, 1413e-6, 25, 0});
    StabilityStatus s = tracker.status();
    EXPECT_FALSE(s.stable);
    EXPECT_FALSE(s.windowFilled);
    EXPECT_EQ(s.missed(tracker.criteria()).english.toStdString(),
              "only 5 s of the 10 s window measured");

    tracker.clear();
    for (int i = 0; i <= 10; ++i) // a spread of 0.5 % and 0.3 °C over 12 s
        tracker.add({i * 1200, (1413 + (i % 2) * 7.065) * 1e-6, 25 + (i % 2) * 0.3, 0});
    s = tracker.status();
    EXPECT_TRUE(s.windowFilled);
    EXPECT_FALSE(s.stable);
    EXPECT_NEAR(s.spreadPercent, 0.5, 0.002);
    EXPECT_EQ(s.missed(tracker.criteria()).english.toStdString(),
              "the conductivity spreads by 0.499 %, the limit is 0.200 % (0.299 % over); the "
              "temperature spreads by 0.300 °C, the limit is 0.100 °C (0.200 °C over)");
    // Both limits and the window are adjustable.
    tracker.setCriteria({10, 0.6, 0.4});
    EXPECT_TRUE(tracker.status().stable);

    // A reading that is not a number never counts as stable.
    tracker.add({13200, std::nan(""), 25, 0});
    EXPECT_FALSE(tracker.status().stable);
}

} // namespace
