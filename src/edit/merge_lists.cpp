/*
 * Holds the merge dialog's lists, selections and enabled buttons as plain data. Groups are
 * parallel lists indexed by group row: names, numbers, member paths and member numbers. m_members
 * and m_memberNumbers are a working copy of group m_selectedGroup, loaded by ShowGroup and written
 * back by StoreGroup after each edit. Every path list has a number list at the same indices, and
 * each operation moves both together. The Enter and Click handlers recompute the button flags from
 * the lists and selections; the editing operations update lists, selections and flags in one call.
 */
#include "merge_lists.h"

#include <algorithm>

void MergeLists::Clear()
{
    m_singles.clear();
    m_singleIds.clear();
    m_groupNames.clear();
    m_groupIds.clear();
    m_memberPaths.clear();
    m_memberIds.clear();
    m_members.clear();
    m_memberNumbers.clear();
    m_singleSel.clear();
    // -1 means no row in each list.
    m_singleCurrent = m_groupRow = m_memberRow = m_selectedGroup = -1;
    m_merge = m_split = m_add = m_remove = m_up = m_down = false;
}

void MergeLists::AddSingle(const QString &path, qint32 taskId)
{
    m_singles << path;
    m_singleIds << QString::number(taskId);
}

void MergeLists::AddGroup(const QString &name,
                          qint32 taskId,
                          const QStringList &memberPaths,
                          const QStringList &memberIds)
{
    m_groupNames << name;
    m_groupIds << QString::number(taskId);
    m_memberPaths << memberPaths;
    m_memberIds << memberIds;
}

void MergeLists::Activate()
{
    m_singleSel.clear();
    m_singleCurrent = -1;
    if (!m_singles.isEmpty()) {
        // Row 0 is preselected; with at most one row selected, m_merge always ends false here.
        m_singleSel = { 0 };
        m_singleCurrent = 0;
    }
    m_up = m_down = false;
    m_merge = m_singleSel.size() >= 2;
    // Three members are needed because a group must keep two after one leaves.
    m_remove = m_members.size() >= 3;
    m_add = !m_members.isEmpty() && !m_singles.isEmpty();
    m_split = m_groupRow >= 0;
}

void MergeLists::SetSinglesSelection(const QList<int> &rows, int current)
{
    m_singleSel.clear();
    for (int r : rows)
        if (r >= 0 && r < m_singles.size() && !m_singleSel.contains(r))
            m_singleSel << r;
    std::sort(m_singleSel.begin(), m_singleSel.end());
    m_singleCurrent = current >= 0 && current < m_singles.size() ? current : -1;
}

void MergeLists::SetGroupSelection(int row)
{
    m_groupRow = row >= 0 && row < m_groupNames.size() ? row : -1;
}

void MergeLists::SetMemberSelection(int row)
{
    m_memberRow = row >= 0 && row < m_members.size() ? row : -1;
}

void MergeLists::ListBox1Enter()
{
    m_groupRow = -1;
    m_memberRow = -1;
    // Entering the list also needs a current single file to enable the arrow into the group.
    m_add = !m_members.isEmpty() && !m_singles.isEmpty() && m_singleCurrent >= 0;
    m_up = m_down = m_remove = m_split = false;
    m_merge = m_singleSel.size() >= 2;
}

void MergeLists::ListBox1Click()
{
    m_merge = m_singleSel.size() >= 2;
    m_add = !m_singleSel.isEmpty() && !m_members.isEmpty();
}

void MergeLists::ListBox2Enter()
{
    m_singleSel.clear();
    m_memberRow = -1;
    m_merge = m_add = m_remove = m_up = m_down = false;
    m_split = m_groupRow >= 0;
}

void MergeLists::ListBox2Click()
{
    m_split = false;
    if (m_groupRow < 0)
        return;
    // Clicking a group loads its members into the working copy, so later edits apply to it.
    ShowGroup(m_groupRow);
    m_split = true;
}

void MergeLists::ListBox3Enter()
{
    m_singleSel.clear();
    m_groupRow = -1;
    SetMoveButtons();
    m_merge = m_split = m_add = false;
    // Remove needs a chosen member and three or more members.
    m_remove = m_memberRow >= 0 && m_members.size() >= 3;
}

void MergeLists::SetMoveButtons()
{
    m_up = m_memberRow > 0;
    // With 3 members: row 0 enables only down, row 1 both, row 2 only up.
    m_down = m_memberRow >= 0 && m_memberRow < m_members.size() - 1;
}

void MergeLists::ShowGroup(int group)
{
    m_selectedGroup = group;
    // value() gives empty lists for a row that does not exist.
    m_members = m_memberPaths.value(group);
    m_memberNumbers = m_memberIds.value(group);
    m_memberRow = -1;
}

void MergeLists::StoreGroup()
{
    // Without a valid selected group nothing is written back.
    if (m_selectedGroup < 0 || m_selectedGroup >= m_memberPaths.size())
        return;
    m_memberPaths[m_selectedGroup] = m_members;
    m_memberIds[m_selectedGroup] = m_memberNumbers;
}

bool MergeLists::Merge(const std::function<qint32()> &nextTaskNumber)
{
    if (m_singleSel.size() < 2)
        return false;
    m_members.clear();
    m_memberNumbers.clear();
    // Top to bottom into the new group, then out of the single files from the bottom up.
    for (int r : std::as_const(m_singleSel)) {
        m_members << m_singles[r];
        m_memberNumbers << m_singleIds[r];
    }
    // Bottom-up keeps indices valid: with rows 1 and 3 selected, removing 1 first would move row 3
    // to 2.
    for (int i = m_singleSel.size() - 1; i >= 0; --i) {
        m_singles.removeAt(m_singleSel[i]);
        m_singleIds.removeAt(m_singleSel[i]);
    }
    m_singleSel.clear();
    m_singleCurrent = -1;

    QString name = QStringLiteral("Merged Item %1").arg(m_counter);
    // Worked: counter 2 with "Merged Item 2" already present tries "Merged Item 3".
    while (m_groupNames.contains(name)) {
        ++m_counter;
        name = QStringLiteral("Merged Item %1").arg(m_counter);
    }
    m_groupNames << name;
    // Without a number source the group's number is "0".
    m_groupIds << QString::number(nextTaskNumber ? nextTaskNumber() : 0);
    m_memberPaths << m_members;
    m_memberIds << m_memberNumbers;
    // Moves past the name just used, so the next Merge starts after it.
    ++m_counter;

    // The new group is selected and shown; the focus moves to the group list.
    m_groupRow = int(m_groupNames.size()) - 1;
    m_selectedGroup = m_groupRow;
    m_memberRow = -1;
    // This clears the single selection and turns off the other arrows; Split is then enabled for
    // the new group.
    ListBox2Enter();
    m_split = true;
    return true;
}

bool MergeLists::AddToGroup()
{
    if (m_selectedGroup < 0 || m_selectedGroup >= m_groupNames.size() || m_singles.isEmpty()
        || m_singleSel.isEmpty())
        return false;
    // Added at the group's end in ascending row order, paired with their numbers.
    for (int r : std::as_const(m_singleSel)) {
        m_members << m_singles[r];
        m_memberNumbers << m_singleIds[r];
    }
    for (int i = m_singleSel.size() - 1; i >= 0; --i) {
        m_singles.removeAt(m_singleSel[i]);
        m_singleIds.removeAt(m_singleSel[i]);
    }
    StoreGroup();
    if (m_singles.isEmpty())
        m_add = false;
    // The row now at the current index, else the last row.
    int row = m_singleCurrent >= 0 && m_singleCurrent < m_singles.size()
        ? m_singleCurrent
        : int(m_singles.size()) - 1;
    m_singleSel.clear();
    m_singleCurrent = row;
    if (row >= 0)
        m_singleSel << row;
    return true;
}

bool MergeLists::RemoveFromGroup()
{
    // A group keeps at least two members: splitting, not removing, dissolves it.
    if (m_selectedGroup < 0 || m_selectedGroup >= m_groupNames.size() || m_memberRow < 0
        || m_members.size() < 3)
        return false;
    // The member and its number go to the end of the single files.
    m_singles << m_members.takeAt(m_memberRow);
    m_singleIds << m_memberNumbers.takeAt(m_memberRow);
    StoreGroup();
    if (m_members.size() < 3)
        m_remove = false;
    // Removing the last member moves the current row to the new last one.
    if (m_memberRow >= m_members.size())
        m_memberRow = int(m_members.size()) - 1;
    SetMoveButtons();
    m_singleSel.clear();
    m_singleCurrent = -1;
    return true;
}

bool MergeLists::MoveUp()
{
    const int i = m_memberRow;
    if (i <= 0 || i >= m_members.size() || m_selectedGroup < 0)
        return false;
    // Both lists swap so each path keeps its number.
    m_members.swapItemsAt(i, i - 1);
    m_memberNumbers.swapItemsAt(i, i - 1);
    StoreGroup();
    m_memberRow = i - 1;
    m_up = m_memberRow > 0;
    m_down = true;
    return true;
}

bool MergeLists::MoveDown()
{
    const int i = m_memberRow;
    if (i < 0 || i >= m_members.size() - 1 || m_selectedGroup < 0)
        return false;
    m_members.swapItemsAt(i, i + 1);
    m_memberNumbers.swapItemsAt(i, i + 1);
    StoreGroup();
    m_memberRow = i + 1;
    m_down = m_memberRow < m_members.size() - 1;
    m_up = true;
    return true;
}

bool MergeLists::Split()
{
    const int g = m_groupRow;
    if (g < 0 || g >= m_groupNames.size())
        return false;
    // ListBox3 shows the selected group; make sure it is this one.
    if (m_selectedGroup != g)
        ShowGroup(g);
    // The members return to the end of the single files in group order.
    m_singles << m_members;
    m_singleIds << m_memberNumbers;
    m_members.clear();
    m_memberNumbers.clear();
    // Groups below this row shift up one index in all four lists.
    m_memberPaths.removeAt(g);
    m_memberIds.removeAt(g);
    m_groupNames.removeAt(g);
    m_groupIds.removeAt(g);
    // No group is selected any more: the arrows must not write into a neighbour.
    m_groupRow = -1;
    m_selectedGroup = -1;
    m_memberRow = -1;
    m_split = m_add = m_remove = m_up = m_down = false;
    return true;
}

bool MergeLists::Rename(int row, const QString &text)
{
    // Only a name that is not blank after trimming is accepted, but the text is stored untrimmed.
    if (row < 0 || row >= m_groupNames.size() || text.trimmed().isEmpty())
        return false;
    m_groupNames[row] = text;
    return true;
}
