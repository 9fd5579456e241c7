// A command line that cannot run: an unknown command or setting, a missing or extra
// argument, a value that is no number of its kind, a port given twice. tk4ctl writes the
// text as one line on stderr and ends with exit status 2 before any port is opened.
#pragma once

#include <QString>

namespace tk4::cli {

struct UsageError
{
    QString text;
};

[[noreturn]] inline void usageError(const QString &text)
{
    throw UsageError{text};
}

} // namespace tk4::cli
