/*
 * Reads a transmitter's configuration group by group into one TransmitterConfiguration and answers
 * questions about the result. A group ends with a value or with a ReadProblem, so one failure does
 * not cost the others; only a port that cannot be opened, a cancel or a No after silence ends the
 * reading, and the groups left then get that problem without an exchange. Numbers that arrive but
 * that the transmitter would not give back as themselves become problems too. The member functions
 * use this state to tell what was read, what is present and what prevents a restore.
 */
#include "transmitterconfig.h"

#include "comparator.h"
#include "configuration.h"
#include "devicefloat.h"
#include "liquidcoefficient.h"
#include "memorymap.h"
#include "polarization.h"
#include "probeconstant.h"
#include "scaledfeedback.h"
#include "usernote.h"
#include "zerocalibration.h"

#include <QCoreApplication>

#include <cmath>

namespace tk4 {

// The name shown to the user, for example in the report. The switch has no default label, so a
// compiler that checks enum switches can point out a new group without a name; a value outside the
// enum gives an empty string.
QString configGroupName(ConfigGroup group)
{
    switch (group) {
    case ConfigGroup::Configuration:
        return QStringLiteral("Měřicí rozsah, kompenzace a čidlo");
    case ConfigGroup::Polarization:
        return QStringLiteral("Kompenzace polarizace elektrod");
    case ConfigGroup::ProbeConstant:
        return QStringLiteral("Konstanta sondy K_sondy");
    case ConfigGroup::LiquidCoefficient:
        return QStringLiteral("Teplotní koeficient kapaliny");
    case ConfigGroup::Comparator:
        return QStringLiteral("Mezní komparátor");
    case ConfigGroup::ZeroCalibration:
        return QStringLiteral("Kalibrace nuly");
    case ConfigGroup::Note:
        return QStringLiteral("Uživatelská poznámka");
    }
    return {};
}

// Keys without accents or spaces, independent of the Czech wording above, so that a changed name
// does not change the key.
QString configGroupKey(ConfigGroup group)
{
    switch (group) {
    case ConfigGroup::Configuration:
        return QStringLiteral("configuration");
    case ConfigGroup::Polarization:
        return QStringLiteral("polarization");
    case ConfigGroup::ProbeConstant:
        return QStringLiteral("probeConstant");
    case ConfigGroup::LiquidCoefficient:
        return QStringLiteral("liquidCoefficient");
    case ConfigGroup::Comparator:
        return QStringLiteral("comparator");
    case ConfigGroup::ZeroCalibration:
        return QStringLiteral("zeroCalibration");
    case ConfigGroup::Note:
        return QStringLiteral("note");
    }
    return {};
}

// Keeps the failure's key and step and adds a Czech phrase for people. The phrases start in lower
// case and have no full stop because they are put after a colon, as in "nepřečteno: přerušeno".
ReadProblem readProblem(const FunctionFailure &failure)
{
    ReadProblem p;
    p.key = failure.key();
    p.step = failure.step;
    switch (failure.error) {
    case FunctionError::None:
        break;
    case FunctionError::Link:
        p.text = outcomeText(failure.outcome);
        break;
    case FunctionError::Cancelled:
        p.text = QStringLiteral("přerušeno");
        break;
    case FunctionError::NoSwitchingOutput:
        p.text = QStringLiteral("převodník nemá spínací výstup");
        break;
    case FunctionError::InvalidCalibration:
        p.text = QStringLiteral("neplatná kalibrační data převodníku");
        break;
    case FunctionError::EqualRange:
        p.text = QStringLiteral("počátek a konec rozsahu se rovnají");
        break;
    case FunctionError::Unreadable:
        p.text = QStringLiteral("přečtená hodnota není konečné číslo");
        break;
    case FunctionError::FileNotWritten:
        p.text = QStringLiteral("soubor nelze zapsat");
        break;
    case FunctionError::ReadBackDiffers:
        p.text = QStringLiteral("převodník po zápisu drží jiné hodnoty");
        break;
    case FunctionError::LogbookNotStored:
        p.text = QStringLiteral("záznam deníku nelze uložit");
        break;
    }
    return p;
}

namespace {

// For an answer that arrived but holds something the configuration cannot keep. There is no
// FunctionFailure behind it, so it does not go through noteFailure and does not end the reading of
// the other groups.
ReadProblem unreadable(const QString &text)
{
    return {QStringLiteral("unreadable"), QString(), text};
}

// Every value a number the transmitter's float gives back as itself (finite among them).
bool allHeld(std::initializer_list<float> values)
{
    // One unsuitable number rejects the whole set, so that a group is not kept half valid.
    for (float v : values) {
        if (!deviceFloatHolds(v))
            return false;
    }
    return true;
}

// The exchanges of each group, by which the progress is spread.
int exchangesOf(ConfigGroup group)
{
    // These numbers only weight the progress bar; a wrong one makes it move unevenly but does not
    // change what is read. The seven groups give 3 + 1 + 2 + 1 + 4 + 1 + 4 = 16. A group without a
    // case of its own counts as one exchange.
    switch (group) {
    case ConfigGroup::Configuration:
        return 3;
    case ConfigGroup::ProbeConstant:
        return 2;
    case ConfigGroup::Comparator:
    case ConfigGroup::Note:
        return 4;
    default:
        return 1;
    }
}

// Rounded up, so that a shorter last piece gets a read of its own: 10 bytes in pieces of 4 would
// be (10 + 3) / 4 = 3 reads.
constexpr int EepromReads =
    (cells::eeprom::Size + EepromImageReadSize - 1) / EepromImageReadSize; // 103

} // namespace

// A comparator whose output is not fitted counts as read, because the missing output is itself the
// answer.
bool TransmitterConfiguration::isRead(ConfigGroup group) const
{
    switch (group) {
    case ConfigGroup::Configuration:
        return configuration.read();
    case ConfigGroup::Polarization:
        return polarization.read();
    case ConfigGroup::ProbeConstant:
        return probeConstant.read();
    case ConfigGroup::LiquidCoefficient:
        return liquidCoefficient.read();
    case ConfigGroup::Comparator:
        return comparator.read();
    case ConfigGroup::ZeroCalibration:
        return zeroCalibration.read();
    case ConfigGroup::Note:
        return note.read();
    }
    return false;
}

// No problem does not mean that the group was read; it may also be absent altogether. Ask isRead
// as well, as restoreObstacle does.
std::optional<ReadProblem> TransmitterConfiguration::problem(ConfigGroup group) const
{
    switch (group) {
    case ConfigGroup::Configuration:
        return configuration.problem;
    case ConfigGroup::Polarization:
        return polarization.problem;
    case ConfigGroup::ProbeConstant:
        return probeConstant.problem;
    case ConfigGroup::LiquidCoefficient:
        return liquidCoefficient.problem;
    case ConfigGroup::Comparator:
        return comparator.problem;
    case ConfigGroup::ZeroCalibration:
        return zeroCalibration.problem;
    case ConfigGroup::Note:
        return note.problem;
    }
    return std::nullopt;
}

// For a caller that has the group only as a value. The reader uses it to mark the groups it skips
// after giving up.
void TransmitterConfiguration::noteProblem(ConfigGroup group, const ReadProblem &problem)
{
    switch (group) {
    case ConfigGroup::Configuration:
        configuration.fail(problem);
        break;
    case ConfigGroup::Polarization:
        polarization.fail(problem);
        break;
    case ConfigGroup::ProbeConstant:
        probeConstant.fail(problem);
        break;
    case ConfigGroup::LiquidCoefficient:
        liquidCoefficient.fail(problem);
        break;
    case ConfigGroup::Comparator:
        comparator.fail(problem);
        break;
    case ConfigGroup::ZeroCalibration:
        zeroCalibration.fail(problem);
        break;
    case ConfigGroup::Note:
        note.fail(problem);
        break;
    }
}

// A failed group is present too, with its reason in place of a value. With neither of them the
// group is missing.
bool TransmitterConfiguration::isPresent(ConfigGroup group) const
{
    return isRead(group) || problem(group).has_value();
}

bool TransmitterConfiguration::isRestorable(ConfigGroup group) const
{
    return restoreObstacle(group).isEmpty();
}

// The read test comes first, since the value may be dereferenced only after it. The ends are
// compared exactly, so a tiny difference still counts as a range.
bool TransmitterConfiguration::hasEqualRange() const
{
    return configuration.read() &&
           configuration.value->rangeStartS == configuration.value->rangeEndS;
}

// Gives the first reason against writing the group back, or an empty string when there is none.
// The order matters: a recorded problem says more than "missing", and the last two checks look
// into the value, which needs a group that was read.
QString TransmitterConfiguration::restoreObstacle(ConfigGroup group) const
{
    if (const auto p = problem(group))
        return QStringLiteral("v souboru nepřečteno: %1").arg(p->text);
    if (!isRead(group))
        return QStringLiteral("v souboru chybí");
    if (group == ConfigGroup::Comparator && !comparator.value->fitted)
        return QStringLiteral("převodník v souboru nemá spínací výstup");
    if (group == ConfigGroup::Configuration && hasEqualRange())
        return QStringLiteral("počátek a konec měřicího rozsahu jsou v souboru stejné, "
                              "takový rozsah zápis konfigurace odmítá");
    return {};
}

TransmitterConfiguration readTransmitterConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                                      const ReadOptions &options)
{
    TransmitterConfiguration out;
    out.toolVersion = QCoreApplication::applicationVersion();
    // Taken before the first exchange, so it marks the start of the reading.
    out.savedAt = QDateTime::currentDateTime();
    out.port = options.port;

    int total = 0;
    for (ConfigGroup g : AllConfigGroups)
        total += exchangesOf(g);
    // With the image the 16 exchanges grow by 103 to 119, so the groups fill the bar to 16 * 100 /
    // 119 = 13 percent and the image takes the rest.
    if (options.withEepromImage)
        total += EepromReads;
    int done = 0;
    feedback.setProgress(0);

    // Once the port cannot be opened or the caller wants to stop, the rest is not tried.
    std::optional<ReadProblem> giveUp;
    bool silenceAsked = false;
    ConfigGroup current = ConfigGroup::Configuration;
    // Besides turning the failure into a problem, this decides about the groups still to come. A
    // timeout raises the question once; after Yes, later silent groups just get their own problem.
    // After No, the current group keeps its timeout text and the following ones say "přerušeno".
    // Without a callback a timeout does not end the reading.
    auto noteFailure = [&](const FunctionFailure &failure) {
        if ((failure.error == FunctionError::Link &&
             failure.outcome == ExchangeOutcome::OpenFailed) ||
            failure.error == FunctionError::Cancelled)
            giveUp = readProblem(failure);
        if (failure.error == FunctionError::Link && failure.outcome == ExchangeOutcome::Timeout &&
            options.readOnAfterSilence && !silenceAsked) {
            silenceAsked = true;
            if (!options.readOnAfterSilence(current))
                giveUp = readProblem({FunctionError::Cancelled, ExchangeOutcome::Answered, {}});
        }
        return readProblem(failure);
    };

    // Hands out the next share of the bar and moves `done` on, so call it once for each part and
    // in order. With a total of 16, a first group of 3 exchanges gets 0 to 18 and a following
    // group of 1 gets 18 to 25. The test of `total` avoids a division by zero.
    auto span = [&](int exchanges) {
        const int from = total ? done * 100 / total : 100;
        done += exchanges;
        const int to = total ? done * 100 / total : 100;
        return ScaledFeedback(feedback, from, to);
    };

    for (ConfigGroup group : AllConfigGroups) {
        // The share is taken before the test of giveUp, so that `done` also counts the groups that
        // are skipped.
        ScaledFeedback fb = span(exchangesOf(group));
        // noteFailure passes this to the question, so it has to be set before the group's first
        // exchange.
        current = group;
        if (giveUp) {
            // The skipped group takes over the reason that ended the reading, so it counts as
            // present with a problem and not as missing.
            out.noteProblem(group, *giveUp);
            continue;
        }
        switch (group) {
        case ConfigGroup::Configuration: {
            const ConfigurationReading r = readConfiguration(link, fb);
            // The failure is tested first, because the values of the reading are dereferenced
            // below. The group is then set as a whole or not at all: one bad range end or an
            // unknown sensor costs all four settings.
            if (r.failure.failed()) {
                out.configuration.fail(noteFailure(r.failure));
            } else if (!allHeld({*r.rangeStartS, *r.rangeEndS})) {
                out.configuration.fail(
                    unreadable(QStringLiteral("měřicí rozsah převodníku není číslo, které "
                                              "převodník vrátí – smazaná EEPROM?")));
            } else if (!r.sensor()) {
                // An unknown sensor has no name to show, so the message gives the cell and the
                // byte found there.
                out.configuration.fail(unreadable(QStringLiteral("neznámý typ čidla (bajt %1 = %2)")
                                                      .arg(cells::eeprom::SensorType)
                                                      .arg(int(*r.sensorByte))));
            } else {
                out.configuration.set(
                    {*r.rangeStartS, *r.rangeEndS, *r.compensationOff, *r.sensor()});
            }
            break;
        }
        case ConfigGroup::Polarization: {
            const PolarizationReading r = readPolarization(link, fb);
            if (r.failure.failed())
                out.polarization.fail(noteFailure(r.failure));
            else
                out.polarization.set({*r.on});
            break;
        }
        case ConfigGroup::ProbeConstant: {
            const ProbeConstantReading r = readProbeConstant(link, fb);
            if (r.failure.failed()) {
                out.probeConstant.fail(noteFailure(r.failure));
                break;
            }
            // The constant a restore writes is the stored one; the one in use differs from it
            // only until the next reset.
            Session session(link, fb, QStringLiteral("Čtení uložené K_sondy"));
            // The group's second exchange, four bytes holding one float. If it fails, the constant
            // in use that was just read is dropped too, because a restore needs the stored one.
            if (!session.run(Request::read(Command::ReadEEPROM, cells::eeprom::ProbeConstant, 4))) {
                out.probeConstant.fail(noteFailure(session.failure()));
                break;
            }
            const float stored = session.last().payloadFloat(0);
            if (!allHeld({stored, *r.value}))
                out.probeConstant.fail(unreadable(
                    QStringLiteral("konstanta sondy není číslo, které převodník vrátí")));
            else
                out.probeConstant.set({stored, *r.value});
            break;
        }
        case ConfigGroup::LiquidCoefficient: {
            const LiquidCoefficientReading r = readLiquidCoefficient(link, fb);
            if (r.failure.failed())
                out.liquidCoefficient.fail(noteFailure(r.failure));
            else if (!allHeld({*r.value}))
                out.liquidCoefficient.fail(unreadable(
                    QStringLiteral("teplotní koeficient není číslo, které převodník vrátí")));
            else
                out.liquidCoefficient.set({*r.value});
            break;
        }
        case ConfigGroup::Comparator: {
            // Its one message says that the output is missing, which the file records.
            fb.setShowMessages(false);
            const ComparatorReading r = readComparator(link, fb);
            // Tested before the general failure, because a missing output is a result to keep and
            // not an error. The group is set with `fitted` false, and restoreObstacle later
            // refuses to write it.
            if (r.failure.error == FunctionError::NoSwitchingOutput) {
                ComparatorGroup s;
                s.fitted = false;
                out.comparator.set(s);
            } else if (r.failure.failed()) {
                // Messages are switched off for the other failures as well, so the recorded
                // problem is what tells about them.
                out.comparator.fail(noteFailure(r.failure));
            } else if (!allHeld({*r.onLimitS, *r.offLimitS})) {
                out.comparator.fail(
                    unreadable(QStringLiteral("meze komparátoru nejsou čísla, která převodník "
                                              "vrátí")));
            } else {
                out.comparator.set(
                    {true, {*r.enabled, *r.onLimitS, *r.offLimitS, *r.onDelayS, *r.offDelayS}});
            }
            break;
        }
        case ConfigGroup::ZeroCalibration: {
            const StoredZeroCalibration r = readStoredZeroCalibration(link, fb);
            if (r.failure.failed()) {
                out.zeroCalibration.fail(noteFailure(r.failure));
            } else {
                // The four cells are kept one by one even when they are equal; only the report
                // folds them into one line.
                const auto &c = *r.cells;
                if (!allHeld({c[0], c[1], c[2], c[3]}))
                    out.zeroCalibration.fail(unreadable(QStringLiteral(
                        "kalibrace nuly není číslo, které převodník vrátí – smazaná EEPROM?")));
                else
                    out.zeroCalibration.set({c});
            }
            break;
        }
        case ConfigGroup::Note: {
            // A note with a control character is rejected whole, with the character's code in the
            // reason, and not stored with the character left out.
            const NoteReading r = readNote(link, fb);
            if (r.failure.failed())
                out.note.fail(noteFailure(r.failure));
            else if (const auto fault = noteFault(*r.text))
                out.note.fail(unreadable(QStringLiteral("poznámka obsahuje řídicí znak (kód %1)")
                                             .arg(fault->codePoint)));
            else
                out.note.set({*r.text});
            break;
        }
        }
        // Closes the group's share even when its reading ended early, for example after a timeout
        // in the first of four exchanges.
        fb.setProgress(100);
    }

    if (options.withEepromImage) {
        ScaledFeedback fb = span(EepromReads);
        if (giveUp) {
            out.eeprom.fail(*giveUp);
        } else {
            Session session(link, fb, QStringLiteral("Čtení celé EEPROM"));
            QByteArray image;
            for (int k = 0; k < EepromReads; ++k) {
                const int address = k * EepromImageReadSize;
                // The last piece is cut to what remains, so that no read goes past the end of the
                // EEPROM: with 10 bytes in pieces of 4, the third read asks for 10 - 8 = 2.
                const int count = std::min(EepromImageReadSize, cells::eeprom::Size - address);
                if (!session.run(Request::read(Command::ReadEEPROM, static_cast<quint16>(address),
                                               static_cast<quint8>(count))))
                    break;
                // left() drops whatever exceeds the request, so a piece is at most `count` long.
                // That is why checking the total size is enough: it is reached only if no reply
                // was short.
                image.append(session.last().payload().left(count));
                fb.setProgress((k + 1) * 100 / EepromReads);
            }
            // A failed read leaves a partial image, which is dropped in favour of the failure,
            // while the groups read before stay. noteFailure is not needed, as nothing follows
            // that could be skipped.
            if (session.failure().failed())
                out.eeprom.fail(readProblem(session.failure()));
            else if (image.size() != cells::eeprom::Size)
                out.eeprom.fail(unreadable(QStringLiteral("neúplná odpověď převodníku")));
            else
                out.eeprom.set(image);
        }
    }
    // Brings the bar to its end also when parts were skipped, since those reported no progress of
    // their own.
    feedback.setProgress(100);
    return out;
}

} // namespace tk4
