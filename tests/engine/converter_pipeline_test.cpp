// One conversion runs in stages on threads of their own (decoding; the frame hook and the
// filters; encoding and muxing). These tests check what that must never change: every frame
// reaches the hook once, in order, on one thread, one at a time; none is lost or doubled on
// the way out; a pause holds the hook; a stop ends every stage even while the hook is slow;
// and the pictures are the same as the ffmpeg tool's for the same work.
#include "converter_support.h"

#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace convtest;

namespace {

// Each picture the hook sees is painted one flat grey, a step lighter than the one before, so
// the output says which hooked frame each of its frames came from. Lossy coding moves a grey
// by less than half a step.
constexpr int kGreyStep = 8, kGreyTolerance = 3;
int GreyOf(int index)
{
    return 16 + kGreyStep * (index % 28);
}

class StageListener : public RecordingListener
{
public:
    void OnCustomHook(int taskIndex, int userTag, Bitmap &frame, int64_t pts) override
    {
        const int inside = ++m_inside;
        int index;
        {
            std::lock_guard lock(m_hookMutex);
            index = static_cast<int>(pts_.size());
            pts_.push_back(pts);
            threads.insert(std::this_thread::get_id());
            maxInside = std::max(maxInside, inside);
        }
        if (paint)
            std::fill(
                frame.pixels.begin(), frame.pixels.end(), static_cast<uint8_t>(GreyOf(index)));
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay); // a heavy effect
        if (onFrame)
            onFrame(index);
        --m_inside;
        RecordingListener::OnCustomHook(taskIndex, userTag, frame, pts);
    }
    int HookCalls()
    {
        std::lock_guard lock(m_hookMutex);
        return static_cast<int>(pts_.size());
    }
    std::vector<int64_t> Pts()
    {
        std::lock_guard lock(m_hookMutex);
        return pts_;
    }

    bool paint = true;
    std::chrono::milliseconds delay { 0 };
    std::function<void(int index)> onFrame; // called on the hook's thread
    std::set<std::thread::id> threads;
    int maxInside = 0;

private:
    std::mutex m_hookMutex; // guards pts_, threads, maxInside
    std::vector<int64_t> pts_;
    std::atomic<int> m_inside { 0 };
};

// The centre grey of every frame of the file's picture, in order.
std::vector<int> OutputGreys(const QString &file)
{
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin",
              "-loglevel",
              "error",
              "-i",
              file,
              "-map",
              "0:v",
              "-vf",
              "scale=8:8",
              "-pix_fmt",
              "gray",
              "-f",
              "rawvideo",
              "-" });
    p.waitForFinished(120000);
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<int> greys;
    for (qsizetype at = 0; at + 64 <= raw.size(); at += 64)
        greys.push_back(static_cast<uint8_t>(raw[at + 36]));
    return greys;
}

// Checks that the output holds the hooked frames 0..n-1 once each, in order.
void ExpectEveryHookedFrameOnceInOrder(const QString &file, int hooked)
{
    const std::vector<int> greys = OutputGreys(file);
    ASSERT_EQ(static_cast<int>(greys.size()), hooked) << "frames lost or doubled";
    EXPECT_EQ(VideoCount(file, "frames"), hooked);
    for (int i = 0; i < hooked; ++i)
        ASSERT_LE(std::abs(greys[i] - GreyOf(i)), kGreyTolerance)
            << "frame " << i << " is not hooked frame " << i;
}

class ConverterPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

struct HookCase
{
    const char *name;
    int channels; // sound beside the picture: its frames pass the same stage
    int delayMs; // a hook slower than decoding and encoding
    const char *output;
};

class ConverterHookOrderTest : public ConverterPipelineTest,
                               public ::testing::WithParamInterface<HookCase>
{
};

TEST_P(ConverterHookOrderTest, EveryFrameReachesTheHookOnceInOrderOnOneThread)
{
    const HookCase c = GetParam();
    // 50 frames at 25 fps.
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 2.0, c.channels);
    TOutputOptions o = Out(Path(QString("out_") + c.name + c.output));
    o.HookOn = true;
    o.FrameSizeText = "160x120";
    o.VideoBitrate = 2000000;
    StageListener l;
    l.delay = std::chrono::milliseconds(c.delayMs);
    RunResult r = ConvertOne(src, o, l);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    ExpectWellOrdered(l, 1);

    const std::vector<int64_t> pts = l.Pts();
    ASSERT_EQ(pts.size(), 50u);
    for (size_t i = 1; i < pts.size(); ++i)
        ASSERT_GT(pts[i], pts[i - 1]) << "hook frame " << i << " out of order";
    EXPECT_EQ(l.threads.size(), 1u) << "the hook ran on more than one thread";
    EXPECT_EQ(l.maxInside, 1) << "two frames were in the hook at once";
    ExpectEveryHookedFrameOnceInOrder(QString::fromStdString(o.OutputFile), 50);
    if (c.channels > 0)
        EXPECT_NEAR(
            fixtures::DurationSeconds(fixtures::Probe(QString::fromStdString(o.OutputFile))),
            2.0,
            0.15);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         ConverterHookOrderTest,
                         ::testing::Values(HookCase { "picture_only", 0, 0, ".mp4" },
                                           HookCase { "with_sound", 2, 0, ".mp4" },
                                           HookCase { "slow_hook", 2, 15, ".mkv" }),
                         [](const auto &info) { return std::string(info.param.name); });

// A pause asked for from inside the hook holds the stage: no further frame reaches the hook
// until the resume, and then the rest of the frames come, none lost.
TEST_F(ConverterPipelineTest, PauseHoldsTheHookAndResumeLosesNothing)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 2.0, 2);
    auto conv = detail::MakeConverter();
    StageListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("paused.mp4"));
    o.HookOn = true;
    o.VideoBitrate = 2000000;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    l.onFrame = [&](int index) {
        if (index == 9)
            conv->Pause();
    };
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFor([&](const auto &e) { return e.kind == RecordingListener::Event::Hook; }));
    ASSERT_TRUE(l.WaitFor([&](const auto &) { return l.HookCalls() >= 10; }));
    EXPECT_FALSE(l.WaitFinal(std::chrono::seconds(1)));
    EXPECT_EQ(l.HookCalls(), 10) << "the hook went on during the pause";
    EXPECT_TRUE(conv->IsWorking());
    conv->Resume();
    ASSERT_TRUE(l.WaitFinal());
    conv->Stop(true);
    ASSERT_TRUE(l.Terminations().front().finished) << l.Terminations().front().errorText;
    EXPECT_EQ(l.HookCalls(), 50);
    ExpectEveryHookedFrameOnceInOrder(QString::fromStdString(o.OutputFile), 50);
}

// A stop while a slow hook holds the pictures back ends every stage; the partial output is
// kept and readable and holds no frame the hook did not see.
TEST_F(ConverterPipelineTest, StopWithASlowHookEndsEveryStageAndKeepsWhatWasConverted)
{
    // 250 frames at 50 ms each: far longer than the test waits.
    QString src = fixtures::MakeClip(dir.path(), "long.mp4", "320x240", 5.0, 2, 50);
    auto conv = detail::MakeConverter();
    StageListener l;
    l.delay = std::chrono::milliseconds(50);
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("stopped.mkv"));
    o.HookOn = true;
    o.VideoBitrate = 2000000;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFor([&](const auto &) { return l.HookCalls() >= 8; }));
    conv->Stop(true);
    EXPECT_FALSE(conv->IsWorking());
    ASSERT_TRUE(l.WaitFinal(std::chrono::seconds(30)));
    const int hooked = l.HookCalls();
    EXPECT_LT(hooked, 250);
    auto ends = l.Terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_FALSE(ends[0].failed);
    ASSERT_TRUE(ends[0].outputKept);
    const QString out = QString::fromStdString(o.OutputFile);
    EXPECT_FALSE(fixtures::Probe(out).isEmpty());
    const std::vector<int> greys = OutputGreys(out);
    ASSERT_FALSE(greys.empty());
    EXPECT_LE(static_cast<int>(greys.size()), hooked);
    for (size_t i = 0; i < greys.size(); ++i)
        ASSERT_LE(std::abs(greys[i] - GreyOf(static_cast<int>(i))), kGreyTolerance)
            << "frame " << i;
    EXPECT_EQ(l.HookCalls(), hooked) << "the hook ran after the stop returned";
}

// A failure at the end of the line (the output cannot grow) reaches every stage before it: the
// run ends with a failure in words, even while the hook stage is full, and removes the output.
TEST_F(ConverterPipelineTest, FailureWhileWritingEndsEveryStageAndRemovesTheOutput)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 4.0, 2);
    auto conv = detail::MakeConverter();
    StageListener l;
    l.delay = std::chrono::milliseconds(5);
    l.paint = false; // flat pictures would fit in the limit
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("full.avi")); // written as it goes (MKV holds a cluster back)
    o.HookOn = true;
    o.VideoBitrate = 4000000;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    // Files of this process may not grow past 64 KB while it runs: writes fail with EFBIG.
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(conv->StartTask(1));
    const bool ended = l.WaitFinal(std::chrono::seconds(120));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended) << "the run did not end after the write failure";
    conv->Stop(true);
    auto ends = l.Terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].failed);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_FALSE(ends[0].errorText.empty());
    EXPECT_LT(l.HookCalls(), 100) << "the hook went on to the end after the failure";
    EXPECT_TRUE(conv->ClearTasks());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(o.OutputFile))) << "failed output kept";
}

struct SameWorkCase
{
    const char *name;
    const char *codec;
    const char *size;
    const char *rate;
    const char *output;
};

class ConverterSameWorkTest : public ConverterPipelineTest,
                              public ::testing::WithParamInterface<SameWorkCase>
{
};

// The stages change where the work runs, never what it is: the ffmpeg tool given the task's
// own command line makes the very same pictures, and as many.
TEST_P(ConverterSameWorkTest, PicturesAreTheSameAsTheFfmpegTools)
{
    const SameWorkCase c = GetParam();
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "640x360", 2.0, 2, 30);
    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path(QString("ours") + c.output));
    o.VideoCodec = c.codec;
    o.FrameSizeText = c.size;
    o.FrameRateText = c.rate;
    o.VideoBitrate = 400000;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    QStringList args;
    for (const auto &a : conv->CommandLine(0))
        args << QString::fromStdString(a);
    args.last() = Path(QString("theirs") + c.output);
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", args, nullptr, &err), 0) << err.toStdString();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    conv->Stop(true);
    ASSERT_TRUE(l.Terminations().front().finished) << l.Terminations().front().errorText;

    auto md5s = [](const QString &file) {
        QString out;
        fixtures::Run(
            "ffmpeg",
            { "-nostdin", "-loglevel", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-" },
            &out);
        QStringList lines;
        for (const QString &line : out.split('\n'))
            if (!line.startsWith('#') && !line.trimmed().isEmpty())
                lines << line.section(',', -1).trimmed();
        return lines;
    };
    const QStringList ours = md5s(Path(QString("ours") + c.output));
    const QStringList theirs = md5s(Path(QString("theirs") + c.output));
    ASSERT_FALSE(ours.isEmpty());
    EXPECT_EQ(ours.size(), theirs.size()) << "frame count";
    EXPECT_EQ(ours, theirs) << "the decoded pictures differ";
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ConverterSameWorkTest,
    ::testing::Values(SameWorkCase { "mpeg4_3gp", "mpeg4", "320x240", "30", ".3gp" },
                      SameWorkCase { "wmv2_rate_changed", "wmv2", "320x240", "25", ".wmv" }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
