// Limit comparator: switching limits (µS typed, siemens stored) and delays of a transmitter
// with a switching output, or the comparator switched off.
#include "comparator.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

#include <cmath>

namespace tk4 {

// "Přečíst" of the comparator: shows its limits and delays.
void TForm1::Preckomp1Click()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(Prenos, 0);
    for (QLineEdit *e : {EMezsep1, EMezroz1, EZpoSep1, EZpoRoz1})
        e->clear();
    const ComparatorReading c = readComparator(link(), feedback());
    if (c.enabled)
        PovolKompar1->setChecked(*c.enabled);
    auto showLimit = [](QLineEdit *edit, double &kept, const std::optional<float> &limit) {
        if (!limit)
            return;
        kept = *limit;
        const float micro = *limit * 1000000.0f;
        if (std::isfinite(micro))
            edit->setText(formatGeneral(micro, 6, systemDecimalSeparator()));
    };
    showLimit(EMezsep1, m_kept.Mezsep, c.onLimitS);
    showLimit(EMezroz1, m_kept.Mezroz, c.offLimitS);
    if (c.onDelayS)
        EZpoSep1->setText(QString::number(*c.onDelayS));
    if (c.offDelayS)
        EZpoRoz1->setText(QString::number(*c.offDelayS));
    if (c.enabled && c.onLimitS && c.offLimitS && c.onDelayS && c.offDelayS) {
        ComparatorSetting known;
        known.enable = *c.enabled;
        known.onLimitS = *c.onLimitS;
        known.offLimitS = *c.offLimitS;
        known.onDelayS = *c.onDelayS;
        known.offDelayS = *c.offDelayS;
        m_memory.remember(portIdentity().device, logbook::group::Comparator,
                          logbook::comparatorValue(known));
    }
}

// "Uložit" of the comparator: writes limits and delays, or switches the comparator off.
void TForm1::Ulozkomp1Click()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(Prenos, 0);
    writeComparator();
}

void TForm1::writeComparator()
{
    const struct
    {
        QLineEdit *edit;
        const char *message;
    } required[] = {
        {EMezsep1, "Není zadána mez sepnutí komparátoru."},
        {EMezroz1, "Není zadána mez rozepnutí komparátoru."},
        {EZpoSep1, "Není zadán čas zpoždění sepnutí komparátoru."},
        {EZpoRoz1, "Není zadán čas zpoždění rozepnutí komparátoru."},
    };
    for (const auto &r : required) {
        if (r.edit->text().isEmpty()) {
            m_dialogs->showMessage(QString::fromUtf8(r.message));
            r.edit->setFocus();
            resetAfterComparatorWrite(link(), feedback());
            return;
        }
    }
    // A rejected entry is not written: the field would not show what is sent.
    if (!EMezsep1Exit() || !EMezroz1Exit() || !EZpoSep1Exit() || !EZpoRoz1Exit()) {
        resetAfterComparatorWrite(link(), feedback());
        return;
    }
    ComparatorSetting setting;
    setting.enable = PovolKompar1->isChecked();
    setting.onLimitS = m_kept.Mezsep;
    setting.offLimitS = m_kept.Mezroz;
    setting.onDelayS = m_kept.ZpoSep;
    setting.offDelayS = m_kept.ZpoRoz;
    const QJsonObject written = logbook::comparatorValue(setting);
    const auto entry =
        startWrite(QStringLiteral("Zápis komparátoru"), logbook::group::Comparator, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = tk4::writeComparator(link(), feedback(), setting);
    finishWrite(*entry, failure, logbook::group::Comparator, written);
}

} // namespace tk4
