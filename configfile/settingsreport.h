// The service report "Protokol o nastavení": what was read from a transmitter (its settings
// and one reading) and what the technician fills in, laid out as a Czech document to preview,
// print or save as PDF.
#pragma once

#include "measuredvalues.h"
#include "transmitterconfig.h"

#include <QDate>
#include <QString>

#include <memory>

class QPagedPaintDevice;
class QTextDocument;

namespace tk4 {

struct ReportReading
{
    TransmitterConfiguration configuration;
    MeasuredValues values;
};

struct ReportInput
{
    QString technician;
    QString site;
    QDate date;
};

// Reads the settings (no EEPROM image) and one single reading of the measured values.
ReportReading readReport(DeviceLink &link, OperationFeedback &feedback, const QString &port);

// "11. 6. 2024"
QString czechDate(const QDate &date);

// The report as HTML: header, the transmitter (note, port), every setting, the reading, the
// technician's lines.
QString reportHtml(const ReportReading &reading, const ReportInput &input);
std::unique_ptr<QTextDocument> reportDocument(const ReportReading &reading,
                                              const ReportInput &input);
// Lays the report out on A4 pages of `device` (a printer, a PDF writer).
void paintReport(const ReportReading &reading, const ReportInput &input, QPagedPaintDevice *device);
// Writes the PDF whole or not at all; empty when it worked, else a Czech message.
QString saveReportPdf(const ReportReading &reading, const ReportInput &input, const QString &path);

} // namespace tk4
