// The probe against ffprobe's view of real files made at test time.
#include "engine_loader.h"
#include "support/media_fixtures.h"
#include "trelvane/engine.h"
#include "trelvane/timetext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

using namespace trelvane;

namespace {

// Loads the engine library from the LibAV folder beside the program once for the whole run and
// reuses it in later calls. If loading fails, IsLoaded stays false and the next call tries again.
// The fixture treats a null engine as a failed load.
Engine *LoadEngine()
{
    static EngineLibrary library;
    if (!library.IsLoaded())
        library.Load((fixtures::ProgramDir() + "/LibAV").toStdString());
    return library.engine();
}

// Returns the text after the first occurrence of prefix, up to the next CR LF or to the end of
// info, or an empty string if prefix is absent. For example, with "File Name: a.mp4\r\n…", at is 0
// and end is 16, so substr(11, 5) gives "a.mp4".
std::string Line(const std::string &info, const std::string &prefix)
{
    auto at = info.find(prefix);
    if (at == std::string::npos)
        return {};
    auto end = info.find("\r\n", at);
    // When no CR LF follows, npos is passed as the count, so substr takes everything to the end.
    return info.substr(at + prefix.size(), end == std::string::npos ? end : end - at - prefix.size());
}

class ProbeTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder and a new probe. A failed ASSERT here stops the test
    // before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Engine *engine = LoadEngine();
        ASSERT_NE(engine, nullptr) << "engine library did not load";
        probe = engine->CreateProbe();
        ASSERT_NE(probe, nullptr);
    }
    QTemporaryDir dir;
    std::unique_ptr<TAVProbe> probe;
};

struct ClipCase
{
    const char *name;
    const char *size; // "" for audio only
    double seconds;
    int channels;
    double fps;
    int sampleRate;
    // Extra ffmpeg arguments for MakeClip, here the codec choices.
    QStringList extra;
};

class ProbeClipTest : public ProbeTest, public ::testing::WithParamInterface<ClipCase>
{};

// Makes the clip, reads ffprobe's JSON as the reference, then checks the probe's numbers and info
// text against it.
TEST_P(ProbeClipTest, AgreesWithFfprobe)
{
    const ClipCase &c = GetParam();
    QString file = fixtures::MakeClip(dir.path(), c.name, c.size, c.seconds, c.channels, c.fps,
                                      c.sampleRate, c.extra);
    QJsonObject ref = fixtures::Probe(file);
    ASSERT_FALSE(ref.isEmpty());

    ASSERT_TRUE(probe->LoadFile(file.toStdString())) << probe->LastError();
    const std::string info = probe->InfoText();

    // Line ends are CR LF throughout.
    EXPECT_EQ(info.find('\n') - 1, info.find("\r\n"));
    EXPECT_EQ(Line(info, "File Name: "), file.toStdString());

    // Duration: the file's own, written as hh:mm:ss.mmm.
    int64_t refUs = std::llround(fixtures::DurationSeconds(ref) * 1e6);
    // The reference seconds are rounded to microseconds, so 2.0 s becomes 2000000. The 1000 µs
    // tolerance allows the probe's duration to differ by up to one millisecond.
    EXPECT_NEAR(static_cast<double>(probe->FileDuration()), static_cast<double>(refUs), 1000.0);
    // Compared with TimeText of the probe's own duration, so this checks only the formatting, not
    // ffprobe's value.
    EXPECT_EQ(Line(info, "Duration: "), TimeText(probe->FileDuration()));
    EXPECT_TRUE(std::regex_match(Line(info, "Duration: "), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));

    // The size line is the size-text rule applied to the file's real size.
    EXPECT_EQ(Line(info, "File Size: "), FileSizeText(QFileInfo(file).size()));

    // Bit rate as ffprobe reads it.
    int64_t refRate = ref.value("format").toObject().value("bit_rate").toString().toLongLong();
    // ffprobe gives bit_rate as a string, and toLongLong yields 0 when it is missing, which skips
    // the check. Integer division truncates, so 128456 becomes "128 kb/s".
    if (refRate > 0) {
        EXPECT_EQ(Line(info, "Bit Rate: "), std::to_string(refRate / 1000) + " kb/s");
    }

    EXPECT_EQ(probe->VideoStreamCount(), fixtures::StreamCount(ref, "video"));
    EXPECT_EQ(probe->AudioStreamCount(), fixtures::StreamCount(ref, "audio"));

    QJsonObject v = fixtures::FirstStream(ref, "video");
    int w = 0, h = 0;
    // w and h start at 0, so a probe that never writes them fails both branches. Without video the
    // expected value is -1.
    probe->FirstVideoSize(w, h);
    if (v.isEmpty()) {
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(probe->FirstVideoInfo().width, -1);
    } else {
        EXPECT_EQ(w, v.value("width").toInt());
        EXPECT_EQ(h, v.value("height").toInt());
        VideoInfo vi = probe->FirstVideoInfo();
        // Asserted first so the division below cannot be by zero.
        ASSERT_GT(vi.frameRateDen, 0);
        // The ntsc case expects 30000/1001, about 29.97, within 0.01.
        EXPECT_NEAR(double(vi.frameRateNum) / vi.frameRateDen, c.fps, 0.01);
        std::string codec = v.value("codec_name").toString().toStdString();
        // The trailing comma makes the whole codec name match, not just its start.
        EXPECT_NE(info.find("Video: " + codec + ","), std::string::npos) << info;
    }

    QJsonObject a = fixtures::FirstStream(ref, "audio");
    AudioInfo ai = probe->FirstAudioInfo();
    if (a.isEmpty()) {
        EXPECT_EQ(ai.sampleRate, -1);
        EXPECT_EQ(ai.channels, -1);
    } else {
        // ffprobe reports sample_rate as a string but channels as a number, hence the different
        // conversions.
        EXPECT_EQ(ai.sampleRate, a.value("sample_rate").toString().toInt());
        EXPECT_EQ(ai.channels, a.value("channels").toInt());
        std::string codec = a.value("codec_name").toString().toStdString();
        EXPECT_NE(info.find("Audio: " + codec + ","), std::string::npos) << info;
    }

    // The first "Duration:" belongs to the file, before any stream line.
    EXPECT_LT(info.find("Duration: "), info.find("Stream #"));
    // After Close the probe reports closed and its info text is empty.
    probe->Close();
    EXPECT_FALSE(probe->IsOpen());
    EXPECT_EQ(probe->InfoText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProbeClipTest,
    ::testing::Values(
        ClipCase{"h264_aac.mp4", "320x240", 2.0, 2, 25, 44100, {"-c:v", "libx264", "-c:a", "aac"}},
        ClipCase{"mpeg4_mp3.avi", "176x144", 1.5, 1, 15, 22050, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        ClipCase{"video_only.mkv", "640x360", 1.0, 0, 30, 44100, {"-c:v", "libx264"}},
        ClipCase{"ntsc.mp4", "320x240", 1.0, 2, 30000.0 / 1001, 48000, {"-c:v", "mpeg4", "-c:a", "aac"}},
        ClipCase{"tone.mp3", "", 3.0, 2, 25, 44100, {"-c:a", "libmp3lame"}},
        ClipCase{"tone.wav", "", 1.0, 1, 25, 8000, {}},
        ClipCase{"surround.ac3", "", 1.0, 6, 25, 48000, {"-c:a", "ac3"}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "h264_aac.mp4" becomes
        // "h264_aac_mp4".
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// A unit changes only above 1024 of the smaller one: 1024 stays "1024 Byte" and 1048576 stays
// "1024.00 KB", while 1025 becomes "1.00 KB". Values from KB up carry two decimals.
TEST(FileSizeText, Boundaries)
{
    struct
    {
        int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824LL, "1024.00 MB"},
        {1073741825LL, "1.00 GB"},
        {5LL * 1073741824LL + 536870912LL, "5.50 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;
    // The second argument sets the decimal separator.
    EXPECT_EQ(FileSizeText(1536, ','), "1,50 KB");
}

// Microseconds are written as hours:minutes:seconds.milliseconds. Hours do not wrap at 24 and
// widen past two digits: 90061500000 µs is 25 h 1 min 1.5 s. Below a millisecond the value
// truncates, so 999 gives .000.
TEST(TimeText, Formats)
{
    EXPECT_EQ(TimeText(0), "00:00:00.000");
    EXPECT_EQ(TimeText(1500000), "00:00:01.500");
    EXPECT_EQ(TimeText(90061500000LL), "25:01:01.500");
    EXPECT_EQ(TimeText(360000000000LL), "100:00:00.000");
    EXPECT_EQ(TimeText(999), "00:00:00.000");
}

// Every bad input must fail, give a non-empty error and leave the probe closed.
TEST_F(ProbeTest, BadFilesFailWithAReason)
{
    QString good = fixtures::MakeClip(dir.path(), "good.mp4", "320x240", 1.0, 2, 25, 44100,
                                      {"-c:v", "libx264", "-c:a", "aac"});
    QByteArray bytes;
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    QByteArray noise(20000, '\0');
    // A fixed formula fills the buffer instead of random bytes, so every run sees the same data.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    // The inputs are a zero-length file, plain text, the first 600 bytes of a valid MP4, the
    // noise, a path that does not exist and a folder.
    const QString files[] = {
        write("empty.mp4", {}),
        write("notes.txt", "This is not a video.\nJust some words.\n"),
        write("truncated.mp4", bytes.left(600)),
        write("noise.avi", noise),
        dir.path() + "/missing.mp4",
        dir.path(), // a folder
    };
    for (const QString &f : files) {
        EXPECT_FALSE(probe->LoadFile(f.toStdString())) << f.toStdString();
        EXPECT_FALSE(probe->LastError().empty()) << f.toStdString();
        EXPECT_FALSE(probe->IsOpen());
    }
    // The probe is still usable afterwards.
    EXPECT_TRUE(probe->LoadFile(good.toStdString())) << probe->LastError();
}

TEST_F(ProbeTest, NamesAreLocalFilesNotUrls)
{
    // A file whose name looks like a protocol is still just a file in the folder.
    QString odd = fixtures::MakeClip(dir.path(), "http_x.mp4", "160x120", 0.5, 0);
    // The colon makes the name look like a URL scheme, yet it must open as a local file. The real
    // http URL below must not load.
    QString renamed = dir.path() + "/http:x.mp4";
    ASSERT_TRUE(QFile::rename(odd, renamed));
    EXPECT_TRUE(probe->LoadFile(renamed.toStdString())) << probe->LastError();
    EXPECT_FALSE(probe->LoadFile("http://127.0.0.1:9/none.mp4"));
}

// Loading b must replace a entirely: no video streams, b's name in the info text, and nothing to
// decode.
TEST_F(ProbeTest, LoadingAnotherFileClosesThePrevious)
{
    QString a = fixtures::MakeClip(dir.path(), "a.mkv", "320x240", 1.0, 0);
    QString b = fixtures::MakeClip(dir.path(), "b.wav", "", 1.0, 1);
    ASSERT_TRUE(probe->LoadFile(a.toStdString()));
    ASSERT_TRUE(probe->LoadFile(b.toStdString()));
    EXPECT_EQ(probe->VideoStreamCount(), 0);
    EXPECT_EQ(Line(probe->InfoText(), "File Name: "), b.toStdString());
    EXPECT_FALSE(probe->DecodeNextFrame()); // no video
}

// 2 s at 10 fps gives 20 frames, with a keyframe every 5 frames because of -g 5.
TEST_F(ProbeTest, DecodesEveryFrameAndRewinds)
{
    QString file = fixtures::MakeClip(dir.path(), "frames.avi", "160x120", 2.0, 0, 10, 44100,
                                      {"-c:v", "mpeg4", "-g", "5"});
    ASSERT_TRUE(probe->LoadFile(file.toStdString()));
    Bitmap first;
    int frames = 0;
    while (probe->DecodeNextFrame()) {
        if (frames == 0) {
            ASSERT_TRUE(probe->PictureToBitmap(first));
        }
        ++frames;
    }
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(first.width, 160);
    EXPECT_EQ(first.height, 120);
    // Three bytes per pixel and no row padding: 160 × 3 = 480.
    EXPECT_EQ(first.stride, 160 * 3);
    // After the last frame, further calls keep returning false instead of restarting.
    EXPECT_FALSE(probe->DecodeNextFrame()) << "the end of the stream is remembered";

    // After a rewind the first picture must match the earlier one byte for byte.
    ASSERT_TRUE(probe->RewindToStart());
    ASSERT_TRUE(probe->DecodeNextFrame());
    Bitmap again;
    ASSERT_TRUE(probe->PictureToBitmap(again));
    ASSERT_EQ(again.pixels.size(), first.pixels.size());
    // The same first picture comes back (lossy decode is deterministic).
    EXPECT_EQ(again.pixels, first.pixels);
}

// A phone's clip as a player shows it: the size is the shown one, the turn is named, and the
// decoded pictures (snapshots, the crop and effect dialogs) are upright.
TEST_F(ProbeTest, TurnedClipsAreDescribedAndDecodedAsShown)
{
    struct Case
    {
        int rotation;
        bool mirrored;
    };
    // All four turns, each with and without mirroring.
    const Case cases[] = { { 0, false }, { 90, false }, { 180, false }, { 270, false },
                           { 0, true },  { 90, true },  { 180, true },  { 270, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << (c.mirrored ? " mirrored" : ""));
        const QString file = fixtures::MakeOrientedClip(
            dir.path(), QString("turn_%1_%2.mp4").arg(c.rotation).arg(c.mirrored), c.rotation,
            c.mirrored, "320x180", 0.4);
        ASSERT_TRUE(probe->LoadFile(file.toStdString()));
        const VideoInfo v = probe->FirstVideoInfo();
        // A 90 or 270 turn swaps the shown width and height, while the coded size stays 320x180.
        const bool portrait = c.rotation == 90 || c.rotation == 270;
        EXPECT_EQ(v.width, portrait ? 180 : 320);
        EXPECT_EQ(v.height, portrait ? 320 : 180);
        EXPECT_EQ(v.codedWidth, 320);
        EXPECT_EQ(v.codedHeight, 180);
        EXPECT_EQ(v.rotation, c.rotation);
        EXPECT_EQ(v.mirrored, c.mirrored);
        int w = 0, h = 0;
        probe->FirstVideoSize(w, h);
        EXPECT_EQ(w, v.width);
        EXPECT_EQ(h, v.height);
        const std::string info = probe->InfoText();
        EXPECT_NE(info.find(std::to_string(v.width) + "x" + std::to_string(v.height)),
                  std::string::npos)
            << info;
        // The stored size and turn appear in the info text only when the clip is turned or
        // mirrored, so the plain 0 case is not checked here.
        if (c.rotation || c.mirrored)
            EXPECT_NE(info.find("stored 320x180, rotation " + std::to_string(c.rotation)),
                      std::string::npos)
                << info;

        ASSERT_TRUE(probe->DecodeNextFrame());
        Bitmap picture;
        ASSERT_TRUE(probe->PictureToBitmap(picture));
        EXPECT_EQ(picture.width, v.width);
        EXPECT_EQ(picture.height, v.height);
        // The marker corners show the picture was turned and mirrored to match what a player
        // shows.
        EXPECT_EQ(fixtures::MarkerCornersOfRgb(picture.pixels.data(), picture.width,
                                               picture.height, picture.stride),
                  fixtures::ExpectedMarkerCorners(c.rotation, c.mirrored));
        // After a rewind the picture is turned the same way.
        ASSERT_TRUE(probe->RewindToStart());
        ASSERT_TRUE(probe->DecodeNextFrame());
        Bitmap again;
        ASSERT_TRUE(probe->PictureToBitmap(again));
        EXPECT_EQ(again.width, v.width);
    }
}

// An HDR clip names its colour and depth; its pictures are mapped to SDR as players show them.
TEST_F(ProbeTest, HdrClipIsDescribedAndShownMapped)
{
    const QString file = fixtures::MakeHdrClip(dir.path(), "pq.mp4", "smpte2084", "160x120", 0.3);
    ASSERT_TRUE(probe->LoadFile(file.toStdString()));
    const VideoInfo v = probe->FirstVideoInfo();
    EXPECT_TRUE(v.hdr);
    EXPECT_EQ(v.transfer, "smpte2084");
    EXPECT_EQ(v.primaries, "bt2020");
    // The HDR clip is expected to report a bit depth of 10.
    EXPECT_EQ(v.bitDepth, 10);
    EXPECT_NE(probe->InfoText().find("(HDR)"), std::string::npos);
    ASSERT_TRUE(probe->DecodeNextFrame());
    Bitmap picture;
    ASSERT_TRUE(probe->PictureToBitmap(picture));
    // The test picture's colour bars stay colourful: the strongest pixel's channels differ a
    // lot (the values read as BT.709 without mapping are grey: they differ little).
    int spread = 0;
    // spread is the largest difference between a pixel's strongest and weakest channel over the
    // whole picture. It must exceed 150.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t *p = picture.row(y) + 3 * x;
            spread = std::max(spread, std::max({ p[0], p[1], p[2] }) - std::min({ p[0], p[1], p[2] }));
        }
    EXPECT_GT(spread, 150);
}

// Loading from a folder that does not exist must fail, leave an error text and keep the library
// unloaded.
TEST(EngineLibraryLoad, MissingFolderFails)
{
    EngineLibrary lib;
    EXPECT_FALSE(lib.Load("/nonexistent/LibAV"));
    EXPECT_FALSE(lib.error().empty());
    EXPECT_FALSE(lib.IsLoaded());
}

} // namespace
