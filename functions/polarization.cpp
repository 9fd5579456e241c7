/*
 * Reads and switches the compensation through EEPROM cells, one Session per call. Switching on is
 * a chain of writes in which each waits for the one before it to be answered, while switching off
 * touches the switch cell alone and leaves the stored parameters as they are.
 */
#include "polarization.h"

#include "memorymap.h"

namespace tk4 {

PolarizationReading readPolarization(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Čtení kompenzace polarizace"));
    PolarizationReading out;
    if (session.run(Request::read(Command::ReadEEPROM, cells::eeprom::PolarizationSwitch, 1)))
        out.on = session.last().payloadByte(0) == 1;
    out.failure = session.failure();
    return out;
}

FunctionFailure writePolarization(DeviceLink &link, OperationFeedback &feedback, bool on)
{
    using namespace cells::eeprom;
    Session session(link, feedback, QStringLiteral("Zápis kompenzace polarizace"));
    // The result drives the && chain below: false stops it, and writes already answered are not
    // undone. Progress moves only after an answer, so a failure leaves it at the last completed
    // step.
    auto write = [&](quint16 address, const WriteData &data, int progress) {
        if (!session.run(Request::write(Command::WriteEEPROM, address, data)))
            return false;
        session.progress(progress);
        return true;
    };
    session.progress(14);
    if (!on) {
        write(PolarizationSwitch, WriteData().appendByte(0), 100);
        return session.failure();
    }
    // The parameters of the compensation; the switch goes on only once they are in place.
    write(PolarizationMode, WriteData().appendByte(2), 25) &&
        write(PolarizationParameters,
              WriteData().appendFloat(15.82003f).appendFloat(0.9714918f).appendFloat(2.123997e-06f),
              50) &&
        write(PolarizationSwitch, WriteData().appendByte(1), 75) &&
        write(FactoryFloats448, WriteData().appendFloat(0.01f).appendFloat(0.0f), 100);
    return session.failure();
}

} // namespace tk4
