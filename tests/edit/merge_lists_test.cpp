// The merge dialog's lists: sequences of user actions and the lists and buttons they leave.
#include "edit/merge_lists.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace {

// One step of a sequence, written as a word and numbers:
//   sel1 r,r..  click single-file rows (current = first)     enter1: focus the files again
//   sel2 r      click a group row
//   sel3 r      click a member row
//   merge, add, remove, up, down, split, rename r text
struct Step
{
    // Brace lists such as { "sel1", { 2 } } or { "rename", { 0 }, "X" } build a step through this
    // constructor, so rows and text may be left out and default to empty.
    Step(const char *w, std::vector<int> r = {}, const char *t = "")
        : what(w)
        , rows(std::move(r))
        , text(QString::fromUtf8(t))
    {
    }
    std::string what;
    // For sel1 every listed row is selected and the first becomes current. Every other step reads
    // only the first row, and an empty list stands for -1.
    std::vector<int> rows;
    QString text;
};

// The state compared once all steps have run: the three lists as shown, plus the button string
// Buttons() builds.
struct Expect
{
    QStringList singles;
    QStringList groups;
    QStringList members; // ListBox3
    std::string buttons; // M S A R U D for each enabled button, "-" for a disabled one
};

// The name becomes the test name suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so
// it must be unique and hold only letters, digits and underscores, as googletest requires.
struct Case
{
    const char *name;
    QStringList singles; // a, b, c ... with numbers 0, 1, 2 ...
    std::vector<Step> steps;
    Expect expect;
};

// The order M S A R U D is fixed, so each button always sits at the same position. For example,
// only Remove and Up enabled gives "---RU-".
std::string Buttons(const MergeLists &m)
{
    std::string s;
    s += m.MergeEnabled() ? 'M' : '-';
    s += m.SplitEnabled() ? 'S' : '-';
    s += m.AddEnabled() ? 'A' : '-';
    s += m.RemoveEnabled() ? 'R' : '-';
    s += m.UpEnabled() ? 'U' : '-';
    s += m.DownEnabled() ? 'D' : '-';
    return s;
}

// Each word is turned into the calls a dialog would make, in the same order. next is shared across
// the whole sequence, so each Merge takes the next free id and later merges never reuse one.
void Play(MergeLists &m, const std::vector<Step> &steps, qint32 &next)
{
    for (const Step &s : steps) {
        // The first row doubles as the current row for sel1, as the group row for sel2 and rename,
        // and as the member row for sel3.
        const int r0 = s.rows.empty() ? -1 : s.rows.front();
        if (s.what == "sel1") {
            m.ListBox1Enter(); // the focus comes first, then the new selection
            m.SetSinglesSelection(QList<int>(s.rows.begin(), s.rows.end()), r0);
            m.ListBox1Click();
        } else if (s.what == "enter1") {
            m.ListBox1Enter();
        } else if (s.what == "sel2") {
            // The group list is entered before its selection changes, as with sel1. sel3 below has
            // no enter call, so entering the member list plays no part in these sequences.
            m.ListBox2Enter();
            m.SetGroupSelection(r0);
            m.ListBox2Click();
        } else if (s.what == "sel3") {
            m.SetMemberSelection(r0);
            m.ListBox3Click();
        } else if (s.what == "merge") {
            // The generator returns next and then advances it. Starting at 100, the first group of
            // a case gets id 100, which keeps group ids apart from the single ids 0 to 3.
            m.Merge([&next] { return next++; });
        } else if (s.what == "add") {
            m.AddToGroup();
        } else if (s.what == "remove") {
            m.RemoveFromGroup();
        } else if (s.what == "up") {
            m.MoveUp();
        } else if (s.what == "down") {
            m.MoveDown();
        } else if (s.what == "split") {
            m.Split();
        } else if (s.what == "rename") {
            m.Rename(r0, s.text);
        } else {
            // An unknown word marks the test failed but the remaining steps still run, so a typo
            // shows up next to the other mismatches.
            ADD_FAILURE() << "unknown step " << s.what;
        }
    }
}

const QStringList kABCD = { "/m/a.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi" };

// The fixture adds nothing; it exists only so TEST_P can read the Case through GetParam().
class MergeListsSequences : public ::testing::TestWithParam<Case>
{
};

TEST_P(MergeListsSequences, LeaveTheExpectedListsAndButtons)
{
    const Case &c = GetParam();
    MergeLists m;
    // Each single's id is its row number, so a/b/c/d carry ids 0/1/2/3.
    for (int i = 0; i < c.singles.size(); ++i)
        m.AddSingle(c.singles[i], i);
    m.Activate();
    // Play takes next by reference, so after the run it would show how many merges took an id.
    qint32 next = 100;
    Play(m, c.steps, next);
    EXPECT_EQ(m.Singles(), c.expect.singles);
    EXPECT_EQ(m.GroupNames(), c.expect.groups);
    EXPECT_EQ(m.Members(), c.expect.members);
    EXPECT_EQ(Buttons(m), c.expect.buttons);
    // The parallel lists always stay parallel.
    EXPECT_EQ(m.SingleIds().size(), m.Singles().size());
    EXPECT_EQ(m.GroupIds().size(), m.GroupNames().size());
    EXPECT_EQ(m.MemberIds().size(), m.Members().size());
    // This one is an ASSERT because the loop below indexes GroupMemberIds and GroupMemberPaths by
    // group row. A size mismatch would index past the end instead of just failing.
    ASSERT_EQ(m.GroupMemberPaths().size(), m.GroupNames().size());
    for (int g = 0; g < m.GroupNames().size(); ++g)
        EXPECT_EQ(m.GroupMemberIds()[g].size(), m.GroupMemberPaths()[g].size());
}

INSTANTIATE_TEST_SUITE_P(
    Dialog,
    MergeListsSequences,
    ::testing::Values(
        Case { "opening_selects_the_first_file_merge_needs_two",
               kABCD,
               {},
               { kABCD, {}, {}, "------" } },
        Case { "one_selected_file_leaves_merge_disabled",
               kABCD,
               { { "sel1", { 2 } } },
               { kABCD, {}, {}, "------" } },
        Case { "two_selected_files_enable_merge",
               kABCD,
               { { "sel1", { 0, 2 } } },
               { kABCD, {}, {}, "M-----" } },
        Case { "merge_moves_the_files_in_list_order",
               kABCD,
               { { "sel1", { 2, 0 } }, { "merge" } },
               { { "/m/b.avi", "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/c.avi" },
                 "-S----" } },
        Case { "merge_with_one_file_does_nothing",
               kABCD,
               { { "sel1", { 1 } }, { "merge" } },
               { kABCD, {}, {}, "------" } },
        Case { "add_arrow_moves_selected_files_into_the_shown_group",
               kABCD,
               { { "sel1", { 0, 1 } }, { "merge" }, { "sel1", { 1 } }, { "add" } },
               { { "/m/c.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/b.avi", "/m/d.avi" },
                 "--A---" } },
        Case { "add_arrow_goes_off_when_no_file_is_left",
               QStringList { "/m/a.avi", "/m/b.avi", "/m/c.avi" },
               { { "sel1", { 0, 1 } }, { "merge" }, { "sel1", { 0 } }, { "add" } },
               { {}, { "Merged Item 1" }, { "/m/a.avi", "/m/b.avi", "/m/c.avi" }, "------" } },
        Case { "a_group_of_two_cannot_lose_a_member",
               kABCD,
               { { "sel1", { 0, 1 } }, { "merge" }, { "sel3", { 0 } }, { "remove" } },
               { { "/m/c.avi", "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/b.avi" },
                 "-----D" } },
        Case { "remove_arrow_takes_a_member_out_of_a_group_of_three",
               kABCD,
               { { "sel1", { 0, 1, 2 } }, { "merge" }, { "sel3", { 1 } }, { "remove" } },
               { { "/m/d.avi", "/m/b.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/c.avi" },
                 "----U-" } },
        Case { "move_down_then_up_reorders_and_follows_the_row",
               kABCD,
               { { "sel1", { 0, 1, 2 } }, { "merge" }, { "sel3", { 0 } }, { "down" }, { "down" } },
               { { "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/b.avi", "/m/c.avi", "/m/a.avi" },
                 "---RU-" } },
        Case { "move_up_stops_at_the_top",
               kABCD,
               { { "sel1", { 0, 1, 2 } }, { "merge" }, { "sel3", { 1 } }, { "up" }, { "up" } },
               { { "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/b.avi", "/m/a.avi", "/m/c.avi" },
                 "---R-D" } },
        Case { "split_returns_the_members_and_removes_the_group",
               kABCD,
               { { "sel1", { 1, 3 } }, { "merge" }, { "sel2", { 0 } }, { "split" } },
               { { "/m/a.avi", "/m/c.avi", "/m/b.avi", "/m/d.avi" }, {}, {}, "------" } },
        Case { "after_a_split_the_add_arrow_writes_into_no_group",
               kABCD,
               { { "sel1", { 0, 1 } },
                 { "merge" },
                 { "sel2", { 0 } },
                 { "split" },
                 { "sel1", { 0 } },
                 { "add" } },
               { { "/m/c.avi", "/m/d.avi", "/m/a.avi", "/m/b.avi" }, {}, {}, "------" } },
        Case { "split_of_the_first_of_two_groups_keeps_the_second",
               kABCD,
               { { "sel1", { 0, 1 } },
                 { "merge" },
                 { "sel1", { 0, 1 } },
                 { "merge" },
                 { "sel2", { 0 } },
                 { "split" },
                 { "sel2", { 0 } } },
               { { "/m/a.avi", "/m/b.avi" },
                 { "Merged Item 2" },
                 { "/m/c.avi", "/m/d.avi" },
                 "-S----" } },
        Case { "a_name_in_use_is_skipped_by_the_counter",
               kABCD,
               { { "sel1", { 0, 1 } },
                 { "merge" },
                 { "rename", { 0 }, "Merged Item 2" },
                 { "sel1", { 0, 1 } },
                 { "merge" } },
               { {}, { "Merged Item 2", "Merged Item 3" }, { "/m/c.avi", "/m/d.avi" }, "-S----" } },
        Case { "an_empty_name_keeps_the_old_one",
               kABCD,
               { { "sel1", { 0, 1 } }, { "merge" }, { "rename", { 0 }, "  " } },
               { { "/m/c.avi", "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/b.avi" },
                 "-S----" } },
        Case { "entering_the_files_switches_the_group_buttons_off",
               kABCD,
               { { "sel1", { 0, 1, 2 } },
                 { "merge" },
                 { "sel3", { 1 } },
                 { "sel1", { 0 } },
                 { "enter1" } },
               { { "/m/d.avi" },
                 { "Merged Item 1" },
                 { "/m/a.avi", "/m/b.avi", "/m/c.avi" },
                 "--A---" } }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(MergeLists, CounterSkipsNamesInUseAndCountsOn)
{
    // Counter at 3 and a group the user named "Merged Item 3": the new group is number 4 and
    // the counter continues at 5.
    MergeLists m;
    m.SetCounter(3);
    // The group is added with id 7 and member ids "1" and "2". The two singles take ids 3 and 4,
    // which later show up as the new group's member ids.
    m.AddGroup("Merged Item 3", 7, { "/m/x.avi", "/m/y.avi" }, { "1", "2" });
    m.AddSingle("/m/a.avi", 3);
    m.AddSingle("/m/b.avi", 4);
    m.Activate();
    m.SetSinglesSelection({ 0, 1 }, 0);
    qint32 next = 20;
    // Merge returns whether a group was made. Its generator is called exactly once here, which is
    // why next ends at 21 and the new group's id is "20".
    ASSERT_TRUE(m.Merge([&next] { return next++; }));
    EXPECT_EQ(m.GroupNames(), QStringList({ "Merged Item 3", "Merged Item 4" }));
    EXPECT_EQ(m.GroupIds(), QStringList({ "7", "20" }));
    EXPECT_EQ(m.GroupMemberIds().last(), QStringList({ "3", "4" }));
    // Name 3 was taken, so the new group became number 4 and the counter moved past it.
    EXPECT_EQ(m.Counter(), 5);
    EXPECT_EQ(next, 21);
    // Clearing for the next opening keeps the counter.
    m.Clear();
    EXPECT_EQ(m.Counter(), 5);
}

// The group G starts as a, b, c with ids 1, 2, 3. Moving c up gives a, c, b with ids 1, 3, 2.
// Adding d with id 9 appends it, giving a, c, b, d with ids 1, 3, 2, 9. Both saved lists must
// match that order element by element.
TEST(MergeLists, MovesKeepTheSavedGroupListsInStep)
{
    MergeLists m;
    m.AddSingle("/m/d.avi", 9);
    m.AddGroup("G", 5, { "/m/a.avi", "/m/b.avi", "/m/c.avi" }, { "1", "2", "3" });
    m.Activate();
    // The group is entered, selected and clicked so its members are the ones shown. Only then does
    // member row 2 refer to c, and only then does AddToGroup have a shown group to write into.
    m.ListBox2Enter();
    m.SetGroupSelection(0);
    m.ListBox2Click();
    m.SetMemberSelection(2);
    m.ListBox3Click();
    ASSERT_TRUE(m.MoveUp());
    // The singles are selected without entering or clicking the files list, so G stays the shown
    // group and the add arrow still targets it.
    m.SetSinglesSelection({ 0 }, 0);
    ASSERT_TRUE(m.AddToGroup());
    EXPECT_EQ(m.GroupMemberPaths()[0],
              QStringList({ "/m/a.avi", "/m/c.avi", "/m/b.avi", "/m/d.avi" }));
    EXPECT_EQ(m.GroupMemberIds()[0], QStringList({ "1", "3", "2", "9" }));
    // d was the only single, so moving it into G leaves the files list empty.
    EXPECT_TRUE(m.Singles().isEmpty());
}

} // namespace
