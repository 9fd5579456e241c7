// Running the tk4ctl program from a test while the test's event loop serves the simulated
// transmitters, and the simulators themselves.
#pragma once

#include "portmapping.h"
#include "ptysimulator.h"
#include "qtprinters.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

struct CtlResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QStringList outLines() const { return lines(out); }
    QStringList errLines() const { return lines(err); }
    // Every line of stdout as a JSON object; a line that is none fails the test.
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QString &line : outLines()) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_TRUE(doc.isObject()) << "not a JSON object: " << line.toStdString();
            list << doc.object();
        }
        return list;
    }
    // The object whose "port" is `port`.
    QJsonObject objectOf(const QString &port) const
    {
        for (const QJsonObject &o : objects()) {
            if (o.value(QStringLiteral("port")).toString() == port)
                return o;
        }
        ADD_FAILURE() << "no line for port " << port.toStdString();
        return {};
    }

private:
    static QStringList lines(const QByteArray &bytes)
    {
        QStringList list = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }
};

// Runs `program` to its end (at most `timeoutMs`), serving this thread's events meanwhile;
// `started` sees the running process.
inline CtlResult runProgram(const QString &program, const QStringList &arguments,
                            int timeoutMs = 60000,
                            const std::function<void(QProcess &)> &started = {})
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    if (started)
        started(process);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    CtlResult result;
    result.finished =
        process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        ADD_FAILURE() << "tk4ctl did not end in time: " << arguments.join(' ').toStdString();
        process.kill(); // our own child, by its handle
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs tk4ctl the same way.
inline CtlResult runCtl(const QStringList &arguments, int timeoutMs = 60000,
                        const std::function<void(QProcess &)> &started = {})
{
    return runProgram(QStringLiteral(TK4CTL_PROGRAM), arguments, timeoutMs, started);
}

// A simulated transmitter answering at once, without noise, with known settings: probe
// constant 1, liquid coefficient 2 %/°C, compensation on, zero calibration 0.5 µS.
inline std::unique_ptr<tk4sim::PtySimulator> startSim()
{
    auto sim = std::make_unique<tk4sim::PtySimulator>();
    sim->setPaced(false);
    auto &tx = sim->transmitter();
    tx.setNoiseEnabled(false);
    tx.setEepromFloat(1132, 1.0f);
    tx.setEepromFloat(92, 2.0f);
    tx.setEeprom(113, quint8(tx.eeprom(113) & ~0x20));
    for (int a = 1584; a < 1600; a += 4)
        tx.setEepromFloat(a, 0.5e-6f);
    tx.reset();
    EXPECT_TRUE(sim->start()) << sim->errorString().toStdString();
    return sim;
}

// Settings of the window as tk4ctl finds them: port choice k (0 for COM1) opens `device`.
inline void mapChoice(int k, const QString &device)
{
    tk4::openToolSettings()->setValue(QStringLiteral("Devices/Com%1").arg(k + 1), device);
}

inline void clearToolSettings()
{
    tk4::openToolSettings()->clear();
}

inline QList<int> loggedCommands(const tk4sim::PtySimulator &sim)
{
    QList<int> out;
    for (const auto &e : sim.requestLog())
        out << e.command;
    return out;
}
