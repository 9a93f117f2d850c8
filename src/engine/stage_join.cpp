// Joining without transcoding: the packets of several inputs copied one after another into one
// output, all on the job's thread (see the map in convert_job.cpp).
#include "transcoder.h"


namespace trelvane::conv::job {

// ---- Joining: packets of several inputs copied one after another ----

JobResult RunJoin(const std::vector<SourceInfo> &inputs,
                  const TOutputOptions &o,
                  const Plan &plan,
                  int fd,
                  RunControl &control,
                  const JobCallbacks &cb,
                  JobReport &report)
{
    LogCounter log;
    CountLogOnThisThread count(&log);
    // The destructor copies the count of library messages into the report whenever RunJoin
    // returns, including on the early failure paths, because `counted` is destroyed last among
    // these locals.
    struct Counted
    {
        JobReport &report;
        LogCounter &log;
        ~Counted() { report.libraryMessages = log.Count(); }
    } counted { report, log };
    Output out;
    int64_t written = 0;
    // A stop keeps what was copied so far, finished off with the trailer.
    auto stopped = [&]() {
        // The output counts as kept only if the header was written, at least one packet went out,
        // the trailer was written and the flush left no I/O error on the output's buffer.
        report.outputKept = false;
        if (out.headerWritten && written > 0 && av_write_trailer(out.ctx) >= 0) {
            avio_flush(out.ctx->pb);
            report.outputKept = out.ctx->pb->error >= 0;
        }
        return JobResult::Stopped;
    };
    auto fail = [&](const std::string &what, int ret) {
        // A failure seen while a stop is requested is reported as a stop, so the copied part may
        // still be kept.
        if (control.StopRequested())
            return stopped();
        report.error = what + (ret < 0 ? ": " + av::ErrorText(ret) : std::string());
        return JobResult::Failed;
    };
    int ret = out.Open(plan, o.OutputFile, fd, control);
    if (ret < 0)
        return fail("Cannot create the output", ret);
    AVIOInterruptCB interrupt { Interrupted, &control };
    // Without JoinInputs only the first input is copied; front() needs `inputs` to hold at least
    // one entry.
    const std::vector<SourceInfo> list
        = o.JoinInputs ? inputs : std::vector<SourceInfo> { inputs.front() };

    AVStream *outVideo = nullptr, *outAudio = nullptr;
    // One last written dts per output stream, slot 0 for video and 1 for audio; INT64_MIN means
    // none yet.
    int64_t lastDts[2] = { INT64_MIN, INT64_MIN };
    int64_t offsetUs = 0, currentUs = 0;
    // Starting a second back makes the first written packet report progress at once, since the
    // threshold is 500 ms.
    auto lastReport = Clock::now() - std::chrono::seconds(1);
    av::PacketPtr pkt(av_packet_alloc());
    if (!pkt)
        return fail("Out of memory", AVERROR(ENOMEM));

    for (size_t n = 0; n < list.size(); ++n) {
        const SourceInfo &src = list[n];
        av::InputPtr in;
        ret = av::OpenInput(src.file, src.options.InputFormat, in, &interrupt);
        if (ret < 0)
            return fail("Cannot read \"" + src.file + "\"", ret);
        AVFormatContext *ic = in.get();
        int vi = plan.video && !src.ignoreVideo
            ? av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
            : -1;
        int ai = plan.audio ? av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
        // The output streams are made from the first input only; the packets of later inputs are
        // mapped onto them.
        if (n == 0) {
            auto make = [&](int index) -> AVStream * {
                if (index < 0)
                    return nullptr;
                AVStream *st = avformat_new_stream(out.ctx, nullptr);
                if (!st || avcodec_parameters_copy(st->codecpar, ic->streams[index]->codecpar) < 0)
                    return nullptr;
                // A copied codec tag is kept unless the output format's tag table maps it to
                // another codec id; zero leaves the choice to the muxer.
                uint32_t tag = st->codecpar->codec_tag;
                if (out.ctx->oformat->codec_tag
                    && av_codec_get_id(out.ctx->oformat->codec_tag, tag) != st->codecpar->codec_id)
                    st->codecpar->codec_tag = 0;
                st->time_base = ic->streams[index]->time_base;
                st->sample_aspect_ratio = ic->streams[index]->sample_aspect_ratio;
                st->avg_frame_rate = ic->streams[index]->avg_frame_rate;
                return st;
            };
            outVideo = make(vi);
            outAudio = make(ai);
            // The job fails only if neither stream came out.
            if (!outVideo && !outAudio)
                return fail("The first input has no stream to copy", 0);
            ret = avformat_write_header(out.ctx, nullptr);
            if (ret < 0)
                return fail("Cannot write the output's header", ret);
            out.headerWritten = true;
        }
        // Inputs after the first must carry the same kind of streams.
        auto same = [](const AVCodecParameters *a, const AVCodecParameters *b) {
            // Streams match on codec id plus size for video, or sample rate and channel count for
            // audio; an input lacking one of the two streams still passes.
            if (a->codec_id != b->codec_id)
                return false;
            if (a->codec_type == AVMEDIA_TYPE_VIDEO)
                return a->width == b->width && a->height == b->height;
            return a->sample_rate == b->sample_rate
                && a->ch_layout.nb_channels == b->ch_layout.nb_channels;
        };
        if (outVideo && vi >= 0 && !same(outVideo->codecpar, ic->streams[vi]->codecpar))
            return fail(
                "Cannot join \"" + src.file + "\": its video differs from the first input's", 0);
        if (outAudio && ai >= 0 && !same(outAudio->codecpar, ic->streams[ai]->codecpar))
            return fail(
                "Cannot join \"" + src.file + "\": its audio differs from the first input's", 0);

        const int64_t startUs = InputStart(ic);
        // If no packet of this input carries a timestamp, endUs stays at offsetUs and the next
        // input's offset moves on by the source's duration instead.
        int64_t endUs = offsetUs;
        for (;;) {
            if (!control.WaitWhilePaused())
                return stopped();
            ret = av_read_frame(ic, pkt.get());
            // EAGAIN is retried; any other error, end of file included, ends this input unless a
            // stop was asked.
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0) {
                if (control.StopRequested())
                    return stopped();
                break;
            }
            AVStream *is = ic->streams[pkt->stream_index];
            AVStream *os = pkt->stream_index == vi ? outVideo
                : pkt->stream_index == ai          ? outAudio
                                                   : nullptr;
            if (!os) {
                av_packet_unref(pkt.get());
                continue;
            }
            const int slot = os == outVideo ? 0 : 1;
            // Each input is shifted so its start lands at offsetUs, e.g. a start of 1,400,000 µs
            // with an offset of 10,000,000 µs in a 1/90000 time base moves every timestamp by
            // 774,000 ticks.
            int64_t shift = av_rescale_q(offsetUs - startUs, AV_TIME_BASE_Q, is->time_base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += shift;
            av_packet_rescale_ts(pkt.get(), is->time_base, os->time_base);
            if (pkt->dts != AV_NOPTS_VALUE) {
                // dts must rise strictly per output stream: with a last dts of 3000, a packet at
                // 2990 is moved by 11 to 3001, and its pts is raised to keep it no earlier than
                // the dts.
                if (lastDts[slot] != INT64_MIN && pkt->dts <= lastDts[slot]) {
                    int64_t fix = lastDts[slot] + 1 - pkt->dts;
                    pkt->dts += fix;
                    if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
                        pkt->pts = pkt->dts;
                }
                lastDts[slot] = pkt->dts;
            }
            int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) {
                // endUs takes the furthest packet end, timestamp plus duration, across both
                // streams; currentUs takes the furthest timestamp for progress.
                int64_t us = ToUs(ts + std::max<int64_t>(0, pkt->duration), os->time_base);
                endUs = std::max(endUs, us);
                currentUs = std::max(currentUs, ToUs(ts, os->time_base));
            }
            pkt->stream_index = os->index;
            // The byte position belongs to the input file, so it is cleared before the packet is
            // written to the output.
            pkt->pos = -1;
            ret = av_interleaved_write_frame(out.ctx, pkt.get());
            av_packet_unref(pkt.get());
            if (ret < 0)
                return fail("Writing the output failed", ret);
            ++written;
            if (cb.progress && Clock::now() - lastReport >= std::chrono::milliseconds(500)) {
                lastReport = Clock::now();
                // Progress is reported at most every 500 ms and is capped at the plan's total when
                // that total is known.
                cb.progress(plan.totalUs > 0 ? std::min(currentUs, plan.totalUs) : currentUs,
                            plan.totalUs);
            }
        }
        // The next input starts where the longest stream of this one ended.
        offsetUs = std::max(endUs, offsetUs + (endUs == offsetUs ? src.durationUs : 0));
    }
    // A stop that comes after the last input still returns Stopped, so the output is finished off
    // through the same trailer path.
    if (control.StopRequested())
        return stopped();
    ret = av_write_trailer(out.ctx);
    if (ret < 0)
        return fail("Cannot finish the output", ret);
    avio_flush(out.ctx->pb);
    // The write errors that the flush does not return show up in the buffer's error field.
    if (out.ctx->pb->error < 0)
        return fail("Writing the output failed", out.ctx->pb->error);
    if (cb.progress)
        cb.progress(plan.totalUs, plan.totalUs);
    return JobResult::Finished;
}

} // namespace trelvane::conv::job
