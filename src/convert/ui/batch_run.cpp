#include "batch_run.h"

#include "settings/fileaccess.h"

#include "convert_dialog.h"

#include "convert/power.h"
#include "convert/run_rules.h"
#include "convert/simultaneous.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "tasks/tasklist.h"
#include "widgets/ui/skinmessage.h"

#include "trelvane/timetext.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

const QString kDone = QStringLiteral("Done");

} // namespace

const QString &BatchRun::OutputFailedMessage()
{
    static const QString text = QStringLiteral(
        "Can not creating output file. \rPlease check disk space or operating authority, and "
        "select a new output folder.");
    return text;
}

const QString &BatchRun::MissingFilesMessage()
{
    static const QString text = QStringLiteral("Can not find required files, please reinstall!");
    return text;
}

const QString &BatchRun::NothingToConvertMessage()
{
    static const QString text = QStringLiteral(
        "There is nothing to convert.\rCheck a task that has a profile (its \"Profile\" column "
        "is not \"---\") and is not \"Done\" yet.");
    return text;
}

const QString &BatchRun::TaskFailedMessage()
{
    static const QString text = QStringLiteral(
        "Current file can not be conversion! Please modify its profile settings.\rTip: If your "
        "video does not contain sound, so the video can not be conversion.");
    return text;
}

BatchRun::BatchRun(TaskList &tasks,
                   trelvane::TFFmpegVCL &engine,
                   trelvane::TAVProbe &probe,
                   TForm_Convert &dialog,
                   RunFlags &flags,
                   DesktopActions &desktop,
                   QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_engine(engine)
    , m_probe(probe)
    , m_dialog(dialog)
    , m_flags(flags)
    , m_desktop(desktop)
    , m_session(engine)
{
    connect(&m_session, &RunSession::allEnded, this, &BatchRun::RunFinished);
    m_engine.SetListener(&m_events);
    m_events.SetHook([this](int i, int tag, trelvane::Bitmap &frame, int64_t pts) {
        FFVCLCustomHook(i, tag, frame, pts);
    });
    connect(&m_events, &ConverterEvents::progress, this, &BatchRun::FFVCLProgress);
    connect(&m_events, &ConverterEvents::previewBitmap, this, &BatchRun::FFVCLPreviewBitmap);
    connect(&m_events, &ConverterEvents::terminated, this, &BatchRun::FFVCLTerminate);
    connect(&m_events, &ConverterEvents::note, this, &BatchRun::FFVCLNote);
    connect(&m_dialog, &QDialog::finished, this, &BatchRun::DialogClosed);
}

BatchRun::~BatchRun()
{
    m_engine.SetListener(nullptr);
}

bool BatchRun::BuildEngineTasks()
{
    m_leftOut.clear();
    m_groupsRefused = 0;
    for (TaskNode *node : m_tasks.TopLevelTasks()) {
        if (!m_tasks.IsChecked(node))
            continue;
        TTree &t = node->rec;
        if (t.ProfileText == QLatin1String("---")) {
            m_leftOut << t.NameText;
            continue;
        }
        if (t.StateText == kDone)
            continue;
        if (t.Merged) {
            // A group that cannot be converted has said why; the rest of the run goes on.
            if (m_mergeGroup && !m_mergeGroup(node, m_session))
                ++m_groupsRefused;
            continue;
        }
        const RunSession::Added added = m_session.AddTask(t);
        // What building the options changed (a crop made even) goes to the log and to the
        // notes of the engine task, which the progress dialog shows while it runs.
        for (const QString &line : added.notes) {
            if (m_log)
                m_log(line);
            if (added.ok())
                m_taskNotes[added.engineTask] << line;
        }
        if (added.valuesProblem) {
            SkinMessage(m_dialog.parentWidget(),
                        QStringLiteral("%1: %2").arg(t.NameText, added.problem),
                        MsgKind::Warning);
            return false;
        }
        if (!added.ok()) {
            if (m_log)
                m_log(QStringLiteral("%1: %2").arg(t.NameText, added.problem));
            SkinMessage(m_dialog.parentWidget(), OutputFailedMessage(), MsgKind::Warning);
            return false;
        }
    }
    return true;
}

void BatchRun::YCLButton_RUNClick()
{
    if (m_running)
        return;
    // 1. An engine still at work keeps its tasks: nothing happens.
    if (!m_engine.ClearTasks() || m_engine.TaskCount() > 0)
        return;
    // 2.
    m_session.Begin(RunSession::ContextFrom(Preferences(), m_outputDir ? m_outputDir() : QString()));
    m_taskNotes.clear();
    m_partialOutputs.clear();
    m_notesShown = -1;
    // 3.
    if (!BuildEngineTasks())
        return;
    // 4.
    if (m_runButton)
        m_runButton(false);
    m_dialog.ResetForRun();
    // 5. The old-film clip must be readable before any run. It stays open: the Old Film
    // effect reads its overlay pictures from it during the run, on the worker threads. The
    // probe is the renderer's own; nothing on the UI thread reads it during the run.
    m_probe.Close();
    const bool dataOk = m_probe.LoadFile(FileAccess::NativePath(Paths::OldFilm()));
    if (!dataOk) {
        m_probe.Close();
        SkinMessage(m_dialog.parentWidget(), MissingFilesMessage(), MsgKind::Warning);
        return;
    }
    // 6. Nothing convertible is said, not passed over in silence; tasks left out of a run for
    // want of a profile are named in the window.
    if (m_engine.TaskCount() == 0) {
        if (m_groupsRefused > 0)
            return; // the groups' messages have said why nothing runs
        SkinMessage(m_dialog.parentWidget(), NothingToConvertMessage(), MsgKind::Information);
        return;
    }
    const int simultaneous = ResolveSimultaneous();
    m_dialog.SetSimultaneous(simultaneous);
    if (m_log && simultaneous > 1)
        m_log(QStringLiteral("Converting %1 files at once.").arg(simultaneous));
    BeginPhase();
    if (!m_leftOut.isEmpty() && m_notice)
        m_notice(QStringLiteral("Left out of this run because they have no profile: %1.")
                     .arg(m_leftOut.join(QStringLiteral(", "))));
    // 7.
    m_dialog.Tray()->SetPicture(0);
    m_dialog.Tray()->SetHint(QStringLiteral("Converting..."));
    m_engine.SetThreadPriority(Preferences::ToThreadPriority(Preferences().ThreadMode()));
    QApplication::processEvents();
    // 8. Shown modally; the run waits here until the dialog has closed. The dialog is not
    // run with exec(): hiding it in the tray must not end the wait.
    m_dialog.SetCancelEnabled(false);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        m_dialog.adjustSize();
        m_dialog.move(s.width() / 2 - m_dialog.width() / 2, s.height() / 2 - m_dialog.height() / 2);
    }
    m_running = true;
    TakeHookTasks();
    m_runWarnings.clear();
    m_desktop.InhibitSleep(QStringLiteral("Converting video and audio files"));
    QEventLoop wait;
    QMetaObject::Connection quit = connect(this, &BatchRun::runEnded, &wait, &QEventLoop::quit);
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.show();
    m_hookOpen = true;
    m_dialog.FormActivate();
    if (m_running)
        wait.exec();
    disconnect(quit);
}

QString BatchRun::SummaryText(int finished, int failed, int warned)
{
    QString text = finished == 1 ? QStringLiteral("1 file converted")
                                 : QStringLiteral("%1 files converted").arg(finished);
    if (warned > 0)
        text += warned == 1 ? QStringLiteral(" (1 with a warning)")
                            : QStringLiteral(" (%1 with warnings)").arg(warned);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text + QLatin1Char('.');
}

void BatchRun::DialogClosed()
{
    if (!m_running)
        return;
    m_hookOpen = false;
    AfterRun();
}

void BatchRun::AfterRun()
{
    // 9.
    m_running = false;
    m_desktop.ReleaseSleep();
    if (m_flags.trayFlag) {
        m_dialog.Tray()->Hide();
        if (m_closeMain)
            m_closeMain();
    } else {
        for (TaskNode *node : m_tasks.TopLevelTasks()) {
            QString &state = node->rec.StateText;
            if (state == QLatin1String("Converting") || state == QLatin1String("Waiting"))
                state = QStringLiteral("Ready");
        }
        m_tasks.Refresh();
    }
    emit runEnded();
}

int BatchRun::ResolveSimultaneous() const
{
    const int stored = m_simultaneousSource ? m_simultaneousSource() : Preferences().Simultaneous();
    std::vector<std::string> encoders;
    for (int i = 0; i < m_engine.TaskCount(); ++i)
        encoders.push_back(m_engine.TaskPlan(i).videoEncoder);
    const int cores = m_cores ? m_cores() : Simultaneous::CoreCount();
    return Simultaneous::ResolveCount(stored, encoders, cores);
}

void BatchRun::BeginPhase()
{
    m_runningPercent.clear();
    m_endedCount = 0;
    m_totalShown = 0;
    m_notesShown = -1;
    m_lastOutputTask = -1;
    m_dialog.ShowRunningTasks({});
}

int BatchRun::MarkRunning(int taskIndex)
{
    if (taskIndex >= 0 && !m_runningPercent.contains(taskIndex)) {
        // One at a time: a report of a task means the one before it is over.
        if (m_dialog.SimultaneousCount() <= 1)
            m_runningPercent.clear();
        m_runningPercent.insert(taskIndex, 0);
        ShowRunningTasks();
    }
    return ShownTask();
}

void BatchRun::ShowRunningTasks()
{
    // Only worth a line when more than one conversion runs at a time.
    if (m_dialog.SimultaneousCount() <= 1)
        return;
    QStringList names;
    for (int i : m_runningPercent.keys())
        names << RunningName(i);
    m_dialog.ShowRunningTasks(names);
}

QString BatchRun::RunningName(int taskIndex) const
{
    // The task's file name as the list shows it; the output's name for an engine task that
    // belongs to no task of the list (the join of a merged group).
    if (const TaskNode *node = TaskForEngineTask(taskIndex); node && !node->rec.NameText.isEmpty())
        return node->rec.NameText;
    const QString output
        = FileAccess::PathFromNative(m_engine.GetOutputOptions(taskIndex).OutputFile);
    return output.isEmpty() ? QStringLiteral("%1/%2").arg(taskIndex + 1).arg(m_engine.TaskCount())
                            : QFileInfo(output).fileName();
}

TaskNode *BatchRun::TaskForEngineTask(int taskIndex) const
{
    const qint32 id = m_session.TaskIdOf(taskIndex);
    return id >= 0 ? m_tasks.FindTaskById(id) : nullptr;
}

QString BatchRun::OutputFileOf(qint32 taskId) const
{
    const int i = m_session.EngineTaskOf(taskId);
    return i >= 0 && i < m_engine.TaskCount() ? m_session.OutputOf(i) : QString();
}

QString BatchRun::ClipLineOf(int taskIndex) const
{
    return RunRules::ClipLine(
        taskIndex,
        m_engine.TaskCount(),
        FileAccess::PathFromNative(m_engine.GetOutputOptions(taskIndex).OutputFile));
}

void BatchRun::FFVCLProgress(const trelvane::ProgressReport &r)
{
    if (m_flags.engineMark != 1)
        return;
    const int n = m_engine.TaskCount();
    if (TaskNode *node = TaskForEngineTask(r.taskIndex)) {
        node->rec.StateText = QStringLiteral("Converting");
        m_tasks.Refresh(node);
    }
    // With several tasks at once the dialog follows the oldest running one (the lowest
    // number) until it ends; the others only move the total gauge.
    const int shown = MarkRunning(r.taskIndex);
    if (shown != m_notesShown) {
        m_notesShown = shown;
        m_dialog.ShowTaskNotes(m_taskNotes.value(shown));
    }
    const std::optional<int> p = RunRules::CurrentPercent(r.currentTime, r.totalTime);
    if (!p)
        return;
    m_runningPercent[r.taskIndex] = qBound(0, *p, 100);
    if (m_dialog.SimultaneousCount() <= 1) {
        // One at a time: the tasks before this one are over, whatever they reported.
        m_totalShown = RunRules::TotalPercent(*p, r.taskIndex, n);
    } else {
        int sum = 0;
        for (int v : std::as_const(m_runningPercent))
            sum += v;
        m_totalShown = std::max(m_totalShown, RunRules::RunTotalPercent(m_endedCount, sum, n));
    }
    const QString line = ClipLineOf(shown);
    if (r.taskIndex == shown)
        m_dialog.ShowProgress(line, p, m_totalShown);
    else
        m_dialog.ShowTotalProgress(line, m_totalShown);
}

void BatchRun::FFVCLPreviewBitmap(int taskIndex, const QImage &frame)
{
    if (m_flags.engineMark != 1)
        return;
    // Frames of the other tasks running at the same time would flicker through the box.
    if (MarkRunning(taskIndex) != taskIndex && taskIndex >= 0)
        return;
    m_dialog.ShowPreviewFrame(frame);
}

void BatchRun::TakeHookTasks()
{
    // UI thread, before the engine starts. Only top-level tasks: edit nodes and detail lines
    // (number 0) never match a frame. The first task with a number wins, as in the list.
    auto tasks = std::make_shared<HookTasks>();
    for (TaskNode *node : m_tasks.TopLevelTasks())
        if (!tasks->contains(node->rec.TaskId))
            tasks->insert(node->rec.TaskId, std::make_shared<const TTree>(node->rec));
    std::lock_guard lock(m_hookTasksMutex);
    m_hookTasks = std::move(tasks);
    m_overlayNoted.clear();
}

void BatchRun::FFVCLCustomHook(int taskIndex, int userTag, trelvane::Bitmap &frame, int64_t pts)
{
    // Worker thread: reads only the run's copies of the tasks (TakeHookTasks).
    if (!m_hookOpen || !m_effects)
        return;
    std::shared_ptr<const HookTasks> tasks;
    {
        std::lock_guard lock(m_hookTasksMutex);
        tasks = m_hookTasks;
    }
    if (!tasks)
        return;
    const std::shared_ptr<const TTree> task = tasks->value(userTag);
    if (!task || !task->EffectOn)
        return;
    if (!m_effects(*task, frame, pts))
        OverlayMissing(taskIndex, pts);
}

void BatchRun::OverlayMissing(int taskIndex, int64_t pts)
{
    // Worker thread: the note is made once per engine task and handed to the UI thread.
    {
        std::lock_guard lock(m_hookTasksMutex);
        if (m_overlayNoted.contains(taskIndex))
            return;
        m_overlayNoted.insert(taskIndex);
    }
    const QString text
        = QStringLiteral("the Old Film overlay (data/oldfilm.dat) could not be read: frames from "
                         "%1 on have the effect without it")
              .arg(QString::fromStdString(trelvane::TimeText(std::max<int64_t>(pts, 0))));
    QMetaObject::invokeMethod(
        this,
        [this, taskIndex, text] {
            if (m_running)
                AddTaskNote(taskIndex, text);
        },
        Qt::QueuedConnection);
}

void BatchRun::AddTaskNote(int taskIndex, const QString &text)
{
    m_taskNotes[taskIndex] << text;
    if (m_log) {
        const QString output
            = QString::fromStdString(m_engine.GetOutputOptions(taskIndex).OutputFile);
        m_log(output.isEmpty() ? text : output + QStringLiteral(": ") + text);
    }
    // The note belongs to a task under way (notes come when a task starts and when it ends);
    // the dialog shows those of the task it follows.
    const int shown = MarkRunning(taskIndex);
    if (shown == taskIndex) {
        m_notesShown = taskIndex;
        m_dialog.ShowTaskNotes(m_taskNotes.value(taskIndex));
    }
}

void BatchRun::FFVCLNote(int taskIndex, const QString &text)
{
    if (m_flags.engineMark != 1 || taskIndex < 0)
        return;
    AddTaskNote(taskIndex, text);
}

void BatchRun::MarkStopped(int taskIndex)
{
    TaskNode *node = TaskForEngineTask(taskIndex);
    if (!node)
        return;
    const QString output
        = FileAccess::PathFromNative(m_engine.GetOutputOptions(taskIndex).OutputFile);
    node->rec.StateText = StoppedState();
    m_tasks.Refresh(node);
    m_partialOutputs << QStringLiteral("%1 (partial: %2)").arg(node->rec.NameText, output);
    if (m_notice)
        m_notice(PartialOutputsNotice(m_partialOutputs));
}

QString BatchRun::PartialOutputsNotice(const QStringList &partials)
{
    return QStringLiteral("Stopped before the end; the part converted so far was kept: %1. "
                          "Convert again to make the whole file.")
        .arg(partials.join(QStringLiteral("; ")));
}

void BatchRun::LateTerminate(const trelvane::TerminateReport &r)
{
    // The report of a task that ended while the run was being stopped (the dialog closed
    // first). The list shows what really happened to it: a file that was completed is "Done",
    // a kept partial file is "Stopped"; nothing else of the run's end runs again.
    if (r.taskIndex < 0 || m_running)
        return;
    TaskNode *node = TaskForEngineTask(r.taskIndex);
    if (!node)
        return;
    if (r.finished && !r.failed) {
        node->rec.StateText = kDone;
        m_tasks.Refresh(node);
        if (m_log)
            m_log(QStringLiteral("%1: completed before the stop")
                      .arg(FileAccess::PathFromNative(
                          m_engine.GetOutputOptions(r.taskIndex).OutputFile)));
    } else if (r.outputKept) {
        MarkStopped(r.taskIndex);
        if (m_log)
            m_log(QStringLiteral("%1: stopped; the part converted so far was kept")
                      .arg(FileAccess::PathFromNative(
                          m_engine.GetOutputOptions(r.taskIndex).OutputFile)));
    }
}

void BatchRun::RunFinished()
{
    m_dialog.ShowRunFinished(); // the mark becomes 0 here
    // The run's last word: the files that converted but need a look stay on show.
    if (!m_runWarnings.isEmpty())
        m_dialog.ShowTaskNotes(m_runWarnings);
    m_tasks.Refresh();
    if (m_runButton)
        m_runButton(true);
    m_desktop.ReleaseSleep();
    const QString outputDir = m_outputDir ? m_outputDir() : Preferences().OutputDir();
    const bool watched = m_watched ? m_watched() : QApplication::activeWindow() != nullptr;
    if (!watched)
        m_desktop.Notify(QStringLiteral("Trelvane: conversion finished"),
                         SummaryText(FinishedCount(), FailedCount(), m_runWarnings.size()),
                         outputDir);
    RunRules::AfterDoneAction(
        m_afterDone ? m_afterDone() : 0, m_lastOutputFile, outputDir, m_desktop, [this] {
            m_dialog.Button_SPClick();
        });
}

void BatchRun::FFVCLTerminate(const trelvane::TerminateReport &r)
{
    if (m_flags.engineMark != 1) {
        LateTerminate(r);
        return;
    }
    if (r.taskIndex >= 0) {
        if (r.finished && !r.warning.empty())
            AddTaskNote(r.taskIndex,
                        QStringLiteral("warning: ") + FileAccess::PathFromNative(r.warning));
        else if (r.damagedFrames > 0)
            AddTaskNote(r.taskIndex,
                        QStringLiteral("%1 damaged frames skipped").arg(r.damagedFrames));
        if (r.failed && !r.errorText.empty())
            AddTaskNote(r.taskIndex,
                        QStringLiteral("failed: ") + QString::fromStdString(r.errorText));
        else if (r.outputKept) {
            AddTaskNote(r.taskIndex,
                        QStringLiteral("stopped; the part converted so far was kept"));
            MarkStopped(r.taskIndex);
        }
    }
    // Counts it; the final report ends the run (RunFinished, on the session's signal).
    m_session.Report(r);
    // The task leaves the running ones; the current gauge shows its end when the dialog was
    // following it (or nothing else runs).
    bool followed = true;
    if (r.taskIndex >= 0) {
        const bool others = std::any_of(m_runningPercent.keyBegin(),
                                        m_runningPercent.keyEnd(),
                                        [&](int i) { return i != r.taskIndex; });
        followed = !others || ShownTask() == r.taskIndex;
        m_runningPercent.remove(r.taskIndex);
        ++m_endedCount;
        ShowRunningTasks();
    }
    if (r.taskIndex >= 0 && r.finished) {
        if (followed)
            m_dialog.ShowTaskFinished();
        // Several at once: the dialog goes on with the oldest task still running at once, so
        // its line never names a file that has ended.
        const int next = ShownTask();
        if (followed && next >= 0 && m_dialog.SimultaneousCount() > 1) {
            m_dialog.ShowProgress(ClipLineOf(next), m_runningPercent.value(next), m_totalShown);
            m_notesShown = next;
            m_dialog.ShowTaskNotes(m_taskNotes.value(next));
        }
        // The last in the run's order, also when several finish in another order.
        if (r.taskIndex >= m_lastOutputTask) {
            m_lastOutputTask = r.taskIndex;
            m_lastOutputFile
                = FileAccess::PathFromNative(m_engine.GetOutputOptions(r.taskIndex).OutputFile);
        }
        // The log holds every file the run made, not only what went wrong.
        if (m_log)
            m_log(QStringLiteral("%1: done").arg(FileAccess::PathFromNative(
                m_engine.GetOutputOptions(r.taskIndex).OutputFile)));
        if (TaskNode *node = TaskForEngineTask(r.taskIndex)) {
            node->rec.StateText = kDone;
            node->rec.RunWarning = FileAccess::PathFromNative(r.warning);
            if (!r.warning.empty())
                m_runWarnings << node->rec.NameText + QStringLiteral(": ")
                                     + node->rec.RunWarning;
            m_tasks.Refresh(node);
        }
        const Preferences prefs;
        if (prefs.Sound())
            m_sound.Play(prefs.SoundFile());
    }
    if (r.failed) {
        const QString text = m_failureText ? m_failureText(r) : QString();
        SkinMessage(&m_dialog, text.isEmpty() ? TaskFailedMessage() : text, MsgKind::Warning);
    }
}
