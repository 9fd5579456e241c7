// Test entry for the suites built for Windows: an event loop, and the settings of the tool's
// own (the registry key HKEY_CURRENT_USER\Software\QD\TK4, which QSettings cannot move to a
// scratch place) kept as they were: their values are read before the tests and put back
// after them.
#include "portmapping.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
#ifndef Q_OS_WIN
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
#endif
    QCoreApplication app(argc, argv);

    QVariantMap kept;
    {
        const auto settings = tk4::openToolSettings();
        for (const QString &key : settings->allKeys())
            kept.insert(key, settings->value(key));
        settings->clear();
    }
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const auto settings = tk4::openToolSettings();
    settings->clear();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
    return status;
}
