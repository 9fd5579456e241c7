// tk4ctl log on a logbook longer than a page: the table comes a page at a time, newest first,
// its columns in line from the first row to the last, the widest value being on the last page;
// and the transmitter's name in any case.
#include "logbookfill.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace tk4::logbook;

TEST(CtlLog, ALongTableComesAPageAtATimeInStraightColumns)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("data/QD/TK4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        StoreStatus status;
        auto store = LogStore::openSqlite(folder + QStringLiteral("/logbook.sqlite"), &status);
        ASSERT_TRUE(store);
        fillLogbook(*store, 2500);
        Entry oldest = Entry::create(QStringLiteral("Zápis poznámky"));
        oldest.time = QDateTime::fromSecsSinceEpoch(1767225600 - 3600).toOffsetFromUtc(3600);
        oldest.transmitter = QStringLiteral("Kotelna s velmi dlouhým jménem");
        oldest.outcome = Outcome::Done;
        ASSERT_TRUE(store->put(oldest, Delivery::Kept, &status));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    auto log = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TK4CTL_PROGRAM), QStringList{QStringLiteral("log")} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QString::fromUtf8(p.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // The transmitter in any case: TK4-3 is i = 3, 13, ..., 2493.
    EXPECT_EQ(
        log({QStringLiteral("--json"), QStringLiteral("--transmitter"), QStringLiteral("tk4-3")})
            .size(),
        250);
    const QStringList lines = log({});
    ASSERT_EQ(lines.size(), 1 + 2501);
    const qsizetype column = lines[0].indexOf(QStringLiteral("operation"));
    ASSERT_GT(column, 0);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2026-01-02T18:39:00.000+01:00"))) // i = 2499
        << lines[1].toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Kotelna s velmi dlouhým jménem")));
    for (qsizetype i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].indexOf(QStringLiteral("Zápis "), 29), column) << i;
}
