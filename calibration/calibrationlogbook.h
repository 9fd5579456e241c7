// What the calibration wizard puts into the host's service logbook and the session's memory
// of the transmitter: the result's own entry, the constant's write (stored as started before
// the request goes out) and the zero calibration's store.
#pragma once

#include "calibration.h"

#include <memory>

namespace tk4 {

class FeatureHost;
namespace logbook {
class LoggedOperation;
}

// The calibration's or check's result as an entry of its own (nothing without a logbook).
void recordCalibrationResult(FeatureHost &host, CalibrationMode mode,
                             const CalibrationResult &result);

// The write of the proposal's constant (and the zero calibration rescaled with it), started
// (stored before the request goes out; the result is set on it by the caller).
std::unique_ptr<logbook::LoggedOperation> startConstantWriteEntry(FeatureHost &host,
                                                                  CalibrationMode mode,
                                                                  const CalibrationResult &result,
                                                                  const ConstantProposal &proposal);
// Its outcome once the write is taken into the result; `stored` says what the transmitter
// holds. What the transmitter holds afterwards is remembered for the port.
void finishConstantWriteEntry(FeatureHost &host, logbook::LoggedOperation &entry,
                              const CalibrationResult &result, const ConstantWrite &write,
                              float kNew, const QString &stored);

// "Uložení kalibrace nuly" of `valueS`, started.
std::unique_ptr<logbook::LoggedOperation> startZeroStoreEntry(FeatureHost &host, float valueS);
// A zero calibration stored: remembered for the port.
void rememberStoredZero(FeatureHost &host, float valueS);

} // namespace tk4
