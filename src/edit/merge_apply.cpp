/*
 * Copies the task list into the merge dialog's lists, then rebuilds the task list from them once
 * the dialog is accepted. FillMergeLists stores every merged top-level task in saved, keyed by its
 * number, with its member paths and numbers up to the "Effect" child and that child's lines.
 * ApplyMergeLists keeps unchanged single tasks and removes every other top-level task. It re-adds
 * files that left a group and appends each group, restoring a saved record when the number
 * matches. Members are probed afresh for durations and picture size. Each hook is called only when
 * it is set.
 */
#include "merge_apply.h"

#include "settings/fileaccess.h"
#include "profiles/panel_rules.h"
#include "tasks/addmedia.h"

#include "trelvane/probe.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// The child of a group holding its effect lines; member lists end at this node.
const QString kEffect = QStringLiteral("Effect");

// A member's own facts from the probe; what a file that does not open leaves is empty.
TTree MemberRecord(const QString &path, trelvane::TAVProbe &probe, qint32 taskId)
{
    TTree m;
    m.SourcePath = path;
    m.NameText = QFileInfo(path).fileName();
    m.TaskId = taskId;
    m.Volume = -1;
    // Facts are copied only when the file loads; Close runs either way, before the probe is used
    // for the next member.
    if (probe.LoadFile(FileAccess::NativePath(path))) {
        const TTree facts = addmedia::NewTaskRecord(path, probe, taskId);
        m.DurationText = facts.DurationText;
        m.SizeText = facts.SizeText;
        m.HasVideo = facts.HasVideo;
        m.HasAudio = facts.HasAudio;
        m.SourceWidth = facts.SourceWidth;
        m.SourceHeight = facts.SourceHeight;
        m.Duration = facts.Duration;
    }
    probe.Close();
    return m;
}

} // namespace

QString GroupDurationText(qint64 us)
{
    const qint64 s = us / 1000000;
    // Worked: 3 723 000 000 us is 3723 s, giving "01:02:03"; 100 hours print as "100", not
    // wrapped.
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

void FillMergeLists(TaskList &tasks, MergeLists &lists, SavedGroups &saved)
{
    tasks.ClearSelection();
    lists.Clear();
    saved.clear();
    for (TaskNode *node : tasks.TopLevelTasks()) {
        const TTree &r = node->rec;
        if (!r.Merged) {
            lists.AddSingle(r.SourcePath, r.TaskId);
            continue;
        }
        QStringList paths, ids;
        SavedGroup g;
        g.rec = r;
        // Children after the "Effect" node are never read as members: the break ends the scan.
        for (int i = 0; i < node->childCount(); ++i) {
            const TaskNode *child = node->child(i);
            if (child->rec.NameText == kEffect) {
                for (int k = 0; k < child->childCount(); ++k)
                    g.effectLines << child->child(k)->rec.NameText;
                break;
            }
            paths << child->rec.SourcePath;
            ids << QString::number(child->rec.TaskId);
        }
        lists.AddGroup(r.SourcePath, r.TaskId, paths, ids);
        saved.insert(r.TaskId, g);
    }
}

void ApplyMergeLists(TaskList &tasks,
                     const MergeLists &lists,
                     const SavedGroups &saved,
                     trelvane::TAVProbe &probe,
                     const MergeApplyHooks &hooks)
{
    if (hooks.setPanelFilling)
        hooks.setPanelFilling(true);

    // 1. and 2. Single tasks still in the file list stay; everything else goes.
    const QStringList &ids = lists.SingleIds();
    QSet<int> kept;
    for (TaskNode *node : tasks.TopLevelTasks()) {
        // A task stays only if its number is still in the file list and it is no group; its row
        // goes into kept so step 3 skips it.
        const int row = ids.indexOf(QString::number(node->rec.TaskId));
        if (row >= 0 && !node->rec.Merged)
            kept.insert(row);
        else
            tasks.RemoveNode(node);
    }

    // 3. Files that left a group come back with their own numbers.
    for (int row = 0; row < lists.Singles().size(); ++row) {
        if (kept.contains(row))
            continue;
        const QString &path = lists.Singles()[row];
        if (!probe.LoadFile(FileAccess::NativePath(path))) {
            probe.Close(); // gone or unreadable since it was added: as adding, it is skipped
            continue;
        }
        // The file gets back the number kept beside it in the dialog, not a new one.
        TTree rec = addmedia::NewTaskRecord(path, probe, ids[row].toInt());
        const QString label = addmedia::DurationField(QString::fromStdString(probe.InfoText()), 12);
        TaskNode *node = tasks.AppendTask(std::move(rec));
        if (hooks.durationLabel)
            hooks.durationLabel(label);
        // applyCurrentProfile works on the selected task, so the new node is made the only
        // selection.
        tasks.ClearSelection();
        tasks.Select(node);
        probe.Close();
        if (hooks.applyCurrentProfile)
            hooks.applyCurrentProfile(node);
    }

    // 4. The groups, in the dialog's order.
    for (int i = 0; i < lists.GroupNames().size(); ++i) {
        const QString &name = lists.GroupNames()[i];
        const qint32 id = lists.GroupIds()[i].toInt();
        // Only groups that existed when the dialog opened are in saved; one made by Merge has a
        // new number and no entry.
        const auto old = saved.constFind(id);
        const bool reused = old != saved.constEnd();
        TTree rec;
        if (reused) {
            rec = old->rec;
            // A restored group keeps its record but starts again as "Ready".
            rec.StateText = QStringLiteral("Ready");
        } else {
            rec.TaskId = id;
            rec.Merged = true;
            rec.ProfileText = rec.EstimateText = rec.StateText = QStringLiteral("---");
            rec.ProfileIndex = -1;
            rec.Volume = -1;
        }
        // A renamed group's output takes the new name.
        rec.SourcePath = rec.NameSource = name;
        rec.NameText = QFileInfo(name).fileName();
        TaskNode *group = tasks.AppendTask(std::move(rec));
        // Only a new group is selected, for applyCurrentProfile in step 5.
        if (!reused) {
            tasks.ClearSelection();
            tasks.Select(group);
        }

        qint64 sum = 0;
        bool anyVideo = false, anyAudio = false;
        int width = 0, height = 0;
        // value(i) yields an empty list for a missing index, leaving a group with sum 0.
        for (const QString &path : lists.GroupMemberPaths().value(i)) {
            // Each member gets a fresh task number from the list.
            TTree m = MemberRecord(path, probe, tasks.TakeNextTaskNumber());
            sum += m.Duration;
            anyVideo = anyVideo || m.HasVideo;
            anyAudio = anyAudio || m.HasAudio;
            // The first member with both sides positive sets the group's size; later members do
            // not change it.
            if (width <= 0 && height <= 0 && m.SourceWidth > 0 && m.SourceHeight > 0) {
                width = m.SourceWidth;
                height = m.SourceHeight;
            }
            tasks.AppendChild(group, std::move(m), false, false);
        }
        TTree &g = group->rec;
        g.Duration = sum;
        // -1 is what a new group starts with here; the estimate is made only for a group with a
        // profile.
        if (g.ProfileIndex != -1)
            g.EstimateText = EstimatedSizeText(g, sum);
        g.DurationText = GroupDurationText(sum);
        g.HasVideo = anyVideo;
        g.HasAudio = anyAudio;
        g.SourceWidth = width;
        g.SourceHeight = height;

        // 5. A new group gets the current profile; a saved one keeps its own.
        if (!reused && hooks.applyCurrentProfile)
            hooks.applyCurrentProfile(group);
        // 6. Its effects come back as they were shown.
        if (reused && g.EffectOn)
            tasks.ReplaceEditNode(group, kEffect, old->effectLines);
        tasks.Expand(group);
    }

    // Cleared before Refresh, matching the set at the start.
    if (hooks.setPanelFilling)
        hooks.setPanelFilling(false);
    tasks.Refresh();
}
