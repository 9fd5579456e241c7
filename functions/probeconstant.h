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

// What EEPROM 1132 holds after a write.
enum class StoredConstant {
    Written,    // the write was answered, or read back as the new constant
    NotWritten, // nothing was sent, or read back as another value
    Unknown     // the write was not answered cleanly and the read back failed too
};

struct CheckedConstantWrite
{
    StoredConstant stored = StoredConstant::NotWritten;
    FunctionFailure failure;       // the write's own ("WriteEEPROM 1132")
    std::optional<float> readBack; // EEPROM 1132 read after a write that did not end cleanly
    FunctionFailure resetFailure;  // "Reset" after the constant was stored
    bool readBackNeeded() const
    {
        return failure.failed() && failure.error != FunctionError::Cancelled;
    }
};

// The same write; when "WriteEEPROM" did not end cleanly (no answer, a garbled one) the
// transmitter may still have stored the constant, so EEPROM 1132 is read back ("ReadEEPROM"
// 1132, 4) and says what it holds. A constant read back as written is taken up by "Reset"
// like a clean write. The outcome of "Reset" is kept, not acted on.
CheckedConstantWrite writeProbeConstantChecked(DeviceLink &link, OperationFeedback &feedback,
                                               float constant);

} // namespace tk4
