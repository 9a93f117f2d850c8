// Filling the merge dialog from a real task list and rebuilding the list from the dialog's
// lists: real clips probed by the engine's probe.
#include "edit/merge_apply.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/addmedia.h"
#include "tasks/ui/tasktreeview.h"

#include "trelvane/probe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// What applying "the current profile" does here: a recognisable profile and its settings.
void ApplyCurrent(TaskNode *node)
{
    TTree &t = node->rec;
    t.ProfileIndex = 3;
    t.ProfileText = "Current";
    t.StateText = "Ready";
    t.Extension = ".mp4";
    t.Width = 320;
    t.Height = 240;
    t.Video_Bitrate = 384000;
    t.Audio_Bitrate = 128000;
}

} // namespace

class MergeApplyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    QString m_a, m_b, m_c, m_tone, m_d;
    std::unique_ptr<trelvane::TAVProbe> m_probe;
    std::unique_ptr<TTaskTree> m_tree;
    QStringList m_profiled; // names of the tasks that got the current profile, in order
    QList<bool> m_fillingWhileApplying;
    bool m_filling = false;

    TaskNode *AddFile(const QString &path)
    {
        if (!m_probe->LoadFile(QFile::encodeName(path).toStdString()))
            return nullptr;
        TTree rec = addmedia::NewTaskRecord(path, *m_probe, m_tree->TakeNextTaskNumber());
        m_probe->Close();
        TaskNode *n = m_tree->AppendTask(rec);
        ApplyCurrent(n);
        return n;
    }

    MergeApplyHooks Hooks()
    {
        MergeApplyHooks h;
        h.setPanelFilling = [this](bool on) { m_filling = on; };
        h.applyCurrentProfile = [this](TaskNode *n) {
            QVERIFY(m_tree->SelectedNodes() == std::vector<TaskNode *> { n });
            m_fillingWhileApplying << m_filling;
            m_profiled << n->rec.NameText;
            ApplyCurrent(n);
        };
        return h;
    }

    // A saved group as an earlier opening of the dialog left it: its own profile and effects.
    TaskNode *AddGroup(const QString &name, const QStringList &files)
    {
        MergeLists lists;
        SavedGroups saved;
        FillMergeLists(*m_tree, lists, saved);
        QList<int> rows;
        for (const QString &f : files)
            rows << lists.Singles().indexOf(f);
        lists.SetSinglesSelection(rows, rows.value(0));
        lists.Merge([this] { return m_tree->TakeNextTaskNumber(); });
        lists.Rename(lists.GroupNames().size() - 1, name);
        ApplyMergeLists(*m_tree, lists, saved, *m_probe, Hooks());
        return m_tree->Root().lastChild();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        m_a = fixtures::MakeClip(m_media.path(), "a.mp4", "160x120", 1.0);
        m_b = fixtures::MakeClip(m_media.path(), "b.avi", "320x240", 2.0);
        m_c = fixtures::MakeClip(m_media.path(), "c.mp4", "176x144", 1.0);
        m_d = fixtures::MakeClip(m_media.path(), "d.mp4", "160x120", 1.0);
        m_tone = fixtures::MakeClip(m_media.path(), "tone.wav", "", 1.5);
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        QVERIFY2(EngineHost::EnsureLoaded(), qPrintable(EngineHost::LastError()));
        m_probe = EngineHost::Get()->CreateProbe();
        QVERIFY(m_probe);
    }

    void init()
    {
        m_tree = std::make_unique<TTaskTree>();
        m_profiled.clear();
        m_fillingWhileApplying.clear();
        m_filling = false;
    }

    void fillingListsSinglesGroupsAndMembersUpToTheEffect()
    {
        TaskNode *a = AddFile(m_a);
        AddFile(m_b);
        AddFile(m_c);
        TaskNode *g = AddGroup("G", { m_b, m_c });
        m_tree->ReplaceEditNode(g, "Effect", { "Brightness: 10" });
        g->rec.EffectOn = true;
        m_tree->Select(a);

        MergeLists lists;
        SavedGroups saved;
        FillMergeLists(*m_tree, lists, saved);
        QVERIFY(m_tree->SelectedNodes().empty());
        QCOMPARE(lists.Singles(), QStringList { m_a });
        QCOMPARE(lists.SingleIds(), QStringList { QString::number(a->rec.TaskId) });
        QCOMPARE(lists.GroupNames(), QStringList { "G" });
        QCOMPARE(lists.GroupMemberPaths().value(0), QStringList({ m_b, m_c }));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().effectLines, QStringList { "Brightness: 10" });
        QCOMPARE(saved.first().rec.TaskId, g->rec.TaskId);
        // Filling changes nothing in the list: Cancel leaves it as it was.
        QCOMPARE(m_tree->Root().childCount(), 2);
        QCOMPARE(g->childCount(), 3);
    }

    void okWithoutEditsKeepsEveryGroupsSettingsWithFreshMemberNumbers()
    {
        TaskNode *a = AddFile(m_a);
        AddFile(m_b);
        AddFile(m_c);
        TaskNode *g = AddGroup("Holiday", { m_b, m_c });
        g->rec.ProfileText = "Own profile";
        g->rec.Width = 640;
        g->rec.Video_Bitrate = 768000;
        g->rec.Brightness = 10;
        g->rec.EffectOn = true;
        g->rec.StateText = "Done";
        m_tree->ReplaceEditNode(g, "Effect", { "Brightness: 10" });
        const qint32 groupId = g->rec.TaskId;
        const qint32 oldMember = g->child(0)->rec.TaskId;
        const qint32 aId = a->rec.TaskId;
        m_profiled.clear();

        MergeLists lists;
        SavedGroups saved;
        FillMergeLists(*m_tree, lists, saved);
        ApplyMergeLists(*m_tree, lists, saved, *m_probe, Hooks());

        QCOMPARE(m_tree->Root().childCount(), 2);
        QCOMPARE(m_tree->Root().child(0), a); // a kept task is the same task
        QCOMPARE(a->rec.TaskId, aId);
        TaskNode *ng = m_tree->Root().child(1);
        QCOMPARE(ng->rec.TaskId, groupId);
        QCOMPARE(ng->rec.ProfileText, QString("Own profile"));
        QCOMPARE(ng->rec.Width, 640);
        QCOMPARE(ng->rec.Video_Bitrate, qint64(768000));
        QCOMPARE(ng->rec.StateText, QString("Ready"));
        QVERIFY(ng->rec.Merged && ng->rec.EffectOn);
        QCOMPARE(ng->childCount(), 3);
        QCOMPARE(ng->child(0)->rec.SourcePath, m_b);
        QCOMPARE(ng->child(1)->rec.SourcePath, m_c);
        QVERIFY(ng->child(0)->rec.TaskId > oldMember);
        QCOMPARE(ng->child(2)->rec.NameText, QString("Effect"));
        QCOMPARE(ng->child(2)->child(0)->rec.NameText, QString("Brightness: 10"));
        QVERIFY(m_tree->IsChecked(ng) && m_tree->IsChecked(ng->child(2)));
        QVERIFY(m_profiled.isEmpty()); // nobody got the current profile
        // The group's facts come from its members: 2 s + 1 s, the first picture's size.
        QCOMPARE(ng->rec.DurationText, QString("00:00:03"));
        QVERIFY(qAbs(ng->rec.Duration - 3'000'000) < 100'000);
        QCOMPARE(ng->rec.SourceWidth, 320);
        QCOMPARE(ng->rec.EstimateText,
                 EstimatedSizeText(ng->rec.Duration, 768000, ng->rec.Audio_Bitrate));
    }

    void splitRenameAndNewGroupRebuildTheList()
    {
        AddFile(m_a);
        AddFile(m_b);
        AddFile(m_c);
        AddFile(m_tone);
        AddFile(m_d);
        TaskNode *g1 = AddGroup("First", { m_b, m_c });
        g1->rec.ProfileText = "Own profile";
        TaskNode *g2 = AddGroup("Second", { m_a, m_d });
        g2->rec.ProfileText = "Second's profile";
        // Making the second group rebuilt the first: its members carry fresh numbers.
        g1 = m_tree->Root().child(m_tree->Root().childCount() - 2);
        QCOMPARE(g1->rec.NameText, QString("First"));
        const qint32 bId = g1->child(0)->rec.TaskId, cId = g1->child(1)->rec.TaskId;
        const qint32 g2Id = g2->rec.TaskId;
        m_profiled.clear();

        MergeLists lists;
        SavedGroups saved;
        FillMergeLists(*m_tree, lists, saved);
        QCOMPARE(lists.Singles(), QStringList { m_tone });
        // Split the first group; its files come back as single files.
        lists.ListBox2Enter();
        lists.SetGroupSelection(0);
        lists.ListBox2Click();
        QVERIFY(lists.Split());
        QCOMPARE(lists.Singles(), QStringList({ m_tone, m_b, m_c }));
        // The sound file and c make a new group, renamed; the second group is renamed too.
        lists.SetSinglesSelection({ 0, 2 }, 0);
        QVERIFY(lists.Merge([this] { return m_tree->TakeNextTaskNumber(); }));
        QVERIFY(lists.Rename(1, "Sound and c"));
        QVERIFY(lists.Rename(0, "Renamed"));
        ApplyMergeLists(*m_tree, lists, saved, *m_probe, Hooks());

        // b came back as a task with its number and the current profile; the groups follow.
        QCOMPARE(m_tree->Root().childCount(), 3);
        TaskNode *nb = m_tree->Root().child(0);
        QCOMPARE(nb->rec.SourcePath, m_b);
        QCOMPARE(nb->rec.TaskId, bId);
        QCOMPARE(nb->rec.ProfileText, QString("Current"));
        QVERIFY(!nb->rec.Merged);
        QVERIFY(m_tree->IsChecked(nb));

        TaskNode *renamed = m_tree->Root().child(1);
        QCOMPARE(renamed->rec.TaskId, g2Id);
        QCOMPARE(renamed->rec.NameText, QString("Renamed"));
        QCOMPARE(renamed->rec.NameSource, QString("Renamed")); // the output takes the new name
        QCOMPARE(renamed->rec.ProfileText, QString("Second's profile"));

        TaskNode *fresh = m_tree->Root().child(2);
        QCOMPARE(fresh->rec.NameText, QString("Sound and c"));
        QVERIFY(fresh->rec.Merged);
        QCOMPARE(fresh->rec.ProfileText, QString("Current"));
        QCOMPARE(fresh->childCount(), 2);
        QCOMPARE(fresh->child(0)->rec.SourcePath, m_tone);
        QCOMPARE(fresh->child(1)->rec.TaskId == cId, false); // members get fresh numbers
        QVERIFY(!fresh->child(0)->rec.HasVideo && fresh->child(0)->rec.HasAudio);
        // The size is the first member's that has a picture: c's, not the sound file's.
        QCOMPARE(fresh->rec.SourceWidth, 176);
        QCOMPARE(fresh->rec.SourceHeight, 144);
        QVERIFY(fresh->rec.HasVideo);
        QCOMPARE(fresh->rec.DurationText, QString("00:00:02"));
        QCOMPARE(fresh->child(0)->rec.ProfileText, QString()); // members have no profile

        QCOMPARE(m_profiled, QStringList({ "b.avi", "Sound and c" }));
        QVERIFY(!m_fillingWhileApplying.contains(false)); // the panel stays still meanwhile
        QVERIFY(!m_filling);
    }

    void groupDurationTextKeepsCountingHours()
    {
        QCOMPARE(GroupDurationText(90'061'500'000), QString("25:01:01"));
        QCOMPARE(GroupDurationText(0), QString("00:00:00"));
        QCOMPARE(GroupDurationText(30'000'000), QString("00:00:30"));
    }
};

QTEST_MAIN(MergeApplyTest)
#include "merge_apply_qtest.moc"
