#include "settingsreport.h"

#include "configcompare.h"
#include "fileio.h"
#include "numbertext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace tk4 {

ReportReading readReport(DeviceLink &link, OperationFeedback &feedback, const QString &port)
{
    ReportReading out;
    ReadOptions options;
    options.port = port;
    out.configuration = readTransmitterConfiguration(link, feedback, options);
    out.values = readMeasuredValues(link, feedback, ReadingKind::Single);
    return out;
}

QString czechDate(const QDate &date)
{
    return QStringLiteral("%1. %2. %3").arg(date.day()).arg(date.month()).arg(date.year());
}

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString row(const QString &name, const QString &value)
{
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>")
        .arg(
            escaped(name).replace(QLatin1String("    "), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;")),
            escaped(value));
}

QString measured(const std::optional<float> &value, QString (*format)(float))
{
    if (!value)
        return QStringLiteral("nepřečteno");
    const QString text = format(*value);
    if (text.contains(QLatin1String("INF")) || text.contains(QLatin1String("NAN")))
        return QStringLiteral("neplatná hodnota");
    return text;
}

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
    html +=
        QStringLiteral("<p>Datum: <b>%1</b> &nbsp; Místo: <b>%2</b> &nbsp; Technik: <b>%3</b></p>")
            .arg(escaped(czechDate(input.date)), escaped(input.site), escaped(input.technician));

    html += QStringLiteral("<h3>Převodník</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("Poznámka v převodníku"),
                c.note.value ? c.note.value->text
                             : QStringLiteral("nepřečteno: %1")
                                   .arg(c.note.problem ? c.note.problem->text : QString()));
    html += row(QStringLiteral("Port"), c.port);
    html += row(QStringLiteral("Přečteno"),
                QStringLiteral("%1 %2").arg(czechDate(c.savedAt.date()),
                                            c.savedAt.time().toString(QStringLiteral("HH:mm"))));
    html += row(QStringLiteral("Program"), QStringLiteral("TK4_KONF %1").arg(c.toolVersion));
    html += QStringLiteral("</table>");

    // One line a setting; a group of several settings under its name.
    html += QStringLiteral("<h3>Nastavení</h3><table cellpadding=\"2\">");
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
                return sameSingle(std::get<float>(v.value), std::get<float>(values[0].value));
            })) {
            values = {values[0]};
            values[0].name = configGroupName(g);
        }
        if (values.size() > 1) {
            html += QStringLiteral("<tr><td colspan=\"2\"><i>%1</i></td></tr>")
                        .arg(escaped(configGroupName(g)));
        }
        for (const SettingValue &v : values)
            html += row(values.size() > 1 ? QStringLiteral("    ") + v.name : v.name, v.text);
    }
    html += QStringLiteral("</table>");

    const MeasuredValues &m = reading.values;
    html += QStringLiteral("<h3>Měření</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("Rvod"), measured(m.resistanceOhm, ohm));
    html += row(QStringLiteral("1/Rvod (K_sondy = 1)"), measured(m.conductanceS, microsiemens));
    html += row(QStringLiteral("Vodivost před tepl. kompenzací"),
                measured(m.conductivityRawS, microsiemens));
    html += row(QStringLiteral("Teplota"), measured(m.temperatureC, celsius));
    html += row(QStringLiteral("Vodivost po tepl. kompenzaci"),
                measured(m.conductivityS, microsiemens));
    html += QStringLiteral("</table>");

    html +=
        QStringLiteral("<p><br>Nastavení provedl a zkontroloval: <b>%1</b>, %2, %3</p>")
            .arg(escaped(input.technician), escaped(input.site), escaped(czechDate(input.date)));
    html += QStringLiteral("<p><br>Podpis technika: ______________________________</p>"
                           "<p><br>Převzal (zákazník): ______________________________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

std::unique_ptr<QTextDocument> reportDocument(const ReportReading &reading,
                                              const ReportInput &input)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    doc->setHtml(reportHtml(reading, input));
    doc->setMetaInformation(QTextDocument::DocumentTitle,
                            QStringLiteral("Protokol o nastavení TK4"));
    return doc;
}

void paintReport(const ReportReading &reading, const ReportInput &input, QPagedPaintDevice *device)
{
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter));
    reportDocument(reading, input)->print(device);
}

QString saveReportPdf(const ReportReading &reading, const ReportInput &input, const QString &path)
{
    // Laid out in memory first: the painter reports no failed write, the file's writer does.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setTitle(QStringLiteral("Protokol o nastavení TK4"));
        pdf.setCreator(QStringLiteral("TK4_KONF %1").arg(QCoreApplication::applicationVersion()));
        pdf.setResolution(300);
        paintReport(reading, input, &pdf);
    }
    const QString cause = writeWholeFile(path, bytes);
    if (cause.isEmpty())
        return {};
    return QStringLiteral("Soubor „%1“ nelze uložit: %2.")
        .arg(QDir::toNativeSeparators(path), cause);
}

} // namespace tk4
