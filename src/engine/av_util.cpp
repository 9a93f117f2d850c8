#include "av_util.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::av {

bool FrameToRgb(SwsPtr &sws, const AVFrame *frame, Bitmap &out, int flags)
{
    const int w = frame->width, h = frame->height;
    sws.reset(sws_getCachedContext(sws.release(), w, h, static_cast<AVPixelFormat>(frame->format),
                                   w, h, AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr));
    if (!sws)
        return false;
    if (out.width != w || out.height != h)
        out.resize(w, h);
    uint8_t *dst[4] = { out.pixels.data(), nullptr, nullptr, nullptr };
    int dstStride[4] = { out.stride, 0, 0, 0 };
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    return true;
}

int OpenInput(const std::string &path, const std::string &formatName, InputPtr &out,
              AVIOInterruptCB *interrupt)
{
    out.reset();
    // Checked before FFmpeg opens it: a FIFO would block the open until a writer comes, a
    // device could be read for ever. The non-blocking open makes sure that a name swapped for
    // a FIFO after the stat cannot hang this check either.
    const std::string local = path.rfind("file:", 0) == 0 ? path.substr(5) : path;
    struct stat st {};
    if (stat(local.c_str(), &st) != 0)
        return AVERROR(errno);
    if (!S_ISREG(st.st_mode))
        return kErrorNotRegularFile;
    const int fd = open(local.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return AVERROR(errno);
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular)
        return kErrorNotRegularFile;
    const AVInputFormat *fmt = nullptr;
    if (!formatName.empty()) {
        fmt = av_find_input_format(formatName.c_str());
        if (!fmt)
            return AVERROR_DEMUXER_NOT_FOUND;
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return AVERROR(ENOMEM);
    if (interrupt)
        ctx->interrupt_callback = *interrupt;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // A plain path never names a protocol: "file:" keeps names with a colon local.
    std::string url = path.rfind("file:", 0) == 0 ? path : "file:" + path;
    int ret = avformat_open_input(&ctx, url.c_str(), fmt, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return ret; // ctx was freed by avformat_open_input
    InputPtr holder(ctx);
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0)
        return ret;
    out = std::move(holder);
    return 0;
}

int OpenDecoder(const AVStream *stream, CodecPtr &out, int threads, void *opaque)
{
    out.reset();
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (ret < 0)
        return ret;
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    ctx->opaque = opaque;
    ret = avcodec_open2(ctx.get(), codec, nullptr);
    if (ret < 0)
        return ret;
    out = std::move(ctx);
    return 0;
}

} // namespace trelvane::av
