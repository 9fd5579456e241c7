// What the network tests share: a feedback that records, a link on the tool's port driver,
// and simulated transmitters for ser2net to serve.
#pragma once

#include "devicelink.h"
#include "portdriver.h"
#include "ptysimulator.h"
#include "qtprinters.h"
#include "recordingfeedback.h"
#include "session.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

// The tool's link on the driver it uses for any port name, opening `device`.
struct ToolLink
{
    explicit ToolLink(const QString &device)
    {
        link.setDevice([this] { return this->device; });
        this->device = device;
    }
    QString device;
    tk4::PortDriver port;
    RecordingFeedback feedback;
    tk4::DeviceLink link{&port, &feedback};
};

// A simulator answering at once, without noise; its line first set to 9600 8N2, so that what
// a serial server sets shows.
inline std::unique_ptr<tk4sim::PtySimulator> startNetworkSim()
{
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    sim->transmitter().setNoiseEnabled(false);
    EXPECT_TRUE(sim->start()) << sim->errorString().toStdString();
    tk4sim::PtyLineSettings other;
    other.baud = 9600;
    other.stopBits = 2;
    EXPECT_TRUE(sim->setLineSettings(other));
    return sim;
}

inline QList<QByteArray> requestFrames(const tk4sim::PtySimulator &sim)
{
    QList<QByteArray> out;
    for (const auto &e : sim.requestLog())
        out << e.frame;
    return out;
}

// Lets the event loop run for `ms`.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
