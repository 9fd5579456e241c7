// A text in both of the tool's languages: Czech for the window, English for tk4ctl.
#pragma once

#include <QString>

namespace tk4 {

// A problem in both of the tool's languages: Czech for the window, English for tk4ctl.
struct Bilingual
{
    QString czech;
    QString english;
    bool isEmpty() const { return czech.isEmpty(); }
};

} // namespace tk4
