// The main window "Nastavení TK4": every transmitter function, one group of controls each,
// and the transfer indicators.
#pragma once

#include "factoryconfig.h"
#include "ui_mainwindow.h"

#include <QTimer>
#include <QWidget>

#include <array>

namespace tk4 {

class DeviceLink;
class Dialogs;
class TForm2;
class TForm5;

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(Dialogs *dialogs, QWidget *parent = nullptr);
    ~TForm1() override;

    // The port window (with the device link) and the information window, made after this one.
    void setWindows(TForm2 *form2, TForm5 *form5);

    // The sixteen action buttons, locked while an operation talks to the transmitter.
    void DisableButtons();
    void EnableButtons();

    // Number checks, run when an edit loses the focus and again by the writes. Each returns
    // false only when the edit holds text that is not a number (its message has been shown
    // and the focus put back); an empty edit changes nothing and passes.
    bool Edit34Exit();
    bool Edit2Exit();
    bool Edit35Exit();
    bool Edit36Exit();
    bool Edit3Exit();
    bool EMezsep1Exit();
    bool EMezroz1Exit();
    bool EZpoSep1Exit();
    bool EZpoRoz1Exit();

    // Measured values and the repeated reading.
    void Button14Click();
    void Button6Click();
    void Button7Click();
    void Timer3Timer();
    // Probe constant.
    void Button15Click();
    void Button16Click();
    // Liquid temperature coefficient.
    void Button3Click();
    void Button4Click();
    // Zero calibration.
    void Button2Click();
    void Button5Click();
    void Button10Click();
    // Measuring range, compensation and sensor; the factory configuration.
    void Button18Click();
    void Button17Click();
    // Limit comparator.
    void Preckomp1Click();
    void Ulozkomp1Click();
    // Electrode polarization compensation.
    void Button8Click();
    void Button9Click();
    // User note.
    void Prec_PoznClick();
    void Uloz_PoznClick();
    void zapis_uz_pozn();
    void cteni_uz_pozn();

    // True while one of the window's operations runs (its message boxes included).
    bool isOperationRunning() const { return m_operationDepth > 0; }

    // Kept values: what the number checks last accepted, carried to the writes.
    float ProbeConstant = 0;
    float LiquidCoefficient = 0;
    float QL = 0;
    float QH = 0;
    float ZeroCalValue = 0;
    double Mezsep = 0;
    double Mezroz = 0;
    quint8 ZpoSep = 0;
    quint8 ZpoRoz = 0;
    quint8 DotSeparator = 0;

    FactoryConfigRecord FactoryConfig;

    // Repeated reading: the user wants it, and the timer waits with no reading running.
    bool RepeatActive = false;
    bool AwaitingTick = false;

    QTimer Timer3;

protected:
    // Marks one operation of the window; a close asked for meanwhile waits for its end.
    class Operation
    {
    public:
        explicit Operation(TForm1 *form);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        TForm1 *m_form;
    };

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    DeviceLink &link();
    Dialogs *m_dialogs;

    // One "ReadRAM" of a 20-byte record; false when the exchange failed.
    bool readRam(int address);
    // Payload float at `offset` (after the two status bytes) of the last answer.
    float payloadFloat(int offset);
    // Shows text made from a value read from the transmitter. A value that cannot be shown
    // (not a finite number) gives `error` in a message box instead and leaves the field empty.
    bool showReading(QLineEdit *edit, float value, QString (*format)(float), const QString &error);
    // One "WriteEEPROM" of the bytes staged so far; false when the exchange failed.
    bool writeEeprom(quint16 address, quint8 count);
    // A command without data ("Stop", "Continue", "Reset"); false when it failed.
    bool command(const char *name);
    // Writes one float into the EEPROM; after a successful write the transmitter is reset.
    void writeFloatAndReset(quint16 address, float value);

private:
    void FormCreate();
    void repeatedReading();
    void writeConfiguration();
    void writeComparator();
    void Button1Click();
    void InformaceClick();

    bool normalisingCheck(QLineEdit *edit, float &kept);
    template <typename Kept> bool microsiemensCheck(QLineEdit *edit, Kept &kept);
    bool plainIntegerCheck(QLineEdit *edit, quint8 &kept);
    void rejectEntry(QLineEdit *edit, const QString &message);

    std::array<QPushButton *, 16> lockedButtons() const;

    TForm2 *m_form2 = nullptr;
    TForm5 *m_form5 = nullptr;
    QLineEdit *m_justRejected = nullptr;
    int m_operationDepth = 0;
    bool m_closeWanted = false;
};

} // namespace tk4
