// What the converter does to pictures, sound and time: padding, crop, aspect, the frame hook,
// volume, time ranges. Every result is read back with the ffmpeg tools.
#include "converter_support.h"

#include <QJsonObject>

#include <functional>

using namespace convtest;

namespace {

// gtest builds a new fixture for every test, so each test gets its own temporary directory, and
// SetUp stops at once if it could not be created.
class ConverterPictureTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

TEST_F(ConverterPictureTest, PaddedBarsAreBlackAndTheFrameKeepsItsSize)
{
    // A bright source, so a bar is told apart from the picture.
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       "color=c=white:s=320x240:d=1:r=25",
                       "-pix_fmt",
                       "yuv420p",
                       Path("white.mp4") });
    TOutputOptions o = Out(Path("padded.mp4"));
    o.FrameSizeText = "320x180";
    o.PadTop = o.PadBottom = 30;
    o.PadLeft = o.PadRight = 0;
    o.PadColor = 0;
    o.AspectText = "1.33333333333333";
    RecordingListener l;
    ASSERT_TRUE(ConvertOne(Path("white.mp4"), o, l).report.finished);

    QJsonObject v = fixtures::FirstStream(fixtures::Probe(Path("padded.mp4")), "video");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_EQ(v["display_aspect_ratio"].toString(), "4:3");

    QByteArray rgb = FrameRgb(Path("padded.mp4"));
    ASSERT_EQ(rgb.size(), 320 * 240 * 3);
    // Rows 2 and 27 fall in the top bar (rows 0–29), and rows 213 and 237 in the bottom bar (rows
    // 210–239). Each sampled pixel's R+G+B must stay under 72.
    for (int y : { 2, 27, 213, 237 }) {
        const uint8_t *p = Pixel(rgb, 320, 160, y);
        EXPECT_LT(p[0] + p[1] + p[2], 3 * 24) << "bar row " << y;
    }
    // Rows 34, 120 and 205 lie inside the picture (rows 30–209), where white must give R+G+B above
    // 660.
    for (int y : { 34, 120, 205 }) {
        const uint8_t *p = Pixel(rgb, 320, 160, y);
        EXPECT_GT(p[0] + p[1] + p[2], 3 * 220) << "picture row " << y;
    }
}

TEST_F(ConverterPictureTest, PadColourIsUsedAndSideBarsWork)
{
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       "color=c=white:s=240x240:d=1:r=25",
                       "-pix_fmt",
                       "yuv420p",
                       Path("square.mp4") });
    TOutputOptions o = Out(Path("side.avi"));
    o.FrameSizeText = "240x240";
    o.PadLeft = o.PadRight = 40;
    o.PadColor = 0x0000FF; // blue
    RecordingListener l;
    ASSERT_TRUE(ConvertOne(Path("square.mp4"), o, l).report.finished);
    QByteArray rgb = FrameRgb(Path("side.avi"));
    ASSERT_EQ(rgb.size(), 320 * 240 * 3);
    // x = 10 lies in the left bar (columns 0–39). Byte 0 is red and byte 2 is blue, so a blue bar
    // means little red and much blue.
    const uint8_t *bar = Pixel(rgb, 320, 10, 120);
    EXPECT_LT(bar[0], 60);
    EXPECT_GT(bar[2], 180);
    const uint8_t *mid = Pixel(rgb, 320, 160, 120);
    EXPECT_GT(mid[0] + mid[1] + mid[2], 3 * 220);
}

TEST_F(ConverterPictureTest, CropCutsTheEdgesAway)
{
    // A white picture with a 40-pixel red frame; cropping 40 from each edge leaves white only.
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       "color=c=white:s=320x240:d=1:r=25",
                       "-vf",
                       "drawbox=x=0:y=0:w=320:h=240:t=40:c=red",
                       "-pix_fmt",
                       "yuv420p",
                       Path("framed.mp4") });
    TOutputOptions o = Out(Path("cropped.mp4"));
    // Crop amounts go in as "key=value" lines separated by CRLF. 320−80 and 240−80 give the
    // 240x160 checked below.
    o.ExtraOptions = "croptop=40\r\ncropbottom=40\r\ncropleft=40\r\ncropright=40\r\n";
    RecordingListener l;
    ASSERT_TRUE(ConvertOne(Path("framed.mp4"), o, l).report.finished);
    QJsonObject v = fixtures::FirstStream(fixtures::Probe(Path("cropped.mp4")), "video");
    ASSERT_EQ(v["width"].toInt(), 240);
    ASSERT_EQ(v["height"].toInt(), 160);
    QByteArray rgb = FrameRgb(Path("cropped.mp4"));
    ASSERT_EQ(rgb.size(), 240 * 160 * 3);
    // The four corners, one pixel in, plus the centre. Red has a low green byte and white a high
    // one, so a green byte above 200 means no red border is left.
    for (auto [x, y] : { std::pair { 1, 1 }, { 238, 1 }, { 1, 158 }, { 238, 158 }, { 120, 80 } }) {
        const uint8_t *p = Pixel(rgb, 240, x, y);
        EXPECT_GT(p[1], 200) << "red left at " << x << "," << y;
    }

    // Cropped and scaled: the crop happens on the source picture, then the scale.
    TOutputOptions s = o;
    s.OutputFile = Path("cropped_scaled.mp4").toStdString();
    s.FrameSizeText = "120x80";
    RecordingListener l2;
    ASSERT_TRUE(ConvertOne(Path("framed.mp4"), s, l2).report.finished);
    QByteArray small = FrameRgb(Path("cropped_scaled.mp4"));
    ASSERT_EQ(small.size(), 120 * 80 * 3);
    EXPECT_GT(Pixel(small, 120, 0, 0)[1], 200);
}

// Pairs a label, printed with each failure, with a function that spoils one option.
struct BadOptions
{
    const char *name;
    std::function<void(TOutputOptions &)> set;
};

TEST_F(ConverterPictureTest, OptionsThatCannotBeHonouredAreRefusedWithoutCreatingAFile)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "160x120", 0.5, 0);
    // The crop case takes 100+100 = 200 pixels from a picture 160 wide. The other cases give
    // unparsable text, a zero dimension, or a muxer that does not exist or does not write a single
    // file.
    const BadOptions cases[] = {
        { "crop larger than the picture",
          [](TOutputOptions &o) { o.ExtraOptions = "cropleft=100\r\ncropright=100\r\n"; } },
        { "negative crop", [](TOutputOptions &o) { o.ExtraOptions = "croptop=-4\r\n"; } },
        { "frame size text", [](TOutputOptions &o) { o.FrameSizeText = "320 by 240"; } },
        { "zero frame size", [](TOutputOptions &o) { o.FrameSizeText = "0x240"; } },
        { "frame rate text", [](TOutputOptions &o) { o.FrameRateText = "fast"; } },
        { "zero aspect", [](TOutputOptions &o) { o.AspectText = "0:9"; } },
        { "unknown muxer", [](TOutputOptions &o) { o.FormatName = "nosuchformat"; } },
        { "muxer writing files of its own", [](TOutputOptions &o) { o.FormatName = "image2"; } },
    };
    auto conv = detail::MakeConverter();
    // The returned value 0 is the index that every SetOutputFile call below uses.
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    for (const BadOptions &c : cases) {
        TOutputOptions o = Out(Path("never.mp4"));
        c.set(o);
        EXPECT_FALSE(conv->SetOutputFile(0, o.OutputFile, o)) << c.name;
        EXPECT_FALSE(conv->LastError().empty()) << c.name;
        EXPECT_EQ(conv->LastErrorCode(), EINVAL) << c.name;
        // Besides the false result and EINVAL, no output file may exist after a refusal.
        EXPECT_FALSE(QFile::exists(Path("never.mp4"))) << c.name;
    }
    // The task is still usable with sound options.
    TOutputOptions good = Out(Path("never.mp4"));
    EXPECT_TRUE(conv->SetOutputFile(0, good.OutputFile, good)) << conv->LastError();
}

TEST_F(ConverterPictureTest, HookSeesTheSourcePictureAndItsChangesAreEncoded)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 1.0, 2);
    TOutputOptions o = Out(Path("red.mp4"));
    o.FrameSizeText = "160x120"; // the hook still gets the source size
    o.HookOn = true;
    o.UserTag = 42;
    RecordingListener l;
    std::vector<std::pair<int, int>> sizes;
    std::mutex m;
    // Records each size it sees under the mutex and paints the whole bitmap red, three bytes per
    // pixel.
    l.hook = [&](Bitmap &b) {
        {
            std::lock_guard lock(m);
            sizes.emplace_back(b.width, b.height);
        }
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                uint8_t *p = b.row(y) + 3 * x;
                p[0] = 255, p[1] = 0, p[2] = 0;
            }
    };
    ASSERT_TRUE(ConvertOne(src, o, l).report.finished);
    // Needs at least 20 hook calls from the 1 s clip. The first must be 320x240 even though the
    // output is 160x120.
    ASSERT_GE(sizes.size(), 20u);
    EXPECT_EQ(sizes.front(), std::make_pair(320, 240));
    for (int tag : l.hookTags)
        ASSERT_EQ(tag, 42);
    QByteArray rgb = FrameRgb(Path("red.mp4"));
    ASSERT_EQ(rgb.size(), 160 * 120 * 3);
    // The hook's red must survive scaling and encoding at the corners and the centre: red above
    // 200, green and blue below 60.
    for (auto [x, y] : { std::pair { 5, 5 }, { 80, 60 }, { 150, 110 } }) {
        const uint8_t *p = Pixel(rgb, 160, x, y);
        EXPECT_GT(p[0], 200);
        EXPECT_LT(p[1], 60);
        EXPECT_LT(p[2], 60);
    }
    // Without the hook switch the listener is never asked.
    RecordingListener quiet;
    // The same hook is attached, but HookOn keeps its default, so no Hook event may be recorded.
    quiet.hook = l.hook;
    TOutputOptions plain = Out(Path("plain.mp4"));
    ASSERT_TRUE(ConvertOne(src, plain, quiet).report.finished);
    EXPECT_EQ(quiet.Count(RecordingListener::Event::Hook), 0);
}

// A hook that paints nothing must hand the picture on as it came, whichever way the engine
// takes it back: into 4:2:0 itself (MPEG-4) or through the graph's scaler (huffyuv's 4:2:2).
// A handler that puts a picture of another size in its place is ignored: the frame goes on as
// it was decoded.
TEST_F(ConverterPictureTest, AHookThatPaintsNothingKeepsTheColours)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 1.0, 0, 25, 44100,
                                     { "-c:v", "libx264", "-qp", "0" });
    const QByteArray before = FrameRgb(src);
    ASSERT_EQ(before.size(), 320 * 240 * 3);
    // Two no-op hooks cover the two routes back into the encoder. The third hook resizes the
    // bitmap to 10x10, which must be ignored.
    const struct
    {
        const char *codec, *file;
        std::function<void(Bitmap &)> hook;
    } cases[] = { { "mpeg4", "kept.mp4", [](Bitmap &) {} },
                  { "huffyuv", "kept.avi", [](Bitmap &) {} },
                  { "mpeg4", "replaced.mp4", [](Bitmap &b) { b.resize(10, 10); } } };
    for (const auto &c : cases) {
        TOutputOptions o = Out(Path(c.file));
        o.VideoCodec = c.codec;
        // A high bitrate keeps encoder loss small, so most of any difference left would come from
        // a colour shift.
        o.VideoBitrate = 20000000;
        o.HookOn = true;
        RecordingListener l;
        l.hook = c.hook;
        ASSERT_TRUE(ConvertOne(src, o, l).report.finished) << c.file;
        ASSERT_GE(l.Count(RecordingListener::Event::Hook), 20) << c.file;
        const QByteArray after = FrameRgb(Path(c.file));
        ASSERT_EQ(after.size(), before.size()) << c.file;
        // Mean absolute difference per RGB byte between the first frames before and after; it must
        // stay below 2.5.
        double sum = 0;
        for (qsizetype i = 0; i < before.size(); ++i)
            sum += std::abs(int(uint8_t(before[i])) - int(uint8_t(after[i])));
        // A shift of the colour matrix or range moves every pixel by several steps; what is
        // left here is rounding and the encoder's loss.
        EXPECT_LT(sum / double(before.size()), 2.5) << c.file;
    }
}

TEST_F(ConverterPictureTest, PreviewFramesComeOnlyWhenAskedAndAreRgbOfTheOutputSize)
{
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "320x240", 2.0, 0);
    // Each pass builds its own converter, calling SetListener and SetPreviewBitmap before AddTask,
    // SetOutputFile and StartTask.
    for (bool on : { true, false }) {
        auto conv = detail::MakeConverter();
        RecordingListener l;
        conv->SetListener(&l);
        conv->SetPreviewBitmap(on);
        ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
        TOutputOptions o = Out(Path(on ? "p1.avi" : "p0.avi"));
        o.FrameSizeText = "176x144";
        o.VideoCodec = "libx264";
        o.VideoPreset = "libx264-default";
        ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
        ASSERT_TRUE(conv->StartTask(1));
        ASSERT_TRUE(l.WaitFinal());
        // Previews must come in the output size, 176x144, not the source's 320x240.
        if (on) {
            EXPECT_GE(l.Count(RecordingListener::Event::Preview), 1);
            for (auto size : l.previewSizes)
                EXPECT_EQ(size, std::make_pair(176, 144));
        } else {
            EXPECT_EQ(l.Count(RecordingListener::Event::Preview), 0);
        }
    }
}

TEST_F(ConverterPictureTest, VolumeZeroIsSilenceAndFullVolumeIsNot)
{
    QString src = fixtures::MakeClip(dir.path(), "tone.wav", "", 1.0, 2);
    // A level of 0 must come out silent, below −80. A level of 256 must stay within 4 of the
    // source's peak.
    for (int level : { 0, 256 }) {
        QString out = Path(QString("v%1.mp3").arg(level));
        TOutputOptions o = Out(out);
        o.AudioVolumeLevel = level;
        RecordingListener l;
        TInputOptions in;
        // Ignores any video in the input, so the mp3 holds sound only.
        in.InputExtraOptions = "vn=1";
        ASSERT_TRUE(ConvertOne(src, o, l, in).report.finished);
        double max = MaxVolume(out);
        if (level == 0)
            EXPECT_LT(max, -80) << "volume 0 must be silent";
        else
            EXPECT_NEAR(max, MaxVolume(src), 4) << "volume 256 keeps the level";
    }
}

struct TimeCase
{
    const char *name;
    int64_t inputStart, startOffset, recordTime; // microseconds, -1 unset
    // The expected output length in seconds, checked against the container and against each
    // stream.
    double want; // seconds of output
};

class ConverterTimeTest : public ConverterPictureTest,
                          public ::testing::WithParamInterface<TimeCase>
{
};

TEST_P(ConverterTimeTest, OutputCoversTheAskedRange)
{
    const TimeCase &c = GetParam();
    // A 3 s clip. For example, start_offset skips 1 s and leaves 2.0, start_and_record skips 0.5 s
    // and keeps 1.5, and input_seek_and_record seeks 1 s and keeps 1.2.
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "160x120", 3.0, 2);
    TInputOptions in;
    // Fields only change when the case sets them, so -1 leaves the option at its default.
    if (c.inputStart >= 0)
        in.InputStartOffset = c.inputStart;
    TOutputOptions o = Out(Path("cut.mp4"));
    if (c.startOffset >= 0)
        o.StartOffset = c.startOffset;
    if (c.recordTime >= 0)
        o.RecordTime = c.recordTime;
    RecordingListener l;
    ASSERT_TRUE(ConvertOne(src, o, l, in).report.finished);
    QJsonObject probe = fixtures::Probe(Path("cut.mp4"));
    // The format, the video stream and the audio stream durations must each lie within 0.15 s of
    // the expected value.
    EXPECT_NEAR(fixtures::DurationSeconds(probe), c.want, 0.15);
    QJsonObject v = fixtures::FirstStream(probe, "video");
    EXPECT_NEAR(v["duration"].toString().toDouble(), c.want, 0.15);
    QJsonObject a = fixtures::FirstStream(probe, "audio");
    EXPECT_NEAR(a["duration"].toString().toDouble(), c.want, 0.15);
    // The progress total is the asked length.
    for (const auto &e : l.Events())
        if (e.kind == RecordingListener::Event::Progress)
            EXPECT_NEAR(e.progress.totalTime / 1e6, c.want, 0.1);
}

// The values are microseconds, e.g. 1000000 is 1 s and 1200000 is 1.2 s. The name lambda gives
// tests such as Ranges/ConverterTimeTest.OutputCoversTheAskedRange/record.
INSTANTIATE_TEST_SUITE_P(
    Ranges,
    ConverterTimeTest,
    ::testing::Values(TimeCase { "record", -1, -1, 1000000, 1.0 },
                      TimeCase { "start_offset", -1, 1000000, -1, 2.0 },
                      TimeCase { "start_and_record", -1, 500000, 1500000, 1.5 },
                      TimeCase { "input_seek", 1000000, -1, -1, 2.0 },
                      TimeCase { "input_seek_and_record", 1000000, -1, 1200000, 1.2 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConverterPictureTest, StartOffsetDropsTheBeginningOfThePicture)
{
    // A clip that is red for one second, then green: starting at 1.2 s shows green at once.
    fixtures::Ffmpeg({ "-f",
                       "lavfi",
                       "-i",
                       "color=c=red:s=160x120:d=1:r=25",
                       "-f",
                       "lavfi",
                       "-i",
                       "color=c=lime:s=160x120:d=1:r=25",
                       "-filter_complex",
                       "[0][1]concat=n=2:v=1",
                       "-pix_fmt",
                       "yuv420p",
                       Path("rg.mp4") });
    // Starting at 1.2 s skips the whole red second and 0.2 s of lime.
    TOutputOptions o = Out(Path("green.mp4"));
    o.StartOffset = 1200000;
    RecordingListener l;
    ASSERT_TRUE(ConvertOne(Path("rg.mp4"), o, l).report.finished);
    QByteArray rgb = FrameRgb(Path("green.mp4"), 0);
    ASSERT_EQ(rgb.size(), 160 * 120 * 3);
    // The centre of the first frame read back must be lime: red below 80 and green above 180.
    const uint8_t *p = Pixel(rgb, 160, 80, 60);
    EXPECT_LT(p[0], 80);
    EXPECT_GT(p[1], 180);
}

} // namespace

namespace {

TEST(ConverterInputOptions, IgnoredInputVideoLeavesAnAudioFile)
{
    QTemporaryDir dir;
    QString src = fixtures::MakeClip(dir.path(), "v.mp4", "160x120", 1.0, 2);
    TInputOptions in;
    // The "vn=1" line on the input side drops the source's video, so the mp4 must hold no video
    // stream and exactly one audio stream.
    in.InputExtraOptions = "vn=1\r\n";
    RecordingListener l;
    RunResult r = ConvertOne(src, Out(dir.path() + "/o.mp4"), l, in);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    QJsonObject probe = fixtures::Probe(dir.path() + "/o.mp4");
    EXPECT_EQ(fixtures::StreamCount(probe, "video"), 0);
    EXPECT_EQ(fixtures::StreamCount(probe, "audio"), 1);
}

TEST(ConverterTimeRange, StartPastTheEndFailsInsteadOfWritingAnEmptyFile)
{
    QTemporaryDir dir;
    QString src = fixtures::MakeClip(dir.path(), "s.mp4", "160x120", 1.0, 2);
    TOutputOptions o = Out(dir.path() + "/empty.mp4");
    // 5 s is past the end of a 1 s clip.
    o.StartOffset = 5000000;
    RecordingListener l;
    RunResult r = ConvertOne(src, o, l);
    // The run must end as failed with an error text, and no output file may be left behind.
    EXPECT_FALSE(r.report.finished);
    EXPECT_TRUE(r.report.failed);
    EXPECT_FALSE(r.report.errorText.empty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/empty.mp4"));
}

} // namespace
