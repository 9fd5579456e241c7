// The two menu actions built on the choice of a CSV file (csvfilechoice.h): saving the kept
// readings and starting the reading log.
#pragma once

#include "csvfilechoice.h"

class QWidget;

namespace tk4 {

class Dialogs;
class MeasurementSeries;
class ReadingLogFile;

// "Uložit měření jako CSV": asks for the file and writes every kept reading to it; a failure
// is told through `dialogs`. True when the file was written.
bool exportMeasurements(QWidget *parent, const MeasurementSeries &series, CsvDialectDialogs &files,
                        Dialogs &dialogs);

// Starts the reading log in a file the user chooses and lets it follow `series`; a refusal
// is told through `dialogs`. True when the log runs. (Its later write failures come as
// ReadingLogFile::writeFailed.)
bool startReadingLog(QWidget *parent, ReadingLogFile &log, const MeasurementSeries &series,
                     CsvDialectDialogs &files, Dialogs &dialogs);

} // namespace tk4
