#include "tasklist_access.h"

#include "tasks/tasklist.h"

QList<TTree *> TaskListAccess::selectedTopLevelTasks()
{
    const std::vector<TaskNode *> selected = m_list.SelectedNodes();
    if (selected.empty())
        return {};
    TaskNode *top = m_list.TopLevelAncestor(selected.front());
    if (!top)
        return {};
    QList<TTree *> out { &top->rec };
    // Step on from the top-level node to each following selected node; the selected nodes all
    // lie after it in list order, apart from itself when it is selected.
    size_t next = selected.front() == top ? 1 : 0;
    for (size_t step = 1; step < selected.size() && next < selected.size(); ++step, ++next) {
        TaskNode *node = selected[next];
        if (m_list.TopLevelAncestor(node) == node)
            out << &node->rec;
    }
    return out;
}

TTree *TaskListAccess::currentTask()
{
    const std::vector<TaskNode *> selected = m_list.SelectedNodes();
    if (selected.empty())
        return nullptr;
    TaskNode *top = m_list.TopLevelAncestor(selected.front());
    return top ? &top->rec : nullptr;
}

void TaskListAccess::refreshTasks()
{
    m_list.Refresh(nullptr);
}
