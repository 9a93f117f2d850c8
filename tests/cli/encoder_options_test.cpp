// The encoders' options from the codec table reach the files: each family's profile converted
// by trelvane-cli from a 30 s noisy clip, checked with ffprobe (codec, profile, level, B-frames,
// the video bit rate against the profile's), and the printed --dry-run command run by the
// ffmpeg tool makes the same stream. Then every Nokia profile's stream is checked for what the
// phone decodes (profile, level, B-frames) on a short clip.
#include "support/media_fixtures.h"

#include "profiles/catalogue.h"
#include "trelvane/codec_table.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace fixtures;

namespace {

// A camera-like source: moving test pattern with temporal noise, 176x144, 25 fps, with sound.
QString NoisyClip(const QString &dir, int seconds)
{
    const QString file = dir + QStringLiteral("/noisy%1.mkv").arg(seconds);
    Ffmpeg({ "-f", "lavfi", "-i",
             QStringLiteral("testsrc2=s=176x144:r=25:d=%1,noise=alls=5:allf=t").arg(seconds),
             "-f", "lavfi", "-i", QStringLiteral("sine=f=440:d=%1").arg(seconds), "-c:v",
             "libx264", "-preset", "ultrafast", "-qp", "4", "-c:a", "pcm_s16le", file });
    return file;
}

struct Stream
{
    QString codec, profile;
    int level = 0;
    int hasBFrames = 0;
    double kbps = 0; // the video packets' bytes over the stream's length
};

Stream VideoOf(const QString &file)
{
    Stream s;
    const QJsonObject v = FirstStream(Probe(file), "video");
    s.codec = v["codec_name"].toString();
    s.profile = v["profile"].toString();
    s.level = v["level"].toInt();
    s.hasBFrames = v["has_b_frames"].toInt();
    QString out, err;
    // Every packet's size and time: the rate over the video stream alone, sound left out.
    if (fixtures::Run("ffprobe", { "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "packet=size,pts_time,duration_time", "-of", "json", file },
            &out, &err)
        != 0)
        return s;
    const QJsonArray packets
        = QJsonDocument::fromJson(out.toUtf8()).object()["packets"].toArray();
    double bytes = 0, first = 1e18, last = -1e18;
    for (const QJsonValue &p : packets) {
        const QJsonObject o = p.toObject();
        bytes += o["size"].toString().toDouble();
        const double t = o["pts_time"].toString().toDouble();
        first = std::min(first, t);
        last = std::max(last, t + o["duration_time"].toString().toDouble());
    }
    if (last > first)
        s.kbps = bytes * 8 / (last - first) / 1000;
    return s;
}

// The printed command with its output file (the last argument, shell-quoted or not) replaced
// by another, quiet; empty when the line does not end in the output file.
QString ToolCommand(const QString &line, const QString &output, const QString &other)
{
    for (const QString &last : { " '" + output + "'", " " + output }) {
        if (line.startsWith("ffmpeg ") && line.endsWith(last))
            return "ffmpeg -loglevel error" + line.mid(6).chopped(last.size()) + " '" + other
                + "'";
    }
    return {};
}

// Converts with trelvane-cli into an empty folder: the output file (empty on failure).
QString ConvertOnly(const QString &home, const QString &outDir, const QStringList &options,
                    const QString &source)
{
    QString out, err;
    EXPECT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli",
                            QStringList { "--home", home, "-o", outDir } + options
                                + QStringList { source },
                            &out, &err, 240000),
              0)
        << err.toStdString();
    const QStringList files = QDir(outDir).entryList(QDir::Files);
    return files.size() == 1 ? outDir + "/" + files[0] : QString();
}

// Converts with trelvane-cli; the output file, and the --dry-run command (empty on failure).
QString Convert(const QString &home, const QString &outDir, const QStringList &options,
                const QString &source, QString *command = nullptr)
{
    const QStringList args = QStringList { "--home", home, "-o", outDir } + options;
    QString dryOut, err;
    EXPECT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args + QStringList { "--dry-run", source },
                  &dryOut, &err, 240000),
              0)
        << err.toStdString();
    const QStringList dry = dryOut.split('\n', Qt::SkipEmptyParts);
    if (dry.size() != 2) {
        ADD_FAILURE() << dryOut.toStdString();
        return {};
    }
    QString runOut;
    EXPECT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args + QStringList { source }, &runOut, &err,
                  600000),
              0)
        << err.toStdString();
    if (command)
        *command = dry[1];
    return dry[0];
}

} // namespace

// One profile per encoder family, at the fixture's size so that the 30 s stay cheap; the bit
// rate is the profile's, or one a 176x144 picture can use.
TEST(EncoderOptions, EachFamilyReachesTheFileAndKeepsItsBitRate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = NoisyClip(dir.path(), 30);
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    const struct
    {
        const char *profile;
        QStringList options;
        const char *codec;
        const char *videoProfile; // nullptr: not checked
        int level; // 0: not checked
        int bFrames; // ffprobe's has_b_frames; -1: not checked (the MPEG-1/2 decoder always
                     // reports one picture of delay)
        int kbps;
    } cases[] = {
        // MPEG-4 part 2 at 176x144, 25 fps, 192 kbit/s: Simple Profile level 3 (level 2 ends at
        // 128 kbit/s), no B-frames.
        { "Nokia N95", { "--size", "176x144", "--vbitrate", "192" }, "mpeg4", "Simple Profile", 3,
          0, 192 },
        { "AVI DivX Video", { "--size", "176x144", "--vbitrate", "192" }, "mpeg4",
          "Simple Profile", 3, 0, 192 },
        { "AVI XviD Video", { "--size", "176x144", "--vbitrate", "192" }, "mpeg4", nullptr, 0,
          0, 192 },
        { "Nokia 6600", {}, "h263", nullptr, 0, 0, 96 },
        { "FLV Flash Video", { "--size", "176x144", "--vbitrate", "192" }, "flv1", nullptr, 0,
          0, 192 },
        { "WMV Video", { "--size", "176x144", "--vbitrate", "192" }, "wmv2", nullptr, 0, 0,
          192 },
        { "MPEG-1 Video", { "--size", "176x144", "--vbitrate", "192" }, "mpeg1video", nullptr, 0,
          -1, 192 },
        { "MPEG-2 Video", { "--size", "176x144", "--vbitrate", "192" }, "mpeg2video", "Main", 0,
          -1, 192 },
        { "RM 10 Video", { "--size", "176x144", "--vbitrate", "192" }, "rv10", nullptr, 0, 0,
          192 },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        const QString out = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(out));
        QString command;
        const QString file
            = Convert(home, out, QStringList { "-p", c.profile } + c.options, source, &command);
        ASSERT_FALSE(file.isEmpty());
        const Stream s = VideoOf(file);
        EXPECT_EQ(s.codec, c.codec);
        if (c.videoProfile)
            EXPECT_EQ(s.profile, c.videoProfile);
        if (c.level)
            EXPECT_EQ(s.level, c.level);
        if (c.bFrames >= 0)
            EXPECT_EQ(s.hasBFrames, c.bFrames);
        EXPECT_NEAR(s.kbps, c.kbps, c.kbps * 0.05) << "the profile's video bit rate, within 5 %";

        // The printed command gives the ffmpeg tool the same options: the same stream.
        const QString again = out + "/by-ffmpeg" + file.mid(file.lastIndexOf('.'));
        const QString tool = ToolCommand(command, file, again);
        ASSERT_FALSE(tool.isEmpty()) << command.toStdString();
        QString toolErr;
        ASSERT_EQ(fixtures::Run("bash", { "-c", tool }, nullptr, &toolErr, 600000), 0)
            << tool.toStdString() << "\n"
            << toolErr.toStdString();
        const Stream t = VideoOf(again);
        EXPECT_EQ(t.codec, s.codec);
        EXPECT_EQ(t.profile, s.profile);
        EXPECT_EQ(t.level, s.level);
        EXPECT_EQ(t.hasBFrames, s.hasBFrames);
        EXPECT_NEAR(t.kbps, s.kbps, s.kbps * 0.02) << tool.toStdString();
    }
}

// A 10 s clip: the rate control may not drift more than 15 % (FFmpeg's own encoders left at
// their tolerance came out 25-30 % over).
TEST(EncoderOptions, ShortClipsKeepTheirBitRate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = NoisyClip(dir.path(), 10);
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    const struct
    {
        const char *profile;
        QStringList options;
        int kbps;
    } cases[] = {
        { "Nokia N95", { "--size", "176x144", "--vbitrate", "192" }, 192 },
        { "Nokia 6600", {}, 96 },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        const QString out = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(out));
        const QString file = Convert(home, out, QStringList { "-p", c.profile } + c.options, source);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_NEAR(VideoOf(file).kbps, c.kbps, c.kbps * 0.15);
    }
}

// Every Nokia profile at its own settings (on a short clip, at the smallest size it offers
// where that changes nothing the phone checks): what ffprobe reads is what the phone needs.
// MPEG-4: Simple Profile at the level its size, rate and bit rate call for, no B-frames;
// H.263: baseline at a standard size; H.264: Baseline Profile.
TEST(EncoderOptions, NokiaProfilesStayWithinThePhonesLimits)
{
    Catalogue cat;
    QString error;
    ASSERT_TRUE(
        LoadProgramCatalogue(ProgramDir() + "/format.dat", "/nonexistent/User.ini", cat, &error))
        << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = MakeClip(dir.path(), "clip.mkv", "320x240", 0.5, 1);
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    int checked = 0;
    for (int i = 0; i < cat.builtInCount; ++i) {
        const TFormat &p = cat.profiles[i];
        if (!p.Name.startsWith(QLatin1String("Nokia ")) || p.Width <= 0)
            continue;
        SCOPED_TRACE(p.Name.toStdString());
        const QString out = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(out));
        const QString file = ConvertOnly(home, out, { "-p", p.Name }, source);
        ASSERT_FALSE(file.isEmpty());
        const Stream s = VideoOf(file);
        const QJsonObject v = FirstStream(Probe(file), "video");
        const QString encoder = p.VideoEncoder.toLower();
        if (encoder == QLatin1String("mpeg4")) {
            EXPECT_EQ(s.codec, "mpeg4");
            EXPECT_EQ(s.profile, "Simple Profile");
            EXPECT_EQ(s.level,
                      trelvane::codecs::Mpeg4SimpleLevel(v["width"].toInt(), v["height"].toInt(),
                                                         p.Frame_Rate, p.Video_Bitrate));
            EXPECT_EQ(s.hasBFrames, 0);
        } else if (encoder == QLatin1String("h263")) {
            EXPECT_EQ(s.codec, "h263");
            EXPECT_EQ(s.hasBFrames, 0);
            EXPECT_EQ(v["width"].toInt(), 176);
            EXPECT_EQ(v["height"].toInt(), 144);
        } else {
            // H.264: Baseline Profile (x264 marks it constrained), no B-frames.
            EXPECT_EQ(s.codec, "h264");
            EXPECT_EQ(s.profile, "Constrained Baseline");
            EXPECT_EQ(s.hasBFrames, 0);
            EXPECT_GT(s.level, 0);
        }
        ++checked;
    }
    EXPECT_GE(checked, 40);
}
