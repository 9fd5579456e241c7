// The restore: each group sends exactly what its button's function sends and leaves the
// EEPROM as it should; one confirmation answers the functions' questions; a restore failing
// at any group says what was written and what not, and the transmitter runs afterwards.
#include "comparator.h"
#include "configjson.h"
#include "configrestore.h"
#include "configrig.h"
#include "configuration.h"
#include "liquidcoefficient.h"
#include "polarization.h"
#include "probeconstant.h"
#include "usernote.h"
#include "zerocalibration.h"

#include <QMap>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using tk4::ConfigGroup;
using tk4::TransmitterConfiguration;

// The dash is outside ASCII on purpose: the transmitter keeps it as the single byte 96 of its code
// page, which the note's case below expects between two blanks (20).
const QString Note = QStringLiteral("Kotelna – sever");

// The values a full restore can reproduce exactly. The four zero cells are equal because one value
// is written into all of them, and the probe constant in use equals the stored one because it
// follows that at the reset. Other values would make the comparison after the restore show
// differences.
TransmitterConfiguration restoreFile()
{
    TransmitterConfiguration c;
    c.configuration.set({0.0001f, 0.005f, true, 1});
    c.polarization.set({true});
    c.probeConstant.set({0.5f, 0.5f});
    c.liquidCoefficient.set({2.5f});
    c.comparator.set({true, true, 0.0012345f, 0.0011f, 3, 250});
    c.zeroCalibration.set({{1e-6f, 1e-6f, 1e-6f, 1e-6f}});
    c.note.set({Note});
    return c;
}

// The order matters: it is the one in which a restore goes through the groups, and the test of
// failures takes the groups before and after the failing one from it.
QList<ConfigGroup> allGroups()
{
    return {tk4::AllConfigGroups.begin(), tk4::AllConfigGroups.end()};
}

// Reads the simulator's memory directly, without a request, so it does not add to the log being
// compared. The text has the form of GroupCase::bytes: upper-case pairs with blanks between them.
std::string cells(ConfigRig &rig, int address, int n)
{
    return rig.tx().eepromImage().mid(address, n).toHex(' ').toUpper().toStdString();
}

// One group restored alone, beside the direct call that must have the same effect. A group can
// have several cases, to look at different cells of the same write.
struct GroupCase
{
    const char *what;
    ConfigGroup group;
    // May be empty, and the file is then used unchanged. A change made here must be matched in
    // `direct`, or the two runs write different values.
    std::function<void(TransmitterConfiguration &)> fileChange; // before the restore
    // The button's function, called directly with the same values.
    std::function<void(tk4::DeviceLink &, tk4::OperationFeedback &)> direct;
    int address; // a cell the write must leave as `bytes`
    const char *bytes;
};

// The expected bytes show the transmitter's own float layout: the exponent byte first, two higher
// than in the single, then the sign and the fraction. 2.5f, 40200000 as a single, has the exponent
// 80 and is stored as 82 20 00 00; 0.5f, with the exponent 7E, becomes 80 00 00 00.
const GroupCase GroupCases[] = {
    {"configuration",
     ConfigGroup::Configuration,
     {},
     [](auto &link, auto &fb) {
         tk4::writeConfiguration(link, fb, {0.0001f, 0.005f, true, 1});
     },
     60,
     "73 51 B7 17 79 23 D7 0A"},
    {"configuration's switch and sensor",
     ConfigGroup::Configuration,
     {},
     [](auto &link, auto &fb) {
         tk4::writeConfiguration(link, fb, {0.0001f, 0.005f, true, 1});
     },
     113,
     "60"},
    {"polarization",
     ConfigGroup::Polarization,
     {},
     [](auto &link, auto &fb) { tk4::writePolarization(link, fb, true); },
     606,
     "01"},
    {"probe constant",
     ConfigGroup::ProbeConstant,
     {},
     [](auto &link, auto &fb) { tk4::writeProbeConstant(link, fb, 0.5f); },
     1132,
     "80 00 00 00"},
    {"liquid coefficient",
     ConfigGroup::LiquidCoefficient,
     {},
     [](auto &link, auto &fb) { tk4::writeLiquidCoefficient(link, fb, 2.5f); },
     92,
     "82 20 00 00"},
    {"comparator",
     ConfigGroup::Comparator,
     {},
     [](auto &link, auto &fb) {
         // The direct call takes the setting alone, so the list begins with the switch. In
         // restoreFile() one more value, fitted, stands before it.
         tk4::writeComparator(link, fb, {true, 0.0012345f, 0.0011f, 3, 250});
     },
     1040,
     "77 21 CE F2 77 10 2D E0"},
    {"comparator's delays",
     ConfigGroup::Comparator,
     {},
     [](auto &link, auto &fb) {
         // The delays take one byte each: 3 is 03 and 250 is FA.
         tk4::writeComparator(link, fb, {true, 0.0012345f, 0.0011f, 3, 250});
     },
     1072,
     "03 FA"},
    {"comparator switched off", ConfigGroup::Comparator,
     [](auto &file) { file.comparator.value->setting.enable = false; },
     [](auto &link, auto &fb) {
         // The limits and delays are passed as before although the comparator is off; the requests
         // must still be the same as those of the restore.
         tk4::writeComparator(link, fb, {false, 0.0012345f, 0.0011f, 3, 250});
     },
     1080, "00"},
    {"zero calibration",
     ConfigGroup::ZeroCalibration,
     {},
     [](auto &link, auto &fb) { tk4::storeZeroCalibration(link, fb, 1e-6f); },
     1584,
     "6D 06 37 BD 6D 06 37 BD 6D 06 37 BD 6D 06 37 BD"},
    {"note",
     ConfigGroup::Note,
     {},
     [](auto &link, auto &fb) { tk4::writeNote(link, fb, Note); },
     512,
     "4B 6F 74 65 6C 6E 61 20 96 20 73 65 76 65 72 20"},
};

// Runs each case on two separate rigs, once through the button's function and once through the
// restore, and compares the requests, the whole EEPROM and the questions. A change to a write
// function shows in both runs alike, so only the fixed bytes of the table would notice it.
TEST(Restore, EachGroupSendsWhatItsButtonSends)
{
    for (const GroupCase &c : GroupCases) {
        // Declared outside the block because the first rig ends with it; the second then starts
        // from the same initial transmitter.
        QStringList directRequests, directQuestions;
        QByteArray directImage;
        {
            ConfigRig rig;
            rig.dialogs.defaultAnswer = true;
            c.direct(rig.link, rig.feedback);
            directRequests = rig.requests();
            directQuestions = rig.dialogs.questions;
            directImage = rig.tx().eepromImage();
        }
        ConfigRig rig;
        rig.dialogs.answers = {true}; // the restore's own confirmation; nothing else is asked
        TransmitterConfiguration file = restoreFile();
        if (c.fileChange)
            c.fileChange(file);
        tk4::RestoreOptions options;
        // The comparison afterwards reads the transmitter again. Its requests would follow those
        // of the write and the logs could not be equal.
        options.compareAfter = false;
        const tk4::RestoreResult result =
            tk4::restoreConfiguration(rig.link, rig.feedback, file, {c.group}, options);
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.summary().toStdString();
        EXPECT_EQ(result.written, QList<ConfigGroup>{c.group}) << c.what;
        EXPECT_EQ(rig.requests(), directRequests) << c.what;
        // Compared as a condition, so a failure reports the case without printing two whole
        // images. It also catches cells the restore touched beyond those listed.
        EXPECT_TRUE(rig.tx().eepromImage() == directImage) << c.what;
        // The number of cells to read comes from the expected text: "60" is one byte, the limits
        // of the comparator are eight.
        EXPECT_EQ(
            cells(rig, c.address, QByteArray::fromHex(QByteArray(c.bytes).replace(' ', "")).size()),
            c.bytes)
            << c.what;
        ASSERT_EQ(rig.dialogs.questions.size(), 1) << c.what;
        EXPECT_TRUE(rig.dialogs.questions[0].startsWith("Do převodníku se zapíše:")) << c.what;
        // The questions the function would have asked are answered by the restore and recorded, in
        // the same words as in the direct run. The dialogs saw only the one confirmation.
        EXPECT_EQ(result.answeredQuestions, directQuestions) << c.what;
        EXPECT_FALSE(rig.tx().isStopped()) << c.what;
    }
}

TEST(Restore, EveryGroupThenComparesEqual)
{
    ConfigRig rig;
    // A single answer for seven groups: the restore has to ask once and then deal with the
    // functions' own questions itself.
    rig.dialogs.answers = {true};
    const TransmitterConfiguration file = restoreFile();
    const tk4::RestoreResult result =
        tk4::restoreConfiguration(rig.link, rig.feedback, file, allGroups());
    ASSERT_TRUE(result.ok()) << result.summary().toStdString();
    // value() gives an empty text if nothing was asked, so the lines below would fail instead of
    // reading outside the list.
    const QString question = rig.dialogs.questions.value(0);
    for (const char *line :
         {"• Měřicí rozsah, kompenzace a čidlo: Počátek měřicího rozsahu QL 100 µS, Konec "
          "měřicího rozsahu QH 5000 µS, Teplotní kompenzace vypnuta, Teplotní čidlo Pt100",
          "• Konstanta sondy K_sondy: Konstanta sondy K_sondy (uložená) 0.5\n",
          "• Kalibrace nuly: 1 µS do všech čtyř buněk",
          "• Uživatelská poznámka: Uživatelská "
          "poznámka Kotelna – sever",
          "Pokračovat?"})
        EXPECT_TRUE(question.contains(QString::fromUtf8(line))) << line << "\n"
                                                                << question.toStdString();
    // Two of the seven writes ask, in the same words. Both questions are kept, so the text appears
    // twice.
    EXPECT_EQ(result.answeredQuestions, QStringList({"Opravdu chcete uložit kalibrační data?",
                                                     "Opravdu chcete uložit kalibrační data?"}));
    ASSERT_TRUE(result.after);
    // The same 19 rows as in a comparison of two complete configurations, so no group was left out
    // when reading back.
    ASSERT_EQ(result.rows.size(), 19);
    for (const auto &row : result.rows)
        EXPECT_EQ(row.state, tk4::CompareState::Equal)
            << row.setting.toStdString() << ": " << row.fileText.toStdString() << " / "
            << row.transmitterText.toStdString();
    // The polarization compensation, which the configuration write switches off, is on.
    EXPECT_EQ(rig.tx().eeprom(606), 1);
    EXPECT_EQ(rig.feedback.progress.constLast(), 100);
    // Several operations run one after another, yet the progress shown must not fall back when the
    // next one begins. Equal neighbouring values are allowed.
    EXPECT_TRUE(std::is_sorted(rig.feedback.progress.begin(), rig.feedback.progress.end()));
    EXPECT_TRUE(result.summary().startsWith("Obnovení dokončeno. Zapsáno: Měřicí rozsah"));
}

// The operation names of the functions, to find where each group's requests begin.
const QMap<QString, ConfigGroup> OperationGroups = {
    {"Zápis konfigurace", ConfigGroup::Configuration},
    {"Zápis kompenzace polarizace", ConfigGroup::Polarization},
    {"Zápis K_sondy", ConfigGroup::ProbeConstant},
    {"Zápis koeficientu", ConfigGroup::LiquidCoefficient},
    {"Zápis komparátoru", ConfigGroup::Comparator},
    {"Uložení kalibrace nuly", ConfigGroup::ZeroCalibration},
    {"Zápis poznámky", ConfigGroup::Note},
};

// First records where the requests of each group begin, then repeats the full restore once per
// group with exactly that request left unanswered. The positions hold for the later runs because
// each starts from a new rig and the same file.
TEST(Restore, FailingAtEachGroupSaysWhatWasWritten)
{
    // Where each group's first request falls, from a restore that works (one attempt per
    // exchange: each exchange is one request of the log).
    QMap<ConfigGroup, int> firstRequest;
    {
        ConfigRig rig;
        rig.link.setAttempts(1);
        rig.dialogs.defaultAnswer = true;
        int index = 0;
        QObject::connect(&rig.link, &tk4::DeviceLink::exchangeFinished,
                         [&](const tk4::ExchangeReport &report) {
                             // Incremented before use, so the first request has number 1, the
                             // numbering the fault's index uses as well.
                             ++index;
                             // The group is known only by the operation's name. An unknown name
                             // would give the zero value of ConfigGroup and be counted under that
                             // group, so a renamed operation must be changed in the table too.
                             const ConfigGroup g = OperationGroups.value(report.operation);
                             if (!firstRequest.contains(g))
                                 firstRequest[g] = index;
                         });
        tk4::RestoreOptions options;
        // Only the writes are wanted here; reading back would report exchanges that belong to no
        // group of the table.
        options.compareAfter = false;
        ASSERT_TRUE(
            tk4::restoreConfiguration(rig.link, rig.feedback, restoreFile(), allGroups(), options)
                .ok());
        // A group missing from the map would later read as 0, which is no request's number.
        ASSERT_EQ(firstRequest.size(), 7);
    }
    const QList<ConfigGroup> order = allGroups();
    for (qsizetype k = 0; k < order.size(); ++k) {
        const ConfigGroup g = order[k];
        ConfigRig rig;
        // With more attempts the link would repeat the unanswered request, and the restore could
        // go on as if nothing had happened.
        rig.link.setAttempts(1);
        rig.dialogs.defaultAnswer = true;
        tk4sim::FaultRule silence = makeFault(tk4sim::FaultKind::Silence, 1);
        // Silences one request only, so what is sent after it, such as the comparator's reset, is
        // answered again.
        silence.index = firstRequest[g];
        rig.sim.addFault(silence);
        const tk4::RestoreResult result =
            tk4::restoreConfiguration(rig.link, rig.feedback, restoreFile(), allGroups());
        const std::string name = tk4::configGroupKey(g).toStdString();
        EXPECT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.failedGroup, g) << name;
        EXPECT_EQ(result.failure.key(), "timeout") << name;
        // The groups before the failing one are written; the failing one counts as not written,
        // since not even its first request was answered. For k = 1 that means one group written
        // and six not.
        EXPECT_EQ(result.written, order.mid(0, k)) << name;
        EXPECT_EQ(result.notWritten, order.mid(k)) << name;
        EXPECT_FALSE(result.after) << name; // no compare after a failure
        // Nothing of the later groups was sent; the comparator write resets on every path.
        EXPECT_EQ(rig.sim.requestLog().size(),
                  firstRequest[g] + (g == ConfigGroup::Comparator ? 1 : 0))
            << name;
        EXPECT_FALSE(rig.tx().isStopped()) << name;
        const QString summary = result.summary();
        EXPECT_TRUE(summary.contains(
            QStringLiteral("Selhalo: %1 (bez odpovědi, ").arg(tk4::configGroupName(g))))
            << summary.toStdString();
        EXPECT_TRUE(summary.contains(k == 0 ? QStringLiteral("Zapsáno: nic.")
                                            : QStringLiteral("Zapsáno: Měřicí rozsah")))
            << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("Nezapsáno: %1").arg(tk4::configGroupName(g))))
            << summary.toStdString();
    }
}

// Here the failure falls between the stop and the restart, where simply giving up would leave the
// transmitter stopped.
TEST(Restore, ConfigurationFailingAfterStopLetsTheTransmitterRun)
{
    ConfigRig rig;
    rig.link.setAttempts(1);
    rig.dialogs.defaultAnswer = true;
    // Request 1 reads the calibration points, 2 stops, 3 is the first factory write.
    tk4sim::FaultRule silence = makeFault(tk4sim::FaultKind::Silence, 1);
    silence.index = 3;
    rig.sim.addFault(silence);
    const tk4::RestoreResult result = tk4::restoreConfiguration(
        rig.link, rig.feedback, restoreFile(), {ConfigGroup::Configuration, ConfigGroup::Note});
    EXPECT_EQ(result.failedGroup, ConfigGroup::Configuration);
    EXPECT_EQ(result.failure.step, "WriteEEPROM 0");
    // As command/address: the read, the stop, the write that got no answer, and then two more
    // requests sent in spite of the failure. After them the transmitter runs.
    EXPECT_EQ(rig.steps(), QStringList({"113/36", "115/-1", "114/0", "116/-1", "118/-1"}));
    EXPECT_FALSE(rig.tx().isStopped());
    // No write of the configuration was answered, so it is listed as not written, not as partly
    // written.
    EXPECT_EQ(result.notWritten,
              QList<ConfigGroup>({ConfigGroup::Configuration, ConfigGroup::Note}));
}

TEST(Restore, NothingIsSentWhenRefusedOrDeclined)
{
    ConfigRig rig;
    TransmitterConfiguration file = restoreFile();
    // Two different reasons why a group cannot be restored: the transmitter had no switching
    // output, and the note could not be read.
    file.comparator.set({false, false, 0, 0, 0, 0});
    file.note.fail({"timeout", "ReadEEPROM 527", "bez odpovědi"});

    // The liquid coefficient alone could be restored, as the last call of this test shows by
    // getting as far as the question. One unusable group refuses the whole request, so no part of
    // it is written.
    auto refused = tk4::restoreConfiguration(
        rig.link, rig.feedback, file, {ConfigGroup::LiquidCoefficient, ConfigGroup::Comparator});
    EXPECT_EQ(refused.refusal, "Skupinu „Mezní komparátor“ nelze obnovit: soubor ji neobsahuje "
                               "(převodník neměl spínací výstup). Do převodníku se nic "
                               "nezapsalo.");
    refused = tk4::restoreConfiguration(rig.link, rig.feedback, file, {ConfigGroup::Note});
    EXPECT_TRUE(refused.refusal.startsWith("Skupinu „Uživatelská poznámka“ nelze obnovit"));
    // The refusal comes before the confirmation: the user is not asked about something that cannot
    // be done.
    EXPECT_TRUE(rig.dialogs.questions.isEmpty());

    rig.dialogs.answers = {false};
    const auto declined =
        tk4::restoreConfiguration(rig.link, rig.feedback, file, {ConfigGroup::LiquidCoefficient});
    // Answering No is reported by a flag of its own. The empty log checked at the end covers both
    // refusals and this call.
    EXPECT_TRUE(declined.declined);
    EXPECT_EQ(declined.summary(), "Obnovení zrušeno, do převodníku se nic nezapsalo.");
    EXPECT_TRUE(rig.sim.requestLog().isEmpty());
}

TEST(Restore, WithoutTheOneConfirmationTheFunctionsAsk)
{
    ConfigRig rig;
    // One answer is enough, because the refusal of the first group must end the restore before the
    // second one.
    rig.dialogs.answers = {false}; // No to the configuration write's own question
    tk4::RestoreOptions options;
    options.confirmOnce = false;
    const auto result = tk4::restoreConfiguration(
        rig.link, rig.feedback, restoreFile(),
        {ConfigGroup::Configuration, ConfigGroup::LiquidCoefficient}, options);
    EXPECT_EQ(rig.dialogs.questions, QStringList{"Opravdu chcete uložit kalibrační data?"});
    EXPECT_EQ(result.failedGroup, ConfigGroup::Configuration);
    // With confirmOnce off, a No given to a function's own question counts as the failure of its
    // group, with the key "cancelled", and not as a declined restore. The question comes before
    // the first request, so the log stays empty.
    EXPECT_EQ(result.failure.key(), "cancelled");
    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_TRUE(rig.sim.requestLog().isEmpty());
}

} // namespace

namespace {

// An EEPROM cell that does not keep what is written into it: once the write of `address` has
// been answered, every read of it finds `kept` again.
void forgetWritesOf(ConfigRig &rig, int address, float kept)
{
    // Shared with the handler, which goes on being called after this function has returned.
    auto written = std::make_shared<bool>(false);
    QObject::connect(&rig.sim, &tk4sim::PtySimulator::requestReceived, &rig.sim,
                     [&rig, address, kept, written](const tk4sim::RequestLogEntry &e) {
                         // 114 writes and 113 reads. The old value is put back at the read, so the
                         // write itself is answered normally and the difference can be found only
                         // by reading again. The address must match exactly: a read that starts at
                         // another cell and runs over this one would not trigger it.
                         if (e.command == 114 && e.address == address)
                             *written = true;
                         else if (e.command == 113 && e.address == address && *written)
                             rig.tx().setEepromFloat(address, kept);
                     });
}

TEST(Restore, ReadBackThatDiffersFailsNamingTheGroup)
{
    ConfigRig rig;
    rig.dialogs.answers = {true};
    // The old value 3.0 differs from the 2.5 of the file, and it is also what the cell falls back
    // to.
    rig.tx().setEepromFloat(92, 3.0f);
    forgetWritesOf(rig, 92, 3.0f);
    const tk4::RestoreResult result = tk4::restoreConfiguration(
        rig.link, rig.feedback, restoreFile(),
        {ConfigGroup::LiquidCoefficient, ConfigGroup::Polarization, ConfigGroup::Note});
    // The groups were given with the coefficient first, but they are written and listed in the
    // restore's own order, with the polarization before it.
    EXPECT_EQ(result.written,
              QList<ConfigGroup>(
                  {ConfigGroup::Polarization, ConfigGroup::LiquidCoefficient, ConfigGroup::Note}));
    // Being written is not enough: the group appears in `written` because its requests were
    // answered, and the result still fails because the value read back is another one.
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.differentAfter, QList<ConfigGroup>{ConfigGroup::LiquidCoefficient});
    EXPECT_TRUE(result.unverified.isEmpty());
    ASSERT_EQ(result.mismatches.size(), 1);
    EXPECT_EQ(result.mismatches[0].fileText, "2.5 %/°C");
    EXPECT_EQ(result.mismatches[0].transmitterText, "3 %/°C");
    const QString summary = result.summary();
    EXPECT_FALSE(summary.contains("Obnovení dokončeno")) << summary.toStdString();
    EXPECT_TRUE(summary.startsWith("Obnovení se nezdařilo.\nZapsáno: Kompenzace polarizace "
                                   "elektrod, Teplotní koeficient kapaliny, Uživatelská "
                                   "poznámka.\nPřevodník po zápisu drží jiné hodnoty než "
                                   "soubor: Teplotní koeficient kapaliny."))
        << summary.toStdString();
}

// A restore writes the stored probe constant (the one in use follows at the reset), one zero
// calibration value into all four cells, and of a comparator switched off only that: what it
// leaves alone differs from the file without failing it.
TEST(Restore, WhatTheWritesLeaveAloneIsNoFailure)
{
    ConfigRig rig;
    rig.dialogs.answers = {true};
    TransmitterConfiguration file = restoreFile();
    // The stored constant remains 0.5 and the one in use follows it at the reset, so after the
    // restore 0.5 stands against the 0.625 of the file.
    file.probeConstant.value->inUse = 0.625f;
    // After 1e-6 has been written into all four cells, the second (2e-6) and the fourth (minus
    // zero) differ from the file, the first and third do not.
    file.zeroCalibration.value->cellsS = {1e-6f, 2e-6f, 1e-6f, -0.0f};
    file.comparator.value->setting.enable = false;
    // Gives the transmitter a limit other than the 0.0012345 of the file. The write with the
    // comparator off must leave it, so its row has to come out different.
    rig.tx().setEepromFloat(1040, 0.002f);
    const tk4::RestoreResult result = tk4::restoreConfiguration(
        rig.link, rig.feedback, file,
        {ConfigGroup::ProbeConstant, ConfigGroup::Comparator, ConfigGroup::ZeroCalibration});
    EXPECT_TRUE(result.ok()) << result.summary().toStdString();
    EXPECT_TRUE(result.mismatches.isEmpty());
    QStringList different;
    for (const auto &row : result.rows) {
        // Limited to the groups written. The others were not restored and may differ from the file
        // for reasons that have nothing to do with this test.
        if (row.state == tk4::CompareState::Different && result.written.contains(row.group))
            different << row.setting;
    }
    // One row of the probe constant, four of the comparator and two of the zero calibration. They
    // are listed in the comparison but not among the mismatches, which decide about success.
    EXPECT_EQ(different,
              QStringList({"Konstanta sondy K_sondy (v provozu)", "Mez sepnutí", "Mez rozepnutí",
                           "Zpoždění sepnutí", "Zpoždění rozepnutí", "Kalibrace nuly (buňka 1588)",
                           "Kalibrace nuly (buňka 1596)"}));
}

// A write cut off after the transmitter had answered a write of the group: part of its cells
// hold the file's values, which the result says.
TEST(Restore, GroupCutOffAfterAWriteIsPartlyWritten)
{
    ConfigRig rig;
    rig.link.setAttempts(1);
    rig.dialogs.defaultAnswer = true;
    // 1 reads the calibration points, 2 stops, 3 is the first factory write, 4 the second.
    tk4sim::FaultRule silence = makeFault(tk4sim::FaultKind::Silence, 1);
    // One request later than in the test of a failure right after the stop. That single answered
    // write turns the group from not written into partly written.
    silence.index = 4;
    rig.sim.addFault(silence);
    const tk4::RestoreResult result = tk4::restoreConfiguration(
        rig.link, rig.feedback, restoreFile(), {ConfigGroup::Configuration, ConfigGroup::Note});
    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_EQ(result.partlyWritten, QList<ConfigGroup>{ConfigGroup::Configuration});
    // The partly written group is not repeated here; only the note, whose turn never came, is
    // listed.
    EXPECT_EQ(result.notWritten, QList<ConfigGroup>{ConfigGroup::Note});
    EXPECT_FALSE(result.after);
    EXPECT_FALSE(rig.tx().isStopped());
    EXPECT_TRUE(result.summary().contains(
        "Zapsáno zčásti: Měřicí rozsah, kompenzace a čidlo (převodník má část nových hodnot, "
        "zápis je třeba opakovat).\nSelhalo: Měřicí rozsah, kompenzace a čidlo (bez odpovědi, "
        "WriteEEPROM 12).\nNezapsáno: Uživatelská poznámka."))
        << result.summary().toStdString();
}

// A transmitter whose range start equals its end (-0 and +0): its file loads and compares
// equal; a restore of the range is refused with the reason, of the other groups it works.
TEST(Restore, EqualRangeFileIsTakenAndOnlyItsRangeRefused)
{
    ConfigRig rig;
    rig.dialogs.defaultAnswer = true;
    // The two zeros differ in their sign bit but are equal as numbers, so the range has no width
    // although its cells hold different bytes.
    rig.tx().setEepromFloat(60, -0.0f);
    rig.tx().setEepromFloat(64, 0.0f);
    const TransmitterConfiguration saved =
        tk4::readTransmitterConfiguration(rig.link, rig.feedback);
    ASSERT_TRUE(saved.configuration.read());
    // Goes through the JSON text, as a saved file would. The reader must accept what the tool
    // itself wrote, even where the group could not be restored.
    const tk4::ConfigurationLoad load = tk4::configurationFromJson(tk4::configurationToJson(saved));
    ASSERT_TRUE(load.ok()) << load.error.toStdString();
    const TransmitterConfiguration &file = *load.configuration;
    // The sign of the zero survives the file. A comparison with == could not show it.
    EXPECT_EQ(bitsOf(file.configuration.value->rangeStartS), "80000000");

    // Read again from the transmitter, so the loaded file is compared with its present state and
    // not with the structure it was saved from.
    const TransmitterConfiguration now = tk4::readTransmitterConfiguration(rig.link, rig.feedback);
    for (const auto &row : tk4::compareConfigurations(file, now))
        EXPECT_EQ(row.state, tk4::CompareState::Equal) << row.setting.toStdString();

    EXPECT_FALSE(file.isRestorable(ConfigGroup::Configuration));
    EXPECT_EQ(file.restoreObstacle(ConfigGroup::Configuration),
              "počátek a konec měřicího rozsahu jsou v souboru stejné, takový rozsah zápis "
              "konfigurace odmítá");
    // The two readings above filled the log; it is cleared so that its being empty below speaks of
    // the refused restore alone.
    rig.sim.clearLog();
    const auto refused = tk4::restoreConfiguration(rig.link, rig.feedback, file, allGroups());
    EXPECT_EQ(refused.refusal,
              "Skupinu „Měřicí rozsah, kompenzace a čidlo“ nelze obnovit: počátek a konec "
              "měřicího rozsahu jsou v souboru stejné, takový rozsah zápis konfigurace odmítá. "
              "Do převodníku se nic nezapsalo.");
    EXPECT_TRUE(rig.sim.requestLog().isEmpty());

    // The same file without the refused group. The remaining six keep their order, so `written`
    // can be compared with this list directly.
    QList<ConfigGroup> others = allGroups();
    others.removeOne(ConfigGroup::Configuration);
    const auto rest = tk4::restoreConfiguration(rig.link, rig.feedback, file, others);
    EXPECT_TRUE(rest.ok()) << rest.summary().toStdString();
    EXPECT_EQ(rest.written, others);
}

} // namespace
