// save never replaces a good backup with what a failed or cancelled read left; restore leaves
// the probe constant and the zero calibration alone unless they are named.
#include "ctlrun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#include <gtest/gtest.h>

namespace {

using tk4sim::FaultRule;

// An unopenable path gives "(none)" and an empty file gives an empty array, so a comparison can
// tell a file that was not created from one left empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// Starts each test with a complete default save in `file`, its bytes in `good` and an empty
// request log. A test can then count its own requests and compare the file byte for byte with the
// state before its command.
class Backup : public testing::Test
{
protected:
    Backup()
    {
        clearToolSettings();
        const CtlResult r = runCtl({"-p", sim->linkPath(), "save", file});
        // The constructor has to use EXPECT, because an ASSERT expands to a return statement with
        // a value expression, which a constructor does not accept. A failed first save is reported
        // here, but the test body still runs.
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        good = contents(file);
        // Drops the requests of the first save, so the count of 119 in the image test covers that
        // test's own save alone.
        sim->clearLog();
    }

    std::unique_ptr<tk4sim::PtySimulator> sim = startSim();
    QTemporaryDir dir;
    // Members are initialised in the order of declaration and this initialiser calls `dir`, so
    // `dir` has to stay above it.
    const QString file = dir.filePath("backup.json");
    QByteArray good;
};

// A save reads 16 requests; the last one is the note's end.
FaultRule badCheckAtTheNote()
{
    // The parse result is dereferenced without a check, so the rule text has to be one that the
    // parser accepts.
    return *tk4sim::parseFaultRule(QStringLiteral("badcheck:index=16"));
}

TEST_F(Backup, FailedReadKeepsTheFileAndSaysWhy)
{
    // Both rows end with status 1 and an untouched file. They differ in the reason: with no port
    // nothing is read at all, while the bad check loses just the note, and there the message
    // offers --allow-partial.
    const struct
    {
        const char *name;
        bool missingPort;
        int exitStatus;
        QString why;
    } cases[] = {
        {"port missing", true, 1, "nothing written to " + file + ": no setting could be read"},
        {"one group unread", false, 1,
         file + " kept as it was: note could not be read (--allow-partial replaces the file "
                "with what was read)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay on the simulator shared by the rows, so each row starts by removing those of
        // the row before.
        sim->clearFaults();
        if (!c.missingPort)
            sim->addFault(badCheckAtTheNote());
        const QString port = c.missingPort ? sim->linkPath() + ".missing" : sim->linkPath();
        const CtlResult r = runCtl({"--json", "-p", port, "save", file});
        EXPECT_EQ(r.exitCode, c.exitStatus);
        // The whole list is compared, so a second line on the error output fails the test as much
        // as a wrong text.
        EXPECT_EQ(r.errLines(), QStringList{"tk4ctl: " + port + ": " + c.why});
        ASSERT_EQ(r.objects().size(), 1);
        EXPECT_FALSE(r.objects().first().value("ok").toBool());
        // The default of true makes an absent "saved" key fail too: the key has to be there and be
        // false.
        EXPECT_FALSE(r.objects().first().value("saved").toBool(true));
        EXPECT_EQ(contents(file), good);
    }
}

TEST_F(Backup, WithEepromTheFileHoldsTheWholeImage)
{
    sim->transmitter().setEeprom(2047, 0x5A); // the last cell, read by the last request
    const QString imageFile = dir.filePath("with-image.json");
    const CtlResult r =
        runCtl({"--json", "-p", sim->linkPath(), "save", imageFile, "--with-eeprom"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // 2048 / 20 = 102.4, so 103 requests: 102 full ones cover cells 0 to 2039 and the last one the
    // remaining 8. With the 16 for the settings that makes 119.
    EXPECT_EQ(sim->requestLog().size(), 16 + 103); // the settings, then 2048 bytes by 20
    const QJsonObject saved = QJsonDocument::fromJson(contents(imageFile)).object();
    ASSERT_TRUE(saved.contains("eeprom")) << contents(imageFile).left(300).constData();
    EXPECT_FALSE(QJsonDocument::fromJson(good).object().contains("eeprom")); // not by default
    // The option is refused as a usage error, status 2, when it stands with a command other than
    // save.
    const CtlResult usage = runCtl({"-p", sim->linkPath(), "read", "--with-eeprom"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains("--with-eeprom belongs to save")) << usage.err.constData();
}

TEST_F(Backup, PartialReadIsWrittenWhereNoFileIsOrWhenAllowed)
{
    sim->addFault(badCheckAtTheNote());
    const QString fresh = dir.filePath("fresh.json");
    const CtlResult r = runCtl({"--json", "-p", sim->linkPath(), "save", fresh});
    // The status reports the incomplete read even though the file is written. Scripts have to look
    // at "saved" to learn whether there is a file.
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.objects().size(), 1);
    EXPECT_TRUE(r.objects().first().value("saved").toBool());
    EXPECT_EQ(r.objects().first().value("unread").toArray(), QJsonArray{"note"});
    // The file itself records why the note is absent, so a partial backup can be told from a full
    // one later.
    EXPECT_TRUE(contents(fresh).contains("bad_check"));

    // The rule picks its request by index, so the log is emptied and the rule added afresh before
    // the second save, which has to meet the fault at the note again.
    sim->clearFaults();
    sim->clearLog();
    sim->addFault(badCheckAtTheNote());
    const CtlResult allowed =
        runCtl({"--json", "-p", sim->linkPath(), "save", file, "--allow-partial"});
    EXPECT_EQ(allowed.exitCode, 1);
    // With --allow-partial the loss is no longer reported on the error output; the exit status
    // still tells of it.
    EXPECT_TRUE(allowed.err.isEmpty()) << allowed.err.constData();
    EXPECT_TRUE(allowed.objects().first().value("saved").toBool());
    EXPECT_NE(contents(file), good);
    EXPECT_TRUE(contents(file).contains("bad_check"));

    EXPECT_EQ(runCtl({"-p", sim->linkPath(), "restore", file, "--allow-partial"}).exitCode, 2);
}

#ifdef Q_OS_UNIX
// Interrupts the program in the middle of its read, once with a good backup at the path and once
// with none. The simulator's signal gives the moment, so the test does not depend on timing.
TEST_F(Backup, CancelledReadWritesNothing)
{
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing);
        const QString path = existing ? file : dir.filePath("new.json");
        sim->clearLog();
        QProcess *ctl = nullptr;
        bool sent = false;
        // The lambda refers to locals of this round of the loop, so it has to be disconnected
        // before they go out of scope while the simulator lives on.
        const auto connection = QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                                                 [&](const tk4sim::RequestLogEntry &e) {
                                                     // `ctl` is null until runCtl hands over the process.
                                                     // Index 5 lies well inside the 16 requests of a
                                                     // save, and `sent` keeps the signal to one per run.
                                                     if (ctl && !sent && e.index == 5) {
                                                         sent = true;
                                                         ::kill(pid_t(ctl->processId()), SIGINT);
                                                     }
                                                 });
        const CtlResult r = runCtl({"--json", "-p", sim->linkPath(), "save", path}, 60000,
                                   [&](QProcess &p) { ctl = &p; });
        QObject::disconnect(connection);
        // Without the signal the checks below would judge an ordinary save, so the test stops
        // here.
        ASSERT_TRUE(sent);
        // 128 + 2, the shell's convention for a program ended by SIGINT.
        EXPECT_EQ(r.exitCode, 130);
        EXPECT_EQ(r.errLines(), QStringList{"tk4ctl: " + sim->linkPath() + ": nothing written to " +
                                            path + ": the read was cancelled"});
        ASSERT_EQ(r.objects().size(), 1);
        EXPECT_EQ(r.objects().first().value("error").toString(), "cancelled");
        EXPECT_EQ(contents(path), existing ? good : QByteArray("(none)"));
    }
}
#endif

// The probe constant (one probe's) and the zero calibration (one transmitter's) stay as the
// transmitter has them unless the restore names them.
TEST_F(Backup, RestoreLeavesTheCalibrationUnlessNamed)
{
    auto &tx = sim->transmitter();
    // Moves three settings away from the backup's values (1.0, 0.5e-6 and 2.0). It is repeated
    // before each successful restore, since the one before may have put some of them back.
    auto changeAll = [&] {
        tx.setEepromFloat(1132, 1.25f); // probe constant
        for (int a = 1584; a < 1600; a += 4)
            tx.setEepromFloat(a, 3e-6f); // zero calibration
        tx.setEepromFloat(92, 1.5f);     // liquid coefficient
    };
    changeAll();
    const CtlResult r = runCtl({"--json", "-y", "-p", sim->linkPath(), "restore", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    // JSON arrays compare in order, so this fixes both which settings are written and their
    // sequence.
    EXPECT_EQ(r.objects().first().value("written").toArray(),
              (QJsonArray{"range", "polarization", "coefficient", "comparator", "note"}));
    EXPECT_EQ(tx.eepromFloat(92), 2.0f);
    EXPECT_EQ(tx.eepromFloat(1132), 1.25f);
    EXPECT_EQ(tx.eepromFloat(1584), 3e-6f);

    changeAll();
    const CtlResult all =
        runCtl({"--json", "-y", "-p", sim->linkPath(), "restore", file, "--include-calibration"});
    EXPECT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_EQ(all.objects().first().value("written").toArray(),
              (QJsonArray{"range", "polarization", "probe_constant", "coefficient", "comparator",
                          "zero_calibration", "note"}));
    // The same cells that kept 1.25 and 3e-6 above now return to the values in the backup.
    EXPECT_EQ(tx.eepromFloat(1132), 1.0f);
    EXPECT_EQ(tx.eepromFloat(1584), 0.5e-6f);

    changeAll();
    // Naming the calibration in --only is enough without --include-calibration, and the probe
    // constant, not named, keeps 1.25. The option takes the name with a hyphen; the JSON gives it
    // with an underscore.
    const CtlResult named = runCtl(
        {"--json", "-y", "-p", sim->linkPath(), "restore", file, "--only", "zero-calibration"});
    EXPECT_EQ(named.objects().first().value("written").toArray(), QJsonArray{"zero_calibration"});
    EXPECT_EQ(tx.eepromFloat(1584), 0.5e-6f);
    EXPECT_EQ(tx.eepromFloat(1132), 1.25f);

    // The two options contradict each other, so the command is refused with status 2 and no
    // standard output.
    const CtlResult both = runCtl(
        {"-y", "-p", sim->linkPath(), "restore", file, "--only", "note", "--include-calibration"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.out.isEmpty());
}

} // namespace
