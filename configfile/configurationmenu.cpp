/*
 * Adds four actions to the host's file menu: saving a transmitter's configuration to a file,
 * comparing a file with the transmitter, restoring from a file, and a report on the settings. Each
 * asks mayStart() first and does its exchanges with the transmitter inside runOperation(); the
 * three that work with a configuration file settle the path before that. What was read goes into
 * the transmitter memory and the service logbook. Restore differs in opening its logbook entry
 * before anything is sent, because a refused entry must stop the write.
 */
#include "configurationmenu.h"

#include "configdialogs.h"
#include "configjson.h"
#include "configrestore.h"
#include "featurehost.h"
#include "portmapping.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

namespace tk4 {

namespace {
// Qt separates the filters at the double semicolon and offers the first one by default.
const QString FileFilter = QStringLiteral("Konfigurace TK4 (*.json);;Všechny soubory (*)");

QString problemText(const ReadProblem &p)
{
    return p.step.isEmpty() ? p.text : QStringLiteral("%1, %2").arg(p.text, p.step);
}

// An entry of what the menu did with a file: done, or failed with `error`.
void recordFileEntry(FeatureHost &host, const QString &operation, const QJsonObject &written,
                     const QJsonObject &found, const QString &error = {})
{
    // A host may have no logbook; the action then goes on without an entry.
    logbook::Logbook *book = host.serviceLogbook();
    if (!book)
        return;
    logbook::Entry e = logbook::operationEntry(host.portIdentity(), host.transmitterName(),
                                               operation, written, found);
    // The outcome hangs on the error text alone, so a failure passed without a message would be
    // recorded as done.
    e.outcome = error.isEmpty() ? logbook::Outcome::Done : logbook::Outcome::Failed;
    e.message = error;
    book->record(e);
}

QJsonObject fileField(const QString &path)
{
    // Returned as an object so that callers can add their own fields beside the path, such as the
    // number of differences.
    QJsonObject o;
    o.insert(QStringLiteral("file"), QDir::toNativeSeparators(path));
    return o;
}
} // namespace

QString portDescription(int choice)
{
    // The choice counts from zero: 2 gives COM3. If the device behind it had another name, say
    // ttyUSB0, the text would be "COM3 (ttyUSB0)".
    const QString name = QStringLiteral("COM%1").arg(choice + 1);
    const QString device = portDevice(choice);
    return device == name ? name : QStringLiteral("%1 (%2)").arg(name, device);
}

// The host's window is the QObject parent and deletes this menu, while the host itself is held by
// reference and must outlive it. The port text is a function so that each action asks for the port
// current at that moment.
ConfigurationMenu::ConfigurationMenu(FeatureHost &host, std::function<QString()> portText)
    : QObject(host.hostWindow()), m_host(host), m_portText(std::move(portText))
{
    QMenu *menu = host.fileMenu();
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
    // A set chooseSaveFile takes the place of the dialog; its answer goes through the same suffix
    // and folder handling below.
    if (chooseSaveFile) {
        path = chooseSaveFile(title);
    } else {
        const QString folder = m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder;
        const QString suggested = QDir(folder).filePath(
            QStringLiteral("tk4-%1.json")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd"))));
        path = QFileDialog::getSaveFileName(m_host.hostWindow(), title, suggested, FileFilter);
    }
    if (path.isEmpty())
        return {};
    // Only a name with no suffix at all is extended: "zaloha" becomes "zaloha.json", while
    // "zaloha.txt" stays as typed.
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
            : QFileDialog::getOpenFileName(m_host.hostWindow(), title,
                                           m_lastFolder.isEmpty() ? QDir::homePath() : m_lastFolder,
                                           FileFilter);
    // A cancelled dialog gives an empty path and must not overwrite the remembered folder, which
    // the save and open dialogs share.
    if (!path.isEmpty())
        m_lastFolder = QFileInfo(path).absolutePath();
    return path;
}

void ConfigurationMenu::save()
{
    if (!m_host.mayStart())
        return;
    // The path is asked for before the reading, so cancelling costs no exchange with the
    // transmitter.
    const QString path = saveFileName(QStringLiteral("Uložit konfiguraci"));
    if (path.isEmpty())
        return;
    ReadOptions options;
    options.port = m_portText();
    // Asked before the operation starts. No is not a cancel here: the configuration is still read
    // and saved, just without the memory image.
    options.withEepromImage = m_host.feedback().confirm(
        QStringLiteral("Uložit do souboru i celou paměť EEPROM (2048 bajtů) jako servisní "
                       "záznam?\nČtení se tím prodlouží o 103 dotazů."));
    TransmitterConfiguration config;
    if (!m_host.runOperation([&] {
            m_host.resetProgress();
            config = readTransmitterConfiguration(m_host.link(), m_host.feedback(), options);
        }))
        return;
    // A reading with some groups missing is saved as well; the message at the end lists what could
    // not be read.
    const QString error = saveConfigurationFile(config, path);
    const QString device = m_host.portIdentity().device;
    // Remembered even when the file could not be written, since the values were read from the
    // transmitter either way.
    m_host.transmitterMemory().rememberConfiguration(device, config);
    QJsonObject saved = fileField(path);
    saved.insert(QStringLiteral("eeprom_image"), options.withEepromImage);
    // Recorded before the error is shown and the method left, so a failed save has its entry too.
    recordFileEntry(m_host, QStringLiteral("Uložení konfigurace"), saved,
                    logbook::configurationValues(config), error);
    if (!error.isEmpty()) {
        m_host.feedback().showMessage(error);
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
    // A comparator that is not fitted was read without a problem, so the loop above says nothing
    // of it and it needs a line of its own.
    if (config.comparator.read() && !config.comparator.value->fitted)
        lines << QStringLiteral("Mezní komparátor: převodník nemá spínací výstup.");
    if (config.eeprom.problem)
        lines << QStringLiteral("Nepřečteno: obraz paměti EEPROM (%1).")
                     .arg(problemText(*config.eeprom.problem));
    m_host.feedback().showMessage(lines.join(QLatin1Char('\n')));
}

void ConfigurationMenu::compare()
{
    if (!m_host.mayStart())
        return;
    const QString path = openFileName(QStringLiteral("Porovnat s převodníkem"));
    if (path.isEmpty())
        return;
    // The file is checked in full before the transmitter is read; an unsound one ends the action
    // with its own message and no exchanges.
    const ConfigurationLoad load = loadConfigurationFile(path);
    if (!load.ok()) {
        m_host.feedback().showMessage(load.error);
        return;
    }
    TransmitterConfiguration transmitter;
    ReadOptions options;
    options.port = m_portText();
    if (!m_host.runOperation([&] {
            m_host.resetProgress();
            transmitter = readTransmitterConfiguration(m_host.link(), m_host.feedback(), options);
        }))
        return;
    m_host.transmitterMemory().rememberConfiguration(m_host.portIdentity().device, transmitter);
    const QList<CompareRow> rows = compareConfigurations(*load.configuration, transmitter);
    QJsonObject compared = fileField(path);
    // Rows that could not be compared are not counted here, so 0 differences does not by itself
    // mean that everything matched.
    compared.insert(QStringLiteral("differences"),
                    int(std::count_if(rows.begin(), rows.end(), [](const CompareRow &r) {
                        return r.state == CompareState::Different;
                    })));
    // Without an error text the entry is recorded as done, whatever the number of differences:
    // finding them is a valid result of a comparison.
    recordFileEntry(m_host, QStringLiteral("Porovnání konfigurace"), compared,
                    logbook::configurationValues(transmitter));
    CompareDialog dialog(m_host.hostWindow());
    dialog.setComparison(
        QStringLiteral("Soubor: %1 (uložen %2, port %3)\nPřevodník: port %4")
            .arg(QDir::toNativeSeparators(path),
                 load.configuration->savedAt.toString(QStringLiteral("d. M. yyyy HH:mm")),
                 load.configuration->port, options.port),
        rows);
    dialog.exec();
}

void ConfigurationMenu::restore()
{
    if (!m_host.mayStart())
        return;
    const QString path = openFileName(QStringLiteral("Obnovit z konfigurace"));
    if (path.isEmpty())
        return;
    const ConfigurationLoad load = loadConfigurationFile(path);
    if (!load.ok()) {
        m_host.feedback().showMessage(load.error);
        return;
    }
    QList<ConfigGroup> groups;
    {
        // The block destroys the dialog before the operation begins; the selected groups are
        // copied out first.
        RestoreDialog choice(*load.configuration, path, m_host.hostWindow());
        if (choice.exec() != QDialog::Accepted)
            return;
        groups = choice.selectedGroups();
    }
    // Apart from the port the defaults stay: one confirmation for the whole restore, and a compare
    // after the writes.
    RestoreOptions options;
    options.port = m_portText();
    RestoreResult result;
    std::unique_ptr<logbook::LoggedOperation> entry;
    if (!m_host.runOperation([&] {
            m_host.resetProgress();
            const logbook::PortIdentity port = m_host.portIdentity();
            QStringList keys;
            // The keys pick out what the memory already knows of just these groups, which the
            // entry receives beside the new values.
            for (ConfigGroup g : groups)
                keys << logbook::groupOf(g);
            QJsonObject written = fileField(path);
            written.insert(QStringLiteral("groups"),
                           logbook::configurationValues(*load.configuration, groups));
            // Created before restoreConfiguration() is called, since refused() has to be known
            // while nothing has been sent yet. It is declared outside the lambda and so outlives
            // the operation.
            entry = std::make_unique<logbook::LoggedOperation>(
                m_host.serviceLogbook(), port, m_host.transmitterName(),
                QStringLiteral("Obnovení z konfigurace"), written,
                m_host.transmitterMemory().known(port.device, keys));
            if (entry->refused()) {
                // "Deník je povinný" and the entry not stored: nothing is sent.
                const QString message =
                    QStringLiteral("Záznam do servisního deníku nelze uložit. Deník je povinný, "
                                   "zápis se proto nespustil.");
                entry->finish(logbook::Outcome::Cancelled, message);
                m_host.feedback().showMessage(message);
                // Reuses the declined state so that the code after the operation returns quietly;
                // the message has already been shown.
                result.declined = true;
                return;
            }
            result = restoreConfiguration(m_host.link(), m_host.feedback(), *load.configuration,
                                          groups, options);
            // Groups written completely are remembered with the file's values, also when a later
            // group failed. One written in part is not in result.written, so its file values are
            // not taken as known.
            const QJsonObject done =
                logbook::configurationValues(*load.configuration, result.written);
            for (auto it = done.begin(); it != done.end(); ++it)
                m_host.transmitterMemory().remember(port.device, it.key(), it.value());
            // Comes after the loop above so that values really read back replace those assumed
            // from the file.
            if (result.after) {
                m_host.transmitterMemory().rememberConfiguration(port.device, *result.after);
                entry->setResult(logbook::configurationValues(*result.after));
            }
            // Declined and refused restores never reached a write, so they are told apart first.
            // The last branch covers success, a failed write and a read-back that differs; in that
            // last case no group failed and the summary carries the reason.
            if (result.declined)
                entry->finish(logbook::Outcome::Cancelled);
            else if (!result.refusal.isEmpty())
                entry->finish(logbook::Outcome::Failed, result.refusal);
            else
                entry->finish(result.failure, result.ok() ? QString() : result.summary(false));
        }))
        return;
    if (result.declined)
        return;
    // Without a read-back there are no rows to show: the restore was refused or a write failed,
    // and the summary in a message is enough.
    if (!result.after) {
        m_host.feedback().showMessage(result.summary());
        return;
    }
    CompareDialog dialog(m_host.hostWindow());
    dialog.setWindowTitle(QStringLiteral("Porovnání po obnovení"));
    // The counts are left out of the heading because the rows themselves are shown below it.
    dialog.setComparison(result.summary(false), result.rows);
    dialog.exec();
}

void ConfigurationMenu::report()
{
    if (!m_host.mayStart())
        return;
    ReportDialog dialog(
        [this]() -> std::optional<ReportReading> {
            std::optional<ReportReading> out;
            // The return value is not needed: if the operation does not run, `out` stays empty,
            // and that is what the dialog receives as no reading.
            m_host.runOperation([&] {
                m_host.resetProgress();
                out = readReport(m_host.link(), m_host.feedback(), m_portText());
            });
            if (out) {
                m_host.transmitterMemory().rememberConfiguration(m_host.portIdentity().device,
                                                                 out->configuration);
                // No file takes part in this reading, so the entry has an empty object for what
                // was written and just the values found.
                recordFileEntry(m_host, QStringLiteral("Protokol o nastavení"), {},
                                logbook::configurationValues(out->configuration));
            }
            return out;
        },
        m_host.feedback(), m_host.hostWindow());
    dialog.choosePdfFile = choosePdfFile;
    dialog.numbered = [this](const ReportInput &in) {
        QJsonObject issued;
        issued.insert(QStringLiteral("protocol_number"), in.protocolNumber);
        // The first element names std::pair so that the type of the list can be deduced; the plain
        // braces after it take that type. A new field needs just one more line here.
        for (const auto &[key, value] : {std::pair{"company", in.company},
                                         {"customer", in.customer},
                                         {"measuring_point", in.measuringPoint},
                                         {"serial_number", in.serialNumber},
                                         {"firmware", in.firmware},
                                         {"technician", in.technician},
                                         {"site", in.site}}) {
            // Fields left blank are omitted from the entry, while the protocol number goes in
            // regardless.
            if (!value.isEmpty())
                issued.insert(QLatin1String(key), value);
        }
        recordFileEntry(m_host, QStringLiteral("Vydání protokolu o nastavení"), issued, {});
    };
    dialog.exec();
}

} // namespace tk4
