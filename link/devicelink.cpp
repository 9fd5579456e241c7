#include "devicelink.h"

#include "portmapping.h"

#include <QEventLoop>

namespace tk4 {

DeviceLink::DeviceLink(SerialPortDriver *port, Dialogs *dialogs, QObject *parent)
    : LinkProtocol(parent), CommPortDriver(port), m_dialogs(dialogs)
{
    Timer2.setInterval(ResponseTimeoutMs);
    Timer2.setTimerType(Qt::PreciseTimer);
    connect(&Timer2, &QTimer::timeout, this, &DeviceLink::Timer2Timer);
    connect(CommPortDriver, &SerialPortDriver::receiveData, this, &DeviceLink::onReceiveData);
    connect(this, &LinkProtocol::ClosePortRequested, CommPortDriver, &SerialPortDriver::close);
}

void DeviceLink::ReadVar(int address, int count)
{
    BuildFrame(QStringLiteral("ReadRAM"), static_cast<quint16>(address),
               static_cast<quint8>(count));
    SendAndWait();
}

void DeviceLink::ReadKonst(int address, int count)
{
    BuildFrame(QStringLiteral("ReadEEPROM"), static_cast<quint16>(address),
               static_cast<quint8>(count));
    SendAndWait();
}

void DeviceLink::ReadKonst2(int address, int count)
{
    BuildFrame(QStringLiteral("ReadEEPROM2"), static_cast<quint16>(address),
               static_cast<quint8>(count));
    SendAndWait();
}

void DeviceLink::SendAndWait()
{
    // One exchange at a time: a call from an event handled while an exchange waits (a timer
    // tick, a click) is refused without touching the running one.
    if (m_busy) {
        CommError = true;
        return;
    }
    // A frame that BuildFrame refused is never sent.
    if (TxFrameLength == 0) {
        CommError = true;
        return;
    }
    setBusy(true);

    RxFrame.fill(0);
    RxData.fill(0);
    const QByteArray block(reinterpret_cast<const char *>(TxFrame.data()), TxFrameLength);
    CommError = false;
    m_exchangeError = false;

    int attempt = 0;
    bool timedOut = false;
    bool endedAtOnce = false;
    for (;;) {
        timedOut = false;
        ResponseComplete = false;
        ++attempt;

        if (!OpenPortAndSend(block)) {
            // The open failure has its own message; nothing else is said.
            m_exchangeError = true;
            Timer2.stop();
            endedAtOnce = true;
            break;
        }
        if (SentCount == 0) {
            m_exchangeError = true;
            Timer2.stop();
            m_dialogs->showMessage(
                QStringLiteral("Chyba na portu PC, nelze poslat data pres port !"));
            endedAtOnce = true;
            break;
        }
        ReceiveArmed = true;
        if (!CommPortDriver->isOpen()) {
            m_exchangeError = true;
            endedAtOnce = true;
            break;
        }

        pause(PauseAfterSendMs);

        TimerExpired = false;
        Timer2.start();
        if (!ResponseComplete) {
            QEventLoop wait;
            m_waitLoop = &wait;
            wait.exec();
            m_waitLoop = nullptr;
        }
        timedOut = TimerExpired;
        Timer2.stop();
        emit AttemptFinished(attempt);

        if (ResponseComplete || attempt == Attempts)
            break;
    }

    ReceiveArmed = false;
    CommError = m_exchangeError;
    if (!endedAtOnce) {
        if (attempt == Attempts && timedOut)
            CommError = true;
        if (CommError)
            m_dialogs->showMessage(QStringLiteral("Chyba komunikace"));
    }
    setBusy(false);
}

bool DeviceLink::OpenPortAndSend(const QByteArray &block)
{
    // Every attempt starts from a closed port, so that a port chosen meanwhile, or a device
    // that has come back, is taken up at once.
    CommPortDriver->close();
    const QString device = portDevice(m_portChoice ? m_portChoice() : 0);
    CommPortDriver->setComPort(device);
    CommPortDriver->setComPortSpeed(2400);
    CommPortDriver->setComPortDataBits(8);
    CommPortDriver->setComPortStopBits(StopBits::One);
    CommPortDriver->setComPortParity(Parity::Odd);
    CommPortDriver->setComPortHwHandshaking(Handshaking::None);
    CommPortDriver->setComPortSwHandshaking(Handshaking::None);
    if (!CommPortDriver->open()) {
        m_dialogs->showMessage(QStringLiteral("Nejde inicializovat ") + device +
                               QStringLiteral(" port"));
        return false;
    }
    CommPortDriver->setDTR(true);
    CommPortDriver->setRTS(true);

    // Lets the line and a line-powered transmitter's interface settle after DTR/RTS.
    pause(SettleBeforeSendMs);

    ReceiveBuffer.Clear(); // the next byte starts a new answer
    emit PrenosByteChanged(0);
    SentCount = static_cast<qint16>(CommPortDriver->sendData(
        reinterpret_cast<const quint8 *>(block.constData()), block.size()));
    return true;
}

void DeviceLink::Timer2Timer()
{
    TimerExpired = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

void DeviceLink::onReceiveData(const QByteArray &bytes)
{
    const bool inExchange = m_busy;
    if (inExchange)
        CommError = m_exchangeError;
    CommPortDriverReceiveData(reinterpret_cast<const quint8 *>(bytes.constData()),
                              static_cast<qint32>(bytes.size()));
    if (inExchange)
        m_exchangeError = CommError;
    if (ResponseComplete && m_waitLoop)
        m_waitLoop->quit();
}

void DeviceLink::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void DeviceLink::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace tk4
