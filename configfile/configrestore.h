// Writing a configuration file's groups back into a transmitter, each group by the same
// function as its button in the main window, then comparing again.
#pragma once

#include "configcompare.h"
#include "transmitterconfig.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace tk4 {

struct RestoreOptions
{
    // Ask once, with restoreConfirmationText(), and answer the questions of the functions
    // (the configuration write's, the zero calibration's, switching the comparator off) Yes.
    // Without it nothing is asked here and their questions go to the caller's feedback.
    bool confirmOnce = true;
    // Read the transmitter again once every group is written, and compare it with the file.
    bool compareAfter = true;
    QString port; // for the configuration read again
};

struct RestoreResult
{
    QList<ConfigGroup> requested; // in the order of writing
    QList<ConfigGroup> written;   // every write of the group done
    // The failed group when the transmitter had answered a write of it: some of its cells
    // hold the file's values, some not.
    QList<ConfigGroup> partlyWritten;
    QList<ConfigGroup> notWritten; // the failed group (unless partly written) and those after
    std::optional<ConfigGroup> failedGroup;
    FunctionFailure failure;       // the failed group's
    bool declined = false;         // the confirmation was answered No: nothing was sent
    QString refusal;               // a group the file cannot give: nothing was sent
    QStringList answeredQuestions; // the functions' questions answered Yes for them
    std::optional<TransmitterConfiguration> after;
    QList<CompareRow> rows; // the file against `after`
    // The read-back of the written groups: the rows of what the restore wrote that the
    // transmitter does not hold (different, or not read back), and their groups.
    QList<CompareRow> mismatches;
    QList<ConfigGroup> differentAfter;
    QList<ConfigGroup> unverified; // written, but their read-back failed

    bool ok() const
    {
        return !declined && refusal.isEmpty() && !failedGroup && written == requested &&
               differentAfter.isEmpty() && unverified.isEmpty();
    }
    // What was written and what not, in Czech, for a message box; with the counts of the
    // comparison after it unless they are shown elsewhere.
    QString summary(bool withCounts = true) const;
};

// "Do převodníku se zapíše:" and one line per group with its values, then the question.
QString restoreConfirmationText(const TransmitterConfiguration &file,
                                const QList<ConfigGroup> &groups);

// Writes `groups` (any order; they are written in the order of AllConfigGroups) from `file`.
// A group the file cannot give (not read, the comparator not fitted, an equal range) refuses
// the whole restore before anything is sent. The first group that fails ends it; the groups
// written before it stay written, and the configuration write lets a stopped transmitter run
// again whatever fails inside it. With compareAfter the transmitter is read again and the
// restore fails unless it holds what was written (the stored probe constant, the first zero
// calibration cell in all four, of a comparator switched off only that). Progress 0 to 100
// over the writes and the compare.
RestoreResult restoreConfiguration(DeviceLink &link, OperationFeedback &feedback,
                                   const TransmitterConfiguration &file, QList<ConfigGroup> groups,
                                   const RestoreOptions &options = {});

} // namespace tk4
