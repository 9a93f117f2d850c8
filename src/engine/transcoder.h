// What the stages of a transcoding job share: the job's streams and the Transcoder whose
// member functions make up the stages. Private to the engine; the map of the stages and their
// threads is at the top of convert_job.cpp.
#pragma once

#include "convert_job.h"

#include "av_util.h"
#include "clock_restart.h"
#include "source_picture.h"
#include "unseen_frames.h"
#include "ffmpeg_log.h"
#include "stage_queue.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelvane::conv::job {

using Clock = std::chrono::steady_clock;

// ---- Output through the file descriptor the task created ----

inline int FdWrite(void *opaque, uint8_t *buf, int size)
{
    int fd = *static_cast<int *>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

inline int FdRead(void *opaque, uint8_t *buf, int size)
{
    int fd = *static_cast<int *>(opaque);
    ssize_t n;
    do {
        n = ::read(fd, buf, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

inline int64_t FdSeek(void *opaque, int64_t offset, int whence)
{
    int fd = *static_cast<int *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st
        {
        };
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    whence &= ~AVSEEK_FORCE;
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

inline int Interrupted(void *opaque)
{
    return static_cast<RunControl *>(opaque)->StopRequested() ? 1 : 0;
}

struct Output
{
    AVFormatContext *ctx = nullptr;
    int fd = -1;
    bool headerWritten = false;

    ~Output()
    {
        if (!ctx)
            return;
        if (ctx->pb) {
            avio_flush(ctx->pb);
            av_freep(&ctx->pb->buffer);
            avio_context_free(&ctx->pb);
        }
        avformat_free_context(ctx);
    }

    int Open(const Plan &plan, const std::string &path, int outFd, RunControl &control)
    {
        fd = outFd;
        int ret = avformat_alloc_output_context2(&ctx, plan.format, nullptr, nullptr);
        if (ret < 0)
            return ret;
        ctx->url = av_strdup(path.c_str());
        ctx->max_delay = 700000; // the command line's default mux delay (0.7 s)
        // No interrupt callback: after a stop the trailer must still be written.
        (void)control;
        auto *buffer = static_cast<unsigned char *>(av_malloc(1 << 16));
        if (!buffer)
            return AVERROR(ENOMEM);
        ctx->pb = avio_alloc_context(buffer, 1 << 16, 1, &fd, FdRead, FdWrite, FdSeek);
        if (!ctx->pb) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        return 0;
    }
};

struct GraphDeleter
{
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;

inline std::string LayoutText(const AVChannelLayout &layout)
{
    char buf[128] = {};
    av_channel_layout_describe(&layout, buf, sizeof buf);
    return buf;
}

inline int64_t ToUs(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, tb, AV_TIME_BASE_Q);
}

inline int64_t InputStart(const AVFormatContext *ic)
{
    return ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
}

// Reading a source that ends before its end: what most demuxers say then ("Input/output
// error", "Invalid data found") is about the last bytes, not news to a user; what it means is.
inline std::string ReadErrorText(int ret)
{
    return "the source ends early: reading it stopped before its announced end (the file "
           "seems cut off or damaged; the libraries said: "
        + av::ErrorText(ret) + ")";
}

inline std::string SecondsText(int64_t us)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", double(us) / 1e6);
    return buf;
}

// ---- The transcoding job ----

// What a filter graph's source was configured for. Decoded frames may change any of these
// mid-stream (a broadcast recording switching from stereo to mono, a new picture size); the
// graph is then built again for the new values, as the ffmpeg command line does.
struct GraphInput
{
    int width = 0, height = 0;
    int format = -1; // AVPixelFormat or AVSampleFormat
    int sampleRate = 0;
    std::string layout; // channel layout as text
    int part = -1; // a join's input whose geometry the graph has (video)

    bool operator==(const GraphInput &) const = default;
};

// A stream's end, set by the filtering stage and read by the decoding one. Movable only so that
// the streams can be set up in a vector before any thread starts.
struct EndFlag
{
    std::atomic<bool> value { false };

    EndFlag() = default;
    EndFlag(EndFlag &&o) noexcept
        : value(o.value.load())
    {}
    EndFlag &operator=(EndFlag &&o) noexcept
    {
        value.store(o.value.load());
        return *this;
    }
    EndFlag &operator=(bool v)
    {
        value.store(v);
        return *this;
    }
    operator bool() const { return value.load(); }
};

struct Stream
{
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVStream *in = nullptr;
    AVStream *out = nullptr;
    bool copy = false;
    av::CodecPtr dec;
    av::CodecPtr enc;
    GraphPtr graph;
    GraphInput graphInput;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
    int frameSize = 0; // samples per frame the audio encoder takes, 0: any
    int64_t startTs = 0; // the input's start, in the input stream's time base
    int64_t nextTs = AV_NOPTS_VALUE; // decoding stage
    // The time base of the timestamps handed to the graph: the input stream's own, or, when the
    // job lays its parts on one timeline, the first part's (1 / sample rate for sound).
    AVRational tb { 0, 1 };
    // Timeline jobs: where the sound handed to the graph ends (tb; decoding stage).
    int64_t padNext = 0;
    // The graph, the encoder's input and what follows belong to the filtering stage.
    int64_t nextOutPts = AV_NOPTS_VALUE; // encoder time base: frames before it are dropped
    EndFlag done; // nothing more goes in (set by the filtering stage, read by the decoding one)
    bool encFlushed = false;
    int64_t packets = 0; // written to the output (encoding thread while it runs)
    bool silent = false; // a silent track made here (the input has no sound); no input stream
    bool blank = false; // black frames made here (the input has no picture); no input stream
    UnseenFrames unseen; // reading: pictures the frame rate drops that need no decoding
    // Decoding stage: turns the decoded pictures upright (and maps HDR to SDR) before the hook
    // and the graph see them; set for each part from its source.
    av::SourcePicture picture;
    // Joins: the sound cut into the encoder's frame size here rather than in the graph, whose
    // sink would drop the samples it holds when the graph is set up again for the next input
    // (filtering stage).
    struct FifoDeleter
    {
        void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
    };
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    int64_t fifoPts = 0; // encoder time base: the first sample in the fifo
};

class Transcoder
{
public:
    Transcoder(const std::vector<SourceInfo> &inputs,
               const TOutputOptions &o,
               const Plan &plan,
               RunControl &control,
               const JobCallbacks &cb)
        : m_inputs(inputs)
        , m_opts(o)
        , m_plan(plan)
        , m_control(control)
        , m_cb(cb)
    {
    }

    ~Transcoder()
    {
        StopFiltering(); // it hands frames to the encoding thread: it ends first
        StopEncoding();
    }

    JobResult Run(int fd, JobReport &report);

private:
    // Reading and decoding (stage_decode.cpp), on the job's thread: every part of the input up
    // to its end, then the decoders drained and the streams closed. Returns a result when the
    // job ended there (failed or stopped), nothing when everything was read.
    std::optional<JobResult> ReadAndDecode(JobReport &report);
    const SourceInfo &Source() const { return m_inputs[m_part]; }
    int OpenStreams();
    // Timeline jobs: the next input of a join takes the place of the one that has ended.
    int OpenNextPart();
    // Timeline jobs: where the part read so far ends on the output's timeline (the end of its
    // longer stream), microseconds.
    int64_t PartEndUs() const;
    // Timeline jobs: silence handed to the graph from s.padNext up to toTs (s.tb).
    int PadSound(Stream &s, int64_t toTs);
    // Joins: black pictures at the output frame rate from fromUs up to toUs, for an input
    // without picture; they pass the hook like decoded ones.
    int PadPicture(Stream &s, int64_t fromUs, int64_t toUs);
    // Joins: a stream the first input lacks gets its graph from the plan's output values.
    int ConfigureHoleGraph(Stream &s);
    // Joins: the geometry of input `part` (nullptr: the plan's own).
    const Plan::PartFit *FitOf(int part) const
    {
        return part >= 0 && size_t(part) < m_plan.partFits.size() ? &m_plan.partFits[size_t(part)]
                                                                   : nullptr;
    }
    // Timeline jobs: cuts a sound frame at the end the input states for the stream (the
    // encoder's padding after it); false when nothing of the frame is left.
    bool SoundWithinStatedEnd(const Stream &s, AVFrame *frame) const;
    int ConfigureBlankGraph(Stream &s);
    // Black frames up to the end of the sound written so far; last: to its very end, then flush.
    int FeedBlack(bool last);
    // Ends a made-up track (silence or black): marks it done and flushes its encoder once.
    int EndMadeUp(Stream &s);
    int ConfigureVideoGraph(Stream &s, const GraphInput &in, AVRational sar);
    int ConfigureAudioGraph(Stream &s, const GraphInput &in, const AVChannelLayout &layout);
    int ReconfigureIfChanged(Stream &s, const AVFrame *frame);
    JobResult FinishStopped(JobReport &report);
    std::string MissingStreamText() const;
    int ConfigureSilenceGraph(Stream &s);
    // Silence up to the end of the picture written so far; last: to its very end, then flush.
    int FeedSilence(bool last);
    int OpenEncoder(Stream &s);
    int Decode(Stream &s, const AVPacket *pkt);
    void Stamp(Stream &s, AVFrame *frame); // decoding stage: the frame's time in the graph
    // Hands a decoded frame to the filtering stage (inline when it has no thread); the frame
    // is moved, never copied. kind Close: the stream's decoder is drained, closeTs its end.
    // PartEnd: an input of a join ends at closeTs; the picture's graph gives out what it holds
    // up to there and is set up again for the next input, the stream goes on.
    enum class FilterKind { Frame, Close, End, PartEnd };
    int ToFilter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs = AV_NOPTS_VALUE);
    // filtering stage; rgb: the hook's picture of a frame that went through the hook stage
    int Filter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs, Bitmap *rgb = nullptr);
    int Feed(Stream &s, AVFrame *frame, Bitmap *rgb);
    int FinishFiltering();
    void StopFiltering();
    struct Stage;
    struct FilterWork;
    int Push(Stage &stage, FilterWork work);
    void StageLoop(Stage &stage);
    int Hook(FilterWork &work); // hook stage: paints the picture, passes everything on
    void StopStage(Stage &stage);
    // partEnd: the graph was closed at the end of an input of a join; its end is not the
    // stream's.
    int Pull(Stream &s, bool partEnd = false);
    int Encode(Stream &s, AVFrame *frame); // on the encoding thread (or inline)
    // Joins: sound through the stream's fifo, in frames of the encoder's size; FlushSound
    // hands on what is left (the last, short frame) before the encoder's end.
    bool ChunkedSound(const Stream &s) const
    {
        return m_plan.join && s.type == AVMEDIA_TYPE_AUDIO && s.frameSize > 0;
    }
    int SubmitSound(Stream &s, AVFrame *frame);
    int TakeSound(Stream &s, int samples);
    int FlushSound(Stream &s);
    int Submit(Stream &s, AVFrame *frame); // hands a frame (nullptr: flush) to the encoding
    int FinishEncoding();
    void EncodeLoop();
    void StopEncoding();
    int CopyPacket(Stream &s, AVPacket *pkt);
    // The frame hook in three steps. With a hook stage the first runs on the decoding thread
    // and the last on the filtering stage, so that the hook's own thread only paints.
    int ApplyHook(Stream &s, AVFrame *frame, av::FramePtr &changed); // all three in one go
    int HookToRgb(const AVFrame *frame, Bitmap &rgb);
    void CallHook(const Stream &s, const AVFrame *frame, Bitmap &rgb);
    int HookFromRgb(const AVFrame *frame, Bitmap &rgb, av::FramePtr &changed);
    // Whether rgb is still a picture of w x h (a handler may have replaced it).
    static bool RgbFits(const Bitmap &rgb, int w, int h);
    // The format of the pictures the hook hands on to the graph: planar 4:2:0 when that is
    // what the encoder takes (converted here, much faster than the graph's scaler does it
    // from RGB), otherwise the hook's own RGB24 and the graph converts.
    AVPixelFormat HookFormat() const
    {
        return m_plan.pixelFormat == AV_PIX_FMT_YUV420P ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB24;
    }
    int HookPicture(int width, int height, AVPixelFormat format, av::FramePtr &out);
    void Preview(const AVFrame *frame);
    void Report(bool force);
    bool AllDone() const
    {
        for (const Stream &s : m_streams)
            if (!s.done && !s.silent && !s.blank && s.in) // made-up tracks follow the others
                return false;
        return true;
    }
    JobResult Fail(JobReport &report, const std::string &what, int ret)
    {
        report.damagedFrames = m_damaged;
        if (m_tooLarge.load()) {
            report.error = TooLargeText();
            return JobResult::Failed;
        }
        if (m_control.StopRequested())
            return FinishStopped(report);
        report.error = what + (ret < 0 ? ": " + av::ErrorText(ret) : std::string());
        return JobResult::Failed;
    }
    void Damaged()
    {
        if (m_damaged++ == 0 && m_cb.log)
            m_cb.log("a damaged frame of the source was skipped");
    }

public:
    int LibraryMessages() const { return m_log.Count(); }

private:
    // First of the members: the decoders and threads below may log until they are gone.
    LogCounter m_log;
    const std::vector<SourceInfo> &m_inputs;
    size_t m_part = 0; // the input being read (job's thread)
    // The parts are laid on one timeline: a part of a merged group, or a join.
    bool Timeline() const { return m_plan.mergePart || m_plan.join; }
    int64_t m_offsetUs = 0; // where the current part starts on the output's timeline (job's thread)
    ClockRestarts m_clock; // the current input's clock across restarts (job's thread)
    const TOutputOptions &m_opts;
    const Plan &m_plan;
    RunControl &m_control;
    const JobCallbacks &m_cb;

    av::InputPtr m_in;
    Output m_out;
    std::vector<Stream> m_streams;
    std::vector<int> m_map; // input stream index -> m_streams index or -1
    av::FramePtr m_frame { av_frame_alloc() }; // decoding stage
    av::FramePtr m_filtered { av_frame_alloc() }; // filtering stage
    av::PacketPtr m_packet { av_packet_alloc() }; // reading, on the job's thread
    av::PacketPtr m_encPacket { av_packet_alloc() }; // used by Encode only
    av::SwsPtr m_hookToRgb; // decoding thread
    av::SwsPtr m_hookAgain, m_previewSws; // filtering stage
    Bitmap m_hookBitmap; // without a hook stage
    // The pictures the hook hands on are taken from a pool: a fresh buffer per frame would
    // cost the kernel a page fault for every page of every frame.
    struct PoolDeleter
    {
        void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
    };
    std::unique_ptr<AVBufferPool, PoolDeleter> m_hookPool; // hook stage
    int m_hookPoolSize = 0;
    // output time reached; written by the filtering stage (or by copying), read for progress
    std::atomic<int64_t> m_currentUs { 0 };
    Stream *m_silent = nullptr; // the silent track, when the plan asks for one
    Stream *m_blank = nullptr; // the black picture, when the plan asks for one
    int64_t m_blankFrames = 0; // black frames made so far (filtering stage)
    int64_t m_audioEndUs = 0; // end of the last filtered sound (filtering stage)
    int64_t m_videoEndUs = 0; // end of the last filtered picture (filtering stage)
    int64_t m_silenceSamples = 0; // silence made so far (filtering stage)
    int64_t m_packetsWritten = 0; // encoding thread while it runs
    int m_damaged = 0; // packets and frames that failed to decode (job's thread)
    bool m_decodedAny = false; // a frame came out of a decoder (job's thread)
    int m_readError = 0; // why reading ended before the input's end (job's thread)
    int m_jumps = 0; // packets whose time was not believed (job's thread)
    int64_t m_firstJumpUs = -1; // where the first of them was put on the output (job's thread)
    // The most a right output could hold (bytes, 0: no bound; set before the stages start)
    // and what has been written so far (encoding thread while it runs).
    int64_t m_outputBound = 0;
    std::atomic<int64_t> m_outputBytes { 0 };
    std::atomic<bool> m_tooLarge { false }; // the output passed the bound (set by encoding)
    int64_t OutputBound() const;
    std::string TooLargeText() const;

    // The stages and their threads: see the map at the top of convert_job.cpp.
    // The hook's pictures on their way through the stages, taken from a few kept for reuse
    // (a fresh one would cost a page fault for every page); one goes back when its last
    // holder lets it go, even after the job has ended.
    struct RgbPool
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<Bitmap>> free;
    };
    using RgbPicture = std::shared_ptr<Bitmap>;
    std::shared_ptr<RgbPool> m_rgbPool = std::make_shared<RgbPool>();
    RgbPicture TakeRgb();
    struct FilterWork
    {
        Stream *stream = nullptr;
        av::FramePtr frame; // nothing for Close and End
        FilterKind kind = FilterKind::Frame;
        int64_t closeTs = AV_NOPTS_VALUE;
        RgbPicture rgb; // the hook's picture of the frame (with a hook stage)
        int part = 0; // the input of a join it comes from
    };
    // Decoded pictures are large (1.4 MB at 720p): a few are enough to keep the stages busy.
    static constexpr size_t kStageQueueFrames = 4;
    struct Stage
    {
        std::thread thread;
        StageQueue<FilterWork> queue { kStageQueueFrames };
        // The stage's failure; set before it closes its queue, so a producer that finds the
        // queue closed reads it.
        std::atomic<int> error { 0 };
        std::atomic<bool> abandoned { false }; // it ended on a stop with work left
    };
    int m_filterPart = 0; // the input of a join the filtering stage's work comes from (filtering stage)
    av::FramePtr m_black; // a black picture for PadPicture (job's thread)
    bool m_stages = false; // the stages have threads (set before they start)
    bool m_hookStage = false; // the hook has a thread of its own (set before it starts)
    Stage m_hook, m_filter;

    struct EncodeWork
    {
        Stream *stream = nullptr;
        av::FramePtr frame; // nothing: flush the stream's encoder
        bool end = false;
    };
    static constexpr size_t kQueueFrames = 8;
    std::thread m_encoder;
    StageQueue<EncodeWork> m_encodeQueue { kQueueFrames };
    std::atomic<int> m_encodeError { 0 }; // set before the encoding thread closes its queue
    Clock::time_point m_lastReport {}, m_lastPreview {};
};


// Packets of several inputs copied one after another into one output (stage_join.cpp).
JobResult RunJoin(const std::vector<SourceInfo> &inputs,
                  const TOutputOptions &o,
                  const Plan &plan,
                  int fd,
                  RunControl &control,
                  const JobCallbacks &cb,
                  JobReport &report);

} // namespace trelvane::conv::job
