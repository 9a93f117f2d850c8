// How many conversions a run starts at once: the Automatic rule by encoders and cores, the
// stored preference turned into a count, and the encoder read from the engine's argument list.
#include "convert/simultaneous.h"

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

TEST(SimultaneousRule, EncoderFromTheEngineArguments)
{
    struct
    {
        Encoders args;
        std::string encoder;
    } cases[] = {
        { { "-i", "a.mp4", "-c:v", "mpeg4", "-c:a", "aac", "out.3gp" }, "mpeg4" },
        { { "-i", "a.mp4", "-vcodec", "libx264", "out.mp4" }, "libx264" },
        { { "-i", "a.mp4", "-vn", "-c:a", "libmp3lame", "out.mp3" }, "" },
        { { "-i", "a.mp4", "-i", "b.mp4", "-c:v", "copy", "-c:a", "copy", "j.mp4" }, "" },
        { { "-i", "a.mp4", "out.mp4" }, "" },
        { { "-c:v" }, "" }, // a name missing at the end
        { {}, "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoEncoderOf(c.args), c.encoder);
}

TEST(SimultaneousRule, ThreadingEncoders)
{
    for (const char *e : { "libx264", "libx265", "libvpx", "libvpx-vp9", "libaom-av1",
                           "libsvtav1", "h264_nvenc", "hevc_vaapi" })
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
