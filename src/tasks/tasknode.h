// One node of the task list. Every node owns exactly one task record; a node owns its
// children, so a record lives exactly as long as its node.
#pragma once

#include "ttree.h"

#include <memory>
#include <vector>

class TaskNode
{
public:
    TaskNode() = default;
    explicit TaskNode(TTree record, bool hasCheckBox = false, bool checked = false)
        : rec(std::move(record))
        , hasCheckBox(hasCheckBox)
        , checked(checked)
    {
    }
    TaskNode(const TaskNode &) = delete;
    TaskNode &operator=(const TaskNode &) = delete;

    TTree rec;
    bool hasCheckBox = false;
    bool checked = false;

    TaskNode *parent() const { return m_parent; }
    // 0 for a top-level node; the invisible root is -1.
    int level() const;
    int row() const; // position among the parent's children; -1 for the root
    int childCount() const { return int(m_children.size()); }
    TaskNode *child(int row) const
    {
        return row >= 0 && row < childCount() ? m_children[size_t(row)].get() : nullptr;
    }
    TaskNode *firstChild() const { return child(0); }
    TaskNode *lastChild() const { return child(childCount() - 1); }
    TaskNode *nextSibling() const;

    TaskNode *appendChild(std::unique_ptr<TaskNode> node);
    TaskNode *insertChild(int row, std::unique_ptr<TaskNode> node);
    std::unique_ptr<TaskNode> takeChild(int row);
    void clearChildren() { m_children.clear(); }

    bool isAncestorOf(const TaskNode *node) const;

private:
    TaskNode *m_parent = nullptr;
    std::vector<std::unique_ptr<TaskNode>> m_children;
};
