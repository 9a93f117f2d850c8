// The codec and container table against this FFmpeg build, and what the plan takes from it:
// the MPEG-4 level a phone checks and the typed crop margins, both read back with the ffmpeg
// tools from real converted files.
#include "convert_plan.h"
#include "converter_support.h"
#include "trelvane/codec_table.h"

#include <QJsonObject>

#include <string>

using namespace convtest;
namespace codecs = trelvane::codecs;

namespace {

// Every encoder the table makes a default of is in this build, with the media type its row
// says; every alias leads to a row; every container row names the muxer FFmpeg picks for a
// file of that name. A typo in the table shows here, not in a user's conversion.
TEST(CodecTable, RowsAgreeWithThisBuild)
{
    for (const codecs::EncoderRow &row : codecs::kEncoders) {
        SCOPED_TRACE(row.encoder);
        const AVCodec *c = avcodec_find_encoder_by_name(row.encoder);
        if (*row.defaultFor) {
            ASSERT_NE(c, nullptr) << "a default encoder missing from this build";
        }
        if (c) {
            EXPECT_EQ(c->type, row.video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
        }
    }
    for (const codecs::AliasRow &alias : codecs::kAliases) {
        SCOPED_TRACE(alias.name);
        EXPECT_NE(codecs::FindEncoder(alias.encoder), nullptr);
        EXPECT_EQ(codecs::FindEncoder(alias.name), codecs::FindEncoder(alias.encoder));
        EXPECT_TRUE(conv::EncoderKnown(alias.name, codecs::FindEncoder(alias.name)->video));
    }
    for (const codecs::ContainerRow &row : codecs::kContainers) {
        SCOPED_TRACE(row.extension);
        const std::string name = std::string("out") + (*row.fileSuffix ? row.fileSuffix : row.extension);
        const AVOutputFormat *f = av_guess_format(nullptr, name.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, row.muxer);
    }
    // Lookups ignore case and spaces, as the records carry names.
    EXPECT_STREQ(codecs::FindEncoder(" X264 ")->encoder, "libx264");
    EXPECT_STREQ(codecs::DefaultEncoder(".MP4", false)->encoder, "aac");
    EXPECT_EQ(codecs::DefaultEncoder(".mp3", true), nullptr);
}

// The plan reads the table: default encoders by extension, size steps, fixed sizes, the FLV
// rates and channel limits, without a word about names that only alias an encoder.
TEST(CodecTable, PlanFollowsTheTable)
{
    conv::SourceInfo src;
    src.file = "in.mkv";
    src.videoStream = 0;
    src.audioStream = 1;
    src.width = 320;
    src.height = 240;
    src.frameRate = { 25, 1 };
    src.sampleRate = 48000;
    src.channels = 6;
    src.durationUs = 1000000;
    struct Case
    {
        const char *file;
        const char *video, *audio;
        const char *size;
        const char *wantVideo, *wantAudio;
        int width, height, rate, channels;
    } cases[] = {
        { "a.mp4", "", "", "", "libx264", "aac", 320, 240, 48000, 6 },
        { "a.flv", "", "", "", "flv", "libmp3lame", 320, 240, 44100, 2 },
        { "a.3gp", "h263", "", "320x240", "h263", "aac", 352, 288, 48000, 6 },
        { "a.rm", "", "", "100x100", "rv10", "ac3", 96, 96, 48000, 6 },
        { "a.avi", "divx", "mp3", "", "mpeg4", "libmp3lame", 320, 240, 48000, 2 },
        { "a.wmv", "", "wma7", "", "wmv2", "wmav2", 320, 240, 48000, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TOutputOptions o;
        o.OutputFile = c.file;
        o.VideoCodec = c.video;
        o.AudioCodec = c.audio;
        o.FrameSizeText = c.size;
        conv::Plan plan;
        std::string error;
        ASSERT_TRUE(conv::MakePlan({ src }, o, plan, error)) << error;
        EXPECT_EQ(plan.videoEncoder, c.wantVideo);
        EXPECT_EQ(plan.audioEncoder, c.wantAudio);
        EXPECT_EQ(plan.outWidth, c.width);
        EXPECT_EQ(plan.outHeight, c.height);
        EXPECT_EQ(plan.sampleRate, c.rate);
        EXPECT_EQ(plan.channels, c.channels);
        for (const std::string &note : plan.notes)
            EXPECT_EQ(note.find("encoder \""), std::string::npos) << note;
    }
}

// A size and rate given as limits: the picture keeps its shape and orientation within the box
// turned its way, is never enlarged and gets no bars; a slower source keeps its rate (a
// variable-rate average close to a common rate is taken as that rate); the encoders' own size
// rules still hold. Without the flag the size and rate are the output's.
TEST(PlanFit, SizeAndRateAreLimits)
{
    struct Case
    {
        const char *what;
        int width, height;
        AVRational rate;
        const char *box;
        bool fit;
        int crop; // cut from the left and from the right
        const char *file;
        int outWidth, outHeight;
        AVRational outRate;
        int padded; // pixels of bars in all
    } cases[] = {
        { "portrait, smaller", 480, 640, { 25, 1 }, "1920x1080", true, 0, "a.mp4", 480, 640, { 25, 1 }, 0 },
        { "portrait, larger", 1080, 1920, { 60, 1 }, "1280x720", true, 0, "a.mp4", 720, 1280, { 30, 1 }, 0 },
        { "landscape, larger", 1920, 1080, { 30000, 1001 }, "1280x720", true, 0, "a.mp4", 1280, 720, { 30000, 1001 }, 0 },
        { "square", 1000, 1000, { 24, 1 }, "1280x720", true, 0, "a.webm", 720, 720, { 24, 1 }, 0 },
        { "a little too wide: even sides", 642, 362, { 25, 1 }, "640x360", true, 0, "a.mp4", 638, 360, { 25, 1 }, 0 },
        { "the crop's picture is fitted", 640, 480, { 25, 1 }, "1280x720", true, 160, "a.mp4", 320, 480, { 25, 1 }, 0 },
        { "variable rate averaging 29.6", 640, 360, { 296, 10 }, "1280x720", true, 0, "a.mp4", 640, 360, { 30000, 1001 }, 0 },
        { "an odd rate is kept", 640, 360, { 12, 1 }, "1280x720", true, 0, "a.mp4", 640, 360, { 12, 1 }, 0 },
        { "AV1's smallest side", 48, 32, { 25, 1 }, "1920x1080", true, 0, "a.mp4", 64, 64, { 25, 1 }, 64 * 64 - 48 * 32 },
        { "fixed size", 480, 640, { 25, 1 }, "1920x1080", false, 0, "a.mp4", 1920, 1080, { 30, 1 }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        conv::SourceInfo src;
        src.videoStream = 0;
        src.width = c.width;
        src.height = c.height;
        src.frameRate = c.rate;
        src.durationUs = 1000000;
        TOutputOptions o;
        o.OutputFile = c.file;
        o.FrameSizeText = c.box;
        o.FrameRateText = "30";
        o.FitWithin = c.fit;
        o.CropLeft = o.CropRight = c.crop;
        if (std::string(c.what) == "AV1's smallest side")
            o.VideoCodec = "av1";
        conv::Plan plan;
        std::string error;
        ASSERT_TRUE(conv::MakePlan({ src }, o, plan, error)) << error;
        EXPECT_EQ(plan.outWidth, c.outWidth);
        EXPECT_EQ(plan.outHeight, c.outHeight);
        EXPECT_EQ(av_cmp_q(plan.frameRate, c.outRate), 0)
            << plan.frameRate.num << "/" << plan.frameRate.den;
        EXPECT_EQ(plan.outWidth * plan.outHeight - plan.scaleWidth * plan.scaleHeight, c.padded);
        EXPECT_TRUE(plan.aspect.empty() || c.padded > 0) << plan.aspect;
    }
}

// The lowest Simple Profile level whose limits hold the output.
TEST(CodecTable, Mpeg4LevelFitsSizeRateAndBitRate)
{
    struct
    {
        int width, height;
        double fps;
        int64_t bitrate;
        int level;
    } cases[] = {
        { 176, 144, 15, 64000, 1 },     // QCIF phone
        { 176, 144, 15, 128000, 2 },    // QCIF at a higher bit rate
        { 176, 144, 30, 64000, 2 },     // 2970 macroblocks a second
        { 320, 240, 15, 300000, 3 },    // 300 macroblocks at 4500 a second, 300 kbit/s
        { 320, 240, 25, 300000, 3 },    // 7500 a second: past level 2 (5940), inside 3
        { 352, 288, 30, 384000, 3 },
        { 640, 480, 25, 1500000, 4 },
        { 720, 576, 25, 5000000, 5 },
        { 1280, 720, 30, 8000000, 6 },
        { 1920, 1080, 30, 10000000, 6 }, // past every level: the highest is announced
        // Sides that are no multiple of 16 count their last, partial macroblock: 360x288 is
        // 23 x 18 = 414 macroblocks, past level 3's 396.
        { 360, 288, 25, 300000, 4 },
        { 344, 288, 25, 300000, 3 }, // 22 x 18 = 396: level 3 still holds it
        { 176, 150, 15, 64000, 2 }, // 11 x 10 = 110, past level 1's 99
    };
    for (const auto &c : cases)
        EXPECT_EQ(codecs::Mpeg4SimpleLevel(c.width, c.height, c.fps, c.bitrate), c.level)
            << c.width << "x" << c.height << " " << c.fps << " fps " << c.bitrate;
}

class CodecTableFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

// What ffprobe reads from MPEG-4 streams the converter wrote: the Simple Profile at the level
// that fits each output (it used to say level 1 for every size).
TEST_F(CodecTableFiles, Mpeg4FilesAnnounceTheLevelThatFits)
{
    const QString source = fixtures::MakeClip(dir.path(), "src.mkv", "320x240", 0.4, 1);
    struct
    {
        const char *file;
        const char *size;
        const char *fps;
        int bitrate;
        int level;
    } cases[] = {
        { "qcif.3gp", "176x144", "15", 64000, 1 },
        { "n95.mp4", "320x240", "25", 384000, 3 }, // a Nokia N95 profile's picture
        { "vga.avi", "640x480", "25", 1500000, 4 },
        { "sides_not_16.mp4", "360x288", "25", 300000, 4 }, // 23 x 18 macroblocks, past level 3
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TOutputOptions o = Out(Path(c.file));
        o.VideoCodec = "mpeg4";
        o.FrameSizeText = c.size;
        o.FrameRateText = c.fps;
        o.VideoBitrate = c.bitrate;
        RecordingListener l;
        ASSERT_TRUE(ConvertOne(source, o, l).report.finished);
        const QJsonObject v = fixtures::FirstStream(fixtures::Probe(Path(c.file)), "video");
        EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
        EXPECT_EQ(v["profile"].toString(), "Simple Profile");
        EXPECT_EQ(v["level"].toInt(), c.level);
    }
}

// Each of H.263's five picture sizes, asked for as a phone profile of the "Nokia 6600" kind
// asks (H.263 in 3GP with narrow-band sound settings), is written by the H.263 encoder at
// exactly that size: no size is moved to another, and the encoder opens on each.
TEST_F(CodecTableFiles, H263WritesEachOfItsSizes)
{
    const QString source = fixtures::MakeClip(dir.path(), "src.mkv", "320x240", 0.2, 1, 15);
    for (const codecs::FrameSize &size : { codecs::FrameSize { 128, 96 }, { 176, 144 },
                                           { 352, 288 }, { 704, 576 }, { 1408, 1152 } }) {
        const QString name = QString("h263_%1x%2.3gp").arg(size.width).arg(size.height);
        SCOPED_TRACE(name.toStdString());
        TOutputOptions o = Out(Path(name));
        o.VideoCodec = "h263";
        o.AudioCodec = "aac";
        o.AudioChannels = 1;
        o.AudioSampleRate = 8000;
        o.AudioBitrate = 12200;
        o.FrameRateText = "15";
        o.FrameSizeText = QString("%1x%2").arg(size.width).arg(size.height).toStdString();
        o.VideoBitrate = 128000;
        conv::SourceInfo src;
        src.videoStream = 0;
        src.width = 320;
        src.height = 240;
        conv::Plan plan;
        std::string error;
        ASSERT_TRUE(conv::MakePlan({ src }, o, plan, error)) << error;
        EXPECT_EQ(plan.videoEncoder, "h263");
        EXPECT_EQ(plan.outWidth, size.width);
        EXPECT_EQ(plan.outHeight, size.height);

        RecordingListener l;
        const RunResult run = ConvertOne(source, o, l);
        ASSERT_TRUE(run.report.finished) << run.report.errorText;
        const QJsonObject v = fixtures::FirstStream(fixtures::Probe(Path(name)), "video");
        EXPECT_EQ(v["codec_name"].toString(), "h263");
        EXPECT_EQ(v["width"].toInt(), size.width);
        EXPECT_EQ(v["height"].toInt(), size.height);
    }
}

// Crop margins given as typed fields reach the picture as the "crop..." lines do, and odd
// margins move inward to even edges: a white picture framed in red keeps no red.
TEST_F(CodecTableFiles, TypedCropReachesThePicture)
{
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "color=c=white:s=320x240:d=0.4:r=25", "-vf",
                       "drawbox=x=0:y=0:w=320:h=240:t=41:c=red", "-pix_fmt", "yuv420p",
                       Path("framed.mkv") });
    struct
    {
        const char *file;
        int top, bottom, left, right;
        int width, height;
    } cases[] = {
        { "even.mkv", 42, 42, 42, 42, 236, 156 },
        { "odd.mkv", 41, 41, 41, 41, 236, 156 }, // 42 from the top and left, 236 x 156 kept
        { "one_side.mkv", 0, 0, 160, 0, 160, 240 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TOutputOptions o = Out(Path(c.file));
        o.VideoCodec = "mpeg4";
        o.CropTop = c.top;
        o.CropBottom = c.bottom;
        o.CropLeft = c.left;
        o.CropRight = c.right;
        RecordingListener l;
        ASSERT_TRUE(ConvertOne(Path("framed.mkv"), o, l).report.finished);
        const QJsonObject v = fixtures::FirstStream(fixtures::Probe(Path(c.file)), "video");
        ASSERT_EQ(v["width"].toInt(), c.width);
        ASSERT_EQ(v["height"].toInt(), c.height);
        if (c.left == 160)
            continue; // the right half keeps the red frame's right edge
        const QByteArray rgb = FrameRgb(Path(c.file), 0.1);
        ASSERT_EQ(rgb.size(), c.width * c.height * 3);
        for (auto [x, y] : { std::pair { 0, 0 }, { c.width - 1, 0 }, { 0, c.height - 1 },
                             { c.width - 1, c.height - 1 } }) {
            const uint8_t *p = Pixel(rgb, c.width, x, y);
            EXPECT_GT(p[1], 180) << "red left at " << x << "," << y;
        }
    }

    // A negative typed margin is refused like a negative "croptop=" line.
    conv::SourceInfo src;
    src.videoStream = 0;
    src.width = 320;
    src.height = 240;
    TOutputOptions bad = Out(Path("bad.mkv"));
    bad.CropLeft = -2;
    conv::Plan plan;
    std::string error;
    EXPECT_FALSE(conv::MakePlan({ src }, bad, plan, error));
    EXPECT_EQ(error, "Bad crop value cropleft=-2");
}

} // namespace
