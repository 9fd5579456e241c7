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

#include "commands.h"
#include "devicefloat.h"
#include "receivequeue.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace tk4 {

// Fixed address of the transmitter; every request carries it and every answer echoes it.
inline constexpr std::array<quint8, 5> DeviceAddress{0x3A, 0xBD, 0xEF, 0xB1, 0x34};

inline constexpr int TxFrameSize = 50;
inline constexpr int RxFrameSize = 50;
inline constexpr int RxDataSize = 25;

// Why an answer was refused, in the order the parser can find out.
enum class ParseFault {
    None,
    BadDelimiter, // not 86 (or 06): not an answer of a field device in long-frame form
    BadAddress,   // the address echo is not ours
    BadCheck,     // the check byte does not match
    Overrun       // longer than any answer can be: a runaway preamble, noise, a byte count > 25
};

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

// What the parser knows of the answer being received. Only the parser writes it.
struct ReceiveState
{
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
    ParseFault fault = ParseFault::None; // the first fault of the current attempt
};

class LinkProtocol : public QObject
{
    Q_OBJECT

public:
    explicit LinkProtocol(QObject *parent = nullptr);

    // Replaces the request frame with the one for `command`, its data taken from staging()
    // (positions from 1). A write whose count exceeds the staging buffer is refused: an empty
    // frame, which is never sent.
    void buildFrame(Command command, quint16 address, quint8 count);
    // The same by the command's name, compared exactly. A name that is not in the table gives
    // the bare 13-byte frame (preamble, delimiter, address, check byte).
    void BuildFrame(const QString &name, quint16 address, quint8 count);

    // The request frame last built (empty when it was refused).
    QByteArray txFrame() const;
    const std::array<quint8, TxFrameSize> &TxFrame() const { return m_txFrame; }
    quint8 TxFrameLength() const { return m_txFrameLength; }
    // What the last frame was built from; no command for a name outside the table.
    std::optional<Command> builtCommand() const { return m_builtCommand; }
    quint16 builtAddress() const { return m_builtAddress; }
    quint8 builtCount() const { return m_builtCount; }
    TransmitStaging &staging() { return m_staging; }
    const TransmitStaging &staging() const { return m_staging; }

    // Feeds one received byte to the response parser.
    void ReceiveByte(quint8 b);
    // One chunk from the serial port: only the low eight bits of its size count; the bytes
    // pass through the receive queue and then, one by one, to ReceiveByte.
    void receiveBytes(const quint8 *data, qint32 dataSize);
    // How many more bytes the parser takes in before it can next end the wait or close the
    // port (judge the delimiter, find the answer complete or its check byte wrong): so many
    // may reach it at once without changing what the exchange does or when. A fault found in
    // between (an address byte) counts only at the end of the attempt. 1 where every byte
    // counts as it comes.
    int bytesUntilDecision() const;

    const ReceiveState &rx() const { return m_rx; }
    const std::array<quint8, RxDataSize> &RxData() const { return m_rx.RxData; }
    bool CommError() const { return m_rx.CommError; }
    bool ResponseComplete() const { return m_rx.ResponseComplete; }

    // The exchange's hold on the parser.
    void armReception() { m_rx.ReceiveArmed = true; }
    void disarmReception() { m_rx.ReceiveArmed = false; }
    // Empties the receive queue; the next byte starts a new answer.
    void clearReceiveBuffer() { m_receiveBuffer.Clear(); }
    // The start of an attempt: no answer yet, and its own first fault still to come.
    void startAttempt()
    {
        m_rx.ResponseComplete = false;
        m_rx.fault = ParseFault::None;
    }
    // The start of an exchange: no answer, no failure, empty buffers.
    void resetForExchange();
    void setCommError(bool failed) { m_rx.CommError = failed; }
    ReceiveQueue &receiveBuffer() { return m_receiveBuffer; }

signals:
    // A byte of an answer arrived (value 100); the transfer indicator follows it.
    void transferProgressChanged(int value);
    // The answer cannot be ours (bad delimiter): the port is to be closed at once.
    void ClosePortRequested();

private:
    void fail(ParseFault fault);
    void failAndDiscard(ParseFault fault);

    TransmitStaging m_staging;
    std::array<quint8, TxFrameSize> m_txFrame{};
    quint8 m_txFrameLength = 0;
    std::optional<Command> m_builtCommand;
    quint16 m_builtAddress = 0;
    quint8 m_builtCount = 0;
    ReceiveState m_rx;
    ReceiveQueue m_receiveBuffer{&m_rx.RxCount};
};

} // namespace tk4
