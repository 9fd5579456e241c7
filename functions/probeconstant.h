// The probe constant: the one in use read from RAM, a new one written to the EEPROM and
// taken up by a reset of the transmitter.
#pragma once

#include "session.h"

#include <optional>

namespace tk4 {

struct ProbeConstantReading
{
    std::optional<float> value;
    FunctionFailure failure;
};

ProbeConstantReading readProbeConstant(DeviceLink &link, OperationFeedback &feedback);
// Writes `constant` at 1132, then "Reset" (whose own outcome is not looked at) when the write
// succeeded.
FunctionFailure writeProbeConstant(DeviceLink &link, OperationFeedback &feedback, float constant);

} // namespace tk4
