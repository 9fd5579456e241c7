// The certificate "Protokol o kalibraci" out of the wizard: the print preview, the printer
// with its dialog and the PDF's suggested name.
#pragma once

#include "calibration.h"

#include <QDate>
#include <QString>

class QWidget;

namespace tk4 {

// "Náhled tisku…": the certificate as it will be printed.
void showCertificatePreview(const CalibrationResult &result, QWidget *parent);
// "Tisk…": the printer dialog, then the certificate on the chosen printer.
void printCertificateWithDialog(const CalibrationResult &result, QWidget *parent);
// "Uložit PDF…": the name offered, kalibrace-<date>.pdf in the folder last used (the home
// folder at first).
QString suggestedCertificatePdf(const QString &lastFolder, const QDate &date);

} // namespace tk4
