/*
 * Hands the port calls on to one of two owned drivers, one for local serial devices and one for
 * network ports. setComPort points m_active at the driver that suits the name, and open and
 * sendData follow that pointer. Line settings go to the serial driver alone, while bytes received
 * by either come out through one signal.
 */
#include "portdriver.h"

namespace tk4 {

PortDriver::PortDriver(QObject *parent) : SerialPortDriver(parent), m_serial(this), m_network(this)
{
    connect(&m_serial, &SerialPortDriver::receiveData, this, &SerialPortDriver::receiveData);
    connect(&m_network, &SerialPortDriver::receiveData, this, &SerialPortDriver::receiveData);
}

void PortDriver::close()
{
    m_serial.close();
    m_network.close();
}

void PortDriver::setComPort(const QString &device)
{
    // While a port is open m_active must stay put, or later calls would reach the wrong driver.
    if (isOpen())
        return;
    m_active = isNetworkPortName(device) ? static_cast<SerialPortDriver *>(&m_network) : &m_serial;
    m_active->setComPort(device);
}

void PortDriver::setComPortSpeed(int baud)
{
    m_serial.setComPortSpeed(baud);
}

void PortDriver::setComPortDataBits(int bits)
{
    m_serial.setComPortDataBits(bits);
}

void PortDriver::setComPortStopBits(StopBits stopBits)
{
    m_serial.setComPortStopBits(stopBits);
}

void PortDriver::setComPortParity(Parity parity)
{
    m_serial.setComPortParity(parity);
}

void PortDriver::setComPortHwHandshaking(Handshaking handshaking)
{
    m_serial.setComPortHwHandshaking(handshaking);
}

void PortDriver::setComPortSwHandshaking(Handshaking handshaking)
{
    m_serial.setComPortSwHandshaking(handshaking);
}

bool PortDriver::open()
{
    return m_active->open();
}

qint64 PortDriver::sendData(const quint8 *data, qint64 size)
{
    return m_active->sendData(data, size);
}

} // namespace tk4
