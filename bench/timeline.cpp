/*
 * Stamps the phases of each serial exchange from the signals of the link and the port driver.
 * TimedPortDriver adds the time of its closes and opens to portMs. Timeline appends a record when
 * the link turns busy, updates the last record as signals arrive, and ends it when busy ends,
 * taking the growth of portMs since the start as the exchange's port time.
 */
#include "timeline.h"

#include "devicelink.h"

namespace bench {

void TimedPortDriver::close()
{
    QElapsedTimer t;
    t.start();
    tk4::QtSerialPortDriver::close();
    portMs += double(t.nsecsElapsed()) / 1e6;
}

bool TimedPortDriver::open()
{
    QElapsedTimer t;
    t.start();
    const bool ok = tk4::QtSerialPortDriver::open();
    portMs += double(t.nsecsElapsed()) / 1e6;
    return ok;
}

Timeline::Timeline(tk4::DeviceLink &link, TimedPortDriver &port, QObject *parent)
    : QObject(parent), m_port(port)
{
    m_clock.start();
    connect(&link, &tk4::DeviceLink::busyChanged, this, [this](bool busy) {
        if (busy) {
            ExchangeTimes e;
            e.startMs = nowMs();
            m_portAtStart = m_port.portMs;
            m_exchanges.append(e);
        } else if (!m_exchanges.isEmpty()) {
            m_exchanges.last().endMs = nowMs();
            m_exchanges.last().portMs = m_port.portMs - m_portAtStart;
        }
    });
    // 0 is set on the transfer indicator just before the request is written.
    connect(&link, &tk4::LinkProtocol::transferProgressChanged, this, [this](int value) {
        // Each retry sets 0 again, so sendMs ends up as the hand-over of the last attempt.
        if (value == 0 && !m_exchanges.isEmpty())
            m_exchanges.last().sendMs = nowMs();
    });
    connect(&port, &tk4::SerialPortDriver::receiveData, this, [this](const QByteArray &) {
        if (!m_exchanges.isEmpty())
            m_exchanges.last().lastRxMs = nowMs();
    });
}

} // namespace bench
