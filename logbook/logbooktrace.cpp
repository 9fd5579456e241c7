/*
 * Defines the logbook's logging category with warnings as its default threshold.
 */
#include "logbooktrace.h"

namespace tk4 {

Q_LOGGING_CATEGORY(logbookTrace, "tk4.logbook", QtWarningMsg)

} // namespace tk4
