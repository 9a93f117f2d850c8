#include "cli_run.h"

#include "convert/simultaneous.h"
#include "edit/effectrules.h"
#include "edit/merge_phase.h"
#include "profiles/panel_rules.h"
#include "settings/engine_host.h"
#include "settings/fileaccess.h"
#include "settings/paths.h"
#include "settings/preferences.h"
#include "tasks/addmedia.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <optional>
#include <cstdio>
#include <pthread.h>
#include <signal.h>

using namespace trelvane;

namespace {

// Reports arrive on engine threads; they are handed to the main thread as queued calls.
class RunListener : public ConverterListener
{
public:
    std::function<void(ProgressReport)> onProgress;
    std::function<void(TerminateReport)> onTerminate;
    // The frame hook, on the engine's worker thread: paints the effects of the task whose
    // number the output carries.
    std::function<void(int userTag, Bitmap &frame)> onHook;

    void OnProgress(const ProgressReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onProgress, r] { f(r); }, Qt::QueuedConnection);
    }
    void OnCustomHook(int, int userTag, Bitmap &frame, int64_t) override
    {
        if (onHook)
            onHook(userTag, frame);
    }
    void OnTerminate(const TerminateReport &r) override
    {
        QMetaObject::invokeMethod(
            qApp, [f = onTerminate, r] { f(r); }, Qt::QueuedConnection);
    }
};

// Counts SIGINT, SIGTERM and SIGHUP (a closed terminal); the main thread polls the count and
// stops the engine (the engine's Stop takes locks, so it is not called from the handler). The
// stopped task's output is finished off and kept, so the program never dies half-way through
// writing it: a further signal while stopping only asks the engine again to hurry.
std::atomic<int> g_signals { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int)
{
    g_signals.fetch_add(1);
}

bool Interrupted()
{
    return g_signals.load() > 0;
}

void CatchInterrupts()
{
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // A write under way (a "done:" line to a pipe that is full) goes on after the signal
    // instead of failing and losing its line; the run looks at the flag on its own.
    sa.sa_flags = SA_RESTART;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : { SIGINT, SIGTERM, SIGHUP }) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    // Writing to a terminal that has gone must not end the program either.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A parent may start us with these blocked; threads started later inherit this mask.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int ProgressInterval()
{
    // TRELVANE_CLI_PROGRESS_MS sets the plain progress interval (tests print every update).
    bool intervalSet = false;
    const int interval = qEnvironmentVariableIntValue("TRELVANE_CLI_PROGRESS_MS", &intervalSet);
    return intervalSet && interval >= 0 ? interval : ProgressView::kPlainIntervalMs;
}

} // namespace

CliRun::CliRun(const Request &request)
    : req(request)
    , engine(EngineHost::Get())
    , view(stderr, ProgressInterval())
{
    converter = engine->CreateConverter();
    probe = engine->CreateProbe();
    if (!converter || !probe) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return;
    }
    // The engine's notes (encoder substitutions, adjusted rates) come from any thread; the
    // main thread prints them between the progress bars.
    converter->SetLogCallback([this](const std::string &text) {
        // The engine's notes name files by their bytes: a name that is not UTF-8 shows as given.
        const QString line = FileAccess::PathFromNative(text).trimmed();
        if (line.isEmpty())
            return;
        QMutexLocker lock(&notesMutex);
        notes << line;
    });
    converter->SetThreadPriority(Preferences::ToThreadPriority(req.threadMode));
    session = std::make_unique<RunSession>(*converter);
    session->Begin(req.ctx);
    CatchInterrupts();
}

CliRun::~CliRun()
{
    if (converter)
        converter->SetLogCallback(nullptr);
}

void CliRun::FlushNotes()
{
    QStringList lines;
    {
        QMutexLocker lock(&notesMutex);
        lines.swap(notes);
    }
    for (const QString &line : lines)
        view.Note(QStringLiteral("note: ") + line);
}

bool CliRun::SetUpEffects(const std::vector<const TTree *> &tasks)
{
    oldFilmClip = engine->CreateProbe();
    if (!oldFilmClip || !oldFilmClip->LoadFile(FileAccess::NativePath(Paths::OldFilm()))) {
        std::fprintf(stderr, "%s\n", kReinstallMessage);
        return false;
    }
    renderer.SetOldFilmClip(oldFilmClip.get());
    const TTree &first = *tasks.front();
    renderer.RebuildOldFilmLines(req.effectValues.OldFilm, first.EffectRight - first.EffectLeft);
    for (const TTree *t : tasks)
        byTaskId.insert(t->TaskId, t);
    return true;
}

QString CliRun::PrepareTask(TTree &task)
{
    ApplyProfileToTask(req.profile(), req.profileIndex, task);
    QString why;
    if (!ApplyOverrides(req.overrides, task, &why))
        return why;
    if (req.effectsGiven
        && !effectrules::SetTaskEffects(
            task, req.effectValues, req.regionGiven ? &req.effectRegion : nullptr, &why))
        return why;
    return OutputProblem(task);
}

int CliRun::JobsFor(const std::vector<Job> &list)
{
    if (!req.jobsAuto)
        return req.jobs;
    std::vector<std::string> encoders;
    for (const Job &job : list)
        encoders.push_back(converter->TaskPlan(job.engineTask).videoEncoder);
    const int n = Simultaneous::AutomaticCount(encoders, Simultaneous::CoreCount());
    view.Note(QStringLiteral("note: converting %1 file%2 at a time (--jobs auto)")
                  .arg(n)
                  .arg(n == 1 ? QString() : QStringLiteral("s")));
    return n;
}

void CliRun::ReleaseTasks(const std::vector<Job> &jobs)
{
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
        converter->RemoveTask(it->engineTask);
}

void CliRun::PrintDryRun(const std::vector<Job> &jobs, const QString &joinNote)
{
    for (const Job &job : jobs) {
        QStringList args { QStringLiteral("ffmpeg") };
        for (const std::string &a : converter->CommandLine(job.engineTask))
            args << ShellQuote(FileAccess::PathFromNative(a));
        PrintOut(job.output + QLatin1Char('\n') + args.join(QLatin1Char(' ')) + QLatin1Char('\n'));
        // A comment line, so the output still runs as a script.
        if (const std::string why = converter->CommandLineCaveat(job.engineTask); !why.empty())
            PrintOut(QStringLiteral("# ") + QString::fromStdString(why) + QLatin1Char('\n'));
    }
    if (!joinNote.isEmpty())
        PrintOut(QStringLiteral("# ") + joinNote + QLatin1Char('\n'));
    std::fflush(stdout);
}

bool CliRun::RunJobs(std::vector<Job> &jobsList, int parallel)
{
    QMap<int, Job *> byEngineTask;
    for (Job &job : jobsList)
        byEngineTask.insert(job.engineTask, &job);
    int open = int(jobsList.size());

    // The engine has already removed the output of a task that failed, and kept the finished
    // off part of a stopped one; nothing here touches the files.
    // What the libraries had to say is counted, never printed (it would break up the
    // progress lines and mean little to most users).
    auto damagedText = [](int damaged, int messages) {
        QStringList parts;
        if (damaged > 0)
            parts << QStringLiteral("%1 damaged frames skipped").arg(damaged);
        if (messages > 0)
            parts << (messages == 1
                          ? QStringLiteral("1 error message from FFmpeg")
                          : QStringLiteral("%1 error messages from FFmpeg").arg(messages));
        return parts.isEmpty() ? QString()
                               : QStringLiteral(" (%1)").arg(parts.join(QLatin1String(", ")));
    };
    auto seconds = [](int64_t us) { return QString::number(double(us) / 1e6, 'f', 1); };
    auto endTask = [&](Job &job, const TerminateReport *r) {
        if (job.ended)
            return;
        job.ended = true;
        --open;
        const QString src = job.task.SourcePath;
        if (r && r->finished && !r->failed) {
            view.Finish(
                job.engineTask,
                QStringLiteral("done: %1 -> %2%3")
                    .arg(src, job.output, damagedText(r->damagedFrames, r->libraryMessages)),
                stdout);
            if (!r->warning.empty()) {
                std::fflush(stdout);
                const QString warning = FileAccess::PathFromNative(r->warning);
                view.Note(QStringLiteral("trelvane-cli: warning: %1: %2").arg(src, warning));
                warnings << QStringLiteral("%1: %2").arg(src, warning);
            }
            return;
        }
        ++failed;
        QString line;
        if (!r)
            line = QStringLiteral("%1: not converted: the run was stopped before this file")
                       .arg(src);
        else if (r->failed)
            line = QStringLiteral("%1: conversion failed: %2%3")
                       .arg(src,
                            FileAccess::PathFromNative(r->errorText),
                            damagedText(r->damagedFrames, r->libraryMessages));
        else if (r->outputKept)
            line = QStringLiteral("%1: stopped; the part converted so far is kept in %2 "
                                  "(a partial file: %3)")
                       .arg(src,
                            job.output,
                            r->outputUs >= 0 && r->expectedUs > 0
                                ? QStringLiteral("the first %1 s of %2 s")
                                      .arg(seconds(r->outputUs), seconds(r->expectedUs))
                                : QStringLiteral("what was converted up to the stop"));
        else
            line = QStringLiteral("%1: stopped; no converted part was kept").arg(src);
        view.Finish(job.engineTask, QStringLiteral("trelvane-cli: ") + line, stderr);
    };

    QEventLoop loop;
    // The run's end, however the session tells it: whatever has not ended by now never
    // started.
    auto endAll = [&] {
        for (Job &job : jobsList)
            endTask(job, nullptr);
        loop.quit();
    };
    QObject context; // the session's signals reach this run only
    QObject::connect(
        session.get(), &RunSession::taskEnded, &context, [&](const TerminateReport &r) {
            if (Job *job = byEngineTask.value(r.taskIndex))
                endTask(*job, &r);
        });
    QObject::connect(session.get(), &RunSession::allEnded, &context, endAll);

    RunListener listener;
    listener.onHook = [&](int userTag, Bitmap &frame) {
        if (const TTree *task = byTaskId.value(userTag, nullptr); task && task->EffectOn)
            effectrules::ApplyFrameEffects(frame, *task, renderer);
    };
    listener.onProgress = [&](ProgressReport r) {
        if (Job *job = byEngineTask.value(r.taskIndex)) {
            if (!job->ended)
                view.Update(
                    r.taskIndex, QFileInfo(job->output).fileName(), r.currentTime, r.totalTime);
        }
    };
    listener.onTerminate = [&](TerminateReport r) { session->Report(r); };
    converter->SetListener(&listener);

    int signalsSeen = 0;
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, [&] {
        const int n = g_signals.load();
        if (n > signalsSeen) {
            if (open > 0)
                view.Note(signalsSeen == 0
                              ? QStringLiteral("trelvane-cli: interrupted, stopping; "
                                               "the part converted so far is kept")
                              : QStringLiteral("trelvane-cli: already stopping: the partial "
                                               "output is being finished off, with the "
                                               "pictures the encoder still holds"));
            if (signalsSeen == 0)
                converter->Stop(false);
            signalsSeen = n;
        }
        FlushNotes();
        view.Draw();
    });
    redraw.start(view.isTerminal() ? 200 : 500);

    if (!converter->StartTask(parallel)) {
        PrintErr(QStringLiteral("the engine did not start: ")
                 + FileAccess::PathFromNative(converter->LastError()));
        ReleaseTasks(jobsList);
        converter->SetListener(nullptr);
        return false;
    }
    if (open > 0)
        loop.exec();
    redraw.stop();
    converter->Stop(true);
    converter->SetListener(nullptr);
    QCoreApplication::processEvents(); // drop reports still queued for the listener
    FlushNotes();
    return true;
}

int CliRun::RunFiles()
{
    // Intermediate files a killed merge left are removed at the start of every run that
    // converts, as at a merge's; a run that is merging meanwhile keeps its own.
    std::optional<MergeFolderLock> mergeLock;
    if (!req.dryRun)
        mergeLock.emplace(req.ctx.mergeDir);
    std::vector<Job> jobsList;
    for (const QString &file : req.files) {
        if (Interrupted())
            break;
        const QString path = FileAccess::AbsolutePath(file);
        auto fail = [&](const QString &why) {
            PrintErr(file + QStringLiteral(": ") + why);
            ++failed;
        };
        if (!probe->LoadFile(FileAccess::NativePath(path))) {
            fail(QStringLiteral("cannot open: ") + FileAccess::PathFromNative(probe->LastError()));
            probe->Close();
            continue;
        }
        Job job;
        job.task = addmedia::NewTaskRecord(path, *probe, nextTaskId++);
        probe->Close();
        if (!ProfileFitsTask(req.profile(), job.task)) {
            fail(QStringLiteral("the profile \"%1\" makes video and the file has no video "
                                "stream; choose an audio profile")
                     .arg(req.profile().Name));
            continue;
        }
        if (const QString problem = PrepareTask(job.task); !problem.isEmpty()) {
            fail(problem);
            continue;
        }
        const RunSession::Added added = session->AddTask(job.task);
        for (const QString &line : added.notes)
            view.Note(QStringLiteral("note: ") + line);
        if (!added.ok()) {
            fail(added.problem);
            continue;
        }
        job.engineTask = added.engineTask;
        job.output = added.output;
        jobsList.push_back(std::move(job));
    }

    FlushNotes();
    if (Interrupted()) {
        // Nothing ran yet: give the reserved names back.
        PrintErr(QStringLiteral("interrupted, nothing converted"));
        ReleaseTasks(jobsList);
        return kSomeFailed;
    }
    if (req.dryRun) {
        PrintDryRun(jobsList);
        ReleaseTasks(jobsList);
        return failed ? kSomeFailed : kAllDone;
    }
    if (jobsList.empty())
        return failed ? kSomeFailed : kAllDone;

    // The Old Film overlay clip and the renderer, for runs with effects.
    if (req.effectsGiven) {
        std::vector<const TTree *> tasks;
        for (const Job &job : jobsList)
            tasks.push_back(&job.task);
        if (!SetUpEffects(tasks)) {
            // Removing the tasks releases the outputs the engine reserved for them.
            ReleaseTasks(jobsList);
            return kUsage;
        }
    }

    if (!RunJobs(jobsList, JobsFor(jobsList)))
        return kSomeFailed;
    converter->SetLogCallback(nullptr);
    if (!warnings.isEmpty()) {
        PrintErr(warnings.size() == 1
                     ? QStringLiteral("converted with a warning (the output is there; look at it):")
                     : QStringLiteral("%1 files converted with warnings (the outputs are there; "
                                      "look at them):")
                           .arg(warnings.size()));
        for (const QString &w : std::as_const(warnings))
            PrintErr(QStringLiteral("  ") + w);
    }
    // Every file ended on its own: a signal that came after the last one stopped nothing.
    if (failed == 0 && Interrupted())
        PrintErr(QStringLiteral("interrupted when every file had been converted: nothing was "
                                "stopped"));
    return failed ? kSomeFailed : kAllDone;
}

int CliRun::RunMerge()
{
    const QString name = *req.mergeName;
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/'))) {
        PrintErr(QStringLiteral("invalid --merge \"%1\": give the merged file's name, "
                                "without a folder")
                     .arg(name));
        return kUsage;
    }
    if (req.overrides.clipOn || req.overrides.cropOn) {
        PrintErr(QStringLiteral("--clip and --crop do not apply to --merge"));
        return kUsage;
    }
    if (req.files.size() < 2) {
        PrintErr(QStringLiteral("--merge needs at least two files"));
        return kUsage;
    }
    // Intermediate files that a killed run of an older version left are removed.
    const MergeFolderLock mergeLock(req.ctx.mergeDir);
    // The members, probed as the window probes them; all must open.
    std::vector<TTree> members;
    TTree group;
    group.TaskId = nextTaskId++;
    group.Merged = true;
    group.SourcePath = group.NameSource = group.NameText = name;
    group.ProfileText = group.EstimateText = group.StateText = QStringLiteral("---");
    group.ProfileIndex = -1;
    group.Volume = -1;
    for (const QString &file : req.files) {
        const QString path = FileAccess::AbsolutePath(file);
        if (!probe->LoadFile(FileAccess::NativePath(path))) {
            PrintErr(MemberProblemText(name,
                                       file,
                                       QStringLiteral("cannot open: ")
                                           + FileAccess::PathFromNative(probe->LastError())));
            probe->Close();
            return kSomeFailed;
        }
        TTree m = addmedia::NewTaskRecord(path, *probe, nextTaskId++);
        probe->Close();
        group.Duration += m.Duration;
        group.HasVideo = group.HasVideo || m.HasVideo;
        group.HasAudio = group.HasAudio || m.HasAudio;
        if (group.SourceWidth <= 0 && m.SourceWidth > 0 && m.SourceHeight > 0) {
            group.SourceWidth = m.SourceWidth;
            group.SourceHeight = m.SourceHeight;
        }
        members.push_back(std::move(m));
    }
    if (!ProfileFitsTask(req.profile(), group)) {
        PrintErr(QStringLiteral("the profile \"%1\" makes video and none of the files has "
                                "a video stream; choose an audio profile")
                     .arg(req.profile().Name));
        return kUsage;
    }
    if (const QString why = PrepareTask(group); !why.isEmpty()) {
        PrintErr(why);
        return kUsage;
    }
    if (const QString problem = OutputProblem(group); !problem.isEmpty()) {
        PrintErr(name + QStringLiteral(": ") + problem + QStringLiteral("; nothing merged"));
        return kUsage;
    }
    // One pass: the members are decoded one after another and encoded once into the
    // joined file; nothing is written per member.
    std::vector<const TTree *> memberPtrs;
    for (const TTree &m : members)
        memberPtrs.push_back(&m);
    const RunSession::Added added = session->AddMergeGroup(group, memberPtrs);
    for (const QString &line : added.notes)
        view.Note(QStringLiteral("note: ") + line);
    if (!added.ok()) {
        PrintErr(added.problem);
        return kSomeFailed;
    }
    std::vector<Job> join(1);
    join[0].task = group;
    join[0].task.SourcePath = name;
    join[0].engineTask = added.engineTask;
    join[0].output = added.output;
    FlushNotes();
    if (req.dryRun) {
        PrintDryRun(join,
                    QStringLiteral("one pass: the %1 files are decoded one after another into one "
                                   "timeline, each %2, brought to its frame rate, sample rate and "
                                   "channels, given black frames or silence for what it lacks, "
                                   "and encoded once; no file is written per member")
                        .arg(members.size())
                        .arg(group.AspectRatio.isEmpty() || group.AspectRatio == QLatin1String("Auto")
                                 ? QStringLiteral("fitted into the frame with black bars")
                                 : QStringLiteral("scaled to the frame shown at %1")
                                       .arg(group.AspectRatio)));
        ReleaseTasks(join);
        return kAllDone;
    }
    if (req.effectsGiven && !SetUpEffects({ &group })) {
        ReleaseTasks(join);
        return kUsage;
    }
    const bool ran = RunJobs(join, 1);
    converter->SetLogCallback(nullptr);
    return ran && failed == 0 ? kAllDone : kSomeFailed;
}
