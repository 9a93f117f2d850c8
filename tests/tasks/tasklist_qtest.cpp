// The main window's task list, offscreen: adding a folder and files made by ffmpeg, the model's
// columns and check boxes, removal, clearing, the focus rule, right click, the popup, checking
// all, drag and drop, the selection handler's panel hooks and a failed start-up.
#include "app/mainwindow.h"
#include "profiles/panel_rules.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "tasks/taskrules.h"
#include "tasks/ui/tasktreeview.h"
#include "widgets/ui/yclbutton.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

void Write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList Column(TTaskTree *tree, int column)
{
    QStringList out;
    for (TaskNode *n : tree->TopLevelTasks())
        out << taskrules::ColumnText(n->rec, column);
    return out;
}

} // namespace

class TaskListTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_data; // Setup.ini and the other written files
    QTemporaryDir m_media; // the clips
    QString m_video, m_video2, m_audio, m_broken;
    std::unique_ptr<TForm1> m_window;
    QList<int> m_asked; // the task counts the removal question was asked with
    bool m_confirm = true; // its answer

    TForm1 &NewWindow()
    {
        m_window = std::make_unique<TForm1>();
        m_window->confirmRemoval = [this](int count) {
            m_asked << count;
            return m_confirm;
        };
        if (!m_window->FormCreate())
            qFatal("FormCreate failed");
        m_window->show();
        return *m_window;
    }
    bool Enabled(const char *name)
    {
        if (QWidget *w = m_window->control(QLatin1String(name)))
            return w->isEnabled();
        return m_window->action(QLatin1String(name))->isEnabled();
    }
    // A file task with a "Clip" node (with one detail line) below it.
    TaskNode *TaskWithClip(TTaskTree *tree)
    {
        m_window->AddFileList({ m_video });
        TaskNode *task = tree->Root().lastChild();
        TTree clip;
        clip.NameText = "Clip";
        TaskNode *clipNode = tree->AppendChild(task, clip, true, true);
        TTree line;
        line.NameText = "Start Time: 00:00:00.500";
        tree->AppendChild(clipNode, line, false, false);
        task->rec.ClipOn = true;
        tree->expandAll();
        return task;
    }

private slots:
    void initTestCase()
    {
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        Paths::SetDataDirForTesting(m_data.path());
        Write(m_data.filePath("Setup.ini"), "[ProFiles]\nDefault=0\n");
        m_video = fixtures::MakeClip(m_media.path(), "video.mp4", "320x240", 1.0, 2);
        m_video2 = fixtures::MakeClip(m_media.path(), "small.mkv", "176x144", 2.0, 0);
        m_audio = fixtures::MakeClip(m_media.path(), "tone.wav", "", 1.0, 1);
        m_broken = m_media.filePath("broken.avi");
        Write(m_broken, QByteArray(5000, 'q'));
    }

    void cleanup()
    {
        m_window.reset();
        m_asked.clear();
        m_confirm = true;
        QFile::remove(m_data.filePath("Window.ini")); // each test starts with the default layout
    }

    void addFolderOfMixedFiles()
    {
        QTemporaryDir folder;
        for (const QString &f : { m_video, m_video2, m_audio, m_broken })
            QVERIFY(QFile::copy(f, folder.filePath(QFileInfo(f).fileName())));
        QVERIFY(QFile::rename(folder.filePath("small.mkv"), folder.filePath("SMALL.MKV")));
        Write(folder.filePath("notes.txt"), "text");
        Write(folder.filePath("README"), "text");
        QDir(folder.path()).mkdir("d.avi");

        TForm1 &w = NewWindow();
        QVERIFY(w.control("MAIN_LOGO")->isVisible());
        int fills = 0;
        w.hooks.fillPanel = [&](TaskNode *) { ++fills; };
        w.AddFolder(folder.path());

        TTaskTree *tree = w.tree();
        QCOMPARE(tree->Root().childCount(), 3);
        QVERIFY(!w.control("MAIN_LOGO")->isVisible());
        QCOMPARE(w.hiddenLog()->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 1);
        QVERIFY(!w.hiddenLog()->isVisible());

        QStringList names = Column(tree, 0);
        names.sort();
        QCOMPARE(names, QStringList({ "SMALL.MKV", "tone.wav", "video.mp4" }));
        for (TaskNode *n : tree->TopLevelTasks()) {
            const TTree &r = n->rec;
            const QString name = r.NameText;
            QVERIFY2(n->hasCheckBox && n->checked, qPrintable(name));
            QCOMPARE(r.DurationText, name == "SMALL.MKV" ? QString("00:00:02") : "00:00:01");
            QVERIFY2(r.SizeText.endsWith(" KB"), qPrintable(r.SizeText));
            if (name == "tone.wav") {
                // A video profile is not given to a file without video.
                QCOMPARE(r.ProfileText, QString("---"));
                QCOMPARE(r.EstimateText, QString("---"));
                QCOMPARE(r.StateText, QString("---"));
                QCOMPARE(r.SourceWidth, -1);
            } else {
                QCOMPARE(r.ProfileText, w.catalogue().profiles.at(0).Name);
                QCOMPARE(r.StateText, QString("Ready"));
                QVERIFY2(r.EstimateText.endsWith(" MB"), qPrintable(r.EstimateText));
            }
        }
        // Only the last task is selected, and its selection was handled once at the end.
        const auto selected = tree->SelectedNodes();
        QCOMPARE(int(selected.size()), 1);
        QCOMPARE(selected.front(), tree->Root().lastChild());
        QCOMPARE(w.previewPath(), tree->Root().lastChild()->rec.SourcePath);
        QVERIFY(fills <= 1);
        QCOMPARE(w.durationLabel()->text().size(), 12);
        QVERIFY(Enabled("YCLButton_RUN"));
        QVERIFY(Enabled("YCLButton_remove"));
    }

    void addFilesKeepsOrderAndNumbers()
    {
        TForm1 &w = NewWindow();
        w.chooseFiles = [this] {
            return QStringList { m_video, m_broken, m_audio, m_video2, m_video };
        };
        w.YCLButton_addClick();
        TTaskTree *tree = w.tree();
        QCOMPARE(Column(tree, 0),
                 QStringList({ "video.mp4", "tone.wav", "small.mkv", "video.mp4" }));
        QList<int> ids;
        for (TaskNode *n : tree->TopLevelTasks())
            ids << n->rec.TaskId;
        QCOMPARE(ids, QList<int>({ 0, 1, 2, 3 }));
        QCOMPARE(w.hiddenLog()->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 1);
        QCOMPARE(int(tree->SelectedNodes().size()), 1);
        QCOMPARE(tree->SelectedNodes().front(), tree->Root().lastChild());
        QVERIFY(Enabled("YCLButton_ADD1"));
        QVERIFY(Enabled("YCLButton_add"));
        // The last task is ready to play, also once the work the adding left queued has run
        // and the list has been painted.
        QCoreApplication::sendPostedEvents();
        tree->viewport()->repaint();
        QCoreApplication::sendPostedEvents();
        QVERIFY(Enabled("YCLButton_play"));
        QCOMPARE(w.previewPath(), m_video);
        QVERIFY(!w.panelFilling());
        // The last chosen file does not open: the last task is still the one shown.
        int fills = 0;
        w.hooks.fillPanel = [&](TaskNode *) { ++fills; };
        w.AddFileList({ m_video2, m_broken });
        QCOMPARE(tree->SelectedNodes().front()->rec.SourcePath, m_video2);
        QCOMPARE(w.previewPath(), m_video2);
        QCOMPARE(fills, 1);
        QVERIFY(Enabled("YCLButton_play"));
        // Audio-only task selected: no picture commands.
        tree->Select(tree->Root().child(1));
        w.Tree1AfterPaint();
        QVERIFY(!Enabled("button_effect"));
        QVERIFY(!Enabled("Button_Crop"));
        QVERIFY(Enabled("button_clip"));
    }

    void modelColumnsChecksAndFlags()
    {
        TForm1 &w = NewWindow();
        TTaskTree *tree = w.tree();
        TaskNode *task = TaskWithClip(tree);
        TaskTreeModel *m = tree->taskModel();
        const QStringList headers { "File Name", "Duration",       "Size",
                                    "Profile",   "Estimated Size", "States" };
        for (int c = 0; c < 6; ++c)
            QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        QCOMPARE(tree->header()->sectionSize(0) >= 180, true);
        QVERIFY(tree->header()->sectionsMovable());

        const QModelIndex ti = m->indexOf(task);
        QCOMPARE(m->data(ti, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(!m->data(ti, Qt::DecorationRole).isNull());
        QVERIFY(m->data(ti.siblingAtColumn(1), Qt::CheckStateRole).isNull());
        QCOMPARE(m->data(ti.siblingAtColumn(1), Qt::DisplayRole).toString(), QString("00:00:01"));

        TaskNode *clip = task->firstChild();
        TaskNode *line = clip->firstChild();
        QVERIFY(m->flags(m->indexOf(clip)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(m->flags(m->indexOf(line)) & Qt::ItemIsSelectable));
        QVERIFY(m->data(m->indexOf(line), Qt::CheckStateRole).isNull());

        // Unticking the clip's box through the model switches the task's clip off.
        QVERIFY(m->setData(m->indexOf(clip), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!task->rec.ClipOn);
        // Unticking the task changes no record but the run button follows.
        QVERIFY(m->setData(ti, Qt::Unchecked, Qt::CheckStateRole));
        w.Tree1AfterPaint();
        QVERIFY(!Enabled("YCLButton_RUN"));
        QVERIFY(!Enabled("StartConversion1"));
    }

    // A second clip replaces the first "Clip" node: one edit node of a kind, its lines below.
    void replacingAnEditNodeKeepsOneOfAKind()
    {
        TForm1 &w = NewWindow();
        TTaskTree *tree = w.tree();
        TTree rec;
        rec.NameText = QStringLiteral("a.mp4");
        TaskNode *task = tree->AppendTask(rec);
        tree->ReplaceEditNode(task, QStringLiteral("Crop"), { QStringLiteral("x") });
        tree->ReplaceEditNode(task, QStringLiteral("Clip"), { QStringLiteral("one") });
        TaskNode *clip = tree->ReplaceEditNode(
            task, QStringLiteral("Clip"), { QStringLiteral("start"), QStringLiteral("end") });
        QCOMPARE(task->childCount(), 2);
        QCOMPARE(task->child(0)->rec.NameText, QStringLiteral("Crop"));
        QCOMPARE(task->child(1), clip);
        QCOMPARE(clip->childCount(), 2);
        QCOMPARE(clip->child(1)->rec.NameText, QStringLiteral("end"));
        QVERIFY(tree->IsChecked(clip));
        QCOMPARE(int(tree->SelectedNodes().size()), 1);
        QCOMPARE(tree->SelectedNodes().front(), clip);
    }

    void focusNeverMovesToADetailLine()
    {
        TForm1 &w = NewWindow();
        TTaskTree *tree = w.tree();
        TaskNode *task = TaskWithClip(tree);
        TaskNode *clip = task->firstChild();
        tree->Select(clip);
        tree->setFocus();
        QTest::keyClick(tree->viewport(), Qt::Key_Down);
        QCOMPARE(tree->FocusedNode(), clip);
        QCOMPARE(int(tree->SelectedNodes().size()), 1);

        // A double click folds and unfolds a node.
        const QModelIndex ti = tree->taskModel()->indexOf(task, 2);
        QVERIFY(tree->isExpanded(ti.siblingAtColumn(0)));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(ti).center());
        QVERIFY(!tree->isExpanded(ti.siblingAtColumn(0)));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(ti).center());
        QVERIFY(tree->isExpanded(ti.siblingAtColumn(0)));
        tree->Select(clip);

        const QRect lineRect = tree->visualRect(tree->taskModel()->indexOf(clip->firstChild()));
        QVERIFY(lineRect.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, lineRect.center());
        QCOMPARE(tree->FocusedNode(), clip);
        QCOMPARE(int(tree->SelectedNodes().size()), 1);
    }

    void rightClickSelectsAndPopupFollowsTheNode()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video, m_audio });
        TTaskTree *tree = w.tree();
        TaskNode *audio = tree->Root().child(1);
        TaskNode *video = tree->Root().child(0);
        const QRect r = tree->visualRect(tree->taskModel()->indexOf(video, 2));
        QTest::mousePress(tree->viewport(), Qt::RightButton, {}, r.center());
        QCOMPARE(int(tree->SelectedNodes().size()), 1);
        QCOMPARE(tree->SelectedNodes().front(), video);

        // A click on the empty area below the rows leaves nothing selected: no remove, no profile.
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 5));
        QVERIFY(tree->SelectedNodes().empty());
        QVERIFY(!Enabled("YCLButton_remove"));
        QVERIFY(!Enabled("Remove2"));

        w.preparePopup(audio); // not selected
        QVERIFY(!w.action("Remove1")->isEnabled());
        QVERIFY(w.action("Clear2")->isEnabled());
        tree->Select(audio);
        w.preparePopup(audio);
        QVERIFY(w.action("Remove1")->isEnabled());
        QVERIFY(w.action("AddClip1")->isEnabled());
        QVERIFY(!w.action("Effect1")->isEnabled());
        QVERIFY(!w.action("AddCrop1")->isEnabled());
    }

    // Removing more than one task at once asks first; "No" keeps every task. Once the last
    // task is gone, by Remove or by Clear, the placeholder is back.
    void removingSeveralTasksAsksAndTheEmptyListShowsThePlaceholder()
    {
        TForm1 &w = NewWindow();
        TTaskTree *tree = w.tree();
        w.AddFileList({ m_video, m_audio });
        TaskWithClip(tree);
        QCOMPARE(tree->Root().childCount(), 3);
        QVERIFY(!w.control("MAIN_LOGO")->isVisible());

        // One task (with its clip below it) goes without a question.
        tree->Select(tree->Root().child(0));
        w.YCLButton_removeClick();
        QCOMPARE(tree->Root().childCount(), 2);
        QVERIFY(m_asked.isEmpty());

        m_confirm = false;
        w.action("SelectAll1")->trigger();
        w.action("Remove2")->trigger();
        QCOMPARE(m_asked, QList<int>({ 2 }));
        QCOMPARE(tree->Root().childCount(), 2);
        QTRY_VERIFY(Enabled("Clear1"));
        w.action("Clear1")->trigger();
        QCOMPARE(m_asked, QList<int>({ 2, 2 }));
        QCOMPARE(tree->Root().childCount(), 2);

        m_confirm = true;
        w.action("SelectAll1")->trigger();
        w.action("Remove2")->trigger();
        QCOMPARE(tree->Root().childCount(), 0);
        QVERIFY(w.control("MAIN_LOGO")->isVisible());
        QVERIFY(!tree->hasFocus());

        // A single task removed by Remove brings the placeholder back as well.
        w.AddFileList({ m_video });
        QVERIFY(!w.control("MAIN_LOGO")->isVisible());
        tree->Select(tree->Root().child(0));
        w.YCLButton_removeClick();
        QVERIFY(w.control("MAIN_LOGO")->isVisible());
    }

    void removeClearAndCheckAll()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video, m_audio, m_video2 });
        TTaskTree *tree = w.tree();

        QTRY_VERIFY(Enabled("UncheckAll1")); // after the list's next repaint
        w.action("UncheckAll1")->trigger();
        QVERIFY(!Enabled("YCLButton_RUN"));
        w.action("CheckAll1")->trigger();
        QVERIFY(Enabled("YCLButton_RUN"));

        // Removing the middle task selects the last node of the tree.
        tree->Select(tree->Root().child(1));
        w.YCLButton_removeClick();
        QCOMPARE(Column(tree, 0), QStringList({ "video.mp4", "small.mkv" }));
        QCOMPARE(tree->SelectedNodes().front(), tree->Root().lastChild());
        QCOMPARE(w.positionLabel()->text(), QString("00:00:00.000"));

        int clears = 0;
        w.hooks.clearPanel = [&] { ++clears; };
        w.action("SelectAll1")->trigger();
        QCOMPARE(int(tree->SelectedNodes().size()), 2);
        w.YCLButton_removeClick();
        QCOMPARE(tree->Root().childCount(), 0);
        QVERIFY(clears >= 1);
        QVERIFY(!Enabled("YCLButton_RUN"));
        QVERIFY(!Enabled("YCLButton_remove"));
        QVERIFY(!Enabled("button_merge"));
        QVERIFY(!Enabled("Merge1"));
        QCOMPARE(w.durationLabel()->text(), QString("00:00:00.000"));

        w.AddFileList({ m_video });
        QVERIFY(!w.control("MAIN_LOGO")->isVisible());
        QTRY_VERIFY(Enabled("Clear1"));
        w.action("Clear1")->trigger();
        QCOMPARE(tree->Root().childCount(), 0);
        QVERIFY(w.control("MAIN_LOGO")->isVisible());
        QVERIFY(!Enabled("YCLButton_play"));
        QVERIFY(!w.positionSlider()->isEnabled());
        QVERIFY(!Enabled("Clear1"));
        QVERIFY(!Enabled("SelectAll1"));
    }

    void selectionHandlerAndThePanelFlag()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video, m_audio });
        TTaskTree *tree = w.tree();
        QList<TaskNode *> filled;
        int clears = 0;
        w.hooks.fillPanel = [&](TaskNode *t) { filled << t; };
        w.hooks.clearPanel = [&] { ++clears; };

        w.setPanelFilling(true);
        tree->Select(tree->Root().child(0));
        QVERIFY(filled.isEmpty());
        w.setPanelFilling(false);

        tree->Select(tree->Root().child(0));
        tree->Select(tree->Root().child(1)); // no profile: the panel is cleared
        tree->Select(tree->Root().child(0));
        QCOMPARE(filled.size(), 1);
        QCOMPARE(filled.front(), tree->Root().child(0));
        QVERIFY(clears >= 1);
        QVERIFY(Enabled("Button_set"));
        QCOMPARE(w.previewPath(), m_video);
        QVERIFY(Enabled("YCLButton_play"));
        QVERIFY(!Enabled("YCLButton_pause"));

        // Several selected: the panel shows the first in list order, the task its changes
        // go into first, whichever was selected last; the preview stays.
        tree->Select(tree->Root().child(1), false);
        QCOMPARE(filled.size(), 2);
        QCOMPARE(filled.back(), tree->Root().child(0));
        QCOMPARE(w.previewPath(), m_video);
    }

    void dropFilesAndFolders()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(m_video2, folder.filePath("in_folder.mkv")));
        Write(folder.filePath("skip.txt"), "x");
        TForm1 &w = NewWindow();
        auto *mime = new QMimeData;
        mime->setUrls({ QUrl::fromLocalFile(m_audio), QUrl::fromLocalFile(folder.path()) });
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &drop);
        QTRY_COMPARE(w.tree()->Root().childCount(), 2);
        QCOMPARE(Column(w.tree(), 0), QStringList({ "tone.wav", "in_folder.mkv" }));
        delete mime;
    }

    void regionsCarryTheirNames()
    {
        TForm1 &w = NewWindow();
        for (const char *name : { "Tree1",           "MAIN_LOGO",        "YCLButton_add",
                                  "YCLButton_ADD1",  "YCLButton_remove", "YCLButton_RUN",
                                  "PanelParams",     "ProfileBar",       "profile_bar",
                                  "Panel1",          "bsSkinSlider2",    "PLAY_BAR",
                                  "Label7",          "Label8",           "YCLButton_play",
                                  "YCLButton_pause", "YCLButton_stop",   "YCLButton_shot",
                                  "YCLButton_open",  "SOUND_VOL",        "SOUND_ON",
                                  "SOUND_OFF",       "video_name1",      "YCLButton5",
                                  "bsSkinButton1",   "mmoLog",           "button_clip",
                                  "Button_Crop",     "button_effect",    "button_merge",
                                  "Button_profile",  "Button_set" })
            QVERIFY2(w.control(QLatin1String(name)), name);
        for (const char *name : { "N1231",
                                  "N34531",
                                  "Information1",
                                  "Saveprofileas1",
                                  "N5671",
                                  "Exit1",
                                  "Remove2",
                                  "Clear1",
                                  "SelectAll1",
                                  "CheckAll1",
                                  "UncheckAll1",
                                  "ProfileSettings1",
                                  "casdf1",
                                  "Effects1",
                                  "Clip1",
                                  "Crop1",
                                  "Merge1",
                                  "StartConversion1",
                                  "NoActions1",
                                  "Exit3",
                                  "OpenDestinationFolder1",
                                  "ExitandOpenDestinaltionFolder1",
                                  "RestartComputer1",
                                  "ShutDown1",
                                  "About1",
                                  "Help2",
                                  "ChangeProfile1",
                                  "Effect1",
                                  "AddClip1",
                                  "AddCrop1",
                                  "Remove1",
                                  "Clear2",
                                  "CheckAll2",
                                  "UncheckAll2" })
            QVERIFY2(w.action(QLatin1String(name)), name);
        QVERIFY(!w.control("YCLButton_play")->isEnabled());
        QVERIFY(!w.control("SOUND_OFF")->isVisible());
        QCOMPARE(w.positionSlider()->maximum(), 270);
        QCOMPARE(w.outputFolderBox()->text(), Paths::DefaultOutputDir());
        QCOMPARE(w.windowTitle(), QString("Trelvane"));
        QVERIFY(w.width() <= 1280 && w.height() <= 800);
        auto *add = qobject_cast<TYCLButton *>(w.control("YCLButton_ADD1"));
        QVERIFY(add && add->ani());
        QVERIFY(!w.control("Tree1")->accessibleName().isEmpty());
    }

    // While a folder is being added, the user removes the tasks already there, clears the list
    // and tries to start other adds: the add goes on safely, the other adds wait, and nothing
    // is left pointing at a removed task.
    void removingAndClearingWhileAFolderIsAdded()
    {
        QTemporaryDir folder;
        // Mostly broken files: wherever the good ones come in the folder's order, a task is
        // usually removed before a later file fails, which the end of the add must survive.
        QVERIFY(QFile::copy(m_video, folder.filePath("good1.mp4")));
        QVERIFY(QFile::copy(m_video2, folder.filePath("good2.mkv")));
        for (int i = 0; i < 5; ++i)
            Write(folder.filePath(QStringLiteral("broken%1.avi").arg(i)), QByteArray(4000, 'q'));

        TForm1 &w = NewWindow();
        TTaskTree *tree = w.tree();
        int removals = 0, clears = 0, ticks = 0, chosen = 0;
        bool addsBlocked = true, dropped = false;
        // The dialogs: counted, and closed without a choice.
        bool chosenDuringAdd = false;
        w.chooseFiles = [&] {
            ++chosen;
            chosenDuringAdd = chosenDuringAdd || w.adding();
            return QStringList();
        };
        w.chooseFolder = [&] {
            ++chosen;
            chosenDuringAdd = chosenDuringAdd || w.adding();
            return QString();
        };
        QTimer poke;
        poke.setInterval(0);
        connect(&poke, &QTimer::timeout, &w, [&] {
            if (!w.adding())
                return;
            ++ticks;
            // The buttons wait; the menu commands (Ctrl+O) stay enabled and queue their
            // dialogs.
            addsBlocked = addsBlocked && w.action("N1231")->isEnabled()
                && w.action("N34531")->isEnabled() && !Enabled("YCLButton_ADD1");
            if (tree->Root().childCount() > 0) {
                if ((removals + clears) % 2 == 0) {
                    w.action("SelectAll1")->trigger();
                    w.YCLButton_removeClick();
                    ++removals;
                } else {
                    w.Clear1Click();
                    ++clears;
                }
            }
            if (ticks == 2) {
                // Another add from every place that starts one: none runs now; the dialogs
                // open once each when the add is done.
                QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
                w.action("N1231")->trigger();
                w.YCLButton_addClick();
                w.N34531Click();
                auto *mime = new QMimeData;
                mime->setUrls({ QUrl::fromLocalFile(m_audio) });
                QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, {});
                QApplication::sendEvent(&w, &enter);
                QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, {});
                QApplication::sendEvent(&w, &drop);
                dropped = drop.isAccepted();
                delete mime;
            }
        });
        poke.start();
        w.AddFolder(folder.path());
        poke.stop();

        QVERIFY(ticks >= 7);
        QVERIFY(removals + clears >= 1);
        QVERIFY(addsBlocked);
        QVERIFY(dropped);
        QTRY_COMPARE(chosen, 2);
        QVERIFY(!chosenDuringAdd);
        // The dropped file waited for the folder and was added after it.
        QTRY_VERIFY(!w.adding() && tree->Root().childCount() >= 1);
        QCOMPARE(tree->Root().lastChild()->rec.NameText, QString("tone.wav"));
        for (TaskNode *n : tree->SelectedNodes())
            QVERIFY(taskrules::TopLevelAncestor(n)->parent() == &tree->Root());
        QVERIFY(!w.panelFilling());
        QVERIFY(Enabled("YCLButton_ADD1"));
        QVERIFY(w.action("N1231")->isEnabled());
        QVERIFY(w.action("N34531")->isEnabled());
        // The five broken files are named in the window.
        QVERIFY2(w.noticeText().startsWith("5 files were not added: "), qPrintable(w.noticeText()));
    }

    // Files that cannot be added are named in a notice with their reason; the log opens from
    // there and stays hidden in the window; the next add without trouble hides the notice.
    void skippedFilesAreNamedInANotice()
    {
        TForm1 &w = NewWindow();
        QVERIFY(!w.noticeBar()->isVisible());
        w.AddFileList({ m_video, m_broken });
        QVERIFY(w.noticeBar()->isVisible());
        const QString notice = w.noticeText();
        QVERIFY2(notice.startsWith("1 file was not added: broken.avi ("), qPrintable(notice));
        QVERIFY2(notice.length() > QString("1 file was not added: broken.avi ().").length(),
                 "with the reason");
        QVERIFY(!w.hiddenLog()->isVisible());
        auto *log = w.findChild<QPushButton *>("NoticeLog");
        QVERIFY(log && log->isVisible());
        log->click();
        auto *window = w.findChild<QDialog *>("LogWindow");
        QVERIFY(window && window->isVisible());
        QVERIFY(window->findChild<QPlainTextEdit *>("LogText")->toPlainText().contains(
            "broken.avi"));
        window->close();
        QVERIFY(!w.hiddenLog()->isVisible());
        w.AddFileList({ m_video2 });
        QVERIFY(!w.noticeBar()->isVisible());
        w.AddFileList({ m_broken, m_broken, m_broken, m_broken });
        QVERIFY2(w.noticeText().contains("4 files were not added")
                     && w.noticeText().contains("and 1 more"),
                 qPrintable(w.noticeText()));
        w.findChild<QPushButton *>("NoticeClose")->click();
        QVERIFY(!w.noticeBar()->isVisible());
    }

    // A click on the empty part of the list leaves nothing selected and empties the panel,
    // though the focus stays on the row clicked before.
    void clickOnEmptySpaceClearsThePanel()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video, m_video2 });
        TTaskTree *tree = w.tree();
        int clears = 0, fills = 0;
        w.hooks.clearPanel = [&] { ++clears; };
        w.hooks.fillPanel = [&](TaskNode *) { ++fills; };
        const QRect first = tree->visualRect(tree->taskModel()->indexOf(tree->Root().child(0), 2));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(fills, 1);
        QVERIFY(Enabled("ProfileSettings1"));
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 5));
        QVERIFY(tree->SelectedNodes().empty());
        QCOMPARE(fills, 1);
        QVERIFY(clears >= 1);
        QVERIFY(!Enabled("ProfileSettings1"));
        QVERIFY(!Enabled("YCLButton_remove"));
    }

    // After Remove the last selectable node is selected (a clip's node, never its detail
    // line), and the panel shows its task.
    void removalSelectsTheLastSelectableNode()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video, m_video2 });
        TTaskTree *tree = w.tree();
        TaskNode *last = tree->Root().child(1);
        TaskNode *clip = tree->ReplaceEditNode(
            last, "Clip", { "StartTime = 00:00:00.000", "EndTime   = 00:00:01.000" });
        QList<TaskNode *> filled;
        w.hooks.fillPanel = [&](TaskNode *t) { filled << t; };
        tree->Select(tree->Root().child(0));
        filled.clear();
        w.YCLButton_removeClick();
        QCOMPARE(tree->Root().childCount(), 1);
        QCOMPARE(int(tree->SelectedNodes().size()), 1);
        QCOMPARE(tree->SelectedNodes().front(), clip);
        QCOMPARE(filled, QList<TaskNode *> { last });
        QVERIFY(Enabled("YCLButton_remove"));
    }

    // Unticking or removing the "Clip" node puts the whole file's estimate back in the
    // "Estimated Size" column; ticking it again shows the clipped one.
    void estimateFollowsTheClipNode()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video2 });
        TTaskTree *tree = w.tree();
        TaskNode *task = tree->Root().child(0);
        const QString whole = task->rec.EstimateText;
        QVERIFY(whole.endsWith(" MB"));
        task->rec.ClipStart = 0;
        task->rec.ClipEnd = 500000;
        task->rec.ClipOn = true;
        task->rec.EstimateText = TaskEstimateText(task->rec);
        const QString clipped = task->rec.EstimateText;
        QVERIFY(clipped != whole);
        TaskNode *clip = tree->ReplaceEditNode(task, "Clip", { "x" });
        TaskTreeModel *m = tree->taskModel();
        QVERIFY(m->setData(m->indexOf(clip), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(m->data(m->indexOf(task, 4), Qt::DisplayRole).toString(), whole);
        QVERIFY(m->setData(m->indexOf(clip), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(m->data(m->indexOf(task, 4), Qt::DisplayRole).toString(), clipped);
        tree->Select(clip);
        w.YCLButton_removeClick();
        QCOMPARE(task->childCount(), 0);
        QVERIFY(!task->rec.ClipOn);
        QCOMPARE(m->data(m->indexOf(task, 4), Qt::DisplayRole).toString(), whole);
    }

    // The commands of features whose windows are missing stay off whatever is selected; every
    // enabled popup item is one that works.
    void missingFeaturesStayDisabled()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video });
        TTaskTree *tree = w.tree();
        tree->Select(tree->Root().child(0));
        w.Tree1Click();
        w.Tree1AfterPaint();
        for (const char *name : { "button_effect", "Button_Crop", "button_merge", "Effects1",
                                  "Crop1", "Merge1", "Information1" })
            QVERIFY2(!Enabled(name), name);
        QVERIFY(Enabled("button_clip"));
        QVERIFY(Enabled("casdf1"));
        w.preparePopup(tree->Root().child(0));
        for (const char *name : { "Effect1", "AddCrop1", "Information2" })
            QVERIFY2(!w.action(name)->isEnabled(), name);
        QVERIFY(w.action("ChangeProfile1")->isEnabled());
        QVERIFY(w.action("AddClip1")->isEnabled());
        // A feature whose window is wired follows the rules.
        taskrules::Features crop = taskrules::Features::None();
        crop.crop = true;
        w.setFeatures(crop);
        QVERIFY(Enabled("Button_Crop"));
        QVERIFY(Enabled("Crop1"));
        QVERIFY(!Enabled("Effects1"));
    }

    // The window's size and place and the list's column widths come back at the next start.
    void windowSizePlaceAndColumnsAreKept()
    {
        {
            TForm1 &w = NewWindow();
            w.resize(1100, 700);
            w.move(37, 41);
            w.tree()->header()->resizeSection(TaskTreeModel::ColDuration, 123);
            QTRY_VERIFY(QFile::exists(m_data.filePath("Window.ini")));
            m_window.reset(); // a change not stored yet is stored as the window closes
        }
        TForm1 &w = NewWindow();
        // The kept place and size, as far as the screen takes them: a window larger than the
        // screen's free area is made to fit it.
        const QRect kept(QPoint(37, 41), QSize(1100, 700));
        const QRect available = w.screen()->availableGeometry();
        if (available.contains(kept)) {
            QCOMPARE(w.size(), QSize(1100, 700));
            QCOMPARE(w.pos(), QPoint(37, 41));
        } else {
            QVERIFY(available.contains(w.geometry().topLeft()));
            QVERIFY(w.width() <= qMax(available.width(), w.minimumSizeHint().width()));
            QVERIFY(w.height() <= qMax(available.height(), w.minimumSizeHint().height()));
        }
        QCOMPARE(w.tree()->header()->sectionSize(TaskTreeModel::ColDuration), 123);
    }

    // The clip node's lines can be read at the default width of the name column.
    void clipLinesFitTheDefaultNameColumn()
    {
        TForm1 &w = NewWindow();
        w.AddFileList({ m_video });
        TTaskTree *tree = w.tree();
        TaskNode *clip = tree->ReplaceEditNode(tree->Root().child(0),
                                               "Clip",
                                               { "StartTime = 00:00:00.000",
                                                 "EndTime   = 00:00:01.000",
                                                 "TotalTime = 00:00:01.000" });
        for (int i = 0; i < clip->childCount(); ++i) {
            const QModelIndex line = tree->taskModel()->indexOf(clip->child(i));
            const QRect r = tree->visualRect(line);
            const int textWidth = tree->fontMetrics().horizontalAdvance(clip->child(i)->rec.NameText);
            QVERIFY2(r.width() >= textWidth + 16 + 4,
                     qPrintable(QString("%1 < %2").arg(r.width()).arg(textWidth)));
        }
        // A crop's size line is the longest of the detail lines, also for a large picture.
        TaskNode *crop = tree->ReplaceEditNode(tree->Root().child(0),
                                               "Crop",
                                               { "Left = 0",
                                                 "Right   = 1920",
                                                 "Top = 0",
                                                 "Bottom = 1080",
                                                 "Cropped area size = 1920 X 1080" });
        const QModelIndex line = tree->taskModel()->indexOf(crop->child(4));
        const int textWidth = tree->fontMetrics().horizontalAdvance(crop->child(4)->rec.NameText);
        QVERIFY2(tree->visualRect(line).width() >= textWidth + 16 + 4,
                 qPrintable(QString("%1 < %2").arg(tree->visualRect(line).width()).arg(textWidth)));
    }

    void missingCatalogueEndsStartUp()
    {
        QTemporaryDir emptyProgram;
        QTemporaryDir log;
        const QString logFile = log.filePath("messages.log");
        qputenv("TRELVANE_MESSAGE_LOG", QFile::encodeName(logFile));
        // The engine stays loaded from the tests before; only "format.dat" is missing.
        Paths::SetProgramDirForTesting(emptyProgram.path());
        TForm1 w;
        const bool ok = w.FormCreate();
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        qunsetenv("TRELVANE_MESSAGE_LOG");
        QVERIFY(!ok);
        QVERIFY(w.createFailed());
        QFile f(logFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).trimmed(),
                 QString("warning: Can not find required files, please reinstall!"));
    }
};

QTEST_MAIN(TaskListTest)
#include "tasklist_qtest.moc"
