// The configuration file's tests: a simulated transmitter on COM1, the real serial port code
// and a device link, scripted dialogs, and the feedback the functions report to.
#pragma once

#include "devicelink.h"
#include "qtserialportdriver.h"
#include "recordingfeedback.h"
#include "scripteddialogs.h"
#include "session.h"
#include "simrig.h"

#include <QList>
#include <QStringList>

class ConfigRig : public SimRig
{
public:
    ConfigRig() : link(&port, &dialogs), feedback(dialogs)
    {
        link.setPortChoice([] { return 0; });
        // Failing cases end after the first silent second, not three.
        link.setResponseTimeout(150);
    }

    tk4sim::Transmitter &tx() { return sim.transmitter(); }

    // Every request as "command/address data" in hex.
    QStringList requests() const
    {
        QStringList out;
        for (const auto &e : sim.requestLog())
            out << QStringLiteral("%1/%2 %3")
                       .arg(e.command)
                       .arg(e.address)
                       .arg(QString::fromLatin1(e.data.toHex(' ').toUpper()));
        return out;
    }
    // "command/address" only.
    QStringList steps() const
    {
        QStringList out;
        for (const auto &e : sim.requestLog())
            out << QStringLiteral("%1/%2").arg(e.command).arg(e.address);
        return out;
    }

    ScriptedDialogs dialogs;
    tk4::QtSerialPortDriver port;
    tk4::DeviceLink link;
    RecordingFeedback feedback;
};

inline QString bitsOf(float value)
{
    return QStringLiteral("%1")
        .arg(std::bit_cast<quint32>(value), 8, 16, QLatin1Char('0'))
        .toUpper();
}
