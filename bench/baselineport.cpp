/*
 * A slow serial port and a sleepless wait, for comparison. Opening the port starts a timer whose
 * ticks drain the received bytes into receiveData; closing stops it. The spinning wait hooks the
 * event dispatcher and wakes it whenever it is about to block while the link's response timer
 * runs.
 */
#include "baselineport.h"

#include "devicelink.h"

#include <QAbstractEventDispatcher>

namespace bench {

PollingPortDriver::PollingPortDriver(QObject *parent) : tk4::SerialPortDriver(parent)
{
    m_poll.setInterval(PollIntervalMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &PollingPortDriver::poll);
}

void PollingPortDriver::close()
{
    m_poll.stop();
    if (m_port.isOpen())
        m_port.close();
}

void PollingPortDriver::setComPort(const QString &device)
{
    // An open port keeps its name; a new device is taken only while the port is closed.
    if (!m_port.isOpen())
        m_port.setPortName(device);
}

bool PollingPortDriver::open()
{
    if (m_port.isOpen())
        return true;
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    // Speed and data bits are essential: if either is refused the port is closed again, so
    // isOpen() stays false and a later open() starts afresh.
    if (!m_port.setBaudRate(m_baud) ||
        !m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_dataBits))) {
        m_port.close();
        return false;
    }
    // A pseudo-terminal keeps no parity or stop-bit setting; as in the tool, a refusal is
    // not an error of the port.
    const bool framing =
        m_port.setStopBits(m_stopBits == tk4::StopBits::Two ? QSerialPort::TwoStop
                                                            : QSerialPort::OneStop) &&
        m_port.setParity(m_parity == tk4::Parity::Odd    ? QSerialPort::OddParity
                         : m_parity == tk4::Parity::Even ? QSerialPort::EvenParity
                                                         : QSerialPort::NoParity);
    if (!framing)
        m_port.clearError();
    if (!m_port.setFlowControl(QSerialPort::NoFlowControl))
        m_port.clearError();
    setDTR(true);
    // Bytes left over from before the opening are dropped before the first poll could deliver
    // them.
    m_port.clear(QSerialPort::AllDirections);
    m_poll.start();
    return true;
}

void PollingPortDriver::setDTR(bool on)
{
    if (m_port.isOpen() && !m_port.setDataTerminalReady(on))
        m_port.clearError();
}

void PollingPortDriver::setRTS(bool on)
{
    if (m_port.isOpen() && !m_port.setRequestToSend(on))
        m_port.clearError();
}

qint64 PollingPortDriver::sendData(const quint8 *data, qint64 size)
{
    if (!m_port.isOpen() || size <= 0)
        return 0;
    // The count returned may be smaller than size; a refused write counts as 0.
    const qint64 written = m_port.write(reinterpret_cast<const char *>(data), size);
    if (written <= 0)
        return 0;
    m_port.flush();
    return written;
}

void PollingPortDriver::poll()
{
    if (!m_port.isOpen())
        return;
    // Takes all that came since the last tick in one piece: a byte arriving 1 ms after a tick
    // waits about 49 ms.
    const QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        emit receiveData(bytes);
}

SpinningWait::SpinningWait(tk4::DeviceLink *link, QObject *parent)
    : QObject(parent), m_link(link), m_dispatcher(QAbstractEventDispatcher::instance())
{
    setEnabled(true);
}

void SpinningWait::setEnabled(bool enabled)
{
    // Disconnecting first keeps a repeated setEnabled(true) from connecting twice, which would
    // count each pass double.
    disconnect(m_dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
               &SpinningWait::aboutToBlock);
    if (enabled)
        connect(m_dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &SpinningWait::aboutToBlock);
}

void SpinningWait::aboutToBlock()
{
    // With no answer awaited the loop may sleep as usual, and nothing is counted.
    if (!m_link->responseTimer.isActive())
        return;
    ++m_spins;
    m_dispatcher->wakeUp();
}

} // namespace bench
