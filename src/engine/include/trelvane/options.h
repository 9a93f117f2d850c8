// Engine option records, in the vocabulary of FFmpeg's command-line converter.
// A field left at its default ("not set": empty text, -1, no time) is not passed on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trelvane {

struct TInputOptions
{
    std::string InputFile;   // UTF-8 path
    std::string InputFormat; // forced demuxer ("f"), empty: detect from the content
    std::optional<int64_t> InputStartOffset; // microseconds, seek the input before decoding ("ss")
    std::string InputExtraOptions; // name=value lines ended by CR LF, e.g. "vn=1"
};

struct TOutputOptions
{
    std::string OutputFile; // UTF-8 path
    std::string OutputExt;  // ".mp4", "_rv10.rm" ...
    std::string FormatName; // forced muxer ("f"), e.g. "psp"
    std::string AudioCodec; // "acodec"
    int32_t AudioVolumeLevel = -1; // "vol", 256 = unchanged
    int32_t AudioChannels = -1;    // "ac"
    int32_t AudioSampleRate = -1;  // "ar", Hz
    int32_t AudioBitrate = -1;     // "ab", bit/s
    std::string VideoCodec;        // "vcodec"
    std::string VideoPreset;       // "vpre", e.g. "libx264-default"
    bool VideoOff = false;         // "vn"
    std::string FrameRateText;     // "r", decimal text
    std::string FrameSizeText;     // "s", "320x240"
    std::string AspectText;        // "aspect", "16:9" or decimal text
    // FrameSizeText and FrameRateText are limits, not targets: the picture keeps its own shape
    // and orientation and is fitted within the size either way round (a portrait picture
    // within 1080x1920 for "1920x1080"), never enlarged and without bars; a source slower than
    // the frame rate keeps its own rate.
    bool FitWithin = false;
    int32_t PadTop = -1;           // "padtop" ...
    int32_t PadBottom = -1;
    int32_t PadLeft = -1;
    int32_t PadRight = -1;
    uint32_t PadColor = 0;         // "padcolor", 0xRRGGBB
    int32_t VideoBitrate = -1;     // "vb", bit/s
    std::string VideoTag;          // "vtag", four characters
    bool SubtitleOff = false;      // "sn"
    std::optional<int64_t> StartOffset; // microseconds, output-side "ss"
    std::optional<int64_t> RecordTime;  // microseconds, "t"
    int32_t TvNorm = 0;            // 0 automatic, 1 PAL, 2 NTSC
    bool HookOn = false;           // hand every decoded frame to the frame hook
    // Several inputs written one after another into one output: decoded and encoded once
    // (streams copied only when both codecs are "copy"). Each input is brought to the output's
    // size, rate and channels; with FillSilence / FillBlack an input without sound or picture
    // gets silence or black frames of its length; both streams of an input last as long as
    // its longer one, so the next input starts where it ends.
    bool JoinInputs = false;
    // A join: each input's picture is fitted into the output frame with black bars, never
    // stretched (the frame's pixels are square). Without it every input is scaled to the
    // frame as the first one is (a chosen display aspect).
    bool FitEachInput = false;
    // An input without sound gets a silent track as long as its picture, so that outputs
    // joined later keep sound and picture in step.
    bool FillSilence = false;
    // An input without picture gets black frames as long as its sound, at the output's size
    // and rate (the picture-side twin of FillSilence).
    bool FillBlack = false;
    // A part of a merged group, to be joined later: everything is worked out for the codecs
    // named here (sizes, rates, channels), but the part is written losslessly (FFV1 and PCM in
    // NUT, whatever the file's name says), its streams start at 0 and both last as long as its
    // longer one, so that the join encodes every part once and nothing drifts at the joints.
    bool MergePart = false;
    // Margins cut off the source picture before it is scaled, in source pixels (0: none).
    // The engine moves them inward to even edges (trelvane/crop_rule.h).
    int32_t CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    // name=value lines ended by CR LF; "croptop=10" ... lines stand for the crop fields.
    std::string ExtraOptions;
    int32_t UserTag = 0;           // kept with the output, given back on request
};

} // namespace trelvane
