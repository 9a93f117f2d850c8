// Small RAII wrappers and helpers over the FFmpeg C API, shared inside the engine.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "trelvane/bitmap.h"

#include <memory>
#include <string>

namespace trelvane::av {

struct FormatInputDeleter
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsDeleter
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// OpenInput's answer for a name that is not a regular file (a FIFO, device, socket or folder):
// such a file is never opened, as reading it could wait for ever.
constexpr int kErrorNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');

inline std::string ErrorText(int err)
{
    if (err == kErrorNotRegularFile)
        return "not a regular file (a FIFO, device, socket or folder): only regular files are read";
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Opens a local media file for reading: only the "file" protocol is allowed, so a crafted
// name or playlist cannot make the engine reach the network or other protocols.
// Only regular files are opened: anything else gives kErrorNotRegularFile before it is opened.
// Returns 0 or a negative AVERROR; on success the stream information has been read.
int OpenInput(const std::string &path, const std::string &formatName, InputPtr &out,
              AVIOInterruptCB *interrupt = nullptr);

// Opens a decoder for one stream; returns 0 or a negative AVERROR.
// opaque: the decoder context's opaque pointer, set before it opens (its threads copy it).
int OpenDecoder(const AVStream *stream, CodecPtr &out, int threads = 0, void *opaque = nullptr);

// The frame as RGB24 at its own size into out (resized when it differs), with the cached
// scaler context sws; false when the scaler cannot take the frame.
bool FrameToRgb(SwsPtr &sws, const AVFrame *frame, Bitmap &out, int flags = SWS_BICUBIC);

} // namespace trelvane::av
