/*
 * Collects a transmitter's settings and one measured reading, and turns them into a Czech service
 * report. readReport does the exchanges with the device and fills a ReportReading; the layout
 * functions then work on that data and the technician's ReportInput without the link. reportHtml
 * builds the text, reportDocument loads it into a QTextDocument, and paintReport cuts that into A4
 * pages, which saveReportPdf sends to a file. What could not be read appears as a line saying so,
 * so a partial reading still gives a document.
 */
#include "settingsreport.h"

#include "configcompare.h"
#include "fileio.h"
#include "numbertext.h"
#include "pdffile.h"
#include "portmapping.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace tk4 {

// The settings come first, because the answer given while they are read decides whether measuring
// is tried at all. `stopped` is the opposite of the callback's result: No sets it, and the
// returned false makes readTransmitterConfiguration mark the remaining groups as cancelled.
ReportReading readReport(DeviceLink &link, OperationFeedback &feedback, const QString &port)
{
    ReportReading out;
    ReadOptions options;
    options.port = port;
    bool stopped = false;
    options.readOnAfterSilence = [&](ConfigGroup group) {
        stopped = !feedback.confirm(
            QStringLiteral("Převodník neodpověděl při čtení skupiny „%1“. Číst další skupiny?")
                .arg(configGroupName(group)));
        return !stopped;
    };
    out.configuration = readTransmitterConfiguration(link, feedback, options);
    // The measured values were not asked for, so their failure is set by hand; otherwise they
    // would be empty without a reason.
    if (stopped)
        out.values.failure.error = FunctionError::Cancelled;
    else
        out.values = readMeasuredValues(link, feedback, ReadingKind::Single);
    return out;
}

// A group that ended with a problem does not count, so the result is false when everything failed,
// although such a report could still be laid out.
bool reportHasContent(const ReportReading &reading)
{
    return reading.values.ok() ||
           std::any_of(std::begin(AllConfigGroups), std::end(AllConfigGroups),
                       [&](ConfigGroup g) { return reading.configuration.isRead(g); });
}

QString takeProtocolNumber(const QDate &date)
{
    // Nothing is kept here, so a second call asks for another number. Take it once and pass it on
    // in ReportInput::protocolNumber.
    return takeServiceNumber(date);
}

QString czechDate(const QDate &date)
{
    // Day and month are plain integers, hence no leading zeros. A null date gives "0. 0. 0" and
    // not an empty string.
    return QStringLiteral("%1. %2. %3").arg(date.day()).arg(date.month()).arg(date.year());
}

namespace {

// Keeps "<" and "&" in typed texts and in the note from breaking the markup. row and heading
// escape their arguments themselves, so give them plain text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The units that follow a number in a setting's text; a unit stands in a column of its own.
const QString Units[] = {QStringLiteral("%/°C"), QStringLiteral("µS"), QStringLiteral("°C"),
                         QStringLiteral("Ω"), QStringLiteral("s")};

// A row of the one table: the name, the value, the unit beside it.
QString row(const QString &name, const QString &text, bool indented = false)
{
    QString value = text;
    QString unit;
    for (const QString &u : Units) {
        const QString tail = QLatin1Char(' ') + u;
        // The unit is split off only after a digit: "12,5 µS" becomes "12,5" and "µS", while a
        // sentence ending in " s" stays whole. The size check keeps the digit's index from falling
        // below zero.
        if (text.endsWith(tail) && text.size() > tail.size() &&
            text.at(text.size() - tail.size() - 1).isDigit()) {
            value = text.chopped(tail.size());
            unit = u;
            break;
        }
    }
    // A value without a unit takes the unit's cell too, so that the numbers alone set the
    // width of their column and each unit stands right beside its number.
    const QString name1 =
        (indented ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") : QString()) + escaped(name);
    // Both texts go in through one arg() call, which fills the markers in a single pass. With
    // chained calls a "%2" inside a note would be taken for a marker.
    if (unit.isEmpty())
        return QStringLiteral("<tr><td>%1</td><td colspan=\"2\"><b>%2</b></td></tr>")
            .arg(name1, escaped(value));
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td><td>%3</td></tr>")
        .arg(name1, escaped(value), escaped(unit));
}

// A block's heading inside the one table.
QString heading(const QString &title)
{
    return QStringLiteral("<tr><td colspan=\"3\"><h3>%1</h3></td></tr>").arg(escaped(title));
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// A missing or non-finite value gives words without a unit, which row lets span both cells. The
// test looks for "INF" and "NAN" in capitals, so a formatter used here has to spell them that way.
QString measured(const std::optional<float> &value, QString (*format)(float))
{
    if (!value)
        return QStringLiteral("nepřečteno");
    const QString text = format(*value);
    if (text.contains(QLatin1String("INF")) || text.contains(QLatin1String("NAN")))
        return QStringLiteral("neplatná hodnota");
    return text;
}

// These formatters end in a space and a unit listed in Units; without that match row would leave
// the unit in the number's cell.
QString ohm(float v)
{
    return formatGeneral(v, 6, systemDecimalSeparator()) + QStringLiteral(" Ω");
}
QString microsiemens(float v)
{
    return FormatConductivity(v) + QStringLiteral(" µS");
}
QString celsius(float v)
{
    return formatFixed(v, 6, 1, systemDecimalSeparator()) + QStringLiteral(" °C");
}

} // namespace

QString reportHtml(const ReportReading &reading, const ReportInput &input)
{
    const TransmitterConfiguration &c = reading.configuration;
    QString html;
    html += QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans', sans-serif;\">");
    html += QStringLiteral("<h2>Protokol o nastavení převodníku vodivosti TK4</h2>");
    html += QStringLiteral("<p>Číslo protokolu: <b>%1</b></p>")
                .arg(input.protocolNumber.isEmpty()
                         ? QStringLiteral("přidělí se při tisku nebo uložení")
                         : escaped(input.protocolNumber));

    // Block titles are rows of this one table, because separate tables would each get their own
    // column widths.
    html += QStringLiteral("<table cellpadding=\"2\">");
    html += row(QStringLiteral("Servisní firma"), orDash(input.company));
    html += row(QStringLiteral("Zákazník"), orDash(input.customer));
    html += row(QStringLiteral("Měřicí místo"), orDash(input.measuringPoint));
    html += row(QStringLiteral("Datum"), czechDate(input.date));
    html += row(QStringLiteral("Místo"), orDash(input.site));
    html += row(QStringLiteral("Technik"), orDash(input.technician));

    html += heading(QStringLiteral("Převodník"));
    html += row(QStringLiteral("Poznámka v převodníku"),
                c.note.value ? c.note.value->text
                             : QStringLiteral("nepřečteno: %1")
                                   .arg(c.note.problem ? c.note.problem->text : QString()));
    html += row(QStringLiteral("Výrobní číslo"), orDash(input.serialNumber));
    html += row(QStringLiteral("Firmware"), orDash(input.firmware));
    // savedAt is the computer's clock when the reading of the settings began, not the date entered
    // by the technician.
    html += row(QStringLiteral("Přečteno"),
                QStringLiteral("%1 %2").arg(czechDate(c.savedAt.date()),
                                            c.savedAt.time().toString(QStringLiteral("HH:mm"))));

    // One line a setting; a group of several settings under its name.
    html += heading(QStringLiteral("Nastavení"));
    for (ConfigGroup g : AllConfigGroups) {
        if (g == ConfigGroup::Note)
            continue; // shown with the transmitter
        if (!c.isRead(g)) {
            const auto p = c.problem(g);
            html += row(configGroupName(g),
                        QStringLiteral("nepřečteno: %1").arg(p ? p->text : QString()));
            continue;
        }
        QList<SettingValue> values = settingValues(c, g);
        // Four equal cells of the zero calibration, as the transmitter stores it: one line.
        if (g == ConfigGroup::ZeroCalibration &&
            std::all_of(values.begin(), values.end(), [&](const SettingValue &v) {
                // std::get<float> throws for another type, so the group test in front has to stay
                // first.
                return sameSingle(std::get<float>(v.value), std::get<float>(values[0].value));
            })) {
            // With a single value left, the group title below is skipped and the line is not
            // indented. If one cell differs from the first, all four are listed under the title.
            values = {values[0]};
            values[0].name = configGroupName(g);
        }
        if (values.size() > 1) {
            html += QStringLiteral("<tr><td colspan=\"3\"><i>%1</i></td></tr>")
                        .arg(escaped(configGroupName(g)));
        }
        for (const SettingValue &v : values)
            html += row(v.name, v.text, values.size() > 1);
    }

    const MeasuredValues &m = reading.values;
    html += heading(QStringLiteral("Měření"));
    html += row(QStringLiteral("Rvod"), measured(m.resistanceOhm, ohm));
    html += row(QStringLiteral("1/Rvod (K_sondy = 1)"), measured(m.conductanceS, microsiemens));
    html += row(QStringLiteral("Vodivost před tepl. kompenzací"),
                measured(m.conductivityRawS, microsiemens));
    html += row(QStringLiteral("Teplota"), measured(m.temperatureC, celsius));
    html += row(QStringLiteral("Vodivost po tepl. kompenzaci"),
                measured(m.conductivityS, microsiemens));
    html += QStringLiteral("</table>");

    // Only the parts that were filled in, so that an empty one leaves no ", ,".
    QStringList by;
    // The parts are escaped here because this paragraph does not go through row.
    for (const QString &part : {input.technician, input.site, czechDate(input.date)}) {
        if (!part.isEmpty())
            by << escaped(part);
    }
    html += QStringLiteral("<p><br>Nastavení provedl a zkontroloval: %1</p>")
                .arg(by.join(QStringLiteral(", ")));
    html += QStringLiteral("<p><br>Podpis technika: ______________________________</p>"
                           "<p><br>Převzal (zákazník): ______________________________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

std::unique_ptr<QTextDocument> reportDocument(const ReportReading &reading,
                                              const ReportInput &input)
{
    auto doc = std::make_unique<QTextDocument>();
    // The HTML names a font family but no size for the body, so the 9 points come from here.
    doc->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    doc->setHtml(reportHtml(reading, input));
    // Set after setHtml, because loading content clears the document's title.
    doc->setMetaInformation(QTextDocument::DocumentTitle,
                            QStringLiteral("Protokol o nastavení TK4"));
    return doc;
}

void paintReport(const ReportReading &reading, const ReportInput &input, QPagedPaintDevice *device)
{
    // The layout has to be set before the painter starts, or the first page would not have it.
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
    const auto doc = reportDocument(reading, input);
    QPainter painter(device);
    // The document is laid out for the device, so that its points are the device's points.
    doc->documentLayout()->setPaintDevice(device);
    const QRectF page = device->pageLayout().paintRectPixels(device->logicalDpiX());
    QFont small(QStringLiteral("DejaVu Sans"), 7);
    // Two small lines are taken off each page: the lower holds the foot, the upper keeps it clear
    // of the text. On a page 1000 high with a foot of 40, the document gets 960 and the foot
    // stands from 980 to 1000.
    const qreal foot = QFontMetricsF(small, device).height() * 2;
    doc->setPageSize(QSizeF(page.width(), page.height() - foot));
    const int pages = doc->pageCount();
    const QString port =
        QStringLiteral("Port počítače: %1 · TK4_KONF %2")
            .arg(orDash(reading.configuration.port), reading.configuration.toolVersion);
    for (int i = 0; i < pages; ++i) {
        // The device already stands on its first page; asking for one here too would put out a
        // blank sheet.
        if (i > 0)
            device->newPage();
        // The document is one long strip. With pages of 960 and i = 2, it is moved up by 1920 and
        // the rectangle cuts out 1920 to 2880. restore() undoes the shift, so that the foot is
        // placed in page coordinates.
        const qreal top = i * doc->pageSize().height();
        painter.save();
        painter.translate(0, -top);
        doc->drawContents(&painter, QRectF(0, top, page.width(), doc->pageSize().height()));
        painter.restore();
        painter.setFont(small);
        const QRectF footRect(0, page.height() - foot / 2, page.width(), foot / 2);
        painter.drawText(footRect, Qt::AlignLeft | Qt::AlignBottom, port);
        painter.drawText(footRect, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
    }
}

QString saveReportPdf(const ReportReading &reading, const ReportInput &input, const QString &path)
{
    // An empty cause means success; otherwise it is set into the middle of a sentence, before the
    // full stop.
    const QString cause =
        writePdfWhole(path, QStringLiteral("Protokol o nastavení TK4"),
                      [&](QPdfWriter &pdf) { paintReport(reading, input, &pdf); });
    if (cause.isEmpty())
        return {};
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

} // namespace tk4
