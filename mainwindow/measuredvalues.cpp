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

MeasuredValues MainWindow::takeReading(ReadingKind kind)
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

void MainWindow::keepReading(const MeasuredValues &values)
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

void MainWindow::showMeasuredValue(MeasuredQuantity quantity, float value)
{
    switch (quantity) {
    case MeasuredQuantity::Resistance:
        showReading(resistanceEdit, value, resistanceText);
        break;
    case MeasuredQuantity::Conductance:
        showConductivity(reciprocalResistanceEdit, value);
        break;
    case MeasuredQuantity::ConductivityRaw:
        showConductivity(uncompensatedConductivityEdit, value);
        break;
    case MeasuredQuantity::Temperature:
        showReading(temperatureEdit, value, temperatureText);
        break;
    case MeasuredQuantity::Conductivity:
        showConductivity(compensatedConductivityEdit, value);
        break;
    }
}

// "Čtení vodivosti": reads the five measured values once.
void MainWindow::onReadConductivity()
{
    if (!mayStart())
        return;
    OperationLock lock(this);
    for (QLineEdit *e : {resistanceEdit, reciprocalResistanceEdit, uncompensatedConductivityEdit,
                         compensatedConductivityEdit, temperatureEdit})
        e->clear();
    takeReading(ReadingKind::Single);
}

// "START": reads the values and repeats the reading every 5 s until STOP.
void MainWindow::onStartRepeat()
{
    if (!mayStart())
        return;
    repeatedReading();
}

void MainWindow::repeatedReading()
{
    OperationLock lock(this);
    if (repeatTimer.interval() != 5000) // setting the same interval again would restart the timer
        repeatTimer.setInterval(5000);
    m_repeatActive = true;
    m_awaitingTick = false;
    stopRepeatButton->setEnabled(true);
    for (QLineEdit *e : {resistanceEdit, reciprocalResistanceEdit, uncompensatedConductivityEdit,
                         compensatedConductivityEdit, temperatureEdit})
        e->clear();

    const MeasuredValues values = takeReading(ReadingKind::Repeated);

    if (values.ok() && m_repeatActive) {
        if (!repeatTimer.isActive()) // a running timer keeps its schedule
            repeatTimer.start();
        m_awaitingTick = true; // the buttons stay locked until STOP
        lock.keepLocked();
    }
}

// "STOP": ends the repeated reading; a reading that runs finishes first.
void MainWindow::onStopRepeat()
{
    m_repeatActive = false;
    disableKeepingFocus(stopRepeatButton);
    if (m_awaitingTick) {
        repeatTimer.stop();
        m_awaitingTick = false;
        // An operation that runs meanwhile (clearing the calibration) unlocks at its end.
        if (!isOperationRunning())
            unlockButtons();
    }
    // Otherwise a reading is running, or the last one failed: that reading, or the next
    // tick, unlocks the buttons.
}

// Tick of the repeated reading: the next reading, or the end of a repetition that failed.
void MainWindow::onRepeatTick()
{
    // A tick that comes while another operation runs (an exchange, or one of its message
    // boxes) would start a reading inside it: it is let pass, the timer keeps its schedule.
    if (!mayStart())
        return;

    m_awaitingTick = false;
    if (link().CommError() || !m_repeatActive) {
        repeatTimer.stop();
        unlockButtons();
        return;
    }
    repeatedReading();
    if (!repeatTimer.isActive())
        repeatTimer.start();
}

} // namespace tk4
