/*
 * Applies the task list's rules to the node tree alone, with no widgets. It walks and searches the
 * tree, tells edit nodes from group members, picks icons and column texts, plans and carries out
 * removals, and decides which commands and popup items are on. An edit node is a level-1 node with
 * an empty SourcePath and a fixed name; its check box drives the EffectOn, ClipOn or CropOn flag
 * in the top-level record. Removal is split in three: PlanRemoval decides and switches flags off,
 * ExecuteRemoval deletes, and SelectionAfterRemoval picks the next node. Every command rule writes
 * into a CommandState and ends with MaskMissing.
 */
#include "taskrules.h"

#include "profiles/panel_rules.h"
#include "trelvane/timetext.h"

#include <algorithm>
#include <set>

QString TimeText(qint64 us)
{
    return QString::fromStdString(trelvane::TimeText(us));
}

namespace taskrules {

TaskNode *TopLevelAncestor(TaskNode *node)
{
    // level() is -1 for any parentless node, so the root and a detached node both yield nullptr.
    if (!node || node->level() < 0)
        return nullptr;
    // Climbs one parent per step until it reaches level 0; a level-2 detail line climbs twice.
    while (node->level() > 0)
        node = node->parent();
    return node;
}

const TaskNode *TopLevelAncestor(const TaskNode *node)
{
    return TopLevelAncestor(const_cast<TaskNode *>(node));
}

namespace {

TaskNode *FindIn(TaskNode *node, qint32 taskId)
{
    // Checks a node, then its subtree, then its next sibling, so the first match in display order
    // wins. This matters when several records share a TaskId, for instance the default 0.
    for (; node; node = node->nextSibling()) {
        if (node->rec.TaskId == taskId)
            return node;
        if (TaskNode *hit = FindIn(node->firstChild(), taskId))
            return hit;
    }
    return nullptr;
}

void Collect(const TaskNode &node, std::vector<TaskNode *> &out)
{
    for (int i = 0; i < node.childCount(); ++i) {
        // Each child is pushed before its own subtree (pre-order), which is the display order.
        out.push_back(node.child(i));
        Collect(*node.child(i), out);
    }
}

} // namespace

TaskNode *FindTaskById(const TaskNode &root, qint32 taskId)
{
    return FindIn(root.firstChild(), taskId);
}

std::vector<TaskNode *> AllNodes(const TaskNode &root)
{
    std::vector<TaskNode *> out;
    Collect(root, out);
    return out;
}

TaskNode *LastNode(const TaskNode &root)
{
    // Follows the last child down to a leaf; for an empty root, lastChild is nullptr and the loop
    // never runs.
    TaskNode *node = root.lastChild();
    while (node && node->childCount() > 0)
        node = node->lastChild();
    return node;
}

EditKind EditKindOf(const TaskNode &node)
{
    // A level-1 node with a source path is a group member's file, so it is never an edit node,
    // even if it has an edit name.
    if (node.level() != 1 || !node.rec.SourcePath.isEmpty())
        return EditKind::None;
    const QString &n = node.rec.NameText;
    if (n == QLatin1String("Effect"))
        return EditKind::Effect;
    if (n == QLatin1String("Clip"))
        return EditKind::Clip;
    if (n == QLatin1String("Crop"))
        return EditKind::Crop;
    return EditKind::None;
}

bool IsGroupMember(const TaskNode &node)
{
    // Level 1 guarantees a parent here. An edit node below a merged group is not counted as a
    // member.
    return node.level() == 1 && node.parent()->rec.Merged && EditKindOf(node) == EditKind::None;
}

Icon IconFor(const TaskNode &node)
{
    // Top-level tasks use the Normal list: index 1 for a merged group, 0 for a single file.
    if (node.level() == 0)
        return { ImageList::Normal, node.rec.Merged ? 1 : 0 };
    switch (EditKindOf(node)) {
    case EditKind::Effect:
        return { ImageList::State, 1 };
    case EditKind::Clip:
        return { ImageList::State, 3 };
    case EditKind::Crop:
        return { ImageList::State, 4 };
    case EditKind::None:
        break;
    }
    // A member file carries a full path; on this system the separator is "/", and a path that
    // came from elsewhere may carry "\".
    const QString &p = node.rec.SourcePath;
    // Other nodes get state index 0 when SourcePath holds either separator, otherwise 5; level-2
    // detail lines have an empty path, so they get 5.
    if (p.contains(QLatin1Char('/')) || p.contains(QLatin1Char('\\')))
        return { ImageList::State, 0 };
    return { ImageList::State, 5 };
}

QString ColumnText(const TTree &rec, int column)
{
    switch (column) {
    case 0:
        return rec.NameText;
    case 1:
        return rec.DurationText;
    case 2:
        return rec.SizeText;
    case 3:
        return rec.ProfileText;
    case 4:
        return rec.EstimateText;
    // Example: StateText "Done" with a non-empty RunWarning shows "Done (warning)", while "Ready"
    // with a warning shows just "Ready".
    case 5:
        // The warning belongs to the output the task was last "Done" with.
        return rec.RunWarning.isEmpty() || rec.StateText != QLatin1String("Done")
            ? rec.StateText
            : rec.StateText + QStringLiteral(" (warning)");
    default:
        return {};
    }
}

namespace {

bool *EditFlag(TaskNode &node)
{
    // The flag lives in the top-level record, because the task's settings are kept there, not in
    // the edit node.
    TaskNode *task = TopLevelAncestor(&node);
    if (!task)
        return nullptr;
    switch (EditKindOf(node)) {
    case EditKind::Effect:
        return &task->rec.EffectOn;
    case EditKind::Clip:
        return &task->rec.ClipOn;
    case EditKind::Crop:
        return &task->rec.CropOn;
    case EditKind::None:
        break;
    }
    return nullptr;
}

} // namespace

void Tree1Checked(TaskNode &node)
{
    // Only edit nodes have a flag; for any other node, a changed check box changes no record here.
    if (bool *flag = EditFlag(node)) {
        *flag = node.checked;
        // The estimate is recomputed at once, so the Estimated Size column follows the new flag.
        if (TaskNode *task = TopLevelAncestor(&node))
            task->rec.EstimateText = TaskEstimateText(task->rec);
    }
}

bool FocusAllowed(const TaskNode *newNode)
{
    // nullptr passes, so the focus can be cleared.
    return !newNode || newNode->level() < 2;
}

void SetAllChecked(TaskNode &root, bool checked)
{
    // Touches only the root's direct children; edit nodes keep their boxes and no EditFlag
    // changes.
    for (int i = 0; i < root.childCount(); ++i)
        if (root.child(i)->hasCheckBox)
            root.child(i)->checked = checked;
}

bool AnyTopLevelChecked(const TaskNode &root)
{
    for (int i = 0; i < root.childCount(); ++i)
        if (root.child(i)->hasCheckBox && root.child(i)->checked)
            return true;
    return false;
}

RemovalPlan PlanRemoval(const std::vector<TaskNode *> &selectedInTreeOrder)
{
    RemovalPlan plan;
    std::set<TaskNode *> visited;
    std::vector<TaskNode *> kept;
    for (TaskNode *node : selectedInTreeOrder) {
        // Skips null entries and repeats; the set keeps only the first visit.
        if (!node || !visited.insert(node).second)
            continue;
        const int level = node->level();
        // Detail lines are never deleted on their own; they go with their edit node or task.
        if (level >= 2) {
            plan.deselect.push_back(node);
            continue;
        }
        if (level == 1) {
            // The edit flag is switched off during planning, before anything is deleted.
            if (bool *flag = EditFlag(*node)) {
                *flag = false;
                TaskNode *task = TopLevelAncestor(node);
                task->rec.EstimateText = TaskEstimateText(task->rec);
            }
            else if (IsGroupMember(*node) && node->parent()->childCount() <= 2) {
                plan.stopped = true;
                plan.remove.clear();
                return plan;
            }
        }
        kept.push_back(node);
    }
    // A node whose ancestor goes too is deleted with that ancestor.
    for (TaskNode *node : kept) {
        // Example: if task T and its edit node E are both selected, only T goes into remove,
        // because deleting T drops E with it.
        bool covered = std::any_of(kept.begin(), kept.end(), [node](TaskNode *other) {
            return other != node && other->isAncestorOf(node);
        });
        if (!covered)
            plan.remove.push_back(node);
    }
    return plan;
}

int ExecuteRemoval(TaskNode &root, const RemovalPlan &plan)
{
    // A stopped plan deletes nothing; the count returned is still the current number of top-level
    // nodes.
    if (!plan.stopped) {
        for (TaskNode *node : plan.remove) {
            TaskNode *parent = node->parent();
            // The row is looked up at deletion time because earlier deletions shift sibling rows.
            // No planned node lies below another, so each one is still attached when its turn
            // comes. Dropping the returned unique_ptr destroys the node and its subtree.
            if (parent)
                parent->takeChild(node->row());
        }
    }
    return root.childCount();
}

TaskNode *SelectionAfterRemoval(const TaskNode &root)
{
    TaskNode *node = LastNode(root);
    // A level-2 detail line climbs to its edit node; level-0 and level-1 nodes are kept as they
    // are.
    while (node && node->level() >= 2)
        node = node->parent();
    return node;
}

QString PreviewPathFor(const TaskNode &node)
{
    if (node.level() == 0 && node.rec.Merged)
        return node.firstChild() ? node.firstChild()->rec.SourcePath : QString();
    if (node.level() >= 1) {
        // A node inside a merged group keeps its own file.
        const TaskNode *top = TopLevelAncestor(&node);
        // A member with its own path plays that file; an edit node inside a group falls back to
        // the group's first child.
        if (top && top->rec.Merged && !node.rec.SourcePath.isEmpty())
            return node.rec.SourcePath;
        if (top && top->rec.Merged)
            return top->firstChild() ? top->firstChild()->rec.SourcePath : QString();
    }
    // Edit and detail nodes of a plain task, and the task itself, preview the top-level source.
    const TaskNode *top = TopLevelAncestor(&node);
    return top ? top->rec.SourcePath : QString();
}

namespace {

// Commands of features whose windows are missing stay off.
void MaskMissing(CommandState &state, const Features &f)
{
    if (!f.effect)
        state.set({ Cmd::EffectButton, Cmd::Effects1 }, false);
    if (!f.crop)
        state.set({ Cmd::CropButton, Cmd::Crop1 }, false);
    if (!f.merge)
        state.set({ Cmd::MergeButton, Cmd::Merge1 }, false);
    if (!f.information)
        state.set(Cmd::Information1, false);
}

} // namespace

bool Tree1AfterPaint(const TaskNode &root,
                     const std::vector<TaskNode *> &selected,
                     CommandState &state,
                     const Features &features)
{
    // These list-wide commands depend only on whether any top-level task exists, not on the
    // selection.
    const bool anyTop = root.childCount() > 0;
    state.set({ Cmd::Clear1,
                Cmd::SelectAll1,
                Cmd::CheckAll1,
                Cmd::UncheckAll1,
                Cmd::CheckAll2,
                Cmd::UncheckAll2 },
              anyTop);

    const bool nothing = selected.empty();
    // Merge is not in this list, so with nothing selected it keeps its previous state.
    if (nothing) {
        state.set({ Cmd::RemoveButton,
                    Cmd::ProfileButton,
                    Cmd::EffectButton,
                    Cmd::ClipButton,
                    Cmd::CropButton,
                    Cmd::Information1,
                    Cmd::SaveProfileAs,
                    Cmd::Remove2,
                    Cmd::AddProfile,
                    Cmd::Effects1,
                    Cmd::Clip1,
                    Cmd::Crop1,
                    Cmd::SetButton,
                    Cmd::ProfileSettings1 },
                  false);
    } else {
        state.set({ Cmd::RemoveButton,
                    Cmd::ProfileButton,
                    Cmd::EffectButton,
                    Cmd::MergeButton,
                    Cmd::ClipButton,
                    Cmd::CropButton,
                    Cmd::Remove2,
                    Cmd::Information1,
                    Cmd::SaveProfileAs,
                    Cmd::AddProfile,
                    Cmd::Effects1,
                    Cmd::Merge1,
                    Cmd::Clip1,
                    Cmd::Crop1 },
                  true);
        // Only the first selected node's task decides the per-task commands below, even when
        // several tasks are selected.
        const TaskNode *top = TopLevelAncestor(selected.front());
        if (top) {
            const std::initializer_list<Cmd> picture {
                Cmd::EffectButton, Cmd::CropButton, Cmd::Effects1, Cmd::Crop1
            };
            state.set(picture, top->rec.HasVideo);
            if (top->rec.Merged) {
                // A group is neither clipped nor cropped; its members are painted with its
                // effects when any of them has a picture.
                state.set({ Cmd::ClipButton, Cmd::Clip1 }, false);
                state.set(picture, false);
                bool anyPicture = false;
                // Example: one member with video among members without it turns Effect on; Clip
                // and Crop stay off.
                for (int i = 0; i < top->childCount(); ++i)
                    anyPicture = anyPicture || top->child(i)->rec.HasVideo;
                state.set({ Cmd::EffectButton, Cmd::Effects1 }, anyPicture);
            } else {
                state.set({ Cmd::ClipButton, Cmd::Clip1 }, true);
            }
        }
        // This runs even when top is nullptr, which turns both commands off.
        state.set({ Cmd::SetButton, Cmd::ProfileSettings1 }, top && top->rec.ProfileIndex != -1);
    }

    // Run depends on the checked top-level boxes, not on the selection.
    const bool run = AnyTopLevelChecked(root);
    state.set({ Cmd::RunButton, Cmd::StartConversion1 }, run);
    // Applied last, so no rule above can leave a missing feature's command on.
    MaskMissing(state, features);
    return nothing;
}

void Tree1Click(bool anythingSelected, CommandState &state, const Features &features)
{
    // A click changes only these commands; Effect, Crop and the list-wide ones keep their state.
    if (!anythingSelected)
        state.set({ Cmd::RemoveButton,
                    Cmd::Remove2,
                    Cmd::ProfileButton,
                    Cmd::ClipButton,
                    Cmd::SetButton,
                    Cmd::ProfileSettings1 },
                  false);
    else
        state.set({ Cmd::RemoveButton, Cmd::Remove2, Cmd::ProfileButton, Cmd::MergeButton }, true);
    MaskMissing(state, features);
}

void AfterRemoval(bool anythingSelected,
                  bool anyTopLevelLeft,
                  CommandState &state,
                  const Features &features)
{
    // The two conditions are independent: either, both or neither may apply, and with both false
    // only the mask acts.
    if (!anythingSelected)
        state.set({ Cmd::RemoveButton,
                    Cmd::Remove2,
                    Cmd::ProfileButton,
                    Cmd::EffectButton,
                    Cmd::ClipButton,
                    Cmd::SetButton,
                    Cmd::ProfileSettings1 },
                  false);
    if (!anyTopLevelLeft)
        state.set({ Cmd::MergeButton, Cmd::Merge1 }, false);
    MaskMissing(state, features);
}

PopupState PopupRules(const TaskNode *underPointer,
                      bool underPointerSelected,
                      const Features &features)
{
    PopupState p;
    // The node-specific items start on only over a selected node; Clear and the check-all items
    // keep their default of true.
    const bool on = underPointer && underPointerSelected;
    p.changeProfile = p.addEffect = p.addClip = p.addCrop = p.remove = p.information = on;
    if (underPointer) {
        // A group cannot be clipped, cropped or inspected, and a node without video cannot get an
        // effect or a crop.
        if (underPointer->rec.Merged)
            p.addClip = p.addCrop = p.information = false;
        if (!underPointer->rec.HasVideo)
            p.addEffect = p.addCrop = false;
    }
    // Feature flags are applied last, as MaskMissing does for the commands.
    p.addEffect = p.addEffect && features.effect;
    p.addCrop = p.addCrop && features.crop;
    p.information = p.information && features.information;
    return p;
}

} // namespace taskrules
