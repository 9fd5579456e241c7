/*
 * Reads and writes one four-byte float in the EEPROM, each function under its own Session, which
 * names the operation and keeps the first failure.
 */
#include "liquidcoefficient.h"

#include "memorymap.h"

namespace tk4 {

LiquidCoefficientReading readLiquidCoefficient(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Čtení koeficientu"));
    LiquidCoefficientReading out;
    if (session.run(Request::read(Command::ReadEEPROM, cells::eeprom::LiquidCoefficient, 4)))
        out.value = session.last().payloadFloat(0);
    out.failure = session.failure();
    return out;
}

FunctionFailure writeLiquidCoefficient(DeviceLink &link, OperationFeedback &feedback,
                                       float coefficient)
{
    Session session(link, feedback, QStringLiteral("Zápis koeficientu"));
    // The reset goes out only after an answered write. It is sent straight over the link, past the
    // Session, so a stop request doesn't hold it back.
    if (session.run(Request::write(Command::WriteEEPROM, cells::eeprom::LiquidCoefficient,
                                   WriteData().appendFloat(coefficient))))
        link.exchange(Request::plain(Command::Reset)); // its outcome changes nothing
    return session.failure();
}

} // namespace tk4
