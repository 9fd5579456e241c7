// Request frames and response parsing of the transmitter's serial protocol.
//
// Frames follow the HART data-link layer in its long-address form:
//
//   FF x6 | 82 | address x5 | command | byte count n | data x n | check
//
// where the check byte is the XOR of every byte from the delimiter through the last
// data byte. The transmitter answers with delimiter 86, echoes the address, and puts
// two status bytes in front of the payload.
#pragma once

#include "circlecharbuffer.h"
#include "devicefloat.h"

#include <QObject>
#include <QString>

#include <array>

namespace tk4 {

// Fixed address of the transmitter; every request carries it and every answer echoes it.
inline constexpr std::array<quint8, 5> DeviceAddress{0x3A, 0xBD, 0xEF, 0xB1, 0x34};

inline constexpr int TxFrameSize = 50;
inline constexpr int RxFrameSize = 50;
inline constexpr int RxDataSize = 25;

class LinkProtocol : public QObject
{
    Q_OBJECT

public:
    enum class ParseStates {
        Preamble,
        Delimiter,
        Address,
        Command,
        ByteCount,
        Data,
        Checksum,
        Discard
    };

    explicit LinkProtocol(QObject *parent = nullptr);

    // Replaces TxFrame and TxFrameLength with the request for a command of the table,
    // reading write data from Staging.TxData. A name that is not in the table (compared
    // exactly) gives the bare 13-byte frame. A write whose count exceeds TxData is
    // refused: TxFrameLength 0 and TxFrame all zero.
    void BuildFrame(const QString &name, quint16 address, quint8 count);

    // Feeds one received byte to the response parser.
    void ReceiveByte(quint8 b);

    // One chunk from the serial port: only the low eight bits of its size count; the
    // bytes pass through ReceiveBuffer and then, one by one, to ReceiveByte.
    void CommPortDriverReceiveData(const quint8 *data, qint32 dataSize);

    // Transmit side.
    TransmitStaging Staging;
    std::array<quint8, TxFrameSize> TxFrame{}; // position p is TxFrame[p - 1]
    quint8 TxFrameLength = 0;

    // Receive side.
    std::array<quint8, RxFrameSize> RxFrame{}; // position p is RxFrame[p - 1]
    std::array<quint8, RxDataSize> RxData{};   // two status bytes, then the payload
    bool ReceiveArmed = false;
    bool ResponseComplete = false;
    bool CommError = false;
    quint8 RxCount = 0;
    ParseStates ParseState = ParseStates::Preamble;
    quint8 RxDelimiter = 0;
    quint8 PreambleCount = 0;
    bool ShortFrame = false;
    quint8 RxCommand = 0;
    quint8 RxByteCount = 0;
    quint8 ByteCountPos = 0;
    quint8 RxChecksum = 0;

    TCircleCharBuffer ReceiveBuffer{&RxCount};

signals:
    // A byte of an answer arrived (value 100); the transfer indicator follows it.
    void PrenosByteChanged(int value);
    // The answer cannot be ours (bad delimiter): the port is to be closed at once.
    void ClosePortRequested();

private:
    void failAndDiscard();
};

} // namespace tk4
