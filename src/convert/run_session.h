// One run of the engine, without widgets: the way from a task to an engine task that the
// window's run (BatchRun with MergeRun) and trelvane-cli share. The session builds the run's
// context from the preferences, gives tasks and merged groups to the engine (input options,
// output options, output name, the builder's notes, or the problem that prevents it), knows
// which task and which group each engine task belongs to, counts what ended, builds the join
// phase of the merged groups and reports the ends of engine tasks and of the run.
//
// What to show, when to start the engine and how many tasks at once stay with the caller:
// the progress dialog for the window, the terminal for trelvane-cli.
#pragma once

#include "convert/options_builder.h"
#include "edit/merge_phase.h"

#include "trelvane/converter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Preferences;

class RunSession : public QObject
{
    Q_OBJECT
public:
    explicit RunSession(trelvane::TFFmpegVCL &engine, QObject *parent = nullptr);

    // The context of a run from the preferences: the clip mode, the output folder (outputDir
    // when it is not empty, else "OutputDir") and the program's "Merge" folder.
    static BuildContext ContextFrom(const Preferences &prefs, const QString &outputDir = {});

    // A new run with this context: the tasks, groups and counts of the last one are
    // forgotten (the engine's tasks are the caller's to clear).
    void Begin(const BuildContext &ctx);
    const BuildContext &Context() const { return m_ctx; }

    // What adding one task gave.
    struct Added
    {
        int engineTask = -1; // -1: not added, problem says why
        QString output; // the output file the engine reserved
        QStringList notes; // what building the options changed (a crop made even, ...)
        QString problem;
        bool valuesProblem = false; // the profile's values are the problem, not the files
        bool ok() const { return engineTask >= 0; }
    };
    // Gives one task (not a merged group) to the engine: its profile values are checked, its
    // input and output options built, then its input opened and its output reserved. Writes
    // the normalised encoder names back into task, as the builder does.
    Added AddTask(TTree &task);

    // The first phase of a merged group: every member into the "Merge" folder with the group's
    // settings. False when a member or the group cannot be converted (*why names them); the
    // engine then has nothing of the group.
    bool AddMergeGroup(TTree &group, const std::vector<const TTree *> &members, QString *why);

    // ---- What the engine's tasks are ----
    // The task (for the join: the group) an engine task of this phase belongs to; -1 none.
    qint32 TaskIdOf(int engineTask) const;
    // The engine task of a task in this phase; -1 none.
    int EngineTaskOf(qint32 taskId) const;
    QString OutputOf(int engineTask) const;
    // A first-phase part of a merged group: the group's number and name and the member's name.
    struct Part
    {
        qint32 group = -1;
        QString groupName, member;
    };
    const Part *PartOf(int engineTask) const;
    // The join phase runs (BuildJoin has been called in this run).
    bool JoinPhase() const { return m_joinPhase; }
    const std::vector<MergeGroup> &Groups() const { return m_groups; }
    // The first phase has groups whose join is still to come.
    bool JoinPending() const { return !m_joinPhase && !m_groups.empty(); }
    // The groups that lost a part (failed or not converted): they are not joined.
    bool GroupFailed(qint32 group) const { return m_failedGroups.contains(group); }

    // ---- Counts (the parts of merged groups are not counted: their join is) ----
    int FinishedCount() const { return m_finished; }
    int FailedCount() const { return m_failed; }

    // ---- The engine's reports, on the caller's thread ----
    // Counts the report and emits taskEnded, or for the final report partsEnded (the first
    // phase of groups is over and the run was not stopped) or allEnded.
    void Report(const trelvane::TerminateReport &r);

    // The join phase: the engine's tasks are cleared and one join task per group that kept
    // all its parts is given to it (in group order). findGroup gives a group's record by its
    // number (default: the record as the first phase had it); outputDir, when not empty, is
    // the folder of the joined files instead of the run's.
    JoinBuild BuildJoin(const std::function<qint32()> &nextTaskNumber,
                        const std::function<const TTree *(qint32)> &findGroup = {},
                        const QString &outputDir = {});
    // Deletes the groups' intermediate files.
    void RemoveParts();

    // The run's task numbers as the builder writes them (decimal texts, by engine task).
    const RunLists &Lists() const { return m_lists; }

signals:
    void taskEnded(const trelvane::TerminateReport &report);
    // The first phase's final report: the join can be built now.
    void partsEnded();
    // The run's final report (stopped: it was stopped, not every task had its turn).
    void allEnded(bool stopped);

private:
    void Track(int engineTask, qint32 taskId);

    trelvane::TFFmpegVCL &m_engine;
    BuildContext m_ctx;
    RunLists m_lists;
    std::vector<qint32> m_taskIds; // by engine task, this phase
    std::vector<MergeGroup> m_groups;
    QHash<qint32, TTree> m_groupRecords; // the groups as the first phase built them
    QHash<int, Part> m_parts; // first phase: engine task -> its group and member
    QList<qint32> m_failedGroups;
    bool m_joinPhase = false;
    int m_finished = 0;
    int m_failed = 0;
};
