// What the converter knows about the encoders and containers it writes, in one table: the
// engine's plan, the program's option builder, the simultaneous-conversions rule and the
// command line all read it, so a name, a size rule or a rate list is written down once.
//
// Plain data, no FFmpeg: the program reads it without loading the engine library. The engine
// adds what the FFmpeg build itself says (which encoders exist, their pixel formats, their
// own sample-rate and channel lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trelvane::codecs {

struct FrameSize
{
    int width = 0, height = 0;
};

// The MPEG-4 part 2 Simple Profile levels a player checks before it plays a file: the
// picture's macroblocks, the macroblocks a second and the bit rate each level allows.
struct Mpeg4Level
{
    int level;
    int macroblocks; // per frame
    int macroblocksPerSecond;
    int64_t bitrate; // bit/s
};
inline constexpr Mpeg4Level kMpeg4SimpleLevels[] = {
    { 1, 99, 1485, 64000 },        { 2, 396, 5940, 128000 },      { 3, 396, 11880, 384000 },
    { 4, 1200, 36000, 4000000 },   { 5, 1620, 40500, 8000000 },   { 6, 3600, 108000, 12000000 },
};

// Which level rule an encoder's stream announces.
enum class LevelRule { None, Mpeg4Simple };

// A private option the engine gives an encoder (name, value).
struct EncoderOption
{
    const char *name;
    const char *value;
};

inline constexpr FrameSize kH263Sizes[]
    = { { 128, 96 }, { 176, 144 }, { 352, 288 }, { 704, 576 }, { 1408, 1152 } };
inline constexpr int kFlvSampleRates[] = { 44100, 22050, 11025 };
inline constexpr int kMp2Kbps[] = { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 };
inline constexpr int kMp2LowRateKbps[] = { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
inline constexpr int kAc3Kbps[]
    = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640 };
// The old phone codecs (MPEG-1/2 and MPEG-4 part 2, H.263 and its kin) are FFmpeg's own
// encoders, whose defaults choose each macroblock's mode by a quick variance guess and put an
// I-frame every 12 pictures. Measured on camera-like sources (bench/quality_bench.sh):
// - "mbd=rd" (mode decision by rate and distortion) is the option that pays: about 1 dB more
//   at the same bits on MPEG-4, for a few per cent of a conversion's processor time (the
//   decoder and the scaler cost far more than these small encodes).
// - A longer GOP ("g", 10 s at 25 fps) spends the I-frames' bits on the pictures between.
//   MPEG-1 and MPEG-2 keep their short GOPs (12): set-top players expect them.
// - "trellis" and "cmp/subcmp=satd" were measured too: they cost 30-80 % more encoding time
//   and lower SSIM on noisy sources (they smooth the noise away), so they are left out.
// - MPEG-4 part 2 gets 4 motion vectors a macroblock and AC prediction ("+mv4+aic"), both of
//   the Simple Profile; B-frames are not (Advanced Simple), so the stream stays Simple
//   Profile with its level announced, as the phones need. H.263 (baseline, what the 3GP
//   phones decode) and FLV/WMV 8/RealVideo take neither: 4MV there is an H.263 annex phones
//   do not decode, AIC only exists in H.263+.
// - B-frames ("bf=2") lowered MPEG-1's PSNR by 0.5 dB at the same bits on noisy sources:
//   none are used.
inline constexpr EncoderOption kMpeg4Options[]
    = { { "mbd", "rd" }, { "flags", "+mv4+aic" }, { "g", "250" } };
inline constexpr EncoderOption kH263FamilyOptions[] = { { "mbd", "rd" }, { "g", "250" } };
inline constexpr EncoderOption kMpeg12Options[] = { { "mbd", "rd" } };
// XviD decides its macroblocks well by itself; "mbd=rd" there turns on its VHQ search, which
// gave +0.5 dB for 2.3 times the processor time: left out.
inline constexpr EncoderOption kXvidOptions[] = { { "g", "250" } };
inline constexpr EncoderOption kVp9Options[]
    = { { "deadline", "good" }, { "cpu-used", "4" }, { "row-mt", "1" } };
inline constexpr EncoderOption kSvtAv1Options[] = { { "preset", "8" } };
inline constexpr EncoderOption kX265Options[] = { { "x265-params", "log-level=error" } };

// How the engine sets up an encoder's rate control for an asked bit rate.
struct RateControl
{
    // How far the stream may drift from the bit rate ("bt"), in seconds of it. FFmpeg's own
    // encoders default to 4 Mbit whatever the rate: a 384 kbit/s stream may then run 10 s
    // ahead, and short clips come out 20-30 % over their bit rate. One second of it keeps a
    // 10 s clip within a few per cent without costing pictures.
    double toleranceSeconds = 0;
    // The decoder's buffer (VBV) and the rate it fills at, where players have one (0: none).
    // MPEG-4 part 2 takes both from the Simple Profile level it announces.
    int64_t bufferBits = 0;
    int64_t maxRate = 0;
};
inline constexpr RateControl kMpegVideoRate { .toleranceSeconds = 1 };
// MPEG-1: the constrained-parameters stream's 40 KiB buffer (VCD players); MPEG-2: Main
// Profile at Main Level's buffer and DVD's highest rate.
inline constexpr RateControl kMpeg1Rate { .toleranceSeconds = 1, .bufferBits = 327680,
                                          .maxRate = 1856000 };
inline constexpr RateControl kMpeg2Rate { .toleranceSeconds = 1, .bufferBits = 1835008,
                                          .maxRate = 9800000 };

struct EncoderRow
{
    const char *encoder; // the FFmpeg encoder's name
    bool video;
    // Output extensions (space separated, with the dot) whose streams this encoder makes when
    // the options name no encoder.
    const char *defaultFor = "";
    bool threadsItself = false; // spreads one conversion over several cores by itself
    // Picture: the step of its sides, the smallest side, the only sizes it takes.
    int sizeStep = 2;
    int minimumSide = 0;
    std::span<const FrameSize> fixedSizes {};
    LevelRule level = LevelRule::None;
    std::span<const EncoderOption> options {};
    RateControl rate {};
    // Sound: the most channels it takes (0: what the FFmpeg encoder lists), the bit rates it
    // takes in kbit/s (at 32 kHz and above, and below).
    int maxChannels = 0;
    std::span<const int> kbps {};
    std::span<const int> lowRateKbps {};
};

inline constexpr EncoderRow kEncoders[] = {
    // Video
    { .encoder = "libx264", .video = true, .defaultFor = ".mp4 .m4v .mov", .threadsItself = true },
    { .encoder = "libx264rgb", .video = true, .threadsItself = true },
    { .encoder = "libx265", .video = true, .threadsItself = true, .options = kX265Options },
    { .encoder = "libvpx", .video = true, .threadsItself = true },
    { .encoder = "libvpx-vp9", .video = true, .defaultFor = ".webm", .threadsItself = true,
      .options = kVp9Options },
    { .encoder = "libaom-av1", .video = true, .threadsItself = true },
    { .encoder = "libsvtav1", .video = true, .threadsItself = true, .minimumSide = 64,
      .options = kSvtAv1Options },
    { .encoder = "librav1e", .video = true, .threadsItself = true },
    { .encoder = "libopenh264", .video = true, .threadsItself = true },
    { .encoder = "mpeg4", .video = true, .defaultFor = ".3gp .3g2 .avi",
      .level = LevelRule::Mpeg4Simple, .options = kMpeg4Options, .rate = kMpegVideoRate },
    { .encoder = "libxvid", .video = true, .options = kXvidOptions, .rate = kMpegVideoRate },
    { .encoder = "h263", .video = true, .fixedSizes = kH263Sizes, .options = kH263FamilyOptions,
      .rate = kMpegVideoRate },
    { .encoder = "h263p", .video = true, .sizeStep = 4, .options = kH263FamilyOptions,
      .rate = kMpegVideoRate },
    { .encoder = "flv", .video = true, .defaultFor = ".flv", .options = kH263FamilyOptions,
      .rate = kMpegVideoRate },
    { .encoder = "wmv2", .video = true, .defaultFor = ".wmv .asf", .options = kH263FamilyOptions,
      .rate = kMpegVideoRate },
    { .encoder = "mpeg1video", .video = true, .defaultFor = ".mpg .mpeg",
      .options = kMpeg12Options, .rate = kMpeg1Rate },
    { .encoder = "mpeg2video", .video = true, .options = kMpeg12Options, .rate = kMpeg2Rate },
    { .encoder = "rv10", .video = true, .defaultFor = ".rm", .sizeStep = 16,
      .options = kH263FamilyOptions, .rate = kMpegVideoRate },
    { .encoder = "rv20", .video = true, .sizeStep = 4, .options = kH263FamilyOptions,
      .rate = kMpegVideoRate },
    { .encoder = "libtheora", .video = true, .defaultFor = ".ogg" },
    // Audio
    { .encoder = "aac", .video = false, .defaultFor = ".mp4 .m4v .mov .3gp .3g2 .aac .m4a" },
    { .encoder = "libmp3lame", .video = false, .defaultFor = ".avi .flv .mp3", .maxChannels = 2 },
    { .encoder = "wmav2", .video = false, .defaultFor = ".wmv .asf .wma", .maxChannels = 2 },
    { .encoder = "mp2", .video = false, .defaultFor = ".mpg .mpeg .mp2", .maxChannels = 2,
      .kbps = kMp2Kbps, .lowRateKbps = kMp2LowRateKbps },
    { .encoder = "mp2fixed", .video = false, .maxChannels = 2, .kbps = kMp2Kbps,
      .lowRateKbps = kMp2LowRateKbps },
    { .encoder = "ac3", .video = false, .defaultFor = ".rm .ac3", .kbps = kAc3Kbps,
      .lowRateKbps = kAc3Kbps },
    { .encoder = "ac3_fixed", .video = false, .kbps = kAc3Kbps, .lowRateKbps = kAc3Kbps },
    { .encoder = "flac", .video = false, .defaultFor = ".flac" },
    { .encoder = "pcm_s16le", .video = false, .defaultFor = ".wav" },
    { .encoder = "libvorbis", .video = false, .defaultFor = ".ogg" },
    { .encoder = "libopus", .video = false, .defaultFor = ".webm .opus" },
};

// Other names the option records and the profiles use for an encoder. Most name the same
// thing (a codec's name, the profiles' own words): nothing is said. A substitute row names an
// encoder this build lacks or another codec: the engine says what it used instead.
struct AliasRow
{
    const char *name;
    const char *encoder;
    bool substitute = false;
    const char *tag = ""; // the four-character tag the profiles ask for with this name
};

inline constexpr AliasRow kAliases[] = {
    { "libfaac", "aac", true },
    { "faac", "aac", true },
    { "libvo_aacenc", "aac", true },
    { "libfdk_aac", "aac", true },
    { "amr_nb", "aac", true },
    { "libamr_nb", "aac", true },
    { "libopencore_amrnb", "aac", true },
    { "amrnb", "aac", true },
    { "samr", "aac", true },
    { "mp3", "libmp3lame" },
    { "mp2a", "mp2" },
    { "wma7", "wmav2" },
    { "wma", "wmav2" },
    { "vorbis", "libvorbis" },
    { "divx", "mpeg4", false, "DIVX" },
    { "xvid", "libxvid" },
    { "x264", "libx264" },
    { "h264", "libx264" },
    { "wmv3", "wmv2", true },
    { "flv1", "flv" },
    { "theora", "libtheora" },
    { "hevc", "libx265" },
    { "h265", "libx265" },
    { "x265", "libx265" },
    { "vp9", "libvpx-vp9" },
    { "av1", "libsvtav1" },
    { "opus", "libopus" },
};

struct ContainerRow
{
    const char *extension; // what the profiles name (".mp4", ".rm10")
    const char *muxer = ""; // the FFmpeg muxer; empty: guessed from the file name
    const char *fileSuffix = ""; // what the file's name ends with when not the extension
    const char *videoEncoder = ""; // the encoder the extension itself stands for
    bool soundOnly = false; // a picture is written only when an encoder is named
    std::span<const int> sampleRates {}; // the only rates it holds (empty: any)
};

inline constexpr ContainerRow kContainers[] = {
    { ".mp4", "mp4" },
    { ".m4v", "ipod" },
    { ".mov", "mov" },
    { ".3gp", "3gp" },
    { ".3g2", "3g2" },
    { ".avi", "avi" },
    { ".flv", "flv", "", "", false, kFlvSampleRates },
    { ".swf", "swf", "", "", false, kFlvSampleRates },
    { ".wmv", "asf" },
    { ".asf", "asf" },
    { ".wma", "asf", "", "", true },
    { ".mpg", "mpeg" },
    { ".mpeg", "mpeg" },
    { ".rm", "rm" },
    { ".rm10", "rm", "_rv10.rm", "rv10" },
    { ".rm20", "rm", "_rv20.rm", "rv20" },
    { ".mp3", "mp3", "", "", true },
    { ".aac", "adts", "", "", true },
    { ".m4a", "ipod", "", "", true },
    { ".ac3", "ac3", "", "", true },
    { ".flac", "flac", "", "", true },
    { ".mp2", "mp2", "", "", true },
    { ".wav", "wav", "", "", true },
    { ".ogg", "ogg" },
    { ".webm", "webm" },
    { ".opus", "opus", "", "", true },
    { ".mkv", "matroska" },
};

// ASCII lower case, spaces trimmed.
inline std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

inline bool SameName(std::string_view a, std::string_view b)
{
    a = Trimmed(a);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Whether a space-separated list holds the word.
inline bool ListHolds(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (SameName(word, list.substr(0, space)))
            return true;
        if (space == std::string_view::npos)
            break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// The first row whose name field is the name.
template<typename Row, size_t N>
const Row *FindRow(const Row (&rows)[N], const char *Row::*field, std::string_view name)
{
    for (const Row &row : rows)
        if (SameName(name, row.*field))
            return &row;
    return nullptr;
}

inline const AliasRow *FindAlias(std::string_view name)
{
    return FindRow(kAliases, &AliasRow::name, name);
}

// The FFmpeg encoder a name of the records stands for: through an alias row, else the name
// itself (lower case is left to the caller's text).
inline std::string_view EncoderName(std::string_view name)
{
    const AliasRow *a = FindAlias(name);
    return a ? std::string_view(a->encoder) : Trimmed(name);
}

// The row of an FFmpeg encoder, or of a name that stands for one.
inline const EncoderRow *FindEncoder(std::string_view name)
{
    return FindRow(kEncoders, &EncoderRow::encoder, EncoderName(name));
}

// The encoder an extension's streams get when no encoder is named (nullptr: the muxer's own).
inline const EncoderRow *DefaultEncoder(std::string_view extension, bool video)
{
    for (const EncoderRow &e : kEncoders)
        if (e.video == video && ListHolds(e.defaultFor, extension))
            return &e;
    return nullptr;
}

inline const ContainerRow *FindContainer(std::string_view extension)
{
    return FindRow(kContainers, &ContainerRow::extension, extension);
}

// Whether a video encoder spreads one conversion over several cores by itself: the table's
// threaded encoders and the hardware encoders (which work beside the processor anyway).
inline bool ThreadsItself(std::string_view encoder)
{
    if (const EncoderRow *e = FindEncoder(encoder))
        return e->threadsItself;
    for (std::string_view suffix : { "_nvenc", "_vaapi", "_qsv", "_v4l2m2m", "_amf" })
        if (encoder.size() > suffix.size() && encoder.ends_with(suffix))
            return true;
    return false;
}

// Whether a size is one of the encoder's fixed sizes (true when it has none).
inline bool TakesSize(const EncoderRow &e, int width, int height)
{
    if (e.fixedSizes.empty())
        return true;
    for (const FrameSize &s : e.fixedSizes)
        if (s.width == width && s.height == height)
            return true;
    return false;
}

// The lowest MPEG-4 Simple Profile level whose limits hold the picture, its rate and its bit
// rate (0 bit/s: the encoder's default, counted as the least a level allows); the highest
// level when none does.
inline int Mpeg4SimpleLevel(int width, int height, double framesPerSecond, int64_t bitrate)
{
    const int64_t macroblocks = int64_t((width + 15) / 16) * ((height + 15) / 16);
    for (const Mpeg4Level &l : kMpeg4SimpleLevels)
        if (macroblocks <= l.macroblocks && macroblocks * framesPerSecond <= l.macroblocksPerSecond
            && bitrate <= l.bitrate)
            return l.level;
    return kMpeg4SimpleLevels[std::size(kMpeg4SimpleLevels) - 1].level;
}

// The Simple Profile levels' decoder buffers (VBV), in bits, as the levels above list them.
inline int64_t Mpeg4SimpleBufferBits(int level)
{
    switch (level) {
    case 0:
    case 1:
        return 10 * 16384;
    case 2:
    case 3:
        return 40 * 16384;
    case 4:
        return 80 * 16384;
    case 5:
        return 112 * 16384;
    default:
        return 248 * 16384;
    }
}

// The rate control an encoder gets for a bit rate (0 bit/s: the encoder's own, nothing set).
struct RateSettings
{
    int64_t tolerance = 0; // bit, 0: the encoder's default
    int64_t maxRate = 0; // bit/s, 0: none
    int64_t bufferBits = 0; // 0: none
};

inline RateSettings RateFor(const EncoderRow &row, int64_t bitrate, int mpeg4Level)
{
    RateSettings r;
    if (bitrate <= 0)
        return r;
    if (row.rate.toleranceSeconds > 0)
        r.tolerance = static_cast<int64_t>(bitrate * row.rate.toleranceSeconds);
    int64_t maxRate = row.rate.maxRate, buffer = row.rate.bufferBits;
    if (row.level == LevelRule::Mpeg4Simple && mpeg4Level > 0) {
        for (const Mpeg4Level &l : kMpeg4SimpleLevels)
            if (l.level == mpeg4Level)
                maxRate = l.bitrate;
        buffer = Mpeg4SimpleBufferBits(mpeg4Level);
    }
    // A rate past the format's highest gets no buffer of that format: the stream is out of
    // its limits anyway, and the buffer could not hold its pictures.
    if (maxRate > 0 && buffer > 0 && bitrate <= maxRate) {
        r.maxRate = maxRate;
        r.bufferBits = buffer;
    }
    return r;
}

} // namespace trelvane::codecs
