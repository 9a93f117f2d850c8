// The converter: a list of engine tasks (inputs -> one output) run on worker threads.
#pragma once

#include "trelvane/bitmap.h"
#include "trelvane/options.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvane {

enum class ThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

struct ProgressReport
{
    int taskIndex = -1;
    int64_t currentTime = 0; // microseconds of the output written so far
    int64_t totalTime = 0;   // microseconds the task will write
};

struct TerminateReport
{
    int taskIndex = -1; // -1: the final report, after every task's report
    bool finished = false; // ended normally
    bool failed = false;   // ended with an error
    std::string errorText;
    // A stopped task whose output was finished off (trailer and index written) and kept; it
    // holds what had been converted up to the stop. Always false for finished or failed tasks
    // (a failed task's output is removed).
    bool outputKept = false;
    // Packets or frames of the source that could not be decoded and were skipped.
    int damagedFrames = 0;
    // Error messages of the FFmpeg libraries about this task (mostly about damage in the
    // source). They never go to the terminal; this is their count.
    int libraryMessages = 0;
    // A finished task whose output the user should look at: frames were skipped, or it is
    // clearly shorter than the source announced (a source cut off). Empty otherwise.
    std::string warning {};
    // How long the output is and how long the source announced it would be (microseconds;
    // -1 / 0 when unknown).
    int64_t outputUs = -1;
    int64_t expectedUs = 0;
};

// Reports come on the engine's worker threads. The receiver queues them to its own thread;
// only OnCustomHook runs synchronously (the picture may be changed in place).
class ConverterListener
{
public:
    virtual ~ConverterListener() = default;
    virtual void OnProgress(const ProgressReport &) {}
    virtual void OnPreviewBitmap(int taskIndex, const Bitmap &) {}
    virtual void OnCustomHook(int taskIndex, int userTag, Bitmap &frame, int64_t pts) {}
    virtual void OnTerminate(const TerminateReport &) {}
    // A note about one task (an encoder substituted, a rate adjusted), sent when the task
    // starts; the same text also goes to the log callback.
    virtual void OnNote(int taskIndex, const std::string &text) {}
};

class TFFmpegVCL
{
public:
    virtual ~TFFmpegVCL() = default;

    virtual void SetListener(ConverterListener *listener) = 0;

    // New engine task with one input; returns its index or -1 (LastError() says why).
    virtual int AddTask(const std::string &inputFile, const TInputOptions &options) = 0;
    virtual int AddInputFile(int taskIndex, const std::string &inputFile,
                             const TInputOptions &options) = 0;
    // Creates the output file at once and never replaces an existing one.
    virtual bool SetOutputFile(int taskIndex, const std::string &outputFile,
                               const TOutputOptions &options) = 0;
    virtual void RemoveTask(int taskIndex) = 0;
    virtual bool ClearTasks() = 0; // false while working
    virtual int TaskCount() const = 0;
    virtual TOutputOptions GetOutputOptions(int taskIndex, int outputIndex = 0) const = 0;
    virtual std::string LastError() const = 0;
    // The errno-style code of the last failure: 0, EEXIST when SetOutputFile found the name
    // taken (the caller may take the next name), ENOENT/EACCES/... for other file errors,
    // EINVAL for bad arguments or media the engine cannot use.
    virtual int LastErrorCode() const = 0;
    // Receives the engine's notes (encoder substitutions, adjusted rates, damaged frames) from
    // any thread. Without a callback they go to stderr.
    virtual void SetLogCallback(std::function<void(const std::string &)> callback) = 0;

    // Starts the tasks, n at a time in order.
    virtual bool StartTask(int n = 1) = 0;
    virtual bool IsWorking() const = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Ends the run. The task under way writes its output's trailer and index with what it has
    // converted so far (the pictures its encoder still holds included), so the partial file
    // plays; its report says outputKept. Asking again while stopping changes nothing. A task stopped
    // before anything was written leaves no file. Tasks that never started give their
    // reserved (empty) output names back when the run ends.
    virtual void Stop(bool wait) = 0;
    virtual void SetThreadPriority(ThreadPriority priority) = 0;
    virtual void SetPreviewBitmap(bool on) = 0;

    // The same work as an ffmpeg command-line argument list (without the program name).
    virtual std::vector<std::string> CommandLine(int taskIndex) const = 0;

    // What the plan of a task with an output settled on: the FFmpeg encoders of its streams
    // (empty: the stream is not written or is copied) and the notes the task gives when it
    // starts. Empty for a task without an output.
    struct PlanSummary
    {
        std::string videoEncoder;
        std::string audioEncoder;
        std::vector<std::string> notes;
    };
    virtual PlanSummary TaskPlan(int taskIndex) const { return {}; }
    // Why that command would not do the same work for this task's source (its clock restarts
    // mid-file, for one), as one line; empty when nothing is known against it. Reads the source.
    virtual std::string CommandLineCaveat(int taskIndex) const
    {
        (void)taskIndex;
        return {};
    }
};

} // namespace trelvane
