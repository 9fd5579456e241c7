// The measuring range, the temperature compensation switch and the sensor type. A write stops
// the transmitter, puts back the factory configuration, writes the range, the values derived
// from it and the transmitter's calibration, and starts the transmitter again.
#pragma once

#include "session.h"

#include <functional>
#include <optional>

namespace tk4 {

struct ConfigurationReading
{
    std::optional<float> rangeStartS;    // QL
    std::optional<float> rangeEndS;      // QH
    std::optional<bool> compensationOff; // bit 5 of cell 113
    std::optional<quint8> sensorByte;    // cell 368 as read
    FunctionFailure failure;

    // The sensor index 0 to 4, or nothing for any other value of the cell.
    std::optional<int> sensor() const;
};

struct ConfigurationSetting
{
    float rangeStartS = 0;
    float rangeEndS = 0;
    bool compensationOff = false;
    int sensor = 0; // 0 Pt1000, 1 Pt100, 2 NTC3k0, 3 Ni1000(6180), 4 Ni5000(6180)
};

// Called with the range as soon as it has been read, before the switch and sensor are asked.
using RangeSink = std::function<void(float startS, float endS)>;

// Three reads: 60 (the range), 113 (the switch), 368 (the sensor); the first failure ends it.
ConfigurationReading readConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                       const RangeSink &onRange = {});

// Refuses an equal range start and end ("Počátek a konec měřicího rozsahu se nesmí rovnat."),
// asks "Opravdu chcete uložit kalibrační data?", then runs the write with the progress 0, 11,
// 22, 33, 44, 56, 67, 78, 89, 100. Once "Stop" has been answered, "Continue" and "Reset" follow
// whatever fails after it, so the transmitter is never left
// stopped; a caller that asks to stop gets the same. When "Continue" or "Reset" fails too (the
// port gone in the middle of the write), the link's message is followed by one saying that
// the transmitter was left stopped (or not reset) and the write must be repeated; the
// failure's `held` says where it was left. A "Stop" that went out unanswered may have stopped
// the transmitter: "Continue" follows it (no "Reset": nothing was written), and a message
// says whether the transmitter runs again.
FunctionFailure writeConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                   const ConfigurationSetting &setting);

// For a transmitter that a configuration write left `held`: sends "Continue" and "Reset" (or
// "Reset" alone, or "Continue" alone after an unanswered "Stop") again, whether or not the caller
// asks to stop, trying again every `retryMs` while the port cannot be opened or the transmitter
// does not answer; starts no new try once `withinMs` have passed. Where it left the transmitter:
// Running when it managed.
TransmitterHold resumeTransmitter(DeviceLink &link, OperationFeedback &feedback,
                                  TransmitterHold held, int withinMs, int retryMs = 500);

struct DerivedValues
{
    double p1, p2, v1, v2, v3;
};
// P1 and P2 from the calibration points F0..F3 and the range, V1..V3 from the range; nothing
// when the points give no line (F3 = F2) or a value does not fit a single.
std::optional<DerivedValues> deriveValues(const std::array<float, 4> &f, float ql, float qh);

} // namespace tk4
