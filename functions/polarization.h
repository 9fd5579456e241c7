// The electrode polarization compensation of the EZ3X probe: switched on with its parameter
// set, or off (the switch at EEPROM 606 alone).
#pragma once

#include "session.h"

#include <optional>

namespace tk4 {

struct PolarizationReading
{
    std::optional<bool> on; // cell 606 holding 1; any other value is off
    FunctionFailure failure;
};

PolarizationReading readPolarization(DeviceLink &link, OperationFeedback &feedback);
// Progress 14, then for "off" one write (100); for "on" four writes in the order 127, 128
// (three floats), 606, 448 (two floats), progress 25, 50, 75, 100. No reset follows.
FunctionFailure writePolarization(DeviceLink &link, OperationFeedback &feedback, bool on);

} // namespace tk4
