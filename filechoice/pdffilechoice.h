// The choice of where a PDF goes: the report's and the logbook export's (the calibration
// certificate's is to use it too).
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tk4 {

// Asks with a file dialog titled `caption`, offering `suggested` and the filter "PDF (*.pdf)",
// unless `instead` is set (tests put their own answer there). Empty when the user cancelled;
// a name without a suffix gets ".pdf".
QString choosePdfPath(QWidget *parent, const QString &caption, const QString &suggested,
                      const std::function<QString()> &instead = {});

} // namespace tk4
