#include "options_builder.h"

#include "edit/croprules.h"
#include "profiles/panel_rules.h"
#include "settings/fileaccess.h"
#include "trelvane/codec_table.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>

using trelvane::TFFmpegVCL;
using trelvane::TInputOptions;
using trelvane::TOutputOptions;

namespace {

const QString kAudioExtensions = QStringLiteral("aac ac3 mp2 mp3 wav wma mka au aiff flac");

// The engine's 32-bit fields take the low 32 bits of the record's 64-bit values.
int32_t Low32(qint64 v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<quint64>(v)));
}

std::string Narrow(const QString &s)
{
    return s.toStdString();
}

// The profiles' names of encoders ("x264", "mp3", "wma7", "divx") as the FFmpeg encoders that
// make them, from the engine's codec table. A name that asks for something this FFmpeg cannot
// make ("wmv3", "libfaac") goes to the engine as it is, so the engine says what it used.
QString EncoderFor(const QString &name)
{
    const trelvane::codecs::AliasRow *alias = trelvane::codecs::FindAlias(name.toStdString());
    return alias && !alias->substitute ? QString::fromLatin1(alias->encoder) : name;
}

QString MapVideoEncoder(const QString &name, TOutputOptions &out)
{
    const trelvane::codecs::AliasRow *alias = trelvane::codecs::FindAlias(name.toStdString());
    if (alias && *alias->tag)
        out.VideoTag = alias->tag;
    const QString encoder = EncoderFor(name);
    if (encoder != name && encoder == QLatin1String("libx264"))
        out.VideoPreset = "libx264-default";
    return encoder;
}

// The encoder the table gives an extension's streams when the profile names none.
std::string DefaultEncoder(const char *extension, bool video)
{
    const trelvane::codecs::EncoderRow *row = trelvane::codecs::DefaultEncoder(extension, video);
    return row ? row->encoder : "";
}

QString NormaliseEncoder(const QString &name)
{
    return name == QLatin1String("Default") ? QString() : name.toLower();
}

void ApplyThreeGpRule(TOutputOptions &out)
{
    // One of the sizes H.263 takes, as the table lists them.
    const QStringList size = QString::fromStdString(out.FrameSizeText).split(QLatin1Char('x'));
    const trelvane::codecs::EncoderRow &h263 = *trelvane::codecs::FindEncoder("h263");
    const bool standardSize
        = size.size() == 2 && trelvane::codecs::TakesSize(h263, size[0].toInt(), size[1].toInt());
    if (out.VideoCodec != "mpeg4" && !standardSize) {
        out.VideoCodec = "mpeg4";
        out.AudioCodec = DefaultEncoder(".3gp", false);
        out.AudioBitrate = 128000;
        out.AudioSampleRate = 44100;
    }
    if (out.VideoCodec != "mpeg4") {
        // An H.263 stream at a standard size: the audio must fit AMR narrow-band.
        out.AudioChannels = 1;
        out.AudioSampleRate = 8000;
        if (out.AudioBitrate > 12200)
            out.AudioBitrate = 12200;
    }
}

// The container rules; the first that matches applies. May change ext.
void ApplyContainerRules(const TTree &t, QString &ext, TOutputOptions &out)
{
    const trelvane::codecs::ContainerRow *container
        = trelvane::codecs::FindContainer(ext.toStdString());
    if (container && !container->sampleRates.empty()) {
        // FLV and SWF: a rate the container holds, else 22050 Hz.
        const auto &rates = container->sampleRates;
        if (std::find(rates.begin(), rates.end(), out.AudioSampleRate) == rates.end())
            out.AudioSampleRate = 22050;
    } else if (ext == QLatin1String(".ogg")) {
    } else if (t.ProfileText.contains(QLatin1String("PSP"))
               || t.ProfileText.contains(QLatin1String("PS3"))) {
        out.FormatName = "psp";
    } else if (ext == QLatin1String(".mp4") && t.VideoEncoder.isEmpty()) {
        if (t.Variant == QLatin1String("PS3 "))
            out.FormatName = "psp";
    } else if (container && *container->fileSuffix) {
        // RealVideo 1 and 2: the pseudo extension names the encoder and the file's ending.
        out.VideoCodec = container->videoEncoder;
        ext = QString::fromLatin1(container->fileSuffix);
    } else if (ext == QLatin1String(".mp4") && t.AudioEncoder.isEmpty()) {
        out.AudioCodec = DefaultEncoder(".mp4", false);
    } else if (ext == QLatin1String(".wmv")) {
        // "wmv3" reaches the engine as it is (it makes WMV 8 and says so).
        out.VideoCodec = t.VideoEncoder.isEmpty() ? DefaultEncoder(".wmv", true)
                                                  : Narrow(EncoderFor(t.VideoEncoder));
        out.AudioCodec = t.AudioEncoder.isEmpty() ? DefaultEncoder(".wmv", false)
                                                  : Narrow(EncoderFor(t.AudioEncoder));
    } else if (ext == QLatin1String(".mkv")) {
        out.VideoCodec = "libx264";
        out.VideoPreset = "libx264-default";
    } else if (ext == QLatin1String(".wma")) {
        out.VideoOff = true;
        out.AudioCodec = DefaultEncoder(".wma", false);
    } else if (ext == QLatin1String(".asf")) {
    } else if (ext == QLatin1String(".3gp") || ext == QLatin1String(".3g2")) {
        ApplyThreeGpRule(out);
    } else if (ext == QLatin1String(".mpg")) {
        if (t.Variant == QLatin1String("mpg1") || t.Variant == QLatin1String("MPG1"))
            out.VideoCodec = "mpeg1video";
        else if (t.Variant == QLatin1String("mpg2") || t.Variant == QLatin1String("MPG2"))
            out.VideoCodec = "mpeg2video";
    }
}

// Fits a sw x sh picture into the W x H frame without distorting it; the rest is black bars.
void FitPicture(int W, int H, int sw, int sh, TOutputOptions &out)
{
    out.AspectText = Narrow(DecimalText(double(W) / double(H)));
    if (sw <= 0 || sh <= 0)
        return; // nothing known about the picture: leave the frame as the profile says
    const double r = double(sw) / double(sh);
    if (sw > sh) {
        int h = Nearest(W / r);
        if (h > H) {
            int w = Nearest(H * r);
            int p = EvenPad(W - w);
            W -= 2 * p;
            out.PadLeft = out.PadRight = p;
            out.PadTop = out.PadBottom = 0;
        } else {
            int p = EvenPad(H - h);
            H -= 2 * p;
            out.PadTop = out.PadBottom = p;
            out.PadLeft = out.PadRight = 0;
        }
    } else {
        int w = Nearest(H * r);
        if (w > W) {
            int h = Nearest(W / r);
            int p = EvenPad(H - h);
            H -= 2 * p;
            out.PadTop = out.PadBottom = p;
            out.PadLeft = out.PadRight = 0;
        } else {
            int p = EvenPad(W - w);
            W -= 2 * p;
            out.PadLeft = out.PadRight = p;
            out.PadTop = out.PadBottom = 0;
        }
    }
    out.PadColor = 0;
    if (W > 0 && H > 0)
        out.FrameSizeText = Narrow(QStringLiteral("%1x%2").arg(W).arg(H));
}

// A name is taken by any directory entry, a dangling symbolic link included.
bool NameTaken(const QString &path)
{
    return FileAccess::Exists(path); // on the name's bytes; a dangling link counts too
}

QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

QString DecimalText(double value)
{
    QString s = QString::number(value, 'g', 15);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

int Nearest(double value)
{
    double r = std::round(value); // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        r = 2.0 * std::round(value / 2.0);
    return static_cast<int>(r);
}

int EvenPad(int d)
{
    return 2 * ((d / 2) / 2);
}

bool IsAudioFileByExtension(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return !ext.isEmpty() && kAudioExtensions.contains(ext);
}

TInputOptions BuildInputOptions(const TTree &t, ClipMode mode)
{
    TInputOptions in;
    in.InputFile = FileAccess::NativePath(t.SourcePath);
    if (IsAudioFileByExtension(t.SourcePath))
        in.InputExtraOptions = "vn=1";
    if (t.ClipOn && mode == ClipMode::Speed)
        in.InputStartOffset = t.ClipStart;
    return in;
}

QString OutputFolderFor(const TTree &t, const BuildContext &ctx)
{
    return WithSlash(t.Merged ? ctx.mergeDir : ctx.outputDir);
}

QString OutputBaseFor(const TTree &t)
{
    if (t.Merged)
        return QStringLiteral("Merge_Temp");
    return QFileInfo(t.NameSource).completeBaseName();
}

QString FreeOutputName(const QString &folder, const QString &base, const QString &ext)
{
    QString name = folder + base + QStringLiteral("_(new)") + ext;
    for (int n = 1; NameTaken(name); ++n)
        name = folder + base + QStringLiteral("_(new_%1)").arg(n) + ext;
    return name;
}

bool IsPlainExtension(const QString &ext)
{
    // "." and then letters, digits, "_" or "-": nothing that could name a folder, climb out of
    // one (".." , "/"), hide the file or fall outside a file name's characters.
    if (ext.size() < 2 || ext.size() > 16 || ext[0] != QLatin1Char('.'))
        return false;
    for (int i = 1; i < ext.size(); ++i) {
        const QChar c = ext[i];
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
            || c == QLatin1Char('-');
        if (!ok)
            return false;
    }
    return true;
}

QString OutputProblem(const TTree &t)
{
    constexpr int kMaxSide = 16384;
    const QString profile = QStringLiteral("the profile \"%1\"").arg(t.ProfileText);
    if (t.Extension.trimmed().isEmpty())
        return profile
               + QStringLiteral(" names no output format: its file extension is empty (a user "
                                "profile takes it from its base profile, the \"Index\" stored "
                                "in \"User.ini\", which is not a profile of the catalogue)");
    if (!IsPlainExtension(t.Extension))
        return profile
               + QStringLiteral(" has the file extension \"%1\": an extension is a dot followed "
                                "by letters, digits, \"_\" or \"-\" (at most 15), e.g. \".mp4\"")
                     .arg(t.Extension);
    const bool soundOnly = t.Width == 0 && t.Height == 0;
    if (!soundOnly) {
        const struct
        {
            const char *name;
            qint32 value;
        } sides[] = { { "width", t.Width }, { "height", t.Height } };
        for (const auto &side : sides)
            if (side.value <= 0 || side.value > kMaxSide)
                return profile
                       + QStringLiteral(" has the picture %1 %2: it must be 1 to %3 pixels "
                                        "(width and height 0 for sound only)")
                             .arg(QLatin1String(side.name))
                             .arg(side.value)
                             .arg(kMaxSide);
        // The engine takes 32-bit bit rates and frame rates up to 1000 per second; a video
        // profile without them would leave the encoder to guess.
        if (!(t.Frame_Rate > 0 && t.Frame_Rate <= kMaxFrameRate))
            return profile
                   + QStringLiteral(" has the frame rate %1: it must be above 0 and at most %2 "
                                    "frames per second")
                         .arg(DecimalText(t.Frame_Rate))
                         .arg(kMaxFrameRate);
        if (t.Video_Bitrate <= 0 || t.Video_Bitrate > kMaxBitrate)
            return profile
                   + QStringLiteral(" has the video bit rate %1 bit/s: it must be 1 to %2 bit/s")
                         .arg(t.Video_Bitrate)
                         .arg(kMaxBitrate);
    }
    // 0 keeps the source's value (sound-only profiles without a bit rate, FLAC).
    if (t.Audio_Bitrate < 0 || t.Audio_Bitrate > kMaxBitrate)
        return profile
               + QStringLiteral(" has the audio bit rate %1 bit/s: it must be 0 (the encoder's "
                                "choice) to %2 bit/s")
                     .arg(t.Audio_Bitrate)
                     .arg(kMaxBitrate);
    if (t.Channels < 0 || t.Channels > kMaxChannels)
        return profile
               + QStringLiteral(" has %1 audio channels: it must be 1 to %2 (0 keeps the "
                                "source's)")
                     .arg(t.Channels)
                     .arg(kMaxChannels);
    if (t.Sample_Rate < 0 || t.Sample_Rate > kMaxSampleRate)
        return profile
               + QStringLiteral(" has the sample rate %1 Hz: it must be 1 to %2 Hz (0 keeps the "
                                "source's)")
                     .arg(t.Sample_Rate)
                     .arg(kMaxSampleRate);
    return {};
}

std::optional<TOutputOptions> BuildOutputOptions(TTree &t, const BuildContext &ctx)
{
    if (t.ProfileText == QLatin1String("---") || t.StateText == QLatin1String("Done"))
        return std::nullopt;

    TOutputOptions out;
    out.JoinInputs = ctx.joinPhase;
    out.UserTag = t.TaskId;
    QString ext = t.Extension.toLower();

    out.TvNorm = (t.Norm >= 0 && t.Norm <= 2) ? t.Norm : 0;

    if (t.Channels > 0) {
        out.AudioChannels = t.Channels;
        const QString sourceExt = QLatin1Char('.') + QFileInfo(t.NameText).suffix().toLower();
        if (t.Channels > 2
            && (sourceExt == QLatin1String(".3gp") || sourceExt == QLatin1String(".mkv")))
            out.AudioChannels = 2;
    }
    if (t.Volume != -1)
        out.AudioVolumeLevel = t.Volume;
    if (t.Sample_Rate > 0)
        out.AudioSampleRate = Low32(t.Sample_Rate);
    if (t.Width > 0 && t.Height > 0)
        out.FrameSizeText = Narrow(QStringLiteral("%1x%2").arg(t.Width).arg(t.Height));
    if (t.Frame_Rate > 0)
        out.FrameRateText = Narrow(DecimalText(t.Frame_Rate));
    if (!t.AspectRatio.isEmpty() && t.AspectRatio != QLatin1String("Auto"))
        out.AspectText = Narrow(t.AspectRatio);
    if (t.Video_Bitrate > 0)
        out.VideoBitrate = Low32(t.Video_Bitrate);
    if (t.Audio_Bitrate > 0)
        out.AudioBitrate = Low32(t.Audio_Bitrate);

    t.VideoEncoder = NormaliseEncoder(t.VideoEncoder);
    t.AudioEncoder = NormaliseEncoder(t.AudioEncoder);
    if (!t.VideoEncoder.isEmpty())
        out.VideoCodec = Narrow(MapVideoEncoder(t.VideoEncoder, out));
    // The Nokia phones decode H.264 Baseline Profile only (no B-frames, no CABAC).
    if (out.VideoPreset == "libx264-default" && t.ProfileText.startsWith(QLatin1String("Nokia ")))
        out.VideoPreset = "libx264-baseline";
    if (!t.AudioEncoder.isEmpty())
        out.AudioCodec = Narrow(EncoderFor(t.AudioEncoder));

    ApplyContainerRules(t, ext, out);

    int sw = t.SourceWidth;
    int sh = t.SourceHeight;
    if (t.CropOn) {
        // The rectangle the converter can take: inside the picture, even, never empty.
        const crop::EngineCrop c = crop::CropForEngine(
            t.CropLeft, t.CropTop, t.CropRight, t.CropBottom, t.SourceWidth, t.SourceHeight);
        const QString note = crop::CropNote(
            t.NameText, t.CropLeft, t.CropTop, t.CropRight, t.CropBottom, c);
        if (!note.isEmpty() && ctx.notes)
            ctx.notes->append(note);
        if (c.valid) {
            out.CropTop = c.rect.top;
            out.CropBottom = t.SourceHeight - c.rect.bottom;
            out.CropLeft = c.rect.left;
            out.CropRight = t.SourceWidth - c.rect.right;
            sw = c.rect.width();
            sh = c.rect.height();
        }
    }

    if (t.Width + t.Height == 0)
        out.VideoOff = true;
    else if (FitsWithinSize(t))
        out.FitWithin = true; // the engine fits the picture, as it is displayed, in the size
    else if (t.AspectRatio.isEmpty() || t.AspectRatio == QLatin1String("Auto"))
        FitPicture(t.Width, t.Height, sw, sh, out);

    out.OutputFile
        = FileAccess::NativePath(FreeOutputName(OutputFolderFor(t, ctx), OutputBaseFor(t), ext));
    out.OutputExt = Narrow(ext);

    if (t.ClipOn) {
        if (ctx.clipMode == ClipMode::Accuracy)
            out.StartOffset = t.ClipStart;
        out.RecordTime = t.ClipEnd - t.ClipStart;
    }
    out.SubtitleOff = true;

    if (!ctx.joinPhase) {
        out.HookOn = t.EffectOn;
    } else {
        out.HookOn = false;
        if (t.Width > 0 && t.Height > 0)
            out.AspectText = Narrow(DecimalText(double(t.Width) / double(t.Height)));
    }
    return out;
}

int AddInput(TFFmpegVCL &engine, int taskIndex, const TInputOptions &in, bool first)
{
    if (first)
        return engine.AddTask(in.InputFile, in);
    engine.AddInputFile(taskIndex, in.InputFile, in);
    return taskIndex;
}

bool SetOutput(TFFmpegVCL &engine,
               int taskIndex,
               TOutputOptions &out,
               const TTree &t,
               bool joinPhase,
               RunLists &lists)
{
    // Recover folder and base from the chosen name so a taken name can be replaced by the next.
    const QString ext = QString::fromStdString(out.OutputExt);
    QString path = FileAccess::PathFromNative(out.OutputFile);
    QString stem = path.endsWith(ext) ? path.left(path.size() - ext.size()) : path;
    static const QRegularExpression suffix(QStringLiteral("_\\(new(_\\d+)?\\)$"));
    stem.remove(suffix);

    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (engine.SetOutputFile(taskIndex, out.OutputFile, out)) {
            if (!joinPhase)
                lists.taskNumbers << QString::number(t.TaskId);
            if (t.Merged)
                lists.mergeTemp << FileAccess::PathFromNative(out.OutputFile);
            return true;
        }
        // The engine never replaces a file: when one of this name exists now, someone took
        // the name since it was chosen; take the next free one.
        if (engine.LastErrorCode() != EEXIST && !NameTaken(FileAccess::PathFromNative(out.OutputFile)))
            break;
        const int slash = stem.lastIndexOf(QLatin1Char('/'));
        out.OutputFile = FileAccess::NativePath(
            FreeOutputName(stem.left(slash + 1), stem.mid(slash + 1), ext));
    }
    engine.RemoveTask(taskIndex);
    return false;
}
