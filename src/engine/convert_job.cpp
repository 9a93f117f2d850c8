// One engine task, start to end. A newcomer starts reading here.
//
// A task either copies packets (a join of inputs whose streams are copied: RunJoin in
// stage_join.cpp, all on the job's thread) or transcodes with a Transcoder, whose work is cut
// into stages, each in a file of its own, each on a thread of its own, joined by bounded queues
// (StageQueue, stage_queue.h) that hold owned frames:
//
//   job's thread         stage_decode.cpp   read packets, decode, stamp each frame's time on the
//                                           output's timeline (parts of a join or merge follow
//                                           each other), turn the picture upright by the
//                                           display matrix and map HDR to SDR
//                                           (source_picture.cpp), make the hook's RGB picture
//        |  m_hook.queue (4 frames), only when the frame hook is on
//   hook thread          stage_hook.cpp     the frame hook paints the RGB picture
//        |  m_filter.queue (4 frames)
//   filtering thread     stage_filter.cpp   the hook's picture back to YUV, the filter graphs
//                                           (scale, frame rate, resample), rebuilt when the
//                                           source changes; silent and black tracks made up
//        |  m_encodeQueue (8 frames)
//   encoding thread      stage_encode.cpp   encoders and the muxer, through the task's file
//                                           descriptor
//
// This file starts and ends the threads (Transcoder::Run), hands frames from one stage to the
// next, and keeps what a stop or a failure leaves. Every stream's frames pass each stage in
// order, one at a time, so the hook sees the pictures in order on one thread. A stage that
// fails or ends on a stop closes its queue, which wakes and ends the stage before it; the job's
// thread then joins them all. With a copied stream (one stream copied, the other transcoded)
// there are no threads: every stage runs in turn on the job's thread, so that one thread writes
// all packets. Shared declarations: transcoder.h.
#include "convert_job.h"

#include "transcoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>

namespace trelvane::conv::job {

void Transcoder::Report(bool force)
{
    if (!m_cb.progress)
        return;
    auto now = Clock::now();
    if (!force && now - m_lastReport < std::chrono::milliseconds(500))
        return;
    m_lastReport = now;
    int64_t cur = m_currentUs.load();
    if (m_plan.totalUs > 0)
        cur = std::min(cur, m_plan.totalUs);
    m_cb.progress(cur, m_plan.totalUs);
}

int Transcoder::ToFilter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs)
{
    if (!m_stages) {
        m_filterPart = int(m_part);
        return Filter(s, frame, kind, closeTs);
    }
    FilterWork work { s, nullptr, kind, closeTs, nullptr, int(m_part) };
    if (frame) {
        if (m_hookStage && kind == FilterKind::Frame && s->type == AVMEDIA_TYPE_VIDEO) {
            work.rgb = TakeRgb();
            int ret = HookToRgb(frame, *work.rgb);
            if (ret < 0)
                return ret;
        }
        work.frame.reset(av_frame_alloc());
        if (!work.frame)
            return AVERROR(ENOMEM);
        av_frame_move_ref(work.frame.get(), frame);
    }
    return Push(m_hookStage ? m_hook : m_filter, std::move(work));
}

// A slow stage (a heavy frame hook) holds the stages before it back here. The stage closes its
// queue when it fails or ends on a stop, which ends the wait; the work is dropped then.
int Transcoder::Push(Stage &stage, FilterWork work)
{
    if (m_control.StopRequested())
        return stage.error.load() < 0 ? stage.error.load() : AVERROR_EXIT;
    if (stage.queue.Push(std::move(work)))
        return 0;
    const int err = stage.error.load();
    return err < 0 ? err : AVERROR_EXIT;
}

void Transcoder::StageLoop(Stage &stage)
{
    CountLogOnThisThread count(&m_log);
    for (;;) {
        std::optional<FilterWork> w = stage.queue.Pop();
        if (!w)
            return; // closed: the job stops the stages
        // A pause holds the hook and the graphs too; a stop leaves the rest to the job's thread.
        if (!m_control.WaitWhilePaused()) {
            stage.abandoned.store(true);
            stage.queue.Close();
            return;
        }
        const bool end = w->kind == FilterKind::End;
        if (&stage == &m_filter)
            m_filterPart = w->part;
        const int ret = &stage == &m_hook
            ? Hook(*w)
            : Filter(w->stream, w->frame.get(), w->kind, w->closeTs, w->rgb.get());
        if (ret < 0) {
            stage.error.store(ret);
            stage.queue.Close(); // what was queued is dropped; the producer learns of the error
            return;
        }
        if (end)
            return;
    }
}

// All input is decoded: the stages finish their queues and the streams' ends.
int Transcoder::FinishFiltering()
{
    if (!m_stages)
        return Filter(nullptr, nullptr, FilterKind::End, AV_NOPTS_VALUE);
    int ret = ToFilter(nullptr, nullptr, FilterKind::End);
    if (ret < 0) {
        StopFiltering();
        return ret;
    }
    if (m_hookStage) {
        m_hook.thread.join();
        if (m_hook.error.load() < 0 || m_hook.abandoned.load()) {
            StopStage(m_filter); // it never gets the end
            return m_hook.error.load();
        }
    }
    m_filter.thread.join();
    return m_filter.error.load();
}

// Ends the stages at once (stop or failure) and drops what they had not taken yet; the hook
// first, as it hands pictures to the filtering stage.
void Transcoder::StopFiltering()
{
    StopStage(m_hook);
    StopStage(m_filter);
}

void Transcoder::StopStage(Stage &stage)
{
    if (!stage.thread.joinable())
        return;
    stage.queue.Close();
    stage.thread.join();
}

JobResult Transcoder::FinishStopped(JobReport &report)
{
    report.damagedFrames = m_damaged;
    report.outputKept = false;
    StopFiltering(); // decoded pictures it had not taken yet are dropped
    if (m_out.headerWritten) {
        for (Stream &s : m_streams) {
            if (s.copy || s.encFlushed || !s.enc)
                continue;
            s.encFlushed = true;
            if (Submit(s, nullptr) < 0)
                break;
        }
        FinishEncoding();
    }
    StopEncoding();
    if (!m_out.headerWritten || m_packetsWritten == 0)
        return JobResult::Stopped;
    for (const Stream &s : m_streams)
        if (s.packets == 0)
            return JobResult::Stopped;
    if (av_write_trailer(m_out.ctx) < 0)
        return JobResult::Stopped;
    avio_flush(m_out.ctx->pb);
    report.outputKept = m_out.ctx->pb->error >= 0;
    report.outputUs = std::max(m_currentUs.load(), m_videoEndUs);
    return JobResult::Stopped;
}

// Why an output lacks a stream it should have; empty when every stream got packets.
std::string Transcoder::MissingStreamText() const
{
    const bool ranged = m_plan.skipUs > 0 || m_plan.recordUs > 0;
    const std::string where = ranged ? " in the asked time range" : "";
    auto why = [&](const char *what) {
        if (!m_decodedAny && m_damaged > 0)
            return std::string("none of the source's ") + what
                + " could be decoded (" + std::to_string(m_damaged) + " damaged frames skipped)";
        return std::string("the source has no ") + what + " that could be converted" + where;
    };
    if (m_packetsWritten == 0)
        return "Nothing was converted: " + why("frames");
    for (const Stream &s : m_streams) {
        if (s.packets > 0)
            continue;
        return s.type == AVMEDIA_TYPE_VIDEO ? "The output has no picture: " + why("pictures")
                                            : "The output has no sound: " + why("sound");
    }
    return {};
}

// Many times what the output's streams may take over the length the sources announce: 16
// times their bit rate, never more than twice their pictures and sound uncompressed (what an
// encoder without a bit rate, a lossless one, comes close to), and 32 MiB for headers and
// short files. No encoder makes that much of a right source; a length guessed from the bit
// rate counts twice. Copied streams count with the size of the inputs. 0 (no bound) when the
// sources announce no length.
int64_t Transcoder::OutputBound() const
{
    if (m_plan.totalUs <= 0)
        return 0;
    double bytesPerSecond = 0;
    int64_t copied = 0;
    for (const Stream &s : m_streams) {
        if (s.copy) {
            for (const SourceInfo &in : m_inputs) {
                struct stat st
                {
                };
                if (::stat(in.file.c_str(), &st) == 0)
                    copied += st.st_size;
            }
            continue;
        }
        const AVCodecContext *e = s.enc.get();
        if (!e)
            continue;
        double raw = 0;
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            const int picture = av_image_get_buffer_size(e->pix_fmt, e->width, e->height, 1);
            const double rate = m_plan.frameRate.num > 0 && m_plan.frameRate.den > 0
                ? av_q2d(m_plan.frameRate)
                : 25.0;
            raw = std::max(picture, e->width * e->height * 3) * rate;
        } else {
            raw = double(e->sample_rate) * std::max(1, e->ch_layout.nb_channels)
                * std::max(4, av_get_bytes_per_sample(e->sample_fmt));
        }
        bytesPerSecond += e->bit_rate > 0 ? std::min(2 * raw, 16 * double(e->bit_rate) / 8)
                                          : 2 * raw;
    }
    const double seconds = double(m_plan.totalUs) / 1e6 * (m_plan.totalGuessed ? 2 : 1);
    const double bound = 32.0 * 1024 * 1024 + 2 * double(copied) + bytesPerSecond * seconds;
    return bound >= 9e18 ? 0 : int64_t(bound);
}

std::string Transcoder::TooLargeText() const
{
    return "The output was stopped at " + std::to_string(m_outputBytes.load() / (1024 * 1024))
        + " MB: more than any right conversion of the source's " + SecondsText(m_plan.totalUs)
        + " could make (its timestamps seem damaged)";
}

JobResult Transcoder::Run(int fd, JobReport &report)
{
    CountLogOnThisThread count(&m_log);
    if (!m_frame || !m_filtered || !m_packet || !m_encPacket)
        return Fail(report, "Out of memory", AVERROR(ENOMEM));
    int ret = OpenStreams();
    if (ret < 0)
        return Fail(report, "Cannot read \"" + Source().file + "\"", ret);
    ret = m_out.Open(m_plan, m_opts.OutputFile, fd, m_control);
    if (ret < 0)
        return Fail(report, "Cannot create the output", ret);
    for (Stream &s : m_streams) {
        ret = OpenEncoder(s);
        if (ret < 0)
            return Fail(report,
                        std::string("Cannot open the ")
                            + (s.type == AVMEDIA_TYPE_VIDEO
                                   ? "video encoder \"" + m_plan.videoEncoder
                                   : "audio encoder \"" + m_plan.audioEncoder)
                            + "\"",
                        ret);
    }
    ret = avformat_write_header(m_out.ctx, nullptr);
    if (ret < 0)
        return Fail(report, "Cannot write the output's header", ret);
    m_out.headerWritten = true;
    m_outputBound = OutputBound();
    Report(true);
    bool copies = false;
    for (const Stream &s : m_streams)
        copies = copies || s.copy;
    if (!copies) { // copied packets are written by this thread: keep all muxing on one
        m_stages = true;
        m_encoder = std::thread([this] { EncodeLoop(); });
        m_filter.thread = std::thread([this] { StageLoop(m_filter); });
        bool video = false;
        for (const Stream &s : m_streams)
            video = video || s.type == AVMEDIA_TYPE_VIDEO;
        if (m_opts.HookOn && video) {
            m_hookStage = true;
            m_hook.thread = std::thread([this] { StageLoop(m_hook); });
        }
    }

    const std::optional<JobResult> ended = ReadAndDecode(report);
    if (ended)
        return *ended;
    ret = FinishFiltering();
    // A stop while the filtering stage still had pictures: the output lacks them.
    if (m_hook.abandoned.load() || m_filter.abandoned.load())
        return FinishStopped(report);
    if (ret < 0)
        return Fail(report, "Converting failed at the end", ret);
    ret = FinishEncoding();
    if (ret < 0)
        return Fail(report, "Encoding failed", ret);
    // A stop that came during the drain found all input read: the output is complete.
    report.damagedFrames = m_damaged;
    report.timestampJumps = m_jumps;
    report.jumpAtUs = m_firstJumpUs;
    // An output without a stream it should have is no success (a start offset past the end,
    // a stream that starts after the clip, a source whose frames are all damaged).
    if (const std::string missing = MissingStreamText(); !missing.empty()) {
        if (m_packetsWritten == 0 && m_readError < 0 && !m_decodedAny)
            return Fail(report,
                        "Cannot read \"" + Source().file + "\": no frame could be read",
                        m_readError);
        return Fail(report, missing, 0);
    }
    ret = av_write_trailer(m_out.ctx);
    if (ret < 0)
        return Fail(report, "Cannot finish the output", ret);
    avio_flush(m_out.ctx->pb);
    if (m_out.ctx->pb->error < 0)
        return Fail(report, "Writing the output failed", m_out.ctx->pb->error);
    report.outputUs = std::max(m_currentUs.load(), m_videoEndUs);
    Report(true);
    return JobResult::Finished;
}

} // namespace trelvane::conv::job

namespace trelvane::conv {

using job::SecondsText;

std::string FinishedWarning(const JobReport &job, const Plan &plan)
{
    std::string text;
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : "; ") + part; };
    const int64_t expectedUs = plan.totalUs;
    const double frameRate = plan.video && !plan.videoCopy ? av_q2d(plan.frameRate) : 0;
    // Clearly short or long: more than half a second, two pictures and 2 % of the length
    // (a stream's last frame or a rounded duration is never that much). A length worked out
    // from the bit rate is no announcement to hold a longer output against.
    if (job.outputUs >= 0 && expectedUs > 0) {
        const int64_t frameUs = frameRate > 0 ? int64_t(1e6 / frameRate) : 0;
        const int64_t allowed = std::max({ int64_t(500000), 2 * frameUs, expectedUs / 50 });
        if (expectedUs - job.outputUs > allowed)
            add("the output is " + SecondsText(job.outputUs) + " long, the source announces "
                + SecondsText(expectedUs) + ": the source seems cut off or damaged");
        else if (job.outputUs - expectedUs > allowed && !plan.totalGuessed)
            add("the output is " + SecondsText(job.outputUs) + " long, the source announces "
                + SecondsText(expectedUs) + ": the source's timestamps seem damaged");
    }
    if (job.timestampJumps > 0)
        add("the source's timestamps jump at " + SecondsText(std::max<int64_t>(0, job.jumpAtUs))
            + " (" + std::to_string(job.timestampJumps)
            + (job.timestampJumps == 1 ? " packet" : " packets")
            + "): they were made to follow on; the source seems damaged");
    if (job.damagedFrames > 0)
        add(std::to_string(job.damagedFrames)
            + (job.damagedFrames == 1 ? " damaged frame was" : " damaged frames were")
            + " skipped");
    return text;
}

std::string CommandLineCaveat(const std::vector<SourceInfo> &inputs, const Plan &plan)
{
    if (plan.copyStreams)
        return {}; // packets are copied as they are, by both
    if (plan.join && inputs.size() > 1) {
        const SourceInfo &a = inputs.front();
        for (const SourceInfo &b : inputs) {
            const bool picture = a.videoStream >= 0 && !a.ignoreVideo;
            const bool alike = picture == (b.videoStream >= 0 && !b.ignoreVideo)
                && (a.audioStream >= 0) == (b.audioStream >= 0) && a.width == b.width
                && a.height == b.height && av_cmp_q(a.frameRate, b.frameRate) == 0
                && a.sampleRate == b.sampleRate && a.channels == b.channels;
            if (!alike)
                return "not equivalent: the inputs differ in picture size, frame rate, sound or "
                       "streams; the converter brings each to the output's size, rate and "
                       "channels (black frames or silence for what one lacks), this command "
                       "joins them as the first one is";
        }
    }
    for (const SourceInfo &src : inputs) {
        av::InputPtr in;
        if (av::OpenInput(src.file, src.options.InputFormat, in) < 0)
            continue;
        AVFormatContext *ic = in.get();
        if (!(ic->iformat->flags & AVFMT_TS_DISCONT))
            continue;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const bool used = (int(i) == src.videoStream && plan.video && !src.ignoreVideo)
                || (int(i) == src.audioStream && plan.audio);
            ic->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        ClockRestarts clock;
        clock.Reset(ic);
        av::PacketPtr pkt(av_packet_alloc());
        while (pkt && av_read_frame(ic, pkt.get()) >= 0) {
            const bool restart = clock.Follow(ic->streams[pkt->stream_index], pkt.get())
                == ClockRestarts::Step::Restart;
            av_packet_unref(pkt.get());
            if (restart)
                return "not equivalent: the timestamps of \"" + src.file + "\" restart at "
                    + job::SecondsText(clock.LastRestartUs())
                    + " (recordings joined end to end); the converter follows on from there, "
                      "this command may make a longer output or fail after it";
        }
    }
    return {};
}

JobResult RunJob(const std::vector<SourceInfo> &inputs,
                 const TOutputOptions &output,
                 const Plan &plan,
                 int fd,
                 RunControl &control,
                 const JobCallbacks &callbacks,
                 JobReport &report)
{
    if (inputs.empty()) {
        report.error = "The task has no input";
        return JobResult::Failed;
    }
    if (plan.copyStreams)
        return job::RunJoin(inputs, output, plan, fd, control, callbacks, report);
    job::Transcoder t(inputs, output, plan, control, callbacks);
    const JobResult result = t.Run(fd, report);
    report.libraryMessages = t.LibraryMessages();
    return result;
}

} // namespace trelvane::conv

