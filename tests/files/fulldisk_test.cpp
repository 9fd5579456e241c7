// Every save of the tool on a full file system: the old file stays whole, byte for byte, no
// temporary file is left, and the message names the cause; with room again the same save
// works. Then the causes the shared writer tells apart, and the reading log's appends.
#include "certificateprint.h"
#include "configurationmenu.h"
#include "ctlrun.h"
#include "featuremenus.h"
#include "fileio.h"
#include "linemonitorwindow.h"
#include "linerecorder.h"
#include "measurementseries.h"
#include "readinglogfile.h"
#include "registerwindow.h"
#include "settingsreport.h"
#include "smallfilesystem.h"
#include "toolrig.h"
#include "utcoffsettime.h"

#include <QAction>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// An old file of several pages whose every byte is told apart from a new one's.
QByteArray oldFile()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 10000; ++i)
        bytes += "old line " + QByteArray::number(i) + '\n';
    return bytes;
}

tk4::MeasurementSample sample(int i)
{
    tk4::MeasurementSample s;
    s.time = tk4::dateTimeAtUtcOffset(QDate(2026, 12, 21), QTime(10, 0), 3600).addSecs(5 * i);
    s.ok = true;
    s.resistanceOhm = 1000;
    s.conductanceS = 1e-3f;
    s.conductivityRawS = 1e-3f;
    s.temperatureC = 25;
    s.conductivityS = 1e-3f;
    return s;
}

// What every saver needs: the program's windows on a simulated transmitter, the line
// monitor with one exchange, a few readings.
class SaverRig
{
public:
    SaverRig() : menu(tk4::installConfigurationMenu(tool.mainWindow, tool.portWindow))
    {
        tool.link.setResponseTimeout(150);
        monitor.setFileChooser([this](const QString &, const QString &) { return chosen; });
        menu->chooseSaveFile = [this](const QString &) { return chosen; };
        tk4::AttemptRecord a;
        a.number = 1;
        a.request = QByteArray::fromHex("FFFFFFFFFFFF823ABDEFB1346F030114");
        a.sentAtMs = QDateTime::currentMSecsSinceEpoch();
        a.verdict = tk4::ExchangeOutcome::Timeout;
        a.endedUs = 240000;
        recorder.recordAttempt(a, QStringLiteral("Čtení vodivosti"), true);
        tk4::ExchangeReport r;
        r.outcome = tk4::ExchangeOutcome::Timeout;
        r.attempts.resize(1);
        recorder.recordExchange(r);
        for (int i = 0; i < 20; ++i)
            series.append(sample(i));
    }

    ToolRig tool;
    tk4::ConfigurationMenu *menu;
    tk4::LineRecorder recorder{100};
    ScriptedDialogs monitorDialogs;
    tk4::LineMonitorWindow monitor{recorder, &monitorDialogs};
    tk4::MeasurementSeries series;
    QString chosen;
};

// One way of saving a file: it saves to `path` and returns the message the user gets (for a
// function, its error; for the window, its box; for tk4ctl, the JSON "message").
struct Saver
{
    const char *name;
    const char *fileName;
    const char *failure; // the message's start, %1 the path, before ": <cause>."
    QString (*save)(SaverRig &rig, const QString &path);
};

const Saver Savers[] = {
    {"ConfigurationFromTheWindow", "kotelna.json", "Soubor „%1“ nelze uložit",
     [](SaverRig &rig, const QString &path) {
         rig.chosen = path;
         rig.tool.dialogs.messages.clear();
         rig.tool.dialogs.answers = {false}; // without the EEPROM image
         rig.menu->saveAction()->trigger();
         return rig.tool.dialogs.messages.value(0);
     }},
    {"ConfigurationFromTk4ctl", "kotelna.json", "Soubor „%1“ nelze uložit",
     [](SaverRig &rig, const QString &path) {
         const CtlResult r = runCtl({"-p", rig.tool.sim.linkPath(), "--json", "save", path});
         const QList<QJsonObject> lines = r.objects();
         EXPECT_EQ(lines.size(), 1);
         const QJsonObject line = lines.value(0);
         EXPECT_EQ(r.exitCode, line["ok"].toBool() ? 0 : 1);
         return line["message"].toString();
     }},
    {"CsvExport", "mereni.csv", "Měření nelze uložit do souboru %1",
     [](SaverRig &rig, const QString &path) {
         return tk4::exportCsv(rig.series, path, tk4::CsvDialect::Czech);
     }},
    {"LineMonitorText", "linka.txt", "Záznam linky nelze uložit do souboru %1",
     [](SaverRig &rig, const QString &path) {
         rig.chosen = path;
         rig.monitorDialogs.messages.clear();
         QTest::mouseClick(rig.monitor.saveTextButton, Qt::LeftButton);
         return rig.monitorDialogs.messages.value(0);
     }},
    {"LineMonitorCsv", "linka.csv", "Záznam linky nelze uložit do souboru %1",
     [](SaverRig &rig, const QString &path) {
         rig.chosen = path;
         rig.monitorDialogs.messages.clear();
         QTest::mouseClick(rig.monitor.saveCsvButton, Qt::LeftButton);
         return rig.monitorDialogs.messages.value(0);
     }},
    {"ReportPdf", "protokol.pdf", "Soubor „%1“ nelze uložit",
     [](SaverRig &rig, const QString &path) {
         const tk4::ReportReading reading =
             tk4::readReport(rig.tool.link, rig.tool.mainWindow.feedback(), QStringLiteral("COM1"));
         tk4::ReportInput input;
         input.technician = QStringLiteral("Jan Novák");
         input.site = QStringLiteral("ČOV Brno");
         input.date = QDate(2024, 6, 11);
         return tk4::saveReportPdf(reading, input, path);
     }},
    {"CertificatePdf", "kalibrace.pdf", "Soubor „%1“ nelze uložit",
     [](SaverRig &, const QString &path) {
         tk4::CalibrationResult result;
         return tk4::saveCertificatePdf(result, path).czech;
     }},
    {"RegisterOverviewPdf", "prehled.pdf", "Soubor „%1“ nelze uložit",
     [](SaverRig &, const QString &path) {
         return tk4::registry::saveRegisterPdf(tk4::registry::Register{}, path);
     }},
};

void PrintTo(const Saver &saver, std::ostream *os)
{
    *os << saver.name;
}

class FullDisk : public testing::TestWithParam<Saver>
{
};

TEST_P(FullDisk, KeepsTheOldFileAndNamesTheCause)
{
    SmallFileSystem fs;
    TK4_REQUIRE_SMALL_FILE_SYSTEM(fs);
    SaverRig rig;
    const Saver &saver = GetParam();
    const QString path = fs.path(QString::fromUtf8(saver.fileName));
    const QByteArray old = oldFile();
    put(path, old);
    ASSERT_TRUE(fs.fill());

    const QString message = saver.save(rig, path);
    EXPECT_EQ(message,
              QStringLiteral("%1: na disku není místo.")
                  .arg(QString::fromUtf8(saver.failure).arg(QDir::toNativeSeparators(path))));
    EXPECT_TRUE(contents(path) == old) << "the old file was changed";
    QStringList left{QString::fromUtf8(saver.fileName), "filler"};
    left.sort();
    EXPECT_EQ(fs.entries(), left) << "a temporary file was left";

    // With room again the same save replaces the file.
    fs.makeRoom();
    const QString again = saver.save(rig, path);
    EXPECT_FALSE(again.contains(QStringLiteral("nelze"))) << again.toStdString();
    const QByteArray saved = contents(path);
    EXPECT_GT(saved.size(), 100);
    EXPECT_FALSE(saved.startsWith("old line"));
    EXPECT_EQ(fs.entries(), QStringList{QString::fromUtf8(saver.fileName)});
}

INSTANTIATE_TEST_SUITE_P(Savers, FullDisk, testing::ValuesIn(Savers),
                         [](const testing::TestParamInfo<Saver> &info) {
                             return std::string(info.param.name);
                         });

// The causes the writer tells apart, each with the old file left whole.
TEST(WholeFileWriter, NamesTheCause)
{
    SmallFileSystem fs;
    TK4_REQUIRE_SMALL_FILE_SYSTEM(fs);
    const QString path = fs.path(QStringLiteral("old.json"));
    const QByteArray old = oldFile();
    put(path, old);
    const QByteArray bytes(5000, 'n');

    ASSERT_TRUE(fs.fill());
    EXPECT_EQ(tk4::writeWholeFile(path, bytes), QStringLiteral("na disku není místo"));
    fs.makeRoom();

    ASSERT_TRUE(fs.setReadOnly(true));
    EXPECT_EQ(tk4::writeWholeFile(path, bytes), QStringLiteral("disk je jen pro čtení"));
    ASSERT_TRUE(fs.setReadOnly(false));

    EXPECT_EQ(tk4::writeWholeFile(fs.path(QStringLiteral("no such folder/new.json")), bytes),
              QStringLiteral("složka neexistuje"));
    EXPECT_EQ(tk4::writeWholeFile(fs.path(QString()), bytes),
              QStringLiteral("zvolená cesta je složka, ne soubor"));
    EXPECT_TRUE(contents(path) == old);
    EXPECT_EQ(fs.entries(), QStringList{"old.json"});

    // A big file in several writes, then the disk runs full in the middle of it.
    {
        tk4::WholeFileWriter file(path);
        ASSERT_TRUE(file.open());
        const QByteArray part(256 * 1024, 'p');
        bool written = true;
        for (int i = 0; i < 8 && written; ++i)
            written = file.write(part);
        EXPECT_FALSE(written && file.commit());
        EXPECT_EQ(file.cause(), QStringLiteral("na disku není místo"));
    }
    EXPECT_TRUE(contents(path) == old);
    EXPECT_EQ(fs.entries(), QStringList{"old.json"});
}

// The unattended reading log: a line that finds no room stops the log with the cause, and
// the file keeps every whole line written before it, none in part.
TEST(ReadingLogOnAFullDisk, StopsWithTheCauseAndKeepsTheLinesBefore)
{
    SmallFileSystem fs;
    TK4_REQUIRE_SMALL_FILE_SYSTEM(fs);
    const QString path = fs.path(QStringLiteral("zaznam.csv"));
    tk4::ReadingLogFile log;
    ASSERT_EQ(log.open(path, tk4::CsvDialect::Plain), QString());
    ASSERT_TRUE(fs.fill());
    // The file's last page may still hold a few lines.
    QString message;
    int i = 0;
    for (; i < 1000 && message.isEmpty(); ++i)
        message = log.append(sample(i));
    EXPECT_EQ(message,
              QStringLiteral("Zápis záznamu měření do souboru %1 selhal: na disku není místo. "
                             "Záznam byl zastaven; řádky zapsané dříve v souboru zůstaly.")
                  .arg(path));
    EXPECT_FALSE(log.isOpen());
    const tk4::CsvParseResult kept = tk4::parseCsv(contents(path));
    ASSERT_TRUE(kept.ok()) << kept.error.toStdString();
    EXPECT_EQ(kept.samples.size(), i - 1);
    EXPECT_TRUE(contents(path).endsWith('\n'));
}

} // namespace
