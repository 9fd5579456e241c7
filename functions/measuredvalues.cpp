/*
 * Runs a fixed sequence of RAM record reads in one Session and hands each value on as soon as it
 * is decoded. The decoding looks at session.last(), so it has to follow a successful read before
 * the next exchange replaces the report. The first failure ends the sequence, and values taken
 * before it stay in the result.
 */
#include "measuredvalues.h"

#include "memorymap.h"

namespace tk4 {

MeasuredValues readMeasuredValues(DeviceLink &link, OperationFeedback &feedback, ReadingKind kind,
                                  const MeasuredValueSink &onValue)
{
    using namespace cells::ram;
    Session session(link, feedback,
                    kind == ReadingKind::Single ? QStringLiteral("Čtení vodivosti")
                                                : QStringLiteral("Opakované čtení vodivosti"));
    MeasuredValues out;
    auto record = [&](quint16 address) {
        return session.run(Request::read(Command::ReadRAM, address, RecordLength));
    };
    auto take = [&](MeasuredQuantity q, std::optional<float> &kept, int offset) {
        kept = session.last().payloadFloat(offset);
        if (onValue)
            onValue(q, *kept);
    };

    [&] {
        if (!record(Resistance))
            return;
        take(MeasuredQuantity::Resistance, out.resistanceOhm, 12);
        if (!record(Conductance))
            return;
        // A single reading drops this reply and takes 1/Rvod from the second request for the same
        // record, after the temperature. A repeated round reports both, and the later one stays in
        // the result.
        if (kind == ReadingKind::Repeated)
            take(MeasuredQuantity::Conductance, out.conductanceS, 4);
        if (!record(Temperature))
            return;
        take(MeasuredQuantity::Temperature, out.temperatureC, 8);
        if (!record(Conductance))
            return;
        take(MeasuredQuantity::Conductance, out.conductanceS, 4);
        take(MeasuredQuantity::ConductivityRaw, out.conductivityRawS, 8);
        if (kind == ReadingKind::Repeated) {
            take(MeasuredQuantity::Conductivity, out.conductivityS, 12);
            return;
        }
        if (!record(ProbeRecord))
            return;
        take(MeasuredQuantity::Conductivity, out.conductivityS, 16);
    }();
    out.failure = session.failure();
    return out;
}

} // namespace tk4
