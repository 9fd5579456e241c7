// The recorder on the real link against the simulated transmitter: the frames it keeps are the
// frames on the line, and every fault of the line has its own verdict.
#include "configuration.h"
#include "faultrule.h"
#include "linelog.h"
#include "measuredvalues.h"
#include "monitorrig.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs real exchanges through a MonitorRig and compares what the recorder kept with what the
// simulator itself received and sent. Two whole operations, a reading and a configuration write,
// cover the undisturbed line, down to the text of each meaning checked. A table of faults then
// drives one exchange per case and compares the verdicts, and the last two tests cover a port that
// cannot be opened. Each test builds its own rig, so row serials start at 0 and nothing carries
// over.
TEST(MonitoredLink, AReadingIsRecordedAsSent)
{
    MonitorRig rig;
    rig.sim.transmitter().setLiquidTemperature(25.0);
    const tk4::MeasuredValues values =
        tk4::readMeasuredValues(rig.link, rig.feedback, tk4::ReadingKind::Single);
    ASSERT_TRUE(values.ok()) << rig.feedback.messages.join('|').toStdString();

    // Fatal on purpose of the loop below, which dereferences entries 0 to 4 without a null check.
    ASSERT_EQ(rig.sentRequests().size(), 5);
    EXPECT_EQ(rig.recordedRequests(), rig.sentRequests());
    EXPECT_EQ(rig.recordedAnswers(), rig.answers);
    EXPECT_EQ(rig.verdicts(), QStringList(5, QStringLiteral("odpověď")));
    // Records 1, 3, 2, 3, 9, each of its own exchange, all of the reading.
    const QList<int> records = {1, 3, 2, 3, 9};
    for (int i = 0; i < 5; ++i) {
        const tk4::LineEntry *e = rig.recorder.entry(i);
        // Exchange numbers count from 1 and row serials from 0, so row 0 belongs to exchange 1.
        EXPECT_EQ(e->exchange, quint32(i + 1));
        EXPECT_EQ(e->attempt, 1);
        EXPECT_EQ(rig.recorder.operationName(e->operation), QStringLiteral("Čtení vodivosti"));
        EXPECT_TRUE(
            tk4::lineCellText(rig.recorder, *e, tk4::LineColumn::Meaning)
                .startsWith(QStringLiteral("ReadRAM(111) %1/20 → stav 00 00: ").arg(records[i])));
    }
    // Row 4 is the read of record 9. The expected constant is asked of the simulator, so the test
    // does not depend on its preset value.
    EXPECT_TRUE(tk4::lineCellText(rig.recorder, *rig.recorder.entry(4), tk4::LineColumn::Meaning)
                    .contains(QStringLiteral("konstanta sondy = %1;")
                                  .arg(rig.sim.transmitter().probeConstantInUse())));
    // Row 2 is the read of record 2, which ends with the temperature set above; 25.0 is shown
    // without decimals.
    EXPECT_TRUE(tk4::lineCellText(rig.recorder, *rig.recorder.entry(2), tk4::LineColumn::Meaning)
                    .endsWith(QStringLiteral("teplota = 25 °C")));
    EXPECT_EQ(rig.recorder.counts().exchanges, 5);
    EXPECT_EQ(rig.recorder.counts().attempts, 5);
}

TEST(MonitoredLink, AConfigurationWriteIsRecordedAsSent)
{
    MonitorRig rig;
    // Four floats of four bytes each, at 36, 40, 44 and 48, fill exactly the 16 bytes of the read
    // "36/16", so the first meaning must list 0, 16, 4, 20.
    for (auto [a, v] : {std::pair{36, 0.0f}, {40, 16.0f}, {44, 4.0f}, {48, 20.0f}})
        rig.sim.transmitter().setEepromFloat(a, v);
    // The range limits go in as 0.0001 and 0.002 and come out in the meaning of the write to 60/8
    // multiplied by a million: 100 µS and 2000 µS.
    const tk4::FunctionFailure failure =
        tk4::writeConfiguration(rig.link, rig.feedback, {0.0001f, 0.002f, false, 1});
    ASSERT_FALSE(failure.failed()) << failure.key().toStdString();

    ASSERT_EQ(rig.sentRequests().size(), 21);
    EXPECT_EQ(rig.recordedRequests(), rig.sentRequests());
    EXPECT_EQ(rig.recordedAnswers(), rig.answers);
    EXPECT_EQ(rig.verdicts(), QStringList(21, QStringLiteral("odpověď")));
    QStringList meanings;
    for (qint64 s = 0; s < rig.recorder.endSerial(); ++s)
        meanings << tk4::lineCellText(rig.recorder, *rig.recorder.entry(s),
                                      tk4::LineColumn::Meaning);
    EXPECT_EQ(meanings.first(), QStringLiteral("ReadEEPROM(113) 36/16 → stav 00 00: kalibrační "
                                               "body F0–F3 = 0, 16, 4, 20"));
    EXPECT_EQ(meanings[1], QStringLiteral("Stop(115) → stav 00 00"));
    EXPECT_TRUE(meanings.contains(QStringLiteral("WriteEEPROM(114) 60/8: začátek rozsahu = 100 "
                                                 "µS; konec rozsahu = 2000 µS → stav 00 00")))
        << meanings.join('\n').toStdString();
    EXPECT_TRUE(
        meanings.contains(QStringLiteral("WriteEEPROM(114) 368/1: čidlo = Pt100 → stav 00 00")));
    EXPECT_EQ(meanings.last(), QStringLiteral("Reset(118) → stav 00 00"));
}

// One line fault with the link settings it is played under and the verdicts expected, in row
// order. Neighbouring equal verdicts are listed once, because the test merges them before
// comparing.
struct FaultCase
{
    const char *name;
    const char *fault; // as on tk4-sim's command line; empty for none
    int attempts;      // the link's attempts
    int timeoutMs;     // the link's time-out of one attempt
    int afterMs;       // the wait for bytes after the exchange
    QStringList verdicts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase; it makes a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

// The times in a row belong together. In DelayPastTheTimeout the attempt gives up after 200 ms,
// the answer is due at about 600 ms, and the further wait of 700 ms lasts until about 900 ms, so
// the late bytes still get a row of their own. Delay has the opposite order, 400 ms against a
// time-out of 1000 ms, and the answer is accepted but marked late. Changing one number can
// therefore change the expected verdicts.
const FaultCase FaultCases[] = {
    {"None", "", 1, 200, 100, {"odpověď"}},
    {"Silence", "silence", 1, 200, 100, {"bez odpovědi"}},
    {"BadCheck", "badcheck", 1, 200, 100, {"chybný kontrolní bajt"}},
    {"BadAddress", "badaddress", 1, 200, 100, {"cizí adresa"}},
    {"BadDelimiter", "baddelimiter", 1, 200, 100, {"chybný oddělovač"}},
    {"Truncated", "truncate", 1, 200, 100, {"neúplná odpověď"}},
    // The rest of the answer comes after the attempt has given up on it.
    {"GapsPastTheTimeout",
     "gaps:ms=60",
     1,
     200,
     300,
     {"neúplná odpověď, mezery mezi bajty", "nečekané bajty"}},
    {"GapsWithinIt", "gaps:ms=20", 1, 1000, 100, {"odpověď s mezerami mezi bajty"}},
    {"TrailingInTheAnswer", "trailing", 1, 200, 100, {"bajty navíc za odpovědí"}},
    {"Delay", "delay:ms=400", 1, 1000, 100, {"pozdní odpověď"}},
    {"DelayPastTheTimeout", "delay:ms=600", 1, 200, 700, {"bez odpovědi", "nečekané bajty"}},
    {"Late", "late:attempt=2", 2, 200, 100, {"bez odpovědi", "odpověď na opakovaný pokus"}},
    {"BadCheckThenAnswer",
     "badcheck:index=1",
     2,
     200,
     100,
     {"chybný kontrolní bajt", "výměna selhala: chybný kontrolní bajt v pokusu 1"}},
    {"Vanish", "vanish", 1, 200, 100, {"port zmizel"}},
};

class FaultVerdicts : public testing::TestWithParam<FaultCase>
{
};

// Sets up the fault and the link first, makes a single exchange, then lets the event loop run for
// a while before reading the verdicts. The exchange's own result is not looked at: only the
// recorder's rows count here.
TEST_P(FaultVerdicts, OfOneExchange)
{
    const FaultCase &c = GetParam();
    MonitorRig rig;
    // An empty string means an undisturbed line, so the rule parser is not called for it.
    if (*c.fault) {
        QString why;
        const auto rule = tk4sim::parseFaultRule(QString::fromLatin1(c.fault), &why);
        ASSERT_TRUE(rule) << why.toStdString();
        rig.sim.addFault(*rule);
    }
    rig.link.setAttempts(c.attempts);
    rig.link.setResponseTimeout(c.timeoutMs);
    rig.link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
    // Bytes that arrive after the exchange are delivered only while an event loop runs, which this
    // wait provides; without it the rows for unexpected bytes would be missing.
    waitMs(c.afterMs);
    // A burst of bytes that a loaded machine delivers with a pause in it may make two rows.
    QStringList verdicts = rig.verdicts();
    // std::unique drops only neighbouring repeats, so the order of different verdicts is still
    // checked.
    verdicts.erase(std::unique(verdicts.begin(), verdicts.end()), verdicts.end());
    EXPECT_EQ(verdicts, c.verdicts);
}

// The case name becomes part of the test name, so it must be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Sim, FaultVerdicts, testing::ValuesIn(FaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The rig hands the link a function that returns its device member, so a path assigned after
// construction still counts at the next open.
TEST(MonitoredLink, APortThatDoesNotOpen)
{
    MonitorRig rig;
    rig.device = QStringLiteral("/nonexistent/ttyTK4");
    rig.link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
    EXPECT_EQ(rig.verdicts(), QStringList{QStringLiteral("port nelze otevřít")});
    const tk4::LineEntry *e = rig.recorder.entry(0);
    // No byte went out, so the wire time is a dash, yet the row still carries a time of day.
    EXPECT_EQ(tk4::lineCellText(rig.recorder, *e, tk4::LineColumn::WireTime), QStringLiteral("—"));
    EXPECT_GT(e->atMs, 0);
}

// The callback runs inside showMessage, so it sees the recorder as it stands while the message is
// open. That proves the row and the failure count exist before the user is told, not merely after
// the exchange returns.
TEST(MonitoredLink, AFailedOpenIsRecordedWithItsTimeBeforeItsMessage)
{
    MonitorRig rig;
    rig.device = QStringLiteral("/nonexistent/ttyTK4");
    qint64 boxOpenedMs = 0;
    // Starting at -1 makes the checks fail if the callback never runs.
    qint64 rowsWhileOpen = -1;
    int failuresWhileOpen = -1;
    rig.feedback.whileOpen = [&] {
        boxOpenedMs = QDateTime::currentMSecsSinceEpoch();
        rowsWhileOpen = rig.recorder.endSerial() - rig.recorder.firstSerial();
        failuresWhileOpen = rig.recorder.counts().failedExchanges;
        // A row stamped only after the message closed would be about 400 ms later than boxOpenedMs
        // and fail the upper bound below.
        waitMs(400); // the user reads the message
    };
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    rig.link.exchange(tk4::Request::read(tk4::Command::ReadEEPROM, 1132, 4));
    ASSERT_EQ(rig.feedback.messages.size(), 1);
    EXPECT_EQ(rowsWhileOpen, 1);
    EXPECT_EQ(failuresWhileOpen, 1);
    const tk4::LineEntry *e = rig.recorder.entry(0);
    ASSERT_TRUE(e);
    EXPECT_GE(e->atMs, startMs);
    EXPECT_LE(e->atMs, boxOpenedMs); // not the time the message was closed
}

} // namespace
