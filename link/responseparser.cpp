#include "linkprotocol.h"

#include <algorithm>

namespace tk4 {

namespace {
constexpr quint8 SlaveLongDelimiter = 0x86;
constexpr quint8 SlaveShortDelimiter = 0x06;
} // namespace

LinkProtocol::LinkProtocol(QObject *parent) : QObject(parent)
{
    m_receiveBuffer.Clear();
}

void LinkProtocol::resetForExchange()
{
    m_rx.RxFrame.fill(0);
    m_rx.RxData.fill(0);
    m_rx.CommError = false;
    m_rx.ResponseComplete = false;
    m_rx.fault = ParseFault::None;
}

void LinkProtocol::receiveBytes(const quint8 *data, qint32 dataSize)
{
    if (dataSize <= 0)
        return;
    // Only the low eight bits of the size are used: a chunk of 256 bytes counts as
    // none, one of 300 as its first 44.
    const int n = dataSize % 256;
    m_receiveBuffer.PutBlock(data, n);
    for (int i = 0; i < n; ++i)
        ReceiveByte(m_receiveBuffer.Get());
}

int LinkProtocol::bytesUntilDecision() const
{
    if (!m_rx.ReceiveArmed || m_rx.RxCount == 0 || m_rx.fault != ParseFault::None ||
        m_rx.ResponseComplete)
        return 1;
    switch (m_rx.ParseState) {
    case ParseStates::Preamble:
        // The delimiter is judged at the byte after it.
        return 2;
    case ParseStates::Address:
        if (m_rx.ShortFrame)
            return 1;
        // The rest of the address (judged at its last byte), the command and the byte count.
        return 5 - (m_rx.RxCount - m_rx.PreambleCount - 1) + 2;
    case ParseStates::Command:
        return 2;
    case ParseStates::Data:
        // The rest of the data and the check byte.
        return std::max(1, m_rx.RxByteCount - (m_rx.RxCount - m_rx.ByteCountPos) + 1);
    default:
        return 1;
    }
}

void LinkProtocol::fail(ParseFault fault)
{
    m_rx.CommError = true;
    if (m_rx.fault == ParseFault::None)
        m_rx.fault = fault;
}

void LinkProtocol::failAndDiscard(ParseFault fault)
{
    fail(fault);
    m_rx.ParseState = ParseStates::Discard;
}

void LinkProtocol::ReceiveByte(quint8 b)
{
    if (!m_rx.ReceiveArmed) {
        m_rx.RxCount = 0;
        return;
    }
    emit transferProgressChanged(100);

    // A response that has been given up on takes no further notice of its bytes until the
    // next attempt clears the receive buffer (RxCount 0).
    if (m_rx.ParseState == ParseStates::Discard && m_rx.RxCount != 0)
        return;
    // Anything longer than RxFrame is not one of our answers: noise or a runaway preamble.
    if (m_rx.RxCount >= RxFrameSize) {
        failAndDiscard(ParseFault::Overrun);
        return;
    }

    ++m_rx.RxCount;
    m_rx.RxFrame[m_rx.RxCount - 1] = b;
    if (m_rx.RxCount == 1)
        m_rx.ParseState = ParseStates::Preamble;

    switch (m_rx.ParseState) {
    case ParseStates::Preamble:
        // The first byte is never examined: a UART often garbles the byte on which it
        // synchronises, so it counts as preamble whatever its value.
        if (m_rx.RxCount == 1 || b == 0xFF)
            break;
        m_rx.RxDelimiter = b;
        m_rx.PreambleCount = static_cast<quint8>(m_rx.RxCount - 1);
        m_rx.ParseState = ParseStates::Delimiter;
        break;

    case ParseStates::Delimiter:
        // b is address byte 1, not compared (it carries the master bit and burst flag
        // in HART); the delimiter is judged now.
        m_rx.ParseState = ParseStates::Address;
        if (m_rx.RxDelimiter == SlaveLongDelimiter) {
            m_rx.ShortFrame = false;
        } else if (m_rx.RxDelimiter == SlaveShortDelimiter) {
            m_rx.ShortFrame = true;
        } else {
            fail(ParseFault::BadDelimiter);
            m_rx.ReceiveArmed = false;
            emit ClosePortRequested();
        }
        break;

    case ParseStates::Address: {
        // A short-address answer is accepted as such but never parsed further: the
        // system only sends long-address requests, so it times out.
        if (m_rx.ShortFrame)
            break;
        const int k = m_rx.RxCount - m_rx.PreambleCount - 1; // address byte 2 to 5
        const bool matches = b == DeviceAddress[k - 1];
        if (!matches)
            fail(ParseFault::BadAddress);
        if (k == 5)
            m_rx.ParseState = matches ? ParseStates::Command : ParseStates::Discard;
        break;
    }

    case ParseStates::Command:
        m_rx.RxCommand = b;
        m_rx.ParseState = ParseStates::ByteCount;
        break;

    case ParseStates::ByteCount:
        m_rx.RxByteCount = b;
        m_rx.ByteCountPos = m_rx.RxCount;
        if (m_rx.RxByteCount > RxDataSize) {
            failAndDiscard(ParseFault::Overrun);
            break;
        }
        m_rx.ParseState = ParseStates::Data;
        break;

    case ParseStates::Data: {
        const int j = m_rx.RxCount - m_rx.ByteCountPos;
        if (j <= m_rx.RxByteCount)
            m_rx.RxData[j - 1] = b;
        if (j == m_rx.RxByteCount)
            m_rx.ParseState = ParseStates::Checksum;
        break;
    }

    case ParseStates::Checksum: {
        // Final state: a byte after the check byte is judged as a check byte again.
        m_rx.RxChecksum = b;
        quint8 x = 0;
        for (int pos = m_rx.PreambleCount + 1; pos <= m_rx.ByteCountPos; ++pos)
            x ^= m_rx.RxFrame[pos - 1];
        for (int i = 0; i < m_rx.RxByteCount; ++i)
            x ^= m_rx.RxData[i];
        if (x == m_rx.RxChecksum)
            m_rx.ResponseComplete = true;
        else
            fail(ParseFault::BadCheck);
        break;
    }

    case ParseStates::Discard:
        break;
    }
}

} // namespace tk4
