// The 256-byte receive queue between the serial port's receive event and the
// response parser.
#pragma once

#include <QtGlobal>

#include <array>

namespace tk4 {

class ReceiveQueue
{
public:
    // rxCount is the parser's position within the current response; Clear resets it,
    // so that the byte after a Clear starts a new response.
    explicit ReceiveQueue(quint8 *rxCount) : m_rxCount(rxCount) {}

    void Clear();
    bool IsEmpty() const { return m_readPos == m_writePos; }
    // The next byte, or 0 (and no change) when the queue is empty.
    quint8 Get();
    // Stores b; when that fills the last cell the whole queue clears itself, dropping b
    // and every byte not yet taken.
    void Put(quint8 b);
    void PutBlock(const quint8 *data, int n);

private:
    std::array<quint8, 256> m_buffer{};
    quint8 m_readPos = 0;
    quint8 m_writePos = 0;
    quint8 *m_rxCount;
};

} // namespace tk4
