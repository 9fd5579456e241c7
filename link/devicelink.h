// The exchange with the transmitter: one request, up to three attempts of one second, the
// verdict in CommError and the answer's data bytes in RxData, and the whole exchange as an
// ExchangeReport.
#pragma once

#include "dialogs.h"
#include "exchangereport.h"
#include "linkprotocol.h"
#include "serialport.h"
#include "writedata.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class QEventLoop;

namespace tk4 {

// One request: a command with its address (or value), its count, and for the writes the
// data bytes, whose number is the count.
struct Request
{
    Command command = Command::ReadRAM;
    quint16 address = 0;
    quint8 count = 0;
    WriteData data;

    static Request read(Command command, quint16 address, quint8 count)
    {
        return {command, address, count, {}};
    }
    static Request write(Command command, quint16 address, const WriteData &data)
    {
        return {command, address, static_cast<quint8>(data.size()), data};
    }
    // A command without data ("Stop", "Continue", "Reset").
    static Request plain(Command command) { return {command, 0, 0, {}}; }
};

class DeviceLink : public LinkProtocol
{
    Q_OBJECT

public:
    static constexpr int Attempts = 3;
    static constexpr int ResponseTimeoutMs = 1000;
    static constexpr int SettleBeforeSendMs = 20;
    static constexpr int PauseAfterSendMs = 40;

    DeviceLink(SerialPortDriver *port, Dialogs *dialogs, QObject *parent = nullptr);

    // Where the device to open is found, afresh at every attempt: by default the device of
    // the port choice (0 for COM1 ... 7 for COM8) that portChoice gives.
    void setPortChoice(std::function<int()> choice) { m_portChoice = std::move(choice); }
    void setDevice(std::function<QString()> device) { m_device = std::move(device); }
    // The device the next attempt opens.
    QString currentDevice() const;
    // Fewer attempts or a shorter time-out (a quick probe of a port); the defaults are the
    // transmitter's own: three attempts of one second.
    void setAttempts(int attempts) { m_attempts = attempts; }
    void setResponseTimeout(int ms) { responseTimer.setInterval(ms); }

    // Stages the request's data, builds its frame and runs the exchange.
    ExchangeReport exchange(const Request &request);

    // Sends the frame last built and waits for the verified answer. While it waits, the
    // application's events go on being handled; an exchange asked for meanwhile is refused
    // (CommError 1, nothing sent, no message).
    void exchangeBuiltFrame();
    void readRam(int address, int count);
    void readEeprom(int address, int count);
    void readEeprom2(int address, int count);
    // The exchange that exchangeBuiltFrame ran last.
    const ExchangeReport &lastReport() const { return m_report; }

    // The name of the function whose exchanges follow, for the reports.
    void setOperation(const QString &name) { m_operation = name; }
    QString operation() const { return m_operation; }

    // Waits `ms` milliseconds in the event loop (the window stays live).
    void pause(int ms);

    // True while an exchange runs; no other exchange can start then.
    bool isBusy() const { return m_busy; }

    SerialPortDriver *serialPort;
    QTimer responseTimer;
    bool TimerExpired = false;
    qint16 SentCount = 0;

signals:
    // The attempt just finished (1 to 3), for the attempt label.
    void AttemptFinished(int attempt);
    void busyChanged(bool busy);
    // Every attempt as it ends, and every exchange as it ends (refused ones too): a failed
    // one before its message is shown, while the link is still busy.
    void attemptRecorded(const tk4::AttemptRecord &attempt);
    void exchangeFinished(const tk4::ExchangeReport &report);
    // Bytes that came while no attempt waited for an answer.
    void unexpectedBytes(const QByteArray &bytes, qint64 atMs);

private:
    // Returns false when the port could not be opened, with the message to show for it.
    bool OpenPortAndSend(const QByteArray &block, QString &openFailureMessage);
    void onResponseTimeout();
    void onReceiveData(const QByteArray &bytes);
    void setBusy(bool busy);
    void finishReport(ExchangeOutcome outcome);
    // The trace (linktrace.h) of an attempt, of an exchange that had none, of stray bytes.
    void traceAttempt(const AttemptRecord &attempt) const;
    void traceExchange(const ExchangeReport &report) const;
    void traceUnexpected(const QByteArray &bytes) const;

    Dialogs *m_dialogs;
    std::function<int()> m_portChoice;
    std::function<QString()> m_device;
    int m_attempts = Attempts;
    bool m_busy = false;
    // The running exchange's own failure flag. CommError is shared with whoever calls in while
    // the exchange waits, so it is put back from here before the exchange looks at it.
    bool m_exchangeError = false;
    QEventLoop *m_waitLoop = nullptr;
    QString m_operation;
    ExchangeReport m_report;
    AttemptRecord *m_attempt = nullptr; // the attempt whose answer is awaited
    QElapsedTimer m_attemptClock;
};

// The outcome of an exchange from the first parser fault of its attempts.
ExchangeOutcome outcomeOfFault(ParseFault fault);

} // namespace tk4
