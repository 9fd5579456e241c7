// What the JSON of set and restore says happened: a failed set gives its value only as
// "requested"; a restore lists what it wrote wholly and partly, what it could not write and
// why, and fails (exit status 3) when the transmitter read back differs from the file.
#include "ctlrun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// A failed write is no value of the transmitter: the setting's key is absent.
TEST(Results, FailedSetGivesItsValueAsRequested)
{
    clearToolSettings();
    const QString missing = QStringLiteral("/nonexistent/ttyTK4");
    const struct
    {
        QStringList args;
        const char *key;
        QJsonValue requested;
    } cases[] = {
        {{"note", QString::fromUtf8("Zkouška")}, "note", QString::fromUtf8("Zkouška")},
        {{"coefficient", "1.5"}, "coefficient", 1.5},
        {{"range", "100", "2000", "--compensation", "on", "--sensor", "Pt100", "-y"},
         "range",
         QJsonObject{
             {"start_us", 100}, {"end_us", 2000}, {"compensation", "on"}, {"sensor", "Pt100"}}},
        {{"zero-calibration", "measure", "-y"}, "zero_calibration", "measure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CtlResult r = runCtl(QStringList{"--json", "-p", missing, "set"} + c.args);
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_EQ(r.objects().size(), 1);
        const QJsonObject o = r.objects().first();
        EXPECT_FALSE(o.value("ok").toBool());
        EXPECT_EQ(o.value("error").toString(), "open_failed");
        EXPECT_FALSE(o.contains(c.key)) << r.out.constData();
        EXPECT_EQ(o.value("requested"), c.requested) << r.out.constData();
    }
}

TEST(Results, HelpNamesTheKeys)
{
    const QString help = QString::fromUtf8(runCtl({"--help"}).out);
    for (const char *key : {"\"requested\"", "read_back_differs", "\"partly_written\"",
                            "\"refused\"", "\"different_after\"", "\"differences_after\"",
                            "8.5070592e37 (2^126)", "1.1754944e-38 (2^-126"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(key))) << key;
}

// The edges of what the transmitter's float holds are taken and come back as typed.
TEST(Results, SetTakesTheEdgesOfTheTransmittersFloat)
{
    clearToolSettings();
    auto sim = startSim();
    const CtlResult large =
        runCtl({"--json", "-p", sim->linkPath(), "set", "probe-constant", "8.5070587e37"});
    EXPECT_EQ(large.exitCode, 0) << large.err.constData();
    EXPECT_EQ(sim->transmitter().eepromFloat(1132), 8.5070587e37f);
    const CtlResult small =
        runCtl({"--json", "-p", sim->linkPath(), "set", "coefficient", "-1.1754944e-38"});
    EXPECT_EQ(small.exitCode, 0) << small.err.constData();
    EXPECT_EQ(sim->transmitter().eepromFloat(92), -0x1p-126f);
    ASSERT_EQ(small.objects().size(), 1);
    EXPECT_EQ(small.objects().first().value("coefficient").toDouble(), -1.1754944e-38);
}

class Restore : public testing::Test
{
protected:
    Restore()
    {
        clearToolSettings();
        file = dir.filePath("tk4.json");
    }
    CtlResult ctl(const QStringList &args)
    {
        return runCtl(QStringList{"--json", "-p", sim->linkPath()} + args);
    }
    // What the transmitter writes into its EEPROM at `address`.
    bool wrote(int address) const
    {
        for (const auto &e : sim->requestLog()) {
            if (e.command == 114 && e.address == address)
                return true;
        }
        return false;
    }

    std::unique_ptr<tk4sim::PtySimulator> sim = startSim();
    QTemporaryDir dir;
    QString file;
};

// A coefficient cell that does not keep the write: the read-back differs, the restore fails.
TEST_F(Restore, ReadBackThatDiffersEndsAsFailedWithStatus3)
{
    ASSERT_EQ(ctl({"save", file}).exitCode, 0);
    sim->transmitter().setEepromFloat(92, 3.0f);
    bool forget = true, written = false;
    QObject scope; // the connection ends with the test
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived, &scope,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 114 && e.address == 92)
                             written = true;
                         else if (e.command == 113 && e.address == 92 && written && forget)
                             sim->transmitter().setEepromFloat(92, 3.0f);
                     });
    const CtlResult r = ctl({"-y", "restore", file, "--only", "coefficient"});
    EXPECT_EQ(r.exitCode, 3) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_FALSE(o.value("ok").toBool());
    EXPECT_EQ(o.value("error").toString(), "read_back_differs");
    EXPECT_EQ(o.value("written").toArray(), QJsonArray{"coefficient"});
    EXPECT_EQ(o.value("different_after").toInt(), 1);
    EXPECT_EQ(
        o.value("differences_after").toArray(),
        (QJsonArray{QJsonObject{{"group", "coefficient"},
                                {"setting", QString::fromUtf8("Teplotní koeficient kapaliny")},
                                {"file", QString::fromUtf8("2 %/°C")},
                                {"transmitter", QString::fromUtf8("3 %/°C")}}}))
        << r.out.constData();
    EXPECT_TRUE(o.value("message").toString().contains(
        QString::fromUtf8("Převodník po zápisu drží jiné hodnoty než soubor: Teplotní koeficient "
                          "kapaliny.")))
        << r.out.constData();

    // A cell that keeps it: the same restore succeeds, and its read-back found no difference.
    forget = false;
    const CtlResult good = ctl({"-y", "restore", file, "--only", "coefficient"});
    EXPECT_EQ(good.exitCode, 0) << good.err.constData();
    ASSERT_EQ(good.objects().size(), 1);
    EXPECT_TRUE(good.objects().first().value("ok").toBool());
    EXPECT_EQ(good.objects().first().value("different_after"), 0);
    EXPECT_EQ(good.objects().first().value("differences_after"), QJsonArray());
}

// A transmitter whose range start equals its end: its file compares, and a restore writes the
// rest and says why not the range; naming the range is refused before anything is sent.
TEST_F(Restore, EqualRangeIsTheOnlyGroupRefused)
{
    sim->transmitter().setEepromFloat(60, -0.0f);
    sim->transmitter().setEepromFloat(64, 0.0f);
    ASSERT_EQ(ctl({"save", file}).exitCode, 0);
    const CtlResult compared = ctl({"compare", file});
    EXPECT_EQ(compared.exitCode, 0) << compared.err.constData() << compared.out.constData();

    sim->clearLog();
    const CtlResult r = ctl({"-y", "restore", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_TRUE(o.value("ok").toBool()) << r.out.constData();
    EXPECT_FALSE(o.value("written").toArray().contains("range"));
    EXPECT_TRUE(o.value("written").toArray().contains("coefficient"));
    EXPECT_EQ(o.value("refused").toObject(),
              (QJsonObject{{"range", QString::fromUtf8("počátek a konec měřicího rozsahu jsou v "
                                                       "souboru stejné, takový rozsah zápis "
                                                       "konfigurace odmítá")}}));
    EXPECT_FALSE(wrote(60));
    EXPECT_FALSE(wrote(0)); // nor the factory configuration

    // A file of nothing but that range has nothing to write.
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(whole.readAll()).object();
    whole.close();
    root["groups"] = QJsonObject{{"configuration", root["groups"].toObject()["configuration"]}};
    const QString rangeOnly = dir.filePath("range.json");
    QFile out(rangeOnly);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    out.close();
    sim->clearLog();
    const CtlResult nothing = ctl({"-y", "restore", rangeOnly});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_TRUE(nothing.err.contains("the file holds no setting that can be written"))
        << nothing.err.constData();

    const CtlResult named = ctl({"-y", "restore", file, "--only", "range,note"});
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_TRUE(named.err.contains("the file's range cannot be written: its start and end are "
                                   "equal"))
        << named.err.constData();
    EXPECT_TRUE(sim->requestLog().isEmpty());
}

// A file holding what the transmitter would not give back is refused before anything is sent.
TEST_F(Restore, FileWithWhatTheTransmitterDoesNotHoldIsRefused)
{
    ASSERT_EQ(ctl({"save", file}).exitCode, 0);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    saved.close();
    const struct
    {
        const char *group;
        QJsonObject value;
        const char *says;
    } cases[] = {
        {"liquidCoefficient",
         QJsonObject{
             {"read", true},
             {"coefficient", QJsonObject{{"value", 1e38}, {"unit", QString::fromUtf8("%/°C")}}}},
         "je mimo rozsah čísel převodníku"},
        {"liquidCoefficient",
         QJsonObject{
             {"read", true},
             {"coefficient", QJsonObject{{"value", 1e-50}, {"unit", QString::fromUtf8("%/°C")}}}},
         "(podtečení)"},
        {"note", QJsonObject{{"read", true}, {"text", "Kotelna "}}, "končí mezerou"},
        {"note", QJsonObject{{"read", true}, {"text", "Kotelna\r\nsever"}}, "řídicí znak U+000D"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        QJsonObject edited = root;
        QJsonObject groups = edited["groups"].toObject();
        groups[c.group] = c.value;
        edited["groups"] = groups;
        const QString bad = dir.filePath("bad.json");
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(edited).toJson());
        out.close();
        sim->clearLog();
        for (const QStringList &args : {QStringList{"-y", "restore", bad}, {"compare", bad}}) {
            const CtlResult r = ctl(args);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.says)))
                << r.err.constData();
        }
        EXPECT_TRUE(sim->requestLog().isEmpty());
    }
}

#ifdef Q_OS_UNIX
// Ctrl+C inside the configuration write, after the transmitter answered one of its writes:
// the range is partly written, nothing is written wholly, and no comparison ran.
TEST_F(Restore, InterruptedAfterAWriteSaysWhatIsPartlyWritten)
{
    ASSERT_EQ(ctl({"save", file}).exitCode, 0);
    tk4sim::FaultRule slow;
    slow.kind = tk4sim::FaultKind::Delay;
    slow.command = 114; // WriteEEPROM
    slow.ms = 600;
    sim->addFault(slow);
    QProcess *process = nullptr;
    bool interrupted = false;
    QObject scope; // the connection ends with the test
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived, &scope,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 114 && !interrupted && process) {
                             interrupted = true;
                             ::kill(pid_t(process->processId()), SIGINT);
                         }
                     });
    const CtlResult r =
        runCtl({"--json", "-y", "-p", sim->linkPath(), "restore", file, "--only", "range,note"},
               60000, [&](QProcess &p) { process = &p; });
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(r.exitCode, 130);
    ASSERT_EQ(r.objects().size(), 1);
    const QJsonObject o = r.objects().first();
    EXPECT_EQ(o.value("error").toString(), "cancelled");
    EXPECT_EQ(o.value("written").toArray(), QJsonArray());
    EXPECT_EQ(o.value("partly_written").toArray(), QJsonArray{"range"});
    EXPECT_EQ(o.value("not_written").toArray(), QJsonArray{"note"});
    EXPECT_FALSE(o.contains("different_after")) << r.out.constData();
    EXPECT_FALSE(o.contains("differences_after"));
    EXPECT_FALSE(sim->transmitter().isStopped());
}
#endif

} // namespace
