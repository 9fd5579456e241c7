// Shared pieces of the simulator's tests: the tool's own frame builder and response parser
// standing in for the tool, and event-loop waits.
#pragma once

#include "devicefloat.h"
#include "linkprotocol.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace simtest {

inline QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

inline QByteArray floatBytes(float value)
{
    const tk4::DeviceFloat d = tk4::singleToDeviceBytes(value);
    return QByteArray(reinterpret_cast<const char *>(d.data()), 4);
}

// A request frame as the tool builds it, with data staged from position 1.
inline QByteArray frameFor(const QString &name, quint16 address, quint8 count,
                           const QByteArray &staged = {})
{
    tk4::LinkProtocol link;
    for (int i = 0; i < staged.size(); ++i)
        link.staging().stageByte(i + 1, quint8(staged.at(i)));
    link.BuildFrame(name, address, count);
    return QByteArray(reinterpret_cast<const char *>(link.TxFrame().data()), link.TxFrameLength());
}

// The receiving half of the tool: its parser, armed as an attempt arms it.
class ToolSide
{
public:
    ToolSide()
    {
        QObject::connect(link.get(), &tk4::LinkProtocol::ClosePortRequested,
                         [this] { ++closeRequests; });
        arm();
    }

    void arm()
    {
        link->clearReceiveBuffer();
        link->resetForExchange();
        link->armReception();
        received.clear();
        chunks = 0;
    }

    void feed(const QByteArray &b)
    {
        received += b;
        ++chunks;
        link->receiveBytes(reinterpret_cast<const quint8 *>(b.constData()), qint32(b.size()));
    }

    bool complete() const { return link->rx().ResponseComplete; }
    bool error() const { return link->rx().CommError; }
    bool good() const { return complete() && !error(); }
    quint8 command() const { return link->rx().RxCommand; }
    int byteCount() const { return link->rx().RxByteCount; }
    quint8 status(int i) const { return link->rx().RxData[i]; }
    QByteArray payload() const
    {
        const int n = link->rx().RxByteCount >= 2 ? link->rx().RxByteCount - 2 : 0;
        return QByteArray(reinterpret_cast<const char *>(link->rx().RxData.data()) + 2, n);
    }
    float payloadFloat(int offset) const
    {
        return tk4::DeviceToSingle(link->rx().RxData.data() + 2 + offset);
    }

    std::unique_ptr<tk4::LinkProtocol> link = std::make_unique<tk4::LinkProtocol>();
    int closeRequests = 0;
    int chunks = 0;
    QByteArray received;
};

// Runs the event loop until pred() holds, looking again whenever signal fires; false when
// timeoutMs pass first.
template <typename Sender, typename Signal>
bool waitUntil(Sender *sender, Signal signal, const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (pred())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    return pred();
}

// Runs the event loop for ms milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace simtest
