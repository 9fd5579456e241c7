// Test entry for the suites built for Windows: an event loop, and for a suite that uses the
// tool's own settings (TK4_TOOL_SETTINGS: the registry key HKEY_CURRENT_USER\Software\QD\TK4,
// which QSettings cannot move to a scratch place) these kept as they were: their values are
// read and cleared before the tests and put back after them. Such suites hold CTest's lock
// tk4_tool_settings, so that no two of them change the key at once.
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

    testing::InitGoogleTest(&argc, argv);
#ifdef TK4_TOOL_SETTINGS
    QVariantMap kept;
    {
        const auto settings = tk4::openToolSettings();
        for (const QString &key : settings->allKeys())
            kept.insert(key, settings->value(key));
        settings->clear();
    }
    const int status = RUN_ALL_TESTS();
    const auto settings = tk4::openToolSettings();
    settings->clear();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
    return status;
#else
    return RUN_ALL_TESTS();
#endif
}
