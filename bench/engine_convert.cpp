// Drives the engine library for the conversion benchmark: one input, one output, options as
// name=value arguments in the command line's vocabulary. With --args it prints the equivalent
// ffmpeg argument list (one per line) instead of converting.
//
//   engine_convert <LibAV folder> <input> <output> [--args] [vcodec=.. acodec=.. s=WxH r=.. ar=..
//                  ac=.. ab=.. vb=.. vpre=.. f=..]
#include "engine_loader.h"
#include "trelvane/engine.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace trelvane;

namespace {

// Collects the end of a conversion: reports with a task index of 0 or more record that task's
// outcome, and the report with a negative index marks the whole run done and wakes Wait. The mutex
// guards both kinds of report.
class Waiter : public ConverterListener
{
public:
    void OnTerminate(const TerminateReport &r) override
    {
        std::lock_guard lock(m_mutex);
        if (r.taskIndex >= 0) {
            ok = r.finished;
            error = r.errorText;
        } else {
            done = true;
            m_cv.notify_all();
        }
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes Wait return at once when the final report came before it, and
        // ignores spurious wake-ups.
        m_cv.wait(lock, [this] { return done; });
    }
    bool ok = false;
    bool done = false;
    std::string error;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Maps one command-line name onto its output option; numeric values go through atoi, so
// "ab=128000" sets 128000 and "ab=x" sets 0. An unknown name returns false and main rejects the
// argument.
bool SetOption(TOutputOptions &o, const std::string &name, const std::string &value)
{
    if (name == "vcodec")
        o.VideoCodec = value;
    else if (name == "acodec")
        o.AudioCodec = value;
    else if (name == "s")
        o.FrameSizeText = value;
    else if (name == "r")
        o.FrameRateText = value;
    else if (name == "ar")
        o.AudioSampleRate = std::atoi(value.c_str());
    else if (name == "ac")
        o.AudioChannels = std::atoi(value.c_str());
    else if (name == "ab")
        o.AudioBitrate = std::atoi(value.c_str());
    else if (name == "vb")
        o.VideoBitrate = std::atoi(value.c_str());
    else if (name == "vpre")
        o.VideoPreset = value;
    else if (name == "f")
        o.FormatName = value;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <LibAV folder> <input> <output> [--args] [name=value ...]\n",
                     argv[0]);
        return 2;
    }
    bool printArgs = false;
    TOutputOptions o;
    o.OutputFile = argv[3];
    // Subtitles are always off, whatever the arguments say.
    o.SubtitleOff = true;
    // Options start after the three fixed arguments; each one must be --args or name=value.
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--args") {
            printArgs = true;
            continue;
        }
        auto eq = a.find('=');
        // Split at the first '=', so "s=640x480" gives name "s" and value "640x480"; an argument
        // without '=' counts as unknown.
        if (eq == std::string::npos || !SetOption(o, a.substr(0, eq), a.substr(eq + 1))) {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    static EngineLibrary library;
    if (!library.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    auto conv = library.engine()->CreateConverter();
    Waiter waiter;
    conv->SetListener(&waiter);
    // The input becomes the converter's only task, addressed as 0 by the calls below.
    if (conv->AddTask(argv[2], {}) < 0) {
        std::fprintf(stderr, "%s\n", conv->LastError().c_str());
        return 1;
    }
    if (!conv->SetOutputFile(0, o.OutputFile, o)) {
        std::fprintf(stderr, "%s\n", conv->LastError().c_str());
        return 1;
    }
    if (printArgs) {
        for (const std::string &a : conv->CommandLine(0))
            std::printf("%s\n", a.c_str());
        conv->ClearTasks(); // removes the still empty output again
        return 0;
    }
    if (!conv->StartTask(1))
        return 1;
    // Blocks until the listener reports that the run as a whole has ended, not merely the task.
    waiter.Wait();
    conv->Stop(true);
    if (!waiter.ok) {
        std::fprintf(stderr, "conversion failed: %s\n", waiter.error.c_str());
        return 1;
    }
    return 0;
}
