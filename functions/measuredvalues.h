// The measured values: Rvod, 1/Rvod, conductivity before and after temperature compensation
// and temperature, read from the transmitter's RAM records once or as one round of the
// repeated reading.
#pragma once

#include "session.h"

#include <functional>
#include <optional>

namespace tk4 {

enum class MeasuredQuantity { Resistance, Conductance, ConductivityRaw, Temperature, Conductivity };

// The single reading asks records 1, 3, 2, 3 and 9 and takes the value after compensation from
// record 9 (probe constant applied, no zero calibration); a round of the repeated reading asks
// 1, 3, 2 and 3 and takes it from record 3.
enum class ReadingKind { Single, Repeated };

struct MeasuredValues
{
    std::optional<float> resistanceOhm;
    std::optional<float> conductanceS;     // 1/Rvod
    std::optional<float> conductivityRawS; // before compensation, probe constant and zero applied
    std::optional<float> temperatureC;
    std::optional<float> conductivityS; // after compensation
    FunctionFailure failure;

    bool ok() const { return !failure.failed(); }
};

// Called for each value as soon as its record has been read, in the order of the reading
// (1/Rvod twice in a round of the repeated reading).
using MeasuredValueSink = std::function<void(MeasuredQuantity, float)>;

MeasuredValues readMeasuredValues(DeviceLink &link, OperationFeedback &feedback, ReadingKind kind,
                                  const MeasuredValueSink &onValue = {});

} // namespace tk4
