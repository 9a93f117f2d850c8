// Runs one engine task: demux -> decode -> frame hook -> filter graph -> encode -> mux, or a
// packet copy of one or several inputs written one after another.
#pragma once

#include "convert_plan.h"
#include "trelvane/bitmap.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace trelvane::conv {

// Pause and stop shared by every worker of a run.
class RunControl
{
public:
    void Pause()
    {
        std::lock_guard lock(m_mutex);
        m_paused = true;
    }
    void Resume()
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = false;
        }
        m_cv.notify_all();
    }
    // A stop also ends a pause: after it there is nothing left to hold.
    void RequestStop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = false;
            m_stop.store(true);
        }
        m_cv.notify_all();
    }
    // A new run: a pause asked for before the start still holds.
    void Reset()
    {
        m_stop.store(false);
    }
    bool StopRequested() const { return m_stop.load(); }
    // Blocks while paused; returns false when a stop was requested.
    bool WaitWhilePaused()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_paused || m_stop.load(); });
        return !m_stop.load();
    }

private:
    std::mutex m_mutex; // guards m_paused
    std::condition_variable m_cv;
    bool m_paused = false;
    std::atomic<bool> m_stop { false };
};

struct JobCallbacks
{
    // current and total output time in microseconds, about every 500 ms
    std::function<void(int64_t current, int64_t total)> progress;
    // whether preview pictures are wanted now (checked per frame, cheap)
    std::function<bool()> previewWanted;
    std::function<void(const Bitmap &)> preview;
    // the decoded source picture, changed in place; set only when the hook is on
    std::function<void(Bitmap &, int64_t ptsUs)> hook;
    std::function<void(const std::string &)> log;
};

enum class JobResult { Finished, Failed, Stopped };

struct JobReport
{
    std::string error; // why the job failed
    // Stopped: the output got its trailer and holds what was converted up to the stop. False
    // when nothing had been written yet or the output could not be finished.
    bool outputKept = false;
    int damagedFrames = 0; // packets or frames that failed to decode and were skipped
    int libraryMessages = 0; // error messages of the FFmpeg libraries about this job
    int64_t outputUs = -1; // length of what was written (transcoding only; -1: unknown)
    std::string readError; // why reading the source ended before its end; empty: it did not
    // Packets whose timestamps could not be believed (a damaged source) and were made to
    // follow on, and where the first of them went on the output (us).
    int timestampJumps = 0;
    int64_t jumpAtUs = -1;
};

// What the user should be told about an output that finished: frames of the source were
// skipped, its timestamps jumped, or the output is clearly shorter (a file cut off, a broken
// index) or longer than the sources announce. Empty when there is nothing to say.
std::string FinishedWarning(const JobReport &job, const Plan &plan);

// Why the ffmpeg command line printed for the same plan (CommandLineFor) would not make the
// same output from these inputs; empty when nothing is known against it. Reads the inputs'
// packets when their format may restart its clock (MPEG-TS, MPEG-PS): the job follows such
// a restart, the command line may make a longer output or fail after it.
std::string CommandLineCaveat(const std::vector<SourceInfo> &inputs, const Plan &plan);

// Writes into fd (the output file the task created); never opens the output by name.
JobResult RunJob(const std::vector<SourceInfo> &inputs,
                 const TOutputOptions &output,
                 const Plan &plan,
                 int fd,
                 RunControl &control,
                 const JobCallbacks &callbacks,
                 JobReport &report);

} // namespace trelvane::conv
