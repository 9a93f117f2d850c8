// The merge dialog's lists and their rules, without widgets: the single files (ListBox1 with
// its task numbers ListBox11), the groups (ListBox2 / ListBox22) with one member-path list and
// one member-number list each, the selected group's members as shown (ListBox3 / ListBox33),
// the group-name counter, and which of the dialog's buttons are enabled.
//
// TForm_Merge shows these lists and forwards every user action here; after each call it shows
// the lists, selections and enabled states again. Numbers are decimal texts, as the dialog
// keeps them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MergeLists
{
public:
    // ---- Filling from the task list ----
    // Empties every list (the name counter stays: it counts for the whole program run).
    void Clear();
    void AddSingle(const QString &path, qint32 taskId);
    void AddGroup(const QString &name,
                  qint32 taskId,
                  const QStringList &memberPaths,
                  const QStringList &memberIds);
    // FormActivate: ListBox1 starts with row 0 selected; the buttons follow the lists.
    void Activate();

    // ---- The lists (read by the dialog) ----
    const QStringList &Singles() const { return m_singles; } // ListBox1
    const QStringList &SingleIds() const { return m_singleIds; } // ListBox11
    const QStringList &GroupNames() const { return m_groupNames; } // ListBox2
    const QStringList &GroupIds() const { return m_groupIds; } // ListBox22
    const QList<QStringList> &GroupMemberPaths() const { return m_memberPaths; }
    const QList<QStringList> &GroupMemberIds() const { return m_memberIds; }
    const QStringList &Members() const { return m_members; } // ListBox3
    const QStringList &MemberIds() const { return m_memberNumbers; } // ListBox33

    // Selections. ListBox1 allows several rows, ListBox2 and ListBox3 one.
    const QList<int> &SelectedSingles() const { return m_singleSel; } // ascending
    int CurrentSingle() const { return m_singleCurrent; } // -1 none
    int SelectedGroupRow() const { return m_groupRow; } // the row selected in ListBox2, -1 none
    int CurrentMember() const { return m_memberRow; } // -1 none
    // The group whose members ListBox3 shows (set by clicking a group and by Merge), -1 none.
    int SelectedGroup() const { return m_selectedGroup; }

    int Counter() const { return m_counter; }
    void SetCounter(int counter) { m_counter = counter; }

    // ---- Enabled buttons ----
    bool MergeEnabled() const { return m_merge; } // button_merge
    bool SplitEnabled() const { return m_split; } // button_split
    bool AddEnabled() const { return m_add; } // YCLButton_1 (into the group)
    bool RemoveEnabled() const { return m_remove; } // YCLButton2 (out of the group)
    bool UpEnabled() const { return m_up; } // Button_up
    bool DownEnabled() const { return m_down; } // button_down

    // ---- What the user does ----
    // The user's selection in a list (the dialog reports it before the click handler).
    void SetSinglesSelection(const QList<int> &rows, int current);
    void SetGroupSelection(int row);
    void SetMemberSelection(int row);

    void ListBox1Enter();
    void ListBox1Click();
    void ListBox2Enter();
    void ListBox2Click();
    void ListBox3Enter(); // entering or clicking ListBox3
    void ListBox3Click() { ListBox3Enter(); }

    // Merge: the selected single files (at least two) become a new group, named "Merged Item "
    // and the counter (skipping names in use); its number comes from nextTaskNumber. False when
    // fewer than two files are selected.
    bool Merge(const std::function<qint32()> &nextTaskNumber);
    // The arrows: selected single files into the selected group; the current member back to
    // the single files (a group never drops below two members this way).
    bool AddToGroup();
    bool RemoveFromGroup();
    bool MoveUp();
    bool MoveDown();
    // Split: the selected group's members become single files again and the group goes.
    bool Split();
    // Rename: the new text of a group row. An empty text keeps the old name.
    bool Rename(int row, const QString &text);
    // Whether the rename editor may open now (a group row is selected).
    bool CanRename() const { return m_groupRow >= 0 && m_groupRow < m_groupNames.size(); }

private:
    void ShowGroup(int group); // ListBox3 := copies of the group's lists
    void StoreGroup(); // the selected group's lists := copies of ListBox3
    void SetMoveButtons();

    QStringList m_singles, m_singleIds;
    QStringList m_groupNames, m_groupIds;
    QList<QStringList> m_memberPaths, m_memberIds;
    QStringList m_members, m_memberNumbers;

    QList<int> m_singleSel;
    int m_singleCurrent = -1;
    int m_groupRow = -1;
    int m_memberRow = -1;
    int m_selectedGroup = -1;
    int m_counter = 1;

    bool m_merge = false, m_split = false, m_add = false, m_remove = false, m_up = false,
         m_down = false;
};
