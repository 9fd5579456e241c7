// tk4ctl's configuration write on a network port whose server goes down the moment the
// transmitter answers "Stop" and comes back 3 s later: the answer never arrives, so the
// transmitter may be stopped; tk4ctl sends "Continue" (no "Reset": nothing was written), again
// once the server is back (started when tk4ctl says it tries again), and says so.
#include "ctlrun.h"
#include "ser2netrig.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LostStopCtl : public testing::TestWithParam<Ser2NetRig::Mode>
{
};

// Starts `server` again once `ctl` says on stderr that it sends "Continue" again.
void restartOnRetry(QProcess &ctl, Ser2NetRig &server)
{
    QObject::connect(&ctl, &QProcess::readyReadStandardError, &ctl, [&ctl, &server] {
        ctl.setReadChannel(QProcess::StandardError);
        if (!server.isRunning() && ctl.peek(1 << 16).contains("Sending Continue again")) {
            EXPECT_TRUE(server.start());
        }
    });
}

TEST_P(LostStopCtl, ContinueGoesOutOnceTheServerIsBack)
{
    // tk4ctl's own settings and service logbook stay out of the user's.
    QTemporaryDir home;
    const QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
        data.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);
    });
    auto sim = startSim();
    Ser2NetRig server;
    const bool rfc2217 = GetParam() == Ser2NetRig::Mode::Rfc2217;
    const QString url =
        server.url(server.add(GetParam(), sim->slavePath(),
                              rfc2217 ? QStringLiteral("9600n82") : QStringLiteral("2400o81")));
    ASSERT_TRUE(server.start());
    bool killed = false;
    QObject::connect(sim.get(), &tk4sim::PtySimulator::requestReceived,
                     [&](const tk4sim::RequestLogEntry &e) {
                         if (e.command != 115 || killed)
                             return;
                         killed = true;
                         server.kill(); // before the transmitter's answer is written
                     });
    // Back once tk4ctl has said that it sends "Continue" again (its own "Continue" failed).
    // The write alone: what is read before it for the logbook is no part of this case.
    const CtlResult r = runCtl({"--json", "-p", url, "-y", "--no-read-before", "set", "range",
                                "100", "3000", "--compensation", "on", "--sensor", "Pt100"},
                               60000, [&](QProcess &p) { restartOnRetry(p, server); });
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    ASSERT_TRUE(killed);
    const QJsonObject o = r.objectOf(url);
    EXPECT_EQ(o.value("step").toString(), "Stop");
    EXPECT_TRUE(o.value("resumed").toBool()) << r.out.constData();
    EXPECT_TRUE(o.value("message").toString().endsWith(
        "\nPřevodník mohl zůstat zastaven: na Stop neodpověděl a Continue se nepodařilo poslat. "
        "Nic nebylo zapsáno. Zápis konfigurace je třeba zopakovat."))
        << o.value("message").toString().toStdString();
    const QString prefix = "tk4ctl: " + url + ": ";
    EXPECT_EQ(r.errLines(),
              (QStringList{prefix + "the transmitter did not answer Stop and may be stopped; "
                                    "nothing was written, the configuration write must be "
                                    "repeated. Sending Continue again for up to 10 s",
                           prefix + "Continue went out: the transmitter runs again; repeat the "
                                    "configuration write"}));
    // "Continue" once it could reach the transmitter (a second attempt of it, should a stale
    // byte of the lost answer spoil the first, is still "Continue"), and nothing else.
    const QList<int> commands = loggedCommands(*sim);
    ASSERT_GE(commands.size(), 3);
    EXPECT_EQ(commands.mid(0, 2), (QList<int>{113, 115}));
    EXPECT_EQ(commands.mid(2), QList<int>(commands.size() - 2, 116)) << "the log ends in Continue";
    EXPECT_FALSE(sim->transmitter().isStopped());
}

INSTANTIATE_TEST_SUITE_P(Ports, LostStopCtl,
                         testing::Values(Ser2NetRig::Mode::RawTcp, Ser2NetRig::Mode::Rfc2217),
                         [](const auto &info) {
                             return info.param == Ser2NetRig::Mode::Rfc2217 ? "Rfc2217" : "Raw";
                         });

} // namespace
