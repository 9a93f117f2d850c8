// The encoding stage of a transcoding job, on the encoding thread (see the map in
// convert_job.cpp): encoders and the muxer, written through the task's file descriptor. Copied
// packets are muxed here too, on the job's thread (a job with a copied stream has no threads).
#include "transcoder.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
}

namespace trelvane::conv::job {

int Transcoder::OpenEncoder(Stream &s)
{
    AVFormatContext *oc = m_out.ctx;
    s.out = avformat_new_stream(oc, nullptr);
    if (!s.out)
        return AVERROR(ENOMEM);
    if (s.copy) {
        int ret = avcodec_parameters_copy(s.out->codecpar, s.in->codecpar);
        if (ret < 0)
            return ret;
        uint32_t tag = s.out->codecpar->codec_tag;
        if (oc->oformat->codec_tag
            && av_codec_get_id(oc->oformat->codec_tag, tag) != s.out->codecpar->codec_id)
            s.out->codecpar->codec_tag = 0;
        s.out->time_base = s.in->time_base;
        return 0;
    }
    const bool video = s.type == AVMEDIA_TYPE_VIDEO;
    const AVCodec *codec
        = avcodec_find_encoder_by_name((video ? m_plan.videoEncoder : m_plan.audioEncoder).c_str());
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    s.enc.reset(avcodec_alloc_context3(codec));
    if (!s.enc)
        return AVERROR(ENOMEM);
    AVCodecContext *e = s.enc.get();
    if (video) {
        e->width = av_buffersink_get_w(s.sink);
        e->height = av_buffersink_get_h(s.sink);
        e->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(s.sink));
        e->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(s.sink);
        e->time_base = av_buffersink_get_time_base(s.sink);
        e->framerate = m_plan.frameRate;
        if (m_plan.videoBitrate > 0)
            e->bit_rate = m_plan.videoBitrate;
        if (m_plan.videoTag)
            e->codec_tag = m_plan.videoTag;
        if (m_plan.videoLevel > 0)
            e->level = m_plan.videoLevel;
        if (!m_plan.x264Preset.empty())
            av_opt_set(e->priv_data, "preset", m_plan.x264Preset.c_str(), 0);
        // The encoder's own options and its context's ("g", "flags", "bt" ...), as the
        // printed command gives them.
        for (const auto &[name, value] : m_plan.videoEncoderOptions) {
            const int ret = av_opt_set(e, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
            if (ret < 0)
                return ret;
        }
        if (m_plan.toneMap) { // the HDR picture was mapped to SDR BT.709
            e->color_primaries = AVCOL_PRI_BT709;
            e->color_trc = AVCOL_TRC_BT709;
            e->colorspace = AVCOL_SPC_BT709;
            e->color_range = AVCOL_RANGE_MPEG;
        }
        if (codec->id == AV_CODEC_ID_FFV1)
            e->level = 3; // slices, so that it can use several threads
        e->thread_count = 0;
    } else {
        e->sample_rate = av_buffersink_get_sample_rate(s.sink);
        e->sample_fmt = static_cast<AVSampleFormat>(av_buffersink_get_format(s.sink));
        int ret = av_buffersink_get_ch_layout(s.sink, &e->ch_layout);
        if (ret < 0)
            return ret;
        e->time_base = AVRational { 1, e->sample_rate };
        if (m_plan.audioBitrate > 0)
            e->bit_rate = m_plan.audioBitrate;
        if (m_plan.sampleBits > 0)
            e->bits_per_raw_sample = m_plan.sampleBits;
        e->thread_count = 0;
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(e, codec, nullptr);
    if (ret < 0)
        return ret;
    if (!video && e->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        s.frameSize = e->frame_size;
        if (!ChunkedSound(s))
            av_buffersink_set_frame_size(s.sink, static_cast<unsigned>(e->frame_size));
    }
    ret = avcodec_parameters_from_context(s.out->codecpar, e);
    if (ret < 0)
        return ret;
    s.out->time_base = e->time_base;
    if (video) {
        s.out->avg_frame_rate = m_plan.frameRate;
        s.out->sample_aspect_ratio = e->sample_aspect_ratio;
    }
    return 0;
}

int Transcoder::Encode(Stream &s, AVFrame *frame)
{
    int ret = avcodec_send_frame(s.enc.get(), frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    for (;;) {
        ret = avcodec_receive_packet(s.enc.get(), m_encPacket.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        av_packet_rescale_ts(m_encPacket.get(), s.enc->time_base, s.out->time_base);
        m_encPacket->stream_index = s.out->index;
        // A packet without data (the FLAC encoder's final header update after no samples at
        // all) converts nothing.
        if (m_encPacket->size > 0) {
            ++m_packetsWritten;
            ++s.packets;
        }
        m_outputBytes += m_encPacket->size;
        ret = av_interleaved_write_frame(m_out.ctx, m_encPacket.get());
        if (ret < 0)
            return ret;
        // Only timestamps that jump make an output this large (a picture repeated for hours,
        // hours of silence): the job ends before it fills the disk.
        if (m_outputBound > 0 && m_outputBytes > m_outputBound) {
            m_tooLarge.store(true);
            return AVERROR(EFBIG);
        }
        // A failed write (disk full, file too large) sticks to the output: end now rather
        // than convert the rest for nothing.
        if (m_out.ctx->pb->error < 0)
            return m_out.ctx->pb->error;
    }
}

int Transcoder::SubmitSound(Stream &s, AVFrame *frame)
{
    AVCodecContext *e = s.enc.get();
    if (!s.fifo) {
        s.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, s.frameSize));
        if (!s.fifo)
            return AVERROR(ENOMEM);
    }
    if (av_audio_fifo_size(s.fifo.get()) == 0 && frame->pts != AV_NOPTS_VALUE)
        s.fifoPts = frame->pts;
    int ret = av_audio_fifo_write(s.fifo.get(),
                                  reinterpret_cast<void **>(frame->extended_data),
                                  frame->nb_samples);
    if (ret < 0)
        return ret;
    while (av_audio_fifo_size(s.fifo.get()) >= s.frameSize)
        if ((ret = TakeSound(s, s.frameSize)) < 0)
            return ret;
    return 0;
}

int Transcoder::TakeSound(Stream &s, int samples)
{
    AVCodecContext *e = s.enc.get();
    av::FramePtr f(av_frame_alloc());
    if (!f)
        return AVERROR(ENOMEM);
    f->nb_samples = samples;
    f->format = e->sample_fmt;
    f->sample_rate = e->sample_rate;
    int ret = av_channel_layout_copy(&f->ch_layout, &e->ch_layout);
    if (ret >= 0)
        ret = av_frame_get_buffer(f.get(), 0);
    if (ret < 0)
        return ret;
    ret = av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void **>(f->extended_data), samples);
    if (ret < 0)
        return ret;
    f->pts = s.fifoPts;
    s.fifoPts += samples; // the encoder's time base is 1 / sample rate
    return Submit(s, f.get());
}

int Transcoder::FlushSound(Stream &s)
{
    if (!ChunkedSound(s) || !s.fifo || av_audio_fifo_size(s.fifo.get()) == 0)
        return 0;
    return TakeSound(s, av_audio_fifo_size(s.fifo.get()));
}

int Transcoder::Submit(Stream &s, AVFrame *frame)
{
    if (!m_encoder.joinable())
        return Encode(s, frame);
    EncodeWork work { &s, nullptr, false };
    if (frame) {
        work.frame.reset(av_frame_alloc());
        if (!work.frame)
            return AVERROR(ENOMEM);
        av_frame_move_ref(work.frame.get(), frame);
    }
    if (m_encodeQueue.Push(std::move(work)))
        return 0;
    // The encoding thread failed (and closed its queue) or was stopped.
    const int err = m_encodeError.load();
    return err < 0 ? err : AVERROR_EXIT;
}

void Transcoder::EncodeLoop()
{
    CountLogOnThisThread count(&m_log);
    for (;;) {
        std::optional<EncodeWork> w = m_encodeQueue.Pop();
        if (!w || w->end)
            return; // closed (stop) or the end
        const int ret = Encode(*w->stream, w->frame.get());
        if (ret < 0) {
            // What is queued is dropped; the next hand-over learns of the error.
            m_encodeError.store(ret);
            m_encodeQueue.Close();
            return;
        }
    }
}

int Transcoder::FinishEncoding()
{
    if (!m_encoder.joinable())
        return 0;
    m_encodeQueue.Push(EncodeWork { nullptr, nullptr, true }); // fails once it has failed
    m_encoder.join();
    return m_encodeError.load();
}

// Ends the encoding thread at once (stop or failure) and drops what it had not taken yet.
void Transcoder::StopEncoding()
{
    if (m_encoder.joinable()) {
        m_encodeQueue.Close();
        m_encoder.join();
    }
}

int Transcoder::CopyPacket(Stream &s, AVPacket *pkt)
{
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        int64_t us = ToUs(ts - s.startTs, s.in->time_base);
        if (us < m_plan.skipUs)
            return 0;
        if (m_plan.recordUs > 0 && us >= m_plan.skipUs + m_plan.recordUs) {
            s.done = true;
            return 0;
        }
        m_currentUs.store(std::max(m_currentUs.load(), us - m_plan.skipUs));
    }
    int64_t shift = s.startTs + av_rescale_q(m_plan.skipUs, AV_TIME_BASE_Q, s.in->time_base);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= shift;
    av_packet_rescale_ts(pkt, s.in->time_base, s.out->time_base);
    pkt->stream_index = s.out->index;
    pkt->pos = -1;
    ++m_packetsWritten;
    ++s.packets;
    int ret = av_interleaved_write_frame(m_out.ctx, pkt);
    return ret < 0 ? ret : m_out.ctx->pb->error < 0 ? m_out.ctx->pb->error : 0;
}

// A stop keeps what has been converted: no more input is read, the encoders hand over the
// frames they already have, and the trailer (index, moov atom) is written so the partial file
// plays. The pictures an encoder holds back (H.264's look-ahead, over a second) are part of
// what was converted: dropping them would end the picture well before the sound, so every stop
// waits for them. An output that has not got
// every stream yet (nothing written, or an encoder still filling its look-ahead) is not kept.

} // namespace trelvane::conv::job
