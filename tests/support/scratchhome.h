// A test program's own home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME point
// into a scratch folder for this process and every program it starts (tk4ctl, the tool, the
// logbook's helper), so that no test reads or writes the user's settings or logbook. Made
// first thing in main(), before the application object; the folder goes with the object.
#pragma once

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

class ScratchHome
{
public:
    ScratchHome()
    {
        const QDir root(m_dir.path());
        const struct
        {
            const char *variable;
            const char *folder;
        } places[] = {{"HOME", "."},
                      {"XDG_CONFIG_HOME", ".config"},
                      {"XDG_DATA_HOME", ".local/share"},
                      {"XDG_CACHE_HOME", ".cache"}};
        for (const auto &p : places) {
            root.mkpath(QString::fromLatin1(p.folder));
            qputenv(p.variable,
                    QDir::cleanPath(root.filePath(QString::fromLatin1(p.folder))).toLocal8Bit());
        }
        const QString config = root.filePath(QStringLiteral(".config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
