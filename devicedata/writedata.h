// The data bytes of one write request, staged by appending: a device float, a byte, a
// 16-bit word (high byte first) or a run of bytes. The byte count of the request is the
// number of bytes appended, so the two can never disagree.
#pragma once

#include "devicefloat.h"

#include <QByteArray>

namespace tk4 {

class WriteData
{
public:
    // The most that one request carries (the staging buffer of the link).
    static constexpr int Capacity = TransmitStaging::TxDataSize;

    WriteData &appendFloat(float value);
    WriteData &appendByte(quint8 value);
    WriteData &appendWord(quint16 value);
    WriteData &appendBytes(const QByteArray &bytes);

    int size() const { return int(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // False once more than Capacity bytes were appended; such data is never sent.
    bool fits() const { return size() <= Capacity; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace tk4
