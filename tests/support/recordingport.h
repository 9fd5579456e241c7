// A serial port that records what is done to it and answers as a test tells it.
#pragma once

#include "hex.h"
#include "serialport.h"

#include <QStringList>
#include <QTimer>

#include <functional>

// Opens no device. The driver calls land in one list in the order they came, so a test can compare
// the whole sequence of settings, open, lines and sends.
class RecordingPort : public tk4::SerialPortDriver
{
public:
    QStringList calls;
    QList<QByteArray> sent;
    bool openSucceeds = true;
    // With 3, a 10-byte request reports 3 bytes written, while sent still holds all 10.
    qint64 sendResult = -1; // -1: everything is written
    std::function<void()> onSend;
    std::function<void()> onOpen; // after a successful open, before anything is sent

    void close() override
    {
        calls << "close";
        m_open = false;
    }
    void setComPort(const QString &device) override
    {
        calls << "port " + device;
        m_device = device;
    }
    void setComPortSpeed(int baud) override { calls << QString("speed %1").arg(baud); }
    void setComPortDataBits(int bits) override { calls << QString("bits %1").arg(bits); }
    void setComPortStopBits(tk4::StopBits s) override
    {
        calls << (s == tk4::StopBits::One ? "stop 1" : "stop 2");
    }
    void setComPortParity(tk4::Parity p) override
    {
        calls << (p == tk4::Parity::Odd ? "parity odd" : "parity other");
    }
    void setComPortHwHandshaking(tk4::Handshaking h) override
    {
        calls << (h == tk4::Handshaking::None ? "hw none" : "hw other");
    }
    void setComPortSwHandshaking(tk4::Handshaking h) override
    {
        calls << (h == tk4::Handshaking::None ? "sw none" : "sw other");
    }
    bool open() override
    {
        calls << "open";
        // Set before the hook runs, so onOpen already sees an open port. A refused open leaves the
        // port closed and skips the hook.
        m_open = openSucceeds;
        if (m_open && onOpen)
            onOpen();
        return m_open;
    }
    bool isOpen() const override { return m_open; }
    QString comPort() const override { return m_device; }
    void setDTR(bool on) override { calls << (on ? "dtr on" : "dtr off"); }
    void setRTS(bool on) override { calls << (on ? "rts on" : "rts off"); }
    qint64 sendData(const quint8 *data, qint64 size) override
    {
        calls << "send";
        // A deep copy, so the record stays valid after the caller reuses its buffer.
        sent << QByteArray(reinterpret_cast<const char *>(data), size);
        // Runs before sendData returns, so a hook that calls deliver makes the answer arrive while
        // the sender is still inside its call.
        if (onSend)
            onSend();
        return sendResult < 0 ? size : sendResult;
    }

    // Bytes that arrive now.
    void deliver(const char *hex)
    {
        const auto bytes = hexBytes(hex);
        emit receiveData(
            QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    }

    // An answer as the port would deliver it, a little after the request.
    void answerLater(const char *hex, int ms = 5)
    {
        const auto bytes = hexBytes(hex);
        // The bytes are captured by value because the local is gone when the timer fires. It needs
        // a running event loop, and with the port as context nothing fires after the port is
        // destroyed.
        QTimer::singleShot(ms, this, [this, bytes] {
            emit receiveData(
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
        });
    }

private:
    bool m_open = false;
    QString m_device;
};
