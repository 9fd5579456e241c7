// The configuration file's actions in the main window's "Soubor" menu: save the transmitter's
// configuration, compare it with a file, restore it from a file, and the service report.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;

namespace tk4 {

class FeatureHost;

// "COM1" on Windows, "COM1 (/dev/ttyUSB0)" where the choice opens a device of another name.
QString portDescription(int choice);

class ConfigurationMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the four actions to the host's "Soubor" menu; the menu object belongs to the host's
    // window. `portText` names the port for the files and the report.
    ConfigurationMenu(FeatureHost &host, std::function<QString()> portText);

    QAction *saveAction() const { return m_save; }
    QAction *compareAction() const { return m_compare; }
    QAction *restoreAction() const { return m_restore; }
    QAction *reportAction() const { return m_report; }

    // "Uložit konfiguraci…": the file, whether to add the whole EEPROM, the read, the file.
    void save();
    // "Porovnat s převodníkem…": the file, the read, the table.
    void compare();
    // "Obnovit z konfigurace…": the file, the groups, one confirmation, the writes, the table.
    void restore();
    // "Protokol o nastavení…".
    void report();

    // Where files come from and go to: file dialogs unless a test puts its own. An empty
    // answer is a cancel.
    std::function<QString(const QString &title)> chooseSaveFile;
    std::function<QString(const QString &title)> chooseOpenFile;
    std::function<QString()> choosePdfFile;

private:
    QString saveFileName(const QString &title);
    QString openFileName(const QString &title);

    FeatureHost &m_host;
    std::function<QString()> m_portText;
    QAction *m_save;
    QAction *m_compare;
    QAction *m_restore;
    QAction *m_report;
    QString m_lastFolder;
};

} // namespace tk4
