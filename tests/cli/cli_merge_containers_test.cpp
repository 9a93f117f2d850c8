// trelvane-cli --merge into every container of the shipped catalogue: three tiny members that
// differ in picture size, frame rate and channels (one without picture, one without sound),
// joined in two orders. Checked with ffmpeg's tools: both streams are there, the total is the
// sum of the members, sound and picture end together, and the joints are where the members'
// lengths put them (the member without picture is black, the one without sound silent).
#include "edit/merge_checks.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace fixtures;

namespace {

struct Row
{
    const char *profile;
    const char *ending; // of the output's name
    double fps; // the profile's frame rate; 0: sound only
};

// One profile for every output format the catalogue uses; the H.263 phone profiles (3GP at a
// standard size, sound at 8 kHz mono) besides the MPEG-4 one.
const Row kRows[] = {
    { "MP4 H.264 Video", ".mp4", 25 },   { "3GP Video", ".3gp", 15 },
    { "Nokia 6600", ".3gp", 15 },        { "3G2 Video", ".3g2", 15 },
    { "AVI XviD Video", ".avi", 25 },    { "WMV Video", ".wmv", 25 },
    { "ASF Video", ".asf", 25 },         { "FLV Flash Video", ".flv", 25 },
    { "MKV Video", ".mkv", 25 },         { "MPEG-1 Video", ".mpg", 25 },
    { "MPEG-2 Video", ".mpg", 25 },      { "RM 10 Video", "_rv10.rm", 25 },
    { "RM 20 Video", "_rv20.rm", 25 },   { "MP3 Audio", ".mp3", 0 },
    { "AAC Audio", ".aac", 0 },          { "M4A Audio", ".m4a", 0 },
    { "WMA Audio", ".wma", 0 },          { "AC3 Audio", ".ac3", 0 },
    { "FLAC Audio", ".flac", 0 },        { "MP2 Audio", ".mp2", 0 },
    { "WebM Video (VP9 and Opus)", ".webm", 30 },
    { "OGG Vorbis Audio", ".ogg", 0 },   { "Opus Audio", ".opus", 0 },
    { "M4A Apple Lossless (ALAC)", ".m4a", 0 },
};

// Where a detector's stretches are: [start, end]; an end of -1 runs to the end of the file.
using Spans = mergecheck::Spans;

Spans Detect(const QString &file, const QString &filter, const QString &key, const char *stream)
{
    QString out, err;
    Run("ffmpeg",
        { "-nostdin", "-i", file, "-map", stream, QString(stream) == "0:v:0" ? "-vf" : "-af",
          filter, "-f", "null", "-" },
        &out, &err);
    Spans spans = mergecheck::Parse(err, key + "_start", key + "_end");
    // A stretch that lasts to the end has no end line.
    const int starts = int(err.count(key + "_start"));
    if (starts > int(spans.size())) {
        const QRegularExpression last(key + QStringLiteral("_start:\\s*(-?[0-9.]+)"));
        QRegularExpressionMatch m;
        for (auto it = last.globalMatch(err); it.hasNext();)
            m = it.next();
        spans.emplace_back(m.captured(1).toDouble(), -1);
    }
    return spans;
}

double Seconds(const QString &file)
{
    return DurationSeconds(Probe(file));
}

// Where a stream's last packet ends (its decoding time where it has no presentation time).
double End(const QString &file, const QString &stream)
{
    QString out;
    Run("ffprobe",
        { "-v", "error", "-select_streams", stream, "-show_entries",
          "packet=pts_time,dts_time,duration_time", "-of", "csv=p=0", file },
        &out);
    double end = 0;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() < 3)
            continue;
        const QString t = f[0] == "N/A" ? f[1] : f[0];
        end = std::max(end, t.toDouble() + f[2].toDouble());
    }
    return end;
}

// How many packets a stream has (pictures, at the output's constant rate).
int Packets(const QString &file, const QString &stream)
{
    QString out;
    Run("ffprobe",
        { "-v", "error", "-count_packets", "-select_streams", stream, "-show_entries",
          "stream=nb_read_packets", "-of", "csv=p=0", file },
        &out);
    return out.split('\n', Qt::SkipEmptyParts).value(0).section(',', 0, 0).trimmed().toInt();
}

class CliMergeContainersTest : public ::testing::TestWithParam<Row>
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString d = s_dir->path();
        // Picture and stereo sound; picture without sound; mono sound without picture.
        s_both = MakeClip(d, "both.mp4", "64x48", kBoth, 2, 25, 44100);
        s_mute = MakeClip(d, "mute.mkv", "96x64", kMute, 0, 30);
        s_sound = MakeClip(d, "sound.mp3", "", kSound, 1, 25, 22050);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Merges the files into a fresh folder; the joined file, or empty.
    QString Merge(const QStringList &files, QTemporaryDir &out)
    {
        QTemporaryDir home;
        EXPECT_TRUE(home.isValid() && out.isValid());
        QDir().mkpath(home.filePath("Merge"));
        QString o, e;
        QStringList args = { "--home", home.path(), "-p", GetParam().profile, "-o", out.path(),
                             "--merge", "T" };
        // A small picture keeps it quick; 128x96 is one of H.263's sizes and a multiple of 16.
        if (GetParam().fps > 0)
            args << "--size" << "128x96";
        const int rc = fixtures::Run(ProgramDir() + "/trelvane-cli", args + files, &o, &e, 300000);
        EXPECT_EQ(rc, 0) << e.toStdString();
        EXPECT_EQ(QDir(home.filePath("Merge")).entryList(QDir::Files), QStringList())
            << "the intermediate files are gone";
        const QString joined = out.filePath(QString("T_(new)") + GetParam().ending);
        EXPECT_TRUE(QFile::exists(joined))
            << QDir(out.path()).entryList(QDir::Files).join(' ').toStdString() << "\n"
            << e.toStdString();
        return QFile::exists(joined) ? joined : QString();
    }

    // The checks every joined file passes. silence/black: where those stretches must be.
    void Check(const QString &joined, double total, const Spans &silence, const Spans &black)
    {
        const Row &row = GetParam();
        const bool video = row.fps > 0;
        const QJsonObject probe = Probe(joined);
        ASSERT_EQ(StreamCount(probe, "audio"), 1);
        ASSERT_EQ(StreamCount(probe, "video"), video ? 1 : 0);
        const QJsonObject a = FirstStream(probe, "audio");
        // One frame of picture (a little more for the printed times' rounding); for sound
        // only, the sound encoder's delay that some containers cannot state (WMA: 46 ms),
        // the same at every joint. Sound may also end with one codec frame of padding (up to
        // 1536 samples) that the encoder adds and some containers cannot trim.
        const double frame = (video ? 1.0 / row.fps : 0.06) + 0.002;
        const double padding = 1536.0 / a["sample_rate"].toString().toDouble();
        // Where the content starts: a container that cannot hold the sound encoder's delay
        // as negative times moves everything later by it (WMV, FLV, Matroska, MPEG).
        const QJsonObject first = video ? FirstStream(probe, "video") : a;
        const double start = first["start_time"].toString().toDouble();
        const double shown = start - probe["format"].toObject()["start_time"].toString().toDouble();

        const double audioEnd = End(joined, "a:0") - start;
        EXPECT_NEAR(audioEnd, total, frame + padding) << "sound";
        if (video) {
            const double videoLength = Packets(joined, "v:0") / row.fps;
            EXPECT_NEAR(videoLength, total, frame) << "picture";
            EXPECT_NEAR(videoLength, audioEnd, frame + padding) << "sound and picture end together";
        }
        if (!QString(row.ending).endsWith(".aac")) // ADTS has no length to state
            EXPECT_NEAR(Seconds(joined) - shown, total, frame + padding) << "the stated length";

        auto expectSpans = [&](const Spans &got, const Spans &want, const char *what) {
            ASSERT_EQ(got.size(), want.size()) << what;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_NEAR(got[i].first - shown, want[i].first, frame) << what << " start " << i;
                if (want[i].second < 0) { // to the end, or to where the last frame starts
                    EXPECT_GE(got[i].second - shown, total - 2 * frame) << what << " to the end";
                    EXPECT_LE(got[i].second - shown, total + frame) << what << " to the end";
                }
                else
                    EXPECT_NEAR(got[i].second - shown, want[i].second, frame)
                        << what << " end " << i;
            }
        };
        expectSpans(Detect(joined, "silencedetect=n=-50dB:d=0.3", "silence", "0:a:0"), silence,
                    "silence");
        if (video)
            expectSpans(Detect(joined, "blackdetect=d=0.3:pix_th=0.1", "black", "0:v:0"), black,
                        "black");
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_both, s_mute, s_sound;
    // The members' lengths as made (what a container states may add the encoder's delay).
    static constexpr double kBoth = 1.2, kMute = 1.4, kSound = 1.0;
};

TEST_P(CliMergeContainersTest, StartingWithAMemberWithoutPicture)
{
    const double sound = kSound, mute = kMute, both = kBoth;
    QTemporaryDir out;
    const QString joined = Merge({ s_sound, s_mute, s_both }, out);
    ASSERT_FALSE(joined.isEmpty());
    Check(joined,
          sound + mute + both,
          { { sound, sound + mute } },
          { { 0, sound } });
}

TEST_P(CliMergeContainersTest, WithAMemberWithoutSoundInTheMiddle)
{
    const double sound = kSound, mute = kMute, both = kBoth;
    QTemporaryDir out;
    const QString joined = Merge({ s_both, s_mute, s_sound }, out);
    ASSERT_FALSE(joined.isEmpty());
    Check(joined,
          sound + mute + both,
          { { both, both + mute } },
          { { both + mute, -1 } });
}

std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name;
    for (const char *p = info.param.profile; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryContainer, CliMergeContainersTest, ::testing::ValuesIn(kRows),
                         RowName);

} // namespace
