// The run session: tasks and merged groups to engine tasks, what each engine task belongs to,
// the counts, and the two merge phases with their reports.
#include "convert/run_session.h"

#include "fake_converter.h"

#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A task as adding a file and applying a video profile leave it.
TTree VideoTask(qint32 id, const QString &path)
{
    // The fields mirror a 160×120 clip with audio, given the first profile's MP4 settings.
    TTree t;
    t.TaskId = id;
    t.SourcePath = t.NameSource = path;
    t.NameText = QFileInfo(path).fileName();
    t.Duration = 1'000'000;
    t.HasAudio = t.HasVideo = true;
    t.SourceWidth = 160;
    t.SourceHeight = 120;
    t.ProfileIndex = 0;
    t.ProfileText = "MP4 Video";
    t.StateText = "Ready";
    t.Extension = ".mp4";
    t.Width = 160;
    t.Height = 120;
    t.AspectRatio = "Auto";
    t.Video_Bitrate = 384000;
    t.Frame_Rate = 25;
    t.Sample_Rate = 44100;
    t.Audio_Bitrate = 128000;
    t.Channels = 2;
    t.VideoEncoder = "mpeg4";
    t.AudioEncoder = "aac";
    t.Volume = -1;
    return t;
}

TTree Group(qint32 id, const QString &name)
{
    // A group reuses the task shape with Merged set. Its path and name hold the group name rather
    // than a file, and its inputs come from the members passed alongside.
    TTree g = VideoTask(id, name);
    g.Merged = true;
    g.NameText = name;
    return g;
}

trelvane::TerminateReport Ended(int task, bool finished, bool failed)
{
    // Only the index and the two flags are set. Index -1 is used below as the report that ends the
    // whole run.
    trelvane::TerminateReport r;
    r.taskIndex = task;
    r.finished = finished;
    r.failed = failed;
    return r;
}

QCoreApplication &App()
{
    // These are static because QCoreApplication keeps references to argc and argv for its whole
    // lifetime. The one instance is shared by every test in the file.
    static int argc = 1;
    static char name[] = "run_session_test";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

// Hands the engine's reports to the session on this thread, as the window and the CLI do.
class Forward : public trelvane::ConverterListener
{
public:
    explicit Forward(RunSession &s)
        : session(s)
    {
    }
    void OnTerminate(const trelvane::TerminateReport &r) override
    {
        // The queued call runs Report on the session object's thread once an event loop turns. It
        // is RunPhase's loop, or its closing processEvents, that delivers it. The report is
        // captured by value.
        QMetaObject::invokeMethod(
            &session, [this, r] { session.Report(r); }, Qt::QueuedConnection);
    }
    RunSession &session;
};

class RunSessionEngine : public ::testing::Test
{
protected:
    // This runs once per suite, before any test. The application must exist before QObjects and
    // event loops are used, and the program directory must point at the fixtures before the engine
    // is loaded.
    static void SetUpTestSuite()
    {
        App();
        Paths::SetProgramDirForTesting(fixtures::ProgramDir());
        ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
    }
    // Each test gets a fresh folder. The output folder is created but the Merge folder is not, so
    // any file the session writes there would show up as a new entry.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_out = m_dir.filePath("out");
        m_merge = m_dir.filePath("Merge");
        QDir().mkpath(m_out);
        m_engine = EngineHost::Get()->CreateConverter();
        ASSERT_TRUE(m_engine);
        m_session = std::make_unique<RunSession>(*m_engine);
        BuildContext ctx;
        ctx.outputDir = m_out;
        ctx.mergeDir = m_merge;
        // Begin must come before tasks are added. Tests that need another context call Begin again
        // with a changed copy.
        m_session->Begin(ctx);
    }

    // Starts the engine and waits for the session's word that the phase is over.
    QString RunPhase()
    {
        // This stays empty if StartTask fails or the 120-second guard timer quits the loop first,
        // so a hang fails the comparison instead of blocking.
        QString end;
        QEventLoop loop;
        QObject context;
        QObject::connect(m_session.get(), &RunSession::allEnded, &context, [&](bool stopped) {
            end = stopped ? "stopped" : "all";
            loop.quit();
        });
        Forward forward(*m_session);
        m_engine->SetListener(&forward);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (m_engine->StartTask(1))
            loop.exec();
        // The engine is stopped and its listener cleared while forward is still alive.
        // processEvents then delivers any queued reports before forward leaves scope.
        m_engine->Stop(true);
        m_engine->SetListener(nullptr);
        QCoreApplication::processEvents();
        return end;
    }

    QTemporaryDir m_dir;
    QString m_out, m_merge;
    std::unique_ptr<trelvane::TFFmpegVCL> m_engine;
    std::unique_ptr<RunSession> m_session;
};

// What stops a task from reaching the engine, and that nothing of it is left there.
TEST_F(RunSessionEngine, AddTaskSaysWhatPreventsIt)
{
    // A one-second 160×120 clip that every case starts from.
    const QString clip = fixtures::MakeClip(m_dir.path(), "clip.mp4", "160x120", 1.0);
    struct Case
    {
        const char *name;
        std::function<void(TTree &)> change;
        bool ok, valuesProblem;
        QString problemHas;
    } cases[] = {
        { "plain", [](TTree &) {}, true, false, {} },
        { "no plain extension", [](TTree &t) { t.Extension = ".mp4/.."; }, false, true, ".mp4/.." },
        { "unreadable input",
          [&](TTree &t) { t.SourcePath = t.NameSource = m_dir.filePath("gone.mp4"); },
          false,
          false,
          "cannot open: " },
        { "no output folder", [&](TTree &) {}, false, false, "no/such" },
    };
    // Ids rise so that each case's task is distinct from the previous one.
    qint32 id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuildContext ctx = m_session->Context();
        if (QString(c.name) == "no output folder")
            ctx.outputDir = m_dir.filePath("no/such");
        // Begin resets the session and ClearTasks empties the engine, so the task count checked
        // below covers only this case.
        m_session->Begin(ctx);
        ASSERT_TRUE(m_engine->ClearTasks());
        TTree t = VideoTask(id++, clip);
        c.change(t);
        const RunSession::Added a = m_session->AddTask(t);
        EXPECT_EQ(a.ok(), c.ok) << a.problem.toStdString();
        EXPECT_EQ(a.valuesProblem, c.valuesProblem);
        EXPECT_TRUE(a.problem.contains(c.problemHas)) << a.problem.toStdString();
        // A refused task must leave nothing in the engine.
        EXPECT_EQ(m_engine->TaskCount(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(a.engineTask, 0);
            EXPECT_EQ(m_session->TaskIdOf(0), t.TaskId);
            EXPECT_EQ(m_session->EngineTaskOf(t.TaskId), 0);
            // The output file is placed directly in the context's output folder.
            EXPECT_EQ(QFileInfo(a.output).absolutePath(), QFileInfo(m_out).absoluteFilePath());
            EXPECT_EQ(m_session->Lists().taskNumbers, QStringList { QString::number(t.TaskId) });
        }
    }
    m_engine->ClearTasks();
}

// A group is one engine task: its members are its inputs, its output the joined file in the
// output folder; nothing is written to the Merge folder; it counts as one file.
TEST_F(RunSessionEngine, MergedGroupIsOneTask)
{
    // Two one-second clips. The joined output is expected to last between 1.8 and 2.3 seconds.
    const QString a = fixtures::MakeClip(m_dir.path(), "a.mp4", "160x120", 1.0);
    const QString b = fixtures::MakeClip(m_dir.path(), "b.mp4", "160x120", 1.0);
    TTree group = Group(1, "Joined");
    const TTree ma = VideoTask(2, a), mb = VideoTask(3, b);
    const RunSession::Added added = m_session->AddMergeGroup(group, { &ma, &mb });
    ASSERT_TRUE(added.ok()) << added.problem.toStdString();
    ASSERT_EQ(m_engine->TaskCount(), 1);
    EXPECT_EQ(m_session->TaskIdOf(0), 1);
    EXPECT_EQ(m_session->GroupNameOf(0), QString("Joined"));
    // The output name is the group name with "_(new)" and the profile's extension.
    EXPECT_EQ(added.output, m_out + "/Joined_(new).mp4");
    // The group reaches the engine as one task whose inputs are joined.
    EXPECT_TRUE(m_engine->GetOutputOptions(0).JoinInputs);

    EXPECT_EQ(RunPhase(), QString("all"));
    EXPECT_EQ(m_session->FinishedCount(), 1);
    EXPECT_EQ(m_session->FailedCount(), 0);
    const double seconds = fixtures::DurationSeconds(fixtures::Probe(added.output));
    EXPECT_GT(seconds, 1.8);
    EXPECT_LT(seconds, 2.3);
    EXPECT_TRUE(QDir(m_merge).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// What is found before anything runs: an output folder that cannot be written, a member that
// cannot be read; the engine keeps nothing of the group.
TEST_F(RunSessionEngine, AGroupThatCannotBeJoinedIsRefusedBeforeTheRun)
{
    const QString a = fixtures::MakeClip(m_dir.path(), "a.mp4", "160x120", 1.0);
    const TTree ma = VideoTask(2, a), gone = VideoTask(3, m_dir.filePath("gone.mp4"));
    TTree group = Group(1, "Joined");
    RunSession::Added added = m_session->AddMergeGroup(group, { &ma, &gone });
    EXPECT_FALSE(added.ok());
    // The refusal names the group in quotes and the member that cannot be read.
    EXPECT_TRUE(added.problem.contains("\"Joined\"") && added.problem.contains("gone.mp4"))
        << added.problem.toStdString();
    EXPECT_EQ(m_engine->TaskCount(), 0);

    // The parent folder exists, so the missing output folder could be made. The session refuses it
    // instead, and the check below shows it did not create the folder.
    BuildContext ctx = m_session->Context();
    ctx.outputDir = m_dir.filePath("no such folder");
    m_session->Begin(ctx);
    added = m_session->AddMergeGroup(group, { &ma, &ma });
    EXPECT_FALSE(added.ok());
    EXPECT_TRUE(added.problem.contains("can not be created in")) << added.problem.toStdString();
    EXPECT_EQ(m_engine->TaskCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(ctx.outputDir));
}

// The reports, without an engine: a group counts as one file, finished or failed, like any
// task; a stopped run ends as stopped.
TEST(RunSessionReports, TasksGroupsAndTheirEnds)
{
    // A fake engine is used, so Report is called directly. The connections are on the same thread
    // and deliver at once, which means no event loop is needed to collect the ends.
    App();
    QTemporaryDir dir;
    FakeConverter engine;
    RunSession session(engine);
    BuildContext ctx;
    ctx.outputDir = dir.filePath("out");
    ctx.mergeDir = dir.filePath("Merge");
    QDir().mkpath(ctx.outputDir);

    // The same session serves both runs. Begin between them resets the counts, which is why both
    // passes expect the same numbers.
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stopped" : "finished");
        engine.ClearTasks();
        session.Begin(ctx);
        TTree single = VideoTask(1, "/media/single.mp4");
        ASSERT_TRUE(session.AddTask(single).ok());
        TTree g1 = Group(2, "One"), g2 = Group(3, "Two");
        const TTree m1 = VideoTask(4, "/media/m1.mp4"), m2 = VideoTask(5, "/media/m2.mp4");
        ASSERT_TRUE(session.AddMergeGroup(g1, { &m1, &m2 }).ok());
        // Two groups may share the same members, and each becomes its own engine task.
        ASSERT_TRUE(session.AddMergeGroup(g2, { &m1, &m2 }).ok());
        ASSERT_EQ(engine.TaskCount(), 3);
        EXPECT_EQ(session.TaskIdOf(1), 2);
        EXPECT_EQ(session.TaskIdOf(2), 3);
        EXPECT_EQ(session.GroupNameOf(1), QString("One"));
        // A plain task has no group name.
        EXPECT_EQ(session.GroupNameOf(0), QString());

        QStringList ends;
        QObject context;
        QObject::connect(
            &session, &RunSession::taskEnded, &context, [&](const trelvane::TerminateReport &r) {
                ends << QString("task %1").arg(r.taskIndex);
            });
        QObject::connect(&session, &RunSession::allEnded, &context, [&](bool stopped) {
            ends << (stopped ? "stopped" : "all");
        });
        session.Report(Ended(0, true, false));
        session.Report(Ended(1, false, true)); // "One" fails
        session.Report(Ended(2, true, false));
        // Index -1 closes the run. Finished true reports "all", and false reports "stopped".
        session.Report(Ended(-1, !stop, false));
        EXPECT_EQ(ends,
                  QStringList({ "task 0", "task 1", "task 2", stop ? "stopped" : "all" }));
        // The single task and "Two" count as finished and "One" as failed, each group counted as
        // one file.
        EXPECT_EQ(session.FinishedCount(), 2);
        EXPECT_EQ(session.FailedCount(), 1);
    }
}

} // namespace
