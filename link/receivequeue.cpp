/*
 * Both positions only move forward until a clear, so reading never frees room.
 */
#include "receivequeue.h"

namespace tk4 {

void ReceiveQueue::Clear()
{
    m_readPos = 0;
    m_writePos = 0;
    if (m_rxCount)
        *m_rxCount = 0;
}

quint8 ReceiveQueue::Get()
{
    if (IsEmpty())
        return 0;
    return m_buffer[m_readPos++];
}

void ReceiveQueue::Put(quint8 b)
{
    m_buffer[m_writePos] = b;
    if (m_writePos == 255)
        Clear();
    else
        ++m_writePos;
}

void ReceiveQueue::PutBlock(const quint8 *data, int n)
{
    // Starting at write position 250, a block of 10 leaves only its last 4 bytes queued.
    for (int i = 0; i < n; ++i)
        Put(data[i]);
}

} // namespace tk4
