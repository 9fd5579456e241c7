/*
 * Appends the wire bytes of each value to one growing buffer and returns the object, so that calls
 * chain. No append checks Capacity; fits() tells afterwards whether the data is too long.
 */
#include "writedata.h"

namespace tk4 {

WriteData &WriteData::appendFloat(float value)
{
    const DeviceFloat bytes = singleToDeviceBytes(value);
    m_bytes.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return *this;
}

WriteData &WriteData::appendByte(quint8 value)
{
    m_bytes.append(char(value));
    return *this;
}

WriteData &WriteData::appendWord(quint16 value)
{
    appendByte(static_cast<quint8>(value >> 8));
    return appendByte(static_cast<quint8>(value & 0xFFu));
}

WriteData &WriteData::appendBytes(const QByteArray &bytes)
{
    m_bytes.append(bytes);
    return *this;
}

} // namespace tk4
