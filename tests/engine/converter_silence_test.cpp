// A source without sound converted with FillSilence: the output gets a silent track as long
// as its picture (what a member without sound needs before it is joined to others).
#include "converter_support.h"

#include <QJsonObject>

using namespace convtest;

namespace {

class ConverterSilenceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

// The length of a stream as ffprobe counts it from its packets (the container's own figure
// may be rounded to the longest stream).
double StreamSeconds(const QString &file, const QString &stream)
{
    QString out;
    fixtures::Run("ffprobe",
                  { "-v",
                    "error",
                    "-select_streams",
                    stream,
                    "-show_entries",
                    "packet=pts_time,duration_time",
                    "-of",
                    "csv=p=0",
                    file },
                  &out);
    // From the first packet to the end of the last (some containers start later than 0).
    double start = 1e9, end = 0;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() >= 2) {
            start = std::min(start, f[0].toDouble());
            end = std::max(end, f[0].toDouble() + f[1].toDouble());
        }
    }
    return end > start ? end - start : 0;
}

TEST_F(ConverterSilenceTest, ASourceWithoutSoundGetsSilenceOfItsPicturesLength)
{
    const QString src = fixtures::MakeClip(dir.path(), "mute.mp4", "160x120", 1.6, 0);
    struct Case
    {
        const char *name;
        const char *audioCodec; // what ffprobe must find
        double frameSeconds; // one audio frame: the most the silence may run over
    };
    const Case cases[] = {
        { "mute_(new).mp4", "aac", 1024 / 44100.0 },
        { "mute_(new).avi", "mp3", 1152 / 44100.0 },
        { "mute_(new).mpg", "mp2", 1152 / 44100.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener l;
        TOutputOptions o = Out(Path(c.name));
        o.FrameSizeText = "160x120";
        o.FrameRateText = "25";
        o.AudioSampleRate = 44100;
        o.AudioChannels = 2;
        o.FillSilence = true;
        RunResult r = ConvertOne(src, o, l);
        ASSERT_TRUE(r.report.finished) << r.report.errorText;
        const QJsonObject probe = fixtures::Probe(Path(c.name));
        const QJsonObject a = fixtures::FirstStream(probe, "audio");
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(a["codec_name"].toString(), c.audioCodec);
        EXPECT_EQ(a["sample_rate"].toString(), "44100");
        EXPECT_EQ(a["channels"].toInt(), 2);
        const double video = StreamSeconds(Path(c.name), "v:0");
        const double audio = StreamSeconds(Path(c.name), "a:0");
        EXPECT_NEAR(video, 1.6, 0.05);
        // No shorter than the picture by more than a frame's rounding, no longer than one
        // audio frame (encoder delay aside).
        EXPECT_GT(audio, video - 0.045);
        EXPECT_LT(audio, video + c.frameSeconds + 0.03);
        // Silence through a lossy codec: at most the last bit's noise.
        EXPECT_LT(MaxVolume(Path(c.name)), -80) << "the added track is silent";
    }
}

TEST_F(ConverterSilenceTest, TheSilenceFollowsAClippedPictureAndSoundIsNeverReplaced)
{
    const QString mute = fixtures::MakeClip(dir.path(), "mute.mp4", "160x120", 3.0, 0);
    const QString loud = fixtures::MakeClip(dir.path(), "loud.mp4", "160x120", 1.0, 2);

    RecordingListener l1;
    TOutputOptions clipped = Out(Path("clipped.mp4"));
    clipped.FillSilence = true;
    clipped.StartOffset = 500000;
    clipped.RecordTime = 1000000;
    RunResult r = ConvertOne(mute, clipped, l1);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    const double video = StreamSeconds(Path("clipped.mp4"), "v:0");
    EXPECT_NEAR(video, 1.0, 0.05);
    // As long as the kept picture, give or take the sound encoder's priming and padding
    // (counted here from packets: up to three AAC frames of 23 ms).
    EXPECT_NEAR(StreamSeconds(Path("clipped.mp4"), "a:0"), video, 0.075);

    // A source with sound keeps its own.
    RecordingListener l2;
    TOutputOptions keep = Out(Path("keep.mp4"));
    keep.FillSilence = true;
    r = ConvertOne(loud, keep, l2);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    EXPECT_GT(MaxVolume(Path("keep.mp4")), -30);

    // Without the option a source without sound stays without.
    RecordingListener l3;
    r = ConvertOne(mute, Out(Path("plain.mp4")), l3);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    EXPECT_EQ(fixtures::StreamCount(fixtures::Probe(Path("plain.mp4")), "audio"), 0);
}

// Parts of a join must keep every frame, or the joined file falls short by a frame per part.
TEST_F(ConverterSilenceTest, AConversionKeepsTheLastFrame)
{
    struct Case
    {
        const char *name;
        double fps; // the source's
        double seconds;
        int frames; // at the output's 25 fps
    };
    const Case cases[] = {
        { "same.mp4", 25, 1.2, 30 },
        { "slower.mp4", 15, 1.4, 35 },
        { "faster.mp4", 30, 1.0, 25 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString src
            = fixtures::MakeClip(dir.path(), c.name, "160x120", c.seconds, 2, c.fps, 44100);
        RecordingListener l;
        TOutputOptions o = Out(Path(QString("out_") + c.name));
        o.FrameRateText = "25";
        RunResult r = ConvertOne(src, o, l);
        ASSERT_TRUE(r.report.finished) << r.report.errorText;
        EXPECT_EQ(VideoCount(Path(QString("out_") + c.name), "packets"), c.frames);
    }
}

TEST_F(ConverterSilenceTest, TheCommandLineAddsTheSameSilentTrack)
{
    const QString mute = fixtures::MakeClip(dir.path(), "mute.mp4", "160x120", 1.0, 0);
    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(mute.toStdString(), {}), 0) << conv->LastError();
    TOutputOptions o = Out(Path("by_engine.mp4"));
    o.FillSilence = true;
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o)) << conv->LastError();
    QStringList args;
    for (const auto &arg : conv->CommandLine(0))
        args << QString::fromStdString(arg);
    ASSERT_FALSE(args.isEmpty());
    args.last() = Path("by_ffmpeg.mp4");
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", args, nullptr, &err), 0) << err.toStdString();
    const QJsonObject probe = fixtures::Probe(Path("by_ffmpeg.mp4"));
    EXPECT_EQ(fixtures::StreamCount(probe, "audio"), 1);
    EXPECT_NEAR(fixtures::DurationSeconds(probe), 1.0, 0.1);
    conv->RemoveTask(0);
}

} // namespace
