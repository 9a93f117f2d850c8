// The rules of the output parameter panel and of applying a profile to a task, without
// widgets. ParameterPanel (ui/parameterpanel.h) and the dialogs call these.
#pragma once

#include "profiles/tformat.h"
#include "tasks/ttree.h"

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

// A profile's "ResizeStyle": 0 scales the picture to exactly the profile's size (black bars
// keep its shape), as a phone whose screen is that frame needs; 1 fits it within that size
// either way round (portrait stays portrait), never enlarged, without bars, and keeps a
// slower source's frame rate (the profiles for today's devices).
constexpr int kResizeFitWithin = 1;
// Whether the task's picture is fitted within its size rather than scaled to it. A merged
// item's parts are joined into one frame, so it keeps the fixed one.
bool FitsWithinSize(const TTree &t);
// What the panel says about the size of a video task (the resolution selector's tool tip);
// empty for sound only.
QString SizeRuleText(const TTree &t);

// "3.84 MB": seconds x (video/8000 + audio/8000) / 1000, two decimals.
QString EstimatedSizeText(qint64 durationUs, qint64 videoBitrate, qint64 audioBitrate);

// The estimated size of task t over span microseconds with its own bit rates. A lossless
// sound encoder (FLAC, ALAC) has no bit rate: its sound is counted at the rate and channels
// it keeps (the source's, up to the task's), 16 bits, packed to about 60 %.
QString EstimatedSizeText(const TTree &t, qint64 span);

// The estimated size of task t as its column shows it: the clipped span while the task's clip
// is on, else the whole duration, with the task's own bit rates. "---" for a task without a
// profile.
QString TaskEstimateText(const TTree &t);

// Copies profile p (at catalogue index catalogueIndex) into task t: index, name, variant,
// extension, every default parameter, the estimated size and the state "Ready".
// t.AspectRatio and t.Volume are not touched.
void ApplyProfileToTask(const TFormat &p, int catalogueIndex, TTree &t);

// A video profile only fits tasks with video; an audio-only profile (Width 0) fits every task.
bool ProfileFitsTask(const TFormat &p, const TTree &t);

// Shortest decimal text with up to 15 significant digits: 25, 29.97, 23.976, 12.2.
QString ShortDecimal(double value);

// The channel item for a count: "1 Channel Mono", "2 Channels Stereo", "6 Channels", else
// the bare number.
QString ChannelsItemText(int channels);

// The "Default" replacement done the first time the panel is filled from a profile: an empty
// encoder list in the profile becomes "Default", an empty encoder name in the task too.
void ApplyDefaultEncoderNames(TFormat &p, TTree &t);

// What the panel shows for a task: for each filled selector its items and the item to select
// (selectIndex -1: nothing selected).
struct SelectorFill
{
    QStringList items;
    QString selectText;
    int selectIndex = -1;
};

struct PanelFill
{
    SelectorFill Video_size;
    SelectorFill video_quality;
    SelectorFill Video_FrameRate;
    SelectorFill Video_Encoder;
    SelectorFill audio_quality;
    SelectorFill Audio_SampleRate;
    SelectorFill Channels;
    SelectorFill Audio_Encoder;

    // Every selector's fill by the selector's name, in the order above.
    QList<QPair<QString, const SelectorFill *>> Selectors() const;
};

// The selection rules of FillPanel for task t with profile p. Call ApplyDefaultEncoderNames
// first (FillPanel does). An audio-only profile leaves the four video selectors empty; a size
// that is not in the list selects the list's last item.
PanelFill ComputePanelFill(const TFormat &p, const TTree &t);

// The change rules, one per selector text. Each writes into t only what its text gives.
// Video_size: "Keep Original" -> source size; "W*H" -> Width/Height (each kept when not an
// integer).
void ApplyVideoSizeText(const QString &text, TTree &t);
// video_quality: "384 kbps" -> 384000; not an integer keeps the whole kilobits of the old rate.
void ApplyVideoQualityText(const QString &text, TTree &t);
// audio_quality: "12.2 kbps" -> 12200 (x1000, halves to even); not a number keeps the value.
void ApplyAudioQualityText(const QString &text, TTree &t);

// The texts every other panel selector shows, read into the task after the sender's own rule.
struct PanelTexts
{
    QString Video_Encoder;
    QString Video_FrameRate;
    QString AspectRatio;
    QString Norm;
    QString Audio_Encoder;
    QString Audio_SampleRate;
    QString Channels;
    QString Audio_Volume;
};

// Steps 4 and 5 of the change rule: encoders, frame rate ("29.97 fps" -> 29.97), aspect, norm,
// sample rate ("44100 Hz"), channels (first character), volume ("Keep original volume" -> -1),
// then the state "Ready" and the estimated size from the task's own bit rates.
void ApplyPanelTexts(const PanelTexts &texts, TTree &t);

// One selector of those above, by its name: writes into t only the field that selector shows
// (the same reading as ApplyPanelTexts). False for another name. A change made by the user
// writes only what was changed, so values of the task that the panel cannot show survive.
bool ApplyPanelText(const QString &selector, const QString &text, TTree &t);
// The end of every change: the state "Ready" and the estimated size.
void FinishPanelChange(TTree &t);

// The items the aspect and volume selectors show for t: its aspect ("Auto" when it has none)
// and its volume ("Keep original volume" for -1, else the number).
QString AspectRatioItem(const TTree &t);
QString VolumeItem(const TTree &t);
// A volume as the selectors show it: the stored value (256 is the original loudness) and what
// it means, "150 (59 %)"; -1 is "Keep original volume". The selectors read the number before
// the brackets back.
QString VolumeText(int volume);
// The volume selectors' fixed list: "Keep original volume", 255, 225, 200, 180, 150, 100, 50, 0.
QStringList VolumeItems();

// The recent list after choosing profile chosen: chosen first, the old slots 1..9 behind it,
// each old entry equal to chosen replaced by -1. old holds slots 1..10 (missing ones are -1).
QVector<int> ShiftRecentList(const QVector<int> &old, int chosen);
