// Measured values: the single reading and the reading repeated every 5 s.
#include "devicelink.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

namespace {

QString resistanceText(float ohm)
{
    return formatGeneral(ohm, 6, systemDecimalSeparator());
}

QString temperatureText(float celsius)
{
    return formatFixed(celsius, 6, 1, systemDecimalSeparator());
}

} // namespace

MeasuredValues TForm1::takeReading(ReadingKind kind)
{
    // A message box may stay open for minutes: the gap of a failed reading gets the time of
    // the failure, and an unattended log has its line, before the box is shown.
    bool failureKept = false;
    const QMetaObject::Connection failure =
        connect(&link(), &DeviceLink::exchangeFinished, this,
                [this, &failureKept](const ExchangeReport &report) {
                    // A refused exchange is another caller's, asked for while the reading waited.
                    if (report.ok() || report.outcome == ExchangeOutcome::Busy || failureKept)
                        return;
                    failureKept = true;
                    MeasuredValues failed;
                    failed.failure.error = FunctionError::Link;
                    failed.failure.outcome = report.outcome;
                    keepReading(failed);
                });
    const MeasuredValues values = readMeasuredValues(
        link(), feedback(), kind, [this](MeasuredQuantity q, float v) { showMeasuredValue(q, v); });
    disconnect(failure);
    if (!failureKept)
        keepReading(values);
    return values;
}

void TForm1::keepReading(const MeasuredValues &values)
{
    MeasurementSample sample;
    sample.time = currentSampleTime();
    sample.ok = values.ok();
    if (sample.ok) {
        sample.resistanceOhm = *values.resistanceOhm;
        sample.conductanceS = *values.conductanceS;
        sample.conductivityRawS = *values.conductivityRawS;
        sample.temperatureC = *values.temperatureC;
        sample.conductivityS = *values.conductivityS;
    }
    m_series.append(sample); // the log follows the series
}

void TForm1::showMeasuredValue(MeasuredQuantity quantity, float value)
{
    switch (quantity) {
    case MeasuredQuantity::Resistance:
        showReading(Edit30, value, resistanceText);
        break;
    case MeasuredQuantity::Conductance:
        showConductivity(Edit31, value);
        break;
    case MeasuredQuantity::ConductivityRaw:
        showConductivity(Edit32, value);
        break;
    case MeasuredQuantity::Temperature:
        showReading(Edit1, value, temperatureText);
        break;
    case MeasuredQuantity::Conductivity:
        showConductivity(Edit33, value);
        break;
    }
}

// "Čtení vodivosti": reads the five measured values once.
void TForm1::Button14Click()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    for (QLineEdit *e : {Edit30, Edit31, Edit32, Edit33, Edit1})
        e->clear();
    takeReading(ReadingKind::Single);
}

// "START": reads the values and repeats the reading every 5 s until STOP.
void TForm1::Button6Click()
{
    if (!mayStart())
        return;
    repeatedReading();
}

void TForm1::repeatedReading()
{
    OperationLock lock(this);
    if (Timer3.interval() != 5000) // setting the same interval again would restart the timer
        Timer3.setInterval(5000);
    m_repeatActive = true;
    m_awaitingTick = false;
    Button7->setEnabled(true);
    for (QLineEdit *e : {Edit30, Edit31, Edit32, Edit33, Edit1})
        e->clear();

    const MeasuredValues values = takeReading(ReadingKind::Repeated);

    if (values.ok() && m_repeatActive) {
        if (!Timer3.isActive()) // a running timer keeps its schedule
            Timer3.start();
        m_awaitingTick = true; // the buttons stay locked until STOP
        lock.keepLocked();
    }
}

// "STOP": ends the repeated reading; a reading that runs finishes first.
void TForm1::Button7Click()
{
    m_repeatActive = false;
    disableKeepingFocus(Button7);
    if (m_awaitingTick) {
        Timer3.stop();
        m_awaitingTick = false;
        // An operation that runs meanwhile (clearing the calibration) unlocks at its end.
        if (!isOperationRunning())
            EnableButtons();
    }
    // Otherwise a reading is running, or the last one failed: that reading, or the next
    // tick, unlocks the buttons.
}

// Tick of the repeated reading: the next reading, or the end of a repetition that failed.
void TForm1::Timer3Timer()
{
    // A tick that comes while another operation runs (an exchange, or one of its message
    // boxes) would start a reading inside it: it is let pass, the timer keeps its schedule.
    if (!mayStart())
        return;

    m_awaitingTick = false;
    if (link().CommError() || !m_repeatActive) {
        Timer3.stop();
        EnableButtons();
        return;
    }
    repeatedReading();
    if (!Timer3.isActive())
        Timer3.start();
}

} // namespace tk4
