// The exchange with the transmitter: one request, up to three attempts of one second, the
// verdict in CommError and the answer's data bytes in RxData.
#pragma once

#include "dialogs.h"
#include "linkprotocol.h"
#include "serialport.h"

#include <QTimer>

#include <functional>

class QEventLoop;

namespace tk4 {

class DeviceLink : public LinkProtocol
{
    Q_OBJECT

public:
    static constexpr int Attempts = 3;
    static constexpr int ResponseTimeoutMs = 1000;
    static constexpr int SettleBeforeSendMs = 20;
    static constexpr int PauseAfterSendMs = 40;

    DeviceLink(SerialPortDriver *port, Dialogs *dialogs, QObject *parent = nullptr);

    // Where the port choice (0 for COM1 ... 7 for COM8) is read, afresh at every attempt.
    void setPortChoice(std::function<int()> choice) { m_portChoice = std::move(choice); }

    // Sends TxFrame and waits for the verified answer. While it waits, the application's
    // events go on being handled; an exchange asked for meanwhile is refused (CommError 1,
    // nothing sent, no message).
    void SendAndWait();
    void ReadVar(int address, int count);
    void ReadKonst(int address, int count);
    void ReadKonst2(int address, int count);

    // Waits `ms` milliseconds in the event loop (the window stays live).
    void pause(int ms);

    // True while an exchange runs; no other exchange can start then.
    bool isBusy() const { return m_busy; }

    SerialPortDriver *CommPortDriver;
    QTimer Timer2;
    bool TimerExpired = false;
    qint16 SentCount = 0;

signals:
    // The attempt just finished (1 to 3), for the attempt label.
    void AttemptFinished(int attempt);
    void busyChanged(bool busy);

private:
    // Returns false when the port could not be opened (its message has been shown).
    bool OpenPortAndSend(const QByteArray &block);
    void Timer2Timer();
    void onReceiveData(const QByteArray &bytes);
    void setBusy(bool busy);

    Dialogs *m_dialogs;
    std::function<int()> m_portChoice;
    bool m_busy = false;
    // The running exchange's own failure flag. CommError is shared with whoever calls in while
    // the exchange waits, so it is put back from here before the exchange looks at it.
    bool m_exchangeError = false;
    QEventLoop *m_waitLoop = nullptr;
};

} // namespace tk4
