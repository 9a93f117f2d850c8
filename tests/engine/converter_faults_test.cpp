// Real files that break easy assumptions: sound or picture that changes mid-stream, streams that
// start late, long GOPs, damaged frames, stops half-way, crop margins and fixed picture sizes.
// Each fixture is made at test time with the ffmpeg tool; results are read back with ffprobe.
#include "converter_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <limits>

using namespace convtest;

namespace {

// First and last moment (start of the first packet, end of the last) of one stream type, in
// seconds, as ffprobe reads the file.
struct Span
{
    int packets = 0;
    double first = std::numeric_limits<double>::max();
    double end = 0;
};

Span StreamSpan(const QString &file, const QString &type)
{
    QString out;
    fixtures::Run("ffprobe",
                  { "-v",
                    "error",
                    "-select_streams",
                    type == "video" ? "v:0" : "a:0",
                    "-show_entries",
                    "packet=pts_time,duration_time",
                    "-of",
                    "json",
                    file },
                  &out);
    Span s;
    const QJsonArray packets = QJsonDocument::fromJson(out.toUtf8())["packets"].toArray();
    for (const QJsonValue &v : packets) {
        const QJsonObject p = v.toObject();
        if (!p.contains("pts_time"))
            continue;
        const double pts = p["pts_time"].toString().toDouble();
        ++s.packets;
        s.first = std::min(s.first, pts);
        s.end = std::max(s.end, pts + p["duration_time"].toString().toDouble());
    }
    return s;
}

QStringList Args(const std::vector<std::string> &args)
{
    QStringList q;
    for (const std::string &a : args)
        q << QString::fromStdString(a);
    return q;
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ConverterFaultTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

// ---- Sound or picture that changes in the middle of the file ----------------------------------

struct ChangeCase
{
    const char *name;
    const char *first; // extra ffmpeg output arguments of the first and the second half
    const char *second;
    const char *size1;
    const char *size2;
};

class ConverterMidStreamChangeTest : public ::testing::TestWithParam<ChangeCase>
{
};

// An MPEG-TS recording made of two halves with different stream parameters, joined byte by
// byte as a broadcast recorder writes them; the second half's clock goes on from the first's.
TEST_P(ConverterMidStreamChangeTest, ConvertsBothHalves)
{
    const ChangeCase &c = GetParam();
    QTemporaryDir dir;
    auto half = [&](const QString &name, const char *size, const char *args, double offset) {
        QStringList a = { "-f", "lavfi", "-i",
                          QString("testsrc2=size=%1:rate=25:duration=1").arg(size),
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                          "-pix_fmt", "yuv420p", "-c:v", "mpeg2video", "-c:a", "mp2" };
        a += QString(args).split(' ', Qt::SkipEmptyParts);
        a += { "-output_ts_offset", QString::number(offset), "-f", "mpegts",
               dir.path() + "/" + name };
        fixtures::Ffmpeg(a);
        return ReadFile(dir.path() + "/" + name);
    };
    const QByteArray joined = half("a.ts", c.size1, c.first, 0) + half("b.ts", c.size2, c.second, 1);
    const QString src = dir.path() + "/changing.ts";
    WriteFile(src, joined);

    for (const char *ext : { ".mp4", ".avi" }) {
        SCOPED_TRACE(ext);
        const QString out = dir.path() + "/out" + ext;
        RecordingListener l;
        std::string log;
        TOutputOptions o = Out(out);
        o.FrameSizeText = "160x120";
        RunResult r = ConvertOne(src, o, l, {}, &log);
        ASSERT_TRUE(r.report.finished) << r.report.errorText << "\n" << log;
        EXPECT_NE(log.find("mid-stream"), std::string::npos) << log;
        const QJsonObject probe = fixtures::Probe(out);
        EXPECT_NEAR(fixtures::DurationSeconds(probe), 2.0, 0.3);
        // Both halves are in the output, picture and sound.
        EXPECT_GT(StreamSpan(out, "video").end, 1.7);
        EXPECT_GT(StreamSpan(out, "audio").end, 1.7);
        EXPECT_GT(MaxVolume(out), -30) << "the sound is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings,
    ConverterMidStreamChangeTest,
    ::testing::Values(ChangeCase { "stereo_to_mono", "-ac 2", "-ac 1", "160x120", "160x120" },
                      ChangeCase { "rate_48000_to_44100", "-ac 2", "-ac 2 -ar 44100", "160x120",
                                   "160x120" },
                      ChangeCase { "picture_size", "-ac 2", "-ac 2", "160x120", "320x240" }),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Clips: every stream cut at the same absolute times ---------------------------------------

// Sound from 0 to 4 s, picture from 1.0 s to 4 s.
QString LateVideo(const QString &dir)
{
    const QString path = dir + "/late.mkv";
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-itsoffset", "1",
                       "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-map",
                       "0:a", "-map", "1:v", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                       "ultrafast", "-c:a", "aac", path });
    return path;
}

struct ClipCase
{
    const char *name;
    bool speed; // the start goes to the input (seek) instead of the output
};

class ConverterClipTest : public ::testing::TestWithParam<ClipCase>
{
};

// The clip 0.5 s .. 3.0 s of a file whose picture starts at 1.0 s: the picture covers 0.5 .. 2.5 s
// of the output and ends with the sound; the printed command gives the same file.
TEST_P(ConverterClipTest, LateStreamEndsWithTheClip)
{
    const ClipCase &c = GetParam();
    QTemporaryDir dir;
    const QString src = LateVideo(dir.path());
    TInputOptions in;
    TOutputOptions o = Out(dir.path() + "/ours.mp4");
    if (c.speed)
        in.InputStartOffset = 500000;
    else
        o.StartOffset = 500000;
    o.RecordTime = 2500000;

    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(src.toStdString(), in), 0) << conv->LastError();
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o)) << conv->LastError();
    QStringList args = Args(conv->CommandLine(0));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    ASSERT_TRUE(l.Terminations().front().finished) << l.Terminations().front().errorText;

    args.last() = dir.path() + "/theirs.mp4";
    QString err;
    ASSERT_EQ(fixtures::Run("ffmpeg", args, nullptr, &err), 0) << err.toStdString();

    for (const QString &f : { QString::fromStdString(o.OutputFile), args.last() }) {
        SCOPED_TRACE(f.toStdString());
        const Span v = StreamSpan(f, "video"), a = StreamSpan(f, "audio");
        ASSERT_GT(v.packets, 0);
        EXPECT_NEAR(v.first, 0.5, 0.1) << "the picture starts where it starts in the clip";
        EXPECT_NEAR(v.end, 2.5, 0.1) << "the picture ends with the clip";
        EXPECT_NEAR(a.end, 2.5, 0.1);
        EXPECT_NEAR(v.packets, 50, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         ConverterClipTest,
                         ::testing::Values(ClipCase { "accuracy", false },
                                           ClipCase { "speed", true }),
                         [](const auto &info) { return std::string(info.param.name); });

// "Speed" mode seeks the input; a source with one key frame in ten seconds and B-frames still
// gives exactly the clip, picture and sound.
TEST_F(ConverterFaultTest, SpeedModeOnALongGopSourceKeepsTheClip)
{
    const QString src = Path("gop.mp4");
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-f",
                       "lavfi", "-i", "sine=frequency=440:duration=10", "-pix_fmt", "yuv420p",
                       "-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "250",
                       "-keyint_min", "250", "-sc_threshold", "0", "-c:a", "aac", src });
    for (const char *ext : { ".mp4", ".3gp" }) {
        SCOPED_TRACE(ext);
        const QString out = Path(QString("clip") + ext);
        TInputOptions in;
        in.InputStartOffset = 6000000;
        TOutputOptions o = Out(out);
        o.RecordTime = 2000000;
        o.FrameSizeText = "176x144";
        RecordingListener l;
        RunResult r = ConvertOne(src, o, l, in);
        ASSERT_TRUE(r.report.finished) << r.report.errorText;
        const Span v = StreamSpan(out, "video"), a = StreamSpan(out, "audio");
        EXPECT_NEAR(v.packets, 50, 3);
        EXPECT_NEAR(v.end, 2.0, 0.1);
        EXPECT_NEAR(a.end, 2.0, 0.1);
    }
}

// A clip that ends before the picture starts gives a video file without picture: that is a
// failure with a reason, and no file is left.
TEST_F(ConverterFaultTest, OutputWithoutTheStreamItShouldHaveFails)
{
    const QString src = LateVideo(dir.path());
    TOutputOptions o = Out(Path("nopicture.mp4"));
    o.StartOffset = 100000;
    o.RecordTime = 700000;
    RecordingListener l;
    RunResult r = ConvertOne(src, o, l);
    EXPECT_FALSE(r.report.finished);
    EXPECT_TRUE(r.report.failed);
    EXPECT_NE(r.report.errorText.find("no picture"), std::string::npos) << r.report.errorText;
    EXPECT_NE(r.report.errorText.find("time range"), std::string::npos) << r.report.errorText;
    EXPECT_FALSE(QFile::exists(o.OutputFile.c_str()));

    // The same clip for a sound-only output is fine.
    TOutputOptions sound = Out(Path("sound.m4a"));
    sound.StartOffset = 100000;
    sound.RecordTime = 700000;
    RecordingListener l2;
    RunResult r2 = ConvertOne(src, sound, l2);
    EXPECT_TRUE(r2.report.finished) << r2.report.errorText;
}

// ---- Damaged frames ---------------------------------------------------------------------------

struct DamageCase
{
    const char *name;
    const char *file;
    const char *codecArgs;
};

class ConverterDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

// Bytes flipped in the middle of a small file: the conversion goes on past the damage like the
// command line does, counts what it skipped and says so.
TEST_P(ConverterDamageTest, DamagedFramesAreSkippedAndCounted)
{
    const DamageCase &c = GetParam();
    QTemporaryDir dir;
    const QString clean = fixtures::MakeClip(dir.path(), c.file, "320x240", 4.0, 2, 25, 44100,
                                             QString(c.codecArgs).split(' ', Qt::SkipEmptyParts));
    QByteArray data = ReadFile(clean);
    ASSERT_GT(data.size(), 20000);
    // Scramble a few stretches around the middle (not the header, not the index).
    for (int k = 0; k < 6; ++k) {
        const int at = data.size() * (35 + 5 * k) / 100;
        for (int i = at; i < at + 600; ++i)
            data[i] = static_cast<char>(data[i] ^ (0x5A + i * 13));
    }
    const QString src = dir.path() + "/damaged" + QFileInfo(clean).suffix().prepend('.');
    WriteFile(src, data);

    const QString out = dir.path() + "/out.mp4";
    RecordingListener l;
    std::string log;
    RunResult r = ConvertOne(src, Out(out), l, {}, &log);
    ASSERT_TRUE(r.report.finished) << r.report.errorText << "\n" << log;
    EXPECT_GT(r.report.damagedFrames, 0);
    EXPECT_NE(log.find(std::to_string(r.report.damagedFrames) + " damaged frames skipped"),
              std::string::npos)
        << log;
    const QJsonObject probe = fixtures::Probe(out);
    EXPECT_EQ(fixtures::StreamCount(probe, "video"), 1);
    EXPECT_EQ(fixtures::StreamCount(probe, "audio"), 1);
    EXPECT_GT(fixtures::DurationSeconds(probe), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources,
    ConverterDamageTest,
    ::testing::Values(DamageCase { "h264_ts", "h264.ts", "-c:v libx264 -preset ultrafast -c:a aac" },
                      DamageCase { "mpeg2_ts", "mpeg2.ts", "-c:v mpeg2video -c:a mp2" }),
    [](const auto &info) { return std::string(info.param.name); });

// A file whose every frame is garbage: the task fails and says in words that nothing could be
// decoded; no file is left.
TEST_F(ConverterFaultTest, NothingDecodableFailsInWords)
{
    const QString clean
        = fixtures::MakeClip(dir.path(), "clean.avi", "320x240", 2.0, 0, 25, 44100,
                             { "-c:v", "mpeg4", "-g", "1" });
    QByteArray data = ReadFile(clean);
    // Every frame's payload: AVI chunks "00dc" + size, the data after them scrambled.
    int chunks = 0;
    for (int at = data.indexOf("00dc"); at >= 0; at = data.indexOf("00dc", at + 8)) {
        const int size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        if (size <= 0 || at + 8 + size > data.size())
            continue;
        for (int i = at + 8; i < at + 8 + size; ++i)
            data[i] = static_cast<char>(0xFF);
        ++chunks;
    }
    ASSERT_GT(chunks, 40);
    WriteFile(Path("garbage.avi"), data);
    const QString out = Path("out.mp4");
    RecordingListener l;
    auto conv = detail::MakeConverter();
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(Path("garbage.avi").toStdString(), {}), 0) << conv->LastError();
    TOutputOptions o = Out(out);
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    const TerminateReport r = l.Terminations().front();
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.errorText.find("could be decoded"), std::string::npos) << r.errorText;
    EXPECT_GT(r.damagedFrames, 40);
    EXPECT_FALSE(QFile::exists(out));
}

// ---- Picture rules ----------------------------------------------------------------------------

// A red frame one pixel wide around the kept rectangle 11,11 .. 631,471 of a 640x480 picture:
// odd margins are rounded inwards, so no red shows at any edge of the output.
TEST_F(ConverterFaultTest, CropMarginsAreRoundedInwards)
{
    const QString src = Path("framed.mkv");
    fixtures::Ffmpeg({ "-f", "lavfi", "-i", "color=red:size=640x480:rate=25:duration=0.4", "-f",
                       "lavfi", "-i", "color=white:size=620x460:rate=25:duration=0.4",
                       "-filter_complex", "[0][1]overlay=11:11", "-c:v", "ffv1", "-pix_fmt",
                       "yuv444p", src });
    TOutputOptions o = Out(Path("cropped.mkv"));
    o.VideoCodec = "ffv1";
    o.ExtraOptions = "croptop=11\r\ncropbottom=9\r\ncropleft=11\r\ncropright=9\r\n";
    RecordingListener l;
    RunResult r = ConvertOne(src, o, l);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    const QJsonObject v = fixtures::FirstStream(fixtures::Probe(o.OutputFile.c_str()), "video");
    const int w = v["width"].toInt(), h = v["height"].toInt();
    EXPECT_LE(w, 620);
    EXPECT_LE(h, 460);
    const QByteArray rgb = FrameRgb(o.OutputFile.c_str(), 0.1);
    ASSERT_EQ(rgb.size(), w * h * 3);
    for (auto [x, y] : { std::pair { 0, h / 2 }, { w - 1, h / 2 }, { w / 2, 0 }, { w / 2, h - 1 } }) {
        const uint8_t *p = Pixel(rgb, w, x, y);
        EXPECT_GT(p[1], 200) << "red at " << x << "," << y << ": " << int(p[0]) << " "
                             << int(p[1]) << " " << int(p[2]);
    }
}

// H.263 takes only five picture sizes. A 16:9 picture asked for at 320x180 goes into the nearest
// standard size, 176x144, with black bars above and below instead of being stretched.
TEST_F(ConverterFaultTest, H263StandardSizeIsFilledWithBarsNotStretched)
{
    const QString src = fixtures::MakeClip(dir.path(), "wide.mp4", "640x360", 0.4, 0);
    TOutputOptions o = Out(Path("h263.3gp"));
    o.VideoCodec = "h263";
    o.FrameSizeText = "320x180";
    RecordingListener l;
    std::string log;
    RunResult r = ConvertOne(src, o, l, {}, &log);
    ASSERT_TRUE(r.report.finished) << r.report.errorText;
    EXPECT_NE(log.find("176x144 with black bars"), std::string::npos) << log;
    const QJsonObject v = fixtures::FirstStream(fixtures::Probe(o.OutputFile.c_str()), "video");
    ASSERT_EQ(v["width"].toInt(), 176);
    ASSERT_EQ(v["height"].toInt(), 144);
    const QByteArray rgb = FrameRgb(o.OutputFile.c_str(), 0.1);
    ASSERT_EQ(rgb.size(), 176 * 144 * 3);
    auto luma = [&](int y) {
        double sum = 0;
        for (int x = 0; x < 176; ++x) {
            const uint8_t *p = Pixel(rgb, 176, x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
        return sum / 176;
    };
    // 176 / (16/9) = 99 -> 98 picture rows, 22 and 24 rows of bars.
    for (int y : { 0, 10, 20, 125, 143 })
        EXPECT_LT(luma(y), 25) << "row " << y << " is a bar";
    for (int y : { 30, 72, 115 })
        EXPECT_GT(luma(y), 40) << "row " << y << " is picture";
}

// ---- Stop -------------------------------------------------------------------------------------

struct StopCase
{
    const char *name;
    const char *ext;
    const char *videoCodec;
};

class ConverterStopTest : public ::testing::TestWithParam<StopCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_source = fixtures::MakeClip(s_dir->path(), "long.mp4", "640x480", 20.0, 2);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_source;
};

// A stop half-way keeps what was converted, finished off so that it plays; the task behind it,
// never started, gives its reserved name back as soon as the run ends.
TEST_P(ConverterStopTest, StoppedOutputIsKeptAndPlays)
{
    const StopCase &c = GetParam();
    QTemporaryDir dir;
    auto conv = detail::MakeConverter();
    RecordingListener l;
    conv->SetListener(&l);
    ASSERT_EQ(conv->AddTask(s_source.toStdString(), {}), 0);
    TOutputOptions o = Out(dir.path() + "/partial" + c.ext);
    o.VideoCodec = c.videoCodec;
    if (o.VideoCodec == "libx264")
        o.VideoPreset = "libx264-veryslow";
    ASSERT_TRUE(conv->SetOutputFile(0, o.OutputFile, o));
    ASSERT_EQ(conv->AddTask(s_source.toStdString(), {}), 1);
    TOutputOptions second = Out(dir.path() + "/second" + c.ext);
    ASSERT_TRUE(conv->SetOutputFile(1, second.OutputFile, second));
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFor([](const auto &e) {
        return e.kind == RecordingListener::Event::Progress && e.progress.currentTime > 0;
    }));
    conv->Stop(true);
    ASSERT_TRUE(l.WaitFinal(std::chrono::seconds(30)));
    const auto ends = l.Terminations();
    ASSERT_EQ(ends.size(), 2u);
    ASSERT_EQ(ends[0].taskIndex, 0);
    EXPECT_FALSE(ends[0].finished);
    EXPECT_FALSE(ends[0].failed);
    EXPECT_TRUE(ends[0].outputKept);
    EXPECT_FALSE(QFile::exists(second.OutputFile.c_str())) << "placeholder removed at the end";

    // It plays: ffprobe reads it, and every packet decodes with the ffmpeg tool.
    const QJsonObject probe = fixtures::Probe(o.OutputFile.c_str());
    ASSERT_FALSE(probe.isEmpty());
    EXPECT_EQ(fixtures::StreamCount(probe, "video"), 1);
    const double duration = fixtures::DurationSeconds(probe);
    EXPECT_GT(duration, 0.0);
    EXPECT_LT(duration, 19.0);
    QString err;
    EXPECT_EQ(fixtures::Run("ffmpeg",
                            { "-nostdin", "-v", "error", "-xerror", "-i", o.OutputFile.c_str(),
                              "-f", "null", "-" },
                            nullptr, &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    EXPECT_TRUE(conv->ClearTasks());
    EXPECT_TRUE(QFile::exists(o.OutputFile.c_str())) << "clearing the tasks keeps it";
}

INSTANTIATE_TEST_SUITE_P(Containers,
                         ConverterStopTest,
                         ::testing::Values(StopCase { "mp4", ".mp4", "libx264" },
                                           StopCase { "mkv", ".mkv", "libx264" },
                                           StopCase { "avi", ".avi", "libx264" }),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Notes ------------------------------------------------------------------------------------

// Substitutions reach the listener with the index of the task that uses them.
TEST_F(ConverterFaultTest, NotesComeWithTheirTask)
{
    class NoteListener : public RecordingListener
    {
    public:
        void OnNote(int taskIndex, const std::string &text) override
        {
            std::lock_guard lock(m);
            notes.emplace_back(taskIndex, text);
        }
        std::mutex m;
        std::vector<std::pair<int, std::string>> notes;
    };
    const QString src = fixtures::MakeClip(dir.path(), "s.mp4", "160x120", 0.4, 2);
    auto conv = detail::MakeConverter();
    NoteListener l;
    conv->SetListener(&l);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(conv->AddTask(src.toStdString(), {}), i);
        TOutputOptions o = Out(Path(QString("o%1.mp4").arg(i)));
        if (i == 1)
            o.AudioCodec = "libfaac";
        ASSERT_TRUE(conv->SetOutputFile(i, o.OutputFile, o));
    }
    ASSERT_TRUE(conv->StartTask(1));
    ASSERT_TRUE(l.WaitFinal());
    std::lock_guard lock(l.m);
    ASSERT_FALSE(l.notes.empty());
    for (const auto &[task, text] : l.notes)
        EXPECT_EQ(task, 1) << text;
    EXPECT_NE(l.notes.front().second.find("libfaac"), std::string::npos);
}

} // namespace
