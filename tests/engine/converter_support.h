// Shared by the converter tests: a listener that records every report, and helpers that run
// one conversion and look at the result with the ffmpeg tools.
#pragma once

#include "internal.h"
#include "support/media_fixtures.h"
#include "trelvane/converter.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace convtest {

// The engine library keeps FFmpeg quiet; the tests link its code directly, so do the same.
inline const bool kQuietFfmpeg = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

using namespace trelvane;

class RecordingListener : public ConverterListener
{
public:
    struct Event
    {
        enum Kind { Progress, Preview, Hook, Terminate } kind;
        int taskIndex;
        ProgressReport progress;
        TerminateReport terminate;
    };

    void OnProgress(const ProgressReport &r) override
    {
        Push({ Event::Progress, r.taskIndex, r, {} });
    }
    void OnPreviewBitmap(int taskIndex, const Bitmap &b) override
    {
        {
            std::lock_guard lock(m_mutex);
            previewSizes.emplace_back(b.width, b.height);
        }
        Push({ Event::Preview, taskIndex, {}, {} });
    }
    void OnCustomHook(int taskIndex, int userTag, Bitmap &frame, int64_t) override
    {
        {
            std::lock_guard lock(m_mutex);
            hookTags.push_back(userTag);
        }
        if (hook)
            hook(frame);
        Push({ Event::Hook, taskIndex, {}, {} });
    }
    void OnTerminate(const TerminateReport &r) override
    {
        Push({ Event::Terminate, r.taskIndex, {}, r });
    }

    // Waits for the final report; false on timeout.
    bool WaitFinal(std::chrono::seconds timeout = std::chrono::seconds(90))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_final; });
    }
    bool WaitFor(const std::function<bool(const Event &)> &pred,
                 std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const Event &e : events)
                if (pred(e))
                    return true;
            return m_final;
        });
    }
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_mutex);
        return events;
    }
    std::vector<TerminateReport> Terminations()
    {
        std::vector<TerminateReport> out;
        for (const Event &e : Events())
            if (e.kind == Event::Terminate)
                out.push_back(e.terminate);
        return out;
    }
    int Count(Event::Kind kind)
    {
        int n = 0;
        for (const Event &e : Events())
            n += e.kind == kind;
        return n;
    }

    std::function<void(Bitmap &)> hook; // set before the run
    std::vector<std::pair<int, int>> previewSizes;
    std::vector<int> hookTags;
    std::vector<Event> events;

private:
    void Push(const Event &e)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_final)
                afterFinal = true;
            events.push_back(e);
            if (e.kind == Event::Terminate && e.taskIndex < 0)
                m_final = true;
        }
        m_cv.notify_all();
    }

public:
    bool afterFinal = false; // a report arrived after the final one

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_final = false;
};

// Checks what every run must satisfy: one report per task, the final one last, progress
// that never goes backwards and never beyond the total.
inline void ExpectWellOrdered(RecordingListener &l, int tasks)
{
    auto ev = l.Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_FALSE(l.afterFinal);
    const auto &last = ev.back();
    EXPECT_EQ(last.kind, RecordingListener::Event::Terminate);
    EXPECT_EQ(last.taskIndex, -1);
    std::vector<int> ends(tasks, 0);
    std::vector<int64_t> lastProgress(tasks, -1);
    for (size_t i = 0; i + 1 < ev.size(); ++i) {
        const auto &e = ev[i];
        ASSERT_GE(e.taskIndex, 0) << "final report before the end";
        ASSERT_LT(e.taskIndex, tasks);
        if (e.kind == RecordingListener::Event::Terminate)
            ++ends[e.taskIndex];
        if (e.kind == RecordingListener::Event::Progress) {
            EXPECT_EQ(ends[e.taskIndex], 0) << "progress after the task's end";
            EXPECT_GE(e.progress.currentTime, lastProgress[e.taskIndex]);
            if (e.progress.totalTime > 0)
                EXPECT_LE(e.progress.currentTime, e.progress.totalTime);
            lastProgress[e.taskIndex] = e.progress.currentTime;
        }
    }
    for (int i = 0; i < tasks; ++i)
        EXPECT_EQ(ends[i], 1) << "task " << i;
}

inline TOutputOptions Out(const QString &file)
{
    TOutputOptions o;
    o.OutputFile = file.toStdString();
    return o;
}

struct RunResult
{
    bool started = false;
    TerminateReport report;
};

// One task, one input, run to the end.
inline RunResult ConvertOne(const QString &input,
                            const TOutputOptions &o,
                            RecordingListener &l,
                            const TInputOptions &in = {},
                            std::string *log = nullptr)
{
    RunResult r;
    auto conv = detail::MakeConverter();
    conv->SetListener(&l);
    std::mutex logMutex;
    if (log)
        conv->SetLogCallback([&](const std::string &s) {
            std::lock_guard lock(logMutex);
            *log += s + "\n";
        });
    int t = conv->AddTask(input.toStdString(), in);
    EXPECT_EQ(t, 0) << conv->LastError();
    if (t < 0)
        return r;
    bool ok = conv->SetOutputFile(t, o.OutputFile, o);
    EXPECT_TRUE(ok) << conv->LastError();
    if (!ok)
        return r;
    r.started = conv->StartTask(1);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(l.WaitFinal());
    conv->Stop(true);
    auto ends = l.Terminations();
    if (!ends.empty())
        r.report = ends.front();
    return r;
}

// Decodes one frame at a time position to raw RGB24 with the ffmpeg tool.
inline QByteArray FrameRgb(const QString &file, double at = 0.5)
{
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin",
              "-loglevel",
              "error",
              "-ss",
              QString::number(at),
              "-i",
              file,
              "-frames:v",
              "1",
              "-f",
              "rawvideo",
              "-pix_fmt",
              "rgb24",
              "-" });
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

inline const uint8_t *Pixel(const QByteArray &rgb, int width, int x, int y)
{
    return reinterpret_cast<const uint8_t *>(rgb.constData()) + (y * width + x) * 3;
}

// ffprobe's count of the first video stream's "packets" (read) or "frames" (decoded, not
// guessed from the header).
inline int VideoCount(const QString &file, const QString &what)
{
    QString out;
    fixtures::Run("ffprobe",
                  { "-v", "error", "-select_streams", "v:0", "-count_" + what, "-show_entries",
                    "stream=nb_read_" + what, "-of", "csv=p=0", file },
                  &out);
    return out.trimmed().toInt();
}

// The loudest sample of the file's audio in dB (ffmpeg's volumedetect), -999 for silence.
inline double MaxVolume(const QString &file)
{
    QString out, err;
    fixtures::Run(
        "ffmpeg", { "-nostdin", "-i", file, "-af", "volumedetect", "-f", "null", "-" }, &out, &err);
    int at = err.indexOf("max_volume:");
    if (at < 0)
        return 1000;
    QString v = err.mid(at + 11).trimmed().section(' ', 0, 0);
    return v == "-inf" ? -999 : v.toDouble();
}

} // namespace convtest
