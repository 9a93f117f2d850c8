/*
 * Holds the task tree's links. Each node owns its children through unique_ptr and keeps a raw
 * pointer back to its parent. Inserting a child sets that back pointer; taking a child out clears
 * it and hands ownership to the caller. A node's level and row are not stored: they are worked out
 * by walking these links, so they stay correct after any insert or removal.
 */
#include "tasknode.h"

#include <algorithm>

int TaskNode::level() const
{
    // Starting at -1 makes the parentless root -1 and a direct child of the root 0; a node
    // detached by takeChild is also -1.
    int n = -1;
    for (const TaskNode *p = m_parent; p; p = p->m_parent)
        ++n;
    return n;
}

int TaskNode::row() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    auto it = std::find_if(
        siblings.begin(), siblings.end(), [this](const auto &c) { return c.get() == this; });
    return it == siblings.end() ? -1 : int(it - siblings.begin());
}

TaskNode *TaskNode::nextSibling() const
{
    // On the last sibling, row()+1 is past the end, and child()'s range check turns that into
    // nullptr.
    return m_parent ? m_parent->child(row() + 1) : nullptr;
}

TaskNode *TaskNode::appendChild(std::unique_ptr<TaskNode> node)
{
    return insertChild(childCount(), std::move(node));
}

TaskNode *TaskNode::insertChild(int row, std::unique_ptr<TaskNode> node)
{
    // An out-of-range row is clamped, so -1 inserts first and any row past the end appends.
    row = std::clamp(row, 0, childCount());
    node->m_parent = this;
    TaskNode *raw = node.get();
    m_children.insert(m_children.begin() + row, std::move(node));
    return raw;
}

std::unique_ptr<TaskNode> TaskNode::takeChild(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    std::unique_ptr<TaskNode> node = std::move(m_children[size_t(row)]);
    m_children.erase(m_children.begin() + row);
    node->m_parent = nullptr;
    return node;
}

bool TaskNode::isAncestorOf(const TaskNode *node) const
{
    for (const TaskNode *p = node ? node->m_parent : nullptr; p; p = p->m_parent)
        if (p == this)
            return true;
    return false;
}
