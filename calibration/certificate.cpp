/*
 * Turns one calibration result into the text of a certificate: a single HTML string in Czech.
 * Small formatters make text of dates, conductivities, percentages and constants; these go into
 * two-column table rows, and groups of rows become titled sections, built one after another from a
 * shared row buffer. The result is only read and nothing is kept between calls, so an unfinished
 * run can be rendered too: what was not measured or entered is printed in words or its row is left
 * out. The deviation's uncertainty and the decision rule are asked for while the text is built,
 * not taken from stored text.
 */
#include "certificate.h"

#include "numbertext.h"

#include <cmath>

namespace tk4 {

namespace {

// The certificate is Czech: its numbers have the decimal comma wherever it is made.
const QChar Comma = QLatin1Char(',');

// Makes characters such as "<" and "&" in typed text show as typed. row() and section() escape for
// themselves, so they take plain text; text escaped beforehand would print as "&amp;lt;". Markup
// put together without them has to call this itself.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString row(const QString &name, const QString &value)
{
    // Both texts go into one arg() call, which fills the markers in a single pass. With chained
    // calls a name containing "%2" would be taken for a marker and swallow the value.
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>").arg(esc(name), esc(value));
}

QString date(const QDate &d)
{
    // An invalid QDate has day, month and year 0 and would print "0. 0. 0", so callers test the
    // date or put the current day in its place first.
    return QStringLiteral("%1. %2. %3").arg(d.day()).arg(d.month()).arg(d.year());
}

// An invalid time gives an empty string, so a run without an end shows its start and the dash with
// nothing after it.
QString dateTime(const QDateTime &t)
{
    return t.isValid()
               ? date(t.date()) + QLatin1Char(' ') + t.time().toString(QStringLiteral("HH:mm"))
               : QString();
}

QString us(double v)
{
    return formatGeneral(v, 6, Comma) + QStringLiteral(" µS/cm");
}
QString percent(double v)
{
    // The plus sign is added by hand so that the direction of a deviation is plain: 0.5 becomes
    // "+0,50 %", -0.5 keeps its own minus and zero gets no sign.
    return (v > 0 ? QStringLiteral("+") : QString()) + formatFixed(v, 9, 2, Comma) +
           QStringLiteral(" %");
}
// Two decimals suit a temperature. Spreads ask for three, since a spread of 0.004 would otherwise
// read "0,00 °C"; the ambient temperature asks for one.
QString celsius(double v, int decimals = 2)
{
    return formatFixed(v, 9, decimals, Comma) + QStringLiteral(" °C");
}
QString constant(double v)
{
    return formatGeneral(v, 7, Comma);
}

// The rows of one measured point, used alike for as found and as left. The criteria must be those
// of the run, because their limits are printed beside the spreads reached.
QString pointRows(const QString &title, const CalibrationPoint &p, const StabilityCriteria &c)
{
    QString html = QStringLiteral("<tr><td colspan=\"2\"><i>%1</i></td></tr>").arg(esc(title));
    // Marks the indent with four plain spaces for now: row() escapes its name, so "&nbsp;" put in
    // here would appear as literal text. The spaces are exchanged at the end, when the markup is
    // complete.
    const QString indent = QStringLiteral("    ");
    html += row(indent + QStringLiteral("Čas"), dateTime(p.at));
    html += row(indent + QStringLiteral("Teplota"), celsius(p.temperatureC));
    html += row(indent + QStringLiteral("Hodnota roztoku při této teplotě"), us(p.standardUs));
    html +=
        row(indent + QStringLiteral("Naměřeno (vodivost před tepl. kompenzací)"), us(p.measuredUs));
    html += row(indent + QStringLiteral("Odchylka"), percent(p.deviationPercent));
    html += row(indent + QStringLiteral("K_sondy při měření"), constant(p.probeConstant));
    // States the evidence that the reading was settled: each spread reached with its limit, and
    // the number of readings. The five texts fill %1 to %5 in one call, then the count and the
    // early acceptance note take %6 and %7 in turn.
    html += row(indent + QStringLiteral("Ustálení"),
                QStringLiteral("za posledních %1 s rozptyl vodivosti %2 % (mez %3 %), rozptyl "
                               "teploty %4 (mez %5), %6 čtení%7")
                    .arg(formatFixed(c.windowS, 9, 0, Comma),
                         formatFixed(p.stability.spreadPercent, 9, 3, Comma),
                         formatFixed(c.maxSpreadPercent, 9, 3, Comma),
                         celsius(p.stability.temperatureSpreadC, 3),
                         celsius(c.maxTemperatureSpreadC, 3))
                    .arg(p.stability.samples)
                    .arg(p.acceptedEarly ? QStringLiteral("; přijato před ustálením") : QString()));
    // HTML collapses a run of plain spaces into one, so the indent survives only as non-breaking
    // spaces.
    return html.replace(QLatin1String("    "), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
}

} // namespace

// The addition about the expired standard goes with both pass and fail, as neither is proven then.
// An unfinished run has no verdict to qualify and gives "nedokončeno" alone.
QString czechVerdict(const CalibrationResult &r)
{
    // Measured against an expired standard the verdict is not backed by a valid reference.
    const QString expired = r.expired ? QStringLiteral(" (s roztokem po datu použitelnosti: "
                                                       "neprůkazné)")
                                      : QString();
    switch (r.verdict) {
    case CalibrationVerdict::Pass:
        return QStringLiteral("VYHOVUJE") + expired;
    case CalibrationVerdict::Fail:
        return QStringLiteral("NEVYHOVUJE") + expired;
    case CalibrationVerdict::None:
        break;
    }
    return QStringLiteral("nedokončeno");
}

namespace {

// A section: its heading is the table's header row, so that it is never left alone at the
// foot of a page and comes again on a page the section continues on.
QString section(const QString &title, const QString &rows)
{
    // The title is escaped here, but the rows go in as markup and must come from row() or the
    // functions built on it. Filling both in one call keeps a "%1" inside a customer's text from
    // being replaced.
    return QStringLiteral("<table width=\"100%\" cellpadding=\"2\"><thead><tr><td colspan=\"2\">"
                          "<h3>%1</h3></td></tr></thead>%2</table>")
        .arg(esc(title), rows);
}

// Lists the contributions, then the combined and the expanded uncertainty. The expanded value
// comes as finished text because the caller joins the deviation to it.
QString budgetRows(const QString &title, const UncertaintyBudget &b, const QString &expanded)
{
    QString html = QStringLiteral("<tr><td colspan=\"2\"><i>%1</i></td></tr>").arg(esc(title));
    // A contribution above zero but below 0.0001 % is written with two significant digits: 0.00004
    // in four decimals would read "0,0000", as if it contributed nothing. A true zero keeps the
    // four decimals.
    for (const UncertaintyContribution &c : b.contributions)
        html += row(QStringLiteral("    ") + c.name,
                    QStringLiteral("u = %1 % (%2)")
                        .arg(c.standardPercent < 0.0001 && c.standardPercent > 0
                                 ? formatGeneral(c.standardPercent, 2, Comma)
                                 : formatFixed(c.standardPercent, 9, 4, Comma),
                             c.basis));
    html += row(QStringLiteral("    Kombinovaná standardní nejistota u_c"),
                formatFixed(b.combinedPercent, 9, 4, Comma) + QStringLiteral(" %"));
    html += row(QStringLiteral("    Rozšířená nejistota U (k = 2)"), expanded);
    // Without this row the reader would take U as complete, although the standard's own share is
    // not in it.
    if (!b.standardKnown)
        html += row(QStringLiteral("    Upozornění"),
                    QStringLiteral("nejistota roztoku neuvedena: rozpočet ji neobsahuje"));
    return html.replace(QLatin1String("    "), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
}

// An empty field is named as not given, so that a blank cell is not mistaken for a printing error.
QString itemText(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("neuvedeno") : text;
}

} // namespace

// Builds the whole document from top to bottom. A check without adjustment leaves out the rows
// about the as left and the new constant, while the as found, its uncertainty and the verdict
// appear in both modes.
QString certificateHtml(const CalibrationResult &r)
{
    const bool calibrate = r.mode == CalibrationMode::Calibrate;
    // The day of the start is the calibration date, also when the run ends after midnight. It is
    // used again in the signature line, so the two always agree; without a start the current day
    // stands in.
    const QDate day = r.started.isValid() ? r.started.date() : QDate::currentDate();
    QString html;
    html += QStringLiteral("<html><body style=\"font-family: 'DejaVu Sans', sans-serif;\">");
    html += QStringLiteral("<h2>Protokol o kalibraci č. %1</h2>")
                .arg(esc(r.certificateNumber.isEmpty() ? QStringLiteral("(bez čísla)")
                                                       : r.certificateNumber));
    html += QStringLiteral("<p>%1 – převodník vodivosti TK4</p>")
                .arg(calibrate ? QStringLiteral("Kalibrace konstanty sondy v kalibračním roztoku")
                               : QStringLiteral("Ověření v kalibračním roztoku (bez seřízení)"));

    // One buffer serves all sections: it is filled, wrapped by section() and cleared before the
    // next. A missing clear would repeat the earlier rows under the following heading.
    QString rows;
    rows += row(QStringLiteral("Zákazník"), itemText(r.customer));
    rows += row(QStringLiteral("Měřicí místo"), itemText(r.measuringPoint));
    rows += row(QStringLiteral("Převodník (poznámka v převodníku)"), itemText(r.note));
    rows += row(QStringLiteral("Výrobní číslo převodníku"), itemText(r.transmitterSerial));
    rows += row(QStringLiteral("Výrobní číslo sondy"), itemText(r.probeSerial));
    rows += row(QStringLiteral("Port"), r.port);
    rows += row(QStringLiteral("Datum kalibrace"), date(day));
    // Until an issue date is set the current day is printed, so the text then depends on when it
    // is made.
    rows += row(QStringLiteral("Datum vydání"),
                date(r.issued.isValid() ? r.issued : QDate::currentDate()));
    rows += row(QStringLiteral("Začátek – konec"),
                QStringLiteral("%1 – %2").arg(dateTime(r.started), dateTime(r.finished)));
    if (r.ambientC)
        rows += row(QStringLiteral("Teplota okolí"), celsius(*r.ambientC, 1));
    html += section(QStringLiteral("Předmět kalibrace"), rows);

    rows.clear();
    rows += row(QStringLiteral("Metoda"),
                QStringLiteral("konstanta vodivostní cely z měření v roztoku o známé vodivosti: "
                               "K_nová = K × κ_roztok(T) / κ_naměřeno (vodivost před teplotní "
                               "kompenzací, při teplotě roztoku)"));
    rows += row(QStringLiteral("Odkazy"),
                QStringLiteral("OIML R 56 (roztoky KCl pro kalibraci konduktometrů), ISO 7888 a "
                               "ASTM D1125 (měření vodivosti a použití kalibračních roztoků); "
                               "vyhodnocení nejistoty podle JCGM 100 (GUM), pravidlo rozhodování "
                               "podle ILAC-G8"));
    html += section(QStringLiteral("Metoda"), rows);

    rows.clear();
    rows += row(QStringLiteral("Roztok"), r.standard.name);
    rows += row(QStringLiteral("Šarže"), r.lot.isEmpty() ? QStringLiteral("neuvedena") : r.lot);
    rows +=
        row(QStringLiteral("Použitelné do"),
            r.expiry.isValid()
                ? date(r.expiry) + (r.expired ? QStringLiteral(" – PROŠLÁ EXPIRACE") : QString())
                : QStringLiteral("neuvedeno"));
    rows += row(QStringLiteral("Hodnota při 25 °C (certifikát)"),
                us(r.standard.nominalUs) + (r.standard.fromLotCertificate
                                                ? QStringLiteral(" (certifikát šarže)")
                                                : QString()));
    // The row appears only when the table was rescaled; a factor of exactly 1 means the values
    // stand as published. A factor of 1.0021 prints as "×1,00210".
    if (r.standard.tableScale != 1)
        rows += row(QStringLiteral("Tabulka"),
                    QStringLiteral("přepočtena na certifikovanou hodnotu (×%1)")
                        .arg(formatFixed(r.standard.tableScale, 9, 5, Comma)));
    rows += row(QStringLiteral("Nejistota roztoku U (k = 2)"),
                r.standard.uncertaintyPercent
                    ? formatGeneral(*r.standard.uncertaintyPercent, 3, Comma) + QStringLiteral(" %")
                    : QStringLiteral("neuvedena"));
    rows += row(QStringLiteral("Zdroj tabulky"),
                r.standard.source.isEmpty() ? QStringLiteral("neuveden") : r.standard.source);
    if (r.standard.solventExcluded)
        rows += row(QStringLiteral("Vodivost rozpouštědla"),
                    QStringLiteral("není v hodnotách zahrnuta (voda v rovnováze s CO2 ze vzduchu, "
                                   "asi 1,1 µS/cm při 25 °C): roztok připravený s takovou vodou "
                                   "má vodivost vyšší o tuto hodnotu"));
    // The linear coefficient is printed only when there is no table of values, so the certificate
    // does not name two sources for the temperature dependence.
    if (r.standard.table.isEmpty() && r.standard.linearCoefficient)
        rows +=
            row(QStringLiteral("Teplotní koeficient"),
                formatFixed(*r.standard.linearCoefficient, 9, 2, Comma) + QStringLiteral(" %/°C"));
    // The comparison is printed with its limit, and a difference accepted beyond it is said
    // openly. With no reference thermometer the certificate states that the transmitter's
    // temperature is unverified, since the standard's value depends on it.
    if (r.temperatureCheck) {
        const TemperatureCheck &t = *r.temperatureCheck;
        rows += row(QStringLiteral("Referenční teploměr"), itemText(t.thermometer));
        rows += row(QStringLiteral("Teplota: reference – převodník"),
                    QStringLiteral("%1 – %2 (rozdíl %3, mez ±%4)%5")
                        .arg(celsius(t.referenceC), celsius(t.transmitterC), celsius(t.differenceC),
                             celsius(r.settings.temperatureLimitC),
                             t.acceptedBeyondLimit ? QStringLiteral("; MIMO MEZ, přijato technikem")
                                                   : QString()));
    } else {
        rows += row(QStringLiteral("Referenční teploměr"),
                    QStringLiteral("nepoužit: teplota převodníku neověřena"));
    }
    html += section(QStringLiteral("Etalon"), rows);

    rows.clear();
    // The as found is printed in both modes, with its own judgement against the tolerance, so the
    // state before any adjustment stays on record even when the constant is changed afterwards.
    if (r.asFound) {
        rows += pointRows(QStringLiteral("Před kalibrací (jak nalezeno)"), *r.asFound,
                          r.settings.stability);
        rows += row(QStringLiteral("Jak nalezeno"), asFoundWithinTolerance(r)
                                                        ? QStringLiteral("v toleranci")
                                                        : QStringLiteral("mimo toleranci"));
    } else {
        rows += row(QStringLiteral("Před kalibrací (jak nalezeno)"), QStringLiteral("nezměřeno"));
    }
    if (calibrate) {
        // Leaving the constant alone is tested first: the as found then counts as the as left, and
        // no second set of figures is printed.
        if (r.leftAsFound)
            rows += row(QStringLiteral("Po kalibraci (jak ponecháno)"),
                        QStringLiteral("ponecháno beze změny: platí měření jak nalezeno"));
        else if (r.asLeft)
            rows += pointRows(QStringLiteral("Po kalibraci (jak ponecháno)"), *r.asLeft,
                              r.settings.stability);
        else
            rows +=
                row(QStringLiteral("Po kalibraci (jak ponecháno)"), QStringLiteral("nezměřeno"));
    }
    // Each outcome needs its flag and its value together; a flag without a value falls through to
    // "neprovedena", so an empty optional is never read. Storing goes before keeping when both are
    // set.
    if (r.zeroStep) {
        const ZeroStep &z = *r.zeroStep;
        QString text;
        if (z.stored && z.measuredUs)
            text = QStringLiteral("změřena na vzduchu %1 µS a uložena")
                       .arg(formatGeneral(*z.measuredUs, 4, Comma));
        else if (z.kept && z.storedUs)
            text =
                QStringLiteral("ponechána uložená %1 µS").arg(formatGeneral(*z.storedUs, 4, Comma));
        else
            text = QStringLiteral("neprovedena");
        rows += row(QStringLiteral("Kalibrace nuly (sonda na vzduchu)"), text);
    }
    html += section(QStringLiteral("Měření"), rows);

    rows.clear();
    rows += row(QStringLiteral("K_sondy před"),
                r.kBefore ? constant(*r.kBefore) : QStringLiteral("nepřečteno"));
    if (calibrate) {
        // A proposal with a problem has no constant fit to print, yet the transmitter's zero below
        // is still shown from it.
        if (r.proposal && r.proposal->problem.isEmpty()) {
            rows += row(QStringLiteral("Navržená K_sondy"),
                        QStringLiteral("%1 (změna %2)")
                            .arg(constant(r.proposal->kNew), percent(r.proposal->changePercent)));
        }
        if (r.proposal)
            rows += row(QStringLiteral("Kalibrace nuly v převodníku"),
                        formatGeneral(r.proposal->zeroUs, 4, Comma) + QStringLiteral(" µS"));
        const Bilingual stored = storedConstantText(r, Comma);
        // Starts with the text for a constant that was not written and replaces it if more is
        // known. A written constant shows its number, with the wording of storedConstantText()
        // added only after a read back; otherwise that wording stands alone when there is any.
        QString after = r.leftAsFound ? QStringLiteral("nezměněna (ponecháno beze změny)")
                                      : QStringLiteral("nezapsáno (platí K_sondy před)");
        if (r.written && r.kAfter)
            after = constant(*r.kAfter) +
                    (r.kReadBack ? QStringLiteral(" – ") + stored.czech : QString());
        else if (!stored.isEmpty())
            after = stored.czech;
        rows += row(QStringLiteral("K_sondy po"), after);
        // Both zero values are printed whether or not the write succeeded. With "NEZAPSÁNA" the
        // second is the recalculated value that did not reach the transmitter.
        if (r.zeroAdjustment)
            rows += row(QStringLiteral("Kalibrace nuly po změně K_sondy"),
                        QStringLiteral("%1 z %2 µS na %3 µS: nula byla změřena s K_sondy před "
                                       "a svod sondy a kabelu se násobí konstantou")
                            .arg(r.zeroAdjustment->written ? QStringLiteral("přepočtena")
                                                           : QStringLiteral("NEZAPSÁNA"),
                                 formatGeneral(r.zeroAdjustment->beforeUs, 4, Comma),
                                 formatGeneral(r.zeroAdjustment->afterUs, 4, Comma)));
        // The constant can be stored while the reset after it got no answer, so the certificate
        // warns that the transmitter still measures with the old one.
        if (r.resetFailure.failed())
            rows += row(QStringLiteral("Reset po zápisu"),
                        QStringLiteral("bez odpovědi (%1): převodník nová K_sondy použije až po "
                                       "resetu nebo zapnutí")
                            .arg(r.resetFailure.step));
    }
    html += section(QStringLiteral("Konstanta sondy"), rows);

    // The uncertainty of the as found, of the constant found from it, and of the as left.
    rows.clear();
    if (r.asFound) {
        const UncertaintyBudget b = uncertaintyBudget(r, *r.asFound);
        rows += budgetRows(QStringLiteral("Odchylka jak nalezeno"), b,
                           QStringLiteral("U = %1 % (odchylka %2)")
                               .arg(formatFixed(b.expandedPercent, 9, 3, Comma),
                                    percent(r.asFound->deviationPercent)));
        // The new constant is found from the as found measurement, so it takes over that relative
        // uncertainty, here turned into absolute units: U of 0.5 % at a constant of 1.02 gives 0.5
        // / 100 × 1.02 = 0.0051.
        if (calibrate && r.proposal && r.proposal->problem.isEmpty())
            rows +=
                row(QStringLiteral("Nová K_sondy (stejný rozpočet)"),
                    QStringLiteral("%1 ± %2 (U, k = 2; %3 %)")
                        .arg(constant(r.proposal->kNew),
                             formatGeneral(b.expandedPercent / 100 * r.proposal->kNew, 2, Comma),
                             formatFixed(b.expandedPercent, 9, 3, Comma)));
    }
    // Skipped when the constant was left alone, as the budget would only repeat the one above.
    if (r.asLeft && !r.leftAsFound) {
        const UncertaintyBudget b = uncertaintyBudget(r, *r.asLeft);
        rows += budgetRows(QStringLiteral("Odchylka jak ponecháno"), b,
                           QStringLiteral("U = %1 % (odchylka %2)")
                               .arg(formatFixed(b.expandedPercent, 9, 3, Comma),
                                    percent(r.asLeft->deviationPercent)));
    }
    if (rows.isEmpty())
        rows = row(QStringLiteral("Nejistota"), QStringLiteral("nestanovena (nic nezměřeno)"));
    html += section(QStringLiteral("Nejistota měření"), rows);

    rows.clear();
    rows += row(QStringLiteral("Tolerance"),
                QStringLiteral("±") + formatFixed(r.settings.tolerancePercent, 9, 2, Comma) +
                    QStringLiteral(" %"));
    // The point the verdict rests on may be missing. The decision rule is then still printed, with
    // an uncertainty of 0, and the deviation row is left out.
    const auto &p = r.verdictPoint();
    rows += row(QStringLiteral("Pravidlo rozhodování"),
                decisionRuleText(r.settings, p ? uncertaintyBudget(r, *p).expandedPercent : 0));
    if (p)
        rows += row(calibrate && r.written ? QStringLiteral("Odchylka po kalibraci")
                                           : QStringLiteral("Odchylka"),
                    percent(p->deviationPercent));
    rows += row(QStringLiteral("Výsledek"), czechVerdict(r));
    html += section(QStringLiteral("Výsledek"), rows);

    // Collects what qualifies the result. The section is added only if something was found, so a
    // run without remarks has no empty heading.
    rows.clear();
    if (!r.problem.isEmpty())
        rows += row(QStringLiteral("Poznámka"), r.problem.czech);
    if (r.earlyAcceptance())
        rows += row(QStringLiteral("Ustálení"), QStringLiteral("měření přijato před ustálením"));
    if (!r.zeroHint.isEmpty())
        rows += row(QStringLiteral("Kalibrace nuly"), r.zeroHint.czech);
    if (r.leftAsFound)
        rows += row(QStringLiteral("Seřízení"),
                    QStringLiteral("neprovedeno: K_sondy ponechána beze změny, výsledek jak "
                                   "ponecháno je výsledek jak nalezeno"));
    // The remarks keep the order they have in the result; row() escapes both parts, so they may
    // hold plain text.
    for (const auto &[caption, text] : r.remarks)
        rows += row(caption, text);
    if (!rows.isEmpty())
        html += section(QStringLiteral("Poznámky"), rows);

    // Two signature lines, each one line of text: never split over a page.
    html += QStringLiteral("<p><br>Kalibraci provedl: <b>%1</b>, %2, %3 &nbsp;&nbsp; Podpis: "
                           "______________________</p>"
                           "<p><br>Schválil: <b>%4</b> &nbsp;&nbsp; Podpis: "
                           "______________________</p>")
                .arg(esc(itemText(r.technician)), esc(itemText(r.place)), esc(date(day)),
                     esc(itemText(r.approver)));
    html += QStringLiteral("<p>Výsledky se týkají jen kalibrovaného předmětu v uvedeném "
                           "stavu. Protokol smí být rozmnožován jen celý.</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

} // namespace tk4
