#include "configurationmenu.h"

#include "configdialogs.h"
#include "configjson.h"
#include "configrestore.h"
#include "mainwindow.h"
#include "portmapping.h"
#include "portwindow.h"
#include "radiogroup.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace tk4 {

namespace {
const QString FileFilter = QStringLiteral("Konfigurace TK4 (*.json);;Všechny soubory (*)");

QString problemText(const ReadProblem &p)
{
    return p.step.isEmpty() ? p.text : QStringLiteral("%1, %2").arg(p.text, p.step);
}
} // namespace

QString portDescription(int choice)
{
    const QString name = QStringLiteral("COM%1").arg(choice + 1);
    const QString device = portDevice(choice);
    return device == name ? name : QStringLiteral("%1 (%2)").arg(name, device);
}

ConfigurationMenu::ConfigurationMenu(TForm1 &form, std::function<QString()> portText)
    : QObject(&form), m_form(form), m_portText(std::move(portText))
{
    QMenu *menu = form.fileMenu();
    m_save =
        menu->addAction(QStringLiteral("&Uložit konfiguraci…"), this, &ConfigurationMenu::save);
    m_compare = menu->addAction(QStringLiteral("&Porovnat s převodníkem…"), this,
                                &ConfigurationMenu::compare);
    m_restore = menu->addAction(QStringLiteral("&Obnovit z konfigurace…"), this,
                                &ConfigurationMenu::restore);
    menu->addSeparator();
    m_report =
        menu->addAction(QStringLiteral("Protokol o &nastavení…"), this, &ConfigurationMenu::report);
}

QString ConfigurationMenu::saveFileName(const QString &title)
{
    QString path;
    if (chooseSaveFile) {
        path = chooseSaveFile(title);
    } else {
        const QString folder = m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder;
        const QString suggested = QDir(folder).filePath(
            QStringLiteral("tk4-%1.json")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd"))));
        path = QFileDialog::getSaveFileName(&m_form, title, suggested, FileFilter);
    }
    if (path.isEmpty())
        return {};
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    m_lastFolder = QFileInfo(path).absolutePath();
    return path;
}

QString ConfigurationMenu::openFileName(const QString &title)
{
    const QString path =
        chooseOpenFile
            ? chooseOpenFile(title)
            : QFileDialog::getOpenFileName(&m_form, title,
                                           m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder,
                                           FileFilter);
    if (!path.isEmpty())
        m_lastFolder = QFileInfo(path).absolutePath();
    return path;
}

void ConfigurationMenu::save()
{
    if (!m_form.mayStart())
        return;
    const QString path = saveFileName(QStringLiteral("Uložit konfiguraci"));
    if (path.isEmpty())
        return;
    ReadOptions options;
    options.port = m_portText();
    options.withEepromImage = m_form.feedback().confirm(
        QStringLiteral("Uložit do souboru i celou paměť EEPROM (2048 bajtů) jako servisní "
                       "záznam?\nČtení se tím prodlouží o 103 dotazů."));
    TransmitterConfiguration config;
    if (!m_form.runOperation([&] {
            m_form.Prenos->setValue(0);
            config = readTransmitterConfiguration(m_form.link(), m_form.feedback(), options);
        }))
        return;
    const QString error = saveConfigurationFile(config, path);
    if (!error.isEmpty()) {
        m_form.feedback().showMessage(error);
        return;
    }
    QStringList lines;
    lines << QStringLiteral("Konfigurace uložena do souboru „%1“.")
                 .arg(QDir::toNativeSeparators(path));
    for (ConfigGroup g : AllConfigGroups) {
        if (const auto p = config.problem(g))
            lines
                << QStringLiteral("Nepřečteno: %1 (%2).").arg(configGroupName(g), problemText(*p));
    }
    if (config.comparator.read() && !config.comparator.value->fitted)
        lines << QStringLiteral("Mezní komparátor: převodník nemá spínací výstup.");
    if (config.eeprom.problem)
        lines << QStringLiteral("Nepřečteno: obraz paměti EEPROM (%1).")
                     .arg(problemText(*config.eeprom.problem));
    m_form.feedback().showMessage(lines.join(QLatin1Char('\n')));
}

void ConfigurationMenu::compare()
{
    if (!m_form.mayStart())
        return;
    const QString path = openFileName(QStringLiteral("Porovnat s převodníkem"));
    if (path.isEmpty())
        return;
    const ConfigurationLoad load = loadConfigurationFile(path);
    if (!load.ok()) {
        m_form.feedback().showMessage(load.error);
        return;
    }
    TransmitterConfiguration transmitter;
    ReadOptions options;
    options.port = m_portText();
    if (!m_form.runOperation([&] {
            m_form.Prenos->setValue(0);
            transmitter = readTransmitterConfiguration(m_form.link(), m_form.feedback(), options);
        }))
        return;
    CompareDialog dialog(&m_form);
    dialog.setComparison(
        QStringLiteral("Soubor: %1 (uložen %2, port %3)\nPřevodník: port %4")
            .arg(QDir::toNativeSeparators(path),
                 load.configuration->savedAt.toString(QStringLiteral("d. M. yyyy HH:mm")),
                 load.configuration->port, options.port),
        compareConfigurations(*load.configuration, transmitter));
    dialog.exec();
}

void ConfigurationMenu::restore()
{
    if (!m_form.mayStart())
        return;
    const QString path = openFileName(QStringLiteral("Obnovit z konfigurace"));
    if (path.isEmpty())
        return;
    const ConfigurationLoad load = loadConfigurationFile(path);
    if (!load.ok()) {
        m_form.feedback().showMessage(load.error);
        return;
    }
    QList<ConfigGroup> groups;
    {
        RestoreDialog choice(*load.configuration, path, &m_form);
        if (choice.exec() != QDialog::Accepted)
            return;
        groups = choice.selectedGroups();
    }
    RestoreOptions options;
    options.port = m_portText();
    RestoreResult result;
    if (!m_form.runOperation([&] {
            m_form.Prenos->setValue(0);
            result = restoreConfiguration(m_form.link(), m_form.feedback(), *load.configuration,
                                          groups, options);
        }))
        return;
    if (result.declined)
        return;
    if (!result.after) {
        m_form.feedback().showMessage(result.summary());
        return;
    }
    CompareDialog dialog(&m_form);
    dialog.setWindowTitle(QStringLiteral("Porovnání po obnovení"));
    dialog.setComparison(result.summary(false), result.rows);
    dialog.exec();
}

void ConfigurationMenu::report()
{
    if (!m_form.mayStart())
        return;
    ReportDialog dialog(
        [this]() -> std::optional<ReportReading> {
            std::optional<ReportReading> out;
            m_form.runOperation([&] {
                m_form.Prenos->setValue(0);
                out = readReport(m_form.link(), m_form.feedback(), m_portText());
            });
            return out;
        },
        m_form.feedback(), &m_form);
    dialog.choosePdfFile = choosePdfFile;
    dialog.exec();
}

ConfigurationMenu *installConfigurationMenu(TForm1 &form, TForm2 &portWindow)
{
    return new ConfigurationMenu(
        form, [&portWindow] { return portDescription(portWindow.SetCom->itemIndex()); });
}

} // namespace tk4
