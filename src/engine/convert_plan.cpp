#include "convert_plan.h"

#include "av_util.h"
#include "source_picture.h"
#include "trelvane/codec_table.h"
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

// The encoders' and containers' facts come from the shared table; what this FFmpeg build has
// comes from FFmpeg itself.
const AVCodec *FindEncoder(const std::string &name)
{
    if (const AVCodec *c = avcodec_find_encoder_by_name(name.c_str()))
        return c;
    // A codec name ("h263p", "mpeg2video") rather than an encoder name.
    if (const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(name.c_str()))
        return avcodec_find_encoder(d->id);
    return nullptr;
}

std::string CanonicalEncoder(const std::string &name)
{
    return Lower(std::string(codecs::EncoderName(name)));
}

// The table's row of an encoder of this build (nullptr: the table says nothing about it).
const codecs::EncoderRow &RowOf(const AVCodec *enc)
{
    static const codecs::EncoderRow none { .encoder = "", .video = false };
    const codecs::EncoderRow *row = enc ? codecs::FindEncoder(enc->name) : nullptr;
    return row ? *row : none;
}

// The extension whose defaults apply: the psp muxer writes MP4 whatever the name says.
std::string DefaultsKey(const std::string &ext, const AVOutputFormat *fmt)
{
    return fmt && std::strcmp(fmt->name, "psp") == 0 ? std::string(".mp4") : ext;
}

// The container row of the muxer in use (by the output's extension, else by the muxer).
const codecs::ContainerRow *ContainerOf(const std::string &ext, const AVOutputFormat *fmt)
{
    if (const codecs::ContainerRow *c = codecs::FindContainer(DefaultsKey(ext, fmt)))
        if (std::strcmp(c->muxer, fmt->name) == 0)
            return c;
    for (const codecs::ContainerRow &c : codecs::kContainers)
        if (std::strcmp(c.muxer, fmt->name) == 0)
            return &c;
    return nullptr;
}

// Lossless encoders choose their own bit rate.
bool Lossless(const AVCodec *enc)
{
    return enc->id == AV_CODEC_ID_FLAC || enc->id == AV_CODEC_ID_ALAC;
}

bool Supports(const AVOutputFormat *fmt, AVCodecID id)
{
    // 0: the muxer says no; negative: it does not know, so let it try.
    return avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL) != 0;
}

// The encoder of one media type when none is named, or the named one cannot be used: the
// extension's default from the table, else the muxer's default.
const AVCodec *DefaultEncoder(bool isVideo, const std::string &ext, const AVOutputFormat *fmt)
{
    if (const codecs::EncoderRow *row = codecs::DefaultEncoder(DefaultsKey(ext, fmt), isVideo)) {
        const AVCodec *c = FindEncoder(row->encoder);
        if (c && Supports(fmt, c->id))
            return c;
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
    if (requested.empty())
        return DefaultEncoder(isVideo, ext, fmt);
    const AVCodec *c = FindEncoder(CanonicalEncoder(requested));
    if (c && c->type != type)
        c = nullptr;
    const codecs::AliasRow *alias = codecs::FindAlias(requested);
    if (alias && alias->substitute && c)
        notes.push_back(std::string(kind) + " encoder \"" + requested
                        + "\" is not in this build: using \"" + c->name + "\"");
    if (!c) {
        const AVCodec *f = DefaultEncoder(isVideo, ext, fmt);
        notes.push_back(std::string(kind) + " encoder \"" + requested
                        + "\" is not available: using \"" + (f ? f->name : "none") + "\"");
        return f;
    }
    if (!Supports(fmt, c->id)) {
        const AVCodec *f = DefaultEncoder(isVideo, ext, fmt);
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
        plan.videoLevel = 0;
        plan.videoTag = 0;
        plan.x264Preset.clear();
        plan.videoEncoderOptions.clear(); // the output encoder's, not FFV1's
    }
    if (plan.audio) {
        plan.audioEncoder = "pcm_f32le";
        plan.sampleFormat = AV_SAMPLE_FMT_FLT;
        plan.sampleBits = 0;
        plan.audioBitrate = 0;
    }
}

// What the rules of one plan share: the options, the input that stands for all, and the
// encoders chosen so far. Each rule decides one thing and says why it cannot.
struct PlanWork
{
    PlanWork(const std::vector<SourceInfo> &i, const TOutputOptions &out, Plan &p, std::string &e)
        : inputs(i), o(out), plan(p), error(e)
    {
    }

    const std::vector<SourceInfo> &inputs;
    const TOutputOptions &o;
    Plan &plan;
    std::string &error;
    SourceInfo src {};
    std::string ext; // the output name's extension
    std::string vc, ac; // the encoder names asked for, lower case
    double displayAspect = 0; // of the whole output frame, 0: its pixels are square
    const AVCodec *videoEncoder = nullptr;
    const AVCodec *audioEncoder = nullptr;

    bool Fail(std::string why)
    {
        error = std::move(why);
        return false;
    }
    void Note(std::string text) { plan.notes.push_back(std::move(text)); }
};

bool ParseSize(const std::string &text, int &w, int &h)
{
    const std::string s = Lower(text);
    const size_t x = s.find_first_of("x*");
    return x != std::string::npos && ParseInt(s.substr(0, x), w) && ParseInt(s.substr(x + 1), h)
        && w > 0 && h > 0;
}

// A join takes its picture from the first input that has one and its sound from the first
// that has sound; its length is the sum of the inputs'.
void JoinedSource(PlanWork &w)
{
    w.src = w.inputs.front();
    if (!w.o.JoinInputs)
        return;
    SourceInfo &src = w.src;
    src.durationUs = 0;
    for (const SourceInfo &in : w.inputs) {
        if (src.videoStream < 0 && in.videoStream >= 0 && !in.ignoreVideo) {
            src.videoStream = in.videoStream;
            src.width = in.width;
            src.height = in.height;
            src.rotation = in.rotation;
            src.mirrored = in.mirrored;
            src.colorPrimaries = in.colorPrimaries;
            src.colorTransfer = in.colorTransfer;
            src.colorMatrix = in.colorMatrix;
            src.hdr = in.hdr;
            src.frameRate = in.frameRate;
            src.ignoreVideo = false;
        }
        if (src.audioStream < 0 && in.audioStream >= 0) {
            src.audioStream = in.audioStream;
            src.sampleRate = in.sampleRate;
            src.channels = in.channels;
        }
        src.durationUs += in.durationUs;
        src.durationGuessed = src.durationGuessed || in.durationGuessed;
    }
}

// The muxer: the forced one, else the one the file's name calls for.
bool FormatRule(PlanWork &w)
{
    const TOutputOptions &o = w.o;
    w.ext = Extension(o.OutputFile);
    if (!o.FormatName.empty()) {
        w.plan.format = av_guess_format(o.FormatName.c_str(), nullptr, nullptr);
        if (!w.plan.format)
            return w.Fail("Unknown output format \"" + o.FormatName + "\"");
    } else {
        w.plan.format = av_guess_format(nullptr, o.OutputFile.c_str(), nullptr);
        if (!w.plan.format)
            return w.Fail("No output format is known for the file name \"" + o.OutputFile + "\"");
    }
    if (w.plan.format->flags & AVFMT_NOFILE) // such muxers open files (or devices) of their own
        return w.Fail(std::string("The output format \"") + w.plan.format->name
                      + "\" does not write a single file");
    w.vc = Lower(Trim(o.VideoCodec));
    w.ac = Lower(Trim(o.AudioCodec));
    w.plan.copyStreams = (w.vc == "copy" && (w.ac == "copy" || w.ac.empty()))
        || (w.ac == "copy" && w.vc.empty() && o.VideoOff);
    w.plan.join = o.JoinInputs && !w.plan.copyStreams;
    if (w.inputs.size() > 1 && !o.JoinInputs)
        w.Note("several inputs without the join flag: only the first is converted");
    return true;
}

void TimeRule(PlanWork &w)
{
    Plan &plan = w.plan;
    plan.inputSeekUs = std::max<int64_t>(0, w.src.options.InputStartOffset.value_or(0));
    plan.skipUs = plan.inputSeekUs + std::max<int64_t>(0, w.o.StartOffset.value_or(0));
    plan.recordUs = w.o.RecordTime && *w.o.RecordTime > 0 ? *w.o.RecordTime : -1;
    if (plan.copyStreams)
        return;
    plan.totalUs = std::max<int64_t>(0, w.src.durationUs - plan.skipUs);
    plan.totalGuessed = w.src.durationGuessed;
    if (plan.recordUs > 0)
        plan.totalUs = w.src.durationUs > 0 ? std::min(plan.totalUs, plan.recordUs)
                                            : plan.recordUs;
}

// Join or "copy": packets are copied whole, so times do not apply.
bool CopyRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const TOutputOptions &o = w.o;
    // A join's streams are those of its first input, whose packets decide them.
    const SourceInfo &first = o.JoinInputs ? w.inputs.front() : w.src;
    plan.video = plan.videoCopy = first.videoStream >= 0 && !o.VideoOff;
    plan.audio = plan.audioCopy = first.audioStream >= 0;
    plan.totalUs = 0;
    for (const SourceInfo &in : (o.JoinInputs ? w.inputs : std::vector<SourceInfo> { w.src }))
        plan.totalUs += in.durationUs;
    if (plan.skipUs > 0 || plan.recordUs > 0)
        w.Note("start offsets and record time do not apply to copied streams");
    plan.inputSeekUs = plan.skipUs = 0;
    plan.recordUs = -1;
    if (!plan.video && !plan.audio)
        return w.Fail("Nothing to write: the input has no stream the output takes");
    return true;
}

// A part of a merged group without picture gets black frames at the output's size.
void BlackPictureRule(PlanWork &w)
{
    int width = 0, height = 0;
    if (w.src.videoStream < 0 && w.o.FillBlack && !w.o.VideoOff
        && ParseSize(w.o.FrameSizeText, width, height)) {
        w.src.width = width;
        w.src.height = height;
        w.src.frameRate = AVRational { 0, 1 };
        w.plan.blackVideo = true;
    }
}

// The video encoder, or none: audio-only containers (their muxer's picture codec is for cover
// art) get a picture only when an encoder is named.
void VideoEncoderRule(PlanWork &w)
{
    if ((w.src.videoStream < 0 && !w.plan.blackVideo) || w.o.VideoOff)
        return;
    Plan &plan = w.plan;
    if (w.vc == "copy") {
        plan.videoCopy = plan.video = true;
        return;
    }
    const AVOutputFormat *fmt = plan.format;
    const codecs::ContainerRow *container = codecs::FindContainer(DefaultsKey(w.ext, fmt));
    const bool soundOnly = fmt->video_codec == AV_CODEC_ID_NONE
        || fmt->video_codec == AV_CODEC_ID_PNG || fmt->video_codec == AV_CODEC_ID_MJPEG
        || (container && container->soundOnly);
    if (!w.vc.empty() || !soundOnly)
        w.videoEncoder = ResolveEncoder(AVMEDIA_TYPE_VIDEO, w.vc, w.ext, fmt, plan.notes);
    if (w.videoEncoder) {
        plan.video = true;
        plan.videoEncoder = w.videoEncoder->name;
    }
}

// Crop margins: the typed fields of the options, or "crop..." lines among the extra options
// (which win). Every other extra option is named and ignored. The shared even-inward rule
// gives the margins that are cut; without a crop the whole picture is kept as it is.
bool CropRule(PlanWork &w)
{
    Plan &plan = w.plan;
    int margins[] = { w.o.CropTop, w.o.CropBottom, w.o.CropLeft, w.o.CropRight };
    static const char *const names[] = { "croptop", "cropbottom", "cropleft", "cropright" };
    auto extra = ParseLines(w.o.ExtraOptions);
    for (int i = 0; i < 4; ++i) {
        auto it = extra.find(names[i]);
        std::string text = std::to_string(margins[i]);
        if (it != extra.end()) {
            text = it->second;
            if (!ParseInt(text, margins[i]))
                margins[i] = -1;
            extra.erase(it);
        }
        if (margins[i] < 0)
            return w.Fail(std::string("Bad crop value ") + names[i] + "=" + text);
        margins[i] = std::min(margins[i], 1 << 20); // far past any picture
    }
    for (const auto &kv : extra)
        w.Note("extra option \"" + kv.first + "\" is not supported and was ignored");
    int keptWidth = w.src.width, keptHeight = w.src.height;
    const bool cropped = margins[0] || margins[1] || margins[2] || margins[3];
    if (cropped) {
        const CropMargins even = EvenCropMargins(
            w.src.width,
            w.src.height,
            { margins[2], margins[0], margins[3], margins[1] },
            keptWidth,
            keptHeight);
        plan.cropLeft = even.left;
        plan.cropTop = even.top;
        plan.cropRight = even.right;
        plan.cropBottom = even.bottom;
    }
    if (!cropped && (keptWidth < 2 || keptHeight < 2))
        return w.Fail("The source's picture (" + std::to_string(w.src.width) + "x"
                      + std::to_string(w.src.height)
                      + ") is too small for the profile: at least 2 x 2 pixels are needed");
    if (keptWidth < 2 || keptHeight < 2)
        return w.Fail("The crop margins leave no picture");
    plan.scaleWidth = keptWidth;
    plan.scaleHeight = keptHeight;
    return true;
}

// The kept picture (after the crop) fitted within a box of the asked size, turned to the
// picture's orientation: a portrait picture within 1080x1920 for 1920x1080. It keeps its shape
// and is never enlarged; the sides are rounded to even numbers within the box.
void FitWithinRule(PlanWork &w, int boxWidth, int boxHeight)
{
    Plan &plan = w.plan;
    const int width = plan.scaleWidth, height = plan.scaleHeight;
    const bool portrait = height > width;
    const int bw = portrait ? std::min(boxWidth, boxHeight) : std::max(boxWidth, boxHeight);
    const int bh = portrait ? std::max(boxWidth, boxHeight) : std::min(boxWidth, boxHeight);
    const double scale = std::min({ 1.0, double(bw) / width, double(bh) / height });
    if (scale >= 1.0)
        return;
    auto side = [scale](int s, int most) {
        const int even = 2 * static_cast<int>(std::lround(s * scale / 2));
        return std::clamp(even, 2, std::max(2, most & ~1));
    };
    plan.scaleWidth = side(width, bw);
    plan.scaleHeight = side(height, bh);
}

// The asked picture size and bars, and the display aspect of the whole frame.
bool FrameRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const TOutputOptions &o = w.o;
    if (!o.FrameSizeText.empty()) {
        int width = 0, height = 0;
        if (!ParseSize(o.FrameSizeText, width, height) || width > 16384 || height > 16384)
            return w.Fail("Bad frame size \"" + o.FrameSizeText + "\"");
        if (o.FitWithin && !w.plan.blackVideo) {
            FitWithinRule(w, width, height);
        } else {
            plan.scaleWidth = width;
            plan.scaleHeight = height;
        }
    }
    plan.padTop = std::max(0, o.PadTop);
    plan.padBottom = std::max(0, o.PadBottom);
    plan.padLeft = std::max(0, o.PadLeft);
    plan.padRight = std::max(0, o.PadRight);
    plan.padColor = o.PadColor & 0xFFFFFF;
    if (o.AspectText.empty())
        return true;
    const std::string &a = o.AspectText;
    const size_t colon = a.find(':');
    double num = 0, den = 1;
    const bool ok = colon == std::string::npos
        ? ParseDecimal(a, num)
        : ParseDecimal(a.substr(0, colon), num) && ParseDecimal(a.substr(colon + 1), den);
    if (!ok || num <= 0 || den <= 0)
        return w.Fail("Bad aspect ratio \"" + a + "\"");
    plan.aspect = colon == std::string::npos ? Num(num) : Num(num) + "/" + Num(den);
    w.displayAspect = num / den;
    return true;
}

// 4:2:0 where the encoder takes it, else its first format.
void PixelFormatRule(PlanWork &w)
{
    const AVCodec *enc = w.videoEncoder;
    w.plan.pixelFormat = AV_PIX_FMT_YUV420P;
    if (!enc->pix_fmts)
        return;
    for (const AVPixelFormat *p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_YUV420P)
            return;
    w.plan.pixelFormat = enc->pix_fmts[0];
}

// An encoder with fixed sizes (H.263) gets the nearest one; the picture keeps the shape it
// would have had in the asked frame and the rest is filled with bars, never stretched.
void FixedSizeRule(PlanWork &w, const codecs::EncoderRow &row)
{
    Plan &plan = w.plan;
    const int width = plan.scaleWidth + plan.padLeft + plan.padRight;
    const int height = plan.scaleHeight + plan.padTop + plan.padBottom;
    if (codecs::TakesSize(row, width, height))
        return;
    codecs::FrameSize best = row.fixedSizes.front();
    for (const codecs::FrameSize &s : row.fixedSizes)
        if (std::abs(s.width * s.height - width * height)
            < std::abs(best.width * best.height - width * height))
            best = s;
    const int W = best.width, H = best.height;
    w.Note(std::string(row.encoder) + " takes only its standard picture sizes: "
           + std::to_string(width) + "x" + std::to_string(height) + " becomes "
           + std::to_string(W) + "x" + std::to_string(H) + " with black bars");
    const double frameShape = w.displayAspect > 0 ? w.displayAspect : double(width) / height;
    const double shape
        = frameShape * (double(plan.scaleWidth) / width) / (double(plan.scaleHeight) / height);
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

// Bars keep the chroma planes aligned; the frame's sides come in the encoder's steps.
void SizeStepRule(PlanWork &w, const codecs::EncoderRow &row)
{
    Plan &plan = w.plan;
    const AVPixFmtDescriptor *pd = av_pix_fmt_desc_get(plan.pixelFormat);
    if (pd && (pd->log2_chroma_w || pd->log2_chroma_h))
        for (int *p : { &plan.padLeft, &plan.padRight, &plan.padTop, &plan.padBottom })
            *p &= ~1;
    const int step = std::max(2, row.sizeStep);
    const int width = plan.scaleWidth + plan.padLeft + plan.padRight;
    const int height = plan.scaleHeight + plan.padTop + plan.padBottom;
    const int aw = AlignDown(width, step), ah = AlignDown(height, step);
    if (aw != width || ah != height) {
        w.Note(std::string(w.videoEncoder->name) + " needs a picture size in steps of "
               + std::to_string(step) + ": " + std::to_string(width) + "x"
               + std::to_string(height) + " becomes " + std::to_string(aw) + "x"
               + std::to_string(ah));
        plan.scaleWidth = std::max(2, plan.scaleWidth - (width - aw));
        plan.scaleHeight = std::max(2, plan.scaleHeight - (height - ah));
    }
    plan.scaleWidth &= ~1;
    plan.scaleHeight &= ~1;
    plan.outWidth = plan.scaleWidth + plan.padLeft + plan.padRight;
    plan.outHeight = plan.scaleHeight + plan.padTop + plan.padBottom;
}

// A frame below the encoder's smallest side is filled up with bars; the picture keeps its
// size and pixels stay square.
void MinimumSideRule(PlanWork &w, const codecs::EncoderRow &row)
{
    Plan &plan = w.plan;
    const int side = row.minimumSide;
    if (plan.outWidth >= side && plan.outHeight >= side)
        return;
    w.Note(std::string(row.encoder) + " needs at least " + std::to_string(side)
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

// Crop, size, bars and the encoder's size rules, in that order.
bool GeometryRule(PlanWork &w)
{
    if (!CropRule(w) || !FrameRule(w))
        return false;
    const codecs::EncoderRow &row = RowOf(w.videoEncoder);
    PixelFormatRule(w);
    FixedSizeRule(w, row);
    SizeStepRule(w, row);
    MinimumSideRule(w, row);
    return true;
}

// The source's frame rate as a rate to write: a variable-rate recording's average (a phone's
// 30 fps with dropped frames averages 29.6) is taken as the common rate it stays close to.
AVRational SourceRate(AVRational rate)
{
    static const AVRational common[] = { { 24000, 1001 }, { 24, 1 },          { 25, 1 },
                                          { 30000, 1001 }, { 30, 1 },          { 48, 1 },
                                          { 50, 1 },       { 60000, 1001 },    { 60, 1 },
                                          { 120, 1 } };
    if (rate.num <= 0 || rate.den <= 0)
        return rate;
    const double fps = av_q2d(rate);
    const AVRational *best = nullptr;
    for (const AVRational &c : common)
        if (std::fabs(av_q2d(c) - fps) <= 0.03 * av_q2d(c)
            && (!best || std::fabs(av_q2d(c) - fps) < std::fabs(av_q2d(*best) - fps)))
            best = &c;
    return best ? *best : rate;
}

bool FrameRateRule(PlanWork &w)
{
    const AVCodec *enc = w.videoEncoder;
    AVRational rate = w.src.frameRate;
    if (!w.o.FrameRateText.empty()) {
        double fps = 0;
        if (!ParseDecimal(w.o.FrameRateText, fps) || fps <= 0 || fps > 1000)
            return w.Fail("Bad frame rate \"" + w.o.FrameRateText + "\"");
        rate = av_d2q(fps, 1001000);
        // A limit: a slower source keeps its own rate (29.97 stays under a limit of 30).
        const AVRational own = SourceRate(w.src.frameRate);
        if (w.o.FitWithin && !w.plan.blackVideo && own.num > 0 && own.den > 0
            && av_q2d(own) <= fps * 1.001)
            rate = own;
    }
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000)
        rate = AVRational { 25, 1 };
    if (enc->supported_framerates) {
        const AVRational r = enc->supported_framerates[av_find_nearest_q_idx(rate, enc->supported_framerates)];
        if (av_cmp_q(r, rate) != 0)
            w.Note(std::string(enc->name) + " takes only standard frame rates: "
                   + Num(av_q2d(rate)) + " becomes " + Num(av_q2d(r)));
        rate = r;
    }
    if (rate.den > 65535 || rate.num > 65535) // MPEG-4 part 2 and H.263 time fields
        rate = av_d2q(av_q2d(rate), 65535);
    w.plan.frameRate = rate;
    return true;
}

// The bit rate, and the level a stream announces where players check it.
void VideoBitrateRule(PlanWork &w)
{
    Plan &plan = w.plan;
    if (w.o.VideoBitrate > 0)
        plan.videoBitrate = w.o.VideoBitrate;
    if (RowOf(w.videoEncoder).level == codecs::LevelRule::Mpeg4Simple)
        plan.videoLevel = codecs::Mpeg4SimpleLevel(
            plan.outWidth, plan.outHeight, av_q2d(plan.frameRate), plan.videoBitrate);
}

// The four-character tag: the asked one where the container takes it; HEVC in MP4 and
// QuickTime files gets "hvc1", the only tag Apple's players take (FFmpeg writes "hev1").
void VideoTagRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const AVOutputFormat *fmt = plan.format;
    const std::string &t = w.o.VideoTag;
    if (t.size() == 4) {
        const uint32_t tag = MKTAG(t[0], t[1], t[2], t[3]);
        if (!fmt->codec_tag || av_codec_get_id(fmt->codec_tag, tag) == w.videoEncoder->id)
            plan.videoTag = tag;
        else
            w.Note("the container \"" + std::string(fmt->name)
                   + "\" does not take the video tag \"" + t + "\": ignored");
    } else if (!t.empty()) {
        w.Note("video tag \"" + t + "\" is not four characters: ignored");
    }
    if (w.videoEncoder->id == AV_CODEC_ID_HEVC && !plan.videoTag && fmt->codec_tag
        && av_codec_get_id(fmt->codec_tag, MKTAG('h', 'v', 'c', '1')) == AV_CODEC_ID_HEVC)
        plan.videoTag = MKTAG('h', 'v', 'c', '1');
}

// The encoder's options from the table (see the reasons there), and x264's speed preset.
void VideoPresetRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const AVCodec *enc = w.videoEncoder;
    for (const codecs::EncoderOption &opt : RowOf(enc).options)
        plan.videoEncoderOptions.emplace_back(opt.name, opt.value);
    if (enc->id != AV_CODEC_ID_H264 || std::string(enc->name).rfind("libx264", 0) != 0) {
        if (!w.o.VideoPreset.empty())
            w.Note("video preset \"" + w.o.VideoPreset + "\" does not apply to " + enc->name
                   + ": ignored");
        return;
    }
    std::string p = Lower(w.o.VideoPreset);
    if (p.rfind("libx264-", 0) == 0)
        p = p.substr(8);
    static const char *const presets[] = { "ultrafast", "superfast", "veryfast", "faster",
                                           "fast",      "medium",    "slow",     "slower",
                                           "veryslow",  "placebo" };
    plan.x264Preset = "medium"; // x264's own default
    bool known = p.empty() || p == "default";
    if (p == "baseline") {
        // For players that decode Baseline Profile only (the phones): medium's search, no
        // B-frames and no CABAC.
        plan.videoEncoderOptions.emplace_back("profile", "baseline");
        known = true;
    }
    for (const char *n : presets)
        if (p == n) {
            plan.x264Preset = n;
            known = true;
        }
    if (!known)
        w.Note("video preset \"" + w.o.VideoPreset + "\" is unknown: using medium");
}

// An HDR source (PQ or HLG) into an output of 8 bits per sample is SDR: its picture is mapped
// to BT.709 with a tone-mapping operator, else it would be shown grey and flat.
void ColourRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const AVPixFmtDescriptor *pd = av_pix_fmt_desc_get(plan.pixelFormat);
    if (!w.src.hdr || plan.blackVideo || !pd || pd->comp[0].depth > 8)
        return;
    plan.toneMap = true;
    plan.toneMapChain
        = av::ToneMapFilters(w.src.colorTransfer, w.src.colorPrimaries, w.src.colorMatrix);
    w.Note("the source is HDR: its picture is tone-mapped to SDR BT.709");
}

// The rate control that keeps the stream at its bit rate (and, where players have one, within
// their buffer), from the table.
void RateControlRule(PlanWork &w)
{
    Plan &plan = w.plan;
    const codecs::RateSettings r
        = codecs::RateFor(RowOf(w.videoEncoder), plan.videoBitrate, plan.videoLevel);
    if (r.tolerance > 0)
        plan.videoEncoderOptions.emplace_back("bt", std::to_string(r.tolerance));
    if (r.maxRate > 0 && r.bufferBits > 0) {
        plan.videoEncoderOptions.emplace_back("maxrate", std::to_string(r.maxRate));
        plan.videoEncoderOptions.emplace_back("bufsize", std::to_string(r.bufferBits));
    }
}

bool VideoRules(PlanWork &w)
{
    VideoEncoderRule(w);
    if (!w.videoEncoder)
        return true;
    if (!GeometryRule(w) || !FrameRateRule(w))
        return false;
    ColourRule(w);
    VideoBitrateRule(w);
    VideoTagRule(w);
    VideoPresetRule(w);
    RateControlRule(w);
    return true;
}

// A silent track only where there is a picture whose length it can follow; a part of a
// merged group whose output is sound only gets silence as long as the input.
bool SilenceAlone(const PlanWork &w)
{
    return w.src.audioStream < 0 && w.o.FillSilence && w.o.MergePart && !w.plan.video
        && w.src.durationUs > 0;
}

bool Silence(const PlanWork &w)
{
    return w.src.audioStream < 0 && w.o.FillSilence
        && ((w.plan.video && !w.plan.videoCopy) || SilenceAlone(w));
}

void AudioEncoderRule(PlanWork &w)
{
    const bool silence = Silence(w);
    if (w.src.audioStream < 0 && !silence)
        return;
    Plan &plan = w.plan;
    if (w.ac == "copy" && !silence) {
        plan.audioCopy = plan.audio = true;
        return;
    }
    if (plan.format->audio_codec != AV_CODEC_ID_NONE || !w.ac.empty())
        w.audioEncoder = ResolveEncoder(AVMEDIA_TYPE_AUDIO, w.ac, w.ext, plan.format, plan.notes);
    if (w.audioEncoder) {
        plan.audio = true;
        plan.audioEncoder = w.audioEncoder->name;
    }
}

// The asked rate (else the input's), moved to the nearest one the encoder and the container
// both take.
void SampleRateRule(PlanWork &w)
{
    const AVCodec *enc = w.audioEncoder;
    int rate = w.o.AudioSampleRate > 0 ? w.o.AudioSampleRate : w.src.sampleRate;
    // A lossless encoder copies the sound exactly: the asked rate is its limit, a source at a
    // lower rate keeps its own (44.1 kHz is never made 48 kHz).
    if (Lossless(enc) && w.src.sampleRate > 0 && w.src.sampleRate < rate)
        rate = w.src.sampleRate;
    if (rate <= 0)
        rate = 44100;
    std::vector<int> rates;
    if (enc->supported_samplerates)
        for (const int *r = enc->supported_samplerates; *r; ++r)
            rates.push_back(*r);
    const codecs::ContainerRow *container = ContainerOf(w.ext, w.plan.format);
    if (container && !container->sampleRates.empty()) {
        std::vector<int> both;
        for (int r : container->sampleRates)
            if (rates.empty() || std::find(rates.begin(), rates.end(), r) != rates.end())
                both.push_back(r);
        if (both.empty())
            both.assign(container->sampleRates.begin(), container->sampleRates.end());
        rates = both;
    }
    if (!rates.empty()) {
        const int r = Nearest(rates, rate);
        if (r != rate)
            w.Note(std::string(enc->name) + " cannot use " + std::to_string(rate)
                   + " Hz: using " + std::to_string(r) + " Hz");
        rate = r;
    }
    w.plan.sampleRate = rate;
}

// A lossless encoder keeps the source's depth: a source of more than 16 bits is written
// with 24 (the most FLAC and ALAC take here) in the encoder's 32-bit format, any other with
// 16 (ALAC would otherwise write 24 bits of a CD's 16).
void SampleDepthRule(PlanWork &w)
{
    const AVCodec *enc = w.audioEncoder;
    if (!Lossless(enc) || !enc->sample_fmts)
        return;
    const bool deep = w.src.sampleBits > 16;
    const AVSampleFormat want = deep ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat *f = enc->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (av_get_packed_sample_fmt(*f) == want) {
            w.plan.sampleFormat = *f;
            w.plan.sampleBits = deep ? std::min(w.src.sampleBits, 24) : 16;
            return;
        }
}

// The asked channels (else the input's), at most what the encoder lists and the table allows.
void ChannelRule(PlanWork &w)
{
    const AVCodec *enc = w.audioEncoder;
    int channels = w.o.AudioChannels > 0 ? w.o.AudioChannels : w.src.channels;
    // A lossless encoder never mixes up: the asked count is its limit.
    if (Lossless(enc) && w.src.channels > 0 && w.src.channels < channels)
        channels = w.src.channels;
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
            w.Note(std::string(enc->name) + " cannot take " + std::to_string(channels)
                   + " channels: using " + std::to_string(best));
        channels = best;
    }
    const int most = RowOf(enc).maxChannels;
    if (most > 0 && channels > most) {
        w.Note(std::string(enc->name) + " takes at most " + std::to_string(most) + " channels");
        channels = most;
    }
    w.plan.channels = channels;
    // An encoder that lists layouts takes only those: the count's usual layout where it is
    // listed, else the encoder's own (FLAC's six channels are "5.1(side)").
    AVChannelLayout usual {};
    av_channel_layout_default(&usual, channels);
    const AVChannelLayout *own = nullptr;
    for (const AVChannelLayout *l = enc->ch_layouts; l && l->nb_channels; ++l) {
        if (av_channel_layout_compare(l, &usual) == 0) {
            own = nullptr;
            break;
        }
        if (!own && l->nb_channels == channels)
            own = l;
    }
    av_channel_layout_uninit(&usual);
    if (own) {
        char desc[64] = {};
        av_channel_layout_describe(own, desc, sizeof desc);
        w.plan.channelLayout = desc;
    }
    w.plan.sampleFormat = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    SampleDepthRule(w);
}

// The asked bit rate, moved to one the encoder takes; lossless encoders choose their own.
void AudioBitrateRule(PlanWork &w)
{
    const AVCodec *enc = w.audioEncoder;
    const codecs::EncoderRow &row = RowOf(enc);
    int64_t br = w.o.AudioBitrate > 0 ? w.o.AudioBitrate : 0;
    const std::span<const int> table = w.plan.sampleRate >= 32000 ? row.kbps : row.lowRateKbps;
    if (br > 0 && !table.empty()) {
        const int k = Nearest(std::vector<int>(table.begin(), table.end()), static_cast<int>(br / 1000));
        if (k * 1000 != br)
            w.Note(std::string(row.encoder) + " bit rate " + std::to_string(br) + " becomes "
                   + std::to_string(k * 1000));
        br = k * 1000;
    } else if (br > 0 && std::strcmp(enc->name, "libvorbis") == 0) {
        // Vorbis has modes only for about 16 to 240 kbit/s per channel (32 for mono); outside
        // them libvorbis refuses to start.
        const int channels = w.plan.channels;
        const int64_t lo = channels == 1 ? 32000 : int64_t(24000) * channels;
        const int64_t hi = int64_t(240000) * channels;
        const int64_t k = std::clamp(br, lo, hi);
        if (k != br)
            w.Note("vorbis bit rate " + std::to_string(br) + " becomes " + std::to_string(k)
                   + " for " + std::to_string(channels) + " channels");
        br = k;
    }
    w.plan.audioBitrate = br > 0 && Lossless(enc) ? 0 : br;
}

void AudioRules(PlanWork &w)
{
    AudioEncoderRule(w);
    if (!w.audioEncoder)
        return;
    SampleRateRule(w);
    ChannelRule(w);
    AudioBitrateRule(w);
    Plan &plan = w.plan;
    if (w.o.AudioVolumeLevel >= 0 && w.o.AudioVolumeLevel != 256) {
        plan.volume = w.o.AudioVolumeLevel / 256.0;
        plan.volumeSet = true;
    }
    plan.silentAudio = Silence(w);
    if (SilenceAlone(w))
        plan.silenceUs = w.src.durationUs;
    if (plan.silentAudio)
        w.Note("the input has no sound: a silent track of its length is added");
}

// Something is written, and every part of a join carries the streams the output gets (parts
// of merged groups do: the first phase fills in black and silence).
bool StreamsRule(PlanWork &w)
{
    Plan &plan = w.plan;
    if (!plan.video && !plan.audio)
        return w.Fail("Nothing to write: the input has no stream the output takes");
    if (plan.blackVideo)
        w.Note("the input has no picture: black frames of its length are added");
    if (!plan.join)
        return true;
    // What an input of a join lacks is made up only when the options ask for it.
    for (const SourceInfo &in : w.inputs) {
        const bool picture = in.videoStream >= 0 && !in.ignoreVideo;
        const bool noPicture = plan.video && !picture && !w.o.FillBlack;
        const bool noSound = plan.audio && in.audioStream < 0 && !w.o.FillSilence;
        if (noPicture || noSound)
            return w.Fail("Cannot join \"" + in.file + "\": it has no "
                          + (noPicture ? "picture" : "sound") + " and the others have");
    }
    return true;
}

// Fits a sw x sh picture into the W x H frame (square pixels) without distorting it; the
// rest is black bars of even width, as the options builder fits a single file's picture.
Plan::PartFit FitInto(int W, int H, int sw, int sh)
{
    Plan::PartFit f { W, H, 0, 0, 0, 0 };
    if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0)
        return f;
    auto nearest = [](double v) { return static_cast<int>(std::nearbyint(v)); }; // halves to even
    auto bar = [](int d) { return d > 0 ? 2 * ((d / 2) / 2) : 0; };
    const double shape = double(sw) / double(sh);
    if (nearest(W / shape) <= H) { // bars above and below
        const int p = bar(H - nearest(W / shape));
        f.scaleHeight = H - 2 * p;
        f.padTop = f.padBottom = p;
    } else { // bars at the sides
        const int p = bar(W - nearest(H * shape));
        f.scaleWidth = W - 2 * p;
        f.padLeft = f.padRight = p;
    }
    return f;
}

// A join brings every input's picture into the output frame: fitted with bars, or scaled as
// the first one is; an input without picture gets black frames that fill the frame.
void JoinFitRule(PlanWork &w)
{
    Plan &plan = w.plan;
    if (!plan.join || !plan.video || plan.videoCopy)
        return;
    const Plan::PartFit same { plan.scaleWidth, plan.scaleHeight, plan.padLeft,
                               plan.padTop,     plan.padRight,    plan.padBottom };
    if (w.o.FitEachInput) // square pixels, whatever the first input's fit was
        plan.aspect = Num(plan.outWidth) + "/" + Num(plan.outHeight);
    for (const SourceInfo &in : w.inputs) {
        const bool picture = in.videoStream >= 0 && !in.ignoreVideo;
        if (!picture)
            plan.partFits.push_back({ plan.outWidth, plan.outHeight, 0, 0, 0, 0 });
        else if (w.o.FitEachInput)
            plan.partFits.push_back(FitInto(plan.outWidth, plan.outHeight, in.width, in.height));
        else
            plan.partFits.push_back(same);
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
            VideoInfo shown;
            av::DescribeVideo(s, shown);
            info.width = shown.width;
            info.height = shown.height;
            info.rotation = shown.rotation;
            info.mirrored = shown.mirrored;
            info.colorPrimaries = s->codecpar->color_primaries;
            info.colorTransfer = s->codecpar->color_trc;
            info.colorMatrix = s->codecpar->color_space;
            info.hdr = shown.hdr;
            info.frameRate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        }
    }
    int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0 && avcodec_find_decoder(ic->streams[a]->codecpar->codec_id)) {
        const AVStream *s = ic->streams[a];
        info.audioStream = a;
        info.sampleRate = s->codecpar->sample_rate;
        info.channels = s->codecpar->ch_layout.nb_channels;
        info.sampleBits = s->codecpar->bits_per_raw_sample > 0
            ? s->codecpar->bits_per_raw_sample
            : av_get_exact_bits_per_sample(s->codecpar->codec_id);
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
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        info.durationUs = ic->duration;
        info.durationGuessed = ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    }
    return true;
}


bool MakePlan(const std::vector<SourceInfo> &inputs,
              const TOutputOptions &output,
              Plan &plan,
              std::string &error)
{
    plan = Plan {};
    if (inputs.empty()) {
        error = "The task has no input";
        return false;
    }
    PlanWork w(inputs, output, plan, error);
    JoinedSource(w);
    if (!FormatRule(w))
        return false;
    TimeRule(w);
    if (plan.copyStreams)
        return CopyRule(w);
    BlackPictureRule(w);
    if (!VideoRules(w))
        return false;
    AudioRules(w);
    if (!StreamsRule(w))
        return false;
    JoinFitRule(w);
    if (output.MergePart)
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

std::string ChannelLayoutText(const Plan &p)
{
    if (!p.channelLayout.empty())
        return p.channelLayout;
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, p.channels);
    char desc[64] = {};
    av_channel_layout_describe(&layout, desc, sizeof desc);
    av_channel_layout_uninit(&layout);
    return desc;
}

std::string SourcePictureChain(const SourceInfo &in, const Plan &plan)
{
    const av::Orientation o { in.rotation, in.mirrored };
    return av::JoinChains(av::OrientationFilters(o),
                          plan.toneMap && in.hdr ? av::ToneMapFilters(in.colorTransfer,
                                                                      in.colorPrimaries,
                                                                      in.colorMatrix)
                                                 : std::string());
}

std::string VideoFilterChain(const Plan &p, bool forEngine, const Plan::PartFit *fit)
{
    std::vector<std::string> f;
    if (!forEngine && p.toneMap)
        f.push_back(p.toneMapChain);
    AddTrim(f, p, forEngine ? 0 : p.inputSeekUs, false);
    if (p.cropLeft || p.cropTop || p.cropRight || p.cropBottom)
        f.push_back("crop=w=iw-" + std::to_string(p.cropLeft + p.cropRight) + ":h=ih-"
                    + std::to_string(p.cropTop + p.cropBottom) + ":x=" + std::to_string(p.cropLeft)
                    + ":y=" + std::to_string(p.cropTop) + ":exact=1");
    const Plan::PartFit g = fit ? *fit
                                : Plan::PartFit { p.scaleWidth, p.scaleHeight, p.padLeft,
                                                  p.padTop,     p.padRight,    p.padBottom };
    f.push_back("scale=" + std::to_string(g.scaleWidth) + ":" + std::to_string(g.scaleHeight));
    if (g.padLeft || g.padTop || g.padRight || g.padBottom) {
        char color[16];
        std::snprintf(color, sizeof color, "0x%06X", p.padColor);
        f.push_back("pad=" + std::to_string(p.outWidth) + ":" + std::to_string(p.outHeight) + ":"
                    + std::to_string(g.padLeft) + ":" + std::to_string(g.padTop)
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
        f.push_back(std::string("aformat=sample_fmts=") + av_get_sample_fmt_name(p.sampleFormat)
                    + ":sample_rates=" + std::to_string(p.sampleRate)
                    + ":channel_layouts=" + ChannelLayoutText(p));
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
            const std::string desc = ChannelLayoutText(p);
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
        // The encoder's options, for the video stream alone ("-g", "-flags" ... would reach
        // the audio encoder too).
        for (const auto &[name, value] : p.videoEncoderOptions)
            a.insert(a.end(), { "-" + name + ":v", value });
        if (p.videoBitrate > 0)
            a.insert(a.end(), { "-b:v", std::to_string(p.videoBitrate) });
        if (p.videoLevel > 0)
            a.insert(a.end(), { "-level", std::to_string(p.videoLevel) });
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
        if (p.toneMap)
            a.insert(a.end(),
                     { "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
                       "bt709", "-color_range", "tv" });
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
        if (p.sampleBits > 0)
            a.insert(a.end(), { "-sample_fmt", av_get_sample_fmt_name(p.sampleFormat) });
        std::string af = AudioFilterChain(p, false);
        if (!af.empty())
            a.insert(a.end(), { "-af", af });
    }
    a.insert(a.end(), { "-f", p.format->name, "-n", o.OutputFile });
    return a;
}

} // namespace trelvane::conv
