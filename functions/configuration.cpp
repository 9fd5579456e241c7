#include "configuration.h"

#include "factoryconfig.h"
#include "memorymap.h"

#include <QDeadlineTimer>

#include <cmath>
#include <limits>

namespace tk4 {

namespace {

constexpr quint8 CompensationOffBit = 0x20; // bit 5 of cell 113

// The factory writer's writes, as exchanges of the session.
class SessionEepromWriter : public EepromWriter
{
public:
    explicit SessionEepromWriter(Session &session) : m_session(session) {}
    bool writeEeprom(quint16 address, const WriteData &data) override
    {
        return m_session.run(Request::write(Command::WriteEEPROM, address, data));
    }
    void pause(int ms) override { m_session.link().pause(ms); }

private:
    Session &m_session;
};

// Sends what a stopped transmitter is owed: "Continue" (while it is stopped), then "Reset";
// the first failure ends it. A transmitter that may have taken an unanswered "Stop" is owed
// "Continue" alone. `passed` hears of each request answered (0 "Continue", 1 "Reset"). Where
// it got to.
TransmitterHold letRun(Session &session, OperationFeedback &feedback, TransmitterHold held,
                       const std::function<void(int)> &passed = {})
{
    if (held == TransmitterHold::StopUnanswered) {
        if (!session.runRegardless(Request::plain(Command::Continue)))
            return held;
        held = TransmitterHold::Running;
        feedback.transmitterHold(held);
        return held;
    }
    if (held == TransmitterHold::Stopped) {
        if (!session.runRegardless(Request::plain(Command::Continue)))
            return held;
        held = TransmitterHold::ResetOwed;
        feedback.transmitterHold(held);
        if (passed)
            passed(0);
    }
    if (held == TransmitterHold::ResetOwed) {
        if (!session.runRegardless(Request::plain(Command::Reset)))
            return held;
        held = TransmitterHold::Running;
        feedback.transmitterHold(held);
        if (passed)
            passed(1);
    }
    return held;
}

// What the technician is told after the link's own message when the write could not let the
// transmitter run again.
QString leftHeldText(TransmitterHold held, bool allWritten)
{
    if (held == TransmitterHold::StopUnanswered)
        return QStringLiteral("Převodník mohl zůstat zastaven: na Stop neodpověděl a Continue se "
                              "nepodařilo poslat. Nic nebylo zapsáno. Zápis konfigurace je třeba "
                              "zopakovat.");
    if (held == TransmitterHold::ResetOwed)
        return QStringLiteral("Převodník nebyl restartován, nová konfigurace neplatí. Zápis "
                              "konfigurace je třeba zopakovat.");
    if (allWritten)
        return QStringLiteral("Převodník zůstal zastaven. Zápis konfigurace je třeba zopakovat.");
    return QStringLiteral("Převodník zůstal zastaven s částí nové konfigurace. Zápis "
                          "konfigurace je třeba zopakovat.");
}

bool allFitSingle(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
            return false;
    }
    return true;
}

} // namespace

std::optional<int> ConfigurationReading::sensor() const
{
    if (!sensorByte || *sensorByte >= SensorCount)
        return std::nullopt;
    return int(*sensorByte);
}

ConfigurationReading readConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                       const RangeSink &onRange)
{
    using namespace cells::eeprom;
    Session session(link, feedback, QStringLiteral("Čtení konfigurace"));
    ConfigurationReading out;
    [&] {
        if (!session.run(Request::read(Command::ReadEEPROM, Range, 8)))
            return;
        out.rangeStartS = session.last().payloadFloat(0);
        out.rangeEndS = session.last().payloadFloat(4);
        if (onRange)
            onRange(*out.rangeStartS, *out.rangeEndS);
        if (!session.run(Request::read(Command::ReadEEPROM, CompensationSwitch, 1)))
            return;
        out.compensationOff = (session.last().payloadByte(0) & CompensationOffBit) != 0;
        if (!session.run(Request::read(Command::ReadEEPROM, SensorType, 1)))
            return;
        out.sensorByte = session.last().payloadByte(0);
    }();
    out.failure = session.failure();
    return out;
}

std::optional<DerivedValues> deriveValues(const std::array<float, 4> &f, float ql, float qh)
{
    const double f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
    const double lo = ql, hi = qh;
    // On the line through (F2, F0) and (F3, F1): P1 is its value at 4, P2 its slope times 16
    // over the span of the range.
    DerivedValues d{};
    d.p1 = (f1 - f0) * (4 - f2) / (f3 - f2) + f0;
    d.p2 = ((f1 - f0) / (hi - lo)) * 16 / (f3 - f2);
    d.v1 = hi + (hi - lo) / 10;
    d.v2 = lo - (hi - lo) / 10;
    d.v3 = (hi - lo) / 20;
    if (f3 == f2 || !allFitSingle({f0, f1, f2, f3, d.p1, d.p2, d.v1, d.v2, d.v3}))
        return std::nullopt;
    return d;
}

FunctionFailure writeConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                   const ConfigurationSetting &setting)
{
    using namespace cells::eeprom;
    Session session(link, feedback, QStringLiteral("Zápis konfigurace"));
    const float ql = setting.rangeStartS;
    const float qh = setting.rangeEndS;
    if (ql == qh) {
        session.message(QStringLiteral("Počátek a konec měřicího rozsahu se nesmí rovnat."));
        session.fail(FunctionError::EqualRange);
        return session.failure();
    }
    if (!session.confirm(QStringLiteral("Opravdu chcete uložit kalibrační data?")))
        return session.failure();

    session.progress(0);
    if (!session.run(Request::read(Command::ReadEEPROM, CalibrationPoints, 16)))
        return session.failure();
    const std::array<float, 4> points = {
        session.last().payloadFloat(0), session.last().payloadFloat(4),
        session.last().payloadFloat(8), session.last().payloadFloat(12)};
    // Calibration points that give no line (F3 = F2, an erased EEPROM) are not written over
    // the transmitter's values; it has not been stopped yet.
    const auto derived = deriveValues(points, ql, qh);
    if (!derived) {
        session.message(QStringLiteral("Převodník vrátil neplatná kalibrační data."));
        session.fail(FunctionError::InvalidCalibration);
        return session.failure();
    }

    // Told before the request leaves, so that nothing ends the caller between the two.
    feedback.transmitterHold(TransmitterHold::Stopped);
    if (!session.run(Request::plain(Command::Stop))) {
        if (!session.last().mayHaveReachedLine()) {
            feedback.transmitterHold(TransmitterHold::Running);
            return session.failure(); // never sent: nothing to continue
        }
        // Sent, but no answer came back: the transmitter may have stopped all the same (the
        // answer lost on the way, the port gone right after the request). Nothing has been
        // written, so "Continue" alone lets it run.
        feedback.transmitterHold(TransmitterHold::StopUnanswered);
        FunctionFailure failure = session.failure();
        failure.held = letRun(session, feedback, TransmitterHold::StopUnanswered);
        session.message(failure.held == TransmitterHold::Running
                            ? QStringLiteral("Převodník na Stop neodpověděl; Continue přijal a "
                                             "měří dál. Nic nebylo zapsáno. Zápis konfigurace "
                                             "je třeba zopakovat.")
                            : leftHeldText(failure.held, false));
        return failure;
    }

    // From here on the transmitter is stopped: whatever fails, it is let run again.
    bool allWritten = false;
    auto write = [&](quint16 address, const WriteData &data) {
        return session.run(Request::write(Command::WriteEEPROM, address, data));
    };
    auto single = [](double v) { return static_cast<float>(v); };
    [&] {
        session.progress(11);
        FactoryConfigRecord factory;
        PrepareDefaults(factory, 1, setting.sensor);
        SessionEepromWriter writer(session);
        WriteDefaults(factory, setting.sensor, writer);
        if (session.failure().failed())
            return;
        session.progress(22);
        if (!write(Range, WriteData().appendFloat(ql).appendFloat(qh)))
            return;
        session.progress(33);
        if (!write(CalibrationLine,
                   WriteData().appendFloat(single(derived->p1)).appendFloat(single(derived->p2))))
            return;
        session.progress(44);
        if (!write(RangeLimits, WriteData()
                                    .appendFloat(single(derived->v1))
                                    .appendFloat(single(derived->v2))
                                    .appendFloat(single(derived->v3))))
            return;
        session.progress(56);
        if (!session.run(Request::read(Command::ReadEEPROM, CompensationSwitch, 1)))
            return;
        quint8 switchByte = session.last().payloadByte(0);
        if (setting.compensationOff)
            switchByte |= CompensationOffBit;
        else
            switchByte &= quint8(~CompensationOffBit);
        if (!write(CompensationSwitch, WriteData().appendByte(switchByte)))
            return;
        session.progress(67);
        if (!write(SensorType, WriteData().appendByte(static_cast<quint8>(setting.sensor))))
            return;
        session.progress(78);
        allWritten = true;
    }();

    const TransmitterHold held = letRun(session, feedback, TransmitterHold::Stopped,
                                        [&](int step) { session.progress(step == 0 ? 89 : 100); });
    FunctionFailure failure = session.failure();
    failure.held = held;
    if (held != TransmitterHold::Running)
        session.message(leftHeldText(held, allWritten));
    else if (failure.failed() && !allWritten)
        // Running again, but the writes stopped part of the way (the factory configuration
        // first): the transmitter measures with a mixture of old and new settings.
        session.message(QStringLiteral("Převodník nyní obsahuje jen část nové konfigurace. Zápis "
                                       "konfigurace je třeba zopakovat."));
    return failure;
}

TransmitterHold resumeTransmitter(DeviceLink &link, OperationFeedback &feedback,
                                  TransmitterHold held, int withinMs, int retryMs)
{
    Session session(link, feedback, QStringLiteral("Zápis konfigurace"));
    QDeadlineTimer deadline(withinMs);
    while (held != TransmitterHold::Running) {
        held = letRun(session, feedback, held);
        if (held == TransmitterHold::Running || deadline.remainingTime() < retryMs)
            break;
        // The port is missing (an adapter pulled out) or the transmitter silent: again later.
        link.pause(retryMs);
    }
    return held;
}

} // namespace tk4
