/*
 * Reads and writes the comparator's cells in the transmitter's EEPROM, one request after another
 * through a Session. Reading and writing put their steps into a lambda called on the spot, so an
 * early return leaves only the steps and the common end still runs. For a read that end hands over
 * the session's failure; for a write it sends the reset first.
 */
#include "comparator.h"

#include "memorymap.h"

#include <cmath>

namespace tk4 {

namespace {
constexpr quint8 SwitchingOutputPresent = 1;
const QString WriteName = QStringLiteral("Zápis komparátoru");
} // namespace

ComparatorReading readComparator(DeviceLink &link, OperationFeedback &feedback)
{
    using namespace cells::eeprom;
    Session session(link, feedback, QStringLiteral("Čtení komparátoru"));
    ComparatorReading out;
    session.progress(0);
    [&] {
        if (!session.run(Request::read(Command::ReadEEPROM, ComparatorEnable, 8)))
            return; // 1080 to 1087: the enable byte ... the presence byte at 1084
        session.progress(100);
        // Byte 4 of the eight read (1084 - 1080). The check comes before any value is kept, so
        // without the output every optional field stays empty.
        if (session.last().payloadByte(ComparatorPresence - ComparatorEnable) !=
            SwitchingOutputPresent) {
            session.message(QStringLiteral("Převodník neobsahuje spínací výstup !!!"));
            session.fail(FunctionError::NoSwitchingOutput);
            return;
        }
        // Only bit 0 counts: 3 reads as on, 2 as off.
        out.enabled = (session.last().payloadByte(0) & 1) != 0;

        auto readLimit = [&](quint16 address, int progress, std::optional<float> &kept) {
            if (!session.run(Request::read(Command::ReadEEPROM, address, 4)))
                return false;
            session.progress(progress);
            // Kept before the check, so a limit that fails it is still in the result beside the
            // failure. 1e33 is a finite float, but times a million it passes the largest one,
            // about 3.4e38.
            kept = session.last().payloadFloat(0);
            // Shown in microsiemens: a limit that is no number there ends the read.
            if (!std::isfinite(*kept * 1000000.0f)) {
                session.fail(FunctionError::Unreadable);
                return false;
            }
            return true;
        };
        if (!readLimit(ComparatorLimits, 25, out.onLimitS) ||
            !readLimit(ComparatorOffLimit, 50, out.offLimitS))
            return;
        if (!session.run(Request::read(Command::ReadEEPROM, ComparatorDelays, 4)))
            return;
        session.progress(75);
        // Of the four bytes read, only the first two are used.
        out.onDelayS = session.last().payloadByte(0);
        out.offDelayS = session.last().payloadByte(1);
    }();
    out.failure = session.failure();
    return out;
}

void resetAfterComparatorWrite(DeviceLink &link, OperationFeedback &feedback)
{
    Session session(link, feedback, WriteName);
    link.exchange(Request::plain(Command::Reset)); // its outcome is not looked at
}

FunctionFailure writeComparator(DeviceLink &link, OperationFeedback &feedback,
                                const ComparatorSetting &setting)
{
    using namespace cells::eeprom;
    Session session(link, feedback, WriteName);
    auto write = [&](quint16 address, const WriteData &data) {
        return session.run(Request::write(Command::WriteEEPROM, address, data));
    };
    [&] {
        // Switching off does not look for the switching output. When the question is declined
        // nothing is written, yet the reset below is still sent.
        if (!setting.enable) {
            if (session.confirm(QStringLiteral("Opravdu se má vypnout mezní komparátor?")) &&
                write(ComparatorEnable, WriteData().appendByte(0)))
                session.progress(100);
            return;
        }
        if (!session.run(Request::read(Command::ReadEEPROM, ComparatorPresence, 1)))
            return;
        session.progress(25);
        if (session.last().payloadByte(0) != SwitchingOutputPresent) {
            session.message(QStringLiteral("Připojený převodník neobsahuje spínací výstup."));
            session.fail(FunctionError::NoSwitchingOutput);
            return;
        }
        // The delays and limits go first and the enable byte last: when one of the earlier writes
        // fails, the enable byte is left as it was.
        if (!write(ComparatorDelays,
                   WriteData().appendByte(setting.onDelayS).appendByte(setting.offDelayS)))
            return;
        if (!write(ComparatorLimits,
                   WriteData().appendFloat(setting.onLimitS).appendFloat(setting.offLimitS)))
            return;
        session.progress(75);
        if (!write(ComparatorEnable, WriteData().appendByte(1)))
            return;
        session.progress(100);
    }();
    // The transmitter takes the new setting up at its start: a reset on every path.
    link.exchange(Request::plain(Command::Reset));
    // The reset went over the link, not through session.run(), and its result is dropped; what is
    // returned is the failure the session holds.
    return session.failure();
}

} // namespace tk4
