// The limit comparator of a transmitter with a switching output: switch-on and switch-off
// limits (siemens) and delays (seconds), or the comparator switched off.
#pragma once

#include "session.h"

#include <optional>

namespace tk4 {

struct ComparatorReading
{
    std::optional<bool> enabled; // bit 0 of the enable byte at 1080
    std::optional<float> onLimitS;
    std::optional<float> offLimitS;
    std::optional<quint8> onDelayS;
    std::optional<quint8> offDelayS;
    FunctionFailure failure;
};

struct ComparatorSetting
{
    bool enable = true; // false: the comparator is switched off (after a question)
    float onLimitS = 0;
    float offLimitS = 0;
    quint8 onDelayS = 0;
    quint8 offDelayS = 0;
};

// Progress 0, then 100 after the presence check, 25, 50 and 75 after the limits and delays.
// Without the switching output it says "Převodník neobsahuje spínací výstup !!!"; a limit
// that cannot be shown in microsiemens ends the read without a message.
ComparatorReading readComparator(DeviceLink &link, OperationFeedback &feedback);
// Writes the setting and sends "Reset" on every path, whatever the writes came to.
FunctionFailure writeComparator(DeviceLink &link, OperationFeedback &feedback,
                                const ComparatorSetting &setting);
// The closing "Reset" of the comparator write alone, for a write refused before it began.
void resetAfterComparatorWrite(DeviceLink &link, OperationFeedback &feedback);

} // namespace tk4
