// tk4ctl on network ports: four ser2net ports at once (two raw, two RFC 2217), mixed with a
// local one, and a malformed URL refused before anything is sent.
#include "ctlrun.h"
#include "ser2netrig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> requestFrames(const tk4sim::PtySimulator &sim)
{
    QList<QByteArray> out;
    for (const auto &e : sim.requestLog())
        out << e.frame;
    return out;
}

TEST(NetworkCtl, FourNetworkPortsAndALocalOneAtOnce)
{
    QTemporaryDir settings; // tk4ctl's own settings stay out of the user's
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    std::vector<std::unique_ptr<tk4sim::PtySimulator>> sims;
    Ser2NetRig server;
    QStringList urls;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(startSim());
        const auto mode = i % 2 ? Ser2NetRig::Mode::Rfc2217 : Ser2NetRig::Mode::RawTcp;
        urls << server.url(
            server.add(mode, sims.back()->slavePath(),
                       i % 2 ? QStringLiteral("9600n82") : QStringLiteral("2400o81")));
    }
    ASSERT_TRUE(server.start());
    auto local = startSim();
    const CtlResult r = runCtl({"--json", "-p", urls.mid(0, 2).join(','), "-p", urls[2], "-p",
                                urls[3], "-p", local->linkPath(), "read"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.objects().size(), 5) << r.out.constData();
    for (const QString &p : urls + QStringList{local->linkPath()}) {
        const QJsonObject o = r.objectOf(p);
        EXPECT_TRUE(o.value("ok").toBool()) << p.toStdString();
        EXPECT_NEAR(o.value("conductivity_us").toDouble(), 1000.5556, 1e-3) << p.toStdString();
    }
    for (const auto &sim : sims)
        EXPECT_EQ(requestFrames(*sim), requestFrames(*local));

    // A server port that is not there: the cause in English below the link's message.
    const QString nobody = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2NetRig::freePort());
    const CtlResult refused = runCtl({"--json", "-p", nobody, "read"});
    EXPECT_EQ(refused.exitCode, 1);
    const QJsonObject o = refused.objectOf(nobody);
    EXPECT_EQ(o.value("error").toString(), "open_failed");
    EXPECT_TRUE(o.value("message").toString().endsWith(
        "\nThe server 127.0.0.1 refused the connection on port " + nobody.section(':', -1) +
        " (is ser2net running there with this port?)."))
        << o.value("message").toString().toStdString();
}

TEST(NetworkCtl, AMalformedUrlIsAUsageError)
{
    auto sim = startSim();
    const CtlResult r = runCtl({"-p", sim->linkPath() + ",rfc2217://box:2217/ttyS0", "read"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("nothing may follow the port number")) << r.err.constData();
    EXPECT_TRUE(sim->requestLog().isEmpty());

    const CtlResult slash = runCtl({"-p", "rfc2217:/box:2217", "read"});
    EXPECT_EQ(slash.exitCode, 2);
    EXPECT_TRUE(slash.err.contains("\"rfc2217:\" takes two slashes: rfc2217://box:2217"))
        << slash.err.constData();
}

TEST(NetworkCtl, OneServerPortUnderTwoNamesIsAUsageError)
{
    // Under both schemes, in two spellings of one address, and as a name and the address it
    // resolves to.
    const QList<QStringList> pairs = {
        {"tcp://127.0.0.1:2001", "RFC2217://127.0.0.1:2001"},
        {"tcp://127.0.0.1:21001", "tcp://LOCALHOST:21001"},
        {"tcp://[::1]:21001", "rfc2217://[0::1]:21001"},
        {"rfc2217://[FE80::1]:21001", "rfc2217://[fe80::1]:21001"},
        {"tcp://[::ffff:127.0.0.1]:21001", "tcp://127.0.0.1:21001"},
    };
    for (const QStringList &pair : pairs) {
        SCOPED_TRACE(pair.join(' ').toStdString());
        const CtlResult r = runCtl({"-p", pair[0], "-p", pair[1], "read"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("is given twice")) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Another address behind the name, or another port, is another server port.
    const quint16 nobody = Ser2NetRig::freePort();
    const QString a = QStringLiteral("tcp://127.0.0.2:%1").arg(nobody);
    const QString b = QStringLiteral("tcp://localhost:%1").arg(nobody);
    const CtlResult two = runCtl({"--json", "-p", a + "," + b, "read"});
    EXPECT_EQ(two.exitCode, 1) << two.err.constData();
    EXPECT_EQ(two.objects().size(), 2) << two.out.constData();
}

} // namespace
