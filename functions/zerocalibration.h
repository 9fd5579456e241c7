// The zero calibration: the zero error measured with the probe out of the liquid (RAM record
// 9), stored as the same float four times at EEPROM 1584 to 1599, or cleared to zeros.
#pragma once

#include "session.h"

#include <array>
#include <optional>

namespace tk4 {

struct ZeroCalibrationReading
{
    std::optional<float> valueS; // siemens
    FunctionFailure failure;
};

struct StoredZeroCalibration
{
    std::optional<std::array<float, 4>> cells; // the four floats at 1584, 1588, 1592, 1596
    FunctionFailure failure;
};

// Reads the conductivity after compensation with the probe constant applied and no zero
// calibration: with the probe out of the liquid, the zero error.
ZeroCalibrationReading measureZeroCalibration(DeviceLink &link, OperationFeedback &feedback);
// Asks "Opravdu chcete uložit kalibrační data?"; on Yes writes `valueS` four times; progress
// 100 when the write succeeded.
FunctionFailure storeZeroCalibration(DeviceLink &link, OperationFeedback &feedback, float valueS);
// Asks "Opravdu chcete vynulovat minulou kalibraci?"; on Yes writes sixteen zero bytes.
FunctionFailure clearZeroCalibration(DeviceLink &link, OperationFeedback &feedback);
// The sixteen bytes of the stored calibration.
StoredZeroCalibration readStoredZeroCalibration(DeviceLink &link, OperationFeedback &feedback);

} // namespace tk4
