// What `tk4ctl set` sends is what the window sends for the same setting: the request frames
// that one simulator logs for the command line, against those that a second, identical
// simulator logs for the same function of the transmitter called here with the values the
// window's entries keep (microsiemens typed, the single divided by the single 1,000,000).
#include "comparator.h"
#include "configuration.h"
#include "ctlrun.h"
#include "devicelink.h"
#include "liquidcoefficient.h"
#include "measuredvalues.h"
#include "polarization.h"
#include "probeconstant.h"
#include "qtserialportdriver.h"
#include "scripteddialogs.h"
#include "usernote.h"
#include "zerocalibration.h"
#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace tk4;

// The feedback of the window's functions, every question answered Yes.
class YesFeedback : public OperationFeedback
{
public:
    void showMessage(const QString &text) override { dialogs.showMessage(text); }
    bool confirm(const QString &text) override { return dialogs.confirm(text); }
    // Progress sends nothing, so it has no part in the comparison.
    void setProgress(int) override {}
    // The test hands this same object to the DeviceLink, so messages from the link and from the
    // window's functions end up in one list, and a single check covers both.
    ScriptedDialogs dialogs;
    YesFeedback() { dialogs.defaultAnswer = true; }
};

// Whole frames in the order they arrived, so comparing two lists checks the bytes, the number and
// the order of the requests.
QList<QByteArray> frames(const tk4sim::PtySimulator &sim)
{
    QList<QByteArray> out;
    for (const auto &e : sim.requestLog())
        out << e.frame;
    return out;
}

struct WireCase
{
    QStringList args; // after "set"
    // Called with a link to the second simulator; it must make the same change as args.
    std::function<void(DeviceLink &, OperationFeedback &)> window;
};

TEST(Wire, SetSendsWhatTheWindowSends)
{
    clearToolSettings();
    constexpr float Micro = 1000000.0f;
    const WireCase cases[] = {
        {{"range", "100", "2000", "--compensation", "off", "--sensor", "Pt100"},
         [](DeviceLink &l, OperationFeedback &f) {
             writeConfiguration(l, f, {100.0f / Micro, 2000.0f / Micro, true, 1});
         }},
        {{"range", "0.5", "1e4", "--compensation", "on", "--sensor", "Ni5000(6180)"},
         [](DeviceLink &l, OperationFeedback &f) {
             writeConfiguration(l, f, {0.5f / Micro, 10000.0f / Micro, false, 4});
         }},
        {{"probe-constant", "1.25"},
         [](DeviceLink &l, OperationFeedback &f) { writeProbeConstant(l, f, 1.25f); }},
        {{"coefficient", "-0.5"},
         [](DeviceLink &l, OperationFeedback &f) { writeLiquidCoefficient(l, f, -0.5f); }},
        {{"comparator", "1500.5", "1400", "5", "255"},
         [](DeviceLink &l, OperationFeedback &f) {
             writeComparator(l, f, {true, 1500.5f / Micro, 1400.0f / Micro, 5, 255});
         }},
        {{"comparator", "off"},
         [](DeviceLink &l, OperationFeedback &f) {
             writeComparator(l, f, {false, 0, 0, 0, 0});
         }},
        {{"zero-calibration", "0.25"},
         [](DeviceLink &l, OperationFeedback &f) { storeZeroCalibration(l, f, 0.25f / Micro); }},
        {{"zero-calibration", "measure"},
         [](DeviceLink &l, OperationFeedback &f) {
             // "Spustit kalibraci", then "Uložit hodnoty" with the value measured.
             const ZeroCalibrationReading z = measureZeroCalibration(l, f);
             ASSERT_TRUE(z.valueS);
             storeZeroCalibration(l, f, *z.valueS);
         }},
        {{"zero-calibration", "clear"},
         [](DeviceLink &l, OperationFeedback &f) { clearZeroCalibration(l, f); }},
        {{"polarization", "on"},
         [](DeviceLink &l, OperationFeedback &f) { writePolarization(l, f, true); }},
        {{"polarization", "off"},
         [](DeviceLink &l, OperationFeedback &f) { writePolarization(l, f, false); }},
        {{"note", QString::fromUtf8("Měření č. 7")},
         [](DeviceLink &l, OperationFeedback &f) {
             writeNote(l, f, QString::fromUtf8("Měření č. 7"));
         }},
    };
    QSet<QString> readBefore;
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The write alone (--no-read-before), and with the reads before it for the logbook.
        auto ctlSim = startSim();
        const CtlResult r = runCtl(
            QStringList{"--json", "-y", "-p", ctlSim->linkPath(), "--no-read-before", "set"} +
            c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
        // The reads before: once for each of a few settings (the rest is the same code).
        const bool withReads =
            !readBefore.contains(c.args.first()) &&
            QStringList({"range", "probe-constant", "comparator", "note"}).contains(c.args.first());
        readBefore.insert(c.args.first());
        auto readingSim = startSim();
        if (withReads) {
            const CtlResult withRead =
                runCtl(QStringList{"--json", "-y", "-p", readingSim->linkPath(), "set"} + c.args);
            EXPECT_EQ(withRead.exitCode, 0) << withRead.out.constData() << withRead.err.constData();
        }

        auto windowSim = startSim();
        QtSerialPortDriver port;
        YesFeedback feedback;
        DeviceLink link(&port, &feedback.dialogs);
        const QString device = windowSim->linkPath();
        link.setDevice([device] { return device; });
        c.window(link, feedback);
        port.close();
        EXPECT_TRUE(feedback.dialogs.messages.isEmpty())
            << feedback.dialogs.messages.join('|').toStdString();

        EXPECT_FALSE(frames(*ctlSim).isEmpty());
        EXPECT_EQ(frames(*ctlSim), frames(*windowSim));
        if (!withReads)
            continue;
        // Only reads (ReadRAM 111, ReadEEPROM 113) come before the same write.
        const auto read = frames(*readingSim);
        const auto write = frames(*windowSim);
        ASSERT_GT(read.size(), write.size());
        EXPECT_EQ(read.mid(read.size() - write.size()), write);
        const auto log = readingSim->requestLog();
        for (qsizetype i = 0; i < read.size() - write.size(); ++i)
            EXPECT_TRUE(log[i].command == 111 || log[i].command == 113) << int(log[i].command);
    }
}

} // namespace
