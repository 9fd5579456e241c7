// Network port names: what is taken, how it is spelled, and what is refused with which words.
#include "networkaddress.h"
#include "portmapping.h"

#include <gtest/gtest.h>

namespace {

using Mode = tk4::NetworkPortAddress::Mode;

TEST(NetworkName, WellFormedNames)
{
    struct Case
    {
        const char *name;
        Mode mode;
        // The host as the parser hands it out: the brackets of an IPv6 address are gone, but case
        // and zero groups stay as typed, so "[FE80::1]" gives "FE80::1".
        const char *host;
        int port;
        // What name() must give back. Different inputs for one address meet here: "[0::1]" and
        // "[0:0:0:0:0:0:0:1]" both come out as "[::1]".
        const char *spelled;
    } cases[] = {
        {"tcp://127.0.0.1:2000", Mode::RawTcp, "127.0.0.1", 2000, "tcp://127.0.0.1:2000"},
        {"rfc2217://plant-box.local:2217", Mode::Rfc2217, "plant-box.local", 2217,
         "rfc2217://plant-box.local:2217"},
        {"RFC2217://Box_3:1", Mode::Rfc2217, "Box_3", 1, "rfc2217://box_3:1"},
        {"tcp://[::1]:65535", Mode::RawTcp, "::1", 65535, "tcp://[::1]:65535"},
        {"rfc2217://[fe80::1:2]:4001", Mode::Rfc2217, "fe80::1:2", 4001,
         "rfc2217://[fe80::1:2]:4001"},
        // One address, one spelling: compressed, in lower case, IPv4 mapped into IPv6 as IPv4.
        {"tcp://[0::1]:2001", Mode::RawTcp, "0::1", 2001, "tcp://[::1]:2001"},
        {"rfc2217://[FE80::1]:2217", Mode::Rfc2217, "FE80::1", 2217, "rfc2217://[fe80::1]:2217"},
        {"tcp://[0:0:0:0:0:0:0:1]:7", Mode::RawTcp, "0:0:0:0:0:0:0:1", 7, "tcp://[::1]:7"},
        {"tcp://[::FFFF:127.0.0.1]:7", Mode::RawTcp, "::FFFF:127.0.0.1", 7, "tcp://127.0.0.1:7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(tk4::isNetworkPortName(QString::fromLatin1(c.name)));
        const auto a = tk4::parseNetworkPortName(QString::fromLatin1(c.name));
        // The checks below dereference the result, so an empty one has to end the test here; the
        // rows after it are then not run.
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->mode, c.mode);
        EXPECT_EQ(a->host, QString::fromLatin1(c.host));
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->name(), QString::fromLatin1(c.spelled));
    }
}

// A malformed name must fail in the same way through three doors: the parser, the port window's
// check and the storing of a choice. The Czech text of the parser is the reference for the other
// two.
TEST(NetworkName, MalformedNamesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char *name;
        // Only a fragment is compared, so the wording around it may change without breaking the
        // row.
        const char *czech;   // a part of the Czech message
        const char *english; // a part of the English one
    } cases[] = {
        {"tcp://127.0.0.1", "chybí číslo portu", "port number (:PORT) is missing"},
        {"tcp://127.0.0.1:", "chybí číslo portu", "is missing"},
        {"rfc2217://host:0", "musí být od 1 do 65535", "must be 1 to 65535"},
        {"rfc2217://host:65536", "musí být od 1 do 65535", "must be 1 to 65535"},
        {"rfc2217://host:99999999999", "musí být od 1 do 65535", "must be 1 to 65535"},
        {"tcp://host:12a", "musí být od 1 do 65535", "must be 1 to 65535"},
        {"tcp://host:2000/ttyS0", "nesmí nic být", "nothing may follow"},
        {"tcp://host:2000/", "nesmí nic být", "nothing may follow"},
        {"tcp://host:2000?x=1", "nesmí nic být", "nothing may follow"},
        {"tcp://ho st:2000", "obsahuje mezeru", "contains a blank"},
        {"tcp://host: 2000", "obsahuje mezeru", "contains a blank"},
        {"socket://host:2000", "neznámý druh", "unknown kind"},
        {"telnet://host:2000", "neznámý druh", "unknown kind"},
        {"tcp://:2000", "chybí počítač", "host"},
        {"tcp://user@host:2000", "jméno uživatele", "no user name"},
        {"tcp://::1:2000", "hranatých závorkách", "in brackets"},
        {"tcp://[::1:2000", "uzavírací závorku", "closing ]"},
        {"tcp://[nohost]:2000", "není adresa IPv6", "no IPv6 address"},
        {"tcp://host!:2000", "není název počítače", "neither a host name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_TRUE(tk4::isNetworkPortName(name));
        QString cs;
        QString en;
        EXPECT_FALSE(tk4::parseNetworkPortName(name, &cs, &en).has_value());
        // The expected text has to be decoded as UTF-8. Read as Latin-1, each accented Czech
        // letter would become two characters and the fragment would not be found.
        EXPECT_TRUE(cs.contains(QString::fromUtf8(c.czech))) << cs.toStdString();
        EXPECT_TRUE(en.contains(QString::fromUtf8(c.english))) << en.toStdString();
        // The port window's check gives the same reason; nothing is stored.
        EXPECT_EQ(tk4::serialDeviceProblem(name), cs);
        QString error;
        // Choices are counted from 0 here and from 1 in the settings, so choice 0 is the key
        // Devices/Com1 looked for after the loop.
        EXPECT_FALSE(tk4::storePortDevice(0, name, &error));
        EXPECT_EQ(error, cs);
    }
    // Checked once for all rows, since a single stored name would leave the key behind. It relies
    // on the key being absent when the test starts.
    EXPECT_FALSE(tk4::openToolSettings()->contains(QStringLiteral("Devices/Com1")));
}

TEST(NetworkName, ASlashTooFewGetsAHint)
{
    struct Case
    {
        const char *name;
        // The name suggested to the user, with its scheme in lower case even where "RFC2217" was
        // typed.
        const char *meant;
    } cases[] = {
        {"rfc2217:/box:2217", "rfc2217://box:2217"},
        {"RFC2217:/box:2217", "rfc2217://box:2217"},
        {"tcp:box:2001", "tcp://box:2001"},
        {"tcp:\\\\box:2001", "tcp://box:2001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_FALSE(tk4::isNetworkPortName(name));
        QString cs;
        QString en;
        ASSERT_TRUE(tk4::isMistypedNetworkPortName(name, &cs, &en));
        const QString scheme = name.section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(cs.toStdString(), QStringLiteral("„%1“: za „%2:“ patří dvě lomítka: %3.")
                                        .arg(name, scheme, QLatin1String(c.meant))
                                        .toStdString());
        EXPECT_EQ(en.toStdString(), QStringLiteral("\"%1\": \"%2:\" takes two slashes: %3")
                                        .arg(name, scheme, QLatin1String(c.meant))
                                        .toStdString());
        // The port window says so instead of asking for a full path; nothing is stored.
        EXPECT_EQ(tk4::serialDeviceProblem(name), cs);
        EXPECT_FALSE(tk4::storePortDevice(0, name));
    }
    // None of these may get the hint: a plain path, a name already correct, a scheme that merely
    // begins like a known one, and a path with "tcp:/" further in.
    for (const char *other : {"/dev/ttyUSB0", "tcp://box:1", "tcpx:/box:1", "/tmp/tcp:/x"})
        EXPECT_FALSE(tk4::isMistypedNetworkPortName(QString::fromLatin1(other))) << other;
}

TEST(NetworkName, PathsAreNoNetworkNames)
{
    // A scheme followed by "://" has to open the name. "://host:1" lacks the scheme, "tcp:/host:1"
    // lacks a slash, and "/tmp/tcp:/x" has its colon inside a path.
    for (const char *path : {"/dev/ttyUSB0", "COM3", "/tmp/tcp:/x", "://host:1", "tcp:/host:1"})
        EXPECT_FALSE(tk4::isNetworkPortName(QString::fromLatin1(path))) << path;
}

TEST(NetworkName, AChoiceKeepsANetworkPort)
{
    QString error;
    ASSERT_TRUE(tk4::storePortDevice(2, QStringLiteral("rfc2217://[::1]:2217"), &error))
        << error.toStdString();
    EXPECT_EQ(tk4::portDevice(2), QStringLiteral("rfc2217://[::1]:2217"));
    // The raw key is read as well as portDevice(), so that the stored form is held and not just
    // what the accessor makes of it.
    EXPECT_EQ(tk4::openToolSettings()->value(QStringLiteral("Devices/Com3")).toString(),
              QStringLiteral("rfc2217://[::1]:2217"));
    // The settings outlive this test, so the entry is taken out again for whatever reads them
    // next.
    tk4::openToolSettings()->remove(QStringLiteral("Devices/Com3"));
}

} // namespace
