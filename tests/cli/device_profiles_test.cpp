// The profiles for today's devices, each converted from a tiny clip by trelvane-cli through the
// real engine, checked with ffprobe, decoded whole by the ffmpeg tool, and compared with what
// the ffmpeg tool makes of the command --dry-run prints for the same task.
#include "support/media_fixtures.h"

#include "profiles/catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace fixtures;

namespace {

struct Expected
{
    const char *profile;
    const char *container; // part of ffprobe's format_name
    const char *videoCodec; // nullptr: audio only
    const char *audioCodec;
};

const Expected kProfiles[] = {
    { "Android Phone and Tablet 720p", "mp4", "h264", "aac" },
    { "Android Phone and Tablet 1080p", "mp4", "h264", "aac" },
    { "iPhone and iPad 720p", "mp4", "h264", "aac" },
    { "iPhone and iPad 1080p", "mp4", "h264", "aac" },
    { "HEVC MP4 Video (H.265)", "mp4", "hevc", "aac" },
    { "WebM Video (VP9 and Opus)", "webm", "vp9", "opus" },
    { "AV1 MP4 Video", "mp4", "av1", "aac" },
    { "Small Video for Messaging Apps", "mp4", "h264", "aac" },
    { "Opus Audio", "ogg", nullptr, "opus" },
    { "OGG Vorbis Audio", "ogg", nullptr, "vorbis" },
    { "FLAC Hi-Res Audio", "flac", nullptr, "flac" },
    { "M4A Apple Lossless (ALAC)", "m4a", nullptr, "alac" },
};

double Rate(const QString &fraction)
{
    const QStringList p = fraction.split('/');
    return p.size() == 2 && p[1].toDouble() != 0 ? p[0].toDouble() / p[1].toDouble()
                                                 : fraction.toDouble();
}

// The smallest picture size a profile offers ("854*480"), as width and height.
QSize SmallestSize(const TFormat &p)
{
    // Starts as a null QSize, whose isEmpty() is true, so the first item with a positive width is
    // taken. After that, only a strictly smaller area replaces it, so ties keep the earlier item.
    // For "1280*720,854*480", 409,920 beats 921,600 and 854x480 is returned. If no item parses,
    // the null QSize comes back.
    QSize best;
    for (const QString &item : SplitCommaList(p.SizeList)) {
        const QStringList wh = item.split('*');
        const QSize s(wh.value(0).toInt(), wh.value(1).toInt());
        if (s.width() > 0 && (best.isEmpty() || s.width() * s.height() < best.width() * best.height()))
            best = s;
    }
    return best;
}

// What a person would check of an output file: container, codecs, size, rates, channels.
struct Facts
{
    QString format, videoCodec, videoTag, audioCodec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    double fps = 0;
};

// Fields missing from a stream read as empty strings or 0. An audio-only file therefore has an
// empty videoCodec and zero width and height, which the tests below expect.
Facts FactsOf(const QString &file)
{
    const QJsonObject probe = Probe(file);
    const QJsonObject v = FirstStream(probe, "video");
    const QJsonObject a = FirstStream(probe, "audio");
    Facts f;
    f.format = probe["format"].toObject()["format_name"].toString();
    f.videoCodec = v["codec_name"].toString();
    f.videoTag = v["codec_tag_string"].toString();
    f.width = v["width"].toInt();
    f.height = v["height"].toInt();
    f.fps = Rate(v["r_frame_rate"].toString());
    f.audioCodec = a["codec_name"].toString();
    f.sampleRate = a["sample_rate"].toString().toInt();
    f.channels = a["channels"].toInt();
    return f;
}

// The ffmpeg tool decodes every stream of the file to the end without an error.
void ExpectDecodes(const QString &file)
{
    QString out, err;
    // With -v error, anything printed is an error. -xerror stops at the first one, and "-f null -"
    // decodes every stream without writing a file.
    const int rc = fixtures::Run("ffmpeg",
                       { "-nostdin", "-v", "error", "-xerror", "-i", file, "-f", "null", "-" },
                       &out,
                       &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    // A zero exit code alone is not enough: any error line on stderr also fails the check.
    EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
}

// The printed command with its output file (the last argument, shell-quoted or not) replaced
// by another, quiet; empty when the line does not end in the output file.
QString ToolCommand(const QString &line, const QString &output, const QString &other)
{
    // The quoted ending is tried before the bare one. For the line "ffmpeg -i a.mkv ...
    // '/o/x.mp4'" and output /o/x.mp4, the result is "ffmpeg -loglevel error -i a.mkv ...
    // '/o/by-ffmpeg.mp4'". mid(6) keeps the space after "ffmpeg".
    QString command = line;
    for (const QString &last : { " '" + output + "'", " " + output }) {
        if (command.startsWith("ffmpeg ") && command.endsWith(last)) {
            command.chop(last.size());
            return "ffmpeg -loglevel error" + command.mid(6) + " '" + other + "'";
        }
    }
    return {};
}

} // namespace

TEST(DeviceProfiles, EachConvertsAndMatchesItsDryRun)
{
    // Lookups below scan only the first builtInCount profiles, so only the catalogue's built-in
    // entries can match a table row.
    Catalogue cat;
    QString error;
    ASSERT_TRUE(
        LoadProgramCatalogue(ProgramDir() + "/format.dat", "/nonexistent/User.ini", cat, &error))
        << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString video = MakeClip(dir.path(), "clip.mkv", "160x120", 1.0, 2);
    const QString tone = MakeClip(dir.path(), "tone.wav", "", 1.0, 2);
    // One --home folder is shared by every profile's run and dry run.
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));

    for (const Expected &e : kProfiles) {
        SCOPED_TRACE(e.profile);
        const TFormat *p = nullptr;
        for (int i = 0; i < cat.builtInCount; ++i)
            if (cat.profiles[i].Name == QLatin1String(e.profile))
                p = &cat.profiles[i];
        ASSERT_TRUE(p) << "the profile is in the catalogue";
        const bool audioOnly = e.videoCodec == nullptr;
        // The catalogue must agree with the table: a zero Width means a profile without a picture,
        // and only then is videoCodec null.
        ASSERT_EQ(p->Width == 0, audioOnly);

        // A folder per profile, named without non-word characters: "HEVC MP4 Video (H.265)"
        // becomes "HEVCMP4VideoH265".
        const QString out = dir.filePath(QString::fromLatin1(e.profile).remove(QRegularExpression("\\W")));
        ASSERT_TRUE(QDir().mkpath(out));
        QStringList args { "--home", home, "-p", e.profile, "-o", out };
        // The smallest listed size keeps each encode short. It is passed as "WxH" because the
        // catalogue writes sizes as "W*H".
        const QSize size = SmallestSize(*p);
        if (!audioOnly)
            args << "--size" << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString source = audioOnly ? tone : video;

        QString dryOut, dryErr;
        // The dry run takes the same arguments with --dry-run before the source. It must print
        // exactly two non-empty lines: the output path, then the ffmpeg command.
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args + QStringList { "--dry-run", source },
                      &dryOut, &dryErr, 240000),
                  0)
            << dryErr.toStdString();
        const QStringList dry = dryOut.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(dry.size(), 2) << dryOut.toStdString();

        QString runOut, runErr;
        // The real run must report the path the dry run predicted, so both agree on the output's
        // name before the file is examined.
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args + QStringList { source }, &runOut,
                      &runErr, 300000),
                  0)
            << runErr.toStdString();
        const QString file = dry[0];
        ASSERT_TRUE(runOut.contains(" -> " + file)) << runOut.toStdString();

        const Facts f = FactsOf(file);
        EXPECT_TRUE(f.format.contains(e.container)) << f.format.toStdString();
        // These profiles fit the 160x120 25 fps clip within their size and rate: nothing is
        // enlarged or sped up. The lossless ones keep the tone's 44.1 kHz stereo.
        const bool lossless = QLatin1String(e.audioCodec) == QLatin1String("flac")
            || QLatin1String(e.audioCodec) == QLatin1String("alac");
        if (audioOnly) {
            EXPECT_TRUE(f.videoCodec.isEmpty());
        } else {
            EXPECT_EQ(p->ResizeStyle, 1) << "fits within its size";
            EXPECT_EQ(f.videoCodec, e.videoCodec);
            // The 160x120 clip fits inside every smallest size, so it keeps its own size unless
            // the profile's size is smaller. The frame rate is likewise the lower of 25 and the
            // profile's.
            EXPECT_EQ(f.width, std::min(160, size.width()));
            EXPECT_EQ(f.height, std::min(120, size.height()));
            EXPECT_NEAR(f.fps, std::min(25.0, p->Frame_Rate), 0.01);
        }
        // An audio-only row has a null videoCodec, so an empty string stands in before the
        // comparison.
        if (QLatin1String(e.videoCodec ? e.videoCodec : "") == QLatin1String("hevc"))
            EXPECT_EQ(f.videoTag, "hvc1") << "Apple's players need the hvc1 tag";
        EXPECT_EQ(f.audioCodec, e.audioCodec);
        // Lossy profiles impose their own rate and channels. Lossless ones never go above the
        // tone's 44.1 kHz stereo, so a 96000 Hz FLAC profile still expects 44100.
        EXPECT_EQ(f.sampleRate, lossless ? std::min<qint64>(44100, p->Sample_Rate) : p->Sample_Rate);
        EXPECT_EQ(f.channels, lossless ? std::min(2, p->Channels) : p->Channels);
        EXPECT_NEAR(DurationSeconds(Probe(file)), 1.0, 0.2);
        ExpectDecodes(file);

        // The printed command, run by the ffmpeg tool into a file of its own, makes the same.
        const QString again = out + "/by-ffmpeg" + QFileInfo(file).fileName().mid(
                                  QFileInfo(file).fileName().lastIndexOf('.'));
        const QString command = ToolCommand(dry[1], file, again);
        ASSERT_FALSE(command.isEmpty()) << dry[1].toStdString();
        QString toolErr;
        // Run through bash because the printed command is shell-quoted.
        ASSERT_EQ(fixtures::Run("bash", { "-c", command }, nullptr, &toolErr, 300000),
                  0)
            << command.toStdString() << "\n"
            << toolErr.toStdString();
        const Facts g = FactsOf(again);
        // Every fact the tool's file shows must equal the run's, so the printed command is a
        // faithful account of the conversion.
        EXPECT_EQ(g.format, f.format);
        EXPECT_EQ(g.videoCodec, f.videoCodec);
        EXPECT_EQ(g.videoTag, f.videoTag);
        EXPECT_EQ(g.width, f.width);
        EXPECT_EQ(g.height, f.height);
        EXPECT_NEAR(g.fps, f.fps, 0.01);
        EXPECT_EQ(g.audioCodec, f.audioCodec);
        EXPECT_EQ(g.sampleRate, f.sampleRate);
        EXPECT_EQ(g.channels, f.channels);
    }
}

// What the new encoders cannot take is made fit instead of failing the task: Vorbis bit rates
// beyond its modes, Opus sample rates, AV1 pictures under 64 pixels, bit rates for lossless
// encoders. The printed command makes the same file as the run.
TEST(DeviceProfiles, EncoderLimitsAreKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString video = MakeClip(dir.path(), "clip.mkv", "160x120", 1.0, 2);
    const QString tone = MakeClip(dir.path(), "tone.wav", "", 1.0, 2);
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // Each case adds its options after the profile and names the facts expected once the encoder's
    // limits are applied. For example, 48x32 asked of AV1 gives a 64x64 picture, and 44100 Hz
    // asked of Opus gives 48000.
    const struct
    {
        const char *name;
        const char *profile;
        QStringList options;
        bool useVideo;
        const char *audioCodec;
        int sampleRate, channels;
        int width, height; // 0: no picture
    } cases[] = {
        { "vorbis mono at 256 kbit/s", "OGG Vorbis Audio", { "--channels", "1", "--abitrate", "256" },
          false, "vorbis", 44100, 1, 0, 0 },
        { "opus takes 48000 Hz", "Opus Audio", { "--rate", "44100" }, false, "opus", 48000, 2, 0, 0 },
        { "AV1 under 64 pixels gets bars", "AV1 MP4 Video", { "--size", "48x32" }, true, "aac",
          48000, 2, 64, 64 },
        { "ALAC with a bit rate", "M4A Apple Lossless (ALAC)", { "--abitrate", "128" }, false,
          "alac", 44100, 2, 0, 0 },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered folders 1, 2, 3 and 4 keep each case's outputs apart.
        const QString out = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(out));
        // The options come between -o and the source. Here --dry-run goes first, in front of all
        // of them.
        const QStringList args = QStringList { "--home", home, "-p", c.profile, "-o", out }
            + c.options + QStringList { c.useVideo ? video : tone };
        QString dryOut, err;
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", QStringList { "--dry-run" } + args, &dryOut,
                      &err, 240000),
                  0)
            << err.toStdString();
        const QStringList dry = dryOut.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(dry.size(), 2);
        QString runOut;
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", args, &runOut, &err, 300000), 0)
            << err.toStdString();
        // The facts are read from the dry run's predicted path, which the real run has just
        // written.
        const Facts f = FactsOf(dry[0]);
        EXPECT_EQ(f.audioCodec, c.audioCodec);
        EXPECT_EQ(f.sampleRate, c.sampleRate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        ExpectDecodes(dry[0]);

        // Only the extension of the predicted output is kept, so the tool writes the same
        // container.
        const QString again = out + "/by-ffmpeg" + dry[0].mid(dry[0].lastIndexOf('.'));
        const QString command = ToolCommand(dry[1], dry[0], again);
        ASSERT_FALSE(command.isEmpty()) << dry[1].toStdString();
        QString toolErr;
        ASSERT_EQ(fixtures::Run("bash", { "-c", command }, nullptr, &toolErr, 300000), 0)
            << command.toStdString() << "\n"
            << toolErr.toStdString();
        const Facts g = FactsOf(again);
        // Only the facts the cases set are compared; format and frame rate are left out here.
        EXPECT_EQ(g.audioCodec, f.audioCodec);
        EXPECT_EQ(g.sampleRate, f.sampleRate);
        EXPECT_EQ(g.channels, f.channels);
        EXPECT_EQ(g.width, f.width);
        EXPECT_EQ(g.height, f.height);
    }
}
