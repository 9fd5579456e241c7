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
    QString company;        // the service company
    QString customer;       // the customer the report is handed to
    QString measuringPoint; // where the transmitter measures at the customer's
    QString serialNumber;   // off the transmitter's plate, optional
    QString firmware;       // off the transmitter's plate, optional
    QString protocolNumber; // given when the report is printed or saved; empty before
};

// Reads the settings (no EEPROM image) and one single reading of the measured values. After
// the first group that gets no answer at all it asks whether to read on: No leaves the rest
// unread (and no reading taken), so that a silent transmitter costs one question, not a
// message for every group.
ReportReading readReport(DeviceLink &link, OperationFeedback &feedback, const QString &port);

// True when anything was read: a group or the reading. Without it there is nothing to hand over.
bool reportHasContent(const ReportReading &reading);

// The next protocol number of this computer's user, "2026-0007": the year of `date` and a
// number that grows by one with each report and never starts again, kept in the tool's
// settings under a lock, so that two programs at once never give the same number. Empty when
// the settings cannot be written (the report then has no number).
QString takeProtocolNumber(const QDate &date);

// "11. 6. 2024"
QString czechDate(const QDate &date);

// The report as HTML: header with the protocol number, the service company, the customer and
// the measuring point; the transmitter (note, serial number, firmware), every setting and the
// reading in one table whose values stand in one column with their units beside them; the
// technician's lines. The PC's port is in the page's foot (paintReport), not among the
// transmitter's data.

QString reportHtml(const ReportReading &reading, const ReportInput &input);
std::unique_ptr<QTextDocument> reportDocument(const ReportReading &reading,
                                              const ReportInput &input);
// Lays the report out on A4 pages of `device` (a printer, a PDF writer).
void paintReport(const ReportReading &reading, const ReportInput &input, QPagedPaintDevice *device);
// Writes the PDF whole or not at all; empty when it worked, else a Czech message.
QString saveReportPdf(const ReportReading &reading, const ReportInput &input, const QString &path);

} // namespace tk4
