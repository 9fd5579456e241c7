// The service logbook's trace: the logging category tk4.logbook, off but for warnings unless a
// rule switches it on (QT_LOGGING_RULES="tk4.logbook=true", tk4ctl --trace): where the logbook
// opens or does not, and an entry that its place did not take, with where it went instead.
#pragma once

#include <QLoggingCategory>

namespace tk4 {

Q_DECLARE_LOGGING_CATEGORY(logbookTrace)

} // namespace tk4
