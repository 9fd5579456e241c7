// tk4ctl register and tk4ctl history: the transmitters' register and one transmitter's
// calibrations, read from the service logbook.
#pragma once

#include "commandline.h"

namespace tk4::cli {

class Interrupt;

// Exit status 3 when any transmitter is overdue, 1 when the logbook cannot be read.
int showRegister(const Plan &plan, Interrupt &interrupt);
// Exit status 1 when the transmitter is not found or the logbook cannot be read.
int showHistory(const Plan &plan, Interrupt &interrupt);

} // namespace tk4::cli
