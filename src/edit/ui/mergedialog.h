// The merge dialog ("Merge"): single files on the left, groups and the selected group's
// members on the right, the buttons that merge, split, move files into and out of a group and
// reorder its members, and an editor laid over a group row to rename it. The rules live in
// MergeLists; this class shows them and forwards what the user does.
#pragma once

#include "edit/merge_lists.h"

#include <QDialog>
#include <QIcon>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

class TForm_Merge : public QDialog
{
    Q_OBJECT
public:
    // fileIcon shows before single files and members, groupIcon before groups.
    TForm_Merge(const QIcon &fileIcon, const QIcon &groupIcon, QWidget *parent = nullptr);

    MergeLists &Lists() { return m_lists; }
    // Numbers the new groups (the task list's next task number).
    void SetNextTaskNumber(std::function<qint32()> f) { m_nextNumber = std::move(f); }

    // Shows the lists as the model has them (after filling, before exec()).
    void FormActivate();

    // Handlers, named after their controls.
    void button_mergeClick();
    void button_splitClick();
    void YCLButton_1Click();
    void YCLButton2Click();
    void Button_upClick();
    void button_downClick();
    void ListBox2ListBoxDblClick();
    void OpenEditor(); // Enter or F2 in the group list, or a double click
    void Edit1Exit();

    QListWidget *ListBox1 = nullptr; // single files
    QListWidget *ListBox2 = nullptr; // groups
    QListWidget *ListBox3 = nullptr; // members of the selected group
    QPushButton *button_merge = nullptr;
    QPushButton *button_split = nullptr;
    QPushButton *YCLButton_1 = nullptr; // into the group
    QPushButton *YCLButton2 = nullptr; // out of the group
    QPushButton *Button_up = nullptr;
    QPushButton *button_down = nullptr;
    QPushButton *Button_OK = nullptr;
    QPushButton *button_cancel = nullptr;
    QLineEdit *Edit1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ShowLists(); // items, selections and buttons from the model
    void ShowButtons();
    void ReadSelection(QListWidget *list);

    MergeLists m_lists;
    std::function<qint32()> m_nextNumber;
    QIcon m_fileIcon, m_groupIcon;
    bool m_showing = false; // the lists are being filled: their signals mean nothing
    bool m_leaving = false; // the editor is being closed
};
