// Files as today's phones record them, through trelvane-cli and the real engine, checked with
// ffprobe: portrait and landscape pictures at 25 and 60 fps into the profiles for today's
// devices (fitted within, never enlarged), sound into the lossless profiles (the source's rate,
// depth and channels kept), and a variable-rate recording with late sound into one profile
// of each container (sound and picture end together).
#include "support/media_fixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace fixtures;

namespace {

double Rate(const QString &fraction)
{
    const QStringList p = fraction.split('/');
    return p.size() == 2 && p[1].toDouble() != 0 ? p[0].toDouble() / p[1].toDouble()
                                                 : fraction.toDouble();
}

class PhoneRecordings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
    }

    // Runs trelvane-cli --dry-run and then for real; the output file, and the printed command.
    QString Convert(const QString &profile, const QStringList &options, const QString &source,
                    QString *command = nullptr)
    {
        const QString out = dir.filePath(QString("out%1").arg(++runs));
        EXPECT_TRUE(QDir().mkpath(out));
        const QStringList args = QStringList { "--home", home, "-p", profile, "-o", out } + options
            + QStringList { source };
        QString dryOut, err;
        EXPECT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", QStringList { "--dry-run" } + args, &dryOut,
                      &err, 240000),
                  0)
            << err.toStdString();
        const QStringList dry = dryOut.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(dry.size(), 2) << dryOut.toStdString();
        if (dry.size() != 2)
            return {};
        if (command)
            *command = dry[1];
        QString runOut;
        EXPECT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args, &runOut, &err, 600000), 0)
            << err.toStdString();
        EXPECT_TRUE(runOut.contains(" -> " + dry[0])) << runOut.toStdString();
        return dry[0];
    }

    QTemporaryDir dir;
    QString home;
    int runs = 0;
};

// Every profile for today's devices against a table: a portrait 480x640 clip at 25 fps stays
// portrait, its size and rate; a landscape 640x360 clip at 60 fps keeps its size at the
// profile's 30 fps; a portrait 1080x1920 clip is fitted within the profile's size turned
// upright (720x1280 for a 720p profile). A Nokia profile keeps its fixed frame, with bars.
// The printed command scales to the same size, without bars.
TEST_F(PhoneRecordings, DeviceProfilesFitWithinWithoutUpscaling)
{
    struct Source
    {
        const char *name, *size;
        double fps, seconds;
    };
    const Source sources[] = {
        { "portrait.mp4", "480x640", 25, 1 },
        { "landscape.mp4", "640x360", 60, 1 },
        { "tall.mp4", "1080x1920", 10, 0.3 },
    };
    struct Expect
    {
        int width, height;
        double fps;
    };
    const struct
    {
        const char *profile;
        Expect portrait, landscape, tall;
    } table[] = {
        { "Android Phone and Tablet 720p", { 480, 640, 25 }, { 640, 360, 30 }, { 720, 1280, 10 } },
        { "Android Phone and Tablet 1080p", { 480, 640, 25 }, { 640, 360, 30 }, { 1080, 1920, 10 } },
        { "iPhone and iPad 720p", { 480, 640, 25 }, { 640, 360, 30 }, { 720, 1280, 10 } },
        { "iPhone and iPad 1080p", { 480, 640, 25 }, { 640, 360, 30 }, { 1080, 1920, 10 } },
        { "HEVC MP4 Video (H.265)", { 480, 640, 25 }, { 640, 360, 30 }, { 1080, 1920, 10 } },
        { "WebM Video (VP9 and Opus)", { 480, 640, 25 }, { 640, 360, 30 }, { 720, 1280, 10 } },
        { "AV1 MP4 Video", { 480, 640, 25 }, { 640, 360, 30 }, { 1080, 1920, 10 } },
        { "Small Video for Messaging Apps", { 480, 640, 25 }, { 640, 360, 30 }, { 720, 1280, 10 } },
        // The phone's screen is the frame: 320x240 at its own 25 fps, whatever the source.
        { "Nokia N95", { 320, 240, 25 }, { 320, 240, 25 }, { 320, 240, 25 } },
    };
    QStringList files;
    for (const Source &s : sources)
        files << MakeClip(dir.path(), s.name, s.size, s.seconds, 2, s.fps);

    for (const auto &row : table) {
        const Expect expected[] = { row.portrait, row.landscape, row.tall };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(row.profile) + " from " + sources[i].name);
            QString command;
            const QString file = Convert(row.profile, {}, files[i], &command);
            ASSERT_FALSE(file.isEmpty());
            const QJsonObject v = FirstStream(Probe(file), "video");
            EXPECT_EQ(v["width"].toInt(), expected[i].width);
            EXPECT_EQ(v["height"].toInt(), expected[i].height);
            EXPECT_NEAR(Rate(v["avg_frame_rate"].toString()), expected[i].fps, 0.05);
            const bool fixed = QString(row.profile).startsWith("Nokia");
            // The command the window and --dry-run show makes the picture the run made.
            const QRegularExpression scale("scale=(\\d+):(\\d+)");
            const QRegularExpressionMatch m = scale.match(command);
            ASSERT_TRUE(m.hasMatch()) << command.toStdString();
            if (!fixed) {
                EXPECT_EQ(m.captured(1).toInt(), expected[i].width);
                EXPECT_EQ(m.captured(2).toInt(), expected[i].height);
                EXPECT_FALSE(command.contains("pad=")) << command.toStdString();
            }
        }
    }
}

// The lossless profiles copy the sound: its rate, depth and channels are kept up to the
// profile's limits, and where all three are kept the decoded samples are the source's own.
TEST_F(PhoneRecordings, LosslessProfilesKeepTheSourcesSound)
{
    const QString cd = dir.filePath("cd.wav");
    Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2",
             "-c:a", "pcm_s16le", cd });
    const QString hires = dir.filePath("hires.wav");
    Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=96000:duration=1", "-ac", "2",
             "-c:a", "pcm_s24le", hires });
    const QString surround = dir.filePath("surround.wav");
    Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-f",
             "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=1", "-filter_complex",
             "[0:a][1:a]amerge=inputs=2,pan=5.1|FL=c0|FR=c1|FC=0.5*c0|LFE=0.2*c1|BL=0.3*c0|BR=0.3*c1",
             "-c:a", "pcm_s16le", surround });

    struct Expect
    {
        int rate, channels, bits; // bits: 0 for 16-bit sample formats
    };
    const struct
    {
        const char *profile;
        Expect cd, hires, surround;
    } table[] = {
        { "FLAC Audio", { 44100, 2, 0 }, { 48000, 2, 24 }, { 48000, 2, 0 } },
        { "FLAC Hi-Res Audio", { 44100, 2, 0 }, { 96000, 2, 24 }, { 48000, 6, 0 } },
        { "M4A Apple Lossless (ALAC)", { 44100, 2, 0 }, { 96000, 2, 24 }, { 48000, 2, 0 } },
    };
    const QString sources[] = { cd, hires, surround };
    const int sourceRates[] = { 44100, 96000, 48000 };
    const int sourceChannels[] = { 2, 2, 6 };
    auto decoded = [](const QString &file) {
        QString out, err;
        fixtures::Run("ffmpeg", { "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-c:a",
                        "pcm_s32le", "-f", "md5", "-" },
            &out, &err);
        return out.trimmed();
    };
    for (const auto &row : table) {
        const Expect expected[] = { row.cd, row.hires, row.surround };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(row.profile) + " from " + sources[i].toStdString());
            const QString file = Convert(row.profile, {}, sources[i]);
            ASSERT_FALSE(file.isEmpty());
            const QJsonObject a = FirstStream(Probe(file), "audio");
            EXPECT_EQ(a["sample_rate"].toString().toInt(), expected[i].rate);
            EXPECT_EQ(a["channels"].toInt(), expected[i].channels);
            const bool deep = a["sample_fmt"].toString().startsWith("s32");
            EXPECT_EQ(deep, expected[i].bits > 0) << a["sample_fmt"].toString().toStdString();
            if (expected[i].bits > 0)
                EXPECT_EQ(a["bits_per_raw_sample"].toString().toInt(), expected[i].bits);
            if (expected[i].rate == sourceRates[i] && expected[i].channels == sourceChannels[i])
                EXPECT_EQ(decoded(file), decoded(sources[i])) << "not an exact copy";
        }
    }
}

// When each stream of a file ends: the latest packet end (time plus duration), in seconds
// from the file's start (an MPEG program stream starts at its mux delay); and the longest
// sound packet, the step in which sound can end.
struct Ends
{
    double video = -1, audio = -1, fps = 0, soundStep = 0;
};

Ends StreamEnds(const QString &file)
{
    const QJsonObject probe = Probe(file);
    Ends e;
    e.fps = Rate(FirstStream(probe, "video")["avg_frame_rate"].toString());
    int videoIndex = -1, audioIndex = -1;
    for (const QJsonValue &s : probe["streams"].toArray()) {
        const QJsonObject o = s.toObject();
        if (o["codec_type"] == "video" && videoIndex < 0)
            videoIndex = o["index"].toInt();
        if (o["codec_type"] == "audio" && audioIndex < 0)
            audioIndex = o["index"].toInt();
    }
    QString out, err;
    Run("ffprobe", { "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time",
                     "-of", "csv=p=0", file },
        &out, &err, 240000);
    const double start = probe["format"].toObject()["start_time"].toString().toDouble();
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() < 3 || f[1] == "N/A")
            continue;
        const double length = f[2] == "N/A" ? 0 : f[2].toDouble();
        const double end = f[1].toDouble() + length - start;
        if (f[0].toInt() == videoIndex) {
            e.video = std::max(e.video, end);
        } else if (f[0].toInt() == audioIndex) {
            e.audio = std::max(e.audio, end);
            e.soundStep = std::max(e.soundStep, length);
        }
    }
    return e;
}

// A 60 s variable-rate recording, with frames dropped here and there and its sound starting
// 0.3 s late, keeps sound and picture together to the end in every container of the
// catalogue: they end within one frame of each other.
TEST_F(PhoneRecordings, VariableRateRecordingEndsTogetherInEveryContainer)
{
    const QString source = dir.filePath("vfr.mp4");
    Ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=60", "-f", "lavfi",
             "-i", "sine=frequency=440:sample_rate=44100:duration=59.7", "-filter_complex",
             "[0:v]select='not(eq(mod(n\\,7)\\,3))*not(between(n\\,300\\,340))'[v];"
             "[1:a]adelay=300:all=1[a]",
             "-map", "[v]", "-map", "[a]", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
             "ultrafast", "-c:a", "aac", source });
    const Ends src = StreamEnds(source);
    ASSERT_NEAR(src.video, 60.0, 0.05);
    ASSERT_NEAR(src.audio, 60.0, 0.05);

    // One profile of each container the catalogue writes pictures into.
    const char *const profiles[] = {
        "MP4 H.264 Video",  "PSP MP4 Video", "3GP Video",   "3G2 Video",
        "AVI XviD Video",   "WMV Video",     "ASF Video",   "FLV Flash Video",
        "MKV Video",        "MPEG-1 Video",  "RM 10 Video", "WebM Video (VP9 and Opus)",
    };
    for (const char *profile : profiles) {
        SCOPED_TRACE(profile);
        const QString file = Convert(profile, { "--size", "176x144" }, source);
        ASSERT_FALSE(file.isEmpty());
        const Ends e = StreamEnds(file);
        ASSERT_GT(e.fps, 0);
        EXPECT_NEAR(e.video, 60.0, 0.2);
        // Within one frame: of the picture, or of the sound where its frames are longer
        // (WMA's 2048 samples are 46 ms, more than a 25 fps picture's 40).
        EXPECT_NEAR(e.audio, e.video, std::max(1.0 / e.fps, e.soundStep) + 0.001)
            << "sound ends at " << e.audio << " s, picture at " << e.video << " s";
    }
}

} // namespace
