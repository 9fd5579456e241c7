// SerialPortDriver on QSerialPort.
#pragma once

#include "openfailure.h"
#include "serialport.h"

#include <QSerialPort>
#include <QTimer>

namespace tk4 {

// True for a pseudo-terminal (the simulator's port), which has no line settings of its own.
bool isPseudoTerminal(const QString &device);

class QtSerialPortDriver : public SerialPortDriver
{
    Q_OBJECT

public:
    explicit QtSerialPortDriver(QObject *parent = nullptr);

    void close() override;
    void setComPort(const QString &device) override;
    void setComPortSpeed(int baud) override { m_baud = baud; }
    void setComPortDataBits(int bits) override { m_dataBits = bits; }
    void setComPortStopBits(StopBits stopBits) override { m_stopBits = stopBits; }
    void setComPortParity(Parity parity) override { m_parity = parity; }
    void setComPortHwHandshaking(Handshaking h) override { m_hw = h; }
    void setComPortSwHandshaking(Handshaking h) override { m_sw = h; }
    bool open() override;
    bool isOpen() const override { return m_port.isOpen(); }
    QString comPort() const override { return m_port.portName(); }
    void setDTR(bool on) override;
    void setRTS(bool on) override;
    qint64 sendData(const quint8 *data, qint64 size) override;
    // On Unix through the terminal's minimum read count (VMIN): the system wakes the program
    // only once `count` bytes are in. Elsewhere every byte comes as it arrives.
    void awaitBytes(int count) override;
    QString openFailureCause() const override;
    // Where the user chooses the port again after a missing device, at the end of the cause
    // (the window's port window by default).
    void setPortChoiceHint(const QString &hint) { m_portChoiceHint = hint; }
    // The error of the last failed open(); NoError after one that succeeded.
    QSerialPort::SerialPortError lastOpenError() const { return m_openError; }

    // The most bytes held back at once. Bytes held back when the line stops are handed over at
    // the deadline, so their time is known only to within the batch's line time: eight bytes
    // keep it within about 40 ms at 2400 baud, small beside the gaps the line monitor tells
    // apart.
    static constexpr int MaxBatchBytes = 8;

private:
    void onReadyRead();
    void setBatch(int count);
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    int m_baud = 9600;
    int m_dataBits = 8;
    StopBits m_stopBits = StopBits::One;
    Parity m_parity = Parity::None;
    Handshaking m_hw = Handshaking::None;
    Handshaking m_sw = Handshaking::None;
    QString m_portChoiceHint = windowPortChoiceHint();
    QString m_device; // as given: QSerialPort's portName() shortens paths outside /dev
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
    bool m_lineRefused = false;   // a real port that would not take 8O1
    int m_batch = 1;              // the bytes the system waits for before it wakes us
    bool m_batchAsked = false;    // awaitBytes() came during the receive event
    QTimer m_batchDeadline{this}; // hands over what came of a batch late on the line
};

} // namespace tk4
