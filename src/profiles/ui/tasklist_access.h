// TaskAccess over the program's task list: what the main window hands to ProfileUi.
#pragma once

#include "profiles/ui/task_access.h"

class TaskList;
class TaskNode;

class TaskListAccess : public TaskAccess
{
public:
    explicit TaskListAccess(TaskList &list)
        : m_list(list)
    {
    }

    // The walk of a profile choice: the top-level ancestor of the first selected node, then
    // the following selected nodes in list order, as many steps as nodes are selected; nodes
    // that are not top-level are skipped.
    QList<TTree *> selectedTopLevelTasks() override;
    TTree *currentTask() override;
    void refreshTasks() override;

private:
    TaskList &m_list;
};
