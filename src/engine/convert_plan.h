// What one engine task will do, worked out from its option records and the probed inputs:
// the container, the encoders that exist in this FFmpeg build, sizes, rates and filters that
// those encoders accept. The job runs this plan; CommandLine prints the same plan.
#pragma once

#include "trelvane/options.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane::conv {

// One input as the task saw it when it was added.
struct SourceInfo
{
    std::string file;
    TInputOptions options;
    bool ignoreVideo = false; // "vn=1" among the input's extra options
    int videoStream = -1; // index of the stream used, -1 none
    int audioStream = -1;
    // The picture as a player shows it: width and height are the displayed size, the coded
    // picture is turned clockwise by `rotation` degrees and then, when `mirrored`, flipped left
    // to right (the stream's display matrix). Crop edges and effect regions are in these
    // displayed pixels.
    int width = 0;
    int height = 0;
    int rotation = 0;
    bool mirrored = false;
    // Colour properties (AVColorPrimaries, AVColorTransferCharacteristic, AVColorSpace).
    int colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    int colorTransfer = AVCOL_TRC_UNSPECIFIED;
    int colorMatrix = AVCOL_SPC_UNSPECIFIED;
    bool hdr = false; // PQ or HLG transfer
    AVRational frameRate { 0, 1 };
    int sampleRate = 0;
    int channels = 0;
    // Bits of each sound sample where the source says (PCM, FLAC, ALAC: 16, 24 ...); 0 for
    // sound made by a lossy encoder, which has no depth of its own.
    int sampleBits = 0;
    int64_t durationUs = 0; // the whole file; 0 when unknown
    bool durationGuessed = false; // worked out from the bit rate: may be far off
};

// Opens the file, picks its streams and closes it again. False with a reason on failure;
// errorCode is an errno value (ENOENT, EACCES, EINVAL).
bool ProbeSource(const std::string &file,
                 const TInputOptions &options,
                 SourceInfo &info,
                 std::string &error,
                 int &errorCode);

struct Plan
{
    const AVOutputFormat *format = nullptr;
    bool copyStreams = false; // join or "copy": packets are copied, nothing is decoded

    // Video
    bool video = false;
    bool videoCopy = false;
    std::string videoEncoder; // FFmpeg encoder name
    int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
    int scaleWidth = 0, scaleHeight = 0; // picture size before the bars
    int padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    uint32_t padColor = 0; // 0xRRGGBB
    int outWidth = 0, outHeight = 0;
    AVRational frameRate { 25, 1 };
    std::string aspect; // setdar argument, empty: keep the picture's own shape
    // An HDR source into an SDR output: the picture is tone-mapped to BT.709 (toneMapChain)
    // before anything else sees it, and the output is tagged BT.709.
    bool toneMap = false;
    std::string toneMapChain;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    int64_t videoBitrate = 0; // 0: the encoder's default
    int videoLevel = 0; // the level the stream announces, 0: the encoder's own
    uint32_t videoTag = 0;
    std::string x264Preset;
    // Options of the video encoder, in order (name, value): its own (speed, log, mode
    // decision) and its context's (GOP, flags, rate control), as the ffmpeg tool names them.
    std::vector<std::pair<std::string, std::string>> videoEncoderOptions;
    bool blackVideo = false; // the input has no picture: the job makes black frames

    // Audio
    bool audio = false;
    bool audioCopy = false;
    bool silentAudio = false; // the input has no sound: the job makes a silent track
    // Length of that silent track when there is no picture for it to follow (a part of a
    // merged group whose output is sound only), microseconds.
    int64_t silenceUs = 0;
    std::string audioEncoder;
    int sampleRate = 0;
    int channels = 0;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int sampleBits = 0; // the depth a lossless encoder writes (bits_per_raw_sample), 0: its own
    // The channel layout written, as FFmpeg names it ("5.1(side)"): the encoder's own layout of
    // that many channels where it lists layouts; empty: FFmpeg's default for the count.
    std::string channelLayout;
    int64_t audioBitrate = 0;
    double volume = 1.0;
    bool volumeSet = false;

    // Time, microseconds
    int64_t inputSeekUs = 0; // seek the (first) input there before reading
    int64_t skipUs = 0; // decoded time before this point is dropped (input seek + output ss)
    int64_t recordUs = -1; // length of the output, -1 all
    int64_t totalUs = 0; // what progress counts towards
    bool totalGuessed = false; // a source's length was worked out from its bit rate

    // A part of a merged group (written losslessly, both streams as long as the longer one)
    // or a join that decodes its inputs one after another into one encoding.
    bool mergePart = false;
    bool join = false;
    // A join: where each input's picture goes in the output frame (by input; an input without
    // picture fills the frame with its black pictures).
    struct PartFit
    {
        int scaleWidth = 0, scaleHeight = 0;
        int padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    };
    std::vector<PartFit> partFits;

    std::vector<std::string> notes; // substitutions and adjustments, for the log
};

// False with a reason when the options cannot be honoured at all.
bool MakePlan(const std::vector<SourceInfo> &inputs,
              const TOutputOptions &output,
              Plan &plan,
              std::string &error);

// The chain that makes one input's decoded pictures the picture the plan works on: turned
// upright as a player shows it, then, when the plan maps HDR to SDR, tone-mapped. Crop, frame
// hook, scale and bars all come after it. Empty: the pictures are used as decoded.
std::string SourcePictureChain(const SourceInfo &input, const Plan &plan);

// The libavfilter chains between the decoder and the encoder (without source and sink).
// Each stream is trimmed to the clip's absolute start and end on the input's clock (not to a
// duration counted from the stream's first frame), so a stream that begins late ends where
// the others end.
// forEngine: the job's whole chain (display aspect and pixel format included), on timestamps
// counted from the input's start; the job has made the pictures upright (SourcePictureChain)
// before they reach it. Otherwise the chain the printed command passes with -vf/-af: its
// timestamps count from the input seek point ("-ss" before "-i"), -aspect, -pix_fmt, -ar and
// -ac stand for the rest, the tool turns the picture by the display matrix itself (as every
// player does) and the tone mapping comes first.
// fit: the geometry of one input of a join instead of the plan's.
std::string VideoFilterChain(const Plan &plan, bool forEngine, const Plan::PartFit *fit = nullptr);
std::string AudioFilterChain(const Plan &plan, bool forEngine);

// The name of the channel layout the plan writes (the plan's own, else the default layout of
// its channel count).
std::string ChannelLayoutText(const Plan &plan);

// The equivalent ffmpeg argument list (without the program name).
std::vector<std::string> CommandLineFor(const std::vector<SourceInfo> &inputs,
                                        const TOutputOptions &output,
                                        const Plan &plan);

// Decimal text as the option records carry it; accepts "." or "," as the separator.
bool ParseDecimal(const std::string &text, double &value);

// Whether an encoder name the option records may carry (an encoder, a codec, or one of the
// profiles' names such as "h264" or "mp2a") leads to an encoder of this build for the media
// type, directly or through a substitute. "copy" counts as known.
bool EncoderKnown(const std::string &name, bool video);

} // namespace trelvane::conv
