// The recorder on the real link: the simulated transmitter on a pseudo-terminal, the tool's
// QSerialPort driver and DeviceLink, and feedback that answers every question Yes.
#pragma once

#include "devicelink.h"
#include "linelog.h"
#include "linerecorder.h"
#include "qtserialportdriver.h"
#include "session.h"
#include "simrig.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <functional>

class YesFeedback : public tk4::OperationFeedback
{
public:
    QStringList messages;
    // Runs while a message is "open", like the event loop of a real modal box.
    std::function<void()> whileOpen;
    void showMessage(const QString &text) override
    {
        messages << text;
        if (whileOpen)
            whileOpen();
    }
    bool confirm(const QString &) override { return true; }
    void setProgress(int) override {}
};

inline void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class MonitorRig : public SimRig
{
public:
    MonitorRig()
    {
        link.setDevice([this] { return device; });
        recorder.attach(link);
        QObject::connect(&sim, &tk4sim::PtySimulator::answerSent,
                         [this](int, const QByteArray &b) { answers << b; });
    }

    // The request bytes of the attempts recorded, in order.
    QList<QByteArray> recordedRequests() const
    {
        QList<QByteArray> out;
        for (qint64 s = recorder.firstSerial(); s < recorder.endSerial(); ++s) {
            const tk4::LineEntry *e = recorder.entry(s);
            if (e->kind == tk4::LineRowKind::Attempt)
                out << e->requestBytes();
        }
        return out;
    }
    QList<QByteArray> recordedAnswers() const
    {
        QList<QByteArray> out;
        for (qint64 s = recorder.firstSerial(); s < recorder.endSerial(); ++s) {
            const tk4::LineEntry *e = recorder.entry(s);
            if (e->kind == tk4::LineRowKind::Attempt)
                out << e->answerBytes();
        }
        return out;
    }
    // The frames the simulator received, in order.
    QList<QByteArray> sentRequests() const
    {
        QList<QByteArray> out;
        for (const auto &e : sim.requestLog())
            out << e.frame;
        return out;
    }
    QStringList verdicts() const
    {
        QStringList out;
        for (qint64 s = recorder.firstSerial(); s < recorder.endSerial(); ++s)
            out << tk4::lineCellText(recorder, *recorder.entry(s), tk4::LineColumn::Verdict);
        return out;
    }

    QString device = sim.linkPath();
    tk4::QtSerialPortDriver port;
    YesFeedback feedback;
    tk4::DeviceLink link{&port, &feedback};
    tk4::LineRecorder recorder;
    QList<QByteArray> answers; // as the simulator sent them
};
