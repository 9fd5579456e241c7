// Measuring range, temperature compensation and sensor. A write stops the transmitter,
// puts back the factory configuration, writes the range and the values derived from it and
// the transmitter's calibration, and starts it again.
#include "devicelink.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "numbertext.h"

#include <cmath>
#include <limits>

namespace tk4 {

namespace {

const QString ReadError = QStringLiteral("špatně načtená hodnota z převodníku");
constexpr quint8 CompensationOff = 0x20; // bit 5 of cell 113

QString conductivityText(float siemens)
{
    return FormatConductivity(siemens);
}

// The factory writer's writes, as exchanges of the link.
class LinkEepromWriter : public EepromWriter
{
public:
    explicit LinkEepromWriter(DeviceLink &link) : m_link(link) {}
    TransmitStaging &staging() override { return m_link.Staging; }
    bool writeEeprom(quint16 address, quint8 count) override
    {
        m_link.BuildFrame(QStringLiteral("WriteEEPROM"), address, count);
        m_link.SendAndWait();
        return !m_link.CommError;
    }
    void pause(int ms) override { m_link.pause(ms); }

private:
    DeviceLink &m_link;
};

// True when every value is a number that a single can hold.
bool allFitSingle(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
            return false;
    }
    return true;
}

} // namespace

void TForm1::Button18Click()
{
    Operation op(this);
    DisableButtons();
    Edit35->clear();
    Edit36->clear();
    ComboBox1->setEditText(QString());
    RadioGroup1->setItemIndex(-1);

    [&] {
        link().ReadKonst(60, 8);
        if (link().CommError)
            return;
        showReading(Edit35, payloadFloat(0), conductivityText, ReadError);
        showReading(Edit36, payloadFloat(4), conductivityText, ReadError);
        link().ReadKonst(113, 1);
        if (link().CommError)
            return;
        ComboBox1->setEditText(link().RxData[2] & CompensationOff ? QStringLiteral("Vypnuta")
                                                                  : QStringLiteral("Zapnuta"));
        link().ReadKonst(368, 1);
        if (link().CommError)
            return;
        RadioGroup1->setItemIndex(link().RxData[2] < SensorCount ? link().RxData[2] : -1);
    }();

    EnableButtons();
    if (!link().CommError)
        Button9Click(); // the polarization compensation belongs to the configuration shown
}

void TForm1::Button17Click()
{
    Operation op(this);
    DisableButtons();
    writeConfiguration();
    EnableButtons();
}

void TForm1::writeConfiguration()
{
    if (Edit35->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QL."));
        Edit35->setFocus();
        return;
    }
    if (Edit36->text().isEmpty()) {
        m_dialogs->showMessage(QStringLiteral("Není vyplněno QH."));
        Edit36->setFocus();
        return;
    }
    const int sensor = RadioGroup1->itemIndex();
    if (sensor < 0) {
        m_dialogs->showMessage(QStringLiteral("Není vybrán způsob teplotní kompenzace."));
        return;
    }
    // A range text that is no number (or beyond the single range) ends the write: sending
    // the earlier value would not be what the field shows.
    if (!Edit35Exit() || !Edit36Exit())
        return;
    if (QL == QH) {
        m_dialogs->showMessage(QStringLiteral("Počátek a konec měřicího rozsahu se nesmí rovnat."));
        Edit36->setFocus();
        return;
    }
    if (!m_dialogs->confirm(QStringLiteral("Opravdu chcete uložit kalibrační data?")))
        return;

    Prenos->setValue(0);
    Button17->setEnabled(false);

    link().ReadKonst(36, 16);
    if (link().CommError)
        return;
    const double f0 = payloadFloat(0);
    const double f1 = payloadFloat(4);
    const double f2 = payloadFloat(8);
    const double f3 = payloadFloat(12);
    const double ql = QL;
    const double qh = QH;
    // On the line through (F2, F0) and (F3, F1): P1 is its value at 4, P2 its slope times 16
    // over the span of the range.
    const double p1 = (f1 - f0) * (4 - f2) / (f3 - f2) + f0;
    const double p2 = ((f1 - f0) / (qh - ql)) * 16 / (f3 - f2);
    const double v1 = qh + (qh - ql) / 10;
    const double v2 = ql - (qh - ql) / 10;
    const double v3 = (qh - ql) / 20;
    // Calibration points that give no line (F3 = F2, an erased EEPROM) are not written over
    // the transmitter's values; it has not been stopped yet.
    if (f3 == f2 || !allFitSingle({f0, f1, f2, f3, p1, p2, v1, v2, v3})) {
        m_dialogs->showMessage(QStringLiteral("Převodník vrátil neplatná kalibrační data."));
        return;
    }

    if (!command("Stop"))
        return; // not stopped: nothing to continue

    // From here on the transmitter is stopped: whatever fails, it is let run again.
    [&] {
        Prenos->setValue(11);
        PrepareDefaults(FactoryConfig, 1, sensor);
        LinkEepromWriter writer(link());
        WriteDefaults(FactoryConfig, sensor, writer);
        if (link().CommError)
            return;

        Prenos->setValue(22);
        TransmitStaging &s = link().Staging;
        auto stage = [&s](quint8 position, double value) {
            s.SingleToDevice(static_cast<float>(value));
            s.PutDeviceFloat(position);
        };
        stage(1, QL);
        stage(5, QH);
        if (!writeEeprom(60, 8))
            return;
        Prenos->setValue(33);
        stage(1, p1);
        stage(5, p2);
        if (!writeEeprom(52, 8))
            return;
        Prenos->setValue(44);
        stage(1, v1);
        stage(5, v2);
        stage(9, v3);
        if (!writeEeprom(416, 12))
            return;
        Prenos->setValue(56);
        link().ReadKonst(113, 1);
        if (link().CommError)
            return;
        quint8 switchByte = link().RxData[2];
        if (ComboBox1->currentText() == QLatin1String("Vypnuta"))
            switchByte |= CompensationOff;
        else
            switchByte &= ~CompensationOff;
        s.PutByte(1, switchByte);
        if (!writeEeprom(113, 1))
            return;
        Prenos->setValue(67);
        s.PutByte(1, static_cast<quint8>(sensor));
        if (!writeEeprom(368, 1))
            return;
        Prenos->setValue(78);
    }();

    if (!command("Continue"))
        return;
    Prenos->setValue(89);
    if (!command("Reset"))
        return;
    Prenos->setValue(100);
}

} // namespace tk4
