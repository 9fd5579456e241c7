// This build has no configuration file module: the three commands are refused before any
// port is opened.
#include "configurationfile.h"

namespace tk4::cli {

namespace {

class UnavailableBackend : public ConfigurationFileBackend
{
public:
    QString check(const FileCommandRequest &request) override
    {
        const char *name = request.command == FileCommand::Save      ? "save"
                           : request.command == FileCommand::Compare ? "compare"
                                                                     : "restore";
        return QStringLiteral("%1 is not available in this build (no configuration file support)")
            .arg(QLatin1String(name));
    }

    FileCommandResult run(const FileCommandRequest &, const QString &, DeviceLink &,
                          OperationFeedback &) override
    {
        return {};
    }
};

} // namespace

std::unique_ptr<ConfigurationFileBackend> makeConfigurationFileBackend()
{
    return std::make_unique<UnavailableBackend>();
}

} // namespace tk4::cli
