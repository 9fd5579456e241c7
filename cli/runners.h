// What a command does once its command line is checked: each entry of the command table
// (commandline.cpp) names one of these. The return value is tk4ctl's exit status.
#pragma once

namespace tk4::cli {

struct Plan;
class Interrupt;

// The plan's job on every port at once; 0 when every port succeeded, 1 when one failed (or a
// certificate could not be written), 3 when one differs, 128 + the signal's number when cut
// short.
int runOnPorts(const Plan &plan, Interrupt &interrupt);
// As runOnPorts, but 0 when any port answered, else 1.
int runFind(const Plan &plan, Interrupt &interrupt);
// The serial ports of the system.
int listPorts(const Plan &plan, Interrupt &interrupt);
// The logbook's entries of the plan's filter, newest first.
int showLog(const Plan &plan, Interrupt &interrupt);

} // namespace tk4::cli
