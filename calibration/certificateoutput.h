// The certificate "Protokol o kalibraci" out of the wizard: the print preview, the printer
// with its dialog and the PDF file's choice.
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
// "Uložit PDF…": where the PDF goes, suggested as kalibrace-<date>.pdf in the folder last
// used (the home folder at first); empty when the user cancelled.
QString askCertificatePdfPath(QWidget *parent, const QString &lastFolder, const QDate &date);

} // namespace tk4
