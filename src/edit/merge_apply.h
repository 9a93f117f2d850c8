// Between the task list and the merge dialog: filling the dialog's lists from the list's
// top-level tasks, and rebuilding the list from the lists once the dialog is accepted.
#pragma once

#include "merge_lists.h"

#include "tasks/tasklist.h"

#include <QMap>

#include <functional>

namespace trelvane {
class TAVProbe;
}

// An existing group as it was when the dialog opened: a surviving group gets it back.
struct SavedGroup
{
    TTree rec;
    QStringList effectLines; // the detail lines of its "Effect" node
};
using SavedGroups = QMap<qint32, SavedGroup>;

struct MergeApplyHooks
{
    // The panel-filling flag, set while the list is rebuilt.
    std::function<void(bool)> setPanelFilling;
    // A file that left a group was probed: the player's total-time label gets this text.
    std::function<void(const QString &)> durationLabel;
    // Gives the selected task (the one just made) the current profile.
    std::function<void(TaskNode *)> applyCurrentProfile;
};

// Clears the selection, then single files go to the dialog's file list, groups with their
// members (up to the "Effect" node) to its group lists and, whole, to saved.
void FillMergeLists(TaskList &tasks, MergeLists &lists, SavedGroups &saved);

// The dialog was accepted: single tasks still in the file list stay as they are; every group
// and every file that went into a group is deleted; files that left a group come back as
// tasks with their own numbers and the current profile; groups are built again (a saved one
// with its record, profile, parameters, effects and number, under its new name; a new one with
// the current profile), each member probed for its facts.
void ApplyMergeLists(TaskList &tasks,
                     const MergeLists &lists,
                     const SavedGroups &saved,
                     trelvane::TAVProbe &probe,
                     const MergeApplyHooks &hooks);

// "hh:mm:ss" of a microsecond count; the hours are not wrapped.
QString GroupDurationText(qint64 us);
