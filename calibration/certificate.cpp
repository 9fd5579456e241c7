#include "certificate.h"

#include "numbertext.h"

#include <cmath>

namespace tk4 {

namespace {

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString row(const QString &name, const QString &value)
{
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>").arg(esc(name), esc(value));
}

QString date(const QDate &d)
{
    return QStringLiteral("%1. %2. %3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString dateTime(const QDateTime &t)
{
    return t.isValid()
               ? date(t.date()) + QLatin1Char(' ') + t.time().toString(QStringLiteral("HH:mm"))
               : QString();
}

QString us(double v)
{
    return formatGeneral(v, 6, systemDecimalSeparator()) + QStringLiteral(" µS/cm");
}
QString percent(double v)
{
    return (v > 0 ? QStringLiteral("+") : QString()) +
           formatFixed(v, 9, 2, systemDecimalSeparator()) + QStringLiteral(" %");
}
QString celsius(double v, int decimals = 2)
{
    return formatFixed(v, 9, decimals, systemDecimalSeparator()) + QStringLiteral(" °C");
}
QString constant(double v)
{
    return formatGeneral(v, 7, systemDecimalSeparator());
}

QString pointRows(const QString &title, const CalibrationPoint &p, const StabilityCriteria &c)
{
    QString html = QStringLiteral("<tr><td colspan=\"2\"><i>%1</i></td></tr>").arg(esc(title));
    const QString indent = QStringLiteral("    ");
    html += row(indent + QStringLiteral("Čas"), dateTime(p.at));
    html += row(indent + QStringLiteral("Teplota"), celsius(p.temperatureC));
    html += row(indent + QStringLiteral("Hodnota roztoku při této teplotě"), us(p.standardUs));
    html +=
        row(indent + QStringLiteral("Naměřeno (vodivost před tepl. kompenzací)"), us(p.measuredUs));
    html += row(indent + QStringLiteral("Odchylka"), percent(p.deviationPercent));
    html += row(indent + QStringLiteral("K_sondy při měření"), constant(p.probeConstant));
    html += row(indent + QStringLiteral("Ustálení"),
                QStringLiteral("za posledních %1 s rozptyl vodivosti %2 % (mez %3 %), rozptyl "
                               "teploty %4 (mez %5), %6 čtení%7")
                    .arg(formatFixed(c.windowS, 9, 0, systemDecimalSeparator()),
                         formatFixed(p.stability.spreadPercent, 9, 3, systemDecimalSeparator()),
                         formatFixed(c.maxSpreadPercent, 9, 3, systemDecimalSeparator()),
                         celsius(p.stability.temperatureSpreadC, 3),
                         celsius(c.maxTemperatureSpreadC, 3))
                    .arg(p.stability.samples)
                    .arg(p.acceptedEarly ? QStringLiteral("; přijato před ustálením") : QString()));
    return html.replace(QLatin1String("    "), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
}

} // namespace

QString czechVerdict(const CalibrationResult &r)
{
    switch (r.verdict) {
    case CalibrationVerdict::Pass:
        return QStringLiteral("VYHOVUJE");
    case CalibrationVerdict::Fail:
        return QStringLiteral("NEVYHOVUJE");
    case CalibrationVerdict::None:
        break;
    }
    return QStringLiteral("nedokončeno");
}

QString certificateHtml(const CalibrationResult &r)
{
    const bool calibrate = r.mode == CalibrationMode::Calibrate;
    QString html;
    html += QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans', sans-serif;\">");
    html += QStringLiteral("<h2>Protokol o kalibraci</h2>");
    html += QStringLiteral("<p>%1 – převodník vodivosti TK4</p>")
                .arg(calibrate ? QStringLiteral("Kalibrace konstanty sondy v kalibračním roztoku")
                               : QStringLiteral("Ověření v kalibračním roztoku (bez seřízení)"));
    html += QStringLiteral("<p>Datum: <b>%1</b> &nbsp; Místo: <b>%2</b> &nbsp; Technik: "
                           "<b>%3</b></p>")
                .arg(esc(date(r.started.isValid() ? r.started.date() : QDate::currentDate())),
                     esc(r.place), esc(r.technician));

    html += QStringLiteral("<h3>Převodník</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("Poznámka v převodníku"), r.note);
    html += row(QStringLiteral("Port"), r.port);
    html += row(QStringLiteral("Začátek – konec"),
                QStringLiteral("%1 – %2").arg(dateTime(r.started), dateTime(r.finished)));
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Kalibrační roztok</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("Roztok"), r.standard.name);
    html += row(QStringLiteral("Šarže"), r.lot.isEmpty() ? QStringLiteral("neuvedena") : r.lot);
    html +=
        row(QStringLiteral("Použitelné do"),
            r.expiry.isValid()
                ? date(r.expiry) + (r.expired ? QStringLiteral(" – PROŠLÁ EXPIRACE") : QString())
                : QStringLiteral("neuvedeno"));
    html += row(QStringLiteral("Hodnota při 25 °C (certifikát)"), us(r.standard.nominalUs));
    html += row(QStringLiteral("Zdroj tabulky"),
                r.standard.source.isEmpty() ? QStringLiteral("neuveden") : r.standard.source);
    if (r.standard.table.isEmpty() && r.standard.linearCoefficient)
        html += row(QStringLiteral("Teplotní koeficient"),
                    formatFixed(*r.standard.linearCoefficient, 9, 2, systemDecimalSeparator()) +
                        QStringLiteral(" %/°C"));
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Měření</h3><table cellpadding=\"2\">");
    if (r.asFound)
        html += pointRows(QStringLiteral("Před kalibrací (jak nalezeno)"), *r.asFound,
                          r.settings.stability);
    else
        html += row(QStringLiteral("Před kalibrací (jak nalezeno)"), QStringLiteral("nezměřeno"));
    if (calibrate) {
        if (r.asLeft)
            html += pointRows(QStringLiteral("Po kalibraci (jak ponecháno)"), *r.asLeft,
                              r.settings.stability);
        else
            html +=
                row(QStringLiteral("Po kalibraci (jak ponecháno)"), QStringLiteral("nezměřeno"));
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Konstanta sondy</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("K_sondy před"),
                r.kBefore ? constant(*r.kBefore) : QStringLiteral("nepřečteno"));
    if (calibrate) {
        if (r.proposal && r.proposal->problem.isEmpty()) {
            html += row(QStringLiteral("Navržená K_sondy"),
                        QStringLiteral("%1 (změna %2)")
                            .arg(constant(r.proposal->kNew), percent(r.proposal->changePercent)));
        }
        if (r.proposal)
            html += row(QStringLiteral("Kalibrace nuly v převodníku"),
                        formatGeneral(r.proposal->zeroUs, 4, systemDecimalSeparator()) +
                            QStringLiteral(" µS"));
        html += row(QStringLiteral("K_sondy po"),
                    r.written && r.kAfter ? constant(*r.kAfter)
                                          : QStringLiteral("nezapsáno (platí K_sondy před)"));
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Výsledek</h3><table cellpadding=\"2\">");
    html += row(QStringLiteral("Tolerance"),
                QStringLiteral("±") +
                    formatFixed(r.settings.tolerancePercent, 9, 2, systemDecimalSeparator()) +
                    QStringLiteral(" %"));
    if (const auto &p = r.verdictPoint())
        html += row(calibrate && r.written ? QStringLiteral("Odchylka po kalibraci")
                                           : QStringLiteral("Odchylka"),
                    percent(p->deviationPercent));
    html += row(QStringLiteral("Výsledek"), czechVerdict(r));
    if (!r.problem.isEmpty())
        html += row(QStringLiteral("Poznámka"), r.problem.czech);
    if (r.earlyAcceptance())
        html += row(QStringLiteral("Ustálení"), QStringLiteral("měření přijato před ustálením"));
    for (const QString &remark : r.remarks)
        html += row(QStringLiteral("Poznámka"), remark);
    html += QStringLiteral("</table>");

    html += QStringLiteral("<p><br>Kalibraci provedl: <b>%1</b>, %2, %3</p>")
                .arg(esc(r.technician), esc(r.place),
                     esc(date(r.started.isValid() ? r.started.date() : QDate::currentDate())));
    html += QStringLiteral("<p><br>Podpis technika: ______________________________</p>"
                           "<p><br>Převzal (zákazník): ______________________________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace tk4
