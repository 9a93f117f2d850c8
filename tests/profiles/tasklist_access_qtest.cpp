// The profile widgets on the program's real task list (TTaskTree): which tasks a profile choice
// walks, and a menu choice reaching the records the list shows.
#include "profiles/ui/parameterpanel.h"
#include "profiles/ui/profilemenu.h"
#include "profiles/ui/profileui.h"
#include "profiles/ui/tasklist_access.h"
#include "tasks/ui/tasktreeview.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

TTree Record(const QString &name, bool video)
{
    TTree t;
    t.NameText = name;
    t.SourcePath = "/media/" + name;
    t.ProfileIndex = -1;
    t.ProfileText = "---";
    t.StateText = "---";
    t.HasVideo = video;
    t.HasAudio = true;
    t.Duration = 10000000;
    t.Volume = -1;
    return t;
}

TFormat Phone()
{
    TFormat p;
    p.Name = "Nokia N95";
    p.categoryid = 1;
    p.Extension = ".mp4";
    p.SizeList = "320*240";
    p.Width = 320;
    p.Height = 240;
    p.Video_Bitrate = 384000;
    p.Audio_Bitrate = 128000;
    return p;
}

} // namespace

class TaskListAccessTest : public QObject
{
    Q_OBJECT

    static QStringList Names(const QList<TTree *> &tasks)
    {
        QStringList names;
        for (const TTree *t : tasks)
            names << t->NameText;
        return names;
    }

private slots:
    void walkFollowsTheSelection()
    {
        TTaskTree tree;
        TaskNode *a = tree.AppendTask(Record("a", true));
        TaskNode *clip = tree.AppendChild(a, Record("a-clip", false), true, true);
        TaskNode *b = tree.AppendTask(Record("b", false));
        TaskNode *c = tree.AppendTask(Record("c", true));
        TaskListAccess access(tree);

        struct Case
        {
            QList<TaskNode *> select;
            QStringList walk;
            const char *current;
        };
        const QList<Case> cases = {
            { {}, {}, nullptr },
            { { a, c }, { "a", "c" }, "a" },
            { { b, c }, { "b", "c" }, "b" },
            { { clip }, { "a" }, "a" },
            { { a, clip, c }, { "a", "c" }, "a" },
            // The walk starts at the edit node's task and takes as many steps as nodes are
            // selected, so with the edit node first the last selected task is not reached.
            { { clip, c }, { "a" }, "a" },
        };
        for (const Case &cs : cases) {
            tree.ClearSelection();
            for (TaskNode *n : cs.select)
                tree.Select(n, false);
            QCOMPARE(Names(access.selectedTopLevelTasks()), cs.walk);
            TTree *current = access.currentTask();
            QCOMPARE(current ? current->NameText : QString(), QString::fromLatin1(cs.current));
        }
    }

    void menuChoiceReachesTheListsRecords()
    {
        QTemporaryDir dir;
        TTaskTree tree;
        TaskNode *a = tree.AppendTask(Record("a", true));
        TaskNode *b = tree.AppendTask(Record("b", false));
        TaskNode *c = tree.AppendTask(Record("c", true));
        TaskListAccess access(tree);
        Catalogue catalogue;
        catalogue.profiles << Phone();
        catalogue.builtInCount = 1;
        QWidget window;
        ProfileUi ui(
            catalogue, access, &window, dir.filePath("Setup.ini"), dir.filePath("User.ini"));
        ui.Start();
        tree.Select(a, false);
        tree.Select(b, false);
        tree.Select(c, false);
        ui.menu()->categoryMenu(1)->actions().at(0)->trigger();
        QCOMPARE(a->rec.ProfileText, "Nokia N95");
        QCOMPARE(a->rec.StateText, "Ready");
        QCOMPARE(b->rec.ProfileIndex, -1); // no video: a video profile does not reach it
        QCOMPARE(c->rec.EstimateText, "0.64 MB");
        QVERIFY(ui.panel()->advancedEnabled());
    }
};

QTEST_MAIN(TaskListAccessTest)
#include "tasklist_access_qtest.moc"
