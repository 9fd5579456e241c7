// The link's serial port for any port name: a network port (tcp://HOST:PORT,
// rfc2217://HOST:PORT) opens a connection to a serial device server, anything else the local
// serial device. The name given before each open decides.
#pragma once

#include "networkport.h"
#include "qtserialportdriver.h"

namespace tk4 {

class PortDriver : public SerialPortDriver
{
    Q_OBJECT

public:
    explicit PortDriver(QObject *parent = nullptr);

    void close() override;
    void setComPort(const QString &device) override;
    void setComPortSpeed(int baud) override;
    void setComPortDataBits(int bits) override;
    void setComPortStopBits(StopBits stopBits) override;
    void setComPortParity(Parity parity) override;
    void setComPortHwHandshaking(Handshaking handshaking) override;
    void setComPortSwHandshaking(Handshaking handshaking) override;
    bool open() override;
    bool isOpen() const override { return m_active->isOpen(); }
    QString comPort() const override { return m_active->comPort(); }
    void setDTR(bool on) override { m_active->setDTR(on); }
    void setRTS(bool on) override { m_active->setRTS(on); }
    qint64 sendData(const quint8 *data, qint64 size) override;
    void awaitBytes(int count) override { m_active->awaitBytes(count); }
    QString openFailureCause() const override { return m_active->openFailureCause(); }

    // The causes of a failed network open in English (tk4ctl).
    void setEnglishCauses(bool english) { m_network.setEnglishCauses(english); }
    bool isNetworkPort() const { return m_active == &m_network; }
    QtSerialPortDriver &serialDriver() { return m_serial; }
    NetworkPortDriver &networkDriver() { return m_network; }

private:
    QtSerialPortDriver m_serial;
    NetworkPortDriver m_network;
    SerialPortDriver *m_active = &m_serial;
};

} // namespace tk4
