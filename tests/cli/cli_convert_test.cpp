// trelvane-cli end to end: real files made by ffmpeg, converted by the built program, checked
// with ffprobe.
#include "support/media_fixtures.h"

#include "profiles/catalogue.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace fixtures;

namespace {

struct CliResult
{
    int rc = -1;
    QString out, err;
    // "done: SOURCE -> OUTPUT" lines
    QMap<QString, QString> outputs() const
    {
        QMap<QString, QString> m;
        static const QRegularExpression re(QStringLiteral("^done: (.*) -> (.*)$"),
                                           QRegularExpression::MultilineOption);
        auto it = re.globalMatch(out);
        while (it.hasNext()) {
            auto match = it.next();
            m.insert(match.captured(1), match.captured(2));
        }
        return m;
    }
};

CliResult Cli(const QStringList &args, const QString &programDir = ProgramDir())
{
    CliResult r;
    r.rc = Run(programDir + "/trelvane-cli", args, &r.out, &r.err, 240000);
    return r;
}

QString Describe(const CliResult &r)
{
    return QStringLiteral("rc=%1\nstdout:\n%2\nstderr:\n%3").arg(r.rc).arg(r.out, r.err);
}

// One line of a profile as format.dat holds it.
QString ProfileXml(int no,
                   const QString &ext,
                   const QString &name,
                   int w,
                   int h,
                   int fps,
                   int rate,
                   int channels,
                   const QString &venc,
                   const QString &aenc,
                   const QString &variant = {})
{
    return QStringLiteral(
               "<Profile No=\"%1\" Ext=\"%2\" Variant=\"%11\" Icon=\"ICONX\" Category=\"%3\">\n"
               "<Name>%4</Name>\n<Help/>\n<Description>test</Description>\n"
               "<SizeList>%5*%6</SizeList>\n<FrameRateList>25 fps</FrameRateList>\n"
               "<VideoBitrateList>384 kbps</VideoBitrateList>\n"
               "<AudioBitrateList>128 kbps</AudioBitrateList>\n"
               "<SampleRateList>44100 Hz</SampleRateList>\n"
               "<ChannelList>2 Channels Stereo</ChannelList>\n"
               "<AudioEnclist>%10</AudioEnclist>\n<VideoEnclist>%9</VideoEnclist>\n"
               "<Video>\n<Width>%5</Width>\n<Size/>\n<Height>%6</Height>\n"
               "<VideoBitrate>384000</VideoBitrate>\n<FrameRate>%7</FrameRate>\n"
               "<SampleRate>%8</SampleRate>\n<AudioBitrate>128000</AudioBitrate>\n"
               "<Channels>%12</Channels>\n<Interpolation>0</Interpolation>\n"
               "<ResizeStyle>0</ResizeStyle>\n<Zoom>0</Zoom>\n<AudioEncoder>%10</AudioEncoder>\n"
               "<VideoEncoder>%9</VideoEncoder>\n<Norm>0</Norm>\n<Formate>0</Formate>\n"
               "</Video>\n</Profile>\n")
        .arg(no)
        .arg(ext)
        .arg(w ? 9 : 10)
        .arg(name)
        .arg(w)
        .arg(h)
        .arg(fps * 1000)
        .arg(rate)
        .arg(venc, aenc, variant)
        .arg(channels);
}

// A program folder of its own with a small catalogue, so the rules of several containers are
// exercised whatever the shipped catalogue holds.
// The catalogue orders profiles by category, so the tests name them.
enum TestProfile { kMp4, kMpeg4Gp, kMkv, kMp3, kH263Gp, kFlv };
const char *const kProfileNames[]
    = { "Test MP4", "Test 3GP MPEG-4", "Test MKV", "Test MP3", "Test 3GP H.263", "Test FLV" };

class CliFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString prog = s_dir->filePath("prog");
        ASSERT_TRUE(QDir().mkpath(prog + "/Merge"));
        ASSERT_TRUE(QDir().mkpath(prog + "/Output"));
        ASSERT_TRUE(QFile::copy(ProgramDir() + "/trelvane-cli", prog + "/trelvane-cli"));
        QFile::setPermissions(prog + "/trelvane-cli",
                              QFile::permissions(prog + "/trelvane-cli") | QFile::ExeOwner);
        ASSERT_TRUE(QFile::link(ProgramDir() + "/LibAV", prog + "/LibAV"));
        QFile dat(prog + "/format.dat");
        ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
        QString xml = "<Product name=\"Trelvane\">\n";
        xml += ProfileXml(1, ".mp4", "Test MP4", 320, 240, 25, 44100, 2, "h264", "aac");
        xml += ProfileXml(2, ".3gp", "Test 3GP MPEG-4", 176, 144, 15, 22050, 1, "mpeg4", "aac");
        xml += ProfileXml(3, ".mkv", "Test MKV", 640, 480, 25, 44100, 2, "h264", "aac");
        xml += ProfileXml(4, ".mp3", "Test MP3", 0, 0, 0, 44100, 2, "", "mp3");
        xml += ProfileXml(5, ".3gp", "Test 3GP H.263", 176, 144, 15, 44100, 2, "h263", "aac");
        xml += ProfileXml(6, ".flv", "Test FLV", 320, 240, 25, 48000, 2, "flv", "mp3");
        xml += "</Product>\n";
        dat.write(xml.toUtf8());
        dat.close();

        s_video = MakeClip(s_dir->path(), "clip.avi", "160x120", 1.0, 2);
        s_long = MakeClip(s_dir->path(), "long.avi", "160x120", 3.0, 2);
        s_audio = MakeClip(s_dir->path(), "tone.wav", "", 1.0, 2);
        s_bad = s_dir->filePath("broken.avi");
        QFile bad(s_bad);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a media file");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    QString Prog() const { return s_dir->filePath("prog"); }
    QString NewOutDir()
    {
        QString d = s_dir->filePath(QStringLiteral("out%1").arg(++s_outCount));
        EXPECT_TRUE(QDir().mkpath(d));
        return d;
    }
    CliResult Run(QStringList args) { return Cli(args, Prog()); }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_video, s_long, s_audio, s_bad;
    static inline int s_outCount = 0;
};

// The mean luma of a rectangle of the first frame.
double MeanLuma(const QString &file, int x, int y, int w, int h)
{
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin",
              "-loglevel",
              "error",
              "-i",
              file,
              "-frames:v",
              "1",
              "-vf",
              QStringLiteral("crop=%1:%2:%3:%4").arg(w).arg(h).arg(x).arg(y),
              "-f",
              "rawvideo",
              "-pix_fmt",
              "gray",
              "-" });
    p.waitForFinished(60000);
    const QByteArray px = p.readAllStandardOutput();
    if (px.size() != w * h)
        return -1;
    double sum = 0;
    for (char c : px)
        sum += quint8(c);
    return sum / px.size();
}

double Rate(const QString &fraction)
{
    const QStringList p = fraction.split('/');
    return p.size() == 2 && p[1].toDouble() != 0 ? p[0].toDouble() / p[1].toDouble()
                                                 : fraction.toDouble();
}

QByteArray Hash(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// ffprobe's codec name for an encoder the engine names in its argument list.
QString CodecOfEncoder(const QString &encoder)
{
    static const QMap<QString, QString> map {
        { "libx264", "h264" },     { "flv", "flv1" },        { "libxvid", "mpeg4" },
        { "libmp3lame", "mp3" },   { "libfaac", "aac" },     { "libopencore_amrnb", "amr_nb" },
        { "libvorbis", "vorbis" }, { "libtheora", "theora" }, { "libx265", "hevc" },
        { "libvpx-vp9", "vp9" },   { "libopus", "opus" },    { "libsvtav1", "av1" }
    };
    return map.value(encoder, encoder);
}

// The values the engine's argument list gives for a name ("-c:v" -> "libx264").
QMap<QString, QString> DryRunArgs(const QString &line)
{
    QMap<QString, QString> m;
    const QStringList a = line.split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < a.size(); ++i)
        if (a[i].startsWith('-'))
            m.insert(a[i], a[i + 1]);
    return m;
}

// Checks one converted file against its profile and the engine's own argument list.
void CheckOutput(const QString &file,
                 const TFormat &p,
                 const QMap<QString, QString> &args,
                 bool sourceHasVideo,
                 double seconds)
{
    SCOPED_TRACE(file.toStdString());
    ASSERT_TRUE(QFileInfo(file).size() > 0);
    const QJsonObject probe = Probe(file);
    ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read the output";
    const QJsonObject v = FirstStream(probe, "video");
    const QJsonObject a = FirstStream(probe, "audio");
    if (p.Width > 0 && sourceHasVideo) {
        ASSERT_FALSE(v.isEmpty());
        EXPECT_EQ(v.value("width").toInt(), p.Width);
        EXPECT_EQ(v.value("height").toInt(), p.Height);
        if (args.contains("-c:v"))
            EXPECT_EQ(v.value("codec_name").toString(), CodecOfEncoder(args["-c:v"]));
        if (args.contains("-r"))
            EXPECT_NEAR(Rate(v.value("r_frame_rate").toString()), Rate(args["-r"]), 0.01);
        EXPECT_NEAR(Rate(v.value("r_frame_rate").toString()), p.Frame_Rate, 0.01);
    } else {
        EXPECT_TRUE(v.isEmpty()) << "an audio profile writes no picture";
    }
    ASSERT_FALSE(a.isEmpty());
    if (args.contains("-c:a"))
        EXPECT_EQ(a.value("codec_name").toString(), CodecOfEncoder(args["-c:a"]));
    if (args.contains("-ar"))
        EXPECT_EQ(a.value("sample_rate").toString(), args["-ar"]);
    if (args.contains("-ac"))
        EXPECT_EQ(a.value("channels").toInt(), args["-ac"].toInt());
    EXPECT_NEAR(DurationSeconds(probe), seconds, 0.35);
}

// The bars a 4:3 picture gets in a W x H frame of square pixels, worked out here from the
// frame alone: the picture as large as fits, centred, the rest black.
struct Bars
{
    int left = 0, right = 0, top = 0, bottom = 0;
};

Bars ExpectedBars(int W, int H, int sourceWidth, int sourceHeight)
{
    Bars b;
    if (W * sourceHeight > H * sourceWidth) { // a wider frame: bars left and right
        const int picture = H * sourceWidth / sourceHeight;
        b.left = (W - picture) / 2;
        b.right = W - picture - b.left;
    } else {
        const int picture = W * sourceHeight / sourceWidth;
        b.top = (H - picture) / 2;
        b.bottom = H - picture - b.top;
    }
    return b;
}

// The first picture of a file as the ffmpeg tool decodes it, as luma (16 is black).
QByteArray DecodeLuma(const QString &file, int &width, int &height)
{
    const QJsonObject v = FirstStream(Probe(file), "video");
    width = v.value("width").toInt();
    height = v.value("height").toInt();
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin", "-loglevel", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo",
              "-pix_fmt", "gray", "-" });
    p.waitForFinished(60000);
    const QByteArray px = p.readAllStandardOutput();
    return width > 0 && height > 0 && px.size() == qsizetype(width) * height ? px : QByteArray();
}

// The black bars as they are in a decoded picture: the columns from each side whose middle
// third is black, and the rows from the top and bottom whose middle third is black.
Bars MeasuredBars(const QByteArray &luma, int W, int H)
{
    const auto *px = reinterpret_cast<const uint8_t *>(luma.constData());
    auto black = [](double mean) { return mean < 26.0; };
    auto column = [&](int x) {
        double sum = 0;
        for (int y = H / 3; y < 2 * H / 3; ++y)
            sum += px[y * W + x];
        return sum / (2 * H / 3 - H / 3);
    };
    auto row = [&](int y) {
        double sum = 0;
        for (int x = W / 3; x < 2 * W / 3; ++x)
            sum += px[y * W + x];
        return sum / (2 * W / 3 - W / 3);
    };
    Bars b;
    while (b.left < W && black(column(b.left)))
        ++b.left;
    while (b.right < W && black(column(W - 1 - b.right)))
        ++b.right;
    while (b.top < H && black(row(b.top)))
        ++b.top;
    while (b.bottom < H && black(row(H - 1 - b.bottom)))
        ++b.bottom;
    return b;
}

// A 4:3 source fitted into the profile's W x H frame: the bars measured in the decoded output
// are where the frame's shape puts them (none where the shapes agree), the bars are black and
// the picture between them is not. The engine's printed "pad=W:H:X:Y" must say the same.
void CheckBars(const QString &file, const QString &filters, int W, int H)
{
    const Bars want = ExpectedBars(W, H, 4, 3);
    int width = 0, height = 0;
    const QByteArray luma = DecodeLuma(file, width, height);
    ASSERT_FALSE(luma.isEmpty()) << "the output does not decode";
    ASSERT_EQ(width, W);
    ASSERT_EQ(height, H);
    const Bars got = MeasuredBars(luma, W, H);
    constexpr int slack = 3; // bars are made even, and lossy coding blurs the edge
    EXPECT_NEAR(got.left, want.left, slack) << "left bar";
    EXPECT_NEAR(got.right, want.right, slack) << "right bar";
    EXPECT_NEAR(got.top, want.top, slack) << "top bar";
    EXPECT_NEAR(got.bottom, want.bottom, slack) << "bottom bar";

    static const QRegularExpression pad(QStringLiteral("pad=(\\d+):(\\d+):(\\d+):(\\d+)"));
    const auto m = pad.match(filters);
    const int x = std::max(want.left, want.right), y = std::max(want.top, want.bottom);
    if (x == 0 && y == 0) {
        EXPECT_FALSE(m.hasMatch()) << "bars printed where none belong: " << filters.toStdString();
        return;
    }
    EXPECT_TRUE(m.hasMatch()) << "no bars printed: " << filters.toStdString();
    if (m.hasMatch()) {
        EXPECT_EQ(m.captured(1).toInt(), W);
        EXPECT_EQ(m.captured(2).toInt(), H);
        EXPECT_NEAR(m.captured(3).toInt(), want.left, 2) << filters.toStdString();
        EXPECT_NEAR(m.captured(4).toInt(), want.top, 2) << filters.toStdString();
    }
    constexpr int edge = 4; // leave the blur of lossy coding at the picture's edge alone
    if (x > 2 * edge) {
        EXPECT_LT(MeanLuma(file, 0, 0, x - edge, H), 25.0) << "left bar of " << x;
        EXPECT_LT(MeanLuma(file, W - x + edge, 0, x - edge, H), 25.0) << "right bar";
    }
    if (y > 2 * edge) {
        EXPECT_LT(MeanLuma(file, 0, 0, W, y - edge), 25.0) << "top bar of " << y;
        EXPECT_LT(MeanLuma(file, 0, H - y + edge, W, y - edge), 25.0) << "bottom bar";
    }
    EXPECT_GT(MeanLuma(file, x + edge, y + edge, W - 2 * x - 2 * edge, H - 2 * y - 2 * edge),
              40.0)
        << "picture";
}

// The container ffprobe reports for an output file's extension.
QString ContainerOf(const QString &file)
{
    const QString name = QFileInfo(file).fileName().toLower();
    static const QList<QPair<QString, QString>> table {
        { ".mp4", "mp4" }, { ".3gp", "3gp" },  { ".3g2", "3g2" }, { ".mkv", "matroska" },
        { ".avi", "avi" }, { ".flv", "flv" },  { ".wmv", "asf" }, { ".asf", "asf" },
        { ".wma", "asf" }, { ".mpg", "mpeg" }, { ".mp3", "mp3" }, { ".rm", "rm" },
        { ".ogg", "ogg" }, { ".aac", "aac" },  { ".wav", "wav" }, { ".m4a", "m4a" },
        { ".ac3", "ac3" }, { ".mp2", "mp3" },  { ".amr", "amr" }, { ".mov", "mov" },
        { ".webm", "webm" }, { ".opus", "ogg" }, { ".flac", "flac" }
    };
    for (const auto &[ext, format] : table)
        if (name.endsWith(ext))
            return format;
    return {};
}

// --dry-run output: pairs of lines, the output path and the ffmpeg arguments.
QList<QPair<QString, QString>> DryRunPairs(const QString &out)
{
    QList<QPair<QString, QString>> pairs;
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < lines.size(); i += 2)
        pairs.append({ lines[i], lines[i + 1] });
    return pairs;
}

} // namespace

// ffprobe's codec name for an encoder as a profile of format.dat names it: written here, not
// taken from the engine. Names not listed are ffprobe's names already.
QString CodecOfProfileEncoder(const QString &encoder)
{
    static const QMap<QString, QString> map {
        { "divx", "mpeg4" }, { "xvid", "mpeg4" }, { "x264", "h264" },
        { "flv", "flv1" },   { "mp2a", "mp2" },   { "wma7", "wmav2" },
        { "libx264", "h264" }, { "libx265", "hevc" }, { "libvpx-vp9", "vp9" },
        { "libsvtav1", "av1" }, { "libopus", "opus" }, { "libvorbis", "vorbis" },
        { "libmp3lame", "mp3" },
    };
    return map.value(encoder.toLower(), encoder.toLower());
}

// ffprobe's codec name for a stream of a profile that names no encoder: its container's.
// Empty for a combination not listed here.
QString CodecOfProfile(const TFormat &p, const QString &type)
{
    const QString encoder = type == "video" ? p.VideoEncoder : p.AudioEncoder;
    if (!encoder.isEmpty())
        return CodecOfProfileEncoder(encoder);
    static const QMap<QString, QString> byContainer {
        { ".wmv audio", "wmav2" }, { ".rm10 video", "rv10" }, { ".rm20 video", "rv20" },
    };
    return byContainer.value(p.Extension.toLower() + ' ' + type);
}

// Every profile of the shipped catalogue, however many it holds: a dry run of a tiny clip (and,
// for audio profiles, of a sound file too) for each, and one real conversion for each distinct
// argument list the engine would run (many profiles differ only in name); every output is what
// its profile says.
TEST(CliShippedCatalogue, EveryProfileConverts)
{
    Catalogue cat;
    QString error;
    ASSERT_TRUE(
        LoadProgramCatalogue(ProgramDir() + "/format.dat", "/nonexistent/User.ini", cat, &error))
        << error.toStdString();
    ASSERT_GT(cat.builtInCount, 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString video = MakeClip(dir.path(), "clip.avi", "160x120", 1.0, 2);
    const QString audio = MakeClip(dir.path(), "tone.wav", "", 1.0, 2);

    // The listing names the same profiles in the same order.
    CliResult list = Cli({ "--list-profiles" });
    ASSERT_EQ(list.rc, 0) << Describe(list).toStdString();
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), cat.builtInCount);

    QMap<QString, int> converted; // argument lists (output folder left out) -> profile converted
    for (int i = 0; i < cat.builtInCount; ++i) {
        const TFormat &p = cat.profiles[i];
        SCOPED_TRACE(
            QStringLiteral("profile %1 \"%2\" %3").arg(i).arg(p.Name, p.Extension).toStdString());
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("%1\t").arg(i)));
        EXPECT_TRUE(lines[i].contains(p.Name));

        const QString out = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(out));
        QStringList sources { video };
        if (p.Width == 0)
            sources << audio;
        QStringList common { "-p", QString::number(i), "-o", out, "--jobs", "2" };
        // HD profiles are converted at the smallest size they list: their encoders (HEVC, AV1)
        // take minutes for a second of 1080p on a busy machine.
        TFormat expected = p;
        if (p.Width * p.Height > 640 * 480) {
            for (const QString &item : SplitCommaList(p.SizeList)) {
                const QStringList wh = item.split('*');
                const int w = wh.value(0).toInt(), h = wh.value(1).toInt();
                if (w > 0 && h > 0 && w * h < expected.Width * expected.Height) {
                    expected.Width = w;
                    expected.Height = h;
                }
            }
            common << "--size" << QStringLiteral("%1x%2").arg(expected.Width).arg(expected.Height);
        }
        // The source: 160x120 at 25 fps, stereo at 44.1 kHz. The profiles for today's devices
        // (ResizeStyle 1) take their size and rate as limits: a smaller picture keeps its
        // size (never enlarged, no bars) and a slower source its rate. Lossless sound keeps
        // the source's rate and channels up to the profile's.
        if (p.ResizeStyle == 1 && p.Width > 0) {
            const double k = std::min({ 1.0, expected.Width / 160.0, expected.Height / 120.0 });
            expected.Width = 2 * int(160 * k / 2);
            expected.Height = 2 * int(120 * k / 2);
            expected.Frame_Rate = std::min(expected.Frame_Rate, 25.0);
        }
        const QString soundCodec = CodecOfProfile(p, "audio");
        if (soundCodec == "flac" || soundCodec == "alac") {
            expected.Sample_Rate = std::min<qint64>(expected.Sample_Rate, 44100);
            expected.Channels = std::min(expected.Channels, 2);
        }

        CliResult dry = Cli(common + QStringList { "--dry-run" } + sources);
        ASSERT_EQ(dry.rc, 0) << Describe(dry).toStdString();
        const auto pairs = DryRunPairs(dry.out);
        ASSERT_EQ(pairs.size(), sources.size()) << Describe(dry).toStdString();
        EXPECT_TRUE(QDir(out).isEmpty()) << "a dry run creates no file";
        QString key;
        for (const auto &[file, args] : pairs) {
            EXPECT_TRUE(file.startsWith(out + '/')) << file.toStdString();
            key += QString(args).replace(out, QStringLiteral("<out>")) + '\n';
        }
        if (converted.contains(key))
            continue; // converted already under another profile's name
        converted.insert(key, i);

        CliResult run = Cli(common + sources);
        ASSERT_EQ(run.rc, 0) << Describe(run).toStdString();
        const auto outputs = run.outputs();
        for (int s = 0; s < sources.size(); ++s) {
            const QString file = outputs.value(sources[s]);
            ASSERT_EQ(file, pairs[s].first) << "the dry run names the file the run writes";
            const QString container = ContainerOf(file);
            if (!container.isEmpty())
                EXPECT_TRUE(
                    Probe(file)["format"].toObject()["format_name"].toString().contains(container))
                    << file.toStdString();
            const auto args = DryRunArgs(pairs[s].second);
            CheckOutput(file, expected, args, s == 0, 1.0);
            const QJsonObject probe = Probe(file);
            for (const QString type : { "video", "audio" }) {
                const QString codec = CodecOfProfile(p, type);
                if (!codec.isEmpty() && (type == "audio" || (s == 0 && p.Width > 0)))
                    EXPECT_EQ(FirstStream(probe, type).value("codec_name").toString(), codec)
                        << type.toStdString();
            }
            // The sound as the profile states it, not as the engine's argument list says.
            const QJsonObject sound = FirstStream(probe, "audio");
            EXPECT_EQ(sound.value("sample_rate").toString().toInt(), expected.Sample_Rate);
            EXPECT_EQ(sound.value("channels").toInt(), expected.Channels);
            if (s == 0 && p.Width > 0)
                CheckBars(file, args.value("-vf"), expected.Width, expected.Height);
        }
    }
    // Profiles share argument lists: fewer conversions than profiles, and more than one.
    EXPECT_GT(converted.size(), 1);
    RecordProperty("conversions", int(converted.size()));
    RecordProperty("profiles", cat.builtInCount);
    std::printf("%d profiles, %d distinct argument lists converted\n", int(cat.builtInCount),
                int(converted.size()));
}

TEST_F(CliFixture, ContainerRulesReachTheFile)
{
    struct Case
    {
        TestProfile profile;
        const char *videoCodec;
        const char *audioCodec;
        int width, height;
        int sampleRate, channels;
        const char *format;
    };
    const Case cases[] = {
        { kMp4, "h264", "aac", 320, 240, 44100, 2, "mp4" },
        { kMpeg4Gp, "mpeg4", "aac", 176, 144, 22050, 1, "3gp" },
        { kMkv, "h264", "aac", 640, 480, 44100, 2, "matroska" },
        { kMp3, "", "mp3", 0, 0, 44100, 2, "mp3" },
        // H.263 at a standard size: the audio is made fit for AMR narrow-band.
        { kH263Gp, "h263", nullptr, 176, 144, 8000, 1, "3gp" },
        // 48000 Hz is not a Flash rate: 22050.
        { kFlv, "flv1", "mp3", 320, 240, 22050, 2, "flv" },
    };
    const QString out = NewOutDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        CliResult r = Run({ "-p", kProfileNames[c.profile], "-o", out, s_video });
        ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
        const QString file = r.outputs().value(s_video);
        const QJsonObject probe = Probe(file);
        EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains(c.format));
        const QJsonObject v = FirstStream(probe, "video");
        const QJsonObject a = FirstStream(probe, "audio");
        if (*c.videoCodec) {
            EXPECT_EQ(v["codec_name"].toString(), c.videoCodec);
            EXPECT_EQ(v["width"].toInt(), c.width);
            EXPECT_EQ(v["height"].toInt(), c.height);
        } else {
            EXPECT_TRUE(v.isEmpty());
        }
        if (c.audioCodec)
            EXPECT_EQ(a["codec_name"].toString(), c.audioCodec);
        EXPECT_EQ(a["sample_rate"].toString().toInt(), c.sampleRate);
        EXPECT_EQ(a["channels"].toInt(), c.channels);
        EXPECT_NEAR(DurationSeconds(probe), 1.0, 0.3);
    }
}

TEST_F(CliFixture, FittingAddsBlackBarsWhereThePictureDoesNotFill)
{
    // A wide source into 320x240: scaled to 320x120, 60-pixel bars above and below.
    const QString wide = MakeClip(s_dir->path(), "wide.avi", "320x120", 1.0, 2);
    // A portrait source: 180x240 with 70-pixel bars left and right.
    const QString tall = MakeClip(s_dir->path(), "tall.avi", "120x160", 1.0, 2);
    const QString out = NewOutDir();
    CliResult r = Run({ "-p", "0", "-o", out, "--jobs", "2", wide, tall });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();

    const QString w = r.outputs().value(wide);
    QJsonObject v = FirstStream(Probe(w), "video");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_LT(MeanLuma(w, 0, 0, 320, 56), 20.0) << "top bar";
    EXPECT_LT(MeanLuma(w, 0, 184, 320, 56), 20.0) << "bottom bar";
    EXPECT_GT(MeanLuma(w, 0, 64, 320, 112), 40.0) << "picture";

    const QString t = r.outputs().value(tall);
    v = FirstStream(Probe(t), "video");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_LT(MeanLuma(t, 0, 0, 66, 240), 20.0) << "left bar";
    EXPECT_LT(MeanLuma(t, 254, 0, 66, 240), 20.0) << "right bar";
    EXPECT_GT(MeanLuma(t, 74, 0, 172, 240), 40.0) << "picture";

    // With a chosen aspect the picture fills the frame.
    CliResult full = Run({ "-p", "0", "-o", out, "--aspect", "16:9", wide });
    ASSERT_EQ(full.rc, 0) << Describe(full).toStdString();
    EXPECT_GT(MeanLuma(full.outputs().value(wide), 0, 0, 320, 40), 40.0);
}

TEST_F(CliFixture, OverridesChangeTheTaskLikeThePanel)
{
    const QString out = NewOutDir();
    CliResult r = Run({ "-p",         "0",   "-o",         out,     "--size",     "176x144",
                        "--fps",      "15",  "--rate",     "22050", "--channels", "1",
                        "--vbitrate", "200", "--abitrate", "48",    "--vcodec",   "mpeg4",
                        "--acodec",   "mp3", s_video });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    const QJsonObject probe = Probe(r.outputs().value(s_video));
    const QJsonObject v = FirstStream(probe, "video");
    const QJsonObject a = FirstStream(probe, "audio");
    EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
    EXPECT_EQ(v["width"].toInt(), 176);
    EXPECT_EQ(v["height"].toInt(), 144);
    EXPECT_NEAR(Rate(v["r_frame_rate"].toString()), 15.0, 0.01);
    EXPECT_EQ(a["codec_name"].toString(), "mp3");
    EXPECT_EQ(a["sample_rate"].toString(), "22050");
    EXPECT_EQ(a["channels"].toInt(), 1);
}

// The loudest sample of a file's sound in dB (ffmpeg's volumedetect); -1000 for silence.
double MaxVolume(const QString &file)
{
    QString err;
    fixtures::Run("ffmpeg",
                  { "-nostdin", "-i", file, "-af", "volumedetect", "-f", "null", "-" },
                  nullptr,
                  &err);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+|-inf) dB")).match(err);
    if (!m.hasMatch())
        return 1000;
    return m.captured(1) == "-inf" ? -1000 : m.captured(1).toDouble();
}

// Options as a person types them: the source size kept, a decimal audio bit rate, the volume
// down to silence or kept as it is.
TEST_F(CliFixture, SizeKeepDecimalAudioRateAndVolume)
{
    const QString out = NewOutDir();
    CliResult r = Run({ "-p",
                        "Test MP4",
                        "-o",
                        out,
                        "--size",
                        "keep",
                        "--abitrate",
                        "12.2",
                        "--volume",
                        "0",
                        s_video });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    const QString quiet = r.outputs().value(s_video);
    const QJsonObject probe = Probe(quiet);
    const QJsonObject v = FirstStream(probe, "video");
    const QJsonObject a = FirstStream(probe, "audio");
    EXPECT_EQ(v["width"].toInt(), 160) << "the source's size, not the profile's 320x240";
    EXPECT_EQ(v["height"].toInt(), 120);
    const int audioRate = a["bit_rate"].toString().toInt();
    EXPECT_GT(audioRate, 0);
    EXPECT_LT(audioRate, 24000) << "12.2 kbit/s asked, the profile's 128 not taken";
    EXPECT_LE(MaxVolume(quiet), -90) << "volume 0 is silence";

    CliResult kept = Run({ "-p", "Test MP4", "-o", out, "--volume", "keep", s_video });
    ASSERT_EQ(kept.rc, 0) << Describe(kept).toStdString();
    const QString loud = kept.outputs().value(s_video);
    EXPECT_GT(MaxVolume(loud), -30) << "the source's tone is kept";
    EXPECT_EQ(FirstStream(Probe(loud), "video")["width"].toInt(), 320);
}

TEST_F(CliFixture, ClipKeepsTheRangeInBothModes)
{
    const QString out = NewOutDir();
    for (const char *mode : { "accuracy", "speed" }) {
        SCOPED_TRACE(mode);
        CliResult r
            = Run({ "-p", "0", "-o", out, "--clip", "0:0:1,0:0:2.5", "--clip-mode", mode, s_long });
        ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
        EXPECT_NEAR(DurationSeconds(Probe(r.outputs().value(s_long))), 1.5, 0.2);
    }
}

TEST_F(CliFixture, CropKeepsTheRectangleAndFitsIt)
{
    // The left half of 160x120 is 80x120, a portrait picture: 160x240 with 80-pixel side bars.
    const QString out = NewOutDir();
    CliResult r = Run({ "-p", "0", "-o", out, "--crop", "0,0,80,120", s_video });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    const QString file = r.outputs().value(s_video);
    const QJsonObject v = FirstStream(Probe(file), "video");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_LT(MeanLuma(file, 0, 0, 76, 240), 20.0);
    EXPECT_LT(MeanLuma(file, 244, 0, 76, 240), 20.0);
    EXPECT_GT(MeanLuma(file, 84, 0, 152, 240), 40.0);
}

TEST_F(CliFixture, FailuresAndExitCodes)
{
    struct Case
    {
        const char *what;
        QStringList args; // the output folder is added
        int rc;
        const char *stderrHas;
        int filesWritten;
    };
    const QList<Case> cases {
        { "all convert", { "-p", "0", s_video, s_long }, 0, "", 2 },
        { "a broken file is reported, the others convert",
          { "-p", "0", "--jobs", "2", s_video, s_bad, s_long },
          1,
          "broken.avi: cannot open",
          2 },
        { "a missing file", { "-p", "0", s_dir->filePath("nope.avi"), s_video }, 1, "nope.avi", 1 },
        { "a video profile for a sound file",
          { "-p", "0", s_audio, s_video },
          1,
          "tone.wav: the profile \"Test MP4\" makes video and the file has no video stream",
          1 },
        { "an audio profile takes both", { "-p", "Test MP3", s_audio, s_video }, 0, "", 2 },
        { "a crop outside the picture fails that file",
          { "-p", "0", "--crop", "0,0,200,100", s_video },
          1,
          "outside the 160x120 picture",
          0 },
        { "a crop of less than 2x2 pixels fails that file",
          { "-p", "0", "--crop", "10,10,11,100", s_video },
          1,
          "--crop 10,10,11,100 keeps 0x90 pixels",
          0 },
        { "unknown profile name", { "-p", "No Such Profile", s_video }, 2, "no profile named", 0 },
        { "profile index out of range", { "-p", "99", s_video }, 2, "no profile with index 99", 0 },
        { "volume out of range", { "-p", "0", "--volume", "300", s_video }, 2, "--volume", 0 },
        { "bad clip", { "-p", "0", "--clip", "0:0:5,0:0:2", s_video }, 2, "--clip", 0 },
        { "bad size", { "-p", "0", "--size", "big", s_video }, 2, "--size", 0 },
        { "video options with an audio profile",
          { "-p", "Test MP3", "--size", "320x240", s_audio },
          2,
          "audio-only",
          0 },
        { "--jobs auto converts every file and says how many at a time",
          { "-p", "0", "--jobs", "auto", s_video, s_long },
          0,
          "files at a time (--jobs auto)",
          2 },
        { "--jobs AUTO is auto too", { "-p", "0", "--jobs", "AUTO", s_video }, 0, "1 file at a time", 1 },
        { "--jobs that is no number", { "-p", "0", "--jobs", "many", s_video }, 2, "expected 1..64 or auto", 0 },
        { "--jobs 0", { "-p", "0", "--jobs", "0", s_video }, 2, "invalid --jobs \"0\"", 0 },
        { "--jobs 65", { "-p", "0", "--jobs", "65", s_video }, 2, "invalid --jobs \"65\"", 0 },
        { "no files", { "-p", "0" }, 2, "no input files", 0 },
        { "unknown option", { "--frobnicate", s_video }, 2, "frobnicate", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = NewOutDir();
        CliResult r = Run(QStringList { "-o", out } + c.args);
        EXPECT_EQ(r.rc, c.rc) << Describe(r).toStdString();
        EXPECT_TRUE(r.err.contains(c.stderrHas)) << Describe(r).toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), c.filesWritten);
        for (const QString &f : r.outputs())
            EXPECT_FALSE(Probe(f).isEmpty()) << f.toStdString();
    }

    CliResult noDir = Run({ "-p", "0", "-o", s_dir->filePath("missing"), s_video });
    EXPECT_EQ(noDir.rc, 2);
    EXPECT_TRUE(noDir.err.contains("does not exist")) << Describe(noDir).toStdString();
    EXPECT_FALSE(QFileInfo::exists(s_dir->filePath("missing")));
}

TEST_F(CliFixture, NeverOverwritesAndDryRunCreatesNothing)
{
    const QString out = NewOutDir();
    CliResult first = Run({ "-p", "0", "-o", out, s_video });
    ASSERT_EQ(first.rc, 0) << Describe(first).toStdString();
    const QString one = out + "/clip_(new).mp4";
    ASSERT_EQ(first.outputs().value(s_video), one);
    const QByteArray before = Hash(one);

    CliResult dry = Run({ "-p", "0", "-o", out, "--dry-run", s_video, s_video });
    ASSERT_EQ(dry.rc, 0) << Describe(dry).toStdString();
    const auto pairs = DryRunPairs(dry.out);
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].first, out + "/clip_(new_1).mp4");
    EXPECT_EQ(pairs[1].first, out + "/clip_(new_2).mp4");
    EXPECT_TRUE(pairs[0].second.startsWith("ffmpeg ")) << pairs[0].second.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList { "clip_(new).mp4" });

    // The same file twice in one run, and again in a second run.
    CliResult second = Run({ "-p", "0", "-o", out, "--jobs", "2", s_video, s_video });
    ASSERT_EQ(second.rc, 0) << Describe(second).toStdString();
    CliResult third = Run({ "-p", "0", "-o", out, s_video });
    ASSERT_EQ(third.rc, 0) << Describe(third).toStdString();
    EXPECT_EQ(third.outputs().value(s_video), out + "/clip_(new_3).mp4");
    QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files,
              (QStringList {
                  "clip_(new).mp4", "clip_(new_1).mp4", "clip_(new_2).mp4", "clip_(new_3).mp4" }));
    EXPECT_EQ(Hash(one), before) << "the first output was not touched";
    for (const QString &f : files)
        EXPECT_EQ(FirstStream(Probe(out + "/" + f), "video")["width"].toInt(), 320)
            << f.toStdString();
}

TEST_F(CliFixture, DefaultsComeFromSetupIni)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString out = NewOutDir();
    QFile ini(home.filePath("Setup.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        QStringLiteral("[Setup]\r\nOutputDir=%1\r\nClipMode=0\r\n[ProFiles]\r\nDefault=%2\r\n")
            .arg(out)
            .arg(5) // "Test MP3": the audio category comes after the video one
            .toUtf8());
    ini.close();
    CliResult r = Run({ "--home", home.path(), s_video });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    EXPECT_EQ(r.outputs().value(s_video), out + "/clip_(new).mp3");
    EXPECT_TRUE(FirstStream(Probe(out + "/clip_(new).mp3"), "video").isEmpty());

    // Without a Setup.ini: profile 0, and the "Output" folder of the home.
    QTemporaryDir bare;
    ASSERT_TRUE(QDir().mkpath(bare.filePath("Output")));
    r = Run({ "--home", bare.path(), s_video });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    EXPECT_EQ(r.outputs().value(s_video), bare.filePath("Output") + "/clip_(new).mp4");

    // The clip mode: "Speed" (ClipMode=0) seeks the input, "Accuracy" (the default) skips on the
    // output side; --clip-mode overrides the file.
    auto seeksInput = [&](const QString &homeDir, const QStringList &extra) {
        CliResult dry = Run(
            QStringList {
                "--home", homeDir, "-p", "0", "-o", out, "--dry-run", "--clip", "0:0:0.2,0:0:0.8" }
            + extra + QStringList { s_video });
        EXPECT_EQ(dry.rc, 0) << Describe(dry).toStdString();
        const QStringList args = DryRunPairs(dry.out).value(0).second.split(' ');
        // The clip's end is cut in the filters of both streams, as the engine cuts it: at
        // 0.8 s of the input, or 0.6 s after the input seek point.
        static const QRegularExpression trim(
            QStringLiteral("-vf trim=(start=0\\.2\\d*:end=0\\.8|end=0\\.6)\\d*,.* -af "
                           "atrim=(start=0\\.2\\d*:end=0\\.8|end=0\\.6)"));
        EXPECT_TRUE(trim.match(dry.out).hasMatch()) << Describe(dry).toStdString();
        EXPECT_FALSE(args.contains("-t")) << Describe(dry).toStdString();
        return args.contains("-ss") && args.indexOf("-ss") < args.indexOf("-i");
    };
    EXPECT_TRUE(seeksInput(home.path(), {}));
    EXPECT_FALSE(seeksInput(bare.path(), {}));
    EXPECT_FALSE(seeksInput(home.path(), { "--clip-mode", "accuracy" }));
    EXPECT_TRUE(seeksInput(bare.path(), { "--clip-mode", "speed" }));
}

// The printed command is a working shell command, also for names with blanks, quotes and
// letters outside ASCII; the real run then takes the next name.
TEST_F(CliFixture, DryRunCommandRunsInAShell)
{
    const QString source = s_dir->filePath("my clip's ü.avi");
    ASSERT_TRUE(QFile::exists(source) || QFile::copy(s_video, source));
    const QString out = NewOutDir();
    CliResult dry = Run({ "-p", "0", "-o", out, "--dry-run", source });
    ASSERT_EQ(dry.rc, 0) << Describe(dry).toStdString();
    const auto pairs = DryRunPairs(dry.out);
    ASSERT_EQ(pairs.size(), 1);
    EXPECT_EQ(pairs[0].first, out + "/my clip's ü_(new).mp4");

    QString err;
    ASSERT_EQ(fixtures::Run("bash", { "-c", pairs[0].second }, nullptr, &err), 0)
        << err.toStdString();
    const QJsonObject v = FirstStream(Probe(pairs[0].first), "video");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);

    CliResult run = Run({ "-p", "0", "-o", out, source });
    ASSERT_EQ(run.rc, 0) << Describe(run).toStdString();
    EXPECT_EQ(run.outputs().value(source), out + "/my clip's ü_(new_1).mp4");
}

// Ctrl-C, SIGTERM or a closed terminal (SIGHUP) stop the run: the file under way is finished
// off and kept, so it plays; the file behind it is never made; the CLI says so and exits 1.
// A second signal changes nothing. The CLI never removes a file by name: a file another
// program put under the output's name stays.
TEST_F(CliFixture, InterruptKeepsThePartialOutputPlayable)
{
    struct Case
    {
        const char *what;
        QList<int> signalList;
        bool foreignFile; // another program renames its own file onto the output name first
    };
    const QList<Case> cases {
        { "Ctrl-C", { SIGINT }, false },
        { "SIGTERM", { SIGTERM }, false },
        { "closed terminal", { SIGHUP }, false },
        { "Ctrl-C twice", { SIGINT, SIGINT }, false },
        { "a file of another program under the name", { SIGINT }, true },
    };
    // Five minutes of a tiny picture: made in a moment (one second repeated), and its
    // conversion to 640x480 H.264 takes far longer than the test needs to signal, on any
    // machine.
    const QString source = MakeLongClip(s_dir->path(), "stop.mp4", "64x48", 300, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = NewOutDir();
        const QString output = out + "/stop_(new).mkv";
        QProcess p;
        p.start(Prog() + "/trelvane-cli", { "-p", "Test MKV", "-o", out, source, s_video });
        ASSERT_TRUE(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // The first progress line shows that the conversion is under way (the output has a
        // header by then); signal at once, before a quiet machine finishes the 20 s.
        while (!err.contains("% stop_(new)") && p.state() == QProcess::Running)
            if (p.waitForReadyRead(30000))
                err += p.readAllStandardError();
        ASSERT_EQ(p.state(), QProcess::Running) << err.toStdString();
        const QByteArray foreign = "another program's file";
        if (c.foreignFile) {
            QFile f(out + "/other.tmp");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(foreign);
            f.close();
            ASSERT_EQ(::rename(QFile::encodeName(out + "/other.tmp").constData(),
                               QFile::encodeName(output).constData()),
                      0);
        }
        for (int sig : c.signalList)
            ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no signal ends it half-way";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains(c.foreignFile ? QByteArray("stop.mp4: stopped; no converted part")
                                               : "stop.mp4: stopped; the part converted so far "
                                                 "is kept in "
                                         + output.toUtf8()))
            << err.toStdString();
        EXPECT_TRUE(err.contains("clip.avi: not converted")) << err.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList { "stop_(new).mkv" })
            << "the file that never started left nothing";
        if (c.foreignFile) {
            QFile f(output);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), foreign) << "the other program's file is untouched";
            continue;
        }
        const QJsonObject probe = Probe(output);
        ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read the kept part";
        EXPECT_GT(DurationSeconds(probe), 0.0);
        EXPECT_LT(DurationSeconds(probe), 299.0);
        QString decodeErr;
        EXPECT_EQ(fixtures::Run("ffmpeg",
                                { "-nostdin", "-v", "error", "-i", output, "-f", "null", "-" },
                                nullptr,
                                &decodeErr),
                  0);
        EXPECT_TRUE(decodeErr.trimmed().isEmpty()) << decodeErr.toStdString();
    }
}

// A file with damaged frames converts like the ffmpeg command line converts it; the done line
// says how many frames were skipped.
TEST_F(CliFixture, DamagedFramesAreSkippedAndCounted)
{
    const QString clean = MakeClip(s_dir->path(),
                                   "damaged_src.ts",
                                   "320x240",
                                   4.0,
                                   2,
                                   25,
                                   44100,
                                   { "-c:v", "mpeg2video", "-c:a", "mp2" });
    QFile f(clean);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    for (int k = 0; k < 6; ++k) {
        const int at = data.size() * (35 + 5 * k) / 100;
        for (int i = at; i < at + 600; ++i)
            data[i] = static_cast<char>(data[i] ^ (0x5A + i * 13));
    }
    const QString damaged = s_dir->filePath("damaged.ts");
    QFile d(damaged);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(data);
    d.close();

    const QString out = NewOutDir();
    CliResult r = Run({ "-p", "0", "-o", out, damaged });
    ASSERT_EQ(r.rc, 0) << Describe(r).toStdString();
    static const QRegularExpression done(
        QStringLiteral("^done: .*damaged.ts -> .*damaged_\\(new\\).mp4 \\((\\d+) damaged frames "
                       "skipped(, \\d+ error messages? from FFmpeg)?\\)$"),
        QRegularExpression::MultilineOption);
    const auto m = done.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << Describe(r).toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_GT(DurationSeconds(Probe(out + "/damaged_(new).mp4")), 2.0);
}
