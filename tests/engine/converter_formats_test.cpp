// Every container/encoder pair the program asks for gives a valid file, as ffprobe sees it.
#include "converter_support.h"

#include <QJsonObject>

using namespace convtest;

namespace {

struct FormatCase
{
    // Used both as the test name, through the generator lambda given to INSTANTIATE_TEST_SUITE_P,
    // and as the start of the output file name. Each entry must therefore be unique and hold only
    // letters, digits and underscores, which is what gtest accepts in a parameter name.
    const char *name;
    // Also copied into OutputExt. The rm cases put a suffix before the dot, so "_rv10.rm" gives
    // "rm10_(new)_rv10.rm".
    const char *ext; // the output file's name ends so
    // Passed unchanged into VideoCodec. The value "libx264" also makes the test set a preset
    // before converting.
    const char *videoCodec;
    const char *audioCodec;
    // Passed into FormatName. The value "psp" additionally makes the test require the "MSNV" major
    // brand in the probed tags.
    const char *formatName;
    // Frame size and frame rate go in as text, exactly as a user would type them.
    const char *size;
    const char *frameRate;
    // Sample rate, channel count and bitrate are copied into the options without any check here.
    int sampleRate;
    int channels;
    int audioBitrate;
    // When non-empty, ffprobe's codec_tag_string must equal it. An empty tag skips that check.
    const char *videoTag;
    // what ffprobe must report
    const char *wantFormat; // a part of format_name
    // An empty value also turns VideoOff on, so a single field both asks for an audio-only file
    // and checks that there is no video stream.
    const char *wantVideo; // codec_name, "" no video stream
    // An empty value would require the probe to report no audio stream at all.
    const char *wantAudio;
    // Width and height are compared exactly and may differ from the request. For example,
    // rm20_odd_size asks for 178x146 and must get 176x144.
    int wantWidth;
    int wantHeight;
    // Compared within 0.05. For example, mpg1_odd_rate asks for "24.7" but must come out at 25.
    double wantFps; // 0: not checked
    // For example, flv_bad_rate asks for 48000 Hz and must get 44100.
    int wantRate; // 0: not checked
    // 0 skips the channel check, in the same way as wantRate.
    int wantChannels;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter in
// failure messages, so a case shows by its name instead of as raw struct bytes.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// Video sources are 320x240, 25 fps, stereo 44100 Hz, 1 s.
// clang-format off
const FormatCase kCases[] = {
    {"mp4_default", ".mp4", "", "", "", "", "", -1, -1, -1, "", "mp4", "h264", "aac", 320, 240, 25, 44100, 2},
    {"mp4_x264_faac", ".mp4", "libx264", "libfaac", "", "320x240", "25", 44100, 2, 128000, "", "mp4", "h264", "aac", 320, 240, 25, 44100, 2},
    {"psp", ".mp4", "", "libfaac", "psp", "320x240", "29.97", 48000, 2, 128000, "", "mp4", "h264", "aac", 320, 240, 29.97, 48000, 2},
    {"3gp_mpeg4", ".3gp", "mpeg4", "libfaac", "", "176x144", "15", 44100, 2, 128000, "", "3gp", "mpeg4", "aac", 176, 144, 15, 44100, 2},
    {"3gp_h263_amr", ".3gp", "h263", "libamr_nb", "", "176x144", "15", 8000, 1, 12200, "", "3gp", "h263", "aac", 176, 144, 15, 8000, 1},
    {"3g2_default", ".3g2", "", "", "", "176x144", "", 22050, 1, -1, "", "3g2", "mpeg4", "aac", 176, 144, 25, 22050, 1},
    {"avi_divx", ".avi", "mpeg4", "libmp3lame", "", "320x240", "25", 44100, 2, 128000, "DIVX", "avi", "mpeg4", "mp3", 320, 240, 25, 44100, 2},
    {"avi_xvid", ".avi", "libxvid", "libmp3lame", "", "320x240", "25", 44100, 2, 128000, "", "avi", "mpeg4", "mp3", 320, 240, 25, 44100, 2},
    {"avi_default", ".avi", "", "", "", "", "", -1, -1, -1, "", "avi", "mpeg4", "mp3", 320, 240, 25, 44100, 2},
    {"flv", ".flv", "flv", "libmp3lame", "", "320x240", "25", 22050, 2, 64000, "", "flv", "flv1", "mp3", 320, 240, 25, 22050, 2},
    {"flv_bad_rate", ".flv", "", "", "", "", "", 48000, 2, -1, "", "flv", "flv1", "mp3", 320, 240, 25, 44100, 2},
    {"wmv", ".wmv", "wmv2", "wmav2", "", "320x240", "25", 44100, 2, 128000, "", "asf", "wmv2", "wmav2", 320, 240, 25, 44100, 2},
    {"wmv_wmv3", ".wmv", "wmv3", "", "", "320x240", "", -1, -1, -1, "", "asf", "wmv2", "wmav2", 320, 240, 25, 0, 0},
    {"asf", ".asf", "", "", "", "", "", -1, -1, -1, "", "asf", "wmv2", "wmav2", 320, 240, 25, 0, 0},
    {"mkv", ".mkv", "libx264", "", "", "320x240", "25", -1, -1, -1, "", "matroska", "h264", "vorbis", 320, 240, 25, 0, 0},
    {"mpg1_odd_rate", ".mpg", "mpeg1video", "mp2", "", "320x240", "24.7", 44100, 2, 200000, "", "mpeg", "mpeg1video", "mp2", 320, 240, 25, 44100, 2},
    {"mpg2", ".mpg", "mpeg2video", "mp2", "", "352x288", "25", 48000, 2, 192000, "", "mpeg", "mpeg2video", "mp2", 352, 288, 25, 48000, 2},
    {"rm10", "_rv10.rm", "rv10", "ac3", "", "320x240", "15", 44100, 2, 64000, "", "rm", "rv10", "ac3", 320, 240, 15, 44100, 2},
    {"rm20_odd_size", "_rv20.rm", "rv20", "", "", "178x146", "15", -1, -1, -1, "", "rm", "rv20", "ac3", 176, 144, 15, 0, 0},
    {"h263_nonstandard", ".3gp", "h263", "", "", "320x240", "", -1, -1, -1, "", "3gp", "h263", "aac", 352, 288, 0, 0, 0},
    {"copy_video_new_audio", ".mp4", "copy", "libfaac", "", "", "", 22050, 1, 64000, "", "mp4", "h264", "aac", 320, 240, 25, 22050, 1},
    {"mp3", ".mp3", "", "libmp3lame", "", "", "", 44100, 2, 128000, "", "mp3", "", "mp3", 0, 0, 0, 44100, 2},
    {"aac", ".aac", "", "libfaac", "", "", "", 44100, 2, 96000, "", "aac", "", "aac", 0, 0, 0, 44100, 2},
    {"m4a", ".m4a", "", "", "", "", "", 44100, 2, -1, "", "mp4", "", "aac", 0, 0, 0, 44100, 2},
    {"wma", ".wma", "", "wmav2", "", "", "", 44100, 2, 64000, "", "asf", "", "wmav2", 0, 0, 0, 44100, 2},
    {"ac3", ".ac3", "", "ac3", "", "", "", 48000, 2, 190000, "", "ac3", "", "ac3", 0, 0, 0, 48000, 2},
    {"flac", ".flac", "", "flac", "", "", "", 44100, 1, -1, "", "flac", "", "flac", 0, 0, 0, 44100, 1},
    {"mp2", ".mp2", "", "mp2", "", "", "", 22050, 2, 64000, "", "mp3", "", "mp2", 0, 0, 0, 22050, 2},
    {"wav", ".wav", "", "", "", "", "", 8000, 1, -1, "", "wav", "", "pcm_s16le", 0, 0, 0, 8000, 1},
    {"ogg", ".ogg", "", "", "", "", "", 44100, 2, -1, "", "ogg", "", "vorbis", 0, 0, 0, 44100, 2},
};
// clang-format on

class ConverterFormatTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    // Runs once before every instance of the suite, so all cases convert the very same source
    // file.
    static void SetUpTestSuite()
    {
        // Held in a static pointer so it outlives single tests. Deleting it in TearDownTestSuite
        // lets QTemporaryDir remove the clip and every output file.
        dir = new QTemporaryDir;
        source = fixtures::MakeClip(dir->path(), "source.mp4", "320x240", 1.0, 2, 25, 44100);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QTemporaryDir *dir;
    static QString source;
};
QTemporaryDir *ConverterFormatTest::dir = nullptr;
QString ConverterFormatTest::source;

TEST_P(ConverterFormatTest, GivesTheRequestedFile)
{
    // Example paths: "mp4_default" yields "<dir>/mp4_default_(new).mp4", and "rm10" yields
    // "<dir>/rm10_(new)_rv10.rm".
    const FormatCase &c = GetParam();
    const bool audioOnly = !*c.wantVideo;
    QString file = dir->path() + "/" + c.name + "_(new)" + c.ext;
    TOutputOptions o = Out(file);
    o.OutputExt = c.ext;
    o.VideoCodec = c.videoCodec;
    o.AudioCodec = c.audioCodec;
    o.FormatName = c.formatName;
    o.FrameSizeText = c.size;
    o.FrameRateText = c.frameRate;
    o.AudioSampleRate = c.sampleRate;
    o.AudioChannels = c.channels;
    o.AudioBitrate = c.audioBitrate;
    o.VideoTag = c.videoTag;
    o.VideoOff = audioOnly;
    // Subtitles are switched off in every case, so the probe only ever has video and audio to look
    // at.
    o.SubtitleOff = true;
    if (std::string(c.videoCodec) == "libx264")
        o.VideoPreset = "libx264-default";

    RecordingListener l;
    std::string log;
    // Input options stay empty. The engine's log text is captured so it can be shown beside the
    // error text if the run does not finish.
    RunResult r = ConvertOne(source, o, l, {}, &log);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.report.finished) << r.report.errorText << "\n" << log;
    EXPECT_FALSE(r.report.failed);
    ExpectWellOrdered(l, 1);
    // Progress counts towards the task's length and reaches it at the end.
    int64_t lastCurrent = -1, total = 0;
    for (const auto &e : l.Events())
        if (e.kind == RecordingListener::Event::Progress) {
            lastCurrent = e.progress.currentTime;
            total = e.progress.totalTime;
        }
    // The total is in microseconds: a 1 s task gives 1000000, and divided by 1e6 that is 1.0,
    // which must be within 0.1.
    EXPECT_NEAR(total / 1e6, 1.0, 0.1);
    // Integer arithmetic: with a total of 1000000 the last reported time must be at least 900000.
    EXPECT_GE(lastCurrent, total * 9 / 10);

    QJsonObject probe = fixtures::Probe(file);
    ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read " << file.toStdString();
    // A substring test, because ffprobe's format_name can be a comma-separated list of several
    // names.
    EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains(c.wantFormat))
        << probe["format"].toObject()["format_name"].toString().toStdString();
    EXPECT_NEAR(fixtures::DurationSeconds(probe), 1.0, 0.3);
    if (std::string(c.formatName) == "psp")
        EXPECT_EQ(probe["format"].toObject()["tags"].toObject()["major_brand"].toString(), "MSNV");

    QJsonObject v = fixtures::FirstStream(probe, "video");
    if (audioOnly) {
        EXPECT_TRUE(v.isEmpty()) << "unexpected video stream";
    } else {
        ASSERT_FALSE(v.isEmpty());
        EXPECT_EQ(v["codec_name"].toString(), c.wantVideo);
        EXPECT_EQ(v["width"].toInt(), c.wantWidth);
        EXPECT_EQ(v["height"].toInt(), c.wantHeight);
        if (c.wantFps > 0) {
            QStringList q = v["avg_frame_rate"].toString().split('/');
            // avg_frame_rate is a fraction such as "30000/1001", which gives 29.97. A zero or
            // missing denominator yields 0 here.
            double fps
                = q.size() == 2 && q[1].toDouble() > 0 ? q[0].toDouble() / q[1].toDouble() : 0;
            // Falls back to r_frame_rate when the average is unusable, and always uses it for rm
            // files.
            if (fps == 0 || std::string(c.wantFormat) == "rm") {
                q = v["r_frame_rate"].toString().split('/');
                fps = q.size() == 2 ? q[0].toDouble() / q[1].toDouble() : 0;
            }
            EXPECT_NEAR(fps, c.wantFps, 0.05) << v["avg_frame_rate"].toString().toStdString();
        }
        if (*c.videoTag)
            EXPECT_EQ(v["codec_tag_string"].toString(), c.videoTag);
    }
    QJsonObject a = fixtures::FirstStream(probe, "audio");
    if (!*c.wantAudio) {
        EXPECT_TRUE(a.isEmpty());
    } else {
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(a["codec_name"].toString(), c.wantAudio);
        // ffprobe writes sample_rate as a JSON string but channels as a number, hence the
        // different conversions.
        if (c.wantRate)
            EXPECT_EQ(a["sample_rate"].toString().toInt(), c.wantRate);
        if (c.wantChannels)
            EXPECT_EQ(a["channels"].toInt(), c.wantChannels);
    }
}

// The lambda turns each case's name into the test name, e.g.
// Outputs/ConverterFormatTest.GivesTheRequestedFile/psp.
INSTANTIATE_TEST_SUITE_P(Outputs,
                         ConverterFormatTest,
                         ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Substitutions are told to the log, so a user can see why the file differs from the request.
TEST(ConverterLog, NamesEverySubstitution)
{
    QTemporaryDir dir;
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "160x120", 0.5, 2);
    TOutputOptions o = Out(dir.path() + "/o.3gp");
    // Asks for h263 at 160x120 with libfaac. The run must finish, and its log must mention both
    // "libfaac" and "176x144".
    o.VideoCodec = "h263";
    o.AudioCodec = "libfaac";
    o.FrameSizeText = "160x120";
    RecordingListener l;
    std::string log;
    RunResult r = ConvertOne(src, o, l, {}, &log);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    EXPECT_NE(log.find("libfaac"), std::string::npos) << log;
    EXPECT_NE(log.find("176x144"), std::string::npos) << log;
}

} // namespace
