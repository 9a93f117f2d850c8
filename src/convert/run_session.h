// One run of the engine, without widgets: the way from a task to an engine task that the
// window's run (BatchRun with MergeRun) and trelvane-cli share. The session builds the run's
// context from the preferences, gives tasks and merged groups to the engine (input options,
// output options, output name, the builder's notes, or the problem that prevents it), knows
// which task and which group each engine task belongs to, counts what ended and reports the
// ends of engine tasks and of the run. A merged group is one engine task like any other.
//
// What to show, when to start the engine and how many tasks at once stay with the caller:
// the progress dialog for the window, the terminal for trelvane-cli.
#pragma once

#include "convert/options_builder.h"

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

    // A merged group as one engine task (edit/merge_phase.h): its members decoded one after
    // another and encoded once into the group's output. Not added when a member, the output or
    // the free space prevents it (problem names them); the engine then has nothing of it.
    Added AddMergeGroup(TTree &group, const std::vector<const TTree *> &members);

    // ---- What the engine's tasks are ----
    // The task (or merged group) an engine task belongs to; -1 none.
    qint32 TaskIdOf(int engineTask) const;
    // The engine task of a task; -1 none.
    int EngineTaskOf(qint32 taskId) const;
    QString OutputOf(int engineTask) const;
    // The name of the merged group an engine task joins; empty when it is no group.
    QString GroupNameOf(int engineTask) const { return m_groupNames.value(engineTask); }

    // ---- Counts (a merged group counts as one file) ----
    int FinishedCount() const { return m_finished; }
    int FailedCount() const { return m_failed; }

    // ---- The engine's reports, on the caller's thread ----
    // Counts the report and emits taskEnded, or for the final report allEnded.
    void Report(const trelvane::TerminateReport &r);

    // The run's task numbers as the builder writes them (decimal texts, by engine task).
    const RunLists &Lists() const { return m_lists; }

signals:
    void taskEnded(const trelvane::TerminateReport &report);
    // The run's final report (stopped: it was stopped, not every task had its turn).
    void allEnded(bool stopped);

private:
    void Track(int engineTask, qint32 taskId);

    trelvane::TFFmpegVCL &m_engine;
    BuildContext m_ctx;
    RunLists m_lists;
    std::vector<qint32> m_taskIds; // by engine task
    QHash<int, QString> m_groupNames; // engine task -> the merged group's name
    int m_finished = 0;
    int m_failed = 0;
};
