// The transmitter's side of the serial protocol: it reads the master's long-address
// requests (delimiter 82) and builds its long-address answers (delimiter 86).
//
//   request  FF FF ... | 82 | address x5 | command | n | data x n | check
//   answer   FF x5     | 86 | address x5 | command | n | status x2, payload | check
//
// The check byte is the XOR of every byte from the delimiter through the last data byte.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

namespace tk4sim {

using Address = std::array<quint8, 5>;

inline constexpr quint8 RequestDelimiter = 0x82;
inline constexpr quint8 AnswerDelimiter = 0x86;
inline constexpr int AnswerPreambleLength = 5;
// A HART field device needs at least two preamble bytes in front of a delimiter.
inline constexpr int MinimumRequestPreamble = 2;

// 2400 baud, 8 data bits, odd parity, 1 stop bit: 11 bits a byte.
inline constexpr int BaudRate = 2400;
inline constexpr int BitsPerByte = 11;
inline constexpr qint64 ByteTimeNs = qint64(BitsPerByte) * 1'000'000'000 / BaudRate; // 4.583 ms

// Response codes in the first status byte of an answer (HART numbering).
enum ResponseCode : quint8 {
    Success = 0,
    InvalidSelection = 2,  // address out of the memory
    ParameterTooLarge = 3, // count beyond what one answer can carry
    TooFewDataBytes = 5,   // the request's data do not fit its command
    CommandNotImplemented = 64,
};

// One request as read from the line.
struct Request
{
    QByteArray frame; // every byte from the first preamble byte through the check byte
    Address address{};
    quint8 command = 0;
    QByteArray data;      // the data bytes after the byte count
    bool checkOk = false; // the check byte matched
};

// Reads requests out of a byte stream. Bytes that do not belong to a long-address request
// (noise, frames of other delimiters) are skipped.
class RequestReader
{
public:
    // Takes one byte; returns the request that this byte completed, if any.
    std::optional<Request> feed(quint8 b);
    // Forgets a partly read request (the line went quiet in the middle of a frame).
    void reset();
    // True while a request has begun (preamble or later) but is not complete.
    bool inFrame() const { return m_state != State::Hunting || m_preamble > 0; }

private:
    enum class State { Hunting, Address, Command, ByteCount, Data, Check };
    State m_state = State::Hunting;
    int m_preamble = 0;
    QByteArray m_frame;
    Request m_request;
    int m_byteCount = 0;
};

// XOR of bytes [from, from + n) of data.
quint8 xorOf(const QByteArray &data, int from, int n);

// A whole answer: preamble, delimiter, the address echo, the command, byte count 2 + payload,
// the two status bytes, the payload and the check byte.
QByteArray buildAnswer(const Address &echo, quint8 command, quint8 responseCode,
                       quint8 deviceStatus, const QByteArray &payload);

// Position of the delimiter and of the check byte within an answer built by buildAnswer.
inline constexpr int AnswerDelimiterPos = AnswerPreambleLength;
inline int answerCheckPos(const QByteArray &answer)
{
    return int(answer.size()) - 1;
}

} // namespace tk4sim
