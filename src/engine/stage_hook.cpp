// The frame hook stage of a transcoding job (see the map in convert_job.cpp). The hook works in
// three steps: the decoded picture as RGB (on the decoding thread), the handler painting it (on
// the hook thread), and the painted picture back as the graph's input (on the filtering
// thread), so that the hook's own thread only paints. Without stage threads all three run in
// one go (ApplyHook).
#include "transcoder.h"

#include "rgb_to_yuv.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace trelvane::conv::job {

int Transcoder::ApplyHook(Stream &s, AVFrame *frame, av::FramePtr &changed)
{
    int ret = HookToRgb(frame, m_hookBitmap);
    if (ret < 0)
        return ret;
    CallHook(s, frame, m_hookBitmap);
    return HookFromRgb(frame, m_hookBitmap, changed);
}

// The frame as RGB24 at its own size, into rgb.
int Transcoder::HookToRgb(const AVFrame *frame, Bitmap &rgb)
{
    return av::FrameToRgb(m_hookToRgb, frame, rgb) ? 0 : AVERROR(EINVAL);
}

void Transcoder::CallHook(const Stream &s, const AVFrame *frame, Bitmap &rgb)
{
    // Frames outside the kept range never reach the output: the hook does not see them.
    const int64_t ptsUs = ToUs(frame->pts, s.tb);
    const bool kept = ptsUs >= m_plan.skipUs - 1000
        && (m_plan.recordUs <= 0 || ptsUs < m_plan.skipUs + m_plan.recordUs);
    if (kept && m_cb.hook)
        m_cb.hook(rgb, ptsUs);
}

// The picture the hook left in rgb as the frame that goes on to the graph.
int Transcoder::HookFromRgb(const AVFrame *frame, Bitmap &rgb, av::FramePtr &changed)
{
    const int w = frame->width, h = frame->height;
    const AVPixelFormat format = HookFormat();
    int ret = HookPicture(w, h, format, changed);
    if (ret < 0)
        return ret;
    // The handler may have replaced the picture: only one that matches the frame is taken,
    // otherwise the frame goes on as it was decoded.
    if (!RgbFits(rgb, w, h) && !av::FrameToRgb(m_hookAgain, frame, rgb))
        return AVERROR(EINVAL);
    changed->pts = frame->pts;
    changed->sample_aspect_ratio = frame->sample_aspect_ratio;
    if (format == AV_PIX_FMT_YUV420P) {
        Rgb24ToYuv420p(rgb.pixels.data(), rgb.stride, w, h, changed->data, changed->linesize);
        // The RGB was made and is taken back with the same matrix, so the source's colour
        // description still holds; the range is the one written here.
        changed->color_primaries = frame->color_primaries;
        changed->color_trc = frame->color_trc;
        changed->colorspace = frame->colorspace;
        changed->color_range = AVCOL_RANGE_MPEG;
    } else {
        av_image_copy_plane(changed->data[0], changed->linesize[0], rgb.pixels.data(), rgb.stride,
                            w * 3, h);
    }
    return 0;
}

bool Transcoder::RgbFits(const Bitmap &rgb, int w, int h)
{
    return rgb.width == w && rgb.height == h && rgb.stride >= w * 3
        && rgb.pixels.size() >= static_cast<size_t>(rgb.stride) * h;
}

Transcoder::RgbPicture Transcoder::TakeRgb()
{
    std::unique_ptr<Bitmap> b;
    {
        std::lock_guard lock(m_rgbPool->mutex);
        if (!m_rgbPool->free.empty()) {
            b = std::move(m_rgbPool->free.back());
            m_rgbPool->free.pop_back();
        }
    }
    if (!b)
        b = std::make_unique<Bitmap>();
    // The stages hold at most a few queues' worth; more than that are not kept.
    return RgbPicture(b.release(), [pool = m_rgbPool](Bitmap *p) {
        std::unique_ptr<Bitmap> back(p);
        std::lock_guard lock(pool->mutex);
        if (pool->free.size() < 3 * kStageQueueFrames)
            pool->free.push_back(std::move(back));
    });
}

int Transcoder::HookPicture(int width, int height, AVPixelFormat format, av::FramePtr &out)
{
    constexpr int kAlign = 32;
    const int size = av_image_get_buffer_size(format, width, height, kAlign);
    if (size < 0)
        return size;
    if (!m_hookPool || m_hookPoolSize != size) {
        // Buffers still out with the graph or the encoder keep the old pool alive until
        // they come back.
        m_hookPool.reset(av_buffer_pool_init(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE,
                                             av_buffer_alloc));
        m_hookPoolSize = size;
        if (!m_hookPool)
            return AVERROR(ENOMEM);
    }
    out.reset(av_frame_alloc());
    if (!out)
        return AVERROR(ENOMEM);
    out->buf[0] = av_buffer_pool_get(m_hookPool.get());
    if (!out->buf[0])
        return AVERROR(ENOMEM);
    out->format = format;
    out->width = width;
    out->height = height;
    const int ret = av_image_fill_arrays(out->data, out->linesize, out->buf[0]->data, format,
                                         width, height, kAlign);
    return ret < 0 ? ret : 0;
}

int Transcoder::Hook(FilterWork &w)
{
    Stream *s = w.stream;
    if (w.kind == FilterKind::Frame && s->type == AVMEDIA_TYPE_VIDEO && !s->done && w.rgb) {
        CallHook(*s, w.frame.get(), *w.rgb);
        // From here on the picture is the RGB one: the decoded pixels go back to the decoder
        // now rather than after the filtering stage, unless the handler left a picture of
        // another size and the frame has to go on as it was decoded.
        if (RgbFits(*w.rgb, w.frame->width, w.frame->height)) {
            av::FramePtr bare(av_frame_alloc());
            if (!bare)
                return AVERROR(ENOMEM);
            bare->format = w.frame->format;
            bare->width = w.frame->width;
            bare->height = w.frame->height;
            int ret = av_frame_copy_props(bare.get(), w.frame.get());
            if (ret < 0)
                return ret;
            w.frame = std::move(bare);
        }
    }
    return Push(m_filter, std::move(w)); // the filtering stage owns the frame now
}

} // namespace trelvane::conv::job
