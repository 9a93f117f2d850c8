// The options builder: a task record in, the engine's option records out.
#include "convert/options_builder.h"

#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

#include <cerrno>
#include <functional>
#include <functional>
#include <map>
#include <memory>

using trelvane::TOutputOptions;

namespace {

// A task as adding a file and applying a video profile leave it.
TTree VideoTask(int sw = 1280, int sh = 720)
{
    // Each field gives the builder a plain MP4 task. The state is Ready and the profile is named;
    // either "---" as the profile or Done as the state makes the builder return nothing. The frame
    // is 320x240 at 25 fps, and the source path and name end in .avi, so neither the audio-input
    // rule nor the .mkv channel rule applies.
    TTree t;
    t.TaskId = 7;
    t.SourcePath = "/media/in/clip.avi";
    t.NameText = "clip.avi";
    t.NameSource = t.SourcePath;
    t.Duration = 10'000'000;
    t.HasAudio = t.HasVideo = true;
    t.SourceWidth = sw;
    t.SourceHeight = sh;
    t.ProfileIndex = 0;
    t.ProfileText = "MP4 Video";
    t.StateText = "Ready";
    t.EstimateText = "1.00 MB";
    t.Extension = ".mp4";
    t.Width = 320;
    t.Height = 240;
    t.AspectRatio = "Auto";
    t.Video_Bitrate = 384000;
    t.Frame_Rate = 25;
    t.Sample_Rate = 44100;
    t.Audio_Bitrate = 128000;
    t.Channels = 2;
    t.VideoEncoder = "mpeg4";
    t.AudioEncoder = "aac";
    // -1 reaches AudioVolumeLevel unchanged; it is the keep-original case checked in the encoder
    // table.
    t.Volume = -1;
    return t;
}

// Neither default folder exists, yet a build still forms a file name from them. Only tests that
// create files pass a temporary folder instead.
BuildContext Ctx(const QString &outDir = "/nonexistent/out")
{
    BuildContext c;
    c.outputDir = outDir;
    c.mergeDir = "/nonexistent/prog/Merge/";
    return c;
}

// EXPECT rather than ASSERT: a failed build still hands back a default record, so the caller's own
// checks also run and report.
TOutputOptions Build(TTree &t, const BuildContext &ctx = Ctx())
{
    auto out = BuildOutputOptions(t, ctx);
    EXPECT_TRUE(out.has_value());
    return out.value_or(TOutputOptions {});
}

struct Pads
{
    int top, bottom, left, right;
};

// Gathers the four pads so a case can compare them against one expected set.
Pads PadsOf(const TOutputOptions &o)
{
    return { o.PadTop, o.PadBottom, o.PadLeft, o.PadRight };
}

} // namespace

TEST(DecimalText, ShortestFormUpToFifteenDigits)
{
    // DecimalText keeps up to 15 significant digits and drops trailing zeros. 4/3 =
    // 1.3333333333333333 becomes 1.33333333333333, 16/9 rounds its fifteenth digit up to ...778,
    // and whole values such as 25 or 44100 lose the point.
    const std::pair<double, const char *> cases[] = { { 25, "25" },
                                                      { 29.97, "29.97" },
                                                      { 23.976, "23.976" },
                                                      { 4.0 / 3.0, "1.33333333333333" },
                                                      { 16.0 / 9.0, "1.77777777777778" },
                                                      { 0.5, "0.5" },
                                                      { 0, "0" },
                                                      { 44100, "44100" } };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(DecimalText(value).toStdString(), text) << value;
}

TEST(Rounding, NearestTakesHalvesToEvenAndEvenPadHalvesDownToEven)
{
    // Nearest rounds exact halves to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2, 306.5 to
    // 306 and 307.5 to 308. Anything off the half, such as 2.4999 or 2.5001, rounds the usual way.
    const std::pair<double, int> nearest[]
        = { { 2.5, 2 },    { 3.5, 4 },     { -2.5, -2 },  { 2.4999, 2 },
            { 2.5001, 3 }, { 306.5, 306 }, { 307.5, 308 } };
    for (const auto &[v, r] : nearest)
        EXPECT_EQ(Nearest(v), r) << v;
    // EvenPad halves a leftover and rounds down to an even number. 60 gives 30, 70 gives 35 kept
    // as 34, 7 gives 3 kept as 2, and 3 gives 1 kept as 0.
    const std::pair<int, int> even[]
        = { { 60, 30 }, { 140, 70 }, { 70, 34 }, { 3, 0 }, { 4, 2 }, { 7, 2 }, { 0, 0 } };
    for (const auto &[d, p] : even)
        EXPECT_EQ(EvenPad(d), p) << d;
}

TEST(BuildOutputOptions, FittingThePictureIntoTheFrame)
{
    struct Case
    {
        const char *what;
        int sw, sh, W, H;
        const char *aspect;
        const char *size;
        const char *aspectText;
        Pads pads;
    };
    // The frame size is the target minus both pads, not the fitted picture size. For 480x500 into
    // 240x320, the fit is 240x250, the leftover 70 gives pads of 34, and the height is 320 - 68 =
    // 252. For 1920x800 into 320x240, the height is nearest(133.3) = 133, the leftover 107 gives
    // EvenPad 52, and the height is 240 - 104 = 136. AspectText is the target's W/H each time, and
    // an empty aspect acts like Auto.
    const Case cases[] = {
        { "landscape into 4:3 gets bars top and bottom",
          1280,
          720,
          320,
          240,
          "Auto",
          "320x180",
          "1.33333333333333",
          { 30, 30, 0, 0 } },
        { "portrait into landscape gets bars left and right",
          480,
          640,
          320,
          240,
          "Auto",
          "180x240",
          "1.33333333333333",
          { 0, 0, 70, 70 } },
        { "near-square into portrait gets bars top and bottom",
          480,
          500,
          240,
          320,
          "Auto",
          "240x252",
          "0.75",
          { 34, 34, 0, 0 } },
        { "wide landscape source into a taller frame",
          1920,
          800,
          320,
          240,
          "",
          "320x136",
          "1.33333333333333",
          { 52, 52, 0, 0 } },
        { "landscape narrower than the frame gets side bars",
          400,
          300,
          640,
          360,
          "Auto",
          "480x360",
          "1.77777777777778",
          { 0, 0, 80, 80 } },
        { "same shape: no bars",
          640,
          480,
          320,
          240,
          "Auto",
          "320x240",
          "1.33333333333333",
          { 0, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        TTree t = VideoTask(c.sw, c.sh);
        t.Width = c.W;
        t.Height = c.H;
        t.AspectRatio = c.aspect;
        TOutputOptions o = Build(t);
        EXPECT_EQ(o.FrameSizeText, c.size) << c.what;
        EXPECT_EQ(o.AspectText, c.aspectText) << c.what;
        Pads p = PadsOf(o);
        EXPECT_EQ(p.top, c.pads.top) << c.what;
        EXPECT_EQ(p.bottom, c.pads.bottom) << c.what;
        EXPECT_EQ(p.left, c.pads.left) << c.what;
        EXPECT_EQ(p.right, c.pads.right) << c.what;
        EXPECT_EQ(o.PadColor, 0u) << c.what;
        EXPECT_FALSE(o.VideoOff) << c.what;
    }
}

// A profile that fits within its size hands the size and rate to the engine as limits: no
// bars and no aspect of the builder's own, whatever the source's shape. A merged item keeps
// the fixed frame its parts are joined into; a fixed-size profile keeps its bars.
TEST(BuildOutputOptions, FitWithinProfilesLeaveTheFitToTheEngine)
{
    const struct
    {
        const char *what;
        int resizeStyle;
        bool merged;
        bool fit;
    } cases[] = {
        { "fit within", 1, false, true },
        { "fit within, merged item", 1, true, false },
        { "fixed size", 0, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A portrait source in a landscape 1920x1080 profile: a fixed-size build would need bars
        // beside it.
        TTree t = VideoTask(480, 640); // portrait
        t.Width = 1920;
        t.Height = 1080;
        t.ResizeStyle = c.resizeStyle;
        t.Merged = c.merged;
        const TOutputOptions o = Build(t);
        EXPECT_EQ(o.FitWithin, c.fit);
        // Only the fit row checks the size, because it is the one case where the profile's size
        // passes untouched.
        if (c.fit) {
            EXPECT_EQ(o.FrameSizeText, "1920x1080");
        }
        const Pads p = PadsOf(o);
        EXPECT_EQ(p.left + p.right > 0, !c.fit) << "bars beside a portrait picture";
        EXPECT_EQ(o.AspectText.empty(), c.fit);
        // The profile's rate is passed whether the engine or the builder does the fitting.
        EXPECT_EQ(o.FrameRateText, "25");
    }
}

// The 3GP rule keeps H.263 at each of its five sizes (a "Nokia 6600" profile at any size the
// encoder takes) and gives it narrow-band sound; any other size goes to MPEG-4.
TEST(BuildOutputOptions, ThreeGpKeepsH263AtEachOfItsSizes)
{
    const struct
    {
        int width, height;
        const char *codec;
    } cases[] = {
        { 128, 96, "h263" },   { 176, 144, "h263" },   { 352, 288, "h263" },
        { 704, 576, "h263" },  { 1408, 1152, "h263" }, { 704, 480, "mpeg4" },
        { 320, 240, "mpeg4" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TTree t = VideoTask();
        // Each row keeps the record's narrow-band audio. Only the H.263 rows check the output
        // audio; the MPEG-4 fallback's audio is shown in the encoder table.
        t.Extension = ".3gp";
        t.VideoEncoder = "h263";
        t.Width = c.width;
        t.Height = c.height;
        t.Sample_Rate = 8000;
        t.Channels = 1;
        t.Audio_Bitrate = 12200;
        const TOutputOptions o = Build(t);
        EXPECT_EQ(o.VideoCodec, c.codec);
        if (std::string(c.codec) == "h263") {
            EXPECT_EQ(o.AudioSampleRate, 8000);
            EXPECT_EQ(o.AudioChannels, 1);
        }
    }
}

TEST(BuildOutputOptions, ChosenAspectKeepsTheFrameWithoutBars)
{
    // A chosen ratio goes out as the aspect text with the profile's frame kept. Pads of -1 mean
    // the builder sets no bars.
    TTree t = VideoTask(1280, 720);
    t.AspectRatio = "16:9";
    TOutputOptions o = Build(t);
    EXPECT_EQ(o.FrameSizeText, "320x240");
    EXPECT_EQ(o.AspectText, "16:9");
    EXPECT_EQ(o.PadTop, -1);
    EXPECT_EQ(o.PadLeft, -1);
}

TEST(BuildOutputOptions, AudioOnlyProfileTurnsVideoOff)
{
    TTree t = VideoTask();
    // With a 0x0 frame and an .mp3 extension, video is turned off, and the mp3 encoder name maps
    // to libmp3lame.
    t.Width = t.Height = 0;
    t.Extension = ".mp3";
    t.VideoEncoder = "Default";
    t.AudioEncoder = "mp3";
    TOutputOptions o = Build(t);
    EXPECT_TRUE(o.VideoOff);
    EXPECT_EQ(o.FrameSizeText, "");
    EXPECT_EQ(o.AspectText, "");
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    EXPECT_EQ(o.VideoCodec, "");
}

TEST(BuildOutputOptions, UnknownSourceSizeLeavesTheFrameAsTheProfileSays)
{
    // -1 by -1 is the unknown source size. No fitting happens, so the profile's 320x240 stays and
    // the pads remain -1.
    TTree t = VideoTask(-1, -1);
    TOutputOptions o = Build(t);
    EXPECT_EQ(o.FrameSizeText, "320x240");
    EXPECT_EQ(o.PadTop, -1);
}

// Each row: what the task holds -> what the engine is told.
TEST(BuildOutputOptions, EncodersAndContainerRules)
{
    struct Case
    {
        const char *what;
        std::function<void(TTree &)> setup;
        std::function<void(const TOutputOptions &, const TTree &)> check;
    };
    const Case cases[] = {
        { "3gp h263 at an H.263 size: AMR narrow-band audio",
          [](TTree &t) {
              // 176x144 is an H.263 size, so h263 is kept. The record's stereo 44100 Hz at 64000
              // bit/s is replaced by mono 8000 Hz at 12200 bit/s.
              t.Extension = ".3gp";
              t.VideoEncoder = "h263";
              t.Width = 176, t.Height = 144;
              t.Audio_Bitrate = 64000;
              t.Sample_Rate = 44100;
              t.Channels = 2;
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "h263");
              EXPECT_EQ(o.AudioChannels, 1);
              EXPECT_EQ(o.AudioSampleRate, 8000);
              EXPECT_EQ(o.AudioBitrate, 12200);
          } },
        { "3gp h263 at a non-H.263 size becomes mpeg4 with AAC",
          [](TTree &t) {
              // The default 320x240 is no H.263 size, so the codec falls back to mpeg4. The audio
              // becomes AAC at 128000 bit/s, 44100 Hz and two channels, overriding the record's
              // 64000 and 22050.
              t.Extension = ".3gp";
              t.VideoEncoder = "h263";
              t.Audio_Bitrate = 64000;
              t.Sample_Rate = 22050;
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "mpeg4");
              EXPECT_EQ(o.AudioCodec, "aac");
              EXPECT_EQ(o.AudioBitrate, 128000);
              EXPECT_EQ(o.AudioSampleRate, 44100);
              EXPECT_EQ(o.AudioChannels, 2);
          } },
        { "3g2 with the default encoder at 128x96 low audio bit rate keeps it",
          [](TTree &t) {
              // The extension is lowercased into OutputExt. Default as video encoder leaves the
              // codec empty, and at 128x96 the 8000 bit/s audio is kept with its rate set to 8000
              // Hz.
              t.Extension = ".3G2";
              t.VideoEncoder = "Default";
              t.AudioEncoder = "";
              t.Width = 128, t.Height = 96;
              t.Audio_Bitrate = 8000;
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "");
              EXPECT_EQ(o.AudioBitrate, 8000);
              EXPECT_EQ(o.AudioSampleRate, 8000);
              EXPECT_EQ(o.OutputExt, ".3g2");
          } },
        { "flv with 48000 Hz gets 22050",
          [](TTree &t) {
              t.Extension = ".flv";
              t.Sample_Rate = 48000;
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.AudioSampleRate, 22050); } },
        { "flv with no sample rate gets 22050, 11025 stays",
          [](TTree &t) {
              // .swf falls under the same rule as .flv, so a rate of 0 becomes 22050.
              t.Extension = ".swf";
              t.Sample_Rate = 0;
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.AudioSampleRate, 22050); } },
        { "flv 11025 stays",
          [](TTree &t) {
              t.Extension = ".flv";
              t.Sample_Rate = 11025;
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.AudioSampleRate, 11025); } },
        { "PSP in the profile name forces the psp muxer and keeps .mp4",
          [](TTree &t) { t.ProfileText = "Sony PSP Video"; },
          [](const TOutputOptions &o, const TTree &) {
              // The match is on PSP in the profile name, not on the extension; the extension and
              // the (new) file name stay those of .mp4.
              EXPECT_EQ(o.FormatName, "psp");
              EXPECT_EQ(o.OutputExt, ".mp4");
              EXPECT_TRUE(QString::fromStdString(o.OutputFile).endsWith("clip_(new).mp4"));
              EXPECT_EQ(o.AudioCodec, "aac"); // from the aac mapping, not a rule
          } },
        { "mp4 with the default video encoder and variant PS3 forces psp",
          [](TTree &t) {
              t.VideoEncoder = "Default";
              t.AudioEncoder = "Default";
              // The variant matches despite its trailing space. Once this rule fires no later rule
              // runs, so Default audio gets no AAC codec.
              t.Variant = "PS3 ";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.FormatName, "psp");
              EXPECT_EQ(o.AudioCodec, ""); // the rule ends the search: no AAC rule
          } },
        { "mp4 with a video encoder and no audio encoder gets AAC",
          [](TTree &t) { t.AudioEncoder = "Default"; },
          [](const TOutputOptions &o, const TTree &) {
              // A real video encoder (mpeg4) with Default audio makes the mp4 rule add AAC, and no
              // muxer name is set.
              EXPECT_EQ(o.AudioCodec, "aac");
              EXPECT_EQ(o.FormatName, "");
          } },
        { "rm10 uses rv10 and the _rv10.rm name",
          [](TTree &t) { t.Extension = ".rm10"; },
          [](const TOutputOptions &o, const TTree &) {
              // The pseudo extension rm10 becomes the _rv10.rm suffix appended to the base name,
              // as the file name check shows.
              EXPECT_EQ(o.VideoCodec, "rv10");
              EXPECT_EQ(o.OutputExt, "_rv10.rm");
              EXPECT_TRUE(QString::fromStdString(o.OutputFile).endsWith("/clip_(new)_rv10.rm"));
          } },
        { "rm20 uses rv20",
          [](TTree &t) { t.Extension = ".RM20"; },
          [](const TOutputOptions &o, const TTree &) {
              // Extensions are compared without regard to case.
              EXPECT_EQ(o.VideoCodec, "rv20");
              EXPECT_EQ(o.OutputExt, "_rv20.rm");
          } },
        { "wmv with Default encoders gets wmv2 and wmav2",
          [](TTree &t) {
              t.Extension = ".wmv";
              t.VideoEncoder = "Default";
              t.AudioEncoder = "Default";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "wmv2");
              EXPECT_EQ(o.AudioCodec, "wmav2");
          } },
        { "wmv passes wmv3 unmapped and maps the profiles' wma7 to its encoder",
          [](TTree &t) {
              // Encoder names are lowercased. wmv3 is not among the mapped names and passes
              // through as is, while wma7 maps to wmav2.
              t.Extension = ".wmv";
              t.VideoEncoder = "WMV3";
              t.AudioEncoder = "wma7";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "wmv3");
              EXPECT_EQ(o.AudioCodec, "wmav2");
          } },
        { "asf passes wmv3 on too (the engine says it makes wmv2)",
          [](TTree &t) {
              t.Extension = ".asf";
              t.VideoEncoder = "wmv3";
              t.AudioEncoder = "wma7";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "wmv3");
              EXPECT_EQ(o.AudioCodec, "wmav2");
          } },
        { "mkv always libx264 with its preset",
          [](TTree &t) {
              // The mkv rule replaces whatever video encoder the record holds.
              t.Extension = ".mkv";
              t.VideoEncoder = "mpeg4";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "libx264");
              EXPECT_EQ(o.VideoPreset, "libx264-default");
          } },
        { "wma turns video off and uses wmav2",
          [](TTree &t) {
              // A .wma output drops video and replaces the record's mp3 encoder with wmav2.
              t.Extension = ".wma";
              t.AudioEncoder = "mp3";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_TRUE(o.VideoOff);
              EXPECT_EQ(o.AudioCodec, "wmav2");
          } },
        { "mpg variants pick mpeg1video and mpeg2video",
          [](TTree &t) {
              t.Extension = ".mpg";
              // Variants match without regard to case, so MPG1 and mpg2 each pick their codec.
              t.Variant = "MPG1";
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.VideoCodec, "mpeg1video"); } },
        { "mpg2",
          [](TTree &t) {
              t.Extension = ".mpg";
              t.Variant = "mpg2";
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.VideoCodec, "mpeg2video"); } },
        { "divx maps to mpeg4 with the DIVX tag, ac3 stays",
          [](TTree &t) {
              t.Extension = ".avi";
              t.VideoEncoder = "DivX";
              t.AudioEncoder = "AC3";
          },
          [](const TOutputOptions &o, const TTree &t) {
              // Besides mapping to codec names, the builder writes the lowercase encoder names
              // back into the task record.
              EXPECT_EQ(o.VideoCodec, "mpeg4");
              EXPECT_EQ(o.VideoTag, "DIVX");
              EXPECT_EQ(o.AudioCodec, "ac3");
              EXPECT_EQ(t.VideoEncoder, "divx"); // normalised in the record
              EXPECT_EQ(t.AudioEncoder, "ac3");
          } },
        { "xvid, h264 and mp2a mapping",
          [](TTree &t) {
              t.Extension = ".avi";
              t.VideoEncoder = "xvid";
              t.AudioEncoder = "mp2a";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "libxvid");
              EXPECT_EQ(o.AudioCodec, "mp2");
          } },
        { "a Nokia phone's h264 gets the Baseline preset, others keep the default",
          [](TTree &t) {
              // libx264-baseline comes from Nokia in the profile name; without it, h264 gets
              // libx264-default, as the x264 row shows.
              t.Extension = ".mp4";
              t.VideoEncoder = "h264";
              t.ProfileText = "Nokia N96";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "libx264");
              EXPECT_EQ(o.VideoPreset, "libx264-baseline");
          } },
        { "x264 maps to libx264 with preset, flac stays",
          [](TTree &t) {
              t.Extension = ".avi";
              t.VideoEncoder = "x264";
              t.AudioEncoder = "flac";
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.VideoCodec, "libx264");
              EXPECT_EQ(o.VideoPreset, "libx264-default");
              EXPECT_EQ(o.AudioCodec, "flac");
          } },
        { "Default encoders become empty in the record and leave the codecs unset",
          [](TTree &t) {
              // The record itself is changed: Default becomes an empty encoder name.
              t.Extension = ".ogg";
              t.VideoEncoder = "Default";
              t.AudioEncoder = "Default";
          },
          [](const TOutputOptions &o, const TTree &t) {
              EXPECT_EQ(o.VideoCodec, "");
              EXPECT_EQ(o.AudioCodec, "");
              EXPECT_EQ(t.VideoEncoder, "");
              EXPECT_EQ(t.AudioEncoder, "");
          } },
        { "more than two channels from a .mkv source become two",
          [](TTree &t) {
              // The channel limit reads NameText, not SourcePath, which still ends in .avi here; a
              // .MKV name in capitals still cuts six channels to two.
              t.NameText = "movie.MKV";
              t.Channels = 6;
          },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.AudioChannels, 2); } },
        { "six channels from an .avi source stay six",
          [](TTree &t) { t.Channels = 6; },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.AudioChannels, 6); } },
        { "volume, norm, tag and frame rate",
          [](TTree &t) {
              // Norm 5 comes out as 0, while Norm 1 in the next row passes as 1. TaskId becomes
              // UserTag, and outside the join phase inputs are not joined.
              t.Volume = 200;
              t.Norm = 5;
              t.Frame_Rate = 29.97;
              t.TaskId = 42;
          },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.AudioVolumeLevel, 200);
              EXPECT_EQ(o.TvNorm, 0);
              EXPECT_EQ(o.FrameRateText, "29.97");
              EXPECT_EQ(o.UserTag, 42);
              EXPECT_TRUE(o.SubtitleOff);
              EXPECT_FALSE(o.JoinInputs);
          } },
        { "keep-original volume and PAL norm",
          [](TTree &t) { t.Norm = 1; },
          [](const TOutputOptions &o, const TTree &) {
              EXPECT_EQ(o.AudioVolumeLevel, -1);
              EXPECT_EQ(o.TvNorm, 1);
              EXPECT_EQ(o.VideoBitrate, 384000);
              EXPECT_EQ(o.AudioBitrate, 128000);
          } },
        { "64-bit rates pass their low 32 bits",
          [](TTree &t) { t.Video_Bitrate = (qint64(1) << 32) + 500000; },
          [](const TOutputOptions &o, const TTree &) { EXPECT_EQ(o.VideoBitrate, 500000); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A 640x480 source has the frame's 4:3 shape, so no row's result depends on bars.
        TTree t = VideoTask(640, 480);
        c.setup(t);
        TOutputOptions o = Build(t);
        c.check(o, t);
    }
}

// The crop margins the options carry: top, bottom, left, right.
using Crop = std::array<int, 4>;
Crop CropOf(const TOutputOptions &o)
{
    return { o.CropTop, o.CropBottom, o.CropLeft, o.CropRight };
}

TEST(BuildOutputOptions, CropLinesAndFittingOnTheKeptPicture)
{
    // Crop values are edge positions in source pixels, and the options carry margins: left 10,
    // right 640 - 630, top 10 and bottom 480 - 470, all 10.
    TTree t = VideoTask(640, 480);
    t.CropOn = true;
    t.CropLeft = 10;
    t.CropRight = 630;
    t.CropTop = 10;
    t.CropBottom = 470;
    t.Width = 320;
    t.Height = 240;
    TOutputOptions o = Build(t);
    EXPECT_EQ(CropOf(o), (Crop { 10, 10, 10, 10 }));
    EXPECT_EQ(o.ExtraOptions, "");
    // 620x460 (r = 1.3478) into 320x240: h = nearest(237.4) = 237 -> p = even(3) = 0.
    EXPECT_EQ(o.FrameSizeText, "320x240");
    EXPECT_EQ(t.SourceWidth, 640); // the record keeps its own size
    EXPECT_EQ(t.SourceHeight, 480);

    // An uneven crop: keep a 300x300 square from the left of a 640x480 picture.
    TTree s = VideoTask(640, 480);
    // The margins are top 100, bottom 480 - 400 = 80, left 0 and right 640 - 300 = 340. The kept
    // 300x300 square fits 320x240 at 240 wide, the leftover 80 gives pads of 40, and the frame is
    // 240x240.
    s.CropOn = true;
    s.CropLeft = 0;
    s.CropRight = 300;
    s.CropTop = 100;
    s.CropBottom = 400;
    o = Build(s);
    EXPECT_EQ(CropOf(o), (Crop { 100, 80, 0, 340 }));
    EXPECT_EQ(o.FrameSizeText, "240x240");
    EXPECT_EQ(o.PadLeft, 40);
    EXPECT_EQ(o.PadRight, 40);
    EXPECT_EQ(o.PadTop, 0);
}

// What the converter cannot take is changed before it gets there, and the log says so: odd
// edges made even inward, a rectangle reaching outside the picture limited to it, and one that
// keeps nothing never given as crop options.
TEST(BuildOutputOptions, CropIsMadeFitForTheConverter)
{
    struct Case
    {
        const char *what;
        int left, right, top, bottom;
        Crop margins; // top, bottom, left, right
        const char *frame;
        bool noted;
    };
    // Odd edges move inward to even: left 11 to 12, right 631 to 630, top 11 to 12 and bottom 471
    // to 470, giving margins 12, 10, 12, 10. Edges beyond 0..640 are limited to it and leave no
    // margin. Equal or reversed left and right keep nothing, so no crop is set. An even 0..320
    // crop keeps 320x480, which fits the 240-high frame at 160 wide with pads of 80.
    const Case cases[] = {
        { "odd edges", 11, 631, 11, 471, { 12, 10, 12, 10 }, "320x240", true },
        { "outside", -20, 700, 0, 480, { 0, 0, 0, 0 }, "320x240", true },
        { "nothing kept", 300, 300, 0, 480, { 0, 0, 0, 0 }, "320x240", true },
        { "reversed", 400, 300, 0, 480, { 0, 0, 0, 0 }, "320x240", true },
        { "even and inside", 0, 320, 0, 480, { 0, 0, 0, 320 }, "160x240", false },
    };
    for (const Case &c : cases) {
        TTree t = VideoTask(640, 480);
        t.CropOn = true;
        t.CropLeft = c.left;
        t.CropRight = c.right;
        t.CropTop = c.top;
        t.CropBottom = c.bottom;
        QStringList notes;
        BuildContext ctx = Ctx();
        // Log lines go to the list the context points at. Each changed crop adds one line,
        // starting with the item's NameText and a colon.
        ctx.notes = &notes;
        TOutputOptions o = Build(t, ctx);
        EXPECT_EQ(CropOf(o), c.margins) << c.what;
        EXPECT_EQ(o.ExtraOptions, "") << c.what;
        EXPECT_EQ(o.FrameSizeText, c.frame) << c.what;
        EXPECT_EQ(notes.size(), c.noted ? 1 : 0) << c.what;
        if (c.noted && !notes.isEmpty()) {
            EXPECT_TRUE(notes.front().startsWith("clip.avi: ")) << c.what;
        }
    }
}

TEST(BuildOptions, ClipInBothModes)
{
    TTree t = VideoTask();
    t.ClipOn = true;
    // The kept length is end minus start: 20'000'000 - 5'000'000 = 15'000'000.
    t.ClipStart = 5'000'000;
    t.ClipEnd = 20'000'000;

    // Accuracy puts the start on the output side. Speed moves it into the input options, and the
    // length stays on the output in both modes.
    BuildContext accuracy = Ctx();
    accuracy.clipMode = ClipMode::Accuracy;
    TOutputOptions o = Build(t, accuracy);
    EXPECT_EQ(o.StartOffset, std::optional<int64_t>(5'000'000));
    EXPECT_EQ(o.RecordTime, std::optional<int64_t>(15'000'000));
    EXPECT_FALSE(BuildInputOptions(t, ClipMode::Accuracy).InputStartOffset.has_value());

    BuildContext speed = Ctx();
    speed.clipMode = ClipMode::Speed;
    o = Build(t, speed);
    EXPECT_FALSE(o.StartOffset.has_value());
    EXPECT_EQ(o.RecordTime, std::optional<int64_t>(15'000'000));
    EXPECT_EQ(BuildInputOptions(t, ClipMode::Speed).InputStartOffset,
              std::optional<int64_t>(5'000'000));

    t.ClipOn = false; // an unchecked clip node
    // With the clip off, neither a length nor an input start is set, even in Speed mode.
    o = Build(t, speed);
    EXPECT_FALSE(o.RecordTime.has_value());
    EXPECT_FALSE(BuildInputOptions(t, ClipMode::Speed).InputStartOffset.has_value());
}

TEST(BuildInputOptions, AudioExtensionsIgnoreTheInputsVideo)
{
    // Only the file's own suffix is tested, so a folder named a.mp3 does not count. Suffixes that
    // are part of a listed audio extension, such as .ac and .a, are taken as audio, while .m4a is
    // not.
    const std::pair<const char *, bool> cases[]
        = { { "/a/song.mp3", true }, { "/a/voice.AU", true },   { "/a/x.flac", true },
            { "/a/x.ac", true }, // a substring of "aac"
            { "/a/x.a", true },      { "/a/album.m4a", false }, { "/a/clip.avi", false },
            { "/a/noext", false },   { "/a.mp3/noext", false } };
    for (const auto &[path, vn] : cases) {
        TTree t = VideoTask();
        t.SourcePath = path;
        TInputOptions in = BuildInputOptions(t, ClipMode::Accuracy);
        // Audio inputs get vn=1. InputFile is the path unchanged, and no input format is forced.
        EXPECT_EQ(in.InputExtraOptions, vn ? "vn=1" : "") << path;
        EXPECT_EQ(in.InputFile, path);
        EXPECT_EQ(in.InputFormat, "");
    }
}

TEST(BuildOutputOptions, NothingForTasksWithoutProfileOrDone)
{
    // A profile text of "---" and the state Done each make the builder return no options at all.
    TTree t = VideoTask();
    t.ProfileText = "---";
    EXPECT_FALSE(BuildOutputOptions(t, Ctx()).has_value());
    t = VideoTask();
    t.StateText = "Done";
    EXPECT_FALSE(BuildOutputOptions(t, Ctx()).has_value());
}

TEST(BuildOutputOptions, JoinPhaseDifferences)
{
    // Outside the join phase, a merged item writes its part into mergeDir as Merge_Temp with the
    // profile's extension, with the effect hook on and 16:9 kept; the trailing slash of mergeDir
    // is not doubled. In the join phase the hook is off, the inputs are joined, and the aspect
    // becomes the frame's 320/240 text.
    TTree t = VideoTask(1280, 720);
    t.EffectOn = true;
    t.Merged = true;
    t.AspectRatio = "16:9";
    BuildContext ctx = Ctx();
    TOutputOptions normal = Build(t, ctx);
    EXPECT_TRUE(normal.HookOn);
    EXPECT_FALSE(normal.JoinInputs);
    EXPECT_EQ(normal.AspectText, "16:9");
    EXPECT_EQ(normal.OutputFile, "/nonexistent/prog/Merge/Merge_Temp_(new).mp4");

    ctx.joinPhase = true;
    TOutputOptions join = Build(t, ctx);
    EXPECT_FALSE(join.HookOn);
    EXPECT_TRUE(join.JoinInputs);
    EXPECT_EQ(join.AspectText, "1.33333333333333");
}

// --- Output names and handing the task to the engine -------------------------------------

TEST(OutputNaming, SkipsEveryNameThatIsTaken)
{
    // Names run base_(new), base_(new_1), base_(new_2) and so on. The first one that no entry in
    // the folder holds with the same extension is taken.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    TTree t = VideoTask();
    t.NameSource = "/media/in/clip.avi";
    BuildContext ctx = Ctx(dir.path()); // no trailing "/": one is added

    EXPECT_EQ(QString::fromStdString(Build(t, ctx).OutputFile), d + "clip_(new).mp4");

    for (const char *name : { "clip_(new).mp4", "clip_(new_1).mp4" }) {
        QFile f(d + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(QString::fromStdString(Build(t, ctx).OutputFile), d + "clip_(new_2).mp4");

    // A dangling link takes its name too; other extensions do not count.
    ASSERT_TRUE(QFile::link(d + "gone", d + "clip_(new_2).mp4"));
    // A dangling link still occupies clip_(new_2).mp4, and clip_(new_3).avi has another extension,
    // so (new_3) is free for .mp4.
    QFile other(d + "clip_(new_3).avi");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    EXPECT_EQ(QString::fromStdString(Build(t, ctx).OutputFile), d + "clip_(new_3).mp4");

    // A dotted base keeps everything but the last extension.
    t.NameSource = "/media/in/my.holiday.clip.avi";
    EXPECT_EQ(QString::fromStdString(Build(t, ctx).OutputFile), d + "my.holiday.clip_(new).mp4");
}

namespace {

// The converter's side of SetOutputFile and AddTask, as the engine promises it: the output is
// created at once and an existing file is never replaced.
class RecordingEngine : public trelvane::TFFmpegVCL
{
public:
    std::function<void(const std::string &)> beforeCreate; // lets a test race for the name
    std::vector<int> removed;
    std::vector<std::pair<int, std::string>> inputs;
    int tasks = 0;

    void SetListener(trelvane::ConverterListener *) override { }
    // Returns -1 for an input file that does not exist; otherwise indexes count up from 0.
    int AddTask(const std::string &file, const trelvane::TInputOptions &) override
    {
        if (!QFileInfo::exists(QString::fromStdString(file)))
            return -1;
        inputs.push_back({ tasks, file });
        return tasks++;
    }
    int AddInputFile(int task, const std::string &file, const trelvane::TInputOptions &) override
    {
        inputs.push_back({ task, file });
        return task;
    }
    // The file is created with NewOnly, so a name already on disk is refused and reported as
    // EEXIST. A failure with nothing there, such as a missing folder, reports ENOENT. Either code
    // is read back through LastErrorCode.
    bool SetOutputFile(int, const std::string &file, const TOutputOptions &) override
    {
        if (beforeCreate)
            beforeCreate(file);
        QFile f(QString::fromStdString(file));
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        code = QFileInfo::exists(f.fileName()) ? EEXIST : ENOENT;
        return false;
    }
    int code = 0;
    int LastErrorCode() const override { return code; }
    void SetLogCallback(std::function<void(const std::string &)>) override { }
    // Removals are only recorded, so TaskCount does not drop.
    void RemoveTask(int i) override { removed.push_back(i); }
    bool ClearTasks() override { return true; }
    int TaskCount() const override { return tasks; }
    TOutputOptions GetOutputOptions(int, int) const override { return {}; }
    std::string LastError() const override { return {}; }
    bool StartTask(int) override { return false; }
    bool IsWorking() const override { return false; }
    void Pause() override { }
    void Resume() override { }
    void Stop(bool) override { }
    void SetThreadPriority(trelvane::ThreadPriority) override { }
    void SetPreviewBitmap(bool) override { }
    std::vector<std::string> CommandLine(int) const override { return {}; }
};

} // namespace

TEST(SetOutput, TakesTheNextNameWhenTheChosenOneWasTakenMeanwhile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    TTree t = VideoTask();
    t.TaskId = 12;
    TOutputOptions out = Build(t, Ctx(dir.path()));
    ASSERT_EQ(QString::fromStdString(out.OutputFile), d + "clip_(new).mp4");

    // Another run writes the same name (with content) between choosing and creating it.
    RecordingEngine engine;
    int raced = 0;
    // The hook takes the name on the first two attempts. SetOutput therefore meets EEXIST twice
    // and moves to the next free name each time, ending at (new_2).
    engine.beforeCreate = [&](const std::string &file) {
        if (raced++ < 2) {
            QFile f(QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            f.write("theirs");
        }
    };
    RunLists lists;
    // SetOutput rewrites out.OutputFile in place to the name it finally got, and lists the task's
    // TaskId as text.
    ASSERT_TRUE(SetOutput(engine, 0, out, t, false, lists));
    EXPECT_EQ(QString::fromStdString(out.OutputFile), d + "clip_(new_2).mp4");
    EXPECT_EQ(lists.taskNumbers, QStringList { "12" });
    EXPECT_TRUE(lists.mergeTemp.isEmpty());
    EXPECT_TRUE(engine.removed.empty());
    // The names taken meanwhile still hold the other run's content: they were neither replaced nor
    // removed.
    for (const char *name : { "clip_(new).mp4", "clip_(new_1).mp4" }) {
        QFile f(d + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "theirs") << name;
    }
}

TEST(SetOutput, ListsAndFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingEngine engine;

    // A merged group outside the join phase: both lists; in the join phase only MergeTemp.
    TTree group = VideoTask();
    group.Merged = true;
    group.TaskId = 3;
    BuildContext ctx = Ctx(dir.path());
    ctx.mergeDir = dir.path();
    RunLists lists;
    TOutputOptions out = Build(group, ctx);
    ASSERT_TRUE(SetOutput(engine, 0, out, group, false, lists));
    // The second build sees the first Merge_Temp file on disk and picks (new_1).
    out = Build(group, ctx);
    // In the join phase only the Merge_Temp path is listed, so taskNumbers still holds a single
    // entry.
    ASSERT_TRUE(SetOutput(engine, 1, out, group, true, lists));
    EXPECT_EQ(lists.taskNumbers, QStringList { "3" });
    EXPECT_EQ(lists.mergeTemp,
              (QStringList { dir.path() + "/Merge_Temp_(new).mp4",
                             dir.path() + "/Merge_Temp_(new_1).mp4" }));

    // A missing output folder: the engine task is removed again, nothing is listed.
    TTree t = VideoTask();
    out = Build(t, Ctx(dir.path() + "/missing"));
    RunLists none;
    // The engine fails with ENOENT. SetOutput removes the task it was given (5), lists nothing and
    // leaves the folder uncreated.
    EXPECT_FALSE(SetOutput(engine, 5, out, t, false, none));
    EXPECT_EQ(engine.removed, std::vector<int> { 5 });
    EXPECT_TRUE(none.taskNumbers.isEmpty());
    EXPECT_FALSE(QDir(dir.path() + "/missing").exists());
}

TEST(AddInput, FirstInputMakesATaskFurtherInputsJoinIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile a(dir.path() + "/a.avi");
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    RecordingEngine engine;
    TTree t = VideoTask();
    t.SourcePath = a.fileName();
    // -1 as the task index starts a new engine task from this input. A valid index adds the input
    // to that task, and the same index comes back.
    int task = AddInput(engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true);
    EXPECT_EQ(task, 0);
    EXPECT_EQ(AddInput(engine, task, BuildInputOptions(t, ClipMode::Accuracy), false), 0);
    EXPECT_EQ(engine.inputs.size(), 2u);
    t.SourcePath = dir.path() + "/missing.avi";
    // A missing source makes AddTask return -1, and AddInput passes that on.
    EXPECT_EQ(AddInput(engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true), -1);
}

// The same promise kept by the real converter: a name taken after it was chosen is never
// replaced, the next free one is used.
TEST(SetOutput, RealEngineNeverReplacesAFileTakenMeanwhile)
{
    // The converter library is loaded from the fixtures' program folder; the test stops if loading
    // fails.
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
    std::unique_ptr<trelvane::TFFmpegVCL> engine = EngineHost::Get()->CreateConverter();
    ASSERT_TRUE(engine);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A short real clip is made so the real AddTask has an input it accepts.
    const QString source = fixtures::MakeClip(dir.path(), "clip.avi", "160x120", 0.5, 2);
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    TTree t = VideoTask(160, 120);
    t.SourcePath = t.NameSource = source;
    TOutputOptions o = Build(t, Ctx(out));
    ASSERT_EQ(QString::fromStdString(o.OutputFile), out + "/clip_(new).mp4");
    {
        // The chosen name is taken after Build picked it, as another run might do.
        QFile theirs(out + "/clip_(new).mp4");
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
    }
    const int task = AddInput(*engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true);
    ASSERT_GE(task, 0) << engine->LastError();
    RunLists lists;
    // The real engine refuses the existing name just as RecordingEngine does, so SetOutput ends at
    // (new_1) and lists TaskId 7.
    ASSERT_TRUE(SetOutput(*engine, task, o, t, false, lists)) << engine->LastError();
    EXPECT_EQ(QString::fromStdString(o.OutputFile), out + "/clip_(new_1).mp4");
    EXPECT_EQ(lists.taskNumbers, QStringList { "7" });
    QFile theirs(out + "/clip_(new).mp4");
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");

    // An output folder that is not there: the engine task goes again.
    const int second = AddInput(*engine, -1, BuildInputOptions(t, ClipMode::Accuracy), true);
    ASSERT_GE(second, 0);
    const int before = engine->TaskCount();
    TOutputOptions missing = Build(t, Ctx(out + "/missing"));
    // On failure the engine task is removed, so the count drops by exactly one and nothing more is
    // listed.
    EXPECT_FALSE(SetOutput(*engine, second, missing, t, false, lists));
    EXPECT_EQ(engine->TaskCount(), before - 1);
    EXPECT_EQ(lists.taskNumbers.size(), 1);
    // Drops the remaining task before the engine goes out of scope.
    engine->ClearTasks();
}

namespace {

// Values a profile (format.dat, "User.ini") may carry that the engine cannot honour are named
// with the profile before the task reaches the engine; values it can honour pass.
TEST(OutputProblem, NamesTheProfileAndTheValueTheEngineCannotHonour)
{
    struct Case
    {
        const char *what;
        std::function<void(TTree &)> change;
        QString said; // empty: no problem
    };
    // Zero size, frame rate and bit rates pass in the sound-only row, although frame rate 0 and
    // video bit rate 0 are refused for a video profile; audio bit rate 0 passes too. An extension
    // is refused without its leading dot, as a lone dot, with a control character, or in a form
    // like /../../x.mp4.
    const QList<Case> cases {
        { "a shipped video profile", [](TTree &) {}, {} },
        { "a sound-only profile without picture values",
          [](TTree &t) {
              t.Width = t.Height = 0;
              t.Frame_Rate = 0;
              t.Video_Bitrate = 0;
              t.Audio_Bitrate = 0; // FLAC
          },
          {} },
        { "the RealVideo pseudo extension", [](TTree &t) { t.Extension = ".rm10"; }, {} },
        { "an extension that climbs out", [](TTree &t) { t.Extension = "/../../x.mp4"; },
          "has the file extension \"/../../x.mp4\"" },
        { "an extension without its dot", [](TTree &t) { t.Extension = "mp4"; },
          "has the file extension \"mp4\"" },
        { "a lone dot", [](TTree &t) { t.Extension = "."; }, "has the file extension \".\"" },
        { "a control character", [](TTree &t) { t.Extension = ".mp\n4"; },
          "has the file extension" },
        { "1000 channels", [](TTree &t) { t.Channels = 1000; }, "has 1000 audio channels" },
        { "frame rate 0", [](TTree &t) { t.Frame_Rate = 0; }, "has the frame rate 0:" },
        { "frame rate -25", [](TTree &t) { t.Frame_Rate = -25; }, "has the frame rate -25:" },
        { "frame rate 5000", [](TTree &t) { t.Frame_Rate = 5000; }, "has the frame rate 5000:" },
        { "video bit rate 0", [](TTree &t) { t.Video_Bitrate = 0; },
          "has the video bit rate 0 bit/s" },
        { "video bit rate past 32 bits", [](TTree &t) { t.Video_Bitrate = 9200000000000000000; },
          "has the video bit rate 9200000000000000000 bit/s" },
        { "negative audio bit rate", [](TTree &t) { t.Audio_Bitrate = -1; },
          "has the audio bit rate -1 bit/s" },
        { "negative sample rate", [](TTree &t) { t.Sample_Rate = -44100; },
          "has the sample rate -44100 Hz" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TTree t = VideoTask();
        c.change(t);
        const QString problem = OutputProblem(t);
        if (c.said.isEmpty()) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        // Each message starts with the quoted profile name and then names the value. Only that
        // prefix is compared, so the text after it may vary.
        EXPECT_TRUE(problem.startsWith("the profile \"MP4 Video\" " + c.said))
            << problem.toStdString();
    }
}

} // namespace
