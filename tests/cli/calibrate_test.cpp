// tk4ctl calibrate and check against simulated probes in a standard: the exit status, the
// JSON, the wire, the certificate, each port in its own bath, and the bad input refused
// before anything is sent.
#include "ctlrun.h"
#include "registerfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A probe of cell constant `k` in the 1413 µS/cm standard at 23 °C; the zero calibration
// (0.5 µS) is the leakage through the constant 1 in use.
std::unique_ptr<tk4sim::PtySimulator> probeInStandard(double k)
{
    auto sim = startSim();
    tk4sim::Liquid liquid = sim->transmitter().liquid();
    liquid.standard = QStringLiteral("1413us");
    liquid.temperature = 23.0;
    liquid.cellConstant = k;
    sim->transmitter().setLiquid(liquid);
    sim->transmitter().reset();
    return sim;
}

// Lists the requests other than commands 111 and 113 as "command/address", in the order of
// arrival: command 114 to cell 1132 becomes "114/1132". Filtering by exclusion means that an
// unexpected command shows up in the comparison instead of being passed over.
QStringList writesOf(const tk4sim::PtySimulator &sim)
{
    QStringList out;
    for (const auto &e : sim.requestLog()) {
        if (e.command != 111 && e.command != 113)
            out << QStringLiteral("%1/%2").arg(e.command).arg(e.address);
    }
    return out;
}

// Holds no simulator, as each test makes its own with the cell constant it needs.
class Calibrate : public testing::Test
{
protected:
    Calibrate() { clearToolSettings(); }
    QTemporaryDir dir;
};

TEST_F(Calibrate, WritesTheConstantJudgesAsLeftAndWritesTheCertificate)
{
    auto sim = probeInStandard(1.1);
    const QString pdf = dir.filePath("cert.pdf");
    // An expired standard is written only with -y, as a large change is.
    const CtlResult refused =
        runCtl({"-p", sim->linkPath(), "--json", "calibrate", "--standard", "1413us",
                "--stable-for", "1", "--expires", "2020-01-31", "--write"});
    EXPECT_EQ(refused.exitCode, 3) << refused.err.toStdString();
    EXPECT_FALSE(refused.objectOf(sim->linkPath()).value("written").toBool());
    EXPECT_TRUE(refused.objectOf(sim->linkPath())
                    .value("problem")
                    .toString()
                    .startsWith("the standard expired on 2020-01-31"));
    EXPECT_TRUE(writesOf(*sim).isEmpty());

    const CtlResult r =
        runCtl({"-p",         sim->linkPath(), "--json",        "-y",      "calibrate",
                "--standard", "1413us",        "--stable-for",  "1",       "--lot",
                "A-7",        "--expires",     "2020-01-31",    "--write", "--pdf",
                pdf,          "--technician",  "Jana Nováková", "--place", "Laboratoř Brno",
                "--customer", "Vodárna Kolín"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = r.objectOf(sim->linkPath());
    EXPECT_EQ(o.value("outcome").toString(), "passed");
    EXPECT_EQ(o.value("verdict").toString(), "pass");
    EXPECT_TRUE(o.value("written").toBool());
    EXPECT_NEAR(o.value("k_after").toDouble() / 1.1 - 1, 0, 0.0005);
    EXPECT_NEAR(o.value("as_found").toObject().value("deviation_percent").toDouble(),
                (1 / 1.1 - 1) * 100, 0.01);
    EXPECT_TRUE(o.value("standard").toObject().value("expired").toBool()); // recorded as such
    EXPECT_EQ(o.value("standard").toObject().value("lot").toString(), "A-7");
    // The constant, its Reset, the zero calibration rescaled with the constant.
    EXPECT_EQ(writesOf(*sim), (QStringList{"114/1132", "118/-1", "114/1584"}));
    EXPECT_TRUE(QString::fromUtf8(r.err).contains("as_left"));
    EXPECT_TRUE(QString::fromUtf8(r.err).contains("warning: the standard expired on 2020-01-31"));
    EXPECT_TRUE(QFile::exists(pdf));
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Protokol o kalibraci")));
    EXPECT_TRUE(text.contains(QStringLiteral("PROŠLÁ EXPIRACE")));
    EXPECT_TRUE(text.contains(QStringLiteral("VYHOVUJE")));
    // The verdict is qualified next to the expired standard.
    EXPECT_TRUE(text.contains(QStringLiteral("po datu použitelnosti")));
    EXPECT_TRUE(text.contains(QStringLiteral("Jana Nováková")));
    EXPECT_TRUE(text.contains(QStringLiteral("Laboratoř Brno")));
    EXPECT_TRUE(text.contains(QStringLiteral("Vodárna Kolín")));
    EXPECT_FALSE(text.contains(QStringLiteral("Kalibraci provedl: ,")));
    // Czech numbers, with a decimal comma, wherever tk4ctl runs.
    EXPECT_TRUE(text.contains(QStringLiteral("±1,00 %"))) << text.toStdString();
    EXPECT_EQ(o.value("technician").toString(), QStringLiteral("Jana Nováková"));
    // The certificate's number, the uncertainty and the decision rule in the JSON too.
    const QString number = o.value("certificate_number").toString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{4}$").match(number).hasMatch())
        << number.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Protokol o kalibraci č. ") + number));
    const QJsonObject u = o.value("uncertainty").toObject();
    for (const char *key : {"as_found", "k_proposed", "as_left"})
        EXPECT_GT(u.value(key).toObject().value("expanded_percent").toDouble(), 0) << key;
    EXPECT_EQ(u.value("as_found").toObject().value("contributions").toArray().size(), 5);
    EXPECT_EQ(o.value("decision_rule").toObject().value("rule").toString(), "simple_acceptance");
    EXPECT_EQ(o.value("customer").toString(), QStringLiteral("Vodárna Kolín"));
}

TEST_F(Calibrate, WithoutWriteNothingIsWrittenAndCheckFailsWithThree)
{
    auto sim = probeInStandard(1.1);
    CtlResult r = runCtl({"-p", sim->linkPath(), "--json", "calibrate", "--standard", "1413us",
                          "--stable-for", "1"});
    EXPECT_EQ(r.exitCode, 3); // as found −9.1 %, beyond ±1 %
    // Without --write the constant is reported as "k_proposed" rather than "k_after". The limit
    // 0.0006 is 0.05 % of 1.1, that is 0.00055, rounded up.
    EXPECT_NEAR(r.objectOf(sim->linkPath()).value("k_proposed").toDouble(), 1.1, 0.0006);
    // The same deviation of 9.1 % passes once the tolerance is 10 %, so the status follows the
    // tolerance and not the probe alone.
    r = runCtl({"-p", sim->linkPath(), "--json", "check", "--standard", "1413us", "--stable-for",
                "1", "--tolerance", "10"});
    EXPECT_EQ(r.exitCode, 0);
    r = runCtl({"-p", sim->linkPath(), "check", "--standard", "1413us", "--stable-for", "1"});
    EXPECT_EQ(r.exitCode, 3);
    // The log is not cleared between the runs, so this covers the calibrate and both checks.
    EXPECT_TRUE(writesOf(*sim).isEmpty());
}

// A temperature sensor reading 0.5 °C high against the reference thermometer: without -y
// the result is not accepted (exit 3), with -y it is, recorded, and the guard band applies.
TEST_F(Calibrate, ReferenceThermometerAndDecisionRule)
{
    auto sim = probeInStandard(1.0);
    sim->transmitter().setTemperatureOffset(0.5);
    const QStringList args = {"-p",
                              sim->linkPath(),
                              "--json",
                              "check",
                              "--standard",
                              "1413us",
                              "--stable-for",
                              "1",
                              "--thermometer",
                              "Pt100 7",
                              "--reference-temperature",
                              "23.0",
                              "--decision-rule",
                              "guard-band"};
    CtlResult r = runCtl(args);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    QJsonObject o = r.objectOf(sim->linkPath());
    EXPECT_TRUE(o.value("problem").toString().startsWith(
        "the transmitter's temperature 23.50 °C differs from the reference thermometer's 23.00"))
        << o.value("problem").toString().toStdString();
    r = runCtl(QStringList{"-y"} + args);
    o = r.objectOf(sim->linkPath());
    const QJsonObject t = o.value("temperature_check").toObject();
    EXPECT_TRUE(t.value("accepted_beyond_limit").toBool());
    EXPECT_EQ(t.value("thermometer").toString(), "Pt100 7");
    EXPECT_EQ(o.value("decision_rule").toObject().value("rule").toString(), "guard_band");
    // 0.5 °C of 2 %/°C: the standard's value is taken 1 % too high, the probe reads −1 %.
    EXPECT_NEAR(o.value("as_found").toObject().value("deviation_percent").toDouble(), -1.0, 0.1);
    EXPECT_TRUE(writesOf(*sim).isEmpty());
}

// The two probes need different constants. A program that mixed up their readings, or used one
// result for both ports, would miss at least one of the values.
TEST_F(Calibrate, EachPortInItsOwnBath)
{
    auto a = probeInStandard(1.1);
    auto b = probeInStandard(0.9);
    const CtlResult r =
        runCtl({"-p", a->linkPath() + "," + b->linkPath(), "--json", "-y", "calibrate",
                "--standard", "1413us", "--stable-for", "1", "--write"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The result is looked up by port, so the order in which the two ports finish does not matter.
    EXPECT_NEAR(r.objectOf(a->linkPath()).value("k_after").toDouble(), 1.1, 0.0006);
    EXPECT_NEAR(r.objectOf(b->linkPath()).value("k_after").toDouble(), 0.9, 0.0005);
}

TEST_F(Calibrate, LinkFailureDuringTheWriteIsOneAndNeverReset)
{
    auto sim = probeInStandard(1.1);
    // Silence limited to command 114 lets the readings through, so the calibration gets as far as
    // writing before the link fails.
    tk4sim::FaultRule rule;
    rule.kind = tk4sim::FaultKind::Silence;
    rule.command = 114;
    sim->addFault(rule);
    const CtlResult r = runCtl({"-p", sim->linkPath(), "--json", "calibrate", "--standard",
                                "1413us", "--stable-for", "1", "--write"});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject o = r.objectOf(sim->linkPath());
    EXPECT_EQ(o.value("error").toString(), "timeout");
    // The step names the command and the cell, which tells a failure in the write from one in the
    // readings.
    EXPECT_EQ(o.value("step").toString(), "WriteEEPROM 1132");
    EXPECT_EQ(o.value("outcome").toString(), "incomplete");
    EXPECT_FALSE(o.value("written").toBool());
    // Three attempts at the same cell and then nothing: command 118, which follows a successful
    // write, is not sent.
    EXPECT_EQ(writesOf(*sim), (QStringList{"114/1132", "114/1132", "114/1132"}));
}

// The register's remarks on the certificate of tk4ctl calibrate --pdf. Linka 8 (probe P-80,
// interval 12 months) was found 1.00 two years and one year ago (730.5 and 365.25 days);
// now its probe, 1.08, is calibrated and passes. The least-squares line through (0, 1.00),
// (1, 1.00), (2, 1.08) has the slope Σ(x−x̄)(y−ȳ)/Σ(x−x̄)² = 0.08/2 = 0.04 a year: +4.0 %/year
// of the first 1.00, beyond 3 %/year; K +8 % since the first, within 10 %; as found −7.4 %
// once (the earlier two within ±1 %). Due again 12 months after today. The run's own entry,
// stored before the certificate is written, is the same finding: counted twice it would make
// the drift 0.12/2.75 = +4.4 %/year and the run out of tolerance 2.
TEST_F(Calibrate, TheCertificateCarriesTheRegistersRemarks)
{
    using namespace registertest;
    {
        const std::unique_ptr<QSettings> settings = tk4::openToolSettings();
        Logbook logbook(tk4::logbook::LogbookSettings::load(*settings), QStringLiteral("test"));
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 year = qint64(365.25 * 86400000);
        QList<Entry> entries = {
            identity(operation::Created, now.addMSecs(-3 * year),
                     id("8001", "Linka 8", "P-80", 12)),
            calibration(QStringLiteral("Linka 8"), now.addMSecs(-2 * year), 1.0, 0.0, std::nullopt),
            calibration(QStringLiteral("Linka 8"), now.addMSecs(-year), 1.0, 0.0, std::nullopt),
        };
        for (Entry &e : entries)
            logbook.record(e);
    }
    auto sim = probeInStandard(1.08);
    const QString pdf = dir.filePath("cert.pdf");
    const QDate before = QDate::currentDate();
    const CtlResult r =
        runCtl({"-p", sim->linkPath(), "--json", "-y", "--tag", "Linka 8", "calibrate",
                "--standard", "1413us", "--stable-for", "1", "--write", "--pdf", pdf});
    const QDate after = QDate::currentDate();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_NEAR(r.objectOf(sim->linkPath()).value("k_after").toDouble(), 1.08, 0.0006);
    QProcess p;
    p.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    // (The remarks' decimal separator is the PC's: either is taken here.)
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral("sonda stárne: K \\+4[.,]0 %/rok"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("K_sondy se mění o \\+4[.,]0 % za rok \\(mez ±3 %/rok\\)\\."))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("od první kalibrace sondy")));
    // As found out of tolerance once, now: the run's own entry is not a second time.
    EXPECT_FALSE(text.contains(QStringLiteral("Odchylka jak nalezeno je mimo toleranci")));
    auto next = [](const QDate &d) {
        return QStringLiteral("Příští kalibrace: %1. %2. %3 (interval 12 měsíců)")
            .arg(d.addMonths(12).day())
            .arg(d.addMonths(12).month())
            .arg(d.addMonths(12).year());
    };
    EXPECT_TRUE(text.contains(next(before)) || text.contains(next(after))) << text.toStdString();
}

// Each bad input: exit 2, an English message, nothing sent.
TEST_F(Calibrate, BadInputIsRefusedBeforeAnythingIsSent)
{
    auto sim = probeInStandard(1.1);
    auto file = [this](const char *name, const char *text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const struct
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"calibrate"}, "calibrate needs --standard NAME|FILE"},
        {{"calibrate", "--standard", "kcl-2"}, "is neither a built-in standard"},
        {{"check", "--standard", file("one.txt", "25 1413\n")},
         "the standard's table needs at least two points, it has 1"},
        {{"check", "--standard", file("down.txt", "25 1413\n20 1278\n")},
         "the temperatures of the standard's table must rise"},
        {{"check", "--standard", file("neg.txt", "20 1278\n25 -3\n")},
         "point 2 of the standard's table (25.0 °C) has no positive conductivity"},
        {{"check", "--standard", "84us", "--expires", "31.1.2027"}, "--expires: \"31.1.2027\""},
        {{"check", "--standard", "84us", "--tolerance", "abc"}, "--tolerance: \"abc\" is not"},
        {{"check", "--standard", "84us", "--write"}, "--write belongs to calibrate"},
        {{"read", "--standard", "84us"}, "--standard belongs to calibrate and check"},
        {{"check", "--standard", "84us", "--decision-rule", "strict"},
         "--decision-rule: \"strict\" is neither simple nor guard-band"},
        {{"check", "--standard", "1413us", "--certified-value", "1200"},
         "the value at 25 °C (1200 µS/cm) contradicts"},
        {{"read", "--thermometer", "Pt100"}, "--thermometer belongs to calibrate and check"},
    };
    for (const auto &c : cases) {
        const CtlResult r = runCtl(QStringList{"-p", sim->linkPath()} + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.message)))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    EXPECT_TRUE(sim->requestLog().isEmpty());

    // Out of the table: found in the readings, nothing written, exit 3.
    sim->transmitter().setLiquidTemperature(33);
    const CtlResult r = runCtl({"-p", sim->linkPath(), "--json", "calibrate", "--standard",
                                "1413us", "--stable-for", "1", "--write"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.objectOf(sim->linkPath())
                    .value("problem")
                    .toString()
                    .startsWith("the temperature 33.00 °C is outside the table"));
    EXPECT_TRUE(writesOf(*sim).isEmpty());
}

} // namespace
