// A simulated transmitter on a pseudo-terminal, mapped to COM1 in the test's settings, and
// helpers to look at what went over the line.
#pragma once

#include "portmapping.h"
#include "ptysimulator.h"
#include "qtprinters.h"

#include <QElapsedTimer>
#include <QList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// A scripted fault: `times` requests (0: every one), `ms` for delays and gaps.
inline tk4sim::FaultRule makeFault(tk4sim::FaultKind kind, int times = 0, int ms = -1,
                                   int fromAttempt = 2)
{
    tk4sim::FaultRule rule;
    rule.kind = kind;
    rule.times = times;
    rule.ms = ms;
    rule.fromAttempt = fromAttempt;
    return rule;
}

class SimRig
{
public:
    explicit SimRig(int choice = 0)
    {
        sim.setPaced(false);
        sim.transmitter().setNoiseEnabled(false);
        EXPECT_TRUE(sim.start()) << sim.errorString().toStdString();
        mapTo(choice);
    }

    // Makes port choice `choice` (0 for COM1) open this simulator.
    void mapTo(int choice)
    {
        tk4::openToolSettings()->setValue(QStringLiteral("Devices/Com%1").arg(choice + 1),
                                          sim.linkPath());
    }

    // Adds `rule` once, when the first request that `when` picks arrives: the fault then
    // meets the requests after it.
    void addFaultAfter(std::function<bool(const tk4sim::RequestLogEntry &)> when,
                       tk4sim::FaultRule rule)
    {
        auto armed = std::make_shared<bool>(false);
        QObject::connect(&sim, &tk4sim::PtySimulator::requestReceived, &sim,
                         [this, when, rule, armed](const tk4sim::RequestLogEntry &e) {
                             if (!*armed && when(e)) {
                                 *armed = true;
                                 sim.addFault(rule);
                             }
                         });
    }

    // Command numbers of the requests so far; with `address` the RAM records or addresses.
    QList<int> commands() const
    {
        QList<int> out;
        for (const auto &e : sim.requestLog())
            out << e.command;
        return out;
    }
    QList<int> addresses() const
    {
        QList<int> out;
        for (const auto &e : sim.requestLog())
            out << e.address;
        return out;
    }

    tk4sim::PtySimulator sim;
};

// Processor time of the whole process, in milliseconds.
inline double cpuMs()
{
#ifdef Q_OS_UNIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
#else
    return 0;
#endif
}
