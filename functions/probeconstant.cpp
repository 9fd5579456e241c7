/*
 * Reads the constant from a RAM record but writes it to the EEPROM, so a reading shows a newly
 * written value only after the transmitter has restarted.
 */
#include "probeconstant.h"

#include "memorymap.h"

namespace tk4 {

ProbeConstantReading readProbeConstant(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, QStringLiteral("Čtení K_sondy"));
    ProbeConstantReading out;
    if (session.run(
            Request::read(Command::ReadRAM, cells::ram::ProbeRecord, cells::ram::RecordLength)))
        out.value = session.last().payloadFloat(8);
    out.failure = session.failure();
    return out;
}

FunctionFailure writeProbeConstant(DeviceLink &link, OperationFeedback &feedback, float constant)
{
    Session session(link, feedback, QStringLiteral("Zápis K_sondy"));
    if (session.run(Request::write(Command::WriteEEPROM, cells::eeprom::ProbeConstant,
                                   WriteData().appendFloat(constant)))) {
        // The transmitter takes the stored constant up at its start; its answer changes nothing.
        link.exchange(Request::plain(Command::Reset));
    }
    // The reset bypassed the Session, so this tells of the write alone, or of a stop requested
    // before it was sent.
    return session.failure();
}

} // namespace tk4
