// The batch run: the run button's steps (YCLButton_RUNClick) and the handlers of the engine's
// reports (FFVCLProgress, FFVCLPreviewBitmap, FFVCLCustomHook, FFVCLTerminate). It is the
// adapter between the run session (convert/run_session.h: tasks to engine tasks, counts, the
// merged groups) and the window: it takes the checked tasks of the task list, shows the
// progress dialog and carries out the after-completion action through DesktopActions.
//
// The main window creates one BatchRun next to its progress dialog and calls
// YCLButton_RUNClick from the run button; the call returns when the dialog has closed.
#pragma once

#include "convert/completion_sound.h"
#include "convert/options_builder.h"
#include "convert/run_session.h"
#include "converter_events.h"

#include "trelvane/converter.h"
#include "trelvane/probe.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DesktopActions;
class TaskList;
class TaskNode;
class TForm_Convert;
struct RunFlags;

class BatchRun : public QObject
{
    Q_OBJECT
public:
    static const QString &OutputFailedMessage(); // "Can not creating output file. ..."
    static const QString &MissingFilesMessage(); // "Can not find required files, ..."
    static const QString &TaskFailedMessage(); // "Current file can not be conversion! ..."
    // A run with no checked task that has a profile and is not "Done".
    static const QString &NothingToConvertMessage();
    // The state of a task whose conversion was stopped with its partial output kept.
    static QString StoppedState() { return QStringLiteral("Stopped"); }
    // The window's notice naming the tasks stopped with a partial output and those files.
    static QString PartialOutputsNotice(const QStringList &partials);

    // The engine gets this run's ConverterEvents as its listener. `oldFilmClip` is the probe
    // the effect renderer reads the old-film overlay from: each run opens "data/oldfilm.dat"
    // in it (and refuses to start when it cannot). It must be the renderer's own: the worker
    // threads read it during the run, so nothing else may open or read it then.
    BatchRun(TaskList &tasks,
             trelvane::TFFmpegVCL &engine,
             trelvane::TAVProbe &oldFilmClip,
             TForm_Convert &dialog,
             RunFlags &flags,
             DesktopActions &desktop,
             QObject *parent = nullptr);
    ~BatchRun() override;

    // Sources and hooks; all optional.
    // The preferences' "After Done:" index (default: 0, no action).
    void SetAfterDoneSource(std::function<int()> f) { m_afterDone = std::move(f); }
    // The output folder box (default: "OutputDir" of "Setup.ini").
    void SetOutputDirSource(std::function<QString()> f) { m_outputDir = std::move(f); }
    // Enables or disables the run button (and Actions > "Start Conversion").
    void SetRunButton(std::function<void(bool enabled)> f) { m_runButton = std::move(f); }
    // Closes the main window (step 9 after a run sent to the tray).
    void SetCloseMainWindow(std::function<void()> f) { m_closeMain = std::move(f); }
    // Shows a notice in the main window (checked tasks a run leaves out for want of a profile).
    void SetNotice(std::function<void(const QString &)> f) { m_notice = std::move(f); }
    // Paints a task's effects into a frame; runs on the engine's worker thread. The task is
    // the run's own copy of the record, taken when the run starts. False when the Old Film
    // overlay could not be read for this frame (the task's notes then say so, once).
    using EffectRenderer
        = std::function<bool(const TTree &task, trelvane::Bitmap &frame, int64_t pts)>;
    void SetEffectRenderer(EffectRenderer f) { m_effects = std::move(f); }
    // Gives a merged group to the engine through the session; false when the group cannot be
    // converted (it has said why; the rest of the run goes on). Without it groups are passed
    // over.
    using MergeGroupHook = std::function<bool(TaskNode *group, RunSession &session)>;
    void SetMergeGroupHook(MergeGroupHook f) { m_mergeGroup = std::move(f); }
    // The program's log (the main window's hidden log box): engine notes about each task,
    // the damaged frames a task skipped, kept partial outputs, failures, and what building the
    // options changed (a crop made even) go there.
    void SetLog(std::function<void(const QString &line)> f) { m_log = std::move(f); }
    // The text shown when an engine task fails; an empty text keeps the usual one.
    void SetFailureText(std::function<QString(const trelvane::TerminateReport &)> f)
    {
        m_failureText = std::move(f);
    }
    // The "Simultaneous conversions" preference as stored (default: "Setup.ini"): 0 for
    // Automatic, else the number of conversions a run starts at once.
    void SetSimultaneousSource(std::function<int()> f) { m_simultaneousSource = std::move(f); }
    // The cores the Automatic choice plans for (default: this process's cores).
    void SetCoreCountSource(std::function<int()> f) { m_cores = std::move(f); }
    // Whether the person is looking at the program (default: one of its windows is active).
    // A run that ends while nobody looks is announced by a desktop notification.
    void SetWatchedSource(std::function<bool()> f) { m_watched = std::move(f); }

    // The run button. Returns when the progress dialog has closed (or the run did not start).
    void YCLButton_RUNClick();

    // The engine's reports, on the UI thread.
    void FFVCLProgress(const trelvane::ProgressReport &report);
    void FFVCLPreviewBitmap(int taskIndex, const QImage &frame);
    void FFVCLTerminate(const trelvane::TerminateReport &report);
    void FFVCLNote(int taskIndex, const QString &text);
    // On the engine's worker thread.
    void FFVCLCustomHook(int taskIndex, int userTag, trelvane::Bitmap &frame, int64_t pts);

    // State of the current or last run.
    int FinishedCount() const { return m_session.FinishedCount(); }
    int FailedCount() const { return m_session.FailedCount(); }
    // "3 files converted, 1 failed." for the notification at the end of a run.
    // warned: how many of the finished files converted with a warning.
    static QString SummaryText(int finished, int failed, int warned = 0);
    const RunLists &Lists() const { return m_session.Lists(); }
    // The run's tasks, groups and counts.
    RunSession &Session() { return m_session; }
    // The output of the finished engine task that comes last in the run's order (with one
    // task at a time: the one that finished last).
    QString LastOutputFile() const { return m_lastOutputFile; }
    // The output file the task with this TaskId writes to in the current run; empty when none.
    QString OutputFileOf(qint32 taskId) const;
    // The finished-task sound (the run plays it when the preferences say so).
    const CompletionSound &Sound() const { return m_sound; }
    // The engine's notes about one engine task of the current or last run.
    QStringList TaskNotes(int taskIndex) const { return m_taskNotes.value(taskIndex); }
    bool Running() const { return m_running; }
    // The conversions the engine runs at once in this run, worked out from the preference and
    // the engine's current tasks (their video encoders, for Automatic).
    int ResolveSimultaneous() const;
    // A new series of engine tasks starts (the run, the join phase): the progress of the
    // running tasks and the count of ended ones start again.
    void BeginPhase();
    // The engine tasks that have reported and not ended yet, lowest first; the dialog's
    // current-task line, gauge, notes and preview follow the first of them.
    QList<int> RunningTasks() const { return m_runningPercent.keys(); }
    ConverterEvents &Events() { return m_events; }

signals:
    // The run handler has finished step 9 (the dialog is closed, the list reset).
    void runEnded();

private:
    bool BuildEngineTasks();
    // The records the frame hook reads during this run: copies of the top-level tasks, taken
    // before the engine starts, so that nothing done on the UI thread meanwhile (a file handed
    // over by a second start, a list refresh) changes what the worker threads read.
    void TakeHookTasks();
    // The hook could not read the Old Film overlay for a frame of this engine task.
    void OverlayMissing(int taskIndex, int64_t pts);
    void DialogClosed();
    // The run's final report: the dialog shows the end, the after-completion action runs.
    void RunFinished();
    void AfterRun();
    TaskNode *TaskForEngineTask(int taskIndex) const;
    // The dialog's "Current Clip" line for an engine task.
    QString ClipLineOf(int taskIndex) const;
    void AddTaskNote(int taskIndex, const QString &text);
    // Marks an engine task as running (it has reported); returns the task the dialog follows.
    int MarkRunning(int taskIndex);
    int ShownTask() const { return m_runningPercent.isEmpty() ? -1 : m_runningPercent.firstKey(); }
    void ShowRunningTasks();
    // What the running line calls an engine task: its task's file name.
    QString RunningName(int taskIndex) const;
    // A task stopped with its partial output kept: the state "Stopped" and the notice.
    void MarkStopped(int taskIndex);
    // A task's report that arrives after the run's dialog closed (a stop).
    void LateTerminate(const trelvane::TerminateReport &r);

    TaskList &m_tasks;
    trelvane::TFFmpegVCL &m_engine;
    trelvane::TAVProbe &m_probe; // the old-film clip reader, the renderer's own
    TForm_Convert &m_dialog;
    RunFlags &m_flags;
    DesktopActions &m_desktop;
    RunSession m_session;
    ConverterEvents m_events;
    CompletionSound m_sound;

    std::function<int()> m_afterDone;
    std::function<QString()> m_outputDir;
    std::function<void(bool)> m_runButton;
    std::function<void()> m_closeMain;
    std::function<void(const QString &)> m_notice;
    QStringList m_leftOut; // names of checked tasks the last build passed over (no profile)
    EffectRenderer m_effects; // set before a run, called by the worker thread
    MergeGroupHook m_mergeGroup;
    int m_groupsRefused = 0; // merged groups the last build could not give to the engine
    std::function<void(const QString &)> m_log;
    std::function<QString(const trelvane::TerminateReport &)> m_failureText;
    std::function<bool()> m_watched;
    std::function<int()> m_simultaneousSource;
    std::function<int()> m_cores;

    QString m_lastOutputFile;
    QHash<int, QStringList> m_taskNotes; // engine task -> its notes, this run
    QStringList m_partialOutputs; // "name (partial: output)" of the tasks stopped, this run
    int m_notesShown = -1; // the engine task whose notes the dialog shows
    // This phase's running engine tasks (they have reported, not ended) and their percentage
    // (0 until they report one), the count of ended ones and the highest total shown. The
    // total gauge is the sum of all tasks' progress over the task count, and never goes back.
    QMap<int, int> m_runningPercent;
    int m_endedCount = 0;
    int m_totalShown = 0;
    int m_lastOutputTask = -1; // the engine task of m_lastOutputFile in this phase
    bool m_running = false;
    QStringList m_runWarnings; // "file: warning" of the finished ones the user should look at
    // The frame hook's gate: open from the start of the engine to the dialog's close. Read by
    // the worker thread, written by the UI thread.
    std::atomic<bool> m_hookOpen { false };
    // The hook's copies of the run's tasks by task number, replaced only by the UI thread
    // between runs (while no worker runs); the worker threads take a reference under the
    // mutex and read it without.
    using HookTasks = QHash<qint32, std::shared_ptr<const TTree>>;
    std::mutex m_hookTasksMutex;
    std::shared_ptr<const HookTasks> m_hookTasks; // guarded by m_hookTasksMutex
    // Engine tasks whose missing overlay has been noted this run; guarded by m_hookTasksMutex.
    QSet<int> m_overlayNoted;
};
