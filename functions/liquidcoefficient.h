// The liquid's temperature coefficient, in the EEPROM at 92.
#pragma once

#include "session.h"

#include <optional>

namespace tk4 {

struct LiquidCoefficientReading
{
    std::optional<float> value;
    FunctionFailure failure;
};

LiquidCoefficientReading readLiquidCoefficient(DeviceLink &link, OperationFeedback &feedback);
// Writes `coefficient`, then "Reset" when the write succeeded.
FunctionFailure writeLiquidCoefficient(DeviceLink &link, OperationFeedback &feedback,
                                       float coefficient);

} // namespace tk4
