// The standards the user defined, kept for the next time in a file of the user's data folder
// (standards.json), written whole or not at all. QtCore only.
#pragma once

#include "standards.h"

#include <QList>
#include <QString>

namespace tk4 {

// <the user's data folder>/standards.json (on Linux ~/.local/share/QD/TK4_KONF/).
QString defaultUserStandardsPath();

// The standards kept in the file, in their order; a missing file is an empty list, a file that
// cannot be read gives its problem (and no list).
struct UserStandardsLoad
{
    QList<StandardSolution> standards;
    Bilingual problem;
};
UserStandardsLoad loadUserStandards(const QString &path);

// Writes the whole list (the folder is made when missing); empty when it worked.
Bilingual saveUserStandards(const QList<StandardSolution> &standards, const QString &path);

// The list with `standard` added, or in place of the one with its name.
QList<StandardSolution> withStandard(QList<StandardSolution> list,
                                     const StandardSolution &standard);

} // namespace tk4
