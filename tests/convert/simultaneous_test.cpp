// How many conversions a run starts at once: the Automatic rule by encoders and cores, the
// stored preference turned into a count, and the encoder taken from the engine's plan.
#include "convert/simultaneous.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Simultaneous;

namespace {

using Encoders = std::vector<std::string>;

TEST(SimultaneousRule, AutomaticByEncodersAndCores)
{
    struct
    {
        const char *what;
        Encoders encoders;
        int cores;
        int expected;
    } cases[] = {
        { "phone batch (MPEG-4, H.263) on 2 cores", { "mpeg4", "h263", "mpeg4", "h263" }, 2, 2 },
        { "WMV and FLV on 8 cores", { "wmv2", "flv", "wmv2", "wmv1", "flv", "wmv2", "wmv2", "flv",
                                      "msmpeg4" }, 8, 8 },
        { "audio only on 4 cores", { "", "", "", "" }, 4, 4 },
        { "x264 on 2 cores", { "libx264", "libx264", "libx264" }, 2, kThreadedEncoderTasks },
        { "x264 on 16 cores", { "libx264", "libx264", "libx264" }, 16, kThreadedEncoderTasks },
        { "one x264 among MPEG-4 files", { "mpeg4", "mpeg4", "libx264", "mpeg4" }, 8,
          kThreadedEncoderTasks },
        { "x265 and VP9", { "libx265", "libvpx-vp9" }, 4, kThreadedEncoderTasks },
        { "VP8", { "libvpx", "libvpx" }, 4, kThreadedEncoderTasks },
        { "a hardware encoder", { "h264_vaapi", "h264_vaapi", "h264_vaapi" }, 4,
          kThreadedEncoderTasks },
        { "one core: always one", { "mpeg4", "mpeg4" }, 1, 1 },
        { "one core with x264", { "libx264", "libx264" }, 1, 1 },
        { "never more than the files", { "mpeg4", "h263" }, 8, 2 },
        { "a single file", { "mpeg4" }, 8, 1 },
        { "no files yet", {}, 4, 1 },
        { "a core count that makes no sense", { "mpeg4", "mpeg4" }, 0, 1 },
        { "negative core count", { "mpeg4", "mpeg4" }, -3, 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AutomaticCount(c.encoders, c.cores), c.expected) << c.what;
}

TEST(SimultaneousRule, StoredPreferenceToCount)
{
    const Encoders phone(6, "mpeg4");
    const Encoders h264(6, "libx264");
    struct
    {
        int stored;
        const Encoders *encoders;
        int cores;
        int expected;
    } cases[] = {
        { 1, &phone, 4, 1 },          // the default: one at a time, as always
        { 2, &phone, 4, 2 },
        { 2, &h264, 4, 2 },           // a number chosen by hand is used as it is
        { 4, &h264, 4, 4 },
        { 8, &phone, 4, 4 },          // more than the cores (a file from a bigger machine)
        { 64, &phone, 2, 2 },
        { -1, &phone, 4, 1 },
        { kAutomatic, &phone, 4, 4 },
        { kAutomatic, &h264, 4, kThreadedEncoderTasks },
        { kAutomatic, &phone, 1, 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveCount(c.stored, *c.encoders, c.cores), c.expected)
            << c.stored << " on " << c.cores << " cores";
}

// The encoder of each engine task comes from the engine's plan (not from its printed command):
// an MP4 task plans x264, a 3GP task MPEG-4, an MP3 task none, a copying task none; the run's
// Automatic count follows.
TEST(SimultaneousRule, EncoderFromTheEnginePlan)
{
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
    std::unique_ptr<trelvane::TFFmpegVCL> engine = EngineHost::Get()->CreateConverter();
    ASSERT_TRUE(engine);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = fixtures::MakeClip(dir.path(), "clip.avi", "160x120", 0.4, 2);

    struct
    {
        const char *output;
        const char *videoCodec;
        std::string encoder;
    } cases[] = {
        { "a.mp4", "", "libx264" },
        { "b.3gp", "", "mpeg4" },
        { "c.mp4", "h264", "libx264" },
        { "d.mp3", "", "" },
        { "e.mkv", "copy", "" },
    };
    Encoders encoders;
    for (const auto &c : cases) {
        trelvane::TInputOptions in;
        const int task = engine->AddTask(clip.toStdString(), in);
        ASSERT_GE(task, 0) << engine->LastError();
        trelvane::TOutputOptions o;
        o.VideoCodec = c.videoCodec;
        if (std::string(c.videoCodec) == "copy")
            o.AudioCodec = "copy";
        ASSERT_TRUE(engine->SetOutputFile(task, dir.filePath(c.output).toStdString(), o))
            << engine->LastError();
        EXPECT_EQ(engine->TaskPlan(task).videoEncoder, c.encoder) << c.output;
        encoders.push_back(engine->TaskPlan(task).videoEncoder);
    }
    EXPECT_EQ(AutomaticCount(encoders, 8), kThreadedEncoderTasks);
    encoders.erase(encoders.begin(), encoders.begin() + 1);
    encoders.erase(encoders.begin() + 1);
    EXPECT_EQ(AutomaticCount(encoders, 8), 3); // MPEG-4 and sound only: a file per core
    EXPECT_TRUE(engine->TaskPlan(99).videoEncoder.empty());
    engine->ClearTasks();
}

TEST(SimultaneousRule, ThreadingEncoders)
{
    for (const char *e : { "libx264", "libx265", "libvpx", "libvpx-vp9", "libaom-av1",
                           "libsvtav1", "h264_nvenc", "hevc_vaapi" })
        EXPECT_TRUE(ThreadsItself(e)) << e;
    // The profiles' names of those encoders count too.
    for (const char *e : { "x264", "h264", "hevc", "vp9", "av1" })
        EXPECT_TRUE(ThreadsItself(e)) << e;
    for (const char *e : { "mpeg4", "h263", "h263p", "wmv1", "wmv2", "flv", "msmpeg4", "mjpeg",
                           "mpeg2video", "libxvid", "", "_vaapi", "libx2640" })
        EXPECT_FALSE(ThreadsItself(e)) << e;
}

TEST(SimultaneousRule, ItemsAndCores)
{
    EXPECT_EQ(Items(2), QStringList({ "Automatic", "1", "2" }));
    EXPECT_EQ(Items(0), QStringList({ "Automatic", "1" }));
    EXPECT_EQ(Items(1000).size(), kMaxTasks + 1);
    EXPECT_GE(CoreCount(), 1);
}

} // namespace
