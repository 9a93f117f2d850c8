/*
 * Turns list tasks and merged groups into engine tasks and records, for each engine task index,
 * the task id and any group name, so later engine reports can be mapped back to the list. Begin
 * must come first: it resets the context, lists and counts that AddTask and AddMergeGroup then
 * fill through Track. Report tallies finished and failed ends from the engine's terminate reports
 * and passes them on as signals.
 */
#include "run_session.h"

#include "edit/merge_phase.h"
#include "settings/fileaccess.h"
#include "settings/paths.h"
#include "settings/preferences.h"

#include <QFile>

#include <algorithm>

RunSession::RunSession(trelvane::TFFmpegVCL &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

BuildContext RunSession::ContextFrom(const Preferences &prefs, const QString &outputDir)
{
    BuildContext ctx;
    ctx.clipMode = prefs.ClipMode() ? ClipMode::Accuracy : ClipMode::Speed;
    ctx.joinPhase = false;
    ctx.outputDir = outputDir.isEmpty() ? prefs.OutputDir() : outputDir;
    ctx.mergeDir = Paths::MergeDir();
    return ctx;
}

void RunSession::Begin(const BuildContext &ctx)
{
    m_ctx = ctx;
    // The kept context must not point at any caller's note list; each add sets its own notes
    // pointer on a local copy.
    m_ctx.notes = nullptr;
    m_ctx.joinPhase = false;
    m_lists = RunLists {};
    m_taskIds.clear();
    m_groupNames.clear();
    m_finished = m_failed = 0;
}

void RunSession::Track(int engineTask, qint32 taskId)
{
    if (engineTask < 0)
        return;
    // Engine tasks may be tracked out of order, so gaps are filled with -1 and TaskIdOf reports
    // none for them. E.g. tracking task 3 when the vector holds one entry grows it to four
    // entries, [id0, -1, -1, -1], before index 3 is set.
    if (size_t(engineTask) >= m_taskIds.size())
        m_taskIds.resize(size_t(engineTask) + 1, -1);
    m_taskIds[size_t(engineTask)] = taskId;
    // Kept the same length as m_taskIds; gap entries stay empty strings.
    m_lists.taskNumbers.resize(qsizetype(m_taskIds.size()));
    m_lists.taskNumbers[engineTask] = QString::number(taskId);
}

RunSession::Added RunSession::AddTask(TTree &task)
{
    Added a;
    // Profile values are checked first, so a values problem never opens the input or reserves an
    // output.
    if (const QString problem = OutputProblem(task); !problem.isEmpty()) {
        a.problem = problem;
        a.valuesProblem = true;
        return a;
    }
    // Both option sets are built before the engine is touched: what the builder changed is
    // known even when the engine then refuses the task.
    const TInputOptions in = BuildInputOptions(task, m_ctx.clipMode);
    BuildContext ctx = m_ctx;
    ctx.notes = &a.notes;
    std::optional<TOutputOptions> out = BuildOutputOptions(task, ctx);
    if (!out) {
        a.problem = QStringLiteral("the task has no profile");
        return a;
    }
    const int k = AddInput(m_engine, -1, in, true);
    if (k < 0) {
        a.problem
            = QStringLiteral("cannot open: ") + FileAccess::PathFromNative(m_engine.LastError());
        return a;
    }
    RunLists lists; // the session numbers its tasks itself
    if (!SetOutput(m_engine, k, *out, task, false, lists)) {
        // The engine's reason names the file when the file was the problem: say it once.
        const QString why = FileAccess::PathFromNative(m_engine.LastError());
        const QString name = FileAccess::PathFromNative(out->OutputFile);
        a.problem = why.contains(name)
            ? why
            : QStringLiteral("cannot create the output file \"%1\": %2").arg(name, why);
        return a;
    }
    a.engineTask = k;
    a.output = FileAccess::PathFromNative(out->OutputFile);
    Track(k, task.TaskId);
    return a;
}

RunSession::Added RunSession::AddMergeGroup(TTree &group,
                                             const std::vector<const TTree *> &members)
{
    Added a;
    MergeJoin made;
    BuildContext ctx = m_ctx;
    ctx.notes = &a.notes;
    // On refusal AddMergeJoin has already written the reason into a.problem, so the returned Added
    // carries engineTask -1 with its cause.
    if (!AddMergeJoin(group, members, m_engine, ctx, made, &a.problem))
        return a;
    a.engineTask = made.engineTask;
    a.output = made.output;
    Track(made.engineTask, group.TaskId);
    m_groupNames.insert(made.engineTask, group.NameText);
    return a;
}

qint32 RunSession::TaskIdOf(int engineTask) const
{
    return engineTask >= 0 && size_t(engineTask) < m_taskIds.size() ? m_taskIds[size_t(engineTask)]
                                                                    : -1;
}

int RunSession::EngineTaskOf(qint32 taskId) const
{
    // Linear search; the first engine task holding the id is returned.
    const auto it = std::find(m_taskIds.begin(), m_taskIds.end(), taskId);
    return it == m_taskIds.end() ? -1 : int(it - m_taskIds.begin());
}

QString RunSession::OutputOf(int engineTask) const
{
    return FileAccess::PathFromNative(m_engine.GetOutputOptions(engineTask).OutputFile);
}

void RunSession::Report(const trelvane::TerminateReport &r)
{
    // A non-negative index is the end of one engine task; a negative index is the run's final
    // report, where finished being false means the run was stopped. A task report that is neither
    // failed nor finished is emitted but counted nowhere.
    if (r.taskIndex >= 0) {
        if (r.failed)
            ++m_failed;
        else if (r.finished)
            ++m_finished;
        emit taskEnded(r);
        return;
    }
    emit allEnded(!r.finished);
}
