// Frames for the monitor's tests, written out by hand: a request or an answer from its
// command number and data bytes, with the preamble, the transmitter's address and the check
// byte (the XOR from the delimiter through the last data byte) added here.
#pragma once

#include "qtprinters.h"

#include <QByteArray>
#include <QList>

#include <initializer_list>

inline QByteArray frameOf(int preamble, quint8 delimiter, quint8 command, const QByteArray &data)
{
    QByteArray f(preamble, char(0xFF));
    f.append(char(delimiter));
    for (quint8 b : {0x3A, 0xBD, 0xEF, 0xB1, 0x34})
        f.append(char(b));
    f.append(char(command));
    f.append(char(quint8(data.size())));
    f.append(data);
    quint8 x = 0;
    for (int i = preamble; i < f.size(); ++i)
        x ^= quint8(f[i]);
    f.append(char(x));
    return f;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(quint8(v)));
    return b;
}

// A request as the tool sends it: six preamble bytes, delimiter 82.
inline QByteArray requestFrame(quint8 command, const QByteArray &data = {})
{
    return frameOf(6, 0x82, command, data);
}

// An answer as the transmitter sends it: five preamble bytes, delimiter 86, status 00 00.
inline QByteArray answerFrame(quint8 command, const QByteArray &payload = {}, quint8 code = 0,
                              quint8 status = 0)
{
    return frameOf(5, 0x86, command, bytes({code, status}) + payload);
}

// `n` zero bytes with `values` placed at `offset`.
inline QByteArray payloadWith(int n, std::initializer_list<std::pair<int, QByteArray>> values)
{
    QByteArray p(n, '\0');
    for (const auto &[offset, b] : values)
        p.replace(offset, b.size(), b);
    return p;
}
