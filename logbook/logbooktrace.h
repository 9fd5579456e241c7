// The service logbook's trace: the logging category tk4.logbook, off but for warnings unless a
// rule switches it on (QT_LOGGING_RULES="tk4.logbook=true", tk4ctl --trace): where the journal
// and its spare open or why not, an entry that the journal did not take, with where it went
// instead, and the courier's connection to the team's server and a row it could not deliver.
#pragma once

#include <QLoggingCategory>

namespace tk4 {

Q_DECLARE_LOGGING_CATEGORY(logbookTrace)

} // namespace tk4
