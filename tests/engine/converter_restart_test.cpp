// Sources whose clock restarts or whose picture size changes on the way: MPEG-TS recordings
// joined end to end with cat (each half's timestamps start again from the beginning, or jump a
// minute ahead) and one stream whose pictures change size with its clock going on. Every picture of both halves must
// be converted, scaled to the output's size, on a timeline that keeps going forward.
#include "converter_support.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace convtest;

namespace {

struct RestartCase
{
    const char *name;
    const char *codec; // of the source's halves
    bool cat; // joined byte by byte (the clock restarts); else one stream (the clock goes on)
    int jumpS = 0; // joined byte by byte, the second half's clock this far after the first's end
};

class ConverterRestartTest : public ::testing::TestWithParam<RestartCase>
{
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.path() + "/" + name; }

    // Two seconds of one flat colour at 25 fps with sound, as MPEG-TS.
    QString Half(const QString &name,
                 const char *colour,
                 const char *size,
                 const char *codec,
                 int offsetS = 0)
    {
        QStringList a = { "-f", "lavfi", "-i",
                          QString("color=c=%1:s=%2:r=25:d=2").arg(colour, size), "-f", "lavfi",
                          "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-pix_fmt",
                          "yuv420p", "-c:v", codec, "-c:a", "mp2" };
        if (QString(codec) == "libx264")
            a += { "-preset", "ultrafast" };
        if (offsetS > 0)
            a += { "-output_ts_offset", QString::number(offsetS) };
        a += { "-f", "mpegts", Path(name) };
        fixtures::Ffmpeg(a);
        return Path(name);
    }

    // Red 320x240, then green 176x144.
    QString Source(const RestartCase &c)
    {
        const QString a = Half("a.ts", "red", "320x240", c.codec);
        const QString b = Half("b.ts", "lime", "176x144", c.codec, c.jumpS > 0 ? 2 + c.jumpS : 0);
        const QString out = Path("source.ts");
        if (c.cat) {
            QFile f(out);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            for (const QString &part : { a, b }) {
                QFile in(part);
                EXPECT_TRUE(in.open(QIODevice::ReadOnly));
                f.write(in.readAll());
            }
        } else {
            QFile list(Path("list.txt"));
            EXPECT_TRUE(list.open(QIODevice::WriteOnly));
            list.write(QString("file '%1'\nfile '%2'\n").arg(a, b).toUtf8());
            list.close();
            fixtures::Ffmpeg({ "-f", "concat", "-safe", "0", "-i", list.fileName(), "-c", "copy",
                               "-f", "mpegts", out });
        }
        return out;
    }

    // ffprobe's count of decoded pictures (an MPEG-TS file lists its program's stream twice).
    static int Frames(const QString &file)
    {
        QString out;
        fixtures::Run("ffprobe",
                      { "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", file },
                      &out);
        return out.split('\n', Qt::SkipEmptyParts).value(0).section(',', 0, 0).trimmed().toInt();
    }

    // The colour in the middle of the picture at a time: 'r', 'g' or '?'.
    static char ColourAt(const QString &file, double at)
    {
        const QByteArray rgb = FrameRgb(file, at);
        if (rgb.size() != 320 * 240 * 3)
            return '?';
        const uint8_t *p = Pixel(rgb, 320, 160, 120);
        if (p[0] > 180 && p[1] < 80)
            return 'r';
        if (p[1] > 180 && p[0] < 80)
            return 'g';
        return '?';
    }
};

TEST_P(ConverterRestartTest, EveryPictureOfBothHalvesIsConverted)
{
    const RestartCase &c = GetParam();
    const QString src = Source(c);
    const int sourceFrames = Frames(src);
    ASSERT_GE(sourceFrames, 96) << "the source itself";

    for (const char *ext : { ".mp4", ".avi" }) {
        SCOPED_TRACE(ext);
        const QString out = Path(QString("out") + ext);
        RecordingListener l;
        std::string log;
        TOutputOptions o = Out(out);
        o.FrameSizeText = "320x240";
        o.FrameRateText = "25";
        RunResult r = ConvertOne(src, o, l, {}, &log);
        ASSERT_TRUE(r.report.finished) << r.report.errorText << "\n" << log;
        EXPECT_NE(log.find("mid-stream"), std::string::npos) << log;
        if (c.cat)
            EXPECT_NE(log.find("restart"), std::string::npos) << log;

        // As many pictures as the source decodes to (one either way at the joint).
        const int frames = Frames(out);
        EXPECT_GE(frames, sourceFrames - 1);
        EXPECT_LE(frames, sourceFrames + 1);
        const QJsonObject probe = fixtures::Probe(out);
        EXPECT_NEAR(fixtures::DurationSeconds(probe), 4.0, 0.25);
        const QJsonObject video = fixtures::FirstStream(probe, "video");
        EXPECT_EQ(video.value("width").toInt(), 320);
        EXPECT_EQ(video.value("height").toInt(), 240);

        // The first half's picture first, the second's after it, each in its time.
        EXPECT_EQ(ColourAt(out, 1.0), 'r');
        EXPECT_EQ(ColourAt(out, 3.0), 'g');
        EXPECT_EQ(ColourAt(out, 3.9), 'g');
        EXPECT_GT(MaxVolume(out), -30) << "the sound is kept";
    }
}

// The ffmpeg command printed for the task (a dry run) does not follow a restarting clock the
// way the converter does (with H.264 halves and sound it makes half as much again): the task
// says so next to it. A clock that goes on is no reason for a caveat.
TEST_P(ConverterRestartTest, CommandLineSaysWhenItIsNotEquivalent)
{
    const RestartCase &c = GetParam();
    const QString src = Source(c);
    auto conv = detail::MakeConverter();
    ASSERT_EQ(conv->AddTask(src.toStdString(), {}), 0);
    TOutputOptions o = Out(Path("dry.mp4"));
    o.FrameSizeText = "320x240";
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_FALSE(conv->CommandLine(0).empty());
    const std::string caveat = conv->CommandLineCaveat(0);
    if (c.cat) {
        EXPECT_NE(caveat.find("not equivalent"), std::string::npos) << caveat;
        EXPECT_NE(caveat.find("restart"), std::string::npos) << caveat;
    } else {
        EXPECT_EQ(caveat, "");
    }
    EXPECT_EQ(conv->CommandLineCaveat(1), "") << "no such task";
    EXPECT_TRUE(conv->ClearTasks());
}

INSTANTIATE_TEST_SUITE_P(Sources,
                         ConverterRestartTest,
                         ::testing::Values(RestartCase { "cat_mpeg2", "mpeg2video", true },
                                           RestartCase { "cat_h264", "libx264", true },
                                           // +60 s: 4 s and about 101 pictures, not 62 s
                                           RestartCase { "jump_mpeg2", "mpeg2video", true, 60 },
                                           RestartCase { "one_stream_h264", "libx264", false }),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
