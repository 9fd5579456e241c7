// Byte strings written as hexadecimal text ("FF 82 3A"), as frames are quoted in the
// transmitter's documentation.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

inline std::vector<quint8> hexBytes(const char *text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return {raw.begin(), raw.end()};
}

inline std::string hexText(const quint8 *data, int n)
{
    return QByteArray(reinterpret_cast<const char *>(data), n).toHex(' ').toUpper().toStdString();
}
