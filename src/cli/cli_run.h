// trelvane-cli's runs: the files of a request converted one task each, or joined into one
// merged file, through the run session the window uses (convert/run_session.h), with the
// progress on the terminal. --dry-run prints what would run instead.
#pragma once

#include "progress.h"
#include "request.h"

#include "convert/run_session.h"

#include "trelvane/engine.h"

#include <QMap>
#include <QMutex>

#include <memory>
#include <vector>

class CliRun
{
public:
    explicit CliRun(const Request &req);
    ~CliRun();
    // The engine's converter and probe were made; otherwise the reinstall message was printed.
    bool Ready() const { return converter && probe; }

    // Each file converted into its own output. Returns the exit status.
    int RunFiles();
    // --merge: the files converted with the profile into parts, then joined into one file.
    int RunMerge();

private:
    struct Job
    {
        TTree task;
        int engineTask = -1;
        QString output;
        bool ended = false;
    };

    // What a task takes from the command line besides its file: the profile, the overrides
    // and the effects; empty when it can be converted, otherwise why not.
    QString PrepareTask(TTree &task);
    // Opens the Old Film clip and readies the renderer for the tasks that paint effects. False
    // (the message printed) when the clip cannot be read.
    bool SetUpEffects(const std::vector<const TTree *> &tasks);
    // --jobs auto: the rule the window's "Automatic" uses, on the engine tasks' encoders.
    int JobsFor(const std::vector<Job> &list);
    // Runs the engine tasks of jobs, `parallel` at a time, until each has ended. False when
    // the engine did not start.
    bool RunJobs(std::vector<Job> &jobs, int parallel);
    // --dry-run: each task's output and the equivalent ffmpeg arguments; joinNote, when
    // given, says what the join does (a comment line after them).
    void PrintDryRun(const std::vector<Job> &jobs, const QString &joinNote = {});
    // Gives the engine tasks back, last first; the engine removes the empty output files it
    // reserved for them (and only those it created itself).
    void ReleaseTasks(const std::vector<Job> &jobs);
    void FlushNotes();

    const Request &req;
    trelvane::Engine *engine = nullptr;
    ProgressView view;
    std::unique_ptr<trelvane::TFFmpegVCL> converter;
    std::unique_ptr<trelvane::TAVProbe> probe;
    std::unique_ptr<RunSession> session;
    QMutex notesMutex;
    QStringList notes; // the engine's notes, from any thread; guarded by notesMutex
    int failed = 0;
    QStringList warnings; // files that converted but whose output the user should look at
    int nextTaskId = 0;
    // The Old Film overlay clip, the renderer and the tasks the frame hook paints (filled
    // before a run with effects; read by the worker thread, fixed before the start).
    std::unique_ptr<trelvane::TAVProbe> oldFilmClip;
    effects::FrameEffects renderer;
    QMap<int, const TTree *> byTaskId;
};
