// The configuration write of the program as it ships, on a network port whose server goes
// down the moment the transmitter answers "Stop" and is back while the message of the failed
// exchange is open: the window sends "Continue" (no "Reset": nothing was written) and says
// that the transmitter runs again.
#include "programrig.h"
#include "ser2netrig.h"

#include <gtest/gtest.h>

namespace {

class LostStopOnNetwork : public testing::TestWithParam<Ser2NetRig::Mode>
{
};

TEST_P(LostStopOnNetwork, IsFollowedByContinue)
{
    ProgramRig tool;
    // Calibration points of the worked example: the line through (4, 0) and (20, 16).
    for (auto [address, value] : {std::pair{36, 0.0f}, {40, 16.0f}, {44, 4.0f}, {48, 20.0f}})
        tool.sim.transmitter().setEepromFloat(address, value);
    Ser2NetRig server;
    const bool rfc2217 = GetParam() == Ser2NetRig::Mode::Rfc2217;
    const QString url =
        server.url(server.add(GetParam(), tool.sim.slavePath(),
                              rfc2217 ? QStringLiteral("9600n82") : QStringLiteral("2400o81")));
    ASSERT_TRUE(server.start());
    tk4::openToolSettings()->setValue(QStringLiteral("Devices/Com1"), url);
    bool killed = false;
    QObject::connect(&tool.sim, &tk4sim::PtySimulator::requestReceived, &tool.sim,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command == 115 && !killed) {
                             killed = true;
                             server.kill(); // before the transmitter's answer is written
                         }
                     });
    bool restarted = false;
    tool.dialogs.whileOpen = [&](const QString &) {
        if (killed && !restarted) {
            restarted = true;
            EXPECT_TRUE(server.start());
        }
    };
    tool.mainWindow.rangeStartEdit->setText("100");
    tool.mainWindow.rangeEndEdit->setText("2000");
    tool.mainWindow.sensorGroup->setItemIndex(1);
    tool.dialogs.answers = {true};
    tool.click(tool.mainWindow.writeConfigurationButton);

    ASSERT_TRUE(restarted);
    const QStringList r = tool.requests();
    ASSERT_GE(r.size(), 3);
    EXPECT_EQ(r.mid(0, 2), (QStringList{"113/36", "115/-1"}));
    // Stale bytes of the lost answer may spoil the first attempt of "Continue": still only it.
    EXPECT_EQ(r.mid(2), QStringList(r.size() - 2, "116/-1")) << "the log ends in Continue";
    EXPECT_FALSE(tool.sim.transmitter().isStopped());
    EXPECT_EQ(tool.dialogs.messages.size(), 2) << tool.dialogs.messages.join('|').toStdString();
    if (!tool.dialogs.messages.isEmpty()) {
        EXPECT_EQ(tool.dialogs.messages.last(),
                  "Převodník na Stop neodpověděl; Continue přijal a měří dál. Nic nebylo "
                  "zapsáno. Zápis konfigurace je třeba zopakovat.");
    }
    EXPECT_TRUE(tool.allLocked(false));
}

INSTANTIATE_TEST_SUITE_P(Ports, LostStopOnNetwork,
                         testing::Values(Ser2NetRig::Mode::RawTcp, Ser2NetRig::Mode::Rfc2217),
                         [](const auto &info) {
                             return info.param == Ser2NetRig::Mode::Rfc2217 ? "Rfc2217" : "Raw";
                         });

} // namespace
