// The logbook's entries as a PDF in the look of the service report, laid out a row at a time
// straight into the file (no document of all the entries in memory): a first pass counts the
// pages so that each page can say "Strana x z y", the second paints them. The first page
// states what the export is: the filter, the database, who exported it and when, the count
// of entries, and the newest hash of the entries' chain where the database keeps one; every
// row carries its entry's id.
#pragma once

#include "logexportjob.h"

#include <QDateTime>

namespace tk4::logbook {

struct PdfHeading
{
    QString title;      // "Výpis ze servisního deníku TK4"
    QString filter;     // what the window's filters chose, in Czech
    QString technician; // who exported it
    QString computer;
    QDateTime exportedAt;
};

std::unique_ptr<ExportWriter> pdfWriter(const QString &path, const PdfHeading &heading);

} // namespace tk4::logbook
