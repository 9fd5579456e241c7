// tk4ctl's command line: options, commands and their arguments, checked as a whole before
// any port is opened. Anything wrong is a UsageError (exit status 2, nothing sent).
#pragma once

#include "calibrationjob.h"
#include "configurationfile.h"
#include "logentry.h"
#include "ports.h"
#include "worker.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tk4::cli {

enum class OutputStyle { Json, Table, Csv };

class Interrupt;

struct Plan
{
    // What runs once the command line is checked; its result is the exit status.
    using Run = int (*)(const Plan &, Interrupt &);
    Run run = nullptr;
    OutputStyle style = OutputStyle::Table;
    bool yes = false;
    // --trace: the logging categories of the link, the network ports and the logbook on.
    bool trace = false;
    QList<PortTarget> ports;
    PortJob job;
    // register, history: which transmitters.
    struct RegisterQuery
    {
        std::optional<int> dueWithinDays;
        bool overdueOnly = false;
        QString transmitter; // history: its tag or serial number
    } register_;
    // log: the entries to show, at most logLimit (0: all), or another of its actions.
    logbook::Filter logFilter;
    int logLimit = 0;
    enum class LogAction { Show, Deliver, Verify, SetupServer } logAction = LogAction::Show;
    // calibrate, check: the command, and the results for the certificates.
    std::shared_ptr<CalibrationCommand> calibration;
    std::shared_ptr<CalibrationResults> calibrationResults = std::make_shared<CalibrationResults>();
};

// `arguments` as QCoreApplication::arguments() gives them (the program first). compare and
// restore have their file checked by `files` here.
Plan parseCommandLine(const QStringList &arguments,
                      const std::shared_ptr<ConfigurationFileBackend> &files);

// The whole of --help: usage, options, commands, settings, JSON keys, exit status.
QString helpText();

} // namespace tk4::cli
