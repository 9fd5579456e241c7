// "Find the transmitter" against simulated transmitters on pseudo-terminals: one read on
// every port at once, judged per port, in about one time-out in all.
#include "ptysimulator.h"
#include "simrig.h"
#include "transmitterscan.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

namespace {

using Outcome = tk4::ScanResult::Outcome;

// "ReadEEPROM" 512, 20: preamble, delimiter 82, the address, command 113 (71), byte count 3,
// address 02 00, count 14 (20); check byte 82^3A^BD^EF^B1^34^71^03^02^00^14 = 0B. (fromHex
// skips the blanks.)
const QByteArray NoteRequest = QByteArray::fromHex("FFFFFFFFFFFF 82 3ABDEFB134 71 03 020014 0B");

// "Nádrž 3 – linka B" in Windows-1250, filled with blanks to 20 bytes.
const QByteArray NoteBytes =
    QByteArray::fromHex("4E E1 64 72 9E 20 33 20 96 20 6C 69 6E 6B 61 20 42 20 20 20");

class Scan : public testing::Test
{
protected:
    tk4sim::PtySimulator &addSim(bool paced = true)
    {
        sims.push_back(std::make_unique<tk4sim::PtySimulator>());
        tk4sim::PtySimulator &sim = *sims.back();
        sim.setPaced(paced);
        sim.transmitter().setNoiseEnabled(false);
        EXPECT_TRUE(sim.start()) << sim.errorString().toStdString();
        for (int i = 0; i < NoteBytes.size(); ++i)
            sim.transmitter().setEeprom(512 + i, quint8(NoteBytes[i]));
        return sim;
    }

    // Runs the scan to its end; the time from start() to finished().
    qint64 run(const QStringList &devices)
    {
        QSignalSpy done(&scan, &tk4::TransmitterScan::finished);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(scan.start(devices));
        EXPECT_TRUE(done.wait(10000));
        return clock.elapsed();
    }

    std::vector<std::unique_ptr<tk4sim::PtySimulator>> sims;
    tk4::TransmitterScan scan;
};

TEST_F(Scan, FourPortsTakeAboutOneTimeOut)
{
    auto &answering = addSim();
    auto &silent1 = addSim();
    auto &silent2 = addSim();
    silent1.addFault(makeFault(tk4sim::FaultKind::Silence));
    silent2.addFault(makeFault(tk4sim::FaultKind::Silence));
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyUSB7");

    const qint64 ms = run({silent1.linkPath(), answering.linkPath(), missing, silent2.linkPath()});
    std::cout << "scan of 4 ports: " << ms << " ms; one port's deadline "
              << tk4::TransmitterScan::portDeadlineMs() << " ms (time-out "
              << tk4::TransmitterScan::AnswerTimeoutMs << " ms)\n";

    const QList<tk4::ScanResult> r = scan.results();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].outcome, Outcome::NoAnswer);
    EXPECT_EQ(r[1].outcome, Outcome::Answered);
    EXPECT_EQ(r[1].note, NoteBytes);
    EXPECT_EQ(r[2].outcome, Outcome::CannotOpen);
    EXPECT_EQ(r[2].failure, tk4::OpenFailure::NotFound);
    EXPECT_TRUE(r[2].detail.contains(missing)) << r[2].detail.toStdString();
    EXPECT_EQ(r[3].outcome, Outcome::NoAnswer);
    EXPECT_EQ(r[1].device, answering.linkPath());

    // The silent ones waited out the time-out, side by side rather than one after another.
    EXPECT_GE(ms, tk4::TransmitterScan::AnswerTimeoutMs);
    EXPECT_LT(ms, 2 * tk4::TransmitterScan::portDeadlineMs());
    EXPECT_LT(r[1].elapsedMs, r[0].elapsedMs); // the answer did not wait for the others

    // One harmless read each, one attempt, nothing written.
    for (auto *sim : {&answering, &silent1, &silent2}) {
        ASSERT_EQ(sim->requestLog().size(), 1);
        EXPECT_EQ(sim->requestLog()[0].frame, NoteRequest);
    }
    EXPECT_FALSE(scan.isRunning());
}

TEST_F(Scan, WrongAnswersAreToldApart)
{
    struct Case
    {
        tk4sim::FaultKind fault;
        const char *detail;
    };
    const Case cases[] = {
        {tk4sim::FaultKind::BadCheck, "chybný kontrolní bajt"},
        {tk4sim::FaultKind::BadAddress, "odpověď nese jinou adresu"},
        {tk4sim::FaultKind::BadDelimiter, "neodpovídá jako TK4 (jiný začátek rámce)"},
        {tk4sim::FaultKind::Truncated, "neúplná odpověď"},
    };
    QStringList devices;
    for (const Case &c : cases) {
        auto &sim = addSim(false);
        sim.addFault(makeFault(c.fault));
        devices << sim.linkPath();
    }
    run(devices);
    const QList<tk4::ScanResult> r = scan.results();
    ASSERT_EQ(r.size(), int(std::size(cases)));
    for (int i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].outcome, Outcome::BadAnswer) << i;
        EXPECT_EQ(r[i].detail, QString::fromUtf8(cases[i].detail)) << i;
        EXPECT_TRUE(r[i].note.isEmpty()) << i;
    }
}

TEST_F(Scan, AdapterPulledOutDuringTheScanFailsAloneAndTheOthersFinish)
{
    auto &pulled = addSim(false);
    auto &answering = addSim();
    auto &silent = addSim();
    pulled.addFault(makeFault(tk4sim::FaultKind::Vanish));
    silent.addFault(makeFault(tk4sim::FaultKind::Silence));

    run({pulled.linkPath(), answering.linkPath(), silent.linkPath()});
    const QList<tk4::ScanResult> r = scan.results();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].outcome, Outcome::Lost);
    EXPECT_FALSE(r[0].detail.isEmpty());
    EXPECT_LT(r[0].elapsedMs, tk4::TransmitterScan::AnswerTimeoutMs); // not left to time out
    EXPECT_EQ(r[1].outcome, Outcome::Answered);
    EXPECT_EQ(r[2].outcome, Outcome::NoAnswer);
}

TEST_F(Scan, ResultsComeOnlyFromTheEventLoopAndOneScanRunsAtATime)
{
    QTemporaryDir dir;
    QSignalSpy port(&scan, &tk4::TransmitterScan::portFinished);
    ASSERT_TRUE(scan.start({dir.filePath("a"), dir.filePath("b")}));
    EXPECT_TRUE(scan.isRunning());
    EXPECT_EQ(port.count(), 0); // even a port that cannot open reports later
    EXPECT_FALSE(scan.start({dir.filePath("c")}));
    EXPECT_FALSE(scan.start({}));
    QSignalSpy done(&scan, &tk4::TransmitterScan::finished);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(port.count(), 2);
    EXPECT_FALSE(scan.start({}));

    // A second scan after the first, from inside the first one's signal.
    auto &sim = addSim(false);
    QObject::connect(
        &scan, &tk4::TransmitterScan::finished, &scan, [&] { scan.start({sim.linkPath()}); },
        Qt::SingleShotConnection);
    ASSERT_TRUE(scan.start({dir.filePath("d")}));
    ASSERT_TRUE(done.wait(5000));
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(scan.results().size(), 1);
    EXPECT_EQ(scan.results()[0].outcome, Outcome::Answered);
}

} // namespace
