// The task list's item model: a tree of TaskNode shown in six columns.
#pragma once

#include "tasks/tasknode.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

class TaskTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColName, ColDuration, ColSize, ColProfile, ColEstimate, ColState, ColumnCount };
    static int DefaultWidth(int column); // -1: stretch to what is left

    explicit TaskTreeModel(QObject *parent = nullptr);
    ~TaskTreeModel() override;

    TaskNode &root() { return m_root; }
    const TaskNode &root() const { return m_root; }

    // The two picture lists of column "File Name".
    void setImageLists(QList<QIcon> normalImages, QList<QIcon> stateImages);

    TaskNode *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const TaskNode *node, int column = 0) const;

    TaskNode *appendNode(TaskNode *parent, std::unique_ptr<TaskNode> node);
    void removeNode(TaskNode *node);
    void clear();
    // Sets a check box without the check rule; the view repaints.
    void setCheckedSilently(TaskNode *node, bool checked);
    void refresh(const TaskNode *node); // nullptr: everything

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A check box was changed by the user (Tree1Checked runs before this is raised).
    void nodeChecked(TaskNode *node);

private:
    TaskNode m_root;
    QList<QIcon> m_normal;
    QList<QIcon> m_state;
};
