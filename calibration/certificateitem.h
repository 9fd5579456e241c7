// The calibrated item's fields (customer, measuring point, serial numbers), remembered per
// transmitter (its note) under the service report's key, so that the report and the
// certificate offer each other what was typed.
#pragma once

#include "calibration.h"

#include <QString>

namespace tk4 {

struct CertificateItem
{
    QString customer;
    QString measuringPoint;
    QString transmitterSerial;
    QString probeSerial;
};

// Keeps the result's item fields under its note (nothing without a note).
void rememberCertificateItem(const CalibrationResult &result);
// What was kept for that note (all empty without one).
CertificateItem recallCertificateItem(const QString &note);

} // namespace tk4
