// The serial port as the device link uses it: the handful of operations of a port
// component (close, port name, line settings, open, DTR/RTS, send block) and a receive
// event that hands over whatever bytes have arrived.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tk4 {

enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class Handshaking { None, Hardware, Software };

class SerialPortDriver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Closes the port; no effect when it is closed.
    virtual void close() = 0;
    // The device to open (COM3, /dev/ttyUSB0, ...); taken only while the port is closed.
    virtual void setComPort(const QString &device) = 0;
    virtual void setComPortSpeed(int baud) = 0;
    virtual void setComPortDataBits(int bits) = 0;
    virtual void setComPortStopBits(StopBits stopBits) = 0;
    virtual void setComPortParity(Parity parity) = 0;
    virtual void setComPortHwHandshaking(Handshaking handshaking) = 0;
    virtual void setComPortSwHandshaking(Handshaking handshaking) = 0;
    // Opens the device for exclusive use with the stored settings, DTR on, pending input and
    // output discarded. False when the device is missing or taken.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual QString comPort() const = 0;
    virtual void setDTR(bool on) = 0;
    virtual void setRTS(bool on) = 0;
    // Hands the bytes to the operating system at once; the number of bytes written, 0 when
    // the port is not open or nothing could be written.
    virtual qint64 sendData(const quint8 *data, qint64 size) = 0;
    // The receiver can decide nothing before `count` more bytes have come: the driver may
    // hold the receive event back until they are there (one wake-up for the rest of a frame
    // instead of one a byte), but never longer than they take on the line plus one byte
    // time; then it hands over what has come, and every byte again as it comes. 1 (the state
    // after open) hands over every byte at once. A driver may ignore it.
    virtual void awaitBytes(int count) { Q_UNUSED(count); }
    // Why the last open() failed, as a Czech sentence for the user; empty when it did not
    // fail or the driver cannot tell.
    virtual QString openFailureCause() const { return {}; }

signals:
    // Bytes received; raised as soon as they are there.
    void receiveData(const QByteArray &bytes);
};

} // namespace tk4
