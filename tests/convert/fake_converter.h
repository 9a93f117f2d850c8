// A TFFmpegVCL that converts nothing: it keeps the tasks it is given and writes down the
// calls that steer a run, so the progress dialog can be driven without the engine.
#pragma once

#include "trelvane/converter.h"

#include <QStringList>

#include <functional>

#include <vector>

// Tasks live in tasks and are addressed by their index there. Each call that steers a run appends
// one text line to calls, in the order made (for example StartTask 2, then Pause, then Stop wait).
// Tests set working and startResult to choose what ClearTasks, IsWorking and StartTask report.
class FakeConverter : public trelvane::TFFmpegVCL
{
public:
    void SetListener(trelvane::ConverterListener *l) override { listener = l; }
    // Returns the new task's position in tasks, so the first task is 0 and the next is 1. The
    // input options are dropped.
    int AddTask(const std::string &input, const trelvane::TInputOptions &) override
    {
        tasks.push_back({ input, {} });
        return int(tasks.size()) - 1;
    }
    // Extra inputs are not kept, and 0 comes back whatever task is named.
    int AddInputFile(int, const std::string &, const trelvane::TInputOptions &) override
    {
        return 0;
    }
    bool SetOutputFile(int i, const std::string &file, const trelvane::TOutputOptions &o) override
    {
        // The whole record is copied first and OutputFile is then overwritten, so the stored
        // options always name the file passed here. i is used without a range check.
        tasks[i].out = o;
        tasks[i].out.OutputFile = file;
        return true;
    }
    // Erasing shifts every later task down one index.
    void RemoveTask(int i) override { tasks.erase(tasks.begin() + i); }
    bool ClearTasks() override
    {
        // While working is set the list is left intact and false is returned.
        if (working)
            return false;
        tasks.clear();
        return true;
    }
    int TaskCount() const override { return int(tasks.size()); }
    trelvane::TOutputOptions GetOutputOptions(int i, int) const override
    {
        // An index outside tasks yields a default record, and the second argument is ignored.
        return i >= 0 && i < int(tasks.size()) ? tasks[i].out : trelvane::TOutputOptions {};
    }
    std::string LastError() const override { return {}; }
    int LastErrorCode() const override { return 0; }
    void SetLogCallback(std::function<void(const std::string &)>) override { }
    bool StartTask(int n) override
    {
        calls << QString("StartTask %1").arg(n);
        return startResult;
    }
    bool IsWorking() const override { return working; }
    void Pause() override { calls << "Pause"; }
    void Resume() override { calls << "Resume"; }
    void Stop(bool wait) override { calls << (wait ? "Stop wait" : "Stop nowait"); }
    void SetThreadPriority(trelvane::ThreadPriority p) override
    {
        // The priority is recorded as its integer value.
        calls << QString("ThreadPriority %1").arg(int(p));
    }
    void SetPreviewBitmap(bool on) override { preview = on; }
    std::vector<std::string> CommandLine(int) const override { return {}; }

    struct Task
    {
        std::string input;
        trelvane::TOutputOptions out;
    };
    std::vector<Task> tasks;
    trelvane::ConverterListener *listener = nullptr;
    QStringList calls;
    bool preview = false;
    bool working = false;
    bool startResult = true;
};
