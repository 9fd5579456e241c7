// The certificate "Protokol o kalibraci" of a calibration or a check, as HTML in the look of
// the service report (QtCore); certificateprint.h lays it out on pages.
#pragma once

#include "calibration.h"

namespace tk4 {

// "VYHOVUJE", "NEVYHOVUJE" or "nedokončeno".
QString czechVerdict(const CalibrationResult &result);
QString certificateHtml(const CalibrationResult &result);

} // namespace tk4
