// The certificate laid out on A4 pages (a printer, a PDF writer), as the service report is.
#pragma once

#include "calibration.h"

#include <memory>

class QPagedPaintDevice;
class QTextDocument;

namespace tk4 {

std::unique_ptr<QTextDocument> certificateDocument(const CalibrationResult &result);
void paintCertificate(const CalibrationResult &result, QPagedPaintDevice *device);
// Writes the PDF whole or not at all; empty when it worked.
Bilingual saveCertificatePdf(const CalibrationResult &result, const QString &path);

} // namespace tk4
