/*
 * Queues bytes in a fixed array whose positions return to 0 only through Clear.
 */
#include "circlecharbuffer.h"

namespace tk4 {

void TCircleCharBuffer::Clear()
{
    m_readPos = 0;
    m_writePos = 0;
    if (m_rxCount)
        *m_rxCount = 0;
}

quint8 TCircleCharBuffer::Get()
{
    if (IsEmpty())
        return 0;
    return m_buffer[m_readPos++];
}

void TCircleCharBuffer::Put(quint8 b)
{
    m_buffer[m_writePos] = b;
    // The 256th Put since the last Clear lands here, even if every earlier byte was taken.
    if (m_writePos == 255)
        Clear();
    else
        ++m_writePos;
}

void TCircleCharBuffer::PutBlock(const quint8 *data, int n)
{
    for (int i = 0; i < n; ++i)
        Put(data[i]);
}

} // namespace tk4
