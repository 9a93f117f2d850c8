// The filtering stage of a transcoding job, on the filtering thread (see the map in
// convert_job.cpp): the hook's picture back to YUV, the filter graphs (scaling, frame rate,
// resampling, trimming), set up again when the source's frames change, and the made-up tracks
// (silence, black) that follow the others. Filtered frames go on to the encoding stage.
#include "transcoder.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace trelvane::conv::job {

int LinkGraph(AVFilterGraph *graph,
              AVFilterContext *src,
              AVFilterContext *sink,
              const std::string &chain)
{
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    int ret = AVERROR(ENOMEM);
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        ret = avfilter_graph_parse_ptr(
            graph, chain.empty() ? "null" : chain.c_str(), &inputs, &outputs, nullptr);
        if (ret >= 0)
            ret = avfilter_graph_config(graph, nullptr);
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return ret;
}

// The stream's graph source (fed with `args`) and sink, "in" and "out".
static int GraphEnds(Stream &s, const char *source, const char *sink, const char *args)
{
    const int ret = avfilter_graph_create_filter(
        &s.src, avfilter_get_by_name(source), "in", args, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    return avfilter_graph_create_filter(
        &s.sink, avfilter_get_by_name(sink), "out", nullptr, nullptr, s.graph.get());
}

int Transcoder::ConfigureVideoGraph(Stream &s, const GraphInput &gi, AVRational sourceSar)
{
    s.graph.reset(avfilter_graph_alloc());
    s.src = s.sink = nullptr;
    if (!s.graph)
        return AVERROR(ENOMEM);
    if (gi.format < 0 || gi.width <= 0 || gi.height <= 0)
        return AVERROR_INVALIDDATA;
    AVRational sar = sourceSar.num > 0 ? sourceSar : AVRational { 1, 1 };
    char args[256];
    std::snprintf(args,
                  sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  gi.width,
                  gi.height,
                  gi.format,
                  s.tb.num,
                  s.tb.den,
                  sar.num,
                  sar.den);
    int ret = GraphEnds(s, "buffer", "buffersink", args);
    if (ret < 0)
        return ret;
    ret = LinkGraph(s.graph.get(), s.src, s.sink, VideoFilterChain(m_plan, true, FitOf(gi.part)));
    if (ret >= 0)
        s.graphInput = gi;
    return ret;
}

int Transcoder::ConfigureAudioGraph(Stream &s, const GraphInput &gi, const AVChannelLayout &layout)
{
    s.graph.reset(avfilter_graph_alloc());
    s.src = s.sink = nullptr;
    if (!s.graph)
        return AVERROR(ENOMEM);
    if (gi.format < 0 || gi.sampleRate <= 0 || layout.nb_channels <= 0)
        return AVERROR_INVALIDDATA;
    char args[512];
    std::snprintf(args,
                  sizeof args,
                  "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                  s.tb.num,
                  s.tb.den,
                  gi.sampleRate,
                  av_get_sample_fmt_name(static_cast<AVSampleFormat>(gi.format)),
                  LayoutText(layout).c_str());
    int ret = GraphEnds(s, "abuffer", "abuffersink", args);
    if (ret < 0)
        return ret;
    ret = LinkGraph(s.graph.get(), s.src, s.sink, AudioFilterChain(m_plan, true));
    if (ret < 0)
        return ret;
    if (s.frameSize > 0 && !ChunkedSound(s))
        av_buffersink_set_frame_size(s.sink, static_cast<unsigned>(s.frameSize));
    s.graphInput = gi;
    return 0;
}

// Builds the stream's graph again when a decoded frame no longer matches what its source was
// configured for. What the old graph holds back (a few samples, one picture) is dropped, as
// the ffmpeg command line does; the output format stays the same, so the encoder goes on.
int Transcoder::ReconfigureIfChanged(Stream &s, const AVFrame *frame)
{
    GraphInput gi;
    AVChannelLayout layout {};
    if (s.type == AVMEDIA_TYPE_VIDEO) {
        gi.width = frame->width;
        gi.height = frame->height;
        gi.format = m_opts.HookOn ? HookFormat() : frame->format;
        gi.part = m_plan.join ? m_filterPart : -1; // each input of a join has its own fit
    } else {
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        gi.sampleRate = frame->sample_rate;
        gi.format = frame->format;
        gi.layout = LayoutText(layout);
    }
    if (gi == s.graphInput && s.graph) {
        av_channel_layout_uninit(&layout);
        return 0;
    }
    // A graph given out at the end of an input of a join has nothing left to pull.
    const bool nextPart = !s.graph || gi.part != s.graphInput.part;
    int ret = s.graph ? Pull(s) : 0; // what the old graph has ready goes on to the encoder
    if (ret < 0 || s.done) {
        av_channel_layout_uninit(&layout);
        return ret;
    }
    if (m_cb.log && !nextPart && !m_plan.join) { // a join's inputs differ by design
        m_cb.log(std::string("the source's ")
                 + (s.type == AVMEDIA_TYPE_VIDEO
                        ? "picture changes to " + std::to_string(gi.width) + "x"
                              + std::to_string(gi.height)
                        : "sound changes to " + std::to_string(gi.sampleRate) + " Hz "
                              + gi.layout)
                 + " mid-stream: filters set up again");
    }
    ret = s.type == AVMEDIA_TYPE_VIDEO ? ConfigureVideoGraph(s, gi, frame->sample_aspect_ratio)
                                       : ConfigureAudioGraph(s, gi, layout);
    av_channel_layout_uninit(&layout);
    return ret;
}

int Transcoder::ConfigureSilenceGraph(Stream &s)
{
    s.graph.reset(avfilter_graph_alloc());
    if (!s.graph)
        return AVERROR(ENOMEM);
    const std::string desc = ChannelLayoutText(m_plan);
    const std::string args
        = "sample_rate=" + std::to_string(m_plan.sampleRate) + ":channel_layout=" + desc;
    int ret = avfilter_graph_create_filter(
        &s.src, avfilter_get_by_name("anullsrc"), "in", args.c_str(), nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(
        &s.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    const std::string chain = std::string("aformat=sample_fmts=")
        + av_get_sample_fmt_name(m_plan.sampleFormat)
        + ":sample_rates=" + std::to_string(m_plan.sampleRate) + ":channel_layouts=" + desc;
    return LinkGraph(s.graph.get(), s.src, s.sink, chain);
}

int Transcoder::FeedSilence(bool last)
{
    Stream &s = *m_silent;
    if (s.done)
        return 0;
    const int rate = m_plan.sampleRate;
    const int64_t target = av_rescale(m_videoEndUs, rate, AV_TIME_BASE); // in samples
    const bool shortLast = s.enc
        && (s.enc->codec->capabilities
            & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    while (m_silenceSamples < target) {
        int ret = av_buffersink_get_frame(s.sink, m_filtered.get());
        if (ret < 0)
            return ret;
        AVFrame *f = m_filtered.get();
        const int64_t left = target - m_silenceSamples;
        // The last frame is cut to the picture's end where the encoder takes a short frame.
        if (last && shortLast && left < f->nb_samples)
            f->nb_samples = static_cast<int>(left);
        f->pts = m_silenceSamples;
        m_silenceSamples += f->nb_samples;
        ret = Submit(s, f);
        av_frame_unref(f);
        if (ret < 0)
            return ret;
    }
    return last ? EndMadeUp(s) : 0;
}

int Transcoder::EndMadeUp(Stream &s)
{
    s.done = true;
    if (s.encFlushed)
        return 0;
    s.encFlushed = true;
    return Submit(s, nullptr);
}

int Transcoder::ConfigureBlankGraph(Stream &s)
{
    s.graph.reset(avfilter_graph_alloc());
    if (!s.graph)
        return AVERROR(ENOMEM);
    const std::string args = "c=black:s=" + std::to_string(m_plan.outWidth) + "x"
        + std::to_string(m_plan.outHeight) + ":r=" + std::to_string(m_plan.frameRate.num) + "/"
        + std::to_string(m_plan.frameRate.den);
    int ret = avfilter_graph_create_filter(
        &s.src, avfilter_get_by_name("color"), "in", args.c_str(), nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(
        &s.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    std::string chain = std::string("format=") + av_get_pix_fmt_name(m_plan.pixelFormat);
    if (!m_plan.aspect.empty())
        chain += ",setdar=" + m_plan.aspect;
    return LinkGraph(s.graph.get(), s.src, s.sink, chain);
}

int Transcoder::FeedBlack(bool last)
{
    Stream &s = *m_blank;
    if (s.done)
        return 0;
    // Whole frames up to the end of the sound; at the very end one more covers what is left.
    const AVRational rate = m_plan.frameRate;
    const int64_t target = av_rescale_rnd(m_audioEndUs,
                                          rate.num,
                                          int64_t(rate.den) * AV_TIME_BASE,
                                          last ? AV_ROUND_UP : AV_ROUND_DOWN);
    const AVRational tb = av_buffersink_get_time_base(s.sink);
    while (m_blankFrames < target) {
        int ret = av_buffersink_get_frame(s.sink, m_filtered.get());
        if (ret < 0)
            return ret;
        m_filtered->pts = av_rescale_q(m_blankFrames, av_inv_q(rate), tb);
        ++m_blankFrames;
        ret = Submit(s, m_filtered.get());
        av_frame_unref(m_filtered.get());
        if (ret < 0)
            return ret;
    }
    return last ? EndMadeUp(s) : 0;
}

void Transcoder::Preview(const AVFrame *frame)
{
    if (!m_cb.preview || !m_cb.previewWanted || !m_cb.previewWanted())
        return;
    auto now = Clock::now();
    if (now - m_lastPreview < std::chrono::milliseconds(200))
        return;
    m_lastPreview = now;
    Bitmap bmp;
    if (av::FrameToRgb(m_previewSws, frame, bmp, SWS_BILINEAR))
        m_cb.preview(bmp);
}

int Transcoder::Pull(Stream &s, bool partEnd)
{
    for (;;) {
        int ret = av_buffersink_get_frame(s.sink, m_filtered.get());
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF && partEnd) {
            // The next input's first frame sets the graph up again, with that input's fit.
            s.graph.reset();
            s.src = s.sink = nullptr;
            s.graphInput = GraphInput {};
            return 0;
        }
        if (ret == AVERROR_EOF) {
            s.done = true;
            if (!s.encFlushed) {
                s.encFlushed = true;
                ret = FlushSound(s);
                return ret < 0 ? ret : Submit(s, nullptr);
            }
            return 0;
        }
        if (ret < 0)
            return ret;
        AVRational tb = av_buffersink_get_time_base(s.sink);
        if (m_filtered->pts != AV_NOPTS_VALUE) {
            int64_t end = m_filtered->pts
                + (s.type == AVMEDIA_TYPE_AUDIO ? av_rescale_q(
                       m_filtered->nb_samples, AVRational { 1, m_filtered->sample_rate }, tb)
                                                : 0);
            m_currentUs.store(std::max(m_currentUs.load(), av_rescale_q(end, tb, AV_TIME_BASE_Q)));
        }
        if (s.type == AVMEDIA_TYPE_AUDIO && m_filtered->pts != AV_NOPTS_VALUE) {
            // Where the sound ends so far: the black picture follows it.
            const int64_t end = m_filtered->pts
                + av_rescale_q(m_filtered->nb_samples, AVRational { 1, m_filtered->sample_rate }, tb);
            m_audioEndUs = std::max(m_audioEndUs, av_rescale_q(end, tb, AV_TIME_BASE_Q));
        }
        if (s.type == AVMEDIA_TYPE_VIDEO && m_filtered->pts != AV_NOPTS_VALUE) {
            // Where the picture ends so far: the silent track follows it.
            const int64_t end = m_filtered->pts
                + std::max<int64_t>(1, av_rescale_q(1, av_inv_q(m_plan.frameRate), tb));
            m_videoEndUs = std::max(m_videoEndUs, av_rescale_q(end, tb, AV_TIME_BASE_Q));
        }
        // Into the encoder's time base; after a graph was set up again nothing may go back.
        if (m_filtered->pts != AV_NOPTS_VALUE && s.enc) {
            m_filtered->pts = av_rescale_q(m_filtered->pts, tb, s.enc->time_base);
            if (s.nextOutPts != AV_NOPTS_VALUE && m_filtered->pts < s.nextOutPts) {
                if (s.type == AVMEDIA_TYPE_VIDEO) {
                    av_frame_unref(m_filtered.get());
                    continue;
                }
                m_filtered->pts = s.nextOutPts;
            }
            s.nextOutPts = m_filtered->pts
                + (s.type == AVMEDIA_TYPE_AUDIO
                       ? av_rescale_q(m_filtered->nb_samples,
                                      AVRational { 1, m_filtered->sample_rate },
                                      s.enc->time_base)
                       : 1);
        }
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            Preview(m_filtered.get());
            m_filtered->pict_type = AV_PICTURE_TYPE_NONE;
        }
        ret = ChunkedSound(s) ? SubmitSound(s, m_filtered.get()) : Submit(s, m_filtered.get());
        av_frame_unref(m_filtered.get());
        if (ret < 0)
            return ret;
    }
}

int Transcoder::Feed(Stream &s, AVFrame *frame, Bitmap *rgb)
{
    int ret = ReconfigureIfChanged(s, frame);
    if (ret < 0 || s.done) {
        av_frame_unref(frame);
        return ret;
    }

    av::FramePtr changed;
    AVFrame *in = frame;
    if (s.type == AVMEDIA_TYPE_VIDEO && m_opts.HookOn && (rgb || !m_hookStage)) {
        ret = rgb ? HookFromRgb(frame, *rgb, changed) : ApplyHook(s, frame, changed);
        if (ret < 0) {
            av_frame_unref(frame);
            return ret;
        }
        in = changed.get();
    }
    ret = av_buffersrc_add_frame_flags(s.src, in, 0);
    av_frame_unref(frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    ret = Pull(s);
    if (ret >= 0 && m_silent)
        ret = FeedSilence(false);
    if (ret >= 0 && m_blank)
        ret = FeedBlack(false);
    return ret;
}

int Transcoder::Filter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs, Bitmap *rgb)
{
    if (kind == FilterKind::End) {
        // Every decoder is drained: the encoders get their end, the silent track its last part.
        for (Stream &st : m_streams) {
            if (st.copy || st.silent || st.blank || st.encFlushed)
                continue;
            st.encFlushed = true;
            int ret = FlushSound(st);
            if (ret >= 0)
                ret = Submit(st, nullptr);
            if (ret < 0)
                return ret;
        }
        if (m_blank)
            return FeedBlack(true);
        return m_silent ? FeedSilence(true) : 0;
    }
    if (s->done) { // a trim or the frame rate ended the graph: what comes after is dropped
        if (frame)
            av_frame_unref(frame);
        return 0;
    }
    if (kind == FilterKind::Frame)
        return Feed(*s, frame, rgb);
    if (!s->graph) { // given out at an input's end, and nothing came after it
        if (kind == FilterKind::PartEnd)
            return 0;
        s->done = true;
        if (s->encFlushed)
            return 0;
        s->encFlushed = true;
        const int ret = FlushSound(*s);
        return ret < 0 ? ret : Submit(*s, nullptr);
    }
    if (kind == FilterKind::PartEnd) {
        const int ret = av_buffersrc_close(s->src, closeTs, 0);
        if (ret < 0 && ret != AVERROR_EOF)
            return ret;
        return Pull(*s, true);
    }
    int ret = closeTs != AV_NOPTS_VALUE ? av_buffersrc_close(s->src, closeTs, 0)
                                        : av_buffersrc_add_frame_flags(s->src, nullptr, 0);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    return Pull(*s);
}

} // namespace trelvane::conv::job
