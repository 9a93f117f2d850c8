// The plain rules of the parameter panel: applying a profile, what the panel selects, and how a
// selector's text is read back into the task.
#include "profiles/panel_rules.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a video profile whose defaults each appear in its own lists at known positions: 320*240
// is size item 1, 384 kbps is bit rate item 1 and 29.97 fps is frame rate item 2. The fill tests
// check selector indexes against these positions. Width is nonzero, so the profile counts as a
// video profile.
TFormat VideoProfile()
{
    TFormat p;
    p.Name = "Phone";
    p.Extension = ".3gp";
    p.Variant = "mpg1";
    p.SizeList = "176*144, 320*240";
    p.FrameRateList = "15 fps, 25 fps, 29.97 fps";
    p.VideoBitrateList = "128 kbps, 384 kbps";
    p.AudioBitrateList = "12.2 kbps, 64 kbps, 128 kbps";
    p.SampleRateList = "8000 Hz, 44100 Hz";
    p.ChannelList = "1 Channel Mono, 2 Channels Stereo, 6 Channels";
    p.AudioEnclist = "aac";
    p.VideoEnclist = "mpeg4, h263";
    p.Width = 320;
    p.Height = 240;
    p.Video_Bitrate = 384000;
    p.Frame_Rate = 29.97;
    p.Sample_Rate = 44100;
    p.Audio_Bitrate = 128000;
    p.Channels = 2;
    p.Interpolation = 1;
    p.ResizeStyle = 2;
    p.Zoom = 3;
    p.AudioEncoder = "aac";
    p.VideoEncoder = "mpeg4";
    p.Norm = 1;
    p.Formate = 4;
    return p;
}

// The duration is in microseconds and the rates are in bit/s. The size is seconds times kilobytes
// per second, in decimal megabytes rounded to two places. For the first case: 384000/8000 +
// 128000/8000 = 64 kB/s, times 60 s = 3840 kB, which is 3.84 MB.
TEST(EstimatedSizeText, SecondsTimesKilobytesPerSecond)
{
    struct Case
    {
        qint64 us, video, audio;
        const char *text;
    };
    // A zero duration or zero rates give "0.00 MB" rather than an empty text. One hour at 1000000
    // bit/s is 3600 × 125 kB = 450000 kB, which is 450.00 MB.
    const Case cases[] = {
        { 60000000, 384000, 128000, "3.84 MB" },
        { 0, 384000, 128000, "0.00 MB" },
        { 1000000, 0, 0, "0.00 MB" },
        { 3600000000LL, 1000000, 0, "450.00 MB" },
        { 10000000, 96000, 12200, "0.14 MB" }, // 10 * (12 + 1.525) / 1000 = 0.13525
    };
    for (const Case &c : cases)
        EXPECT_EQ(EstimatedSizeText(c.us, c.video, c.audio), c.text);
}

// Lossless sound has no bit rate of its own: its estimate counts the rate and channels it
// keeps (the source's, up to the task's) at 16 bits packed to 60 %, never "0.00 MB". A
// source whose sound is not known is counted at the task's values; lossy sound and pictures
// keep their bit rates.
TEST(EstimatedSizeText, LosslessSoundIsCountedFromTheSource)
{
    // One lossless or lossy sound case. The task's rate and channels are the upper limits, and the
    // source's rate and channels are what the sound actually has. A source rate of 0 means the
    // source is not known.
    struct Case
    {
        const char *what;
        const char *encoder;
        qint64 taskRate;
        int taskChannels, sourceRate, sourceChannels;
        qint64 videoBitrate, audioBitrate;
        const char *text;
    };
    // ALAC is limited to the task's 48000 Hz: 48000 × 2 × 16 × 0.6 = 921600 bit/s, times 60 s =
    // 6.91 MB. With the picture beside it, 846720 + 1000000 bit/s for 60 s gives 13.85 MB. AAC at
    // 128000 bit/s for 60 s gives 0.96 MB. The encoder name "ALAC" in capitals is still counted as
    // lossless.
    const Case cases[] = {
        // 44100 x 2 x 16 x 0.6 = 846720 bit/s, 60 s: 6.35 MB
        { "FLAC Hi-Res from a CD-rate source", "flac", 96000, 6, 44100, 2, 0, 0, "6.35 MB" },
        { "ALAC from a 96 kHz source, limited", "ALAC", 48000, 2, 96000, 2, 0, 0, "6.91 MB" },
        { "FLAC, source not known", "flac", 48000, 2, 0, 0, 0, 0, "6.91 MB" },
        { "FLAC beside a picture", "flac", 44100, 2, 44100, 2, 1000000, 0, "13.85 MB" },
        { "AAC keeps its bit rate", "aac", 44100, 2, 44100, 2, 0, 128000, "0.96 MB" },
    };
    for (const Case &c : cases) {
        // Names the case in any failure, because the same expectations run for every row.
        SCOPED_TRACE(c.what);
        TTree t;
        t.HasAudio = true;
        t.AudioEncoder = c.encoder;
        t.Sample_Rate = c.taskRate;
        t.Channels = c.taskChannels;
        t.SourceSampleRate = c.sourceRate;
        t.SourceChannels = c.sourceChannels;
        t.Video_Bitrate = c.videoBitrate;
        t.Audio_Bitrate = c.audioBitrate;
        EXPECT_EQ(EstimatedSizeText(t, 60000000), c.text);
        // Once a profile index and the task's own duration are set, TaskEstimateText must give the
        // same text as the direct call with 60 s.
        t.ProfileIndex = 3;
        t.Duration = 60000000;
        EXPECT_EQ(TaskEstimateText(t), c.text);
    }
}

// The size selector's tool tip says which way the task's profile sizes the picture.
TEST(SizeRuleText, SaysFixedOrFitWithin)
{
    // A 1920*1080 task with the fit-within resize style gets the "Fit within:" text, and
    // FitsWithinSize agrees with it.
    TTree t;
    t.Width = 1920;
    t.Height = 1080;
    t.ResizeStyle = kResizeFitWithin;
    EXPECT_TRUE(SizeRuleText(t).startsWith("Fit within:")) << SizeRuleText(t).toStdString();
    EXPECT_TRUE(FitsWithinSize(t));
    t.Merged = true; // its parts are joined into one frame
    EXPECT_TRUE(SizeRuleText(t).startsWith("Fixed size:"));
    EXPECT_FALSE(FitsWithinSize(t));
    t.Merged = false;
    // Any other resize style gives a fixed size.
    t.ResizeStyle = 0;
    EXPECT_TRUE(SizeRuleText(t).startsWith("Fixed size:"));
    t.Width = t.Height = 0; // sound only
    EXPECT_TRUE(SizeRuleText(t).isEmpty());
}

// Besides the parameter set, applying a profile stores its index, its name as ProfileText, its
// extension and its variant. It also recomputes the estimate from the task's 60 s duration (64
// kB/s gives 3.84 MB) and sets the state to "Ready". The aspect ratio and volume chosen on the
// task survive the change.
TEST(ApplyProfileToTask, CopiesDefaultsButNotAspectOrVolume)
{
    TTree t;
    t.Duration = 60000000;
    t.AspectRatio = "16:9";
    t.Volume = 150;
    t.StateText = "---";
    ApplyProfileToTask(VideoProfile(), 7, t);
    EXPECT_EQ(t.ProfileIndex, 7);
    EXPECT_EQ(t.ProfileText, "Phone");
    EXPECT_EQ(t.Extension, ".3gp");
    EXPECT_EQ(t.Variant, "mpg1");
    EXPECT_EQ(t.Width, 320);
    EXPECT_EQ(t.Height, 240);
    EXPECT_EQ(t.Video_Bitrate, 384000);
    EXPECT_DOUBLE_EQ(t.Frame_Rate, 29.97);
    EXPECT_EQ(t.Sample_Rate, 44100);
    EXPECT_EQ(t.Audio_Bitrate, 128000);
    EXPECT_EQ(t.Channels, 2);
    EXPECT_EQ(t.Interpolation, 1);
    EXPECT_EQ(t.ResizeStyle, 2);
    EXPECT_EQ(t.Zoom, 3);
    EXPECT_EQ(t.AudioEncoder, "aac");
    EXPECT_EQ(t.VideoEncoder, "mpeg4");
    EXPECT_EQ(t.Norm, 1);
    EXPECT_EQ(t.Formate, 4);
    EXPECT_EQ(t.EstimateText, "3.84 MB");
    EXPECT_EQ(t.StateText, "Ready");
    EXPECT_EQ(t.AspectRatio, "16:9");
    EXPECT_EQ(t.Volume, 150);
}

// A profile with Width 0 is treated as sound only and fits any task. A video profile fits only a
// task whose HasVideo is set, and a default task has no video.
TEST(ProfileFitsTask, VideoProfilesNeedVideo)
{
    TFormat video = VideoProfile();
    TFormat audio = VideoProfile();
    audio.Width = 0;
    TTree withVideo;
    withVideo.HasVideo = true;
    TTree audioOnly;
    EXPECT_TRUE(ProfileFitsTask(video, withVideo));
    EXPECT_FALSE(ProfileFitsTask(video, audioOnly));
    EXPECT_TRUE(ProfileFitsTask(audio, withVideo));
    EXPECT_TRUE(ProfileFitsTask(audio, audioOnly));
}

// Trailing zeros are dropped. A repeating fraction stops at 15 significant digits, so 4/3 gives
// "1.33333333333333".
TEST(ShortDecimal, ShortestForm)
{
    EXPECT_EQ(ShortDecimal(25.0), "25");
    EXPECT_EQ(ShortDecimal(29.97), "29.97");
    EXPECT_EQ(ShortDecimal(23.976), "23.976");
    EXPECT_EQ(ShortDecimal(12.2), "12.2");
    EXPECT_EQ(ShortDecimal(4.0 / 3.0), "1.33333333333333");
}

// ApplyDefaultEncoderNames runs before the fill, in the same order the panel uses.
TEST(ComputePanelFill, SelectsTheTasksValues)
{
    TFormat p = VideoProfile();
    TTree t;
    ApplyProfileToTask(p, 0, t);
    // These values are set after the profile, so the selections must come from the task and not
    // from the profile's defaults.
    t.Audio_Bitrate = 12200;
    t.Channels = 6;
    ApplyDefaultEncoderNames(p, t);
    const PanelFill f = ComputePanelFill(p, t);
    EXPECT_EQ(f.Video_size.items, QStringList({ "176*144", "320*240" }));
    EXPECT_EQ(f.Video_size.selectIndex, 1);
    EXPECT_EQ(f.video_quality.selectText, "384 kbps");
    EXPECT_EQ(f.video_quality.selectIndex, 1);
    EXPECT_EQ(f.Video_FrameRate.selectText, "29.97 fps");
    EXPECT_EQ(f.Video_FrameRate.selectIndex, 2);
    EXPECT_EQ(f.Video_Encoder.selectIndex, 0);
    // 12200 bit/s is shown as ShortDecimal(12.2) plus " kbps", which matches the first list item.
    EXPECT_EQ(f.audio_quality.selectText, "12.2 kbps");
    EXPECT_EQ(f.audio_quality.selectIndex, 0);
    EXPECT_EQ(f.Audio_SampleRate.selectText, "44100 Hz");
    // Six channels select "6 Channels", item 2, even though that item has no word such as "Mono"
    // or "Stereo".
    EXPECT_EQ(f.Channels.selectText, "6 Channels");
    EXPECT_EQ(f.Channels.selectIndex, 2);
    EXPECT_EQ(f.Audio_Encoder.selectIndex, 0);
}

TEST(ComputePanelFill, SizeNotInListShowsLastItemAndOtherMissesSelectNothing)
{
    TFormat p = VideoProfile();
    TTree t;
    ApplyProfileToTask(p, 0, t);
    // 1280*720 is not in the profile's size list.
    t.Width = 1280; // after "Keep Original"
    t.Height = 720;
    t.Video_Bitrate = 384999; // whole kilobits: still 384
    t.Frame_Rate = 30;
    t.Sample_Rate = 22050;
    const PanelFill f = ComputePanelFill(p, t);
    // The size that is not listed falls back to the last item, which is index 1 in this two-item
    // list.
    EXPECT_EQ(f.Video_size.selectIndex, 1);
    EXPECT_EQ(f.video_quality.selectIndex, 1);
    // A frame rate of 30 and a rate of 22050 Hz match no item, so those selectors get index -1
    // instead of a fallback.
    EXPECT_EQ(f.Video_FrameRate.selectIndex, -1);
    EXPECT_EQ(f.Audio_SampleRate.selectIndex, -1);
    EXPECT_EQ(t.Width, 1280); // showing is not changing
}

// With width and height at 0, the four video selectors get no items at all. The sound selectors
// are still filled from the task.
TEST(ComputePanelFill, AudioOnlyProfileLeavesVideoSelectorsEmpty)
{
    TFormat p = VideoProfile();
    p.Width = 0;
    p.Height = 0;
    TTree t;
    ApplyProfileToTask(p, 0, t);
    const PanelFill f = ComputePanelFill(p, t);
    EXPECT_TRUE(f.Video_size.items.isEmpty());
    EXPECT_EQ(f.Video_size.selectIndex, -1);
    EXPECT_TRUE(f.video_quality.items.isEmpty());
    EXPECT_TRUE(f.Video_FrameRate.items.isEmpty());
    EXPECT_TRUE(f.Video_Encoder.items.isEmpty());
    EXPECT_EQ(f.audio_quality.selectText, "128 kbps");
}

// Clearing the profile's audio list and its default video encoder shows which empty texts are
// replaced.
TEST(ApplyDefaultEncoderNames, EmptyListsAndNamesBecomeDefault)
{
    TFormat p = VideoProfile();
    p.AudioEnclist.clear();
    p.VideoEncoder.clear();
    TTree t;
    ApplyProfileToTask(p, 0, t);
    // Changes both arguments. The empty audio list of the profile becomes "Default", and the empty
    // video encoder the task took from the profile becomes "Default". Texts that are not empty
    // stay as they are.
    ApplyDefaultEncoderNames(p, t);
    EXPECT_EQ(p.AudioEnclist, "Default");
    EXPECT_EQ(p.VideoEnclist, "mpeg4, h263");
    EXPECT_EQ(t.VideoEncoder, "Default");
    EXPECT_EQ(t.AudioEncoder, "aac");
    const PanelFill f = ComputePanelFill(p, t);
    EXPECT_EQ(f.Audio_Encoder.items, QStringList { "Default" });
    EXPECT_EQ(f.Video_Encoder.selectIndex, -1); // "Default" is not in this profile's list
}

// Each case starts from a 320*240 task with a 640*360 source, so "Keep Original" can be told apart
// from no change.
TEST(ChangeRules, SizeTexts)
{
    struct Case
    {
        const char *text;
        int width, height;
    };
    // Each side of '*' is read on its own, and a side that is not a number keeps the old value.
    // Only '*' separates the two sides, so "320x200" changes nothing, and an empty text changes
    // nothing either.
    const Case cases[] = {
        { "176*144", 176, 144 }, { "Keep Original", 640, 360 },
        { "abc*144", 320, 144 }, { "176*", 176, 240 },
        { "", 320, 240 },        { "320x200", 320, 240 },
    };
    for (const Case &c : cases) {
        TTree t;
        t.Width = 320;
        t.Height = 240;
        t.SourceWidth = 640;
        t.SourceHeight = 360;
        ApplyVideoSizeText(c.text, t);
        EXPECT_EQ(t.Width, c.width) << c.text;
        EXPECT_EQ(t.Height, c.height) << c.text;
    }
}

// Both rates are read from the same text on one task, starting from the same old rate.
TEST(ChangeRules, BitRateTexts)
{
    struct Case
    {
        const char *text;
        qint64 oldRate;
        qint64 video; // after ApplyVideoQualityText
        qint64 audio; // after ApplyAudioQualityText
    };
    // The video rate takes only whole kilobits. Any text that is not empty but has no whole number
    // leaves the old rate cut down to whole kbps, so 96500 becomes 96000. The sound rate takes
    // decimals times 1000, with halves going to the even neighbour. A text without a number leaves
    // the sound rate as it was.
    const Case cases[] = {
        { "384 kbps", 1, 384000, 384000 },
        { "12.2 kbps", 96500, 96000, 12200 }, // video: not an integer, whole kbps stay
        { "0.0625 kbps", 7000, 7000, 62 }, // 62.5 bit/s: the half goes to the even 62
        { "0.1875 kbps", 7000, 7000, 188 }, // 187.5 bit/s: the half goes to the even 188
        { "kbps", 96500, 96000, 96500 },
        { "", 96500, 96500, 96500 },
    };
    for (const Case &c : cases) {
        TTree t;
        t.Video_Bitrate = c.oldRate;
        t.Audio_Bitrate = c.oldRate;
        ApplyVideoQualityText(c.text, t);
        ApplyAudioQualityText(c.text, t);
        EXPECT_EQ(t.Video_Bitrate, c.video) << c.text;
        EXPECT_EQ(t.Audio_Bitrate, c.audio) << c.text;
    }
}

TEST(ChangeRules, OtherSelectorTexts)
{
    TTree t;
    t.Duration = 60000000;
    t.Video_Bitrate = 384000;
    t.Audio_Bitrate = 128000;
    t.Frame_Rate = 15;
    t.Sample_Rate = 8000;
    t.Channels = 1;
    t.Norm = 2;
    t.Volume = 100;
    PanelTexts texts;
    texts.Video_Encoder = "h263";
    texts.Video_FrameRate = "29.97 fps";
    texts.AspectRatio = "16:9";
    texts.Norm = ""; // the hidden selector: the norm stays
    texts.Audio_Encoder = "Default";
    texts.Audio_SampleRate = "44100 Hz";
    texts.Channels = "2 Channels Stereo";
    texts.Audio_Volume = "Keep original volume";
    ApplyPanelTexts(texts, t);
    EXPECT_EQ(t.VideoEncoder, "h263");
    EXPECT_DOUBLE_EQ(t.Frame_Rate, 29.97);
    EXPECT_EQ(t.AspectRatio, "16:9");
    EXPECT_EQ(t.Norm, 2);
    EXPECT_EQ(t.AudioEncoder, "Default");
    EXPECT_EQ(t.Sample_Rate, 44100);
    EXPECT_EQ(t.Channels, 2);
    EXPECT_EQ(t.Volume, -1);
    EXPECT_EQ(t.StateText, "Ready");
    EXPECT_EQ(t.EstimateText, "3.84 MB");

    texts.Audio_Volume = "150";
    texts.Video_FrameRate = "25f"; // a letter at the very end is not cut: no number, unchanged
    // Empty texts leave the sample rate and channels as the first pass set them.
    texts.Audio_SampleRate = "";
    texts.Channels = "";
    texts.Norm = "1";
    ApplyPanelTexts(texts, t);
    EXPECT_EQ(t.Volume, 150);
    EXPECT_DOUBLE_EQ(t.Frame_Rate, 29.97);
    EXPECT_EQ(t.Sample_Rate, 44100);
    EXPECT_EQ(t.Channels, 2);
    EXPECT_EQ(t.Norm, 1);
}

// A change of one selector writes that selector's field and nothing else: values the panel
// shows for another task, or cannot show, are never written into this one.
TEST(ChangeRules, OneSelectorWritesOnlyItsField)
{
    // The base values differ from every text used below, so each write, and any stray write, can
    // be seen.
    TTree base;
    base.VideoEncoder = "mpeg4";
    base.Frame_Rate = 12.5;
    base.AspectRatio = "4:3";
    base.Norm = 2;
    base.AudioEncoder = "aac";
    base.Sample_Rate = 32000;
    base.Channels = 1;
    base.Volume = 200;
    struct Case
    {
        const char *selector;
        const char *text;
        std::function<bool(const TTree &)> changed; // the one field, as expected
    };
    const Case cases[] = {
        { "Video_Encoder", "h263", [](const TTree &t) { return t.VideoEncoder == "h263"; } },
        { "Video_FrameRate", "25 fps", [](const TTree &t) { return t.Frame_Rate == 25; } },
        { "AspectRatio", "16:9", [](const TTree &t) { return t.AspectRatio == "16:9"; } },
        { "Norm", "1", [](const TTree &t) { return t.Norm == 1; } },
        { "Audio_Encoder", "Default", [](const TTree &t) { return t.AudioEncoder == "Default"; } },
        { "Audio_SampleRate", "44100 Hz", [](const TTree &t) { return t.Sample_Rate == 44100; } },
        { "Channels", "2 Channels Stereo", [](const TTree &t) { return t.Channels == 2; } },
        { "Audio_Volume", "Keep original volume", [](const TTree &t) { return t.Volume == -1; } },
        { "Audio_Volume", "150", [](const TTree &t) { return t.Volume == 150; } },
    };
    // True when every field matches the base, except the field named by except. With an empty
    // except, every field must match.
    auto same = [&](const TTree &t, const char *except) {
        const QString e = QLatin1String(except);
        return (e == "Video_Encoder" || t.VideoEncoder == base.VideoEncoder)
            && (e == "Video_FrameRate" || t.Frame_Rate == base.Frame_Rate)
            && (e == "AspectRatio" || t.AspectRatio == base.AspectRatio)
            && (e == "Norm" || t.Norm == base.Norm)
            && (e == "Audio_Encoder" || t.AudioEncoder == base.AudioEncoder)
            && (e == "Audio_SampleRate" || t.Sample_Rate == base.Sample_Rate)
            && (e == "Channels" || t.Channels == base.Channels)
            && (e == "Audio_Volume" || t.Volume == base.Volume);
    };
    for (const Case &c : cases) {
        TTree t = base;
        // A known selector name makes ApplyPanelText return true.
        EXPECT_TRUE(ApplyPanelText(c.selector, c.text, t)) << c.selector;
        EXPECT_TRUE(c.changed(t)) << c.selector << " " << c.text;
        EXPECT_TRUE(same(t, c.selector)) << c.selector;
    }
    TTree t = base;
    // The size selector is not one that ApplyPanelText accepts. It returns false and no field
    // changes.
    EXPECT_FALSE(ApplyPanelText("Video_size", "320*240", t));
    EXPECT_TRUE(same(t, ""));
}

// An empty aspect ratio is shown as "Auto". The percentage is the volume over 256, rounded:
// 120/256 = 46.9 %, shown as 47 %.
TEST(FillRules, AspectAndVolumeItemsOfATask)
{
    TTree t;
    t.AspectRatio = "";
    t.Volume = -1;
    EXPECT_EQ(AspectRatioItem(t), "Auto");
    EXPECT_EQ(VolumeItem(t), "Keep original volume");
    t.AspectRatio = "37:20";
    t.Volume = 0;
    EXPECT_EQ(AspectRatioItem(t), "37:20");
    EXPECT_EQ(VolumeItem(t), "0 (0 %)");
    t.Volume = 120;
    EXPECT_EQ(VolumeItem(t), "120 (47 %)");
}

// The volume selectors show what a stored value means (256 is the original loudness: 150 is
// quieter, not louder) and read the stored value back from that text.
TEST(FillRules, VolumeItemsSayWhatTheValueMeans)
{
    // 255/256 is 99.6 %, shown as 100 %, and 50/256 is 19.5 %, shown as 20 %.
    EXPECT_EQ(VolumeItems(),
              QStringList({ "Keep original volume", "255 (100 %)", "225 (88 %)", "200 (78 %)",
                            "180 (70 %)", "150 (59 %)", "100 (39 %)", "50 (20 %)", "0 (0 %)" }));
    // Every item reads back into a value that VolumeText turns into the same item. The task starts
    // at 77, so a write that did nothing would fail the check.
    for (const QString &item : VolumeItems()) {
        TTree t;
        t.Volume = 77;
        ASSERT_TRUE(ApplyPanelText("Audio_Volume", item, t));
        EXPECT_EQ(VolumeText(t.Volume), item);
    }
    TTree t;
    ApplyPanelText("Audio_Volume", "150", t); // a bare number (an older list, the command line)
    EXPECT_EQ(t.Volume, 150);
}

// The list has 10 slots, and -1 marks an empty slot. The chosen slot becomes -1, the rest move one
// place back, the chosen value goes first and the tenth slot drops off. An empty list is padded to
// 10.
TEST(ShiftRecentList, NewestFirstWithTheChosenOneRemoved)
{
    struct Case
    {
        QVector<int> old;
        int chosen;
        QVector<int> expected;
    };
    // In the first case, 3 leaves slot 1 as -1, and 5 moves from slot 0 into it. In the second
    // case, 42 is new, so 10 falls off the end.
    const Case cases[] = {
        { { 5, 3, 7, -1, -1, -1, -1, -1, -1, -1 }, 3, { 3, 5, -1, 7, -1, -1, -1, -1, -1, -1 } },
        { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 42, { 42, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { {}, 4, { 4, -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
        { { 4, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 4, { 4, -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShiftRecentList(c.old, c.chosen), c.expected);
}

} // namespace
