// The converter: engine tasks (inputs -> one output file) run in order on worker threads.
#include "convert_job.h"
#include "convert_plan.h"
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace trelvane {
namespace {

using conv::JobResult;

// Nice values for the priority levels; raising above normal needs rights we may not have.
int NiceOf(ThreadPriority p)
{
    // Lower nice values get more CPU time, so the scale runs from 19 for Idle down to -20 for
    // TimeCritical; any value the switch does not list falls through to 0, the normal level.
    switch (p) {
    case ThreadPriority::Idle:
        return 19;
    case ThreadPriority::Lowest:
        return 10;
    case ThreadPriority::Lower:
        return 5;
    case ThreadPriority::Normal:
        return 0;
    case ThreadPriority::Higher:
        return -5;
    case ThreadPriority::Highest:
        return -10;
    case ThreadPriority::TimeCritical:
        return -20;
    }
    return 0;
}

// The kernel's id of the calling thread. On Linux, setpriority with PRIO_PROCESS and this id
// changes that one thread, not the whole process, which is how worker priorities are set.
pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// A task as the converter stores it: the probed inputs in the order they were added, and, once
// SetOutputFile has succeeded, the output options, the plan made from them and the created output
// file. Workers copy it out under m_mutex and run the copy.
struct EngineTask
{
    std::vector<conv::SourceInfo> inputs;
    bool hasOutput = false;
    TOutputOptions output;
    conv::Plan plan;
    // Moved to the worker's copy when the task starts (the stored task then holds -1), so only one
    // place ever closes it.
    int fd = -1; // the output file we created, open until the task has run
    dev_t device = 0; // identity of that file, so we only ever delete our own
    ino_t inode = 0;
    // Set when a worker takes the task; later runs skip it, and Coordinate only gives back the
    // output of tasks left without it.
    bool ran = false;
};

// Whether the name still leads to the file we created (same device and inode).
bool IsOwnFile(const std::string &path, dev_t device, ino_t inode)
{
    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link placed at the name has its own inode and
    // does not match.
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Deletes the file at path only when it is still the one we created.
void RemoveOwnFile(const std::string &path, dev_t device, ino_t inode)
{
    // A name that now leads to another file, or to nothing, is left alone.
    if (IsOwnFile(path, device, inode))
        ::unlink(path.c_str());
}

// Tasks are added, given an output and removed only while no run is working (Busy); StartTask then
// runs them on worker threads under one coordinator thread, and reports go to the listener from
// those threads.
class Converter final : public TFFmpegVCL
{
public:
    // Stops and waits for a run first, so no worker still holds a task. Then it removes every
    // output file that was created but never written.
    ~Converter() override
    {
        Stop(true);
        std::lock_guard lock(m_mutex);
        for (EngineTask &t : m_tasks)
            DropUnusedOutput(t);
    }

    void SetListener(ConverterListener *listener) override { m_listener.store(listener); }

    // The file is probed before m_mutex is taken, so reading it blocks no other call. Returns the
    // new task's index, its position in m_tasks, or -1 with LastError set.
    int AddTask(const std::string &inputFile, const TInputOptions &options) override
    {
        if (Busy())
            return -1;
        conv::SourceInfo info;
        std::string error;
        int code = 0;
        // An empty inputFile argument falls back to the file named in the options.
        if (!conv::ProbeSource(
                inputFile.empty() ? options.InputFile : inputFile, options, info, error, code))
            return SetError(error, code), -1;
        std::lock_guard lock(m_mutex);
        EngineTask t;
        t.inputs.push_back(std::move(info));
        m_tasks.push_back(std::move(t));
        ClearError();
        return static_cast<int>(m_tasks.size()) - 1;
    }

    // ValidIndex takes m_mutex itself and the mutex is not recursive, so it is called before the
    // lock below is held.
    int
    AddInputFile(int taskIndex, const std::string &inputFile, const TInputOptions &options) override
    {
        if (Busy() || !ValidIndex(taskIndex))
            return -1;
        conv::SourceInfo info;
        std::string error;
        int code = 0;
        if (!conv::ProbeSource(
                inputFile.empty() ? options.InputFile : inputFile, options, info, error, code))
            return SetError(error, code), -1;
        std::lock_guard lock(m_mutex);
        m_tasks[taskIndex].inputs.push_back(std::move(info));
        ClearError();
        return taskIndex;
    }

    // Fails when the task already has an output. The plan is made from a copy of the inputs,
    // outside the lock, before the file is created, so a task whose options cannot be honoured
    // never leaves a file behind.
    bool SetOutputFile(int taskIndex,
                       const std::string &outputFile,
                       const TOutputOptions &options) override
    {
        if (Busy() || !ValidIndex(taskIndex))
            return false;
        TOutputOptions o = options;
        // The argument wins over options.OutputFile; only when both are empty is there no name.
        o.OutputFile = outputFile.empty() ? options.OutputFile : outputFile;
        if (o.OutputFile.empty())
            return SetError("No output file name", EINVAL), false;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks[taskIndex].hasOutput)
                return SetError("The task already has its output file", EINVAL), false;
        }
        conv::Plan plan;
        std::string error;
        std::vector<conv::SourceInfo> inputs;
        {
            std::lock_guard lock(m_mutex);
            inputs = m_tasks[taskIndex].inputs;
        }
        if (!conv::MakePlan(inputs, o, plan, error))
            return SetError(error, EINVAL), false;
        // Created here, exclusively: an existing file is never replaced.
        int fd = ::open(o.OutputFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            int err = errno;
            if (err == EEXIST)
                return SetError("The output file \"" + o.OutputFile + "\" exists already", err),
                       false;
            return SetError("Cannot create the output file \"" + o.OutputFile
                                + "\": " + std::strerror(err),
                            err),
                   false;
        }
        // The device and inode recorded here are what IsOwnFile later checks before anything is
        // deleted under this name.
        struct stat st
        {
        };
        ::fstat(fd, &st);
        std::lock_guard lock(m_mutex);
        EngineTask &t = m_tasks[taskIndex];
        t.hasOutput = true;
        t.output = o;
        t.plan = std::move(plan);
        t.fd = fd;
        t.device = st.st_dev;
        t.inode = st.st_ino;
        ClearError();
        return true;
    }

    // Indices of the tasks after the removed one move down by one; its output is removed only if
    // it is still empty.
    void RemoveTask(int taskIndex) override
    {
        if (Busy() || !ValidIndex(taskIndex))
            return;
        std::lock_guard lock(m_mutex);
        DropUnusedOutput(m_tasks[taskIndex]);
        m_tasks.erase(m_tasks.begin() + taskIndex);
    }

    bool ClearTasks() override
    {
        if (Busy())
            return false;
        std::lock_guard lock(m_mutex);
        for (EngineTask &t : m_tasks)
            DropUnusedOutput(t);
        m_tasks.clear();
        return true;
    }

    int TaskCount() const override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_tasks.size());
    }

    // Each task has a single output, so any outputIndex other than 0 gives default options.
    TOutputOptions GetOutputOptions(int taskIndex, int outputIndex) const override
    {
        std::lock_guard lock(m_mutex);
        if (taskIndex < 0 || taskIndex >= int(m_tasks.size()) || outputIndex != 0)
            return {};
        return m_tasks[taskIndex].output;
    }

    std::string LastError() const override
    {
        std::lock_guard lock(m_errorMutex);
        return m_error;
    }
    int LastErrorCode() const override
    {
        std::lock_guard lock(m_errorMutex);
        return m_errorCode;
    }

    void SetLogCallback(std::function<void(const std::string &)> callback) override
    {
        std::lock_guard lock(m_logMutex);
        m_log = std::move(callback);
    }

    // n below 1 still runs one worker. Clearing the control and m_next lets a later run start from
    // the first task again, skipping those already marked ran.
    bool StartTask(int n) override
    {
        if (Busy())
            return false;
        if (m_coordinator.joinable()) {
            // The previous run has ended; collect its thread (or let it go when a listener
            // starts the next run from the final report, on that very thread).
            if (m_coordinator.get_id() == std::this_thread::get_id())
                m_coordinator.detach();
            else
                m_coordinator.join();
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return SetError("There is no task to convert", EINVAL), false;
        }
        m_control.Reset();
        m_next.store(0);
        m_working.store(true);
        const int workers = std::max(1, n);
        m_coordinator = std::thread([this, workers] { Coordinate(workers); });
        return true;
    }

    bool IsWorking() const override { return m_working.load(); }
    void Pause() override { m_control.Pause(); }
    void Resume() override { m_control.Resume(); }

    // Without wait only the stop is requested; jobs and workers see it through m_control and end
    // on their own.
    void Stop(bool wait) override
    {
        m_control.RequestStop();
        if (!wait || !m_coordinator.joinable())
            return;
        // A listener may call Stop from a report on one of our own threads: never wait there.
        if (OnWorkerThread())
            return;
        m_coordinator.join();
    }

    // Applies at once to the workers running now. Work reads the stored level, so workers of later
    // runs start with it too.
    void SetThreadPriority(ThreadPriority priority) override
    {
        std::lock_guard lock(m_threadMutex);
        m_priority = priority;
        for (pid_t tid : m_workerTids)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority)); // may fail
    }

    void SetPreviewBitmap(bool on) override { m_preview.store(on); }

    std::vector<std::string> CommandLine(int taskIndex) const override
    {
        std::lock_guard lock(m_mutex);
        if (taskIndex < 0 || taskIndex >= int(m_tasks.size()) || !m_tasks[taskIndex].hasOutput)
            return {};
        const EngineTask &t = m_tasks[taskIndex];
        return conv::CommandLineFor(t.inputs, t.output, t.plan);
    }

    PlanSummary TaskPlan(int taskIndex) const override
    {
        std::lock_guard lock(m_mutex);
        if (taskIndex < 0 || taskIndex >= int(m_tasks.size()) || !m_tasks[taskIndex].hasOutput)
            return {};
        const conv::Plan &p = m_tasks[taskIndex].plan;
        // An encoder name is reported only for a stream that is encoded; an absent or copied
        // stream gives an empty name.
        return { p.video && !p.videoCopy ? p.videoEncoder : std::string(),
                 p.audio && !p.audioCopy ? p.audioEncoder : std::string(),
                 p.notes };
    }

    std::string CommandLineCaveat(int taskIndex) const override
    {
        std::vector<conv::SourceInfo> inputs;
        conv::Plan plan;
        {
            std::lock_guard lock(m_mutex);
            if (taskIndex < 0 || taskIndex >= int(m_tasks.size()) || !m_tasks[taskIndex].hasOutput)
                return {};
            // Copied so that the lock is released before the files are read.
            inputs = m_tasks[taskIndex].inputs;
            plan = m_tasks[taskIndex].plan;
        }
        return conv::CommandLineCaveat(inputs, plan); // reads the files: not under the lock
    }

private:
    // Also records EBUSY as the last error, so every refused call explains itself through
    // LastError.
    bool Busy()
    {
        if (!m_working.load())
            return false;
        SetError("The converter is working", EBUSY);
        return true;
    }
    // Records EINVAL when the index is out of range.
    bool ValidIndex(int i)
    {
        std::lock_guard lock(m_mutex);
        if (i >= 0 && i < int(m_tasks.size()))
            return true;
        SetError("No engine task " + std::to_string(i), EINVAL);
        return false;
    }
    void SetError(const std::string &text, int code)
    {
        std::lock_guard lock(m_errorMutex);
        m_error = text;
        m_errorCode = code;
    }
    void ClearError() { SetError({}, 0); }

    // Calls to the callback are serialised by m_logMutex, so workers never run it at the same
    // time. Without a callback the text goes to stderr.
    void Log(const std::string &text)
    {
        std::lock_guard lock(m_logMutex);
        if (m_log)
            m_log(text);
        else
            std::fprintf(stderr, "Trelvane engine: %s\n", text.c_str());
    }

    // An output file that was created but never written is ours to remove again.
    static void DropUnusedOutput(EngineTask &t)
    {
        if (t.fd < 0)
            return;
        struct stat st
        {
        };
        // A file that has any bytes in it is only closed, never removed; when fstat fails nothing
        // is removed either.
        if (::fstat(t.fd, &st) == 0 && st.st_size == 0)
            RemoveOwnFile(t.output.OutputFile, t.device, t.inode);
        ::close(t.fd);
        t.fd = -1;
    }

    // True on the coordinator thread or on one of the current run's workers, the threads that
    // deliver reports to the listener.
    bool OnWorkerThread()
    {
        std::lock_guard lock(m_threadMutex);
        if (m_coordinator.joinable() && m_coordinator.get_id() == std::this_thread::get_id())
            return true;
        for (auto id : m_workerIds)
            if (id == std::this_thread::get_id())
                return true;
        return false;
    }

    // Runs on the coordinator thread: it starts the workers, waits for all of them, releases
    // untouched outputs and then sends the final report with taskIndex -1.
    void Coordinate(int workers)
    {
        {
            std::lock_guard lock(m_threadMutex);
            m_workerIds.clear();
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this] { Work(); });
        {
            // The ids are registered after the threads have started, so OnWorkerThread recognises
            // workers from this point on.
            std::lock_guard lock(m_threadMutex);
            for (auto &t : threads)
                m_workerIds.push_back(t.get_id());
        }
        for (auto &t : threads)
            t.join();
        {
            std::lock_guard lock(m_threadMutex);
            m_workerIds.clear();
        }
        // Tasks that never started (the run was stopped) give their reserved names back now,
        // not at the next run.
        {
            std::lock_guard lock(m_mutex);
            for (EngineTask &t : m_tasks)
                if (!t.ran)
                    DropUnusedOutput(t);
        }
        // Every task's report has been delivered: the final one goes last.
        m_working.store(false);
        if (ConverterListener *l = m_listener.load()) {
            TerminateReport r;
            r.taskIndex = -1;
            // A run counts as finished only when no stop was requested, whatever single tasks
            // reported.
            r.finished = !m_control.StopRequested();
            l->OnTerminate(r);
        }
    }

    void Work()
    {
        // Registered so SetThreadPriority can reach this thread while it runs; Normal keeps the
        // nice value the thread started with.
        const pid_t tid = ThreadId();
        {
            std::lock_guard lock(m_threadMutex);
            m_workerTids.push_back(tid);
            if (m_priority != ThreadPriority::Normal)
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(m_priority));
        }
        for (;;) {
            // Checked between tasks only: a stop during a task reaches the job through m_control.
            if (m_control.StopRequested())
                break;
            // fetch_add hands each index to exactly one worker. With two workers and three tasks,
            // one takes 0 and the other 1, whichever finishes first takes 2, and the next call
            // returns 3, which ends that worker.
            const int index = m_next.fetch_add(1);
            EngineTask task;
            {
                std::lock_guard lock(m_mutex);
                if (index >= int(m_tasks.size()))
                    break;
                EngineTask &t = m_tasks[index];
                // The index is used up even so; the loop fetches the next one.
                if (t.ran)
                    continue; // converted in an earlier run
                t.ran = true;
                task.inputs = t.inputs;
                task.hasOutput = t.hasOutput;
                task.output = t.output;
                task.plan = t.plan;
                task.fd = t.fd;
                task.device = t.device;
                task.inode = t.inode;
                t.fd = -1; // the job owns it now
            }
            // Runs outside m_mutex, so other workers and the owner's calls are not held up by a
            // conversion.
            RunOne(index, task);
        }
        std::lock_guard lock(m_threadMutex);
        std::erase(m_workerTids, tid);
    }

    // Runs one task and always ends with an OnTerminate report for its index, whether the job
    // finished, stopped or failed.
    void RunOne(int index, EngineTask &task)
    {
        TerminateReport report;
        report.taskIndex = index;
        // Also reached when a stopped run gave this task's file back in Coordinate before the task
        // had started.
        if (!task.hasOutput || task.fd < 0) {
            report.failed = true;
            report.errorText = "The task has no output file";
        } else {
            ConverterListener *listener = m_listener.load();
            // The plan's substitutions and adjustments are logged and reported before the job
            // starts.
            for (const std::string &note : task.plan.notes) {
                Log(task.output.OutputFile + ": " + note);
                if (listener)
                    listener->OnNote(index, note);
            }
            conv::JobCallbacks cb;
            const std::string output = task.output.OutputFile;
            cb.log = [this, listener, index, output](const std::string &s) {
                Log(output + ": " + s);
                if (listener)
                    listener->OnNote(index, s);
            };
            // Progress, preview and hook callbacks are set only when a listener exists; the job
            // receives them empty otherwise.
            if (listener) {
                cb.progress = [listener, index](int64_t cur, int64_t total) {
                    ProgressReport p;
                    p.taskIndex = index;
                    p.currentTime = cur;
                    p.totalTime = total;
                    listener->OnProgress(p);
                };
                cb.previewWanted = [this] { return m_preview.load(); };
                cb.preview
                    = [listener, index](const Bitmap &b) { listener->OnPreviewBitmap(index, b); };
                // Only tasks whose output options turn the hook on get a hook callback; the user
                // tag goes with each call.
                if (task.output.HookOn) {
                    const int tag = task.output.UserTag;
                    cb.hook = [this, listener, index, tag](Bitmap &b, int64_t pts) {
                        std::lock_guard lock(m_hookMutex); // one frame at a time
                        listener->OnCustomHook(index, tag, b, pts);
                    };
                }
            }
            conv::JobReport job;
            JobResult result
                = conv::RunJob(task.inputs, task.output, task.plan, task.fd, m_control, cb, job);
            // A finished job is kept; a stopped one is kept only when the job says its partial
            // output is usable; a failed job's output is always removed.
            bool keep = result == JobResult::Finished
                || (result == JobResult::Stopped && job.outputKept);
            // A failed fsync turns a finished task into a failure; EINVAL, which fsync gives for
            // files that cannot be synchronised, does not count as a write error.
            if (keep && ::fsync(task.fd) != 0 && errno != EINVAL) {
                const std::string why = std::string("Writing the output failed: ")
                    + std::strerror(errno);
                keep = false;
                if (result == JobResult::Finished) {
                    result = JobResult::Failed;
                    job.error = why;
                }
            }
            ::close(task.fd);
            task.fd = -1;
            // A name that no longer leads to our file (another program put its own there)
            // holds nothing of ours to keep or to remove.
            if (keep && !IsOwnFile(task.output.OutputFile, task.device, task.inode)) {
                keep = false;
                if (result == JobResult::Finished) {
                    result = JobResult::Failed;
                    job.error = "The output file was replaced by another file while converting";
                }
            }
            // The one place that removes outputs, and only the file this task created.
            if (!keep)
                RemoveOwnFile(task.output.OutputFile, task.device, task.inode);
            // At most one of finished and failed is set; a stopped task has neither.
            report.finished = result == JobResult::Finished;
            report.failed = result == JobResult::Failed;
            // True only for a stopped task whose partial file survived the fsync and identity
            // checks.
            report.outputKept = result == JobResult::Stopped && keep;
            report.damagedFrames = job.damagedFrames;
            report.libraryMessages = job.libraryMessages;
            report.outputUs = job.outputUs;
            // What the plan expected, so the listener can compare it with outputUs.
            report.expectedUs = task.plan.totalUs;
            if (report.finished) {
                report.warning = conv::FinishedWarning(job, task.plan);
            }
            // A stopped task always reports "Stopped", even when the job recorded an error.
            report.errorText = result == JobResult::Stopped ? "Stopped" : job.error;
            if (job.damagedFrames > 0)
                Log(task.output.OutputFile + ": " + std::to_string(job.damagedFrames)
                    + " damaged frames skipped");
            if (report.failed)
                Log(task.output.OutputFile + ": " + job.error);
            else if (report.outputKept)
                Log(task.output.OutputFile + ": stopped; the part converted so far was kept");
        }
        // Read again here because the task may have failed before any listener was loaded above.
        if (ConverterListener *l = m_listener.load())
            l->OnTerminate(report);
    }

    // Held only for short copies and updates, never while a file is probed or a job runs.
    mutable std::mutex m_mutex; // guards m_tasks
    std::vector<EngineTask> m_tasks;

    mutable std::mutex m_errorMutex; // guards m_error, m_errorCode
    std::string m_error;
    int m_errorCode = 0;

    std::mutex m_logMutex; // guards m_log
    std::function<void(const std::string &)> m_log;

    // Separate from m_mutex, so priority changes and thread checks never wait on task access.
    std::mutex m_threadMutex; // guards m_workerTids, m_workerIds, m_priority
    std::vector<pid_t> m_workerTids;
    std::vector<std::thread::id> m_workerIds;
    ThreadPriority m_priority = ThreadPriority::Normal;

    std::mutex m_hookMutex; // held around each frame hook call

    // Read on the worker threads for every report, so it can change while a run is going.
    std::atomic<ConverterListener *> m_listener { nullptr }; // set by the owner's thread
    std::atomic<bool> m_preview { false };
    std::atomic<bool> m_working { false };
    // The next task index to hand out, shared by all workers of a run.
    std::atomic<int> m_next { 0 };
    conv::RunControl m_control;
    // A finished run leaves it joinable until the next StartTask or Stop collects it.
    std::thread m_coordinator; // started and joined by the owner's thread only
};

} // namespace

namespace detail {

std::unique_ptr<TFFmpegVCL> MakeConverter()
{
    return std::make_unique<Converter>();
}

} // namespace detail
} // namespace trelvane
