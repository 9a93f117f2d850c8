// The task list's rules on small trees built in memory: removal, check boxes, command
// availability, the popup menu, icons, the preview path, FindTaskById and TimeText.
#include "profiles/panel_rules.h"
#include "tasks/taskrules.h"

#include <gtest/gtest.h>

using namespace taskrules;

namespace {

// Builds a task record for a source file. The name is the last '/'-separated part of the path, so
// "/m/a.mp4" gives "a.mp4". Audio is always marked present, and video is present unless the caller
// passes false, as it does for B.
TTree File(const QString &path, qint32 id, bool video = true)
{
    TTree r;
    r.SourcePath = path;
    r.NameText = path.section('/', -1);
    r.TaskId = id;
    r.HasVideo = video;
    r.HasAudio = true;
    return r;
}

// Builds an edit node whose name alone ("Clip", "Effect", "Crop") marks its kind. Its TaskId keeps
// the record default, which the FindTaskById test below expects to be 0.
TTree Edit(const char *kind)
{
    TTree r;
    r.NameText = QString::fromLatin1(kind);
    return r;
}

// Builds a detail line that holds only text. It is made without the two extra TaskNode arguments
// that tasks and edit nodes get.
TTree Detail(const QString &text)
{
    TTree r;
    r.NameText = text;
    return r;
}

// A: video file with Clip (one detail line) and Effect; B: audio file with Crop-less Clip;
// G3: merged group of three members; G2: merged group of two members and an Effect node.
struct Tree
{
    // Owns every node. The pointer fields borrow into it, so they are valid only while this Tree
    // lives, and only until a removal deletes their node.
    TaskNode root;
    TaskNode *a, *aClip, *aClipLine, *aEffect, *b, *bClip, *g3, *g3m1, *g2, *g2m1, *g2effect;

    Tree()
    {
        a = root.appendChild(std::make_unique<TaskNode>(File("/m/a.mp4", 0), true, true));
        // These task flags mirror the edit nodes hung under the task; the check-box, removal and
        // command tests read the flags rather than the child nodes.
        a->rec.ClipOn = a->rec.EffectOn = true;
        aClip = a->appendChild(std::make_unique<TaskNode>(Edit("Clip"), true, true));
        aClipLine = aClip->appendChild(std::make_unique<TaskNode>(Detail("Start: 00:00:01")));
        aEffect = a->appendChild(std::make_unique<TaskNode>(Edit("Effect"), true, true));
        b = root.appendChild(std::make_unique<TaskNode>(File("/m/b.mp3", 1, false), true, true));
        b->rec.ClipOn = true;
        bClip = b->appendChild(std::make_unique<TaskNode>(Edit("Clip"), true, true));
        // One record serves both merged groups. Between them only path, name and id are changed,
        // so both groups keep Merged and HasVideo set.
        TTree group;
        group.SourcePath = group.NameText = "Merged Item 1";
        group.Merged = true;
        group.HasVideo = true;
        group.TaskId = 2;
        g3 = root.appendChild(std::make_unique<TaskNode>(group, true, true));
        g3m1 = g3->appendChild(std::make_unique<TaskNode>(File("/m/g1.mp4", 3)));
        g3->appendChild(std::make_unique<TaskNode>(File("/m/g2.mp4", 4)));
        g3->appendChild(std::make_unique<TaskNode>(File("/m/g3.mp4", 5)));
        group.SourcePath = group.NameText = "Merged Item 2";
        group.TaskId = 6;
        g2 = root.appendChild(std::make_unique<TaskNode>(group, true, true));
        g2->rec.EffectOn = true;
        g2m1 = g2->appendChild(std::make_unique<TaskNode>(File("/m/h1.mp4", 7)));
        g2->appendChild(std::make_unique<TaskNode>(File("/m/h2.mp4", 8)));
        g2effect = g2->appendChild(std::make_unique<TaskNode>(Edit("Effect"), true, true));
    }

    // Returns the listed nodes in the order AllNodes walks the tree, not in the order given. A
    // plan built from it therefore meets a task before its own edit nodes, and an entry that is
    // not in the tree is dropped.
    std::vector<TaskNode *> InOrder(std::initializer_list<TaskNode *> nodes)
    {
        std::vector<TaskNode *> out;
        for (TaskNode *n : AllNodes(root))
            for (TaskNode *want : nodes)
                if (n == want)
                    out.push_back(n);
        return out;
    }
};

} // namespace

// Microseconds are truncated to milliseconds, so 999 gives ".000". 90061500000 us is 90061.5 s,
// which is 25 h 1 min 1.5 s, so hours run past 24. 360061000000 us is 100 h 1 min 1 s, so the
// hours field widens to three digits.
TEST(TimeText, WritesHoursMinutesSecondsMillisecondsWithUnlimitedHours)
{
    const struct
    {
        qint64 us;
        const char *text;
    } cases[] = {
        { 0, "00:00:00.000" },
        { 999, "00:00:00.000" },
        { 1000, "00:00:00.001" },
        { 3599999999LL, "00:59:59.999" },
        { 90061500000LL, "25:01:01.500" },
        { 360000000000LL + 61000000, "100:01:01.000" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeText(c.us), QString::fromLatin1(c.text)) << c.us;
}

// TopLevelAncestor climbs to the node directly under root. It gives nullptr for root itself.
// LastNode is the final node of the depth-first walk, g2's Effect after its two members.
TEST(TaskTree, TopLevelAncestorAndLevels)
{
    Tree t;
    EXPECT_EQ(TopLevelAncestor(t.aClipLine), t.a);
    EXPECT_EQ(TopLevelAncestor(t.aClip), t.a);
    EXPECT_EQ(TopLevelAncestor(t.a), t.a);
    EXPECT_EQ(TopLevelAncestor(&t.root), nullptr);
    EXPECT_EQ(t.aClipLine->level(), 2);
    EXPECT_EQ(LastNode(t.root), t.g2effect);
}

// The fixture's ids are: a 0, b 1, g3 2, its members 3 to 5, g2 6, its members 7 and 8. So id 4 is
// g3's second member and id 8 is g2's second.
TEST(TaskTree, FindTaskByIdWalksDepthFirstAndTakesTheFirstMatch)
{
    Tree t;
    EXPECT_EQ(FindTaskById(t.root, 4), t.g3->child(1));
    EXPECT_EQ(FindTaskById(t.root, 8), t.g2->child(1));
    EXPECT_EQ(FindTaskById(t.root, 99), nullptr);
    // Edit nodes carry TaskId 0 as well: the task itself comes first in the walk.
    EXPECT_EQ(FindTaskById(t.root, 0), t.a);
    // With a's id moved, aClip becomes the first node carrying 0 in the walk, which shows the
    // match is by id alone and not by node kind.
    t.a->rec.TaskId = 50;
    EXPECT_EQ(FindTaskById(t.root, 0), t.aClip);
}

TEST(TaskTree, IconsFollowTheNodeKind)
{
    Tree t;
    const struct
    {
        TaskNode *node;
        ImageList list;
        int index;
    } cases[] = {
        { t.a, ImageList::Normal, 0 },      { t.g3, ImageList::Normal, 1 },
        { t.aEffect, ImageList::State, 1 }, { t.aClip, ImageList::State, 3 },
        { t.g3m1, ImageList::State, 0 },    { t.aClipLine, ImageList::State, 5 },
    };
    for (const auto &c : cases) {
        const Icon icon = IconFor(*c.node);
        EXPECT_EQ(icon.list, c.list) << c.node->rec.NameText.toStdString();
        EXPECT_EQ(icon.index, c.index) << c.node->rec.NameText.toStdString();
    }
    // The fixture holds no Crop node, so one is added under B to check its index.
    TaskNode *cropNode = t.b->appendChild(std::make_unique<TaskNode>(Edit("Crop"), true, true));
    EXPECT_EQ(IconFor(*cropNode).index, 4);
}

TEST(TaskTree, CheckBoxOfAnEditNodeSwitchesItsTasksFlagOnly)
{
    Tree t;
    t.aClip->checked = false;
    // Unticking aClip clears only a's ClipOn and leaves EffectOn, and ticking it sets ClipOn back.
    // The record that changes is the parent task's.
    Tree1Checked(*t.aClip);
    EXPECT_FALSE(t.a->rec.ClipOn);
    EXPECT_TRUE(t.a->rec.EffectOn);
    t.aClip->checked = true;
    Tree1Checked(*t.aClip);
    EXPECT_TRUE(t.a->rec.ClipOn);

    // A top-level box changes no record.
    const TTree before = t.b->rec;
    // The copy taken above lets the checks see any flag Tree1Checked might change on a top-level
    // node.
    t.b->checked = false;
    Tree1Checked(*t.b);
    EXPECT_EQ(t.b->rec.ClipOn, before.ClipOn);
    EXPECT_EQ(t.b->rec.EffectOn, before.EffectOn);
}

TEST(TaskTree, CheckAllTouchesOnlyTopLevelBoxes)
{
    Tree t;
    // The edit box and the flag are put out of step on purpose: SetAllChecked must leave them as
    // they were. aClip stays unticked and ClipOn stays off after check-all, and aEffect and
    // EffectOn stay set after uncheck-all.
    t.aClip->checked = false;
    t.a->rec.ClipOn = false;
    t.b->checked = false;
    SetAllChecked(t.root, true);
    EXPECT_TRUE(t.a->checked && t.b->checked && t.g3->checked && t.g2->checked);
    EXPECT_FALSE(t.aClip->checked);
    EXPECT_FALSE(t.a->rec.ClipOn);
    SetAllChecked(t.root, false);
    EXPECT_FALSE(AnyTopLevelChecked(t.root));
    EXPECT_TRUE(t.aEffect->checked);
    EXPECT_TRUE(t.a->rec.EffectOn);
}

TEST(TaskTree, FocusNeverGoesToADetailLine)
{
    Tree t;
    // A detail line is refused focus, but edit nodes, tasks and a null node (nothing to move to)
    // are all allowed.
    EXPECT_FALSE(FocusAllowed(t.aClipLine));
    EXPECT_TRUE(FocusAllowed(t.aClip));
    EXPECT_TRUE(FocusAllowed(t.a));
    EXPECT_TRUE(FocusAllowed(nullptr));
}

TEST(Removal, EffectNodeWithItsTaskRemovesBoth)
{
    Tree t;
    // The plan keeps only a, because removing the task takes its Clip, detail line and Effect with
    // it. Listing aEffect separately adds nothing.
    const RemovalPlan plan = PlanRemoval(t.InOrder({ t.a, t.aEffect }));
    ASSERT_FALSE(plan.stopped);
    ASSERT_EQ(plan.remove.size(), 1u);
    EXPECT_EQ(plan.remove.front(), t.a);
    EXPECT_EQ(ExecuteRemoval(t.root, plan), 3);
    EXPECT_EQ(t.root.firstChild(), t.b);
}

TEST(Removal, OnlyTheClipNodeSwitchesTheClipOffAndKeepsTheTask)
{
    Tree t;
    // PlanRemoval already clears a's ClipOn before anything runs. ExecuteRemoval then keeps all
    // four tasks and leaves a only its Effect node, since the Clip's detail line goes with the
    // Clip.
    const RemovalPlan plan = PlanRemoval(t.InOrder({ t.aClip }));
    EXPECT_FALSE(t.a->rec.ClipOn);
    EXPECT_TRUE(t.a->rec.EffectOn);
    ExecuteRemoval(t.root, plan);
    ASSERT_EQ(t.root.childCount(), 4);
    ASSERT_EQ(t.a->childCount(), 1);
    EXPECT_EQ(t.a->child(0)->rec.NameText, "Effect");
}

TEST(Removal, EditNodesOfSeveralTasksEachSwitchTheirOwnFlag)
{
    Tree t;
    // A node listed twice is still visited once.
    const RemovalPlan plan = PlanRemoval({ t.aEffect, t.bClip, t.g2effect, t.bClip });
    EXPECT_FALSE(t.a->rec.EffectOn);
    EXPECT_TRUE(t.a->rec.ClipOn);
    EXPECT_FALSE(t.b->rec.ClipOn);
    EXPECT_FALSE(t.g2->rec.EffectOn);
    EXPECT_EQ(plan.remove.size(), 3u);
}

TEST(Removal, MergedGroupKeepsAtLeastTwoChildren)
{
    const struct
    {
        const char *what;
        int group; // 3: the group of three members; 2: two members and an Effect
        bool stopped;
        int childrenLeft;
    } cases[] = {
        { "one member of three", 3, false, 2 },
        { "one member of two with an Effect node (three children)", 2, false, 2 },
    };
    // The second case shows the count covers every child. g2 has two members plus an Effect node,
    // so removing one member is allowed and leaves one member and the Effect, which is two
    // children.
    for (const auto &c : cases) {
        Tree t;
        TaskNode *group = c.group == 3 ? t.g3 : t.g2;
        TaskNode *member = group->firstChild();
        const RemovalPlan plan = PlanRemoval({ member });
        EXPECT_EQ(plan.stopped, c.stopped) << c.what;
        ExecuteRemoval(t.root, plan);
        EXPECT_EQ(group->childCount(), c.childrenLeft) << c.what;
    }

    // A group of two members left: removing one of them removes nothing.
    Tree t;
    // The first removal brings g3 down to two members, so planning to remove another member must
    // stop.
    ExecuteRemoval(t.root, PlanRemoval({ t.g3m1 }));
    ASSERT_EQ(t.g3->childCount(), 2);
    const RemovalPlan plan = PlanRemoval({ t.g3->firstChild() });
    EXPECT_TRUE(plan.stopped);
    ExecuteRemoval(t.root, plan);
    EXPECT_EQ(t.g3->childCount(), 2);
}

TEST(Removal, StopRuleKeepsFlagsAlreadySwitchedOffAndRemovesNothing)
{
    Tree t;
    // The node count taken after this first removal is the baseline that shows the stopped plan
    // deletes nothing.
    ExecuteRemoval(t.root, PlanRemoval({ t.g3m1 })); // the group of three now has two
    const int before = int(AllNodes(t.root).size());
    // In tree order the plan meets aClip, then a, then the g3 member. aClip's flag is cleared
    // before the member triggers the stop, and the stop empties the whole removal list.
    const RemovalPlan plan = PlanRemoval(t.InOrder({ t.aClip, t.a, t.g3->firstChild() }));
    EXPECT_TRUE(plan.stopped);
    EXPECT_TRUE(plan.remove.empty());
    EXPECT_FALSE(t.a->rec.ClipOn); // visited before the stop
    ExecuteRemoval(t.root, plan);
    EXPECT_EQ(int(AllNodes(t.root).size()), before);
}

TEST(Removal, DetailLinesAreDeselectedNotRemovedByThemselves)
{
    Tree t;
    // A detail line on its own goes to the deselect list. Its Clip and the task's ClipOn are
    // untouched.
    const RemovalPlan plan = PlanRemoval({ t.aClipLine });
    ASSERT_EQ(plan.deselect.size(), 1u);
    EXPECT_TRUE(plan.remove.empty());
    EXPECT_TRUE(t.a->rec.ClipOn);
}

TEST(Commands, AvailabilityFollowsTheSelection)
{
    const std::initializer_list<Cmd> effect { Cmd::EffectButton, Cmd::Effects1 };
    const std::initializer_list<Cmd> crop { Cmd::CropButton, Cmd::Crop1 };
    const std::initializer_list<Cmd> clip { Cmd::ClipButton, Cmd::Clip1 };
    const struct
    {
        const char *what;
        int which; // 0 video file, 1 audio file, 2 merged group, 3 edit node of the video file,
                   // 4 merged group whose members have no picture
        bool effectOn, cropOn, clipOn;
    } cases[] = {
        { "video file", 0, true, true, true },
        { "audio file", 1, false, false, true },
        { "merged group", 2, true, false, false },
        { "clip node of the video file", 3, true, true, true },
        { "merged group of sound files", 4, false, false, false },
    };
    // Tree1AfterPaint returns false whenever a selection is given, and the empty-selection test
    // below returns true. Effect follows the picture, Crop is on only for the video file and its
    // edit node, and Clip is on for files but off for groups.
    for (const auto &c : cases) {
        Tree t;
        // Effect stays off for case 4 even though the group's own record still has HasVideo set,
        // so it follows the members' flags.
        if (c.which == 4)
            for (int i = 0; i < t.g3->childCount(); ++i)
                t.g3->child(i)->rec.HasVideo = false;
        // Index 4 reuses g3 and differs from index 2 only by the members' cleared video flags.
        TaskNode *nodes[] = { t.a, t.b, t.g3, t.aClip, t.g3 };
        CommandState s;
        EXPECT_FALSE(Tree1AfterPaint(t.root, { nodes[c.which] }, s));
        for (Cmd cmd : { Cmd::RemoveButton,
                         Cmd::Remove2,
                         Cmd::ProfileButton,
                         Cmd::MergeButton,
                         Cmd::Merge1,
                         Cmd::Information1,
                         Cmd::SaveProfileAs,
                         Cmd::AddProfile,
                         Cmd::Clear1,
                         Cmd::SelectAll1,
                         Cmd::CheckAll2,
                         Cmd::RunButton })
            EXPECT_TRUE(s.get(cmd)) << c.what << " cmd " << int(cmd);
        for (Cmd cmd : effect)
            EXPECT_EQ(s.get(cmd), c.effectOn) << c.what << " cmd " << int(cmd);
        for (Cmd cmd : crop)
            EXPECT_EQ(s.get(cmd), c.cropOn) << c.what << " cmd " << int(cmd);
        for (Cmd cmd : clip)
            EXPECT_EQ(s.get(cmd), c.clipOn) << c.what << " cmd " << int(cmd);
    }
}

TEST(Commands, NothingSelectedDisablesTheTaskCommandsButLeavesMerge)
{
    Tree t;
    CommandState s;
    s.set({ Cmd::MergeButton, Cmd::Merge1, Cmd::RemoveButton, Cmd::ClipButton }, true);
    // With nothing selected, the task commands and Information1 go off. Clear1 stays on because
    // the tree still has tasks, and Merge keeps whatever state it had.
    EXPECT_TRUE(Tree1AfterPaint(t.root, {}, s));
    EXPECT_FALSE(s.get(Cmd::RemoveButton));
    EXPECT_FALSE(s.get(Cmd::ClipButton));
    EXPECT_FALSE(s.get(Cmd::Information1));
    EXPECT_TRUE(s.get(Cmd::MergeButton)); // not part of this rule
    EXPECT_TRUE(s.get(Cmd::Clear1));
}

TEST(Commands, RunNeedsACheckedTopLevelTaskAndListCommandsNeedATask)
{
    Tree t;
    CommandState s;
    // Every fixture task starts ticked, so Run is on.
    Tree1AfterPaint(t.root, {}, s);
    EXPECT_TRUE(s.get(Cmd::RunButton));
    SetAllChecked(t.root, false);
    // Ticking only an edit node is not enough: Run and StartConversion1 go off.
    t.aClip->checked = true; // edit nodes do not count
    Tree1AfterPaint(t.root, {}, s);
    EXPECT_FALSE(s.get(Cmd::RunButton));
    EXPECT_FALSE(s.get(Cmd::StartConversion1));

    TaskNode empty;
    // An empty root turns off Run and every list command, such as Clear, Select All and the
    // check-all entries.
    Tree1AfterPaint(empty, {}, s);
    for (Cmd cmd : { Cmd::Clear1,
                     Cmd::SelectAll1,
                     Cmd::CheckAll1,
                     Cmd::UncheckAll1,
                     Cmd::CheckAll2,
                     Cmd::UncheckAll2,
                     Cmd::RunButton })
        EXPECT_FALSE(s.get(cmd)) << int(cmd);
}

TEST(Commands, ClickAndRemovalRules)
{
    CommandState s;
    s.set({ Cmd::RemoveButton,
            Cmd::Remove2,
            Cmd::ProfileButton,
            Cmd::ClipButton,
            Cmd::MergeButton,
            Cmd::EffectButton },
          true);
    // A click with no node clears Remove, Remove2, Profile and Clip but keeps Merge and Effect. A
    // click on a node turns the first three back on but leaves Clip off.
    Tree1Click(false, s);
    EXPECT_FALSE(s.get(Cmd::RemoveButton) || s.get(Cmd::Remove2) || s.get(Cmd::ProfileButton)
                 || s.get(Cmd::ClipButton));
    EXPECT_TRUE(s.get(Cmd::MergeButton) && s.get(Cmd::EffectButton));
    Tree1Click(true, s);
    EXPECT_TRUE(s.get(Cmd::RemoveButton) && s.get(Cmd::Remove2) && s.get(Cmd::ProfileButton));
    EXPECT_FALSE(s.get(Cmd::ClipButton));

    s.set({ Cmd::MergeButton, Cmd::Merge1 }, true);
    // AfterRemoval(true, true) turns on Remove and Merge1, while (false, false) turns off Remove,
    // Effect, Merge and Merge1.
    AfterRemoval(true, true, s);
    EXPECT_TRUE(s.get(Cmd::RemoveButton) && s.get(Cmd::Merge1));
    AfterRemoval(false, false, s);
    EXPECT_FALSE(s.get(Cmd::RemoveButton) || s.get(Cmd::EffectButton) || s.get(Cmd::MergeButton)
                 || s.get(Cmd::Merge1));
}

// "Advanced" and "Profile Settings" follow the task the dialog would edit, after every way the
// selection moves (a repaint, a click on the empty list, a removal).
TEST(Commands, ProfileSettingsFollowTheFirstSelectedTasksProfile)
{
    Tree t;
    t.a->rec.ProfileIndex = 4;
    // a has a profile at index 4, and b has none (-1). g3 keeps the record default, so in the
    // mixed case only b, coming first in tree order, decides.
    t.b->rec.ProfileIndex = -1;
    const std::initializer_list<Cmd> settings { Cmd::SetButton, Cmd::ProfileSettings1 };
    const struct
    {
        const char *what;
        std::vector<TaskNode *> selected;
        bool on;
    } cases[] = {
        { "video task with a profile", { t.a }, true },
        { "its clip node", { t.aClip }, true },
        { "audio task without one", { t.b }, false },
        { "audio, then video: the first decides", t.InOrder({ t.b, t.g3 }), false },
        { "nothing", {}, false },
    };
    CommandState s;
    for (const auto &c : cases) {
        // Alternating with the opposite state catches a flag that is cleared but never set.
        s.set(settings, !c.on);
        Tree1AfterPaint(t.root, c.selected, s);
        for (Cmd cmd : settings)
            EXPECT_EQ(s.get(cmd), c.on) << c.what;
    }
    // A click on empty space and a removal that leaves nothing selected must each turn the
    // settings commands off from an on state.
    s.set(settings, true);
    Tree1Click(false, s);
    EXPECT_FALSE(s.get(Cmd::ProfileSettings1));
    s.set(settings, true);
    AfterRemoval(false, true, s);
    EXPECT_FALSE(s.get(Cmd::SetButton));
}

// Commands whose windows are missing are never enabled, whatever the selection.
TEST(Commands, FeaturesWithoutTheirWindowsStayOff)
{
    Tree t;
    const Features none = Features::None();
    CommandState s;
    // Features::None keeps Effect, Crop, Merge and Information off whatever the selection, yet
    // Clip, AddProfile and Remove still follow the selection.
    Tree1AfterPaint(t.root, { t.a }, s, none);
    for (Cmd cmd : { Cmd::EffectButton,
                     Cmd::Effects1,
                     Cmd::CropButton,
                     Cmd::Crop1,
                     Cmd::MergeButton,
                     Cmd::Merge1,
                     Cmd::Information1 })
        EXPECT_FALSE(s.get(cmd)) << int(cmd);
    EXPECT_TRUE(s.get(Cmd::ClipButton) && s.get(Cmd::AddProfile) && s.get(Cmd::RemoveButton));
    Tree1Click(true, s, none);
    EXPECT_FALSE(s.get(Cmd::MergeButton));
    AfterRemoval(true, true, s, none);
    EXPECT_FALSE(s.get(Cmd::MergeButton));

    const PopupState popup = PopupRules(t.a, true, none);
    EXPECT_FALSE(popup.addEffect || popup.addCrop || popup.information);
    EXPECT_TRUE(popup.changeProfile && popup.addClip && popup.remove);
    // Enabling only the crop feature brings back Crop in the popup and commands, while Effects
    // stays off.
    Features crop = none;
    crop.crop = true;
    EXPECT_TRUE(PopupRules(t.a, true, crop).addCrop);
    Tree1AfterPaint(t.root, { t.a }, s, crop);
    EXPECT_TRUE(s.get(Cmd::Crop1) && s.get(Cmd::CropButton));
    EXPECT_FALSE(s.get(Cmd::Effects1));
}

TEST(Removal, SelectionAfterwardsIsTheLastSelectableNode)
{
    Tree t;
    // The tree ends with a group's "Effect" node: that one.
    EXPECT_EQ(SelectionAfterRemoval(t.root), t.g2effect);
    // A tree that ends with a clip's detail line: the clip node above it, not the line.
    TaskNode root;
    TaskNode *task = root.appendChild(std::make_unique<TaskNode>(File("/m/x.mp4", 9), true, true));
    TaskNode *clip = task->appendChild(std::make_unique<TaskNode>(Edit("Clip"), true, true));
    clip->appendChild(std::make_unique<TaskNode>(Detail("TotalTime = 00:00:01.000")));
    // The walk ends on a detail line, which cannot take focus, so the choice steps back to its
    // Clip node. An empty tree gives nullptr.
    EXPECT_EQ(SelectionAfterRemoval(root), clip);
    TaskNode empty;
    EXPECT_EQ(SelectionAfterRemoval(empty), nullptr);
}

// The "Estimated Size" column follows the task's clip: a clipped span while the clip is on,
// the whole file when the clip node is unticked or removed.
TEST(TaskTree, EstimateFollowsTheClipState)
{
    Tree t;
    TTree &a = t.a->rec;
    a.ProfileIndex = 0;
    // The values are microseconds, as in TimeText: a 60 s file clipped from 10 s to 25 s gives a
    // 15000000 us span. That span and the whole duration each feed EstimatedSizeText with the same
    // bitrates.
    a.Duration = 60000000;
    a.Video_Bitrate = 384000;
    a.Audio_Bitrate = 128000;
    a.ClipStart = 10000000;
    a.ClipEnd = 25000000;
    const QString whole = EstimatedSizeText(60000000, 384000, 128000);
    const QString clipped = EstimatedSizeText(15000000, 384000, 128000);
    // The text starts at the clipped value, so unticking the Clip shows a real change to the
    // whole-file text.
    a.EstimateText = clipped;

    t.aClip->checked = false;
    Tree1Checked(*t.aClip);
    EXPECT_EQ(a.EstimateText, whole);
    t.aClip->checked = true;
    Tree1Checked(*t.aClip);
    EXPECT_EQ(a.EstimateText, clipped);
    // Planning the Clip's removal alone restores the whole-file estimate, before any
    // ExecuteRemoval.
    PlanRemoval({ t.aClip });
    EXPECT_EQ(a.EstimateText, whole);
    // A task without a profile keeps "---".
    t.b->rec.ProfileIndex = -1;
    t.b->rec.EstimateText = QStringLiteral("---");
    PlanRemoval({ t.bClip });
    EXPECT_EQ(t.b->rec.EstimateText, QStringLiteral("---"));
}

TEST(Popup, EnabledItemsDependOnTheNodeUnderThePointer)
{
    Tree t;
    // With no node under the pointer, only list-wide items (clear, check all, uncheck all) are
    // enabled.
    const PopupState none = PopupRules(nullptr, false);
    EXPECT_FALSE(none.changeProfile || none.remove || none.information);
    EXPECT_TRUE(none.clear && none.checkAll && none.uncheckAll);

    // A node under the pointer that is not selected enables neither Remove nor Add Clip.
    const PopupState notSelected = PopupRules(t.a, false);
    EXPECT_FALSE(notSelected.remove || notSelected.addClip);

    const PopupState video = PopupRules(t.a, true);
    EXPECT_TRUE(video.changeProfile && video.addEffect && video.addClip && video.addCrop
                && video.remove && video.information);

    const PopupState audio = PopupRules(t.b, true);
    EXPECT_TRUE(audio.addClip && audio.information);
    EXPECT_FALSE(audio.addEffect || audio.addCrop);

    // A merged group allows Effect and Remove but not Clip, Crop or Information.
    const PopupState group = PopupRules(t.g3, true);
    EXPECT_TRUE(group.addEffect && group.remove);
    EXPECT_FALSE(group.addClip || group.addCrop || group.information);
}

TEST(Preview, PathOfTheFileTheSelectionShows)
{
    Tree t;
    // Edit nodes and detail lines show their task's file. A merged group shows its first member's
    // path, and a member shows its own path.
    EXPECT_EQ(PreviewPathFor(*t.a), "/m/a.mp4");
    EXPECT_EQ(PreviewPathFor(*t.aClip), "/m/a.mp4");
    EXPECT_EQ(PreviewPathFor(*t.aClipLine), "/m/a.mp4");
    EXPECT_EQ(PreviewPathFor(*t.g3), "/m/g1.mp4");
    EXPECT_EQ(PreviewPathFor(*t.g3->child(2)), "/m/g3.mp4");
}
