// The baseline of the benchmark: the serial port and the wait as the tool's original platform
// had them. Received bytes reach the link only on a 50 ms poll of the port, and the wait for an
// answer dispatches events over and over without ever sleeping. Nothing of this is part of the
// tool; it exists so that the benchmark can show what the tool's own port and wait save.
#pragma once

#include "serialport.h"

#include <QSerialPort>
#include <QTimer>

class QAbstractEventDispatcher;

namespace tk4 {
class DeviceLink;
}

namespace bench {

// A SerialPortDriver on QSerialPort that hands received bytes over only when its 50 ms poll
// timer fires, from the moment the port opens until it closes. Writes go to the operating
// system at once, as the original component's block write did.
class PollingPortDriver : public tk4::SerialPortDriver
{
    Q_OBJECT

public:
    static constexpr int PollIntervalMs = 50;

    explicit PollingPortDriver(QObject *parent = nullptr);

    void close() override;
    void setComPort(const QString &device) override;
    void setComPortSpeed(int baud) override { m_baud = baud; }
    void setComPortDataBits(int bits) override { m_dataBits = bits; }
    void setComPortStopBits(tk4::StopBits stopBits) override { m_stopBits = stopBits; }
    void setComPortParity(tk4::Parity parity) override { m_parity = parity; }
    void setComPortHwHandshaking(tk4::Handshaking) override {}
    void setComPortSwHandshaking(tk4::Handshaking) override {}
    bool open() override;
    bool isOpen() const override { return m_port.isOpen(); }
    QString comPort() const override { return m_port.portName(); }
    void setDTR(bool on) override;
    void setRTS(bool on) override;
    qint64 sendData(const quint8 *data, qint64 size) override;

private:
    void poll();

    QSerialPort m_port;
    QTimer m_poll;
    int m_baud = 9600;
    int m_dataBits = 8;
    tk4::StopBits m_stopBits = tk4::StopBits::One;
    tk4::Parity m_parity = tk4::Parity::None;
};

// Makes the wait of one link spin: while that link's response timer runs (the wait for an
// answer, and only then), every pass of the event loop that is about to sleep is woken at
// once, so the loop dispatches events over and over at full speed, as the original platform's
// message loop did. The link's own code is not changed: it still runs its QEventLoop, which
// simply never gets to block.
class SpinningWait : public QObject
{
    Q_OBJECT

public:
    explicit SpinningWait(tk4::DeviceLink *link, QObject *parent = nullptr);

    // Passes of the event loop that were kept from sleeping.
    qint64 spins() const { return m_spins; }
    // Only while the baseline is measured is the event loop watched at all.
    void setEnabled(bool enabled);

private:
    void aboutToBlock();

    tk4::DeviceLink *m_link;
    QAbstractEventDispatcher *m_dispatcher;
    qint64 m_spins = 0;
};

} // namespace bench
