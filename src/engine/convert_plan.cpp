#include "convert_plan.h"

#include "av_util.h"
#include "trelvane/crop_rule.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace trelvane::conv {
namespace {

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// name=value lines ended by CR LF (a lone LF is accepted too).
std::map<std::string, std::string> ParseLines(const std::string &text)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = Trim(text.substr(pos, end == std::string::npos ? end : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            out[Lower(Trim(line))] = "";
        else
            out[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    return out;
}

bool ParseInt(const std::string &text, int &value)
{
    std::string t = Trim(text);
    auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::string Num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), ',', '.'); // whatever the C locale says
    return s;
}

std::string Seconds(int64_t us)
{
    char buf[64];
    std::snprintf(buf,
                  sizeof buf,
                  "%lld.%06lld",
                  static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return buf;
}

// The extension of the output file's name, lower case with the dot (".mp4").
std::string Extension(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot));
}

// Encoder names the option records may carry that are not encoders of this build, and the
// encoder that takes their place. Most are other names of the same thing (a codec's name, the
// profiles' own names): nothing is substituted and nothing is said. The others ask for an
// encoder this build lacks, or for another codec: using the replacement is a substitution,
// and the caller is told.
struct EncoderAlias
{
    const char *name;
    const char *encoder;
    bool substitute;
};
constexpr EncoderAlias kEncoderAliases[] = {
    { "libfaac", "aac", true },
    { "faac", "aac", true },
    { "libvo_aacenc", "aac", true },
    { "libfdk_aac", "aac", true },
    { "amr_nb", "aac", true },
    { "libamr_nb", "aac", true },
    { "libopencore_amrnb", "aac", true },
    { "amrnb", "aac", true },
    { "samr", "aac", true },
    { "mp3", "libmp3lame", false },
    { "mp2a", "mp2", false },
    { "wma7", "wmav2", false },
    { "wma", "wmav2", false },
    { "vorbis", "libvorbis", false },
    { "divx", "mpeg4", false },
    { "xvid", "libxvid", false },
    { "x264", "libx264", false },
    { "h264", "libx264", false },
    { "wmv3", "wmv2", true },
    { "flv1", "flv", false },
    { "theora", "libtheora", false },
    { "hevc", "libx265", false },
    { "h265", "libx265", false },
    { "x265", "libx265", false },
    { "vp9", "libvpx-vp9", false },
    { "av1", "libsvtav1", false },
    { "opus", "libopus", false },
};

const EncoderAlias *AliasOf(const std::string &name)
{
    const std::string n = Lower(Trim(name));
    for (const EncoderAlias &a : kEncoderAliases)
        if (n == a.name)
            return &a;
    return nullptr;
}

std::string CanonicalEncoder(const std::string &name)
{
    const EncoderAlias *a = AliasOf(name);
    return a ? a->encoder : Lower(Trim(name));
}

const AVCodec *FindEncoder(const std::string &name)
{
    if (const AVCodec *c = avcodec_find_encoder_by_name(name.c_str()))
        return c;
    // A codec name ("h263p", "mpeg2video") rather than an encoder name.
    if (const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(name.c_str()))
        return avcodec_find_encoder(d->id);
    return nullptr;
}

// The encoders used when the records leave the codec unset, by the output file's extension;
// anything else takes the muxer's own default.
struct Defaults
{
    const char *ext;
    const char *video;
    const char *audio;
};
constexpr Defaults kDefaults[] = {
    { ".mp4", "libx264", "aac" },
    { ".m4v", "libx264", "aac" },
    { ".mov", "libx264", "aac" },
    { ".3gp", "mpeg4", "aac" },
    { ".3g2", "mpeg4", "aac" },
    { ".avi", "mpeg4", "libmp3lame" },
    { ".flv", "flv", "libmp3lame" },
    { ".wmv", "wmv2", "wmav2" },
    { ".asf", "wmv2", "wmav2" },
    { ".wma", "", "wmav2" },
    { ".mpg", "mpeg1video", "mp2" },
    { ".mpeg", "mpeg1video", "mp2" },
    { ".rm", "rv10", "ac3" },
    { ".mp3", "", "libmp3lame" },
    { ".aac", "", "aac" },
    { ".m4a", "", "aac" },
    { ".ac3", "", "ac3" },
    { ".flac", "", "flac" },
    { ".mp2", "", "mp2" },
    { ".wav", "", "pcm_s16le" },
    { ".ogg", "libtheora", "libvorbis" },
    { ".webm", "libvpx-vp9", "libopus" },
    { ".opus", "", "libopus" },
};

// Private options an encoder gets from the engine, beside the bit rate and the preset: the speed
// of VP9 (libvpx's own default is its slowest search, on one row of tiles) and of SVT-AV1, and
// x265's chatter on the standard error.
std::vector<std::pair<std::string, std::string>> EncoderOptions(const std::string &encoder)
{
    if (encoder == "libvpx-vp9")
        return { { "deadline", "good" }, { "cpu-used", "4" }, { "row-mt", "1" } };
    if (encoder == "libsvtav1")
        return { { "preset", "8" } };
    if (encoder == "libx265")
        return { { "x265-params", "log-level=error" } };
    return {};
}

// The smallest picture side an encoder takes (0: no limit of its own).
int MinimumSide(const std::string &encoder)
{
    return encoder == "libsvtav1" ? 64 : 0;
}

// Lossless encoders choose their own bit rate.
bool Lossless(const AVCodec *enc)
{
    return enc->id == AV_CODEC_ID_FLAC || enc->id == AV_CODEC_ID_ALAC;
}

const Defaults *DefaultsFor(const std::string &ext, const AVOutputFormat *fmt)
{
    std::string key = ext;
    if (fmt && std::strcmp(fmt->name, "psp") == 0)
        key = ".mp4";
    for (const Defaults &d : kDefaults)
        if (key == d.ext)
            return &d;
    return nullptr;
}

bool Supports(const AVOutputFormat *fmt, AVCodecID id)
{
    // 0: the muxer says no; negative: it does not know, so let it try.
    return avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL) != 0;
}

// Resolves the encoder of one media type: the requested name, else the extension's default,
// else the muxer's default; never an encoder the muxer refuses.
const AVCodec *ResolveEncoder(AVMediaType type,
                              const std::string &requested,
                              const std::string &ext,
                              const AVOutputFormat *fmt,
                              std::vector<std::string> &notes)
{
    const bool isVideo = type == AVMEDIA_TYPE_VIDEO;
    const char *kind = isVideo ? "video" : "audio";
    const Defaults *def = DefaultsFor(ext, fmt);
    auto fallback = [&]() -> const AVCodec * {
        if (def) {
            const char *n = isVideo ? def->video : def->audio;
            if (*n) {
                const AVCodec *c = FindEncoder(n);
                if (c && Supports(fmt, c->id))
                    return c;
            }
        }
        AVCodecID id = isVideo ? fmt->video_codec : fmt->audio_codec;
        if (id == AV_CODEC_ID_AMR_NB || id == AV_CODEC_ID_AMR_WB)
            id = AV_CODEC_ID_AAC; // no AMR encoder in this build
        if (id == AV_CODEC_ID_NONE)
            return nullptr;
        const AVCodec *c = avcodec_find_encoder(id);
        if (!c)
            c = FindEncoder(isVideo ? "mpeg4" : "aac");
        return c;
    };

    if (requested.empty())
        return fallback();
    const std::string name = CanonicalEncoder(requested);
    const AVCodec *c = FindEncoder(name);
    if (c && c->type != type)
        c = nullptr;
    const EncoderAlias *alias = AliasOf(requested);
    if (alias && alias->substitute && c)
        notes.push_back(std::string(kind) + " encoder \"" + requested
                        + "\" is not in this build: using \"" + c->name + "\"");
    if (!c) {
        const AVCodec *f = fallback();
        notes.push_back(std::string(kind) + " encoder \"" + requested
                        + "\" is not available: using \"" + (f ? f->name : "none") + "\"");
        return f;
    }
    if (!Supports(fmt, c->id)) {
        const AVCodec *f = fallback();
        notes.push_back(std::string("the container \"") + fmt->name + "\" cannot hold " + c->name
                        + ": using \"" + (f ? f->name : "none") + "\"");
        return f;
    }
    return c;
}

template<typename T>
T Nearest(const std::vector<T> &choices, T want)
{
    T best = choices.front();
    for (T c : choices)
        if (std::llabs(static_cast<long long>(c) - want)
            < std::llabs(static_cast<long long>(best) - want))
            best = c;
    return best;
}

int AlignDown(int v, int a)
{
    return std::max(a, v / a * a);
}

// A part of a merged group keeps every size, rate and channel count worked out for the
// output's encoders, but is written without loss: the join encodes the parts once.
void MakeLossless(Plan &plan)
{
    plan.mergePart = true;
    plan.format = av_guess_format("nut", nullptr, nullptr);
    if (plan.video) {
        const AVCodec *ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        bool fits = false;
        for (const AVPixelFormat *p = ffv1 ? ffv1->pix_fmts : nullptr; p && *p != AV_PIX_FMT_NONE;
             ++p)
            fits = fits || *p == plan.pixelFormat;
        if (!fits)
            plan.pixelFormat = AV_PIX_FMT_YUV420P;
        plan.videoEncoder = "ffv1";
        plan.videoBitrate = 0;
        plan.videoTag = 0;
        plan.x264Preset.clear();
    }
    if (plan.audio) {
        plan.audioEncoder = "pcm_f32le";
        plan.sampleFormat = AV_SAMPLE_FMT_FLT;
        plan.audioBitrate = 0;
    }
}

} // namespace

bool EncoderKnown(const std::string &name, bool video)
{
    if (Lower(Trim(name)) == "copy")
        return true;
    const AVCodec *c = FindEncoder(CanonicalEncoder(name));
    return c && c->type == (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
}

bool ParseDecimal(const std::string &text, double &value)
{
    std::string t = Trim(text);
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.empty())
        return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(value);
}

bool ProbeSource(const std::string &file,
                 const TInputOptions &options,
                 SourceInfo &info,
                 std::string &error,
                 int &errorCode)
{
    info = SourceInfo {};
    info.file = file;
    info.options = options;
    info.options.InputFile = file;
    auto extra = ParseLines(options.InputExtraOptions);
    auto vn = extra.find("vn");
    info.ignoreVideo = vn != extra.end() && vn->second != "0";

    struct stat st
    {
    };
    if (file.empty() || ::stat(file.c_str(), &st) != 0) {
        errorCode = file.empty() ? EINVAL : errno;
        error = "Cannot open input \"" + file + "\": " + std::strerror(errorCode);
        return false;
    }
    av::InputPtr in;
    int ret = av::OpenInput(file, options.InputFormat, in);
    if (ret < 0) {
        errorCode = ret == AVERROR(EACCES) ? EACCES : EINVAL;
        error = "Cannot open input \"" + file + "\": " + av::ErrorText(ret);
        return false;
    }
    AVFormatContext *ic = in.get();
    if (!info.ignoreVideo) {
        // A cover picture only counts when there is nothing else.
        int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0 && avcodec_find_decoder(ic->streams[v]->codecpar->codec_id)) {
            const AVStream *s = ic->streams[v];
            info.videoStream = v;
            info.width = s->codecpar->width;
            info.height = s->codecpar->height;
            info.frameRate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        }
    }
    int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0 && avcodec_find_decoder(ic->streams[a]->codecpar->codec_id)) {
        const AVStream *s = ic->streams[a];
        info.audioStream = a;
        info.sampleRate = s->codecpar->sample_rate;
        info.channels = s->codecpar->ch_layout.nb_channels;
    }
    if (info.videoStream < 0 && info.audioStream < 0) {
        errorCode = EINVAL;
        error = "Cannot open input \"" + file + "\": no audio or video stream that can be decoded";
        return false;
    }
    if (info.videoStream >= 0 && (info.width <= 0 || info.height <= 0)) {
        errorCode = EINVAL;
        error = "Cannot open input \"" + file + "\": the picture size is unknown";
        return false;
    }
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0)
        info.durationUs = ic->duration;
    return true;
}

bool MakePlan(const std::vector<SourceInfo> &inputs,
              const TOutputOptions &o,
              Plan &plan,
              std::string &error)
{
    plan = Plan {};
    if (inputs.empty()) {
        error = "The task has no input";
        return false;
    }
    // A join takes its picture from the first input that has one and its sound from the first
    // that has sound; its length is the sum of the inputs'.
    SourceInfo src = inputs.front();
    if (o.JoinInputs) {
        src.durationUs = 0;
        for (const SourceInfo &in : inputs) {
            if (src.videoStream < 0 && in.videoStream >= 0 && !in.ignoreVideo) {
                src.videoStream = in.videoStream;
                src.width = in.width;
                src.height = in.height;
                src.frameRate = in.frameRate;
                src.ignoreVideo = false;
            }
            if (src.audioStream < 0 && in.audioStream >= 0) {
                src.audioStream = in.audioStream;
                src.sampleRate = in.sampleRate;
                src.channels = in.channels;
            }
            src.durationUs += in.durationUs;
        }
    }
    const std::string ext = Extension(o.OutputFile);

    if (!o.FormatName.empty()) {
        plan.format = av_guess_format(o.FormatName.c_str(), nullptr, nullptr);
        if (!plan.format) {
            error = "Unknown output format \"" + o.FormatName + "\"";
            return false;
        }
    } else {
        plan.format = av_guess_format(nullptr, o.OutputFile.c_str(), nullptr);
        if (!plan.format) {
            error = "No output format is known for the file name \"" + o.OutputFile + "\"";
            return false;
        }
    }
    const AVOutputFormat *fmt = plan.format;
    if (fmt->flags & AVFMT_NOFILE) {
        // Such muxers open files (or devices) of their own; the output must be our one file.
        error = std::string("The output format \"") + fmt->name + "\" does not write a single file";
        return false;
    }
    const std::string vc = Lower(Trim(o.VideoCodec));
    const std::string ac = Lower(Trim(o.AudioCodec));
    plan.copyStreams = (vc == "copy" && (ac == "copy" || ac.empty()))
        || (ac == "copy" && vc.empty() && o.VideoOff);
    plan.join = o.JoinInputs && !plan.copyStreams;
    if (inputs.size() > 1 && !o.JoinInputs)
        plan.notes.push_back("several inputs without the join flag: only the first is converted");

    // Time range.
    plan.inputSeekUs = src.options.InputStartOffset.value_or(0);
    if (plan.inputSeekUs < 0)
        plan.inputSeekUs = 0;
    plan.skipUs = plan.inputSeekUs + std::max<int64_t>(0, o.StartOffset.value_or(0));
    plan.recordUs = o.RecordTime && *o.RecordTime > 0 ? *o.RecordTime : -1;

    if (plan.copyStreams) {
        plan.video = src.videoStream >= 0 && !o.VideoOff;
        plan.audio = src.audioStream >= 0;
        plan.videoCopy = plan.video;
        plan.audioCopy = plan.audio;
        int64_t total = 0;
        for (const SourceInfo &in : (o.JoinInputs ? inputs : std::vector<SourceInfo> { src }))
            total += in.durationUs;
        if (o.JoinInputs) { // the packets of the first input decide the streams
            plan.video = inputs.front().videoStream >= 0 && !o.VideoOff;
            plan.audio = inputs.front().audioStream >= 0;
            plan.videoCopy = plan.video;
            plan.audioCopy = plan.audio;
        }
        plan.totalUs = total;
        // Packets are copied whole: cutting would need decoding, so times do not apply.
        if (plan.skipUs > 0 || plan.recordUs > 0)
            plan.notes.push_back("start offsets and record time do not apply to copied streams");
        plan.inputSeekUs = plan.skipUs = 0;
        plan.recordUs = -1;
        if (!plan.video && !plan.audio) {
            error = "Nothing to write: the input has no stream the output takes";
            return false;
        }
        return true;
    }

    plan.totalUs = std::max<int64_t>(0, src.durationUs - plan.skipUs);
    if (plan.recordUs > 0)
        plan.totalUs = src.durationUs > 0 ? std::min(plan.totalUs, plan.recordUs) : plan.recordUs;

    // A part of a merged group without picture gets black frames at the output's size.
    if (src.videoStream < 0 && o.FillBlack && !o.VideoOff && !o.FrameSizeText.empty()) {
        std::string s = Lower(o.FrameSizeText);
        size_t x = s.find_first_of("x*");
        int w = 0, h = 0;
        if (x != std::string::npos && ParseInt(s.substr(0, x), w) && ParseInt(s.substr(x + 1), h)
            && w > 0 && h > 0) {
            src.width = w;
            src.height = h;
            src.frameRate = AVRational { 0, 1 };
            plan.blackVideo = true;
        }
    }

    // ---- Video ----
    if ((src.videoStream >= 0 || plan.blackVideo) && !o.VideoOff) {
        const AVCodec *enc = nullptr;
        if (vc == "copy") {
            plan.videoCopy = true;
            plan.video = true;
        } else {
            // Audio-only containers (their muxer's picture codec is for cover art) get no video
            // unless an encoder is named.
            bool audioOnly = fmt->video_codec == AV_CODEC_ID_NONE
                || fmt->video_codec == AV_CODEC_ID_PNG || fmt->video_codec == AV_CODEC_ID_MJPEG;
            const Defaults *def = DefaultsFor(ext, fmt);
            if (def && !*def->video)
                audioOnly = true;
            if (!vc.empty() || !audioOnly)
                enc = ResolveEncoder(AVMEDIA_TYPE_VIDEO, vc, ext, fmt, plan.notes);
        }
        if (enc) {
            plan.video = true;
            plan.videoEncoder = enc->name;
            // Crop margins.
            auto extra = ParseLines(o.ExtraOptions);
            int *margins[] = { &plan.cropTop, &plan.cropBottom, &plan.cropLeft, &plan.cropRight };
            const char *names[] = { "croptop", "cropbottom", "cropleft", "cropright" };
            for (int i = 0; i < 4; ++i) {
                auto it = extra.find(names[i]);
                if (it == extra.end())
                    continue;
                if (!ParseInt(it->second, *margins[i]) || *margins[i] < 0) {
                    error = std::string("Bad crop value ") + names[i] + "=" + it->second;
                    return false;
                }
                *margins[i] = std::min(*margins[i], 1 << 20); // far past any picture
                extra.erase(it);
            }
            for (const auto &kv : extra)
                plan.notes.push_back("extra option \"" + kv.first
                                     + "\" is not supported and was ignored");
            // Crop areas keep the chroma planes aligned: the shared rule moves the edges
            // inward to even ones (the program's notes use the same rule). Without a crop the
            // whole picture is kept as it is.
            int cw = src.width, ch = src.height;
            if (plan.cropLeft || plan.cropTop || plan.cropRight || plan.cropBottom) {
                const CropMargins even = EvenCropMargins(
                    src.width,
                    src.height,
                    { plan.cropLeft, plan.cropTop, plan.cropRight, plan.cropBottom },
                    cw,
                    ch);
                plan.cropLeft = even.left;
                plan.cropTop = even.top;
                plan.cropRight = even.right;
                plan.cropBottom = even.bottom;
            }
            if (cw < 2 || ch < 2) {
                error = "The crop margins leave no picture";
                return false;
            }
            plan.scaleWidth = cw;
            plan.scaleHeight = ch;
            if (!o.FrameSizeText.empty()) {
                std::string s = Lower(o.FrameSizeText);
                size_t x = s.find_first_of("x*");
                int w = 0, h = 0;
                if (x == std::string::npos || !ParseInt(s.substr(0, x), w)
                    || !ParseInt(s.substr(x + 1), h) || w <= 0 || h <= 0 || w > 16384
                    || h > 16384) {
                    error = "Bad frame size \"" + o.FrameSizeText + "\"";
                    return false;
                }
                plan.scaleWidth = w;
                plan.scaleHeight = h;
            }
            plan.padTop = std::max(0, o.PadTop);
            plan.padBottom = std::max(0, o.PadBottom);
            plan.padLeft = std::max(0, o.PadLeft);
            plan.padRight = std::max(0, o.PadRight);
            plan.padColor = o.PadColor & 0xFFFFFF;

            // Display aspect.
            double displayAspect = 0; // of the whole output frame, 0: its pixels are square
            if (!o.AspectText.empty()) {
                const std::string &a = o.AspectText;
                size_t colon = a.find(':');
                double num = 0, den = 1;
                bool ok = colon == std::string::npos ? ParseDecimal(a, num)
                                                     : ParseDecimal(a.substr(0, colon), num)
                        && ParseDecimal(a.substr(colon + 1), den);
                if (!ok || num <= 0 || den <= 0) {
                    error = "Bad aspect ratio \"" + a + "\"";
                    return false;
                }
                plan.aspect = colon == std::string::npos ? Num(num) : Num(num) + "/" + Num(den);
                displayAspect = num / den;
            }

            // Pixel format.
            plan.pixelFormat = AV_PIX_FMT_YUV420P;
            if (enc->pix_fmts) {
                bool has420 = false;
                for (const AVPixelFormat *p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                    has420 = has420 || *p == AV_PIX_FMT_YUV420P;
                if (!has420)
                    plan.pixelFormat = enc->pix_fmts[0];
            }
            // Size rules of the encoder: chroma alignment, macroblocks, fixed H.263 sizes.
            int align = 2;
            if (enc->id == AV_CODEC_ID_RV10)
                align = 16;
            else if (enc->id == AV_CODEC_ID_RV20 || enc->id == AV_CODEC_ID_H263P)
                align = 4;
            if (enc->id == AV_CODEC_ID_H263) {
                static const int sizes[][2]
                    = { { 128, 96 }, { 176, 144 }, { 352, 288 }, { 704, 576 }, { 1408, 1152 } };
                int w = plan.scaleWidth + plan.padLeft + plan.padRight;
                int h = plan.scaleHeight + plan.padTop + plan.padBottom;
                bool ok = false;
                for (auto &sz : sizes)
                    ok = ok || (sz[0] == w && sz[1] == h);
                if (!ok) {
                    int best = 0;
                    for (int i = 1; i < 5; ++i)
                        if (std::abs(sizes[i][0] * sizes[i][1] - w * h)
                            < std::abs(sizes[best][0] * sizes[best][1] - w * h))
                            best = i;
                    const int W = sizes[best][0], H = sizes[best][1];
                    plan.notes.push_back("h263 takes only its standard picture sizes: "
                                         + std::to_string(w) + "x" + std::to_string(h) + " becomes "
                                         + std::to_string(W) + "x" + std::to_string(H)
                                         + " with black bars");
                    // The picture keeps the shape it would have had in the asked frame; the
                    // standard frame is filled up with bars, never stretched.
                    const double frameShape = displayAspect > 0 ? displayAspect : double(w) / h;
                    const double shape = frameShape * (double(plan.scaleWidth) / w)
                        / (double(plan.scaleHeight) / h);
                    int pw = W, ph = H;
                    if (double(W) / H > shape)
                        pw = std::clamp(static_cast<int>(std::lround(H * shape)) & ~1, 2, W);
                    else
                        ph = std::clamp(static_cast<int>(std::lround(W / shape)) & ~1, 2, H);
                    plan.scaleWidth = pw;
                    plan.scaleHeight = ph;
                    plan.padLeft = ((W - pw) / 2) & ~1;
                    plan.padRight = W - pw - plan.padLeft;
                    plan.padTop = ((H - ph) / 2) & ~1;
                    plan.padBottom = H - ph - plan.padTop;
                    plan.aspect = Num(W) + "/" + Num(H); // square pixels: h263 cannot say others
                }
            }
            const AVPixFmtDescriptor *pd = av_pix_fmt_desc_get(plan.pixelFormat);
            if (pd && (pd->log2_chroma_w || pd->log2_chroma_h)) {
                for (int *p : { &plan.padLeft, &plan.padRight, &plan.padTop, &plan.padBottom })
                    *p &= ~1;
            }
            int w = plan.scaleWidth + plan.padLeft + plan.padRight;
            int h = plan.scaleHeight + plan.padTop + plan.padBottom;
            int aw = AlignDown(w, align), ah = AlignDown(h, align);
            if (aw != w || ah != h) {
                plan.notes.push_back(std::string(enc->name) + " needs a picture size in steps of "
                                     + std::to_string(align) + ": " + std::to_string(w) + "x"
                                     + std::to_string(h) + " becomes " + std::to_string(aw) + "x"
                                     + std::to_string(ah));
                plan.scaleWidth = std::max(2, plan.scaleWidth - (w - aw));
                plan.scaleHeight = std::max(2, plan.scaleHeight - (h - ah));
            }
            plan.scaleWidth &= ~1;
            plan.scaleHeight &= ~1;
            plan.outWidth = plan.scaleWidth + plan.padLeft + plan.padRight;
            plan.outHeight = plan.scaleHeight + plan.padTop + plan.padBottom;
            if (const int side = MinimumSide(enc->name);
                plan.outWidth < side || plan.outHeight < side) {
                // The frame is filled up with bars to the size the encoder takes; the picture
                // keeps its size and pixels stay square.
                plan.notes.push_back(std::string(enc->name) + " needs at least " + std::to_string(side)
                                     + " pixels each way: " + std::to_string(plan.outWidth) + "x"
                                     + std::to_string(plan.outHeight) + " gets black bars");
                auto grow = [side](int &outSide, int &before, int &after) {
                    if (outSide >= side)
                        return;
                    const int more = side - outSide; // even: both sides are
                    before += (more / 2) & ~1;
                    after += more - ((more / 2) & ~1);
                    outSide = side;
                };
                grow(plan.outWidth, plan.padLeft, plan.padRight);
                grow(plan.outHeight, plan.padTop, plan.padBottom);
                plan.aspect = Num(plan.outWidth) + "/" + Num(plan.outHeight);
            }

            // Frame rate.
            AVRational rate = src.frameRate;
            if (!o.FrameRateText.empty()) {
                double fps = 0;
                if (!ParseDecimal(o.FrameRateText, fps) || fps <= 0 || fps > 1000) {
                    error = "Bad frame rate \"" + o.FrameRateText + "\"";
                    return false;
                }
                rate = av_d2q(fps, 1001000);
            }
            if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000)
                rate = AVRational { 25, 1 };
            if (enc->supported_framerates) {
                int i = av_find_nearest_q_idx(rate, enc->supported_framerates);
                AVRational r = enc->supported_framerates[i];
                if (av_cmp_q(r, rate) != 0)
                    plan.notes.push_back(std::string(enc->name)
                                         + " takes only standard frame rates: " + Num(av_q2d(rate))
                                         + " becomes " + Num(av_q2d(r)));
                rate = r;
            }
            if (rate.den > 65535 || rate.num > 65535) // MPEG-4 part 2 and H.263 time fields
                rate = av_d2q(av_q2d(rate), 65535);
            plan.frameRate = rate;

            if (o.VideoBitrate > 0)
                plan.videoBitrate = o.VideoBitrate;
            if (!o.VideoTag.empty()) {
                std::string t = o.VideoTag;
                if (t.size() != 4) {
                    plan.notes.push_back("video tag \"" + t + "\" is not four characters: ignored");
                } else {
                    uint32_t tag = MKTAG(t[0], t[1], t[2], t[3]);
                    if (!fmt->codec_tag || av_codec_get_id(fmt->codec_tag, tag) == enc->id)
                        plan.videoTag = tag;
                    else
                        plan.notes.push_back("the container \"" + std::string(fmt->name)
                                             + "\" does not take the video tag \"" + t
                                             + "\": ignored");
                }
            }
            // Apple's players take HEVC in MP4 and QuickTime files only under the tag "hvc1"
            // (FFmpeg writes "hev1" by default).
            if (enc->id == AV_CODEC_ID_HEVC && !plan.videoTag && fmt->codec_tag
                && av_codec_get_id(fmt->codec_tag, MKTAG('h', 'v', 'c', '1')) == AV_CODEC_ID_HEVC)
                plan.videoTag = MKTAG('h', 'v', 'c', '1');
            plan.videoEncoderOptions = EncoderOptions(enc->name);
            if (enc->id == AV_CODEC_ID_H264 && std::string(enc->name).rfind("libx264", 0) == 0) {
                std::string p = Lower(o.VideoPreset);
                if (p.rfind("libx264-", 0) == 0)
                    p = p.substr(8);
                static const char *presets[]
                    = { "ultrafast", "superfast", "veryfast", "faster",   "fast",
                        "medium",    "slow",      "slower",   "veryslow", "placebo" };
                plan.x264Preset = "medium"; // x264's own default
                bool known = p.empty() || p == "default";
                for (const char *n : presets)
                    if (p == n) {
                        plan.x264Preset = n;
                        known = true;
                    }
                if (!known)
                    plan.notes.push_back("video preset \"" + o.VideoPreset
                                         + "\" is unknown: using medium");
            } else if (!o.VideoPreset.empty()) {
                plan.notes.push_back("video preset \"" + o.VideoPreset + "\" does not apply to "
                                     + enc->name + ": ignored");
            }
        }
    }

    // ---- Audio ----
    // A silent track only where there is a picture whose length it can follow.
    // A part of a merged group whose output is sound only gets silence as long as the input.
    const bool silenceAlone = src.audioStream < 0 && o.FillSilence && o.MergePart && !plan.video
        && src.durationUs > 0;
    const bool silence
        = src.audioStream < 0 && o.FillSilence && ((plan.video && !plan.videoCopy) || silenceAlone);
    if (src.audioStream >= 0 || silence) {
        const AVCodec *enc = nullptr;
        if (ac == "copy" && !silence) {
            plan.audioCopy = true;
            plan.audio = true;
        } else if (fmt->audio_codec != AV_CODEC_ID_NONE || !ac.empty()) {
            enc = ResolveEncoder(AVMEDIA_TYPE_AUDIO, ac, ext, fmt, plan.notes);
        }
        if (enc) {
            plan.audio = true;
            plan.audioEncoder = enc->name;
            int rate = o.AudioSampleRate > 0 ? o.AudioSampleRate : src.sampleRate;
            if (rate <= 0)
                rate = 44100;
            std::vector<int> rates;
            if (enc->supported_samplerates)
                for (const int *r = enc->supported_samplerates; *r; ++r)
                    rates.push_back(*r);
            if (std::strcmp(fmt->name, "flv") == 0) {
                std::vector<int> flv = { 44100, 22050, 11025 };
                if (!rates.empty()) {
                    std::vector<int> both;
                    for (int r : flv)
                        if (std::find(rates.begin(), rates.end(), r) != rates.end())
                            both.push_back(r);
                    flv = both.empty() ? flv : both;
                }
                rates = flv;
            }
            if (!rates.empty()) {
                int r = Nearest(rates, rate);
                if (r != rate)
                    plan.notes.push_back(std::string(enc->name) + " cannot use "
                                         + std::to_string(rate) + " Hz: using " + std::to_string(r)
                                         + " Hz");
                rate = r;
            }
            plan.sampleRate = rate;

            int channels = o.AudioChannels > 0 ? o.AudioChannels : src.channels;
            if (channels <= 0)
                channels = 2;
            channels = std::min(channels, 8);
            if (enc->ch_layouts) {
                int best = -1;
                for (const AVChannelLayout *l = enc->ch_layouts; l->nb_channels; ++l) {
                    if (l->nb_channels == channels) {
                        best = channels;
                        break;
                    }
                    if (l->nb_channels < channels && l->nb_channels > best)
                        best = l->nb_channels;
                }
                if (best <= 0)
                    best = enc->ch_layouts[0].nb_channels;
                if (best != channels)
                    plan.notes.push_back(std::string(enc->name) + " cannot take "
                                         + std::to_string(channels) + " channels: using "
                                         + std::to_string(best));
                channels = best;
            }
            if (std::strcmp(enc->name, "wmav2") == 0 || std::strcmp(enc->name, "libmp3lame") == 0
                || std::strcmp(enc->name, "mp2") == 0) {
                if (channels > 2) {
                    plan.notes.push_back(std::string(enc->name) + " takes at most 2 channels");
                    channels = 2;
                }
            }
            plan.channels = channels;
            plan.sampleFormat = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;

            int64_t br = o.AudioBitrate > 0 ? o.AudioBitrate : 0;
            if (br > 0 && enc->id == AV_CODEC_ID_MP2) {
                std::vector<int> table
                    = rate >= 32000 ? std::vector<int> { 32,  48,  56,  64,  80,  96,  112,
                                                         128, 160, 192, 224, 256, 320, 384 }
                                    : std::vector<int> { 8,  16, 24, 32,  40,  48,  56,
                                                         64, 80, 96, 112, 128, 144, 160 };
                int k = Nearest(table, static_cast<int>(br / 1000));
                if (k * 1000 != br)
                    plan.notes.push_back("mp2 bit rate " + std::to_string(br) + " becomes "
                                         + std::to_string(k * 1000));
                br = k * 1000;
            } else if (br > 0 && enc->id == AV_CODEC_ID_AC3) {
                std::vector<int> table = { 32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640 };
                int k = Nearest(table, static_cast<int>(br / 1000));
                if (k * 1000 != br)
                    plan.notes.push_back("ac3 bit rate " + std::to_string(br) + " becomes "
                                         + std::to_string(k * 1000));
                br = k * 1000;
            } else if (br > 0 && std::strcmp(enc->name, "libvorbis") == 0) {
                // Vorbis has modes only for about 16 to 240 kbit/s per channel (32 for mono);
                // outside them libvorbis refuses to start.
                const int64_t lo = channels == 1 ? 32000 : int64_t(24000) * channels;
                const int64_t hi = int64_t(240000) * channels;
                const int64_t k = std::clamp(br, lo, hi);
                if (k != br)
                    plan.notes.push_back("vorbis bit rate " + std::to_string(br) + " becomes "
                                         + std::to_string(k) + " for " + std::to_string(channels)
                                         + " channels");
                br = k;
            }
            if (br > 0 && Lossless(enc))
                br = 0;
            plan.audioBitrate = br;
            if (o.AudioVolumeLevel >= 0 && o.AudioVolumeLevel != 256) {
                plan.volume = o.AudioVolumeLevel / 256.0;
                plan.volumeSet = true;
            }
            plan.silentAudio = silence;
            if (silenceAlone)
                plan.silenceUs = src.durationUs;
            if (silence)
                plan.notes.push_back(
                    "the input has no sound: a silent track of its length is added");
        }
    }
    if (!plan.video && !plan.audio) {
        error = "Nothing to write: the input has no stream the output takes";
        return false;
    }
    if (plan.blackVideo)
        plan.notes.push_back("the input has no picture: black frames of its length are added");
    if (plan.join) {
        // Every part must carry the streams the output gets (parts of merged groups do: the
        // first phase fills in black and silence).
        for (const SourceInfo &in : inputs) {
            const bool picture = in.videoStream >= 0 && !in.ignoreVideo;
            if ((plan.video && !picture) || (plan.audio && in.audioStream < 0)) {
                error = "Cannot join \"" + in.file + "\": it has no "
                    + (plan.video && !picture ? "picture" : "sound") + " and the others have";
                return false;
            }
        }
    }
    if (o.MergePart)
        MakeLossless(plan);
    return true;
}

namespace {

// trim/atrim to the absolute clip range, then timestamps moved so the output starts at 0.
// originUs: the input time the chain's timestamps count from.
void AddTrim(std::vector<std::string> &f, const Plan &p, int64_t originUs, bool audio)
{
    if (p.skipUs <= 0 && p.recordUs <= 0)
        return;
    const int64_t start = std::max<int64_t>(0, p.skipUs - originUs);
    std::string t = audio ? "atrim=" : "trim=";
    std::string args;
    if (start > 0)
        args = "start=" + Seconds(start);
    if (p.recordUs > 0)
        args += (args.empty() ? "" : ":") + std::string("end=") + Seconds(p.skipUs + p.recordUs - originUs);
    if (args.empty())
        return;
    f.push_back(t + args);
    if (start > 0)
        f.push_back(std::string(audio ? "asetpts" : "setpts") + "=PTS-" + Seconds(start) + "/TB");
}

std::string Join(const std::vector<std::string> &f)
{
    std::string s;
    for (const std::string &x : f)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

} // namespace

std::string VideoFilterChain(const Plan &p, bool forEngine)
{
    std::vector<std::string> f;
    AddTrim(f, p, forEngine ? 0 : p.inputSeekUs, false);
    if (p.cropLeft || p.cropTop || p.cropRight || p.cropBottom)
        f.push_back("crop=w=iw-" + std::to_string(p.cropLeft + p.cropRight) + ":h=ih-"
                    + std::to_string(p.cropTop + p.cropBottom) + ":x=" + std::to_string(p.cropLeft)
                    + ":y=" + std::to_string(p.cropTop) + ":exact=1");
    f.push_back("scale=" + std::to_string(p.scaleWidth) + ":" + std::to_string(p.scaleHeight));
    if (p.padLeft || p.padTop || p.padRight || p.padBottom) {
        char color[16];
        std::snprintf(color, sizeof color, "0x%06X", p.padColor);
        f.push_back("pad=" + std::to_string(p.outWidth) + ":" + std::to_string(p.outHeight) + ":"
                    + std::to_string(p.padLeft) + ":" + std::to_string(p.padTop)
                    + ":color=" + color);
    }
    // A part of a merged group starts at 0 even when its picture starts later.
    f.push_back("fps=" + std::to_string(p.frameRate.num) + "/" + std::to_string(p.frameRate.den)
                + (p.mergePart && forEngine ? ":start_time=0" : ""));
    if (forEngine) {
        if (!p.aspect.empty())
            f.push_back("setdar=" + p.aspect);
        f.push_back(std::string("format=") + av_get_pix_fmt_name(p.pixelFormat));
    }
    return Join(f);
}

std::string AudioFilterChain(const Plan &p, bool forEngine)
{
    std::vector<std::string> f;
    AddTrim(f, p, forEngine ? 0 : p.inputSeekUs, true);
    if (p.volumeSet)
        f.push_back("volume=" + Num(p.volume));
    if (forEngine) {
        f.push_back("aresample=" + std::to_string(p.sampleRate));
        AVChannelLayout layout {};
        av_channel_layout_default(&layout, p.channels);
        char desc[64] = {};
        av_channel_layout_describe(&layout, desc, sizeof desc);
        f.push_back(std::string("aformat=sample_fmts=") + av_get_sample_fmt_name(p.sampleFormat)
                    + ":sample_rates=" + std::to_string(p.sampleRate) + ":channel_layouts=" + desc);
    }
    return Join(f);
}

std::vector<std::string>
CommandLineFor(const std::vector<SourceInfo> &inputs, const TOutputOptions &o, const Plan &p)
{
    std::vector<std::string> a = { "-nostdin", "-hide_banner" };
    const bool join = o.JoinInputs && inputs.size() > 1;
    if (join) {
        // The concat demuxer reads its list from a data: URL, so no list file is needed.
        std::string list;
        for (const SourceInfo &in : inputs) {
            std::string f;
            for (char c : in.file) {
                if (c == '\'')
                    f += "'\\''";
                else
                    f += c;
            }
            list += "file 'file:" + f + "'\n"; // absolute, not relative to the list
        }
        std::string b64(AV_BASE64_SIZE(list.size()), '\0');
        av_base64_encode(b64.data(),
                         static_cast<int>(b64.size()),
                         reinterpret_cast<const uint8_t *>(list.data()),
                         static_cast<int>(list.size()));
        b64.resize(std::strlen(b64.c_str()));
        std::string url = "data:text/plain;base64," + b64;
        a.insert(a.end(),
                 { "-protocol_whitelist", "data,file", "-f", "concat", "-safe", "0", "-i", url });
    } else {
        const SourceInfo &in = inputs.front();
        if (!in.options.InputFormat.empty())
            a.insert(a.end(), { "-f", in.options.InputFormat });
        if (p.inputSeekUs > 0)
            a.insert(a.end(), { "-ss", Seconds(p.inputSeekUs) });
        if (in.ignoreVideo)
            a.push_back("-vn");
        a.insert(a.end(), { "-i", in.file });
        if (p.blackVideo) {
            a.insert(a.end(),
                     { "-f",
                       "lavfi",
                       "-i",
                       "color=c=black:s=" + std::to_string(p.outWidth) + "x"
                           + std::to_string(p.outHeight) + ":r="
                           + std::to_string(p.frameRate.num) + "/"
                           + std::to_string(p.frameRate.den),
                       "-map",
                       "1:v:0",
                       "-map",
                       "0:a:0",
                       "-shortest" });
        }
        if (p.silentAudio) {
            AVChannelLayout layout {};
            av_channel_layout_default(&layout, p.channels);
            char desc[64] = {};
            av_channel_layout_describe(&layout, desc, sizeof desc);
            a.insert(a.end(),
                     { "-f",
                       "lavfi",
                       "-i",
                       "anullsrc=r=" + std::to_string(p.sampleRate) + ":cl=" + desc,
                       "-map",
                       "0:v:0",
                       "-map",
                       "1:a:0",
                       "-shortest" });
        }
    }
    // The clip range is in the -vf/-af chains (trim/atrim), as the engine cuts it.
    a.push_back("-sn");
    if (!p.video) {
        a.push_back("-vn");
    } else if (p.videoCopy) {
        a.insert(a.end(), { "-c:v", "copy" });
    } else {
        a.insert(a.end(), { "-c:v", p.videoEncoder });
        if (!p.x264Preset.empty())
            a.insert(a.end(), { "-preset", p.x264Preset });
        for (const auto &[name, value] : p.videoEncoderOptions)
            a.insert(a.end(), { "-" + name, value });
        if (p.videoBitrate > 0)
            a.insert(a.end(), { "-b:v", std::to_string(p.videoBitrate) });
        if (p.videoTag) {
            char t[5] = { char(p.videoTag & 0xFF),
                          char((p.videoTag >> 8) & 0xFF),
                          char((p.videoTag >> 16) & 0xFF),
                          char((p.videoTag >> 24) & 0xFF),
                          0 };
            a.insert(a.end(), { "-vtag", t });
        }
        // The chain sets the frame rate; the tool must not add or drop frames of its own (it
        // would fill a late-starting picture's gap with copies of its first frame).
        a.insert(a.end(), { "-vf", VideoFilterChain(p, false), "-fps_mode", "passthrough" });
        a.insert(a.end(),
                 { "-r", std::to_string(p.frameRate.num) + "/" + std::to_string(p.frameRate.den) });
        if (!p.aspect.empty())
            a.insert(a.end(), { "-aspect", p.aspect });
        a.insert(a.end(), { "-pix_fmt", av_get_pix_fmt_name(p.pixelFormat) });
    }
    if (!p.audio) {
        a.push_back("-an");
    } else if (p.audioCopy) {
        a.insert(a.end(), { "-c:a", "copy" });
    } else {
        a.insert(a.end(), { "-c:a", p.audioEncoder });
        if (p.audioBitrate > 0)
            a.insert(a.end(), { "-b:a", std::to_string(p.audioBitrate) });
        a.insert(a.end(),
                 { "-ar", std::to_string(p.sampleRate), "-ac", std::to_string(p.channels) });
        std::string af = AudioFilterChain(p, false);
        if (!af.empty())
            a.insert(a.end(), { "-af", af });
    }
    a.insert(a.end(), { "-f", p.format->name, "-n", o.OutputFile });
    return a;
}

} // namespace trelvane::conv
