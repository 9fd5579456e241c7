/*
 * Reads the probe constant in use from a RAM record and writes a new one to the EEPROM, followed
 * by a reset. Both writers send the same request; they differ in what they do when it goes wrong.
 * The plain one stops there, while the checked one reads the cell back to settle what is stored.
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
    return session.failure();
}

CheckedConstantWrite writeProbeConstantChecked(DeviceLink &link, OperationFeedback &feedback,
                                               float constant)
{
    Session session(link, feedback, QStringLiteral("Zápis K_sondy"));
    CheckedConstantWrite out;
    const bool answered = session.run(Request::write(
        Command::WriteEEPROM, cells::eeprom::ProbeConstant, WriteData().appendFloat(constant)));
    out.failure = session.failure();
    if (!answered) {
        // Here this means the caller asked to stop before the write was sent, so `stored` keeps
        // its default, NotWritten.
        if (!out.readBackNeeded())
            return out; // not sent
        // The request went out: what the transmitter stored is read, not assumed.
        Session check(link, feedback, QStringLiteral("Zápis K_sondy"));
        // Runs even when a stop was requested, since otherwise the cell's content would stay
        // unknown. A failure here is not copied out; `failure` remains the write's own.
        if (!check.runRegardless(
                Request::read(Command::ReadEEPROM, cells::eeprom::ProbeConstant, 4))) {
            out.stored = StoredConstant::Unknown;
            return out;
        }
        out.readBack = check.last().payloadFloat(0);
        // Exact comparison; a NaN read back equals nothing and so counts as NotWritten.
        if (!(*out.readBack == constant)) {
            out.stored = StoredConstant::NotWritten;
            return out;
        }
    }
    // `failure` may still be set here after a matching read back, so success is judged by
    // `stored`.
    out.stored = StoredConstant::Written;
    Session reset(link, feedback, QStringLiteral("Zápis K_sondy"));
    reset.runRegardless(Request::plain(Command::Reset));
    out.resetFailure = reset.failure();
    return out;
}

} // namespace tk4
