/*
 * Presents a tree of TaskNode objects, rooted in a node the model owns, as a six-column Qt item
 * model. Each index carries its TaskNode as the internal pointer, and nodeOf and indexOf convert
 * between the two. appendNode, removeNode and clear wrap each tree change in the matching
 * begin/end notifications so attached views stay in step. Cell text comes from
 * taskrules::ColumnText, and icons come from one of the two icon lists as chosen by
 * taskrules::IconFor. A check box toggled through setData runs Tree1Checked and then raises
 * nodeChecked, while setCheckedSilently changes the box without either.
 */
#include "tasktreemodel.h"

#include "tasks/taskrules.h"

int TaskTreeModel::DefaultWidth(int column)
{
    // Widths follow the Column order; -1 marks a column with no fixed width, and an out-of-range
    // column also gets -1.
    static const int widths[ColumnCount] = { 180, 60, 60, -1, 86, -1 };
    return column >= 0 && column < ColumnCount ? widths[column] : -1;
}

TaskTreeModel::TaskTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

TaskTreeModel::~TaskTreeModel() = default;

void TaskTreeModel::setImageLists(QList<QIcon> normalImages, QList<QIcon> stateImages)
{
    m_normal = std::move(normalImages);
    m_state = std::move(stateImages);
    // A whole refresh, so every shown icon is drawn again from the new lists.
    refresh(nullptr);
}

TaskNode *TaskTreeModel::nodeOf(const QModelIndex &index) const
{
    // An index from another model, or an invalid one, yields nullptr rather than a cast of a
    // foreign pointer.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TaskNode *>(index.internalPointer());
}

QModelIndex TaskTreeModel::indexOf(const TaskNode *node, int column) const
{
    // The root stands for the invalid parent index, so it and any node whose row() is negative get
    // no index.
    if (!node || node == &m_root || node->row() < 0)
        return {};
    return createIndex(node->row(), column, const_cast<TaskNode *>(node));
}

TaskNode *TaskTreeModel::appendNode(TaskNode *parent, std::unique_ptr<TaskNode> node)
{
    if (!parent)
        parent = &m_root;
    // New rows always go at the end; the row is taken before appendChild so beginInsertRows
    // announces the slot while views still see the old count.
    const int row = parent->childCount();
    beginInsertRows(indexOf(parent), row, row);
    TaskNode *raw = parent->appendChild(std::move(node));
    endInsertRows();
    return raw;
}

void TaskTreeModel::removeNode(TaskNode *node)
{
    // The root and parentless nodes are ignored; the row is read before takeChild, because
    // afterwards the node is no longer in the parent.
    if (!node || node == &m_root || !node->parent())
        return;
    TaskNode *parent = node->parent();
    const int row = node->row();
    beginRemoveRows(indexOf(parent), row, row);
    parent->takeChild(row);
    endRemoveRows();
}

void TaskTreeModel::clear()
{
    beginResetModel();
    m_root.clearChildren();
    endResetModel();
}

void TaskTreeModel::setCheckedSilently(TaskNode *node, bool checked)
{
    // Unchanged or box-less nodes return early, so no dataChanged is raised for them.
    if (!node || !node->hasCheckBox || node->checked == checked)
        return;
    node->checked = checked;
    const QModelIndex i = indexOf(node);
    // Only the name cell is reported, since that is the only column that shows a check box.
    emit dataChanged(i, i, { Qt::CheckStateRole });
}

void TaskTreeModel::refresh(const TaskNode *node)
{
    if (!node) {
        // Every row: the views repaint what they show.
        if (m_root.childCount() > 0)
            emit dataChanged(index(0, 0), index(m_root.childCount() - 1, ColumnCount - 1));
        emit layoutChanged();
        return;
    }
    // One node's whole row, from column 0 to the last.
    emit dataChanged(indexOf(node, 0), indexOf(node, ColumnCount - 1));
}

QModelIndex TaskTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= ColumnCount)
        return {};
    // An invalid parent means the root; a row with no child behind it gives an invalid index.
    const TaskNode *p = parent.isValid() ? nodeOf(parent) : &m_root;
    TaskNode *c = p ? p->child(row) : nullptr;
    return c ? createIndex(row, column, c) : QModelIndex();
}

QModelIndex TaskTreeModel::parent(const QModelIndex &child) const
{
    TaskNode *node = nodeOf(child);
    // Top-level nodes hang off the root, which maps to the invalid index, so they report no
    // parent.
    if (!node || !node->parent() || node->parent() == &m_root)
        return {};
    return indexOf(node->parent());
}

int TaskTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as tree views expect.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TaskNode *p = parent.isValid() ? nodeOf(parent) : &m_root;
    return p ? p->childCount() : 0;
}

int TaskTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant TaskTreeModel::data(const QModelIndex &index, int role) const
{
    const TaskNode *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The State column's tooltip is the run warning, and only for a task whose state text is
        // "Done" and which has a warning. Every other tooltip outside the name column is empty.
        if (role == Qt::ToolTipRole && index.column() == ColState
            && !node->rec.RunWarning.isEmpty() && node->rec.StateText == QLatin1String("Done"))
            return node->rec.RunWarning;
        if (role == Qt::ToolTipRole && index.column() != ColName)
            return {};
        if (role == Qt::ToolTipRole)
            return node->rec.SourcePath.isEmpty() ? node->rec.NameText : node->rec.SourcePath;
        return taskrules::ColumnText(node->rec, index.column());
    case Qt::AccessibleTextRole:
        return taskrules::ColumnText(node->rec, index.column());
    case Qt::DecorationRole: {
        if (index.column() != ColName)
            return {};
        const taskrules::Icon icon = taskrules::IconFor(*node);
        const QList<QIcon> &list = icon.list == taskrules::ImageList::Normal ? m_normal : m_state;
        // An index outside the chosen list shows no icon; for example, index 5 with three icons
        // loaded yields an empty QVariant.
        return icon.index >= 0 && icon.index < list.size() ? QVariant(list.at(icon.index))
                                                           : QVariant();
    }
    case Qt::CheckStateRole:
        if (index.column() != ColName || !node->hasCheckBox)
            return {};
        return node->checked ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return index.column() == ColName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                         : QVariant(Qt::AlignCenter);
    default:
        return {};
    }
}

bool TaskTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TaskNode *node = nodeOf(index);
    if (!node || role != Qt::CheckStateRole || !node->hasCheckBox)
        return false;
    // Only Qt::Checked counts as checked; a partially checked value therefore unchecks the box.
    const bool checked = value.toInt() == Qt::Checked;
    // A repeated value succeeds without running the rule or raising any signal.
    if (checked == node->checked)
        return true;
    node->checked = checked;
    // The rule runs after the node's own flag is updated and before either signal, so listeners
    // already see its effects.
    taskrules::Tree1Checked(*node);
    const QModelIndex first = indexOf(node, 0);
    emit dataChanged(first, first, { Qt::CheckStateRole });
    emit nodeChecked(node);
    return true;
}

Qt::ItemFlags TaskTreeModel::flags(const QModelIndex &index) const
{
    const TaskNode *node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // Detail lines below an edit node can be neither focused nor selected by themselves.
    if (node->level() < 2)
        f |= Qt::ItemIsSelectable;
    if (node->hasCheckBox && index.column() == ColName)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TaskTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Titles are in Column order; the view also measures them to size its columns.
    static const char *const titles[ColumnCount]
        = { "File Name", "Duration", "Size", "Profile", "Estimated Size", "States" };
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::TextAlignmentRole)
        return section == ColName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                  : QVariant(Qt::AlignCenter);
    return {};
}
