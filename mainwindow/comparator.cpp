// Limit comparator: switching limits (µS typed, siemens stored) and delays of a transmitter
// with a switching output, or the comparator switched off.
#include "comparator.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

#include <cmath>

namespace tk4 {

// "Přečíst" of the comparator: shows its limits and delays.
void MainWindow::onReadComparator()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(transferBar, 0);
    for (QLineEdit *e :
         {switchOnLimitEdit, switchOffLimitEdit, switchOnDelayEdit, switchOffDelayEdit})
        e->clear();
    const ComparatorReading c = readComparator(link(), feedback());
    if (c.enabled)
        comparatorEnabledCheck->setChecked(*c.enabled);
    auto showLimit = [](QLineEdit *edit, double &kept, const std::optional<float> &limit) {
        if (!limit)
            return;
        kept = *limit;
        const float micro = *limit * 1000000.0f;
        if (std::isfinite(micro))
            edit->setText(formatGeneral(micro, 6, systemDecimalSeparator()));
    };
    showLimit(switchOnLimitEdit, m_kept.switchOnLimitS, c.onLimitS);
    showLimit(switchOffLimitEdit, m_kept.switchOffLimitS, c.offLimitS);
    if (c.onDelayS)
        switchOnDelayEdit->setText(QString::number(*c.onDelayS));
    if (c.offDelayS)
        switchOffDelayEdit->setText(QString::number(*c.offDelayS));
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
void MainWindow::onWriteComparator()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    setBarValue(transferBar, 0);
    writeComparator();
}

void MainWindow::writeComparator()
{
    const struct
    {
        QLineEdit *edit;
        const char *message;
    } required[] = {
        {switchOnLimitEdit, "Není zadána mez sepnutí komparátoru."},
        {switchOffLimitEdit, "Není zadána mez rozepnutí komparátoru."},
        {switchOnDelayEdit, "Není zadán čas zpoždění sepnutí komparátoru."},
        {switchOffDelayEdit, "Není zadán čas zpoždění rozepnutí komparátoru."},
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
    if (!checkSwitchOnLimitEntry() || !checkSwitchOffLimitEntry() || !checkSwitchOnDelayEntry() ||
        !checkSwitchOffDelayEntry()) {
        resetAfterComparatorWrite(link(), feedback());
        return;
    }
    ComparatorSetting setting;
    setting.enable = comparatorEnabledCheck->isChecked();
    // Computed in double, rounded once to the single the transmitter holds.
    setting.onLimitS = static_cast<float>(m_kept.switchOnLimitS);
    setting.offLimitS = static_cast<float>(m_kept.switchOffLimitS);
    setting.onDelayS = m_kept.switchOnDelayS;
    setting.offDelayS = m_kept.switchOffDelayS;
    const QJsonObject written = logbook::comparatorValue(setting);
    const auto entry =
        startWrite(QStringLiteral("Zápis komparátoru"), logbook::group::Comparator, written);
    if (refuseUnlogged(*entry))
        return;
    const FunctionFailure failure = tk4::writeComparator(link(), feedback(), setting);
    finishWrite(*entry, failure, logbook::group::Comparator, written);
}

} // namespace tk4
