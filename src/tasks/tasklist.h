// What the rest of the program may ask of the task list (Tree1) and do with it. The main window
// owns the list; dialogs and the batch run get a TaskList& from TForm1::taskList().
//
// Every node owns exactly one TTree. The settings of "the task" always live in the record of
// the node's top-level ancestor. Records may be edited in place through the pointers handed
// out here; call Refresh() afterwards so the grid shows the new texts. Pointers stay valid
// until the node is removed or the list is cleared.
#pragma once

#include "tasknode.h"

#include <QStringList>

#include <vector>

class TaskList
{
public:
    virtual ~TaskList() = default;

    // The invisible root; its children are the top-level tasks in list order.
    virtual TaskNode &Root() = 0;
    std::vector<TaskNode *> TopLevelTasks()
    {
        std::vector<TaskNode *> out;
        for (int i = 0; i < Root().childCount(); ++i)
            out.push_back(Root().child(i));
        return out;
    }
    // The selected nodes in tree order (not only top-level ones).
    virtual std::vector<TaskNode *> SelectedNodes() const = 0;
    virtual TaskNode *FocusedNode() const = 0;
    // Depth-first search by TTree::TaskId; nullptr when no node carries the number.
    virtual TaskNode *FindTaskById(qint32 taskId) const = 0;
    virtual TaskNode *TopLevelAncestor(TaskNode *node) const = 0;

    // Check boxes (top-level and edit nodes only). SetChecked raises the check rule
    // (an edit node's flag follows its box) unless silent is true.
    virtual bool IsChecked(const TaskNode *node) const = 0;
    virtual void SetChecked(TaskNode *node, bool checked, bool silent = false) = 0;

    // The next task number: returns it and counts on. Starts at 0 per program run.
    virtual qint32 TakeNextTaskNumber() = 0;

    // Adding and removing nodes; the list shows the change at once.
    virtual TaskNode *AppendTask(TTree record) = 0; // checked, level 0
    virtual TaskNode *AppendChild(TaskNode *parent, TTree record, bool withCheckBox, bool checked)
        = 0;
    virtual void RemoveNode(TaskNode *node) = 0;
    virtual void ClearSelection() = 0;
    virtual void Select(TaskNode *node, bool clearOthers = true) = 0;
    virtual void Expand(TaskNode *node) = 0;

    // Repaints one node's texts (nullptr: the whole list) and recomputes the commands.
    virtual void Refresh(TaskNode *node = nullptr) = 0;

    // An edit of a task ("Clip", "Crop", "Effect"): the task's child of that name, if any, is
    // replaced by a new checked one with the detail lines below it; the node is shown and
    // selected. Returns the new edit node.
    TaskNode *ReplaceEditNode(TaskNode *task, const QString &name, const QStringList &lines)
    {
        for (int i = task->childCount() - 1; i >= 0; --i)
            if (task->child(i)->rec.NameText == name)
                RemoveNode(task->child(i));
        TTree edit;
        edit.NameText = name;
        TaskNode *node = AppendChild(task, edit, true, true);
        for (const QString &line : lines) {
            TTree detail;
            detail.NameText = line;
            AppendChild(node, detail, false, false);
        }
        Expand(task);
        Expand(node);
        Select(node);
        return node;
    }
};
