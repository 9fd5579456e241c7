// The arguments of tk4ctl's commands read as their values: numbers as the window takes them
// (and the transmitter's float holds), settings, on/off, bytes in hex, a raw request, a file per
// port. Anything else is a UsageError naming the argument.
#pragma once

#include "devicelink.h"
#include "jobs.h"
#include "ports.h"
#include "settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tk4::cli {

// "text", in double quotes, as the messages quote what was typed.
QString quoted(const QString &text);

// A number with the point as the decimal separator, within the range of a single.
float realArgument(const QString &text, const QString &what);
// A number as realArgument() takes it, that the transmitter's float holds once it is sent:
// conductivities are typed in µS and sent in siemens (the typed single divided by the single
// 1,000,000).
float heldArgument(const QString &text, const QString &what, bool microsiemens = false);
// A whole number from low to high.
int integerArgument(const QString &text, const QString &what, int low, int high);
// Exactly `count` arguments, else "missing argument: USAGE" or "unexpected argument".
void expectArguments(const QStringList &args, int count, const QString &usage);
Setting settingArgument(const QString &text);
bool onOffArgument(const QString &text, const QString &what);
QByteArray hexArgument(const QString &text);

// set SETTING VALUE...: the arguments after "set"; set range also takes the values of
// --compensation and --sensor (nullopt: not given).
SetRequest parseSet(const QStringList &args, const std::optional<QString> &compensation,
                    const std::optional<QString> &sensor);
// raw COMMAND ADDRESS COUNT [HEXDATA]: the arguments after "raw".
Request parseRaw(const QStringList &args);
// The file of each port: "{port}" becomes the port's name (a device's file name).
QStringList filePaths(const QString &path, const QList<PortTarget> &ports);

} // namespace tk4::cli
