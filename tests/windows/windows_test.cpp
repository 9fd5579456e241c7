// What the tool does differently on Windows: the port choice in the registry, COMk as the
// device of choice k, files in folders with spaces and non-ASCII names given with
// backslashes, CSV lines ending in CR LF, the data folder in the user's profile.
#include "csvformat.h"
#include "fileio.h"
#include "logbook.h"
#include "logexport.h"
#include "portmapping.h"
#include "settingsreport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

#ifdef Q_OS_WIN
// The key the original program used, read without the tool's own helper.
QVariant registryComPort()
{
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\QD\\TK4"),
                     QSettings::NativeFormat)
        .value(QStringLiteral("ComPort"));
}

TEST(WindowsPortChoice, KeptInTheRegistryAsTheOriginalKeptIt)
{
    const auto settings = tk4::openToolSettings();
    settings->setValue(QStringLiteral("ComPort"), QStringLiteral("Com4"));
    settings->sync();
    EXPECT_EQ(registryComPort(), QVariant(QStringLiteral("Com4")));
    const tk4::StoredPortChoice c = tk4::storedPortChoice(*settings);
    EXPECT_EQ(c.index, 3);
    EXPECT_FALSE(c.unusable);
    settings->remove(QStringLiteral("ComPort"));
}

TEST(WindowsPortChoice, AValueOfAnotherTypeOrOutOfRangeIsToldAndCom1Holds)
{
    struct Case
    {
        QVariant value;
        const char *found; // in the message
    };
    const Case cases[] = {
        {QStringLiteral("COM3"), "„COM3“"},
        {QStringLiteral("Com9"), "„Com9“"},
        {QStringLiteral("Com0"), "„Com0“"},
        {QStringLiteral(""), "„“"},
        {3, "číslo 3"}, // REG_DWORD
    };
    const auto settings = tk4::openToolSettings();
    for (const Case &c : cases) {
        settings->setValue(QStringLiteral("ComPort"), c.value);
        settings->sync();
        const tk4::StoredPortChoice choice = tk4::storedPortChoice(*settings);
        EXPECT_EQ(choice.index, 0) << c.found;
        EXPECT_TRUE(choice.unusable) << c.found;
        const QString message = tk4::storedPortChoiceProblem(choice);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.found))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("HKEY_CURRENT_USER\\Software\\QD\\TK4")));
        // The default holds; the stored value is not touched.
        EXPECT_EQ(registryComPort(), c.value);
    }
    settings->remove(QStringLiteral("ComPort"));
    const tk4::StoredPortChoice none = tk4::storedPortChoice(*settings);
    EXPECT_EQ(none.index, 0);
    EXPECT_FALSE(none.unusable);
}

TEST(WindowsPortChoice, ChoiceKOpensComKAndNoDeviceIsMapped)
{
    const auto settings = tk4::openToolSettings();
    settings->setValue(QStringLiteral("Devices/Com1"), QStringLiteral("/dev/ttyUSB0"));
    settings->sync();
    for (int k = 0; k < tk4::PortChoiceCount; ++k)
        EXPECT_EQ(tk4::portDevice(k), QStringLiteral("COM%1").arg(k + 1));
    QString error;
    EXPECT_FALSE(tk4::storePortDevice(1, QStringLiteral("COM2"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("COMk"))) << error.toStdString();
    // A network port is a device a choice can keep.
    ASSERT_TRUE(tk4::storePortDevice(1, QStringLiteral("tcp://127.0.0.1:4001"), &error))
        << error.toStdString();
    EXPECT_EQ(tk4::portDevice(1), QStringLiteral("tcp://127.0.0.1:4001"));
    settings->remove(QStringLiteral("Devices"));
}

// The service report's numbers are kept in the registry under a lock file, which cannot be
// beside the settings there (the key is no folder).
TEST(WindowsSettings, ProtocolNumbersGrowByOneUnderTheirLock)
{
    const QString first = tk4::takeProtocolNumber(QDate(2026, 12, 31));
    const QString second = tk4::takeProtocolNumber(QDate(2026, 12, 31));
    ASSERT_TRUE(first.startsWith(QStringLiteral("2026-"))) << first.toStdString();
    EXPECT_EQ(second.mid(5).toInt(), first.mid(5).toInt() + 1) << second.toStdString();
    tk4::openToolSettings()->remove(QStringLiteral("Report"));
}
#endif

// A user's folder as on Windows, C:\Users\Jiří Novák\Documents, inside a scratch folder.
TEST(WindowsFiles, SavesIntoFoldersWithSpacesAndNonAsciiNamesGivenWithBackslashes)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder =
        QDir(scratch.path()).filePath(QStringLiteral("Users/Jiří Novák/Dokumenty a data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/měření č. 1.csv"));
    EXPECT_EQ(tk4::writeWholeFile(path, QByteArrayLiteral("old")), QString());
    EXPECT_EQ(tk4::writeWholeFile(path, QByteArrayLiteral("new")), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("new"));
    // Nothing but the file: the writer's temporary file is gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("měření č. 1.csv")});
}

TEST(WindowsFiles, CsvLinesEndAsTheSystemsSpreadsheetsExpect)
{
#ifdef Q_OS_WIN
    const QByteArray end = QByteArrayLiteral("\r\n");
#else
    const QByteArray end = QByteArrayLiteral("\n");
#endif
    for (tk4::CsvDialect d : {tk4::CsvDialect::Czech, tk4::CsvDialect::Plain}) {
        const QByteArray header = tk4::formatCsvHeader(d);
        EXPECT_TRUE(header.endsWith(end));
        EXPECT_EQ(header.count('\n'), 1);
        tk4::MeasurementSample s;
        s.time = QDateTime::fromMSecsSinceEpoch(1766308530250);
        s.ok = true;
        s.resistanceOhm = 1110.5f;
        const QByteArray line = tk4::formatCsvLine(s, d);
        EXPECT_TRUE(line.endsWith(end));
        const tk4::CsvParseResult read = tk4::parseCsv(header + line + line);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        ASSERT_EQ(read.samples.size(), 2);
        EXPECT_EQ(read.samples[1].resistanceOhm, 1110.5f);

        tk4::logbook::Entry e = tk4::logbook::Entry::create(QStringLiteral("note"));
        const QByteArray log = tk4::logbook::entriesCsv({e, e}, d);
        EXPECT_EQ(log.count(end), 3) << log.toStdString();
        EXPECT_EQ(log.count('\n'), 3);
    }
}

TEST(WindowsFiles, TheLogbookIsInTheUsersDataFolder)
{
    const QString path = QDir::fromNativeSeparators(tk4::logbook::defaultLogbookPath());
#ifdef Q_OS_WIN
    // %APPDATA%\QD\TK4, the roaming profile of the user.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/AppData/Roaming/QD/TK4/logbook.sqlite"),
                              Qt::CaseInsensitive))
        << path.toStdString();
#else
    EXPECT_TRUE(path.endsWith(QStringLiteral("/QD/TK4/logbook.sqlite"))) << path.toStdString();
#endif
}

} // namespace
