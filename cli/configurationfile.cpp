// The configuration file commands on the configuration file module: save reads every group
// and writes the file whole or not at all; compare reads the transmitter and compares it
// with the file; restore writes the groups chosen, each by the same function as the window's
// button, and compares again.
#include "configurationfile.h"

#include "configcompare.h"
#include "configjson.h"
#include "configrestore.h"
#include "transmitterconfig.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <optional>

namespace tk4::cli {

namespace {

// The settings' keys of the command line and the groups of the file.
std::optional<ConfigGroup> groupOfKey(const QString &key)
{
    static const struct
    {
        const char *key;
        ConfigGroup group;
    } keys[] = {{"range", ConfigGroup::Configuration},
                {"polarization", ConfigGroup::Polarization},
                {"probe_constant", ConfigGroup::ProbeConstant},
                {"coefficient", ConfigGroup::LiquidCoefficient},
                {"comparator", ConfigGroup::Comparator},
                {"zero_calibration", ConfigGroup::ZeroCalibration},
                {"note", ConfigGroup::Note}};
    for (const auto &k : keys) {
        if (key == QLatin1String(k.key))
            return k.group;
    }
    return std::nullopt;
}

QString keyOfGroup(ConfigGroup group)
{
    for (const char *key : {"range", "polarization", "probe_constant", "coefficient", "comparator",
                            "zero_calibration", "note"}) {
        if (groupOfKey(QLatin1String(key)) == group)
            return QLatin1String(key);
    }
    return {};
}

QJsonArray keysOf(const QList<ConfigGroup> &groups)
{
    QJsonArray out;
    for (ConfigGroup g : groups)
        out.append(keyOfGroup(g));
    return out;
}

// The differing rows of a comparison, as [{"setting", "file", "transmitter"}].
QJsonArray differences(const QList<CompareRow> &rows)
{
    QJsonArray out;
    for (const CompareRow &r : rows) {
        if (r.state == CompareState::Equal)
            continue;
        out.append(QJsonObject{{QStringLiteral("group"), keyOfGroup(r.group)},
                               {QStringLiteral("setting"), r.setting},
                               {QStringLiteral("file"), r.fileText},
                               {QStringLiteral("transmitter"), r.transmitterText}});
    }
    return out;
}

// The first group of a read that failed (among `groups`, else among all), as the command's
// failure.
FunctionFailure firstReadFailure(const TransmitterConfiguration &config,
                                 const QList<ConfigGroup> &groups = {})
{
    FunctionFailure failure;
    for (ConfigGroup g : AllConfigGroups) {
        if (!groups.isEmpty() && !groups.contains(g))
            continue;
        if (const auto problem = config.problem(g)) {
            failure.error = problem->key == QLatin1String("cancelled") ? FunctionError::Cancelled
                                                                       : FunctionError::Link;
            failure.step = problem->step;
            for (ExchangeOutcome o : {ExchangeOutcome::Timeout, ExchangeOutcome::BadCheck,
                                      ExchangeOutcome::BadAddress, ExchangeOutcome::BadDelimiter,
                                      ExchangeOutcome::Overrun, ExchangeOutcome::OpenFailed,
                                      ExchangeOutcome::NotWritten, ExchangeOutcome::Busy}) {
                if (problem->key == outcomeKey(o))
                    failure.outcome = o;
            }
            if (failure.error == FunctionError::Link &&
                failure.outcome == ExchangeOutcome::Answered)
                failure.error = FunctionError::Unreadable;
            return failure;
        }
    }
    return failure;
}

// The probe constant belongs to one probe and the zero calibration to one transmitter: a
// restore leaves them out unless they are named, as the window's restore leaves them unticked.
bool isProbeOwnGroup(ConfigGroup group)
{
    return group == ConfigGroup::ProbeConstant || group == ConfigGroup::ZeroCalibration;
}

bool cancelledRead(const TransmitterConfiguration &config)
{
    for (ConfigGroup g : AllConfigGroups) {
        if (const auto problem = config.problem(g);
            problem && problem->key == QLatin1String("cancelled"))
            return true;
    }
    return false;
}

// Why a read is not saved at `path`, for stderr; empty when it is saved. Nothing is written
// after a cancelled read or one that read nothing, and an existing file is replaced by a
// partial read only when the caller allows it.
QString saveRefusal(const TransmitterConfiguration &config, const QJsonArray &unread,
                    const QString &path, bool allowPartial)
{
    if (cancelledRead(config))
        return QStringLiteral("nothing written to %1: the read was cancelled").arg(path);
    if (unread.size() == qsizetype(std::size(AllConfigGroups)))
        return QStringLiteral("nothing written to %1: no setting could be read").arg(path);
    if (!unread.isEmpty() && !allowPartial && QFileInfo::exists(path)) {
        QStringList keys;
        for (const QJsonValue &k : unread)
            keys << k.toString();
        return QStringLiteral("%1 kept as it was: %2 could not be read (--allow-partial "
                              "replaces the file with what was read)")
            .arg(path, keys.join(QStringLiteral(", ")));
    }
    return {};
}

class ModuleBackend : public ConfigurationFileBackend
{
public:
    QString check(const FileCommandRequest &request) override
    {
        if (request.command == FileCommand::Save) {
            const QFileInfo dir(QFileInfo(request.path).absolutePath());
            if (!dir.isDir() || !dir.isWritable())
                return QStringLiteral("save: the folder of %1 cannot be written").arg(request.path);
            return {};
        }
        const ConfigurationLoad load = loadConfigurationFile(request.path);
        if (!load.ok())
            return QStringLiteral("%1: %2").arg(
                request.path, QString(load.error).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        m_file = *load.configuration;
        if (request.command == FileCommand::Restore && request.only.isEmpty() &&
            std::none_of(AllConfigGroups.begin(), AllConfigGroups.end(), [&](ConfigGroup g) {
                return m_file->isRestorable(g) &&
                       (request.includeCalibration || !isProbeOwnGroup(g));
            }))
            return QStringLiteral("restore: the file holds no setting that can be written%1")
                .arg(std::any_of(AllConfigGroups.begin(), AllConfigGroups.end(),
                                 [this](ConfigGroup g) { return m_file->isRestorable(g); })
                         ? QStringLiteral(" by default (probe-constant and zero-calibration "
                                          "only with --include-calibration or --only)")
                         : QString());
        for (const QString &key : request.only) {
            const auto group = groupOfKey(key);
            if (group && *group == ConfigGroup::Configuration && m_file->hasEqualRange())
                return QStringLiteral("restore: the file's range cannot be written: its start and "
                                      "end are equal, which the configuration write refuses");
            if (!group || !m_file->isRestorable(*group))
                return QStringLiteral("restore: the file holds no %1 to write").arg(key);
        }
        return {};
    }

    FileCommandResult run(const FileCommandRequest &request, const QString &path, DeviceLink &link,
                          OperationFeedback &feedback) override
    {
        FileCommandResult out;
        out.fields.set(QStringLiteral("file"), path);
        switch (request.command) {
        case FileCommand::Save: {
            ReadOptions options;
            options.port = link.currentDevice();
            options.withEepromImage = request.withEepromImage;
            const TransmitterConfiguration config =
                readTransmitterConfiguration(link, feedback, options);
            QJsonArray unread;
            for (ConfigGroup g : AllConfigGroups) {
                if (config.problem(g))
                    unread.append(keyOfGroup(g));
            }
            out.fields.set(QStringLiteral("unread"), unread);
            out.failure = firstReadFailure(config);
            // A backup is never replaced by what a failed or cancelled read left.
            const QString refusal = saveRefusal(config, unread, path, request.allowPartial);
            if (!refusal.isEmpty()) {
                out.fields.set(QStringLiteral("saved"), false);
                out.notes << refusal;
                if (cancelledRead(config))
                    out.failure = FunctionFailure{FunctionError::Cancelled, {}, {}};
                return out;
            }
            const QString error = saveConfigurationFile(config, path);
            out.fields.set(QStringLiteral("saved"), error.isEmpty());
            if (!error.isEmpty()) {
                feedback.showMessage(error);
                out.failure = FunctionFailure{FunctionError::FileNotWritten, {}, {}};
                return out;
            }
            return out;
        }
        case FileCommand::Compare: {
            const TransmitterConfiguration now = readTransmitterConfiguration(link, feedback);
            const QList<CompareRow> rows = compareConfigurations(*m_file, now);
            const CompareCounts counts = countRows(rows);
            out.fields.set(QStringLiteral("equal"), counts.equal);
            out.fields.set(QStringLiteral("different"), counts.different);
            out.fields.set(QStringLiteral("differences"), differences(rows));
            out.failure = firstReadFailure(now);
            out.differs = !out.failure.failed() && counts.different + counts.missing > 0;
            return out;
        }
        case FileCommand::Restore: {
            QList<ConfigGroup> groups;
            // Groups of the file that cannot be written, with why (a comparator the transmitter
            // did not have is no setting to write).
            QJsonObject refused;
            if (request.only.isEmpty()) {
                for (ConfigGroup g : AllConfigGroups) {
                    if (!m_file->isRestorable(g)) {
                        if (m_file->isPresent(g) &&
                            !(g == ConfigGroup::Comparator && m_file->comparator.read()))
                            refused.insert(keyOfGroup(g), m_file->restoreObstacle(g));
                    } else if (request.includeCalibration || !isProbeOwnGroup(g)) {
                        groups << g;
                    }
                }
            } else {
                for (const QString &key : request.only)
                    groups << *groupOfKey(key);
            }
            // -y has been given: the questions of the functions are answered yes, as the
            // window's restore does after its one confirmation.
            RestoreOptions options;
            options.confirmOnce = false;
            const RestoreResult result =
                restoreConfiguration(link, feedback, *m_file, groups, options);
            out.fields.set(QStringLiteral("written"), keysOf(result.written));
            if (!result.partlyWritten.isEmpty())
                out.fields.set(QStringLiteral("partly_written"), keysOf(result.partlyWritten));
            out.fields.set(QStringLiteral("not_written"), keysOf(result.notWritten));
            if (!refused.isEmpty())
                out.fields.set(QStringLiteral("refused"), refused);
            out.failure = result.failure;
            if (!result.refusal.isEmpty())
                feedback.showMessage(result.refusal);
            // Only a read-back counts: what it found of the groups written.
            if (result.after) {
                out.fields.set(QStringLiteral("different_after"),
                               countRows(result.mismatches).different);
                out.fields.set(QStringLiteral("differences_after"), differences(result.mismatches));
                // A group not read back fails as its read did; one that differs (or lacks a
                // setting) as a difference.
                if (!result.unverified.isEmpty())
                    out.failure = firstReadFailure(*result.after, result.unverified);
                if (!out.failure.failed() && !result.ok()) {
                    out.failure.error = FunctionError::ReadBackDiffers;
                    out.differs = true;
                }
                if (!result.ok())
                    feedback.showMessage(result.summary());
            }
            return out;
        }
        }
        return out;
    }

private:
    std::optional<TransmitterConfiguration> m_file; // compare and restore: read by check()
};

} // namespace

std::unique_ptr<ConfigurationFileBackend> makeConfigurationFileBackend()
{
    return std::make_unique<ModuleBackend>();
}

} // namespace tk4::cli
