/*
 * Connects a conversion task's values with the settings panel. It estimates output sizes, words
 * the size rule and volume, fills each selector from a profile's comma lists with the task's
 * current value, and parses a chosen item text back into the task. ApplyProfileToTask copies a
 * profile into a task and recomputes its estimate. ApplyPanelTexts routes each text through
 * ApplyPanelText and ends with FinishPanelChange, which refreshes the estimate and state.
 */
#include "panel_rules.h"

#include "profiles/catalogue.h"
#include "profiles/profile_parameters.h"

#include <algorithm>
#include <cmath>

bool FitsWithinSize(const TTree &t)
{
    // A merged task never counts as fit-within, whatever its resize style.
    return t.ResizeStyle == kResizeFitWithin && !t.Merged;
}

QString SizeRuleText(const TTree &t)
{
    if (t.Width <= 0 || t.Height <= 0)
        return {};
    if (FitsWithinSize(t))
        return QStringLiteral("Fit within: the picture keeps its shape and orientation (portrait "
                              "stays portrait) within this size, is never enlarged and gets no "
                              "black bars; a source slower than the frame rate keeps its own.");
    return QStringLiteral("Fixed size: the picture is scaled to exactly this size (with \"Auto\" "
                          "aspect, black bars keep its shape) at the frame rate chosen.");
}

QString EstimatedSizeText(qint64 durationUs, qint64 videoBitrate, qint64 audioBitrate)
{
    const double seconds = double(durationUs) / 1000000.0;
    // Bitrates in bits per second give kilobytes per second; times seconds and over 1000 that is
    // decimal megabytes: 60 s at 1,000,000 video and 128,000 audio is 60 × (125 + 16) / 1000 =
    // 8.46 MB.
    const double megabytes = seconds
        * (double(videoBitrate) / 1000.0 / 8.0 + double(audioBitrate) / 1000.0 / 8.0) / 1000.0;
    return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
}

namespace {

bool LosslessSound(const TTree &t)
{
    const QString e = t.AudioEncoder.trimmed().toLower();
    return e == QLatin1String("flac") || e == QLatin1String("alac");
}

// The smaller of two values where both are known (above 0), else the known one.
qint64 Limited(qint64 source, qint64 limit)
{
    if (source <= 0)
        return limit;
    return limit > 0 ? std::min(source, limit) : source;
}

} // namespace

QString EstimatedSizeText(const TTree &t, qint64 span)
{
    qint64 audio = t.Audio_Bitrate;
    // Lossless audio has no set bitrate, so for a task with sound one is guessed from the lower of
    // source and profile rate and channel count, at 16 bits, scaled by 0.6: 44100 Hz stereo gives
    // 846,720 bit/s; unknown channels count as two.
    if (LosslessSound(t) && audio <= 0 && t.HasAudio) {
        const qint64 rate = Limited(t.SourceSampleRate, t.Sample_Rate);
        const qint64 channels = Limited(t.SourceChannels, t.Channels);
        audio = qint64(double(rate) * double(channels > 0 ? channels : 2) * 16 * 0.6);
    }
    return EstimatedSizeText(span, t.Video_Bitrate, audio);
}

QString TaskEstimateText(const TTree &t)
{
    if (t.ProfileIndex < 0)
        return QStringLiteral("---");
    // A clip counts only when clipping is on and its end lies after its start; otherwise the whole
    // duration is estimated.
    const qint64 span = t.ClipOn && t.ClipEnd > t.ClipStart ? t.ClipEnd - t.ClipStart : t.Duration;
    return EstimatedSizeText(t, span);
}

void ApplyProfileToTask(const TFormat &p, int catalogueIndex, TTree &t)
{
    t.ProfileIndex = catalogueIndex;
    t.ProfileText = p.Name;
    t.Variant = p.Variant;
    t.Extension = p.Extension;
    CopyProfileParameters(p, t);
    // The estimate is recomputed after the parameters are copied, since it reads the new bitrates.
    t.EstimateText = TaskEstimateText(t);
    t.StateText = QStringLiteral("Ready");
}

bool ProfileFitsTask(const TFormat &p, const TTree &t)
{
    // A profile without video (width 0) fits any task; one with video needs a task that has video.
    return t.HasVideo || p.Width == 0;
}

QString ShortDecimal(double value)
{
    // Fifteen significant digits without trailing zeros, so 30.0 prints as "30" and 29.97 as
    // "29.97", letting the text equal a list item written the same way.
    return QString::number(value, 'g', 15);
}

QString ChannelsItemText(int channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("1 Channel Mono");
    case 2:
        return QStringLiteral("2 Channels Stereo");
    case 6:
        return QStringLiteral("6 Channels");
    default:
        return QString::number(channels);
    }
}

void ApplyDefaultEncoderNames(TFormat &p, TTree &t)
{
    const QString def = QStringLiteral("Default");
    if (p.AudioEnclist.isEmpty())
        p.AudioEnclist = def;
    if (p.VideoEnclist.isEmpty())
        p.VideoEnclist = def;
    if (t.AudioEncoder.isEmpty())
        t.AudioEncoder = def;
    if (t.VideoEncoder.isEmpty())
        t.VideoEncoder = def;
}

namespace {

SelectorFill Fill(const QString &list, const QString &select)
{
    SelectorFill f;
    f.items = SplitCommaList(list);
    f.selectText = select;
    // selectIndex is -1 when the task's text is not among the items; selectText keeps the text
    // either way.
    f.selectIndex = f.items.indexOf(select);
    return f;
}

// Cuts a "29.97 fps" / "44100 Hz" text before its first character that is neither a digit nor
// "." when that character is not the text's last one.
QString CutNumber(const QString &text)
{
    // Example: "29.97 fps" gives "29.97"; a text whose first other character is its last, such as
    // "30p", is returned whole.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() || c == QLatin1Char('.'))
            continue;
        if (i < text.size() - 1)
            return text.left(i);
        break;
    }
    return text;
}

QString BeforeFirstBlank(const QString &text)
{
    const int blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

bool ToInt(const QString &text, qint64 &out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

} // namespace

QList<QPair<QString, const SelectorFill *>> PanelFill::Selectors() const
{
    // The pointers point into this PanelFill and are valid only while it lives.
    return { { QStringLiteral("Video_size"), &Video_size },
             { QStringLiteral("video_quality"), &video_quality },
             { QStringLiteral("Video_FrameRate"), &Video_FrameRate },
             { QStringLiteral("Video_Encoder"), &Video_Encoder },
             { QStringLiteral("audio_quality"), &audio_quality },
             { QStringLiteral("Audio_SampleRate"), &Audio_SampleRate },
             { QStringLiteral("Channels"), &Channels },
             { QStringLiteral("Audio_Encoder"), &Audio_Encoder } };
}

PanelFill ComputePanelFill(const TFormat &p, const TTree &t)
{
    PanelFill f;
    // A profile of width 0 has no video, so the video selectors stay empty.
    if (p.Width != 0) {
        f.Video_size = Fill(p.SizeList, QStringLiteral("%1*%2").arg(t.Width).arg(t.Height));
        // A task size not in the list selects the list's last item.
        if (f.Video_size.selectIndex < 0 && !f.Video_size.items.isEmpty())
            f.Video_size.selectIndex = f.Video_size.items.size() - 1;
        f.video_quality = Fill(p.VideoBitrateList,
                               QString::number(t.Video_Bitrate / 1000) + QStringLiteral(" kbps"));
        f.Video_FrameRate
            = Fill(p.FrameRateList, ShortDecimal(t.Frame_Rate) + QStringLiteral(" fps"));
        f.Video_Encoder = Fill(p.VideoEnclist, t.VideoEncoder);
    }
    f.audio_quality
        = Fill(p.AudioBitrateList,
               ShortDecimal(double(t.Audio_Bitrate) / 1000.0) + QStringLiteral(" kbps"));
    f.Audio_SampleRate
        = Fill(p.SampleRateList, QString::number(t.Sample_Rate) + QStringLiteral(" Hz"));
    f.Channels = Fill(p.ChannelList, ChannelsItemText(t.Channels));
    f.Audio_Encoder = Fill(p.AudioEnclist, t.AudioEncoder);
    return f;
}

void ApplyVideoSizeText(const QString &text, TTree &t)
{
    if (text.contains(QLatin1String("Keep Original"))) {
        t.Width = t.SourceWidth;
        t.Height = t.SourceHeight;
    }
    // A "w*h" part still overrides "Keep Original"; a side that does not parse leaves its field,
    // and ToInt trims, so "640 * 480" sets 640 and 480.
    const int star = text.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        qint64 v = 0;
        if (ToInt(text.left(star), v))
            t.Width = qint32(v);
        if (ToInt(text.mid(star + 1), v))
            t.Height = qint32(v);
    }
}

void ApplyVideoQualityText(const QString &text, TTree &t)
{
    if (text.isEmpty())
        return;
    // kbps starts from the current rate, so an unparsable text keeps it in whole kilobits:
    // 1,500,500 becomes 1,500,000.
    qint64 kbps = t.Video_Bitrate / 1000;
    ToInt(BeforeFirstBlank(text), kbps);
    t.Video_Bitrate = kbps * 1000;
}

void ApplyAudioQualityText(const QString &text, TTree &t)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    double kbps = BeforeFirstBlank(text).toDouble(&ok);
    if (!ok || !std::isfinite(kbps))
        kbps = double(t.Audio_Bitrate) / 1000.0;
    // Halves go to the even neighbour (the default rounding mode).
    t.Audio_Bitrate = qint64(std::nearbyint(kbps * 1000.0));
}

bool ApplyPanelText(const QString &selector, const QString &text, TTree &t)
{
    qint64 v = 0;
    if (selector == QLatin1String("Video_Encoder")) {
        t.VideoEncoder = text;
    } else if (selector == QLatin1String("Video_FrameRate")) {
        if (!text.isEmpty()) {
            bool ok = false;
            const double fps = CutNumber(text).toDouble(&ok);
            if (ok)
                t.Frame_Rate = fps;
        }
    } else if (selector == QLatin1String("AspectRatio")) {
        t.AspectRatio = text;
    } else if (selector == QLatin1String("Norm")) {
        if (ToInt(text, v))
            t.Norm = qint32(v);
    } else if (selector == QLatin1String("Audio_Encoder")) {
        t.AudioEncoder = text;
    } else if (selector == QLatin1String("Audio_SampleRate")) {
        if (!text.isEmpty() && ToInt(CutNumber(text), v))
            t.Sample_Rate = v;
    } else if (selector == QLatin1String("Channels")) {
        // Only the first character is read: "2 Channels Stereo" gives 2 and "6 Channels" gives 6.
        if (!text.isEmpty() && ToInt(text.left(1), v))
            t.Channels = qint32(v);
    } else if (selector == QLatin1String("Audio_Volume")) {
        // The number before "(" is taken: "200 (78 %)" gives 200, while "Keep original volume"
        // does not parse and gives -1.
        t.Volume = ToInt(text.section(QLatin1Char('('), 0, 0), v) ? qint32(v) : -1;
    } else {
        // An unknown selector changes nothing and returns false.
        return false;
    }
    return true;
}

void FinishPanelChange(TTree &t)
{
    t.StateText = QStringLiteral("Ready");
    t.EstimateText = TaskEstimateText(t);
}

void ApplyPanelTexts(const PanelTexts &texts, TTree &t)
{
    ApplyPanelText(QStringLiteral("Video_Encoder"), texts.Video_Encoder, t);
    ApplyPanelText(QStringLiteral("Video_FrameRate"), texts.Video_FrameRate, t);
    ApplyPanelText(QStringLiteral("AspectRatio"), texts.AspectRatio, t);
    ApplyPanelText(QStringLiteral("Norm"), texts.Norm, t);
    ApplyPanelText(QStringLiteral("Audio_Encoder"), texts.Audio_Encoder, t);
    ApplyPanelText(QStringLiteral("Audio_SampleRate"), texts.Audio_SampleRate, t);
    ApplyPanelText(QStringLiteral("Channels"), texts.Channels, t);
    ApplyPanelText(QStringLiteral("Audio_Volume"), texts.Audio_Volume, t);
    FinishPanelChange(t);
}

QString AspectRatioItem(const TTree &t)
{
    return t.AspectRatio.isEmpty() ? QStringLiteral("Auto") : t.AspectRatio;
}

QString VolumeItem(const TTree &t)
{
    return VolumeText(t.Volume);
}

QString VolumeText(int volume)
{
    if (volume < 0)
        return QStringLiteral("Keep original volume");
    // 256 is full volume: 200 shows as "200 (78 %)", since 200 × 100 / 256 = 78.1.
    return QStringLiteral("%1 (%2 %)").arg(volume).arg(qRound(volume * 100.0 / 256.0));
}

QStringList VolumeItems()
{
    QStringList items { VolumeText(-1) };
    for (int v : { 255, 225, 200, 180, 150, 100, 50, 0 })
        items << VolumeText(v);
    return items;
}

QVector<int> ShiftRecentList(const QVector<int> &old, int chosen)
{
    constexpr int kSlots = 10;
    QVector<int> list(kSlots, -1);
    list[0] = chosen;
    for (int k = kSlots - 1; k >= 1; --k) {
        // chosen goes first and the old entries move down one, the last falling off; an old copy
        // of chosen becomes -1 in place, so old [5,3,7] with 3 chosen gives [3,5,-1,7,-1,...].
        const int prev = k - 1 < old.size() ? old[k - 1] : -1;
        list[k] = prev == chosen ? -1 : prev;
    }
    return list;
}
