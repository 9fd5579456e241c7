// Test entry for the tk4ctl suites: an application object without widgets, and settings in
// a scratch folder, the same folder for this process and for every tk4ctl it starts.
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    // tk4ctl finds its settings under XDG_CONFIG_HOME (QSettings' place on Linux).
    qputenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit());
    qputenv("HOME", scratch.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());

    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
