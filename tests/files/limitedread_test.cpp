// Reading a file by a size limit from sources whose size says nothing: a device without end
// (/dev/zero) and a pipe whose writer keeps writing are refused after the limit plus one
// byte, in the window's loader and in tk4ctl, instead of growing until the process dies.
#include "configjson.h"
#include "ctlrun.h"
#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A named pipe with a writer that writes until the reader goes (SIGPIPE).
class EndlessPipe
{
public:
    EndlessPipe()
    {
        path = dir.filePath(QStringLiteral("endless.json"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        writer.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec yes '{\"format\": 1}' > \"$1\""),
                      QStringLiteral("sh"), path});
        EXPECT_TRUE(writer.waitForStarted(5000));
    }
    ~EndlessPipe()
    {
        if (writer.state() != QProcess::NotRunning && !writer.waitForFinished(5000)) {
            ADD_FAILURE() << "the pipe's writer did not end with its reader";
            writer.kill(); // our own child, by its handle
            writer.waitForFinished(5000);
        }
    }

    QTemporaryDir dir;
    QString path;
    QProcess writer;
};
#endif

QString tooLarge(const QString &path)
{
    return QStringLiteral("Soubor „%1“ je příliš velký na soubor konfigurace.")
        .arg(QDir::toNativeSeparators(path));
}

TEST(LimitedRead, TakesTheLimitAndRefusesOneByteMore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    for (const qint64 size :
         {qint64(0), tk4::ConfigurationFileLimit, tk4::ConfigurationFileLimit + 1}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(QByteArray(size, ' ')), size);
        f.close();
        const tk4::LimitedRead read = tk4::readFileUpTo(path, tk4::ConfigurationFileLimit);
        EXPECT_EQ(read.ok(), size <= tk4::ConfigurationFileLimit) << size;
        EXPECT_EQ(read.tooLarge, size > tk4::ConfigurationFileLimit) << size;
        EXPECT_EQ(read.bytes.size(), size) << size;
    }
    const tk4::LimitedRead missing = tk4::readFileUpTo(dir.filePath("none"), 10);
    EXPECT_TRUE(missing.openFailed);
    EXPECT_FALSE(missing.ok());
}

#ifdef Q_OS_UNIX
TEST(LimitedRead, ConfigurationLoaderRefusesSourcesWithoutEnd)
{
    const QString zero = QStringLiteral("/dev/zero");
    EXPECT_EQ(tk4::loadConfigurationFile(zero).error, tooLarge(zero));
    EndlessPipe pipe;
    EXPECT_EQ(tk4::loadConfigurationFile(pipe.path).error, tooLarge(pipe.path));
}

TEST(LimitedRead, Tk4ctlRefusesSourcesWithoutEndAndSendsNothing)
{
    tk4sim::PtySimulator sim;
    sim.setPaced(false);
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    EndlessPipe pipe;
    for (const QString &path : {QStringLiteral("/dev/zero"), pipe.path}) {
        const CtlResult r = runCtl({"-p", sim.linkPath(), "compare", path}, 30000);
        EXPECT_EQ(r.exitCode, 2) << path.toStdString();
        EXPECT_EQ(r.errLines(),
                  QStringList{QStringLiteral("tk4ctl: %1: %2").arg(path, tooLarge(path))});
    }
    EXPECT_TRUE(sim.requestLog().isEmpty());
}
#endif

} // namespace
