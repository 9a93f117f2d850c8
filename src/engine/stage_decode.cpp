// Reading and decoding, the first stage of a transcoding job, on the job's thread (see the
// map in convert_job.cpp): packets are read and decoded, each frame gets its time on the
// output's timeline, and goes on to the next stage through ToFilter.
#include "transcoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>

namespace trelvane::conv::job {

std::optional<JobResult> Transcoder::ReadAndDecode(JobReport &report)
{
    int ret = 0;
    for (;;) {
        AVFormatContext *ic = m_in.get();
        while (!AllDone()) {
            if (!m_control.WaitWhilePaused())
                return FinishStopped(report);
            ret = av_read_frame(ic, m_packet.get());
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0) {
                if (m_control.StopRequested())
                    return FinishStopped(report);
                // A read error ends the input early, as the command line does: what was read so
                // far is converted.
                if (ret != AVERROR_EOF) {
                    m_readError = ret;
                    report.readError = ReadErrorText(ret);
                    if (m_cb.log)
                        m_cb.log(report.readError);
                }
                break;
            }
            int idx
                = m_packet->stream_index < int(m_map.size()) ? m_map[m_packet->stream_index] : -1;
            if (idx >= 0 && !m_streams[idx].done) {
                Stream &s = m_streams[idx];
                const ClockRestarts::Step step = m_clock.Follow(s.in, m_packet.get());
                if (step == ClockRestarts::Step::Restart && m_cb.log)
                    m_cb.log("the source's timestamps restart at "
                             + SecondsText(m_clock.LastRestartUs())
                             + " (recordings joined end to end?): the rest follows on from there");
                if (step == ClockRestarts::Step::Jump && m_jumps++ == 0) {
                    m_firstJumpUs = m_offsetUs + m_clock.FirstJumpUs();
                    if (m_cb.log)
                        m_cb.log("the source's timestamps jump at " + SecondsText(m_firstJumpUs)
                                 + " (the file seems damaged): what cannot be believed follows "
                                   "on from there");
                }
                if (s.unseen.Skip(m_packet.get(), s.startTs))
                    ret = 0; // a picture the frame rate drops and no other picture needs
                else
                    ret = s.copy ? CopyPacket(s, m_packet.get()) : Decode(s, m_packet.get());
                if (ret < 0) {
                    av_packet_unref(m_packet.get());
                    return Fail(report, "Converting failed", ret);
                }
            }
            av_packet_unref(m_packet.get());
            Report(false);
        }
        // Drain: decoders, graphs, encoders; the silent track last, to the picture's end.
        for (Stream &s : m_streams) {
            if (s.copy) {
                s.done = true;
                continue;
            }
            if (s.silent || s.blank || s.done || !s.in)
                continue;
            ret = Decode(s, nullptr);
            if (ret < 0)
                return Fail(report, "Converting failed at the end", ret);
        }
        if (!Timeline())
            break;
        // A timeline: both streams of the part end where its longer one ends (the sound with
        // silence, the picture by holding its last frame), and the next part starts there.
        const int64_t endUs = PartEndUs();
        for (Stream &s : m_streams) {
            // A join's input without sound: silence of its length.
            if (s.type == AVMEDIA_TYPE_AUDIO && !s.silent && !s.copy && !s.done
                && (s.dec || (m_plan.join && !s.in))) {
                ret = PadSound(s, av_rescale_q(endUs, AV_TIME_BASE_Q, s.tb));
                if (ret < 0)
                    return Fail(report, "Converting failed at the end", ret);
            }
        }
        // A join's picture: black frames for an input without one; each input's picture
        // ends where the input ends (its last frame held), and the next one is fitted anew.
        for (Stream &s : m_streams) {
            if (!m_plan.join || s.type != AVMEDIA_TYPE_VIDEO || s.copy || s.blank || s.done)
                continue;
            if (!s.in)
                ret = PadPicture(s, m_offsetUs, endUs);
            if (ret >= 0 && m_part + 1 < m_inputs.size())
                ret = ToFilter(&s,
                               nullptr,
                               FilterKind::PartEnd,
                               av_rescale_q(endUs, AV_TIME_BASE_Q, s.tb));
            if (ret < 0)
                return Fail(report, "Converting failed at the end", ret);
        }
        if (m_part + 1 < m_inputs.size()) {
            m_offsetUs = endUs;
            ret = OpenNextPart();
            if (ret < 0)
                return Fail(report, "Cannot read \"" + Source().file + "\"", ret);
            continue;
        }
        for (Stream &s : m_streams) {
            if (s.silent || s.blank || s.copy || s.done)
                continue;
            ret = ToFilter(
                &s, nullptr, FilterKind::Close, av_rescale_q(endUs, AV_TIME_BASE_Q, s.tb));
            if (ret < 0)
                return Fail(report, "Converting failed at the end", ret);
        }
        break;
    }
    return std::nullopt;
}

int Transcoder::OpenStreams()
{
    AVIOInterruptCB cb { Interrupted, &m_control };
    int ret = av::OpenInput(Source().file, Source().options.InputFormat, m_in, &cb);
    if (ret < 0)
        return ret;
    AVFormatContext *ic = m_in.get();
    if (m_plan.inputSeekUs > 0) {
        int64_t ts = InputStart(ic) + m_plan.inputSeekUs;
        ret = avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0);
        if (ret < 0 && m_cb.log)
            m_cb.log("seeking the input failed; decoding from its start: " + av::ErrorText(ret));
    }
    m_map.assign(ic->nb_streams, -1);
    m_clock.Reset(ic);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    auto add = [&](int index, AVMediaType type, bool copy) {
        Stream s;
        s.type = type;
        s.in = ic->streams[index];
        s.in->discard = AVDISCARD_DEFAULT;
        s.copy = copy;
        s.startTs = av_rescale_q(InputStart(ic), AV_TIME_BASE_Q, s.in->time_base);
        s.tb = s.in->time_base;
        // On a timeline sound is counted in samples: its parts follow each other exactly.
        if (Timeline() && type == AVMEDIA_TYPE_AUDIO && s.in->codecpar->sample_rate > 0)
            s.tb = AVRational { 1, s.in->codecpar->sample_rate };
        m_map[index] = static_cast<int>(m_streams.size());
        m_streams.push_back(std::move(s));
    };
    const SourceInfo &src = Source();
    if (m_plan.video && src.videoStream >= 0 && src.videoStream < int(ic->nb_streams))
        add(src.videoStream, AVMEDIA_TYPE_VIDEO, m_plan.videoCopy);
    else if (m_plan.blackVideo) {
        Stream s;
        s.type = AVMEDIA_TYPE_VIDEO;
        s.blank = true;
        m_streams.push_back(std::move(s));
    } else if (m_plan.join && m_plan.video && !m_plan.videoCopy) {
        // The first input of a join lacks what a later one has: the stream starts with a hole.
        Stream s;
        s.type = AVMEDIA_TYPE_VIDEO;
        s.tb = AV_TIME_BASE_Q;
        m_streams.push_back(std::move(s));
    }
    if (m_plan.audio && src.audioStream >= 0 && src.audioStream < int(ic->nb_streams))
        add(src.audioStream, AVMEDIA_TYPE_AUDIO, m_plan.audioCopy);
    else if (m_plan.join && m_plan.audio && !m_plan.audioCopy && !m_plan.silentAudio) {
        Stream s;
        s.type = AVMEDIA_TYPE_AUDIO;
        s.tb = AVRational { 1, std::max(1, m_plan.sampleRate) };
        m_streams.push_back(std::move(s));
    }
    if (m_plan.silentAudio) {
        Stream s;
        s.type = AVMEDIA_TYPE_AUDIO;
        s.silent = true;
        m_streams.push_back(std::move(s));
        // With no picture to follow, the silence lasts as long as the input.
        if (!m_plan.video)
            m_videoEndUs = m_plan.silenceUs;
    }
    if (m_streams.empty())
        return AVERROR_STREAM_NOT_FOUND;
    // Pictures the frame rate drops are not decoded where nothing else needs them: not with the
    // hook (it sees every picture) or a time range (the graph's times are not the stream's).
    const bool plain = !Timeline() && !m_opts.HookOn && m_plan.skipUs <= 0
        && m_plan.recordUs <= 0 && m_plan.inputSeekUs <= 0;
    for (Stream &s : m_streams)
        if (plain && s.type == AVMEDIA_TYPE_VIDEO && !s.copy && s.in)
            s.unseen.Setup(s.in, m_plan.frameRate);

    for (Stream &s : m_streams) {
        if (s.copy)
            continue;
        if (s.silent || s.blank) {
            // m_streams does not grow any more
            (s.silent ? m_silent : m_blank) = &s;
            ret = s.silent ? ConfigureSilenceGraph(s) : ConfigureBlankGraph(s);
            if (ret < 0)
                return ret;
            continue;
        }
        if (!s.in) {
            ret = ConfigureHoleGraph(s);
            if (ret < 0)
                return ret;
            continue;
        }
        ret = av::OpenDecoder(s.in, s.dec, 0, &m_log);
        if (ret < 0)
            return ret;
        // The first graph follows what the stream's header says; the frames may differ (and
        // a damaged header may say nothing): the first frame sets the graph up again then.
        // Only the graph's output, which the encoder is opened for, must be right from here.
        const AVCodecContext *d = s.dec.get();
        GraphInput gi;
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            // The graph takes the pictures upright, as the source's display matrix shows them.
            s.picture.SetChain(SourcePictureChain(src, m_plan));
            const bool swap = src.rotation == 90 || src.rotation == 270;
            const int w = swap ? d->height : d->width, h = swap ? d->width : d->height;
            gi.width = w > 0 ? w : std::max(16, src.width);
            gi.height = h > 0 ? h : std::max(16, src.height);
            gi.format = m_opts.HookOn           ? HookFormat()
                : m_plan.toneMap && src.hdr     ? AV_PIX_FMT_YUV420P
                : d->pix_fmt != AV_PIX_FMT_NONE ? d->pix_fmt
                : s.in->codecpar->format >= 0   ? s.in->codecpar->format
                                                : AV_PIX_FMT_YUV420P;
            AVRational sar = d->sample_aspect_ratio;
            if (swap && sar.num > 0 && sar.den > 0)
                sar = AVRational { sar.den, sar.num };
            gi.part = m_plan.join ? 0 : -1;
            ret = ConfigureVideoGraph(s, gi, sar);
        } else {
            AVChannelLayout layout {};
            if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || d->ch_layout.nb_channels <= 0)
                av_channel_layout_default(&layout, std::max(1, d->ch_layout.nb_channels));
            else
                av_channel_layout_copy(&layout, &d->ch_layout);
            gi.sampleRate = d->sample_rate > 0 ? d->sample_rate : 44100;
            gi.format = d->sample_fmt != AV_SAMPLE_FMT_NONE ? d->sample_fmt : AV_SAMPLE_FMT_FLTP;
            gi.layout = LayoutText(layout);
            ret = ConfigureAudioGraph(s, gi, layout);
            av_channel_layout_uninit(&layout);
        }
        if (ret < 0)
            return ret;
    }
    return 0;
}

void Transcoder::Stamp(Stream &s, AVFrame *frame)
{
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = s.nextTs == AV_NOPTS_VALUE ? s.startTs : s.nextTs;
    if (s.type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0)
        s.nextTs = ts
            + av_rescale_q(
                       frame->nb_samples, AVRational { 1, frame->sample_rate }, s.in->time_base);
    else if (frame->pkt_duration > 0)
        s.nextTs = ts + frame->pkt_duration;
    else
        s.nextTs = ts + 1;
    frame->pts = av_rescale_q(ts - s.startTs, s.in->time_base, s.tb)
        + av_rescale_q(m_offsetUs, AV_TIME_BASE_Q, s.tb);
    m_decodedAny = true;
    if (Timeline() && s.type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
        // Sound follows on without gaps or overlaps: small steps in the source's timestamps
        // would otherwise add up at every joint. Only a real hole (a tenth of a second or
        // more) is kept; the job fills it with silence before the frame goes on.
        const int64_t hole = av_rescale_q(100000, AV_TIME_BASE_Q, s.tb);
        if (frame->pts < s.padNext + hole)
            frame->pts = s.padNext;
    }
}

bool Transcoder::SoundWithinStatedEnd(const Stream &s, AVFrame *frame) const
{
    // The last frame of an encoded sound is padded to the codec's frame size; a container
    // that states the stream's exact length (an MP4 edit list) says where the sound really
    // ends. Lengths guessed from the bit rate are not trusted.
    const AVStream *in = s.in;
    if (!in || in->duration <= 0 || frame->sample_rate <= 0 || !m_in
        || m_in->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE
        || frame->best_effort_timestamp == AV_NOPTS_VALUE)
        return true;
    const int64_t end
        = (in->start_time != AV_NOPTS_VALUE ? in->start_time : s.startTs) + in->duration;
    const int64_t keep = av_rescale_q(
        end - frame->best_effort_timestamp, in->time_base, AVRational { 1, frame->sample_rate });
    if (keep <= 0)
        return false;
    if (keep < frame->nb_samples)
        frame->nb_samples = static_cast<int>(keep);
    return true;
}

int Transcoder::PadSound(Stream &s, int64_t toTs)
{
    const AVCodecContext *d = s.dec.get();
    // Without a decoder yet (a join that starts with an input without sound) the silence has
    // the output's rate and channels.
    const int sampleRate = d ? d->sample_rate : m_plan.sampleRate;
    if (sampleRate <= 0 || toTs <= s.padNext)
        return 0;
    const AVRational rate { 1, sampleRate };
    int64_t left = av_rescale_q(toTs - s.padNext, s.tb, rate);
    while (left > 0) {
        av::FramePtr f(av_frame_alloc());
        if (!f)
            return AVERROR(ENOMEM);
        f->format = d && d->sample_fmt != AV_SAMPLE_FMT_NONE ? d->sample_fmt : AV_SAMPLE_FMT_FLTP;
        f->sample_rate = sampleRate;
        if (!d)
            av_channel_layout_default(&f->ch_layout, std::max(1, m_plan.channels));
        else if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || d->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&f->ch_layout, std::max(1, d->ch_layout.nb_channels));
        else if (int ret = av_channel_layout_copy(&f->ch_layout, &d->ch_layout); ret < 0)
            return ret;
        f->nb_samples = static_cast<int>(std::min<int64_t>(left, 4096));
        int ret = av_frame_get_buffer(f.get(), 0);
        if (ret < 0)
            return ret;
        av_samples_set_silence(f->extended_data,
                               0,
                               f->nb_samples,
                               f->ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(f->format));
        f->pts = s.padNext;
        s.padNext += av_rescale_q(f->nb_samples, rate, s.tb);
        left -= f->nb_samples;
        ret = ToFilter(&s, f.get(), FilterKind::Frame);
        if (ret < 0)
            return ret;
    }
    s.padNext = std::max(s.padNext, toTs);
    return 0;
}

int Transcoder::PadPicture(Stream &s, int64_t fromUs, int64_t toUs)
{
    if (!m_black) {
        av::FramePtr black(av_frame_alloc());
        if (!black)
            return AVERROR(ENOMEM);
        black->format = AV_PIX_FMT_YUV420P;
        black->width = std::max(2, m_plan.outWidth);
        black->height = std::max(2, m_plan.outHeight);
        black->sample_aspect_ratio = AVRational { 1, 1 };
        black->color_range = AVCOL_RANGE_MPEG;
        int ret = av_frame_get_buffer(black.get(), 0);
        if (ret < 0)
            return ret;
        const ptrdiff_t lines[4] = { black->linesize[0], black->linesize[1], black->linesize[2],
                                     black->linesize[3] };
        ret = av_image_fill_black(black->data,
                                  lines,
                                  AV_PIX_FMT_YUV420P,
                                  AVCOL_RANGE_MPEG,
                                  black->width,
                                  black->height);
        if (ret < 0)
            return ret;
        m_black = std::move(black);
    }
    const AVRational frame = av_inv_q(m_plan.frameRate);
    for (int64_t k = 0;; ++k) {
        const int64_t us = fromUs + av_rescale_q(k, frame, AV_TIME_BASE_Q);
        if (us >= toUs)
            return 0;
        av::FramePtr f(av_frame_alloc());
        if (!f)
            return AVERROR(ENOMEM);
        int ret = av_frame_ref(f.get(), m_black.get());
        if (ret < 0)
            return ret;
        f->pts = av_rescale_q(us, AV_TIME_BASE_Q, s.tb);
        ret = ToFilter(&s, f.get(), FilterKind::Frame);
        if (ret < 0)
            return ret;
    }
}

int Transcoder::ConfigureHoleGraph(Stream &s)
{
    if (s.type == AVMEDIA_TYPE_VIDEO) {
        GraphInput gi;
        gi.width = std::max(2, m_plan.outWidth);
        gi.height = std::max(2, m_plan.outHeight);
        gi.format = m_opts.HookOn ? HookFormat() : AV_PIX_FMT_YUV420P;
        gi.part = 0;
        return ConfigureVideoGraph(s, gi, AVRational { 1, 1 });
    }
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, std::max(1, m_plan.channels));
    GraphInput gi;
    gi.sampleRate = std::max(1, m_plan.sampleRate);
    gi.format = AV_SAMPLE_FMT_FLTP;
    gi.layout = LayoutText(layout);
    const int ret = ConfigureAudioGraph(s, gi, layout);
    av_channel_layout_uninit(&layout);
    return ret;
}

int64_t Transcoder::PartEndUs() const
{
    int64_t end = AV_NOPTS_VALUE;
    for (const Stream &s : m_streams) {
        if (s.silent || s.blank || s.copy || !s.in)
            continue;
        int64_t e = AV_NOPTS_VALUE;
        if (s.type == AVMEDIA_TYPE_AUDIO && s.dec)
            e = ToUs(s.padNext, s.tb);
        else if (s.nextTs != AV_NOPTS_VALUE)
            e = ToUs(s.nextTs - s.startTs, s.in->time_base) + m_offsetUs;
        if (e != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || e > end))
            end = e;
    }
    // Nothing decoded: the part counts with the length its file states.
    if (end == AV_NOPTS_VALUE || end <= m_offsetUs)
        end = m_offsetUs + Source().durationUs;
    return end;
}

int Transcoder::OpenNextPart()
{
    ++m_part;
    AVIOInterruptCB cb { Interrupted, &m_control };
    av::InputPtr in;
    int ret = av::OpenInput(Source().file, Source().options.InputFormat, in, &cb);
    if (ret < 0)
        return ret;
    AVFormatContext *ic = in.get();
    std::vector<int> map(ic->nb_streams, -1);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    for (size_t k = 0; k < m_streams.size(); ++k) {
        Stream &s = m_streams[k];
        if (s.silent || s.blank || s.copy)
            continue;
        const int index = s.type == AVMEDIA_TYPE_VIDEO
            ? (Source().ignoreVideo ? -1 : Source().videoStream)
            : Source().audioStream;
        s.in = nullptr;
        s.nextTs = AV_NOPTS_VALUE;
        if (index < 0 || index >= int(ic->nb_streams))
            continue; // the stream has a hole here: the graphs fill it
        s.in = ic->streams[index];
        s.in->discard = AVDISCARD_DEFAULT;
        s.startTs = av_rescale_q(InputStart(ic), AV_TIME_BASE_Q, s.in->time_base);
        // Frames already decoded keep the buffers of the old decoder alive on their own.
        av::CodecPtr dec;
        ret = av::OpenDecoder(s.in, dec, 0);
        if (ret < 0)
            return ret;
        s.dec = std::move(dec);
        if (s.type == AVMEDIA_TYPE_VIDEO)
            s.picture.SetChain(SourcePictureChain(Source(), m_plan));
        map[index] = static_cast<int>(k);
    }
    m_map = std::move(map);
    m_in = std::move(in);
    m_clock.Reset(m_in.get());
    return 0;
}

int Transcoder::Decode(Stream &s, const AVPacket *pkt)
{
    int ret = avcodec_send_packet(s.dec.get(), pkt);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
        // A packet the decoder refuses, whatever the reason, is skipped and counted, as the
        // command line does; the next one may decode again.
        if (pkt) {
            Damaged();
            return 0;
        }
        ret = 0; // draining a decoder that cannot take the end mark: collect what it has
    }
    for (;;) {
        ret = avcodec_receive_frame(s.dec.get(), m_frame.get());
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF || (ret < 0 && !pkt)) {
            if (ret != AVERROR_EOF)
                Damaged();
            if (Timeline())
                return 0; // the job closes the streams where the part ends
            // The stream ends where its last frame ends, not where it starts: the frame-rate
            // filter would otherwise drop that frame (a part of a join one frame short).
            return ToFilter(&s,
                            nullptr,
                            FilterKind::Close,
                            s.nextTs != AV_NOPTS_VALUE ? s.nextTs - s.startTs : AV_NOPTS_VALUE);
        }
        if (ret < 0) {
            // A frame that failed to decode: skipped; the next packet goes on.
            Damaged();
            return 0;
        }
        if (Timeline() && s.type == AVMEDIA_TYPE_AUDIO && !SoundWithinStatedEnd(s, m_frame.get())) {
            av_frame_unref(m_frame.get());
            continue;
        }
        Stamp(s, m_frame.get());
        if (s.type == AVMEDIA_TYPE_VIDEO && s.picture.Active()) {
            ret = s.picture.Apply(m_frame.get());
            if (ret < 0) {
                av_frame_unref(m_frame.get());
                return ret;
            }
        }
        if (Timeline() && s.type == AVMEDIA_TYPE_AUDIO) {
            ret = PadSound(s, m_frame->pts); // a hole before the frame
            if (ret < 0) {
                av_frame_unref(m_frame.get());
                return ret;
            }
            s.padNext = m_frame->pts
                + av_rescale_q(m_frame->nb_samples, AVRational { 1, m_frame->sample_rate }, s.tb);
        }
        ret = ToFilter(&s, m_frame.get(), FilterKind::Frame);
        av_frame_unref(m_frame.get());
        if (ret < 0)
            return ret;
        if (s.done)
            return 0;
    }
}

} // namespace trelvane::conv::job
