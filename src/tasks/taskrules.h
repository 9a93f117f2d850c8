// The task list's rules, without any window: tree walks, icons, check boxes, the focus rule,
// removal, the popup menu, command availability and the preview path. The main window
// applies their results to its controls.
#pragma once

#include "tasknode.h"

#include <QString>

#include <array>
#include <vector>

// A microsecond count as "hh:mm:ss.mmm"; the hours keep counting past 99.
QString TimeText(qint64 us);

namespace taskrules {

// The level-0 node above a node, or the node itself. nullptr for the root or nullptr.
TaskNode *TopLevelAncestor(TaskNode *node);
const TaskNode *TopLevelAncestor(const TaskNode *node);

// Depth-first from the first top-level node (node, its children, its next sibling): the first
// node whose record carries the number; nullptr when none does.
TaskNode *FindTaskById(const TaskNode &root, qint32 taskId);

// Every node below root in tree (display) order.
std::vector<TaskNode *> AllNodes(const TaskNode &root);
// The deepest last descendant of the tree; nullptr for an empty tree.
TaskNode *LastNode(const TaskNode &root);

enum class EditKind { None, Effect, Clip, Crop };
// A level-1 node whose name is "Effect", "Clip" or "Crop" and that carries no source path.
EditKind EditKindOf(const TaskNode &node);
// A level-1 file below a merged group.
bool IsGroupMember(const TaskNode &node);

enum class ImageList { None, Normal, State };
struct Icon
{
    ImageList list = ImageList::None;
    int index = -1;
};
Icon IconFor(const TaskNode &node);

// Text of a grid column 0..5; an empty string for any other column.
QString ColumnText(const TTree &rec, int column);

// The check box of a node changed: an edit node switches its task's flag; the task's estimated
// size follows its clip.
void Tree1Checked(TaskNode &node);
// Moving the focus onto a node of level 2 or deeper is refused.
bool FocusAllowed(const TaskNode *newNode);

// Sets the check box of every top-level node without touching any record.
void SetAllChecked(TaskNode &root, bool checked);
bool AnyTopLevelChecked(const TaskNode &root);

// Removal of the selected nodes. Visits each selected node once in tree order: level 2 nodes are
// deselected, edit nodes switch their task's flag off, and a member of a merged group with two
// children or fewer stops the whole command (flags already switched off stay off).
struct RemovalPlan
{
    bool stopped = false;
    std::vector<TaskNode *> deselect;
    // The nodes to delete with their descendants; no node in it lies below another one in it.
    std::vector<TaskNode *> remove;
};
RemovalPlan PlanRemoval(const std::vector<TaskNode *> &selectedInTreeOrder);
// Deletes the planned nodes; returns how many top-level nodes remain.
int ExecuteRemoval(TaskNode &root, const RemovalPlan &plan);
// The node selected after a removal: the last node of the tree that can be selected, that is
// the deepest last descendant, or the edit node above it when that is a detail line.
TaskNode *SelectionAfterRemoval(const TaskNode &root);

// The file the preview player shows for a node: a merged group's first member; a member of a
// group its own file; any other node its top-level task's file.
QString PreviewPathFor(const TaskNode &node);

// The commands whose availability the list decides.
enum class Cmd {
    RemoveButton, // YCLButton_remove
    Remove2, // Edit > Remove
    ProfileButton, // Button_profile
    EffectButton, // button_effect
    MergeButton, // button_merge
    ClipButton, // button_clip
    CropButton, // Button_Crop
    Information1, // File > Information
    SaveProfileAs, // File > Save profile as...
    AddProfile, // Tools > Add Profile
    Effects1, // Tools > Effects
    Merge1, // Tools > Merge
    Clip1, // Tools > Clip
    Crop1, // Tools > Crop
    Clear1, // Edit > Clear
    SelectAll1, // Edit > Select All
    CheckAll1, // Edit > Check All
    UncheckAll1, // Edit > Uncheck All
    CheckAll2, // popup Check All
    UncheckAll2, // popup Uncheck All
    RunButton, // YCLButton_RUN
    StartConversion1,
    SetButton, // Button_set (hidden "Advanced")
    ProfileSettings1, // Edit > Profile Settings
    Count
};

// The features whose windows are part of the program. A command of a missing feature is never
// enabled by the rules below; a feature's window turns its flag on when it is wired.
struct Features
{
    bool effect = true; // effect buttons, Tools > Effects, popup "Add Effect"
    bool crop = true; // crop button, Tools > Crop, popup "Add Crop"
    bool merge = true; // merge button, Tools > Merge
    bool information = true; // File > Information, popup "Information"
    static Features None() { return { false, false, false, false }; }
};

class CommandState
{
public:
    bool get(Cmd c) const { return m_on[size_t(c)]; }
    void set(Cmd c, bool on) { m_on[size_t(c)] = on; }
    void set(std::initializer_list<Cmd> cmds, bool on)
    {
        for (Cmd c : cmds)
            set(c, on);
    }
    bool operator==(const CommandState &) const = default;

private:
    std::array<bool, size_t(Cmd::Count)> m_on {};
};

// After each repaint of the list. Only the commands the rule names are changed; returns true
// when nothing is selected (the caller then closes the player and empties the preview path).
// "Advanced" and "Profile Settings" are enabled while the first selected node's task has a
// profile (the task the profile settings dialog edits).
bool Tree1AfterPaint(const TaskNode &root,
                     const std::vector<TaskNode *> &selected,
                     CommandState &state,
                     const Features &features = {});
// After a click on the list.
void Tree1Click(bool anythingSelected, CommandState &state, const Features &features = {});
// After removing: what is left decides the run of buttons that go off.
void AfterRemoval(bool anythingSelected,
                  bool anyTopLevelLeft,
                  CommandState &state,
                  const Features &features = {});

// The node popup menu.
struct PopupState
{
    bool changeProfile = false, addEffect = false, addClip = false, addCrop = false, remove = false,
         information = false;
    bool clear = true, checkAll = true, uncheckAll = true;
};
PopupState PopupRules(const TaskNode *underPointer,
                      bool underPointerSelected,
                      const Features &features = {});

} // namespace taskrules
