/*
 * Each operation opens its own Session on the link, sends at most one request and returns what the
 * session reports as its failure. A reading's value stays empty unless its request succeeded.
 * Measuring writes nothing, so its result has to be passed to the store in a separate call.
 */
#include "zerocalibration.h"

#include "memorymap.h"

namespace tk4 {

namespace {

// Asks nothing itself: callers must have the user's confirmation first.
FunctionFailure writeFourTimes(Session &session, float value)
{
    WriteData data;
    // Four floats of 4 bytes fill the 16-byte area exactly.
    for (int i = 0; i < 4; ++i)
        data.appendFloat(value);
    if (session.run(Request::write(Command::WriteEEPROM, cells::eeprom::ZeroCalibration, data)))
        session.progress(100);
    return session.failure();
}

} // namespace

ZeroCalibrationReading measureZeroCalibration(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Kalibrace nuly"));
    ZeroCalibrationReading out;
    if (session.run(
            Request::read(Command::ReadRAM, cells::ram::ProbeRecord, cells::ram::RecordLength)))
        out.valueS = session.last().payloadFloat(16);
    out.failure = session.failure();
    return out;
}

FunctionFailure storeZeroCalibration(DeviceLink &link, OperationFeedback &feedback, float valueS)
{
    Session session(link, feedback, QStringLiteral("Uložení kalibrace nuly"));
    // A refusal returns before any request is built, so the stored calibration stays.
    if (!session.confirm(QStringLiteral("Opravdu chcete uložit kalibrační data?")))
        return session.failure();
    return writeFourTimes(session, valueS);
}

FunctionFailure clearZeroCalibration(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Vynulování kalibrace nuly"));
    if (!session.confirm(QStringLiteral("Opravdu chcete vynulovat minulou kalibraci?")))
        return session.failure();
    return writeFourTimes(session, 0.0f);
}

StoredZeroCalibration readStoredZeroCalibration(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Čtení kalibrace nuly"));
    StoredZeroCalibration out;
    if (session.run(Request::read(Command::ReadEEPROM, cells::eeprom::ZeroCalibration, 16))) {
        std::array<float, 4> cells{};
        // Payload offsets count from the area's start: i = 2 reads offset 8, the float at 1592.
        // The four are not compared here.
        for (int i = 0; i < 4; ++i)
            cells[i] = session.last().payloadFloat(4 * i);
        out.cells = cells;
    }
    out.failure = session.failure();
    return out;
}

} // namespace tk4
