/*
 * Puts chosen groups of a configuration file into a transmitter and works out whether it then
 * holds them. restoreConfiguration refuses or asks first, then sends group after group through
 * writeGroup, with a WriteWatch beside each write to tell an untouched group from a half-written
 * one. After the last write it reads the transmitter back and compares twice: with the plain file
 * for the rows to show, and with expectedAfter for the verdict. All of this gathers in a
 * RestoreResult, whose summary() turns it into Czech text.
 */
#include "configrestore.h"

#include "comparator.h"
#include "configuration.h"
#include "liquidcoefficient.h"
#include "polarization.h"
#include "probeconstant.h"
#include "scaledfeedback.h"
#include "usernote.h"
#include "zerocalibration.h"

#include <algorithm>

namespace tk4 {

namespace {

// Shares of the progress bar, by the exchanges of each write.
int weightOf(ConfigGroup group)
{
    // The weights matter only relative to each other and to CompareWeight. Each is at least 1, so
    // the total that restoreConfiguration divides by cannot be zero once a group is requested.
    switch (group) {
    case ConfigGroup::Configuration:
        return 24;
    case ConfigGroup::Polarization:
        return 4;
    case ConfigGroup::Comparator:
        return 5;
    case ConfigGroup::Note:
        return 3;
    case ConfigGroup::ProbeConstant:
    case ConfigGroup::LiquidCoefficient:
        return 2;
    case ConfigGroup::ZeroCalibration:
        return 1;
    }
    return 1;
}
constexpr int CompareWeight = 16;

QString names(const QList<ConfigGroup> &groups)
{
    QStringList out;
    for (ConfigGroup g : groups)
        out << configGroupName(g);
    return out.join(QStringLiteral(", "));
}

FunctionFailure writeGroup(DeviceLink &link, OperationFeedback &fb,
                           const TransmitterConfiguration &file, ConfigGroup group)
{
    // The values are dereferenced unchecked, so a group may come here only after
    // restoreConfiguration has found it restorable from this file.
    switch (group) {
    case ConfigGroup::Configuration:
        return writeConfiguration(link, fb, *file.configuration.value);
    case ConfigGroup::Polarization:
        return writePolarization(link, fb, file.polarization.value->on);
    case ConfigGroup::ProbeConstant:
        return writeProbeConstant(link, fb, file.probeConstant.value->stored);
    case ConfigGroup::LiquidCoefficient:
        return writeLiquidCoefficient(link, fb, file.liquidCoefficient.value->coefficient);
    case ConfigGroup::Comparator:
        return writeComparator(link, fb, file.comparator.value->setting);
    case ConfigGroup::ZeroCalibration:
        // The calibration is one value stored four times; the first cell is the one the
        // transmitter uses.
        return storeZeroCalibration(link, fb, file.zeroCalibration.value->cellsS[0]);
    case ConfigGroup::Note:
        return writeNote(link, fb, file.note.value->text);
    }
    return {};
}

// What the transmitter should hold after the restore wrote `file`: the file, with what the
// writes leave alone taken from `after` (the probe constant in use, the limits and delays of
// a comparator switched off) and the first zero calibration cell in all four.
TransmitterConfiguration expectedAfter(const TransmitterConfiguration &file,
                                       const TransmitterConfiguration &after)
{
    TransmitterConfiguration expected = file;
    // The restore sends just the stored constant, so the one in use is taken from the reading.
    // Otherwise a constant in use that differs from the file's would count as a failed restore.
    if (expected.probeConstant.read() && after.probeConstant.read())
        expected.probeConstant.value->inUse = after.probeConstant.value->inUse;
    // With cells 5, 7, 5, 5 in the file the write sends 5, so 5, 5, 5, 5 is expected back.
    // Comparing with the file's own cells would report the second as different.
    if (expected.zeroCalibration.read())
        expected.zeroCalibration.value->cellsS.fill(expected.zeroCalibration.value->cellsS[0]);
    // Switching off sends no limits or delays, so the transmitter keeps its own. Taking its whole
    // setting and clearing enable leaves enable as the one part of the setting that can still
    // differ.
    if (expected.comparator.read() && expected.comparator.value->fitted &&
        !expected.comparator.value->setting.enable && after.comparator.read() &&
        after.comparator.value->fitted) {
        ComparatorSetting &c = expected.comparator.value->setting;
        c = after.comparator.value->setting;
        c.enable = false;
    }
    return expected;
}

// Notes, while it lives, whether the transmitter answered a write of EEPROM cells.
class WriteWatch
{
public:
    explicit WriteWatch(DeviceLink &link)
    {
        // The lambda holds this object's address and the connection has no context object to end
        // it. The destructor must therefore disconnect, and copying is deleted because a copy's
        // flag would never be set.
        m_connection = QObject::connect(
            &link, &DeviceLink::exchangeFinished, [this](const ExchangeReport &report) {
                // Only a write that finished well counts; reads and failed exchanges leave the
                // flag as it was. Once set it stays set for the life of the watch.
                if (report.command == Command::WriteEEPROM && report.ok())
                    m_wrote = true;
            });
    }
    ~WriteWatch() { QObject::disconnect(m_connection); }
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;

    bool wrote() const { return m_wrote; }

private:
    QMetaObject::Connection m_connection;
    bool m_wrote = false;
};

} // namespace

QString RestoreResult::summary(bool withCounts) const
{
    // A refusal or a declined question means nothing was sent, so either one is the whole message
    // and the lists below are not looked at.
    if (!refusal.isEmpty())
        return refusal;
    if (declined)
        return QStringLiteral("Obnovení zrušeno, do převodníku se nic nezapsalo.");
    QStringList lines;
    if (ok()) {
        lines << QStringLiteral("Obnovení dokončeno. Zapsáno: %1.").arg(names(written));
    } else {
        lines << QStringLiteral("Obnovení se nezdařilo.");
        lines << (written.isEmpty() ? QStringLiteral("Zapsáno: nic.")
                                    : QStringLiteral("Zapsáno: %1.").arg(names(written)));
        if (!partlyWritten.isEmpty())
            lines << QStringLiteral("Zapsáno zčásti: %1 (převodník má část nových hodnot, "
                                    "zápis je třeba opakovat).")
                         .arg(names(partlyWritten));
        // The failure has a meaning only together with failedGroup. A restore can also fail with
        // every write done, when the read-back differs or is missing; the lines after this one
        // tell that case.
        if (failedGroup) {
            const ReadProblem p = readProblem(failure);
            QString why = p.text;
            if (!p.step.isEmpty())
                why += QStringLiteral(", ") + p.step;
            lines << QStringLiteral("Selhalo: %1 (%2).").arg(configGroupName(*failedGroup), why);
        }
        if (!notWritten.isEmpty())
            lines << QStringLiteral("Nezapsáno: %1.").arg(names(notWritten));
        if (!differentAfter.isEmpty())
            lines << QStringLiteral("Převodník po zápisu drží jiné hodnoty než soubor: %1.")
                         .arg(names(differentAfter));
        if (!unverified.isEmpty())
            lines << QStringLiteral("Zápis nelze ověřit, čtení po zápisu selhalo: %1.")
                         .arg(names(unverified));
    }
    // These counts come from the file compared as it stands, not from expectedAfter. A successful
    // restore can therefore still show differences, for instance in the probe constant in use.
    if (after && withCounts) {
        const CompareCounts c = countRows(rows);
        lines << QStringLiteral("Porovnání se souborem: shodných %1, rozdílných %2, "
                                "nepřečtených %3.")
                     .arg(c.equal)
                     .arg(c.different)
                     .arg(c.missing);
    }
    return lines.join(QLatin1Char('\n'));
}

QString restoreConfirmationText(const TransmitterConfiguration &file,
                                const QList<ConfigGroup> &groups)
{
    QStringList lines;
    lines << QStringLiteral("Do převodníku se zapíše:");
    // Walking AllConfigGroups instead of the argument lists the groups in the order in which they
    // will be written, whatever order the caller gave.
    for (ConfigGroup g : AllConfigGroups) {
        if (!groups.contains(g))
            continue;
        QStringList parts;
        // The two names skipped here must match the texts settingValues() gives, letter for
        // letter. If one is reworded there, its value appears in the question although it is not
        // written.
        for (const SettingValue &v : settingValues(file, g)) {
            // What the write sends: the stored constant, one zero calibration value, and of a
            // comparator switched off only that.
            if (v.name == QLatin1String("Konstanta sondy K_sondy (v provozu)") ||
                v.name == QLatin1String("Spínací výstup"))
                continue;
            if (g == ConfigGroup::ZeroCalibration) {
                parts << QStringLiteral("%1 do všech čtyř buněk").arg(v.text);
                break;
            }
            // The first row that is not skipped becomes the single word for switching off, and the
            // break keeps the limits and delays, which will not be sent, out of the question.
            if (g == ConfigGroup::Comparator && file.comparator.value &&
                !file.comparator.value->setting.enable) {
                parts << QStringLiteral("vypnout");
                break;
            }
            parts << QStringLiteral("%1 %2").arg(v.name, v.text);
        }
        lines
            << QStringLiteral("• %1: %2").arg(configGroupName(g), parts.join(QStringLiteral(", ")));
    }
    if (groups.contains(ConfigGroup::Configuration))
        lines << QString()
              << QStringLiteral("Zápis rozsahu vrací i tovární konfiguraci a převodník "
                                "se při něm zastaví a znovu spustí.");
    lines << QString() << QStringLiteral("Pokračovat?");
    return lines.join(QLatin1Char('\n'));
}

RestoreResult restoreConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                   const TransmitterConfiguration &file, QList<ConfigGroup> groups,
                                   const RestoreOptions &options)
{
    RestoreResult out;
    // Rebuilding the list puts it in writing order and drops duplicates: Note given twice is
    // requested once.
    for (ConfigGroup g : AllConfigGroups) {
        if (groups.contains(g))
            out.requested << g;
    }
    // All groups are checked before the first write, so an unusable last group cannot leave the
    // earlier ones already changed. The equal range is tested first because it has its own
    // explanation from restoreObstacle().
    for (ConfigGroup g : out.requested) {
        if (g == ConfigGroup::Configuration && file.hasEqualRange()) {
            out.refusal = QStringLiteral("Skupinu „%1“ nelze obnovit: %2. Do převodníku se nic "
                                         "nezapsalo.")
                              .arg(configGroupName(g), file.restoreObstacle(g));
            out.notWritten = out.requested;
            return out;
        }
        if (!file.isRestorable(g)) {
            out.refusal =
                QStringLiteral("Skupinu „%1“ nelze obnovit: soubor ji neobsahuje%2. Do převodníku "
                               "se nic nezapsalo.")
                    .arg(configGroupName(g),
                         g == ConfigGroup::Comparator && file.comparator.read()
                             ? QStringLiteral(" (převodník neměl spínací výstup)")
                             : QString());
            out.notWritten = out.requested;
            return out;
        }
    }
    if (out.requested.isEmpty()) {
        out.refusal = QStringLiteral("Není vybrána žádná skupina k obnovení.");
        return out;
    }
    // With confirmOnce off the short circuit skips the question, and setAnswerYes(false) below
    // leaves the write functions to ask their own.
    if (options.confirmOnce && !feedback.confirm(restoreConfirmationText(file, out.requested))) {
        out.declined = true;
        out.notWritten = out.requested;
        return out;
    }

    // For the note alone with the compare, total is 3 + 16 = 19: the write covers 0 to 3 * 100 /
    // 19 = 15 percent and the compare 15 to 100.
    int total = options.compareAfter ? CompareWeight : 0;
    for (ConfigGroup g : out.requested)
        total += weightOf(g);
    int done = 0;
    feedback.setProgress(0);
    for (qsizetype i = 0; i < out.requested.size(); ++i) {
        const ConfigGroup g = out.requested[i];
        // The start is taken before done grows and the end after it, so one group's span begins
        // exactly where the previous one ended.
        const int from = done * 100 / total;
        done += weightOf(g);
        ScaledFeedback fb(feedback, from, done * 100 / total);
        fb.setAnswerYes(options.confirmOnce);
        // A fresh watch for each group: one shared by the loop would call a group partly written
        // because an earlier group had been.
        WriteWatch watch(link);
        const FunctionFailure failure = writeGroup(link, fb, file, g);
        // Collected before the failure check, so that questions answered for the failing group are
        // kept too.
        out.answeredQuestions << fb.answeredQuestions();
        if (failure.failed()) {
            out.failedGroup = g;
            out.failure = failure;
            // mid(i) starts with the failed group itself. If B of A, B, C fails after an answered
            // write, the result is written A, partly written B, not written C; without an answered
            // write B stays in front of C.
            out.notWritten = out.requested.mid(i);
            if (watch.wrote())
                out.partlyWritten << out.notWritten.takeFirst();
            // Leaving here skips the compare, so `after` stays empty; callers can tell from it
            // that there are no rows to show.
            return out;
        }
        out.written << g;
        fb.setProgress(100);
    }
    if (options.compareAfter) {
        ScaledFeedback fb(feedback, done * 100 / total, 100);
        ReadOptions read;
        read.port = options.port;
        out.after = readTransmitterConfiguration(link, fb, read);
        out.rows = compareConfigurations(file, *out.after);
        // This second comparison decides success. Rows of groups that were not requested are
        // passed over, since the restore did not touch them and they may rightly differ.
        for (const CompareRow &row :
             compareConfigurations(expectedAfter(file, *out.after), *out.after)) {
            if (!out.written.contains(row.group) || row.state == CompareState::Equal)
                continue;
            out.mismatches << row;
            // A row that is neither equal nor different could not be compared, so its group goes
            // to unverified. This `groups` hides the parameter of the same name; the check below
            // keeps a group with several bad rows from being listed twice.
            QList<ConfigGroup> &groups =
                row.state == CompareState::Different ? out.differentAfter : out.unverified;
            if (!groups.contains(row.group))
                groups << row.group;
        }
    }
    feedback.setProgress(100);
    return out;
}

} // namespace tk4
