// The settings file at start-up: one that QSettings would misread is named with its line,
// and its content is kept beside it before the first change rewrites it.
#include "portmapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Every test starts and ends with neither the settings file nor its .bak copy. Both lie at the one
// path that openToolSettings() names, so a leftover would decide the next test's outcome.
class SettingsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        path = tk4::openToolSettings()->fileName();
        // QFile does not create missing folders, so without this write() would fail where the
        // settings folder does not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile::remove(path + ".bak");
    }
    void TearDown() override
    {
        QFile::remove(path);
        QFile::remove(path + ".bak");
    }
    // Puts the bytes on disk as they are, past QSettings, which would never produce the malformed
    // lines. A failed ASSERT here leaves only write(), not the test that called it.
    void write(const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QString path;
};

TEST_F(SettingsFile, SoundOrMissingFileSaysNothing)
{
    EXPECT_TRUE(tk4::checkToolSettingsAtStartUp().isEmpty()); // no file yet
    // The comma, the escaped quotes, the comment line and the blank line are all valid, so none of
    // them may be reported.
    write("[General]\nComPort=Com2\n\n; a comment\n[Devices]\nCom1=/dev/ttyUSB0\n"
          "Com2=\"/dev/serial/by-id/usb-FTDI, \\\"quoted\\\"\"\n");
    EXPECT_TRUE(tk4::checkToolSettingsAtStartUp().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
}

TEST_F(SettingsFile, MisreadLineIsNamedAndTheContentKept)
{
    const struct
    {
        QByteArray content;
        const char *says;
    } cases[] = {
        {"[General]\nComPort=\"Com2\n[Devices]\nCom1=/dev/ttyUSB0\n",
         "řádek 2: neuzavřené uvozovky: další řádky by se staly částí hodnoty."},
        {"[General]\nComPort=Com2\ngarbage without equals\n",
         "řádek 3: chybí „=“ mezi klíčem a hodnotou."},
        {"[General\nComPort=Com2\n", "řádek 1: neuzavřený název oddílu."},
        {"=Com2\n", "řádek 1: hodnota bez klíče."},
        {QByteArray("ComPort=Com\xff\xfe\n"), "nelze přečíst (není v kódování UTF-8)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        // The .bak of the case before is still there, so the comparison below also shows that a
        // later check replaces an older copy.
        write(c.content);
        const QString message = tk4::checkToolSettingsAtStartUp();
        EXPECT_TRUE(message.startsWith("Soubor nastavení " + path)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(" Jeho obsah je uschován v " + path +
                                     ".bak; první změna nastavení soubor přepíše."))
            << message.toStdString();
        QFile copy(path + ".bak");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.content);
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), c.content); // the check itself changes nothing
    }
}

TEST_F(SettingsFile, FolderInPlaceOfTheFileIsNamed)
{
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(tk4::checkToolSettingsAtStartUp(),
              "Soubor nastavení " + path + " nelze přečíst (je to složka).");
    // TearDown() cannot clear this up, because QFile::remove() does not delete a folder.
    QDir(path).removeRecursively();
}

} // namespace
