// Tree1: the task list control. A tree view over TaskTreeModel with check boxes, several
// selected nodes, right click selecting, double click expanding, and the focus rule (detail
// lines below an edit node never take the focus). It is also the program's TaskList.
#pragma once

#include "tasks/tasklist.h"
#include "tasktreemodel.h"

#include <QTreeView>

class TTaskTree : public QTreeView, public TaskList
{
    Q_OBJECT
public:
    explicit TTaskTree(QWidget *parent = nullptr);

    TaskTreeModel *taskModel() const { return m_model; }

    // TaskList
    TaskNode &Root() override { return m_model->root(); }
    std::vector<TaskNode *> SelectedNodes() const override;
    TaskNode *FocusedNode() const override;
    TaskNode *FindTaskById(qint32 taskId) const override;
    TaskNode *TopLevelAncestor(TaskNode *node) const override;
    bool IsChecked(const TaskNode *node) const override;
    void SetChecked(TaskNode *node, bool checked, bool silent = false) override;
    qint32 TakeNextTaskNumber() override { return m_nextTaskNumber++; }
    TaskNode *AppendTask(TTree record) override;
    TaskNode *AppendChild(TaskNode *parent, TTree record, bool withCheckBox, bool checked) override;
    void RemoveNode(TaskNode *node) override;
    void ClearSelection() override;
    void Select(TaskNode *node, bool clearOthers = true) override;
    void Expand(TaskNode *node) override;
    void Refresh(TaskNode *node = nullptr) override;

    // The narrowest a column may be: its title and a typical value whole. The list keeps
    // every column at least this wide (a narrow window scrolls the list sideways instead).
    int MinimumColumnWidth(int column) const;
    // Widens the columns that are narrower than their minimum (after restoring kept widths).
    void WidenNarrowColumns();
    // Whether every shown column is at least its minimum: only such widths are worth keeping.
    bool ColumnsWhole() const;

    void ResetTaskNumber() { m_nextTaskNumber = 0; }
    qint32 NextTaskNumber() const { return m_nextTaskNumber; }
    // Deletes every node (the selection change that follows is raised as usual).
    void ClearAll();
    void SelectAllVisible();
    TaskNode *NodeAt(const QPoint &viewportPos) const;

signals:
    // Tree1Change: the selection changed; node is the focused node (nullptr when none).
    void nodeChanged(TaskNode *node);
    // Tree1Checked: a node's check box was changed by the user.
    void nodeChecked(TaskNode *node);
    // Tree1Click: a click on the list ended.
    void listClicked();
    // Tree1AfterPaint: the list has been repainted.
    void afterPaint();
    // Tree1GetPopupMenu: a right click; node is the node under the pointer (nullptr: none).
    void popupRequested(TaskNode *node, const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The Menu key and Shift+F10 open the pop-up menu for the selected task.
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void popupFromKeyboard();

    TaskTreeModel *m_model;
    qint32 m_nextTaskNumber = 0;
    bool m_restoringFocus = false;
};
