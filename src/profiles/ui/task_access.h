// How the profile widgets reach the task list. The main window owns the task tree and
// implements this; the panel, the profile menu, the profile bar and the profile dialogs only
// ever see task records through it, so they can be built standalone (tests use a plain list).
#pragma once

#include "tasks/ttree.h"

#include <QList>

class TaskAccess
{
public:
    virtual ~TaskAccess() = default;

    // The tasks a profile choice walks, in list order: the top-level ancestor of the first
    // selected node, then every further selected top-level node. Empty when nothing is selected.
    // The records stay valid until control returns to the event loop.
    virtual QList<TTree *> selectedTopLevelTasks() = 0;

    // The top-level task of the first selected node (the one the panel's change rule and the
    // profile dialogs edit), or nullptr when nothing is selected.
    virtual TTree *currentTask() = 0;

    // Task records changed: repaint the list (columns "Profile", "Estimated Size", "States").
    virtual void refreshTasks() = 0;
};
