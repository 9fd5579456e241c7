// The main window "Nastavení TK4": every transmitter function, one group of controls each,
// and the transfer indicators. The window is the view: it checks what was typed, calls a
// function of the transmitter (functions/), and shows what came back.
#pragma once

#include "csvdialectdialogs.h"
#include "featurehost.h"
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
#include <vector>

class QMenu;
class QDialog;
class QMenuBar;
class QStatusBar;

namespace tk4 {

class DeviceLink;
class Dialogs;
class PortWindow;
class TrendWindow;

// The values that the number checks last accepted, carried to the writes.
struct KeptValues
{
    float probeConstant = 0;
    float liquidCoefficient = 0;
    float rangeStartS = 0; // siemens
    float rangeEndS = 0;
    float zeroValueS = 0;
    double switchOnLimitS = 0;
    double switchOffLimitS = 0;
    quint8 switchOnDelayS = 0; // seconds
    quint8 switchOffDelayS = 0;
};

class MainWindow : public QWidget, public Ui::MainWindow, public FeatureHost
{
    Q_OBJECT

public:
    explicit MainWindow(Dialogs *dialogs, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The device link, the port window and the information window, made after this one.
    void setWindows(DeviceLink *link, PortWindow *portWindow, QDialog *information);

    // The sixteen action buttons, locked while an operation talks to the transmitter. A button
    // that had the focus gives it up to no other control, and gets it back on unlocking.
    void lockButtons();
    void unlockButtons();

    // Number checks, run when the user leaves an edit and again by the writes. Each returns
    // false only when the edit holds text that is not a number (its message has been shown
    // and the focus put back); an empty edit changes nothing and passes.
    bool checkProbeConstantEntry();
    bool checkLiquidCoefficientEntry();
    bool checkRangeStartEntry();
    bool checkRangeEndEntry();
    bool checkZeroValueEntry();
    bool checkSwitchOnLimitEntry();
    bool checkSwitchOffLimitEntry();
    bool checkSwitchOnDelayEntry();
    bool checkSwitchOffDelayEntry();

    // Measured values and the repeated reading.
    void onReadConductivity();
    void onStartRepeat();
    void onStopRepeat();
    void onRepeatTick();
    // Probe constant.
    void onReadProbeConstant();
    void onWriteProbeConstant();
    // Liquid temperature coefficient.
    void onReadLiquidCoefficient();
    void onWriteLiquidCoefficient();
    // Zero calibration.
    void onMeasureZero();
    void onStoreZero();
    void onClearZeroCalibration();
    // Measuring range, compensation and sensor; the factory configuration.
    void onReadConfiguration();
    void onWriteConfiguration();
    // Limit comparator.
    void onReadComparator();
    void onWriteComparator();
    // Electrode polarization compensation.
    void onWritePolarization();
    void onReadPolarization();
    // User note.
    void onReadNote();
    void onWriteNote();
    void writeNoteToTransmitter();
    void readNoteFromTransmitter();

    // True while one of the window's operations runs (its message boxes included).
    bool isOperationRunning() const { return m_operationDepth > 0; }
    const KeptValues &kept() const { return m_kept; }
    // Repeated reading: the user wants it, and the timer waits with no reading running.
    bool isRepeatActive() const { return m_repeatActive; }
    bool isAwaitingTick() const { return m_awaitingTick; }

    QTimer repeatTimer;

    // The menu bar above the groups: "Soubor", "Měření", "Nástroje", "Nápověda". The tool's
    // further windows and files add their actions to these menus.
    QMenuBar *menuBar() const override { return m_menuBar; }
    QMenu *fileMenu() const override { return m_fileMenu; }
    QMenu *measurementMenu() const override { return m_measurementMenu; }
    QMenu *toolsMenu() const override { return m_toolsMenu; }
    // Below the groups: tells while readings are logged to a file, and which.
    QStatusBar *statusBar() const { return m_statusBar; }
    QMenu *helpMenu() const { return m_helpMenu; }
    // True when a new operation may start now: none runs and the link is idle. An action of
    // the menus that talks to the transmitter checks it first.
    bool mayStart() const override;
    // Runs `operation` as one operation of the window: the buttons locked while it runs,
    // unlocked when it ends. Refused (false, nothing done) while another operation runs.
    bool runOperation(const std::function<void()> &operation) override;
    DeviceLink &link() override { return *m_link; }
    // Shows `text` once no operation runs and no other box is open: a message that comes from
    // outside an operation (the reading log that fails) never opens inside another box's
    // event loop. Messages keep their order.
    void showWhenFree(const QString &text);
    OperationFeedback &feedback() override { return m_feedback; }
    // The transfer bar "Přenos" back to 0.
    void resetProgress() override;
    bool repeatedReadingActive() const override { return repeatTimer.isActive(); }
    QWidget *hostWindow() override { return this; }

    // Every completed reading of this run, single or repeated, a failed one as a gap.
    const MeasurementSeries &measurements() const { return m_series; }
    ReadingLogFile &readingLog() { return m_log; }
    // Where the CSV files go (a file dialog; tests put their own in).
    void setCsvDialogs(CsvDialectDialogs *files) { m_csvFiles = files; }

    // The service logbook that every write is recorded in (none: nothing is recorded), and
    // the port's name as the entries give it ("COM1 (/dev/ttyUSB0)").
    void setLogbook(logbook::Logbook *logbook, std::function<QString()> portText);
    logbook::Logbook *serviceLogbook() const override { return m_logbook; }
    // What this session read from each port: the values before of the next entries.
    logbook::TransmitterMemory &transmitterMemory() override { return m_memory; }
    logbook::PortIdentity portIdentity() const override;
    // The tag typed by the technician, else the note last read on this port.
    QString transmitterName() const override;
    void setTransmitterTag(const QString &tag) override { m_transmitterTag = tag; }
    QString transmitterTag() const override { return m_transmitterTag; }
    void whenNoteRead(std::function<void(const QString &note)> listener) override
    {
        m_noteListeners.push_back(std::move(listener));
    }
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
        explicit OperationLock(MainWindow *form, bool lockButtons = true);
        ~OperationLock();
        OperationLock(const OperationLock &) = delete;
        OperationLock &operator=(const OperationLock &) = delete;
        // The repeated reading waiting for its tick: the buttons stay locked past the end.
        void keepLocked() { m_unlock = false; }

    private:
        MainWindow *m_form;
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
        explicit WindowFeedback(MainWindow *form) : m_form(form) {}
        void showMessage(const QString &text) override;
        bool confirm(const QString &text) override;
        void setProgress(int percent) override;

    private:
        MainWindow *m_form;
    };

    void setUpControls();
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
    void onCommunication();
    void onInformation();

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
    PortWindow *m_portWindow = nullptr;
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
    QStringList m_waitingMessages; // for showWhenFree
    bool m_showingWaiting = false;
    void showWaitingMessages();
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
    std::vector<std::function<void(const QString &)>> m_noteListeners;
};

} // namespace tk4
