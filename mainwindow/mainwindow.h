// The main window "Nastavení TK4": every transmitter function, one group of controls each,
// and the transfer indicators. The window is the view: it checks what was typed, calls a
// function of the transmitter (functions/), and shows what came back.
#pragma once

#include "csvdialectdialogs.h"
#include "measuredvalues.h"
#include "measurementseries.h"
#include "operationlog.h"
#include "readinglogfile.h"
#include "ui_mainwindow.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QMenu;
class QDialog;
class QMenuBar;
class QStatusBar;

namespace tk4 {

class DeviceLink;
class Dialogs;
class TForm2;
class TrendWindow;

// The values that the number checks last accepted, carried to the writes.
struct KeptValues
{
    float ProbeConstant = 0;
    float LiquidCoefficient = 0;
    float QL = 0; // siemens
    float QH = 0;
    float ZeroCalValue = 0;
    double Mezsep = 0;
    double Mezroz = 0;
    quint8 ZpoSep = 0;
    quint8 ZpoRoz = 0;
};

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(Dialogs *dialogs, QWidget *parent = nullptr);
    ~TForm1() override;

    // The device link, the port window and the information window, made after this one.
    void setWindows(DeviceLink *link, TForm2 *form2, QDialog *information);

    // The sixteen action buttons, locked while an operation talks to the transmitter. A button
    // that had the focus gives it up to no other control, and gets it back on unlocking.
    void DisableButtons();
    void EnableButtons();

    // Number checks, run when the user leaves an edit and again by the writes. Each returns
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
    const KeptValues &kept() const { return m_kept; }
    // Repeated reading: the user wants it, and the timer waits with no reading running.
    bool RepeatActive() const { return m_repeatActive; }
    bool AwaitingTick() const { return m_awaitingTick; }

    QTimer Timer3;

    // The menu bar above the groups: "Soubor", "Měření", "Nástroje", "Nápověda". The tool's
    // further windows and files add their actions to these menus.
    QMenuBar *menuBar() const { return m_menuBar; }
    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *measurementMenu() const { return m_measurementMenu; }
    QMenu *toolsMenu() const { return m_toolsMenu; }
    // Below the groups: tells while readings are logged to a file, and which.
    QStatusBar *statusBar() const { return m_statusBar; }
    QMenu *helpMenu() const { return m_helpMenu; }
    // True when a new operation may start now: none runs and the link is idle. An action of
    // the menus that talks to the transmitter checks it first.
    bool mayStart() const;
    // Runs `operation` as one operation of the window: the buttons locked while it runs,
    // unlocked when it ends. Refused (false, nothing done) while another operation runs.
    bool runOperation(const std::function<void()> &operation);
    DeviceLink &link() { return *m_link; }
    OperationFeedback &feedback() { return m_feedback; }

    // Every completed reading of this run, single or repeated, a failed one as a gap.
    const MeasurementSeries &measurements() const { return m_series; }
    ReadingLogFile &readingLog() { return m_log; }
    // Where the CSV files go (a file dialog; tests put their own in).
    void setCsvDialogs(CsvDialectDialogs *files) { m_csvFiles = files; }

    // The service logbook that every write is recorded in (none: nothing is recorded), and
    // the port's name as the entries give it ("COM1 (/dev/ttyUSB0)").
    void setLogbook(logbook::Logbook *logbook, std::function<QString()> portText);
    logbook::Logbook *serviceLogbook() const { return m_logbook; }
    // What this session read from each port: the values before of the next entries.
    logbook::TransmitterMemory &transmitterMemory() { return m_memory; }
    logbook::PortIdentity portIdentity() const;
    // The tag typed by the technician, else the note last read on this port.
    QString transmitterName() const;
    void setTransmitterTag(const QString &tag) { m_transmitterTag = tag; }
    QString transmitterTag() const { return m_transmitterTag; }
    // An entry of the logbook for a write of `group` sending `written`, stored as started;
    // finishWrite stores its outcome and, when it worked, keeps `written` as known.
    std::unique_ptr<logbook::LoggedOperation>
    startWrite(const QString &operation, const QString &group, const QJsonValue &written);
    // "Deník je povinný" and the entry not stored: says so, and the write must not start.
    bool refuseUnlogged(logbook::LoggedOperation &entry);
    void finishWrite(logbook::LoggedOperation &entry, const FunctionFailure &failure,
                     const QString &group, const QJsonValue &written);

protected:
    // One operation of the window, from its first step to its last: the action buttons are
    // locked for as long as it lives and unlocked when it ends, whichever way it ends. A close
    // asked for meanwhile waits for its end.
    class OperationLock
    {
    public:
        explicit OperationLock(TForm1 *form, bool lockButtons = true);
        ~OperationLock();
        OperationLock(const OperationLock &) = delete;
        OperationLock &operator=(const OperationLock &) = delete;
        // The repeated reading waiting for its tick: the buttons stay locked past the end.
        void keepLocked() { m_unlock = false; }

    private:
        TForm1 *m_form;
        bool m_unlock;
    };

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The exit check of a number edit (one of the OnExit handlers); nothing for other edits.
    void runExitCheck(QLineEdit *edit);
    // Runs the check of the number edit whose focus the menu bar took, when the menu bar
    // lets the focus go to another control of the window.
    void numberEditLeftForMenu(QWidget *now);

    Dialogs *m_dialogs;

private:
    // Messages and questions to the dialogs, progress to the "Přenos" bar.
    class WindowFeedback : public OperationFeedback
    {
    public:
        explicit WindowFeedback(TForm1 *form) : m_form(form) {}
        void showMessage(const QString &text) override;
        bool confirm(const QString &text) override;
        void setProgress(int percent) override;

    private:
        TForm1 *m_form;
    };

    void FormCreate();
    void createMenus();
    void keepReading(const MeasuredValues &values);
    // Reads the measured values into their fields and keeps the reading; a failed one is kept
    // as the exchange fails, with its time, before the link's message is shown.
    MeasuredValues takeReading(ReadingKind kind);
    // "Graf": the trend of the kept readings.
    void showTrend();
    void repeatedReading();
    void writeConfiguration();
    void writeComparator();
    void Button1Click();
    void InformaceClick();

    // Shows a value read from the transmitter in its format; a value that cannot be shown
    // (not a finite number) gives `error` in a message box instead and leaves the field empty.
    bool showReading(QLineEdit *edit, float value, QString (*format)(float),
                     const QString &error = readError());
    // A conductivity in siemens, shown in µS by the display rule of conductivities.
    bool showConductivity(QLineEdit *edit, float siemens);
    // "špatně načtená hodnota z převodníku": a value read that cannot be shown.
    static QString readError();
    void showMeasuredValue(MeasuredQuantity quantity, float value);
    // Disables a control that may have the focus without passing the focus on to the next
    // control of the chain (an edit, whose exit check would then run unasked).
    void disableKeepingFocus(QWidget *control);
    static void setBarValue(QProgressBar *bar, int value);

    bool normalisingCheck(QLineEdit *edit, float &kept);
    template <typename Kept> bool microsiemensCheck(QLineEdit *edit, Kept &kept);
    bool plainIntegerCheck(QLineEdit *edit, quint8 &kept);
    void rejectEntry(QLineEdit *edit, const QString &message);

    std::array<QPushButton *, 16> lockedButtons() const;

    DeviceLink *m_link = nullptr;
    TForm2 *m_form2 = nullptr;
    QDialog *m_information = nullptr; // "Informace" opens it
    WindowFeedback m_feedback{this};
    KeptValues m_kept;
    quint8 DotSeparator = 0;
    bool m_repeatActive = false;
    bool m_awaitingTick = false;
    QLineEdit *m_justRejected = nullptr;
    QPointer<QWidget> m_parkedFocus;
    QPointer<QLineEdit> m_editLeftForMenuBar; // its exit is pending while the menu bar has the keys
    int m_operationDepth = 0;
    bool m_closeWanted = false;
    bool m_placed = false;
    QMenuBar *m_menuBar = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_measurementMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    // The series outlives the windows and files that read it.
    MeasurementSeries m_series;
    ReadingLogFile m_log;
    FileDialogCsvDialectDialogs m_fileDialogs;
    CsvDialectDialogs *m_csvFiles = &m_fileDialogs;
    std::unique_ptr<TrendWindow> m_trend;
    logbook::Logbook *m_logbook = nullptr;
    std::function<QString()> m_portText;
    logbook::TransmitterMemory m_memory;
    QString m_transmitterTag;
};

} // namespace tk4
