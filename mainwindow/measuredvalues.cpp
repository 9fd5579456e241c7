// Measured values: the single reading and the reading repeated every 5 s.
#include "devicelink.h"
#include "mainwindow.h"
#include "numbertext.h"

namespace tk4 {

namespace {

const QString ReadError = QStringLiteral("špatně načtená hodnota z převodníku");

QString resistanceText(float ohm)
{
    return formatGeneral(ohm, 6, systemDecimalSeparator());
}

QString temperatureText(float celsius)
{
    return formatFixed(celsius, 6, 1, systemDecimalSeparator());
}

QString conductivityText(float siemens)
{
    return FormatConductivity(siemens);
}

} // namespace

void TForm1::Button14Click()
{
    Operation op(this);
    DisableButtons();
    for (QLineEdit *e : {Edit30, Edit31, Edit32, Edit33, Edit1})
        e->clear();

    [&] {
        if (!readRam(1))
            return;
        showReading(Edit30, payloadFloat(12), resistanceText, ReadError);
        if (!readRam(3)) // nothing of it is shown; it still has to succeed
            return;
        if (!readRam(2))
            return;
        showReading(Edit1, payloadFloat(8), temperatureText, ReadError);
        if (!readRam(3))
            return;
        showReading(Edit31, payloadFloat(4), conductivityText, ReadError);
        showReading(Edit32, payloadFloat(8), conductivityText, ReadError);
        if (!readRam(9))
            return;
        showReading(Edit33, payloadFloat(16), conductivityText, ReadError);
    }();

    EnableButtons();
}

void TForm1::Button6Click()
{
    Operation op(this);
    repeatedReading();
}

void TForm1::repeatedReading()
{
    DisableButtons();
    if (Timer3.interval() != 5000) // setting the same interval again would restart the timer
        Timer3.setInterval(5000);
    RepeatActive = true;
    AwaitingTick = false;
    Button6->setEnabled(false);
    Button14->setEnabled(false);
    Button7->setEnabled(true);
    for (QLineEdit *e : {Edit30, Edit31, Edit32, Edit33, Edit1})
        e->clear();

    const bool allRead = [&] {
        if (!readRam(1))
            return false;
        showReading(Edit30, payloadFloat(12), resistanceText, ReadError);
        if (!readRam(3))
            return false;
        showReading(Edit31, payloadFloat(4), conductivityText, ReadError);
        if (!readRam(2))
            return false;
        showReading(Edit1, payloadFloat(8), temperatureText, ReadError);
        if (!readRam(3))
            return false;
        Edit31->clear();
        showReading(Edit31, payloadFloat(4), conductivityText, ReadError);
        showReading(Edit32, payloadFloat(8), conductivityText, ReadError);
        showReading(Edit33, payloadFloat(12), conductivityText, ReadError);
        return true;
    }();

    if (allRead && RepeatActive) {
        if (!Timer3.isActive()) // a running timer keeps its schedule
            Timer3.start();
        AwaitingTick = true; // the buttons stay locked until STOP
    } else {
        EnableButtons();
    }
}

void TForm1::Button7Click()
{
    RepeatActive = false;
    Button7->setEnabled(false);
    if (AwaitingTick) {
        Timer3.stop();
        EnableButtons();
    }
    // Otherwise a reading is running, or the last one failed: that reading, or the next
    // tick, unlocks the buttons.
}

void TForm1::Timer3Timer()
{
    // A tick that comes while another operation runs (an exchange, or one of its message
    // boxes) would start a reading inside it: it is let pass, the timer keeps its schedule.
    if (isOperationRunning() || link().isBusy())
        return;

    AwaitingTick = false;
    if (link().CommError || !RepeatActive) {
        Timer3.stop();
        EnableButtons();
        return;
    }
    Operation op(this);
    repeatedReading();
    if (!Timer3.isActive())
        Timer3.start();
}

} // namespace tk4
