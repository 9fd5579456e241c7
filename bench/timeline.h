// Where an operation's time goes, seen from the tool's side: for every exchange the moment it
// starts, the moment the request is handed to the port, the last bytes received and its end,
// and the time spent closing and opening the port. Only signals of the link and a port driver
// of the tool's own class are used; the tool's code is not changed.
#pragma once

#include "qtserialportdriver.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

namespace tk4 {
class DeviceLink;
}

namespace bench {

// The tool's QSerialPort driver, with the time of its close and open added up.
class TimedPortDriver : public tk4::QtSerialPortDriver
{
public:
    using tk4::QtSerialPortDriver::QtSerialPortDriver;
    void close() override;
    bool open() override;

    double portMs = 0;
};

struct ExchangeTimes
{
    double startMs = 0;   // exchangeBuiltFrame entered (busy)
    double sendMs = -1;   // the request handed to the port (last attempt)
    double lastRxMs = -1; // the last bytes handed to the link
    double endMs = -1;    // exchangeBuiltFrame left
    double portMs = 0;    // closing and opening the port
};

class Timeline : public QObject
{
    Q_OBJECT

public:
    Timeline(tk4::DeviceLink &link, TimedPortDriver &port, QObject *parent = nullptr);

    void clear() { m_exchanges.clear(); }
    QList<ExchangeTimes> exchanges() const { return m_exchanges; }
    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_clock;
    TimedPortDriver &m_port;
    QList<ExchangeTimes> m_exchanges;
    double m_portAtStart = 0;
};

} // namespace bench
