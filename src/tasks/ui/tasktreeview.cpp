/*
 * Shows the task list as a QTreeView over a TaskTreeModel it creates as its own child, and serves
 * as the TaskList by forwarding to that model and to taskrules. The constructor sizes the columns
 * from font metrics. A header resize that takes an interactive column below MinimumColumnWidth
 * queues WidenNarrowColumns to put it back. mousePressEvent, currentChanged and moveCursor each
 * enforce the focus rule through taskrules::FocusAllowed. m_restoringFocus marks the moment the
 * previous focus is being put back, so the check does not recurse and nodeChanged stays quiet.
 * Mouse and keyboard menu requests both end in popupRequested, which carries a node on level 0 or
 * 1, or nullptr.
 */
#include "tasktreeview.h"

#include "tasks/taskrules.h"
#include "widgets/ui/accessibility.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <set>

TTaskTree::TTaskTree(QWidget *parent)
    : QTreeView(parent)
    , m_model(new TaskTreeModel(this))
{
    setObjectName(QStringLiteral("Tree1"));
    setAccessibleName(QStringLiteral("Task list"));
    setModel(m_model);
    // Screen readers say whether a task is checked (only checked tasks are converted).
    accessibility::MarkCheckableCells(this);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks are handled by mouseDoubleClickEvent, which toggles a row from any column.
    setExpandsOnDoubleClick(false); // our own handler toggles, on every column
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setRootIsDecorated(true);
    setAlternatingRowColors(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(true);
    // The columns' widths, widened where the font needs more room for the title or a typical
    // value than the plain width gives.
    const QFontMetrics fm(font());
    // Typical values per column in Column order; the name column's is empty because its width is
    // set separately below.
    const char *const samples[TaskTreeModel::ColumnCount]
        = { "", "00:00:00", "1023.99 KB", "Nokia N95", "1023.99 MB", "Converting" };
    for (int c = 0; c < TaskTreeModel::ColumnCount; ++c) {
        header()->setSectionResizeMode(c, QHeaderView::Interactive);
        const QString title = m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // For example, a title 50 px wide and a sample 70 px wide need 70 + 28 = 98 px.
        const int needed = qMax(fm.horizontalAdvance(title), fm.horizontalAdvance(samples[c])) + 28;
        const int w = TaskTreeModel::DefaultWidth(c);
        // A default of -1 counts as 0, so the measured width wins; otherwise the larger one is
        // kept, so Duration's 60 becomes 98 in the example above.
        header()->resizeSection(c, qMax(w > 0 ? w : 0, needed));
    }
    // The name column shows the edit nodes' detail lines whole, two levels in: a clip's
    // "TotalTime = 00:00:00.000" and a crop's "Cropped area size = 1920 X 1080", the longest.
    const int detailLine
        = qMax(fm.horizontalAdvance(QStringLiteral("TotalTime = 00:00:00.000")),
               fm.horizontalAdvance(QStringLiteral("Cropped area size = 8888 X 8888")));
    // Room for three indentation steps, an icon at least 16 px wide, the longest detail line and
    // 24 px of margin, but never below 210. For example, 3·20 + 16 + 180 + 24 = 280.
    header()->resizeSection(TaskTreeModel::ColName,
                            qMax(210, 3 * indentation() + qMax(16, iconSize().width()) + detailLine + 24));
    // "Profile" takes the room that is left, so every column stays in view; it never gets
    // narrower than its title and a profile's name, nor does any other column (a drag stops
    // at the minimum).
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(TaskTreeModel::ColProfile, QHeaderView::Stretch);
    int narrowest = MinimumColumnWidth(0);
    for (int c = 1; c < TaskTreeModel::ColumnCount; ++c)
        narrowest = qMin(narrowest, MinimumColumnWidth(c));
    // The header's floor for every section is the larger of the narrowest column minimum and
    // Profile's minimum. Other columns keep their own minimum through the resize handler below.
    header()->setMinimumSectionSize(qMax(narrowest, MinimumColumnWidth(TaskTreeModel::ColProfile)));
    // The widening is queued, so it runs after the header has finished the resize that fell short.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (header()->sectionResizeMode(column) == QHeaderView::Interactive
            && size < MinimumColumnWidth(column))
            QMetaObject::invokeMethod(this, &TTaskTree::WidenNarrowColumns, Qt::QueuedConnection);
    });
    connect(m_model, &TaskTreeModel::nodeChecked, this, [this](TaskNode *node) {
        emit nodeChecked(node);
        // Repaints the whole viewport rather than the one cell the model reported.
        viewport()->update();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_restoringFocus)
            emit nodeChanged(FocusedNode());
    });
}

std::vector<TaskNode *> TTaskTree::SelectedNodes() const
{
    std::vector<TaskNode *> out;
    // One column-0 index for each selected row, in the order the selection model keeps them.
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    for (const QModelIndex &i : rows)
        if (TaskNode *node = m_model->nodeOf(i))
            out.push_back(node);
    // Zero or one node needs no ordering.
    if (out.size() <= 1)
        return out;
    // Tree order: one walk over the list, not one search per selected node.
    std::vector<TaskNode *> ordered;
    ordered.reserve(out.size());
    const std::set<TaskNode *> wanted(out.begin(), out.end());
    // The result follows the order in which AllNodes walks the tree, with each node looked up in
    // the set.
    for (TaskNode *node : taskrules::AllNodes(m_model->root()))
        if (wanted.count(node))
            ordered.push_back(node);
    return ordered;
}

TaskNode *TTaskTree::FocusedNode() const
{
    // The current node wins if it is selected. Otherwise the first selected node in tree order is
    // used. With nothing selected, the current node is returned even though it is unselected, or
    // nullptr if there is none.
    TaskNode *cur = m_model->nodeOf(currentIndex());
    if (cur && selectionModel()->isSelected(m_model->indexOf(cur)))
        return cur;
    auto sel = SelectedNodes();
    return sel.empty() ? cur : sel.front();
}

TaskNode *TTaskTree::FindTaskById(qint32 taskId) const
{
    return taskrules::FindTaskById(m_model->root(), taskId);
}

TaskNode *TTaskTree::TopLevelAncestor(TaskNode *node) const
{
    return taskrules::TopLevelAncestor(node);
}

bool TTaskTree::IsChecked(const TaskNode *node) const
{
    return node && node->hasCheckBox && node->checked;
}

void TTaskTree::SetChecked(TaskNode *node, bool checked, bool silent)
{
    if (!node || !node->hasCheckBox)
        return;
    // The silent path skips Tree1Checked and nodeChecked; the other path goes through setData,
    // which runs both.
    if (silent)
        m_model->setCheckedSilently(node, checked);
    else
        m_model->setData(
            m_model->indexOf(node), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    viewport()->update();
}

TaskNode *TTaskTree::AppendTask(TTree record)
{
    // Top-level tasks are always created with a check box, already checked.
    return m_model->appendNode(nullptr, std::make_unique<TaskNode>(std::move(record), true, true));
}

TaskNode *TTaskTree::AppendChild(TaskNode *parent, TTree record, bool withCheckBox, bool checked)
{
    return m_model->appendNode(
        parent, std::make_unique<TaskNode>(std::move(record), withCheckBox, checked));
}

void TTaskTree::RemoveNode(TaskNode *node)
{
    m_model->removeNode(node);
}

void TTaskTree::ClearSelection()
{
    selectionModel()->clearSelection();
}

void TTaskTree::Select(TaskNode *node, bool clearOthers)
{
    const QModelIndex i = m_model->indexOf(node);
    // nullptr, the root, or a detached node has no index and is ignored.
    if (!i.isValid())
        return;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (clearOthers)
        flags |= QItemSelectionModel::Clear;
    // This makes the node current, so currentChanged applies the focus rule. Rows selects the
    // whole row, and Clear first drops any other selection.
    selectionModel()->setCurrentIndex(i, flags);
    scrollTo(i);
}

void TTaskTree::Expand(TaskNode *node)
{
    expand(m_model->indexOf(node));
}

void TTaskTree::Refresh(TaskNode *node)
{
    m_model->refresh(node);
    viewport()->update();
}

void TTaskTree::ClearAll()
{
    m_model->clear();
    // Reports that no node is focused once the model has been emptied.
    emit nodeChanged(nullptr);
}

void TTaskTree::SelectAllVisible()
{
    QItemSelection sel;
    for (TaskNode *node : taskrules::AllNodes(m_model->root())) {
        const QModelIndex i = m_model->indexOf(node);
        bool visible = true;
        // A node counts as visible only if every ancestor is expanded; top-level nodes have no
        // valid parent and are always visible.
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            visible = visible && isExpanded(p);
        // Detail lines are left out; each row is selected from column 0 to the last.
        if (visible && node->level() < 2)
            sel.select(i, m_model->indexOf(node, TaskTreeModel::ColumnCount - 1));
    }
    // Replaces the selection instead of adding to it.
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

TaskNode *TTaskTree::NodeAt(const QPoint &viewportPos) const
{
    return m_model->nodeOf(indexAt(viewportPos));
}

void TTaskTree::mousePressEvent(QMouseEvent *event)
{
    TaskNode *node = NodeAt(event->position().toPoint());
    // A detail line never takes the focus: the focused node stays selected.
    if (!taskrules::FocusAllowed(node))
        return;
    if (event->button() == Qt::RightButton) {
        // A right click inside an existing multi-selection keeps it; only an unselected node
        // becomes the sole selection. The base class never sees the press.
        if (node && !selectionModel()->isSelected(m_model->indexOf(node)))
            Select(node, true);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TTaskTree::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    // Raised after the base class has handled the release, and only for the left button.
    if (event->button() == Qt::LeftButton)
        emit listClicked();
}

void TTaskTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex i = indexAt(event->position().toPoint());
    // Children hang off column 0, so the check and the toggle use that sibling, which lets any
    // cell of a parent row expand or collapse it.
    if (i.isValid() && m_model->rowCount(i.siblingAtColumn(0)) > 0) {
        const QModelIndex first = i.siblingAtColumn(0);
        setExpanded(first, !isExpanded(first));
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TTaskTree::contextMenuEvent(QContextMenuEvent *event)
{
    // Menu requests from the keyboard are handled like the Menu key.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        popupFromKeyboard();
        return;
    }
    TaskNode *node = NodeAt(viewport()->mapFromGlobal(event->globalPos()));
    // Detail lines are reported as no node, the same as empty space.
    if (node && node->level() >= 2)
        node = nullptr;
    emit popupRequested(node, event->globalPos());
}

void TTaskTree::keyPressEvent(QKeyEvent *event)
{
    // Modifiers must match exactly, so Ctrl+Shift+F10 does not open the menu.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        // Accepted so the key does not reach the base class or parent widgets.
        event->accept();
        popupFromKeyboard();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TTaskTree::popupFromKeyboard()
{
    // The selected task the focus is on; the menu opens under its row, as if it had been
    // right-clicked there.
    TaskNode *node = FocusedNode();
    // FocusedNode can return an unselected current node; that counts as none here.
    if (node && !selectionModel()->isSelected(m_model->indexOf(node)))
        node = nullptr;
    if (node && node->level() >= 2)
        node = nullptr;
    // Without a node the menu opens at the viewport's centre. With one, it opens 24 px right of
    // the row's left edge, on its bottom line; for example, a row spanning left 0 and bottom 39
    // gives (24, 39) before mapping to global.
    QPoint at = viewport()->rect().center();
    if (node) {
        const QModelIndex i = m_model->indexOf(node);
        scrollTo(i);
        const QRect row = visualRect(i);
        at = QPoint(row.left() + 24, row.bottom());
    }
    emit popupRequested(node, viewport()->mapToGlobal(at));
}

void TTaskTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    TaskNode *node = m_model->nodeOf(current);
    // A refused move does not reach the base class. The previous index is made current and
    // selected again, and the flag stops this check and nodeChanged from reacting to that restore.
    if (!m_restoringFocus && !taskrules::FocusAllowed(node)) {
        // Refused: the previously focused node becomes current and selected again.
        m_restoringFocus = true;
        selectionModel()->setCurrentIndex(
            previous, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_restoringFocus = false;
        return;
    }
    QTreeView::currentChanged(current, previous);
}

QModelIndex TTaskTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTreeView::moveCursor(action, modifiers);
    // The keyboard cannot move the focus onto a detail line either: it stays where it is.
    return taskrules::FocusAllowed(m_model->nodeOf(next)) ? next : currentIndex();
}

void TTaskTree::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // Raised only after the base class has finished painting.
    emit afterPaint();
}

int TTaskTree::MinimumColumnWidth(int column) const
{
    // Smaller typical values than the constructor's, so a column may be dragged narrower than its
    // starting width.
    static const char *const samples[TaskTreeModel::ColumnCount]
        = { "name.mp4", "00:00:00", "99.99 MB", "Nokia N95", "99.99 MB", "Converting" };
    if (column < 0 || column >= TaskTreeModel::ColumnCount)
        return 0;
    const QFontMetrics fm(font());
    const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    int extra = 20; // the header's and the cells' margins
    if (column == TaskTreeModel::ColName)
        extra += indentation() + 2 * qMax(16, iconSize().width()); // check box and icon
    return qMax(fm.horizontalAdvance(title), fm.horizontalAdvance(QLatin1String(samples[column])))
        + extra;
}

void TTaskTree::WidenNarrowColumns()
{
    for (int c = 0; c < TaskTreeModel::ColumnCount; ++c)
        if (!header()->isSectionHidden(c)
            && header()->sectionResizeMode(c) == QHeaderView::Interactive
            && header()->sectionSize(c) < MinimumColumnWidth(c))
            header()->resizeSection(c, MinimumColumnWidth(c));
}

bool TTaskTree::ColumnsWhole() const
{
    for (int c = 0; c < TaskTreeModel::ColumnCount; ++c)
        if (!header()->isSectionHidden(c) && header()->sectionSize(c) < MinimumColumnWidth(c))
            return false;
    return true;
}
