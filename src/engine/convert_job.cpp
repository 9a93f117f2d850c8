#include "convert_job.h"

#include "av_util.h"
#include "ffmpeg_log.h"
#include "rgb_to_yuv.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelvane::conv {
namespace {

using Clock = std::chrono::steady_clock;

// ---- Output through the file descriptor the task created ----

int FdWrite(void *opaque, uint8_t *buf, int size)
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

int FdRead(void *opaque, uint8_t *buf, int size)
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

int64_t FdSeek(void *opaque, int64_t offset, int whence)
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

int Interrupted(void *opaque)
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

std::string LayoutText(const AVChannelLayout &layout)
{
    char buf[128] = {};
    av_channel_layout_describe(&layout, buf, sizeof buf);
    return buf;
}

int64_t ToUs(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, tb, AV_TIME_BASE_Q);
}

int64_t InputStart(const AVFormatContext *ic)
{
    return ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
}

// Reading a source that ends before its end: what most demuxers say then ("Input/output
// error", "Invalid data found") is about the last bytes, not news to a user; what it means is.
std::string ReadErrorText(int ret)
{
    return "the source ends early: reading it stopped before its announced end (the file "
           "seems cut off or damaged; the libraries said: "
        + av::ErrorText(ret) + ")";
}

std::string SecondsText(int64_t us)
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
    const SourceInfo &Source() const { return m_inputs[m_part]; }
    int OpenStreams();
    // Timeline jobs: the next input of a join takes the place of the one that has ended.
    int OpenNextPart();
    // Timeline jobs: where the part read so far ends on the output's timeline (the end of its
    // longer stream), microseconds.
    int64_t PartEndUs() const;
    // Timeline jobs: silence handed to the graph from s.padNext up to toTs (s.tb).
    int PadSound(Stream &s, int64_t toTs);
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
    enum class FilterKind { Frame, Close, End };
    int ToFilter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs = AV_NOPTS_VALUE);
    // filtering stage; rgb: the hook's picture of a frame that went through the hook stage
    int Filter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs, Bitmap *rgb = nullptr);
    int Feed(Stream &s, AVFrame *frame, Bitmap *rgb);
    int FinishFiltering();
    void StopFiltering();
    struct Stage;
    struct FilterWork;
    int Push(Stage &stage, const FilterWork &work); // takes the work's frame in all cases
    void StageLoop(Stage &stage);
    int Hook(FilterWork &work); // hook stage: paints the picture, passes everything on
    void StopStage(Stage &stage);
    int Pull(Stream &s);
    int Encode(Stream &s, AVFrame *frame); // on the encoding thread (or inline)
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

    // Stages, each on a thread of its own, joined by short queues: reading and decoding on
    // the job's thread; the frame hook (when it is on) on the hook thread; the filter graphs
    // (scaling, frame rate, resampling) on the filtering thread; encoding and muxing on the
    // encoding thread. Every stream's frames pass each stage in order, one at a time, so the
    // hook sees the pictures in order on one thread. Frames move between stages by reference.
    // With a copied stream all of it runs on the job's thread.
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
        AVFrame *frame = nullptr;
        FilterKind kind = FilterKind::Frame;
        int64_t closeTs = AV_NOPTS_VALUE;
        RgbPicture rgb; // the hook's picture of the frame (with a hook stage)
    };
    struct Stage
    {
        std::thread thread;
        std::mutex mutex; // guards queue, quit
        std::condition_variable ready, space;
        std::deque<FilterWork> queue;
        bool quit = false;
        std::atomic<int> error { 0 };
        std::atomic<bool> abandoned { false }; // it ended on a stop with work left
    };
    // Decoded pictures are large (1.4 MB at 720p): a few are enough to keep the stages busy.
    static constexpr size_t kStageQueueFrames = 4;
    bool m_stages = false; // the stages have threads (set before they start)
    bool m_hookStage = false; // the hook has a thread of its own (set before it starts)
    Stage m_hook, m_filter;

    struct Work
    {
        Stream *stream = nullptr;
        AVFrame *frame = nullptr; // nullptr: flush the stream's encoder
        bool end = false;
    };
    static constexpr size_t kQueueFrames = 8;
    std::thread m_encoder;
    std::mutex m_queueMutex; // guards m_queue, m_quit
    std::condition_variable m_queueReady, m_queueSpace;
    std::deque<Work> m_queue;
    bool m_quit = false;
    std::atomic<int> m_encodeError { 0 };
    Clock::time_point m_lastReport {}, m_lastPreview {};
};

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
    }
    if (m_plan.audio && src.audioStream >= 0 && src.audioStream < int(ic->nb_streams))
        add(src.audioStream, AVMEDIA_TYPE_AUDIO, m_plan.audioCopy);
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
        ret = av::OpenDecoder(s.in, s.dec, 0, &m_log);
        if (ret < 0)
            return ret;
        // The first graph follows what the stream's header says; the frames may differ (and
        // a damaged header may say nothing): the first frame sets the graph up again then.
        // Only the graph's output, which the encoder is opened for, must be right from here.
        const AVCodecContext *d = s.dec.get();
        GraphInput gi;
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            gi.width = d->width > 0 ? d->width : std::max(16, src.width);
            gi.height = d->height > 0 ? d->height : std::max(16, src.height);
            gi.format = m_opts.HookOn                ? HookFormat()
                : d->pix_fmt != AV_PIX_FMT_NONE      ? d->pix_fmt
                : s.in->codecpar->format >= 0        ? s.in->codecpar->format
                                                     : AV_PIX_FMT_YUV420P;
            ret = ConfigureVideoGraph(s, gi, d->sample_aspect_ratio);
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
    int ret = avfilter_graph_create_filter(
        &s.src, avfilter_get_by_name("buffer"), "in", args, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(
        &s.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = LinkGraph(s.graph.get(), s.src, s.sink, VideoFilterChain(m_plan, true));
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
    int ret = avfilter_graph_create_filter(
        &s.src, avfilter_get_by_name("abuffer"), "in", args, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(
        &s.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, s.graph.get());
    if (ret < 0)
        return ret;
    ret = LinkGraph(s.graph.get(), s.src, s.sink, AudioFilterChain(m_plan, true));
    if (ret < 0)
        return ret;
    if (s.frameSize > 0)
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
    } else {
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        gi.sampleRate = frame->sample_rate;
        gi.format = frame->format;
        gi.layout = LayoutText(layout);
    }
    if (gi == s.graphInput) {
        av_channel_layout_uninit(&layout);
        return 0;
    }
    int ret = Pull(s); // what the old graph has ready goes on to the encoder
    if (ret < 0 || s.done) {
        av_channel_layout_uninit(&layout);
        return ret;
    }
    if (m_cb.log) {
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
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, m_plan.channels);
    const std::string desc = LayoutText(layout);
    av_channel_layout_uninit(&layout);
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
        for (const auto &[name, value] : m_plan.videoEncoderOptions)
            av_opt_set(e->priv_data, name.c_str(), value.c_str(), 0);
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
        e->thread_count = 0;
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(e, codec, nullptr);
    if (ret < 0)
        return ret;
    if (!video && e->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        s.frameSize = e->frame_size;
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
        ++m_packetsWritten;
        ++s.packets;
        ret = av_interleaved_write_frame(m_out.ctx, m_encPacket.get());
        if (ret < 0)
            return ret;
        // A failed write (disk full, file too large) sticks to the output: end now rather
        // than convert the rest for nothing.
        if (m_out.ctx->pb->error < 0)
            return m_out.ctx->pb->error;
    }
}

int Transcoder::Submit(Stream &s, AVFrame *frame)
{
    if (!m_encoder.joinable())
        return Encode(s, frame);
    AVFrame *owned = nullptr;
    if (frame) {
        owned = av_frame_alloc();
        if (!owned)
            return AVERROR(ENOMEM);
        av_frame_move_ref(owned, frame);
    }
    std::unique_lock lock(m_queueMutex);
    while (m_queue.size() >= kQueueFrames && m_encodeError.load() == 0)
        m_queueSpace.wait_for(lock, std::chrono::milliseconds(50));
    int err = m_encodeError.load();
    if (err < 0) {
        av_frame_free(&owned);
        return err;
    }
    m_queue.push_back(Work { &s, owned, false });
    m_queueReady.notify_one();
    return 0;
}

void Transcoder::EncodeLoop()
{
    CountLogOnThisThread count(&m_log);
    for (;;) {
        Work w;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueReady.wait(lock, [this] { return !m_queue.empty() || m_quit; });
            if (m_queue.empty())
                return; // quit
            w = m_queue.front();
            m_queue.pop_front();
        }
        m_queueSpace.notify_one();
        if (w.end)
            return;
        if (m_encodeError.load() == 0) {
            int ret = Encode(*w.stream, w.frame);
            if (ret < 0)
                m_encodeError.store(ret);
        }
        av_frame_free(&w.frame);
    }
}

int Transcoder::FinishEncoding()
{
    if (!m_encoder.joinable())
        return 0;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(Work { nullptr, nullptr, true });
    }
    m_queueReady.notify_one();
    m_encoder.join();
    return m_encodeError.load();
}

// Ends the encoding thread at once (stop or failure) and drops what it had not taken yet.
void Transcoder::StopEncoding()
{
    if (m_encoder.joinable()) {
        {
            std::lock_guard lock(m_queueMutex);
            m_quit = true;
            for (Work &w : m_queue)
                av_frame_free(&w.frame);
            m_queue.clear();
        }
        m_queueReady.notify_all();
        m_encoder.join();
    }
}

int Transcoder::Pull(Stream &s)
{
    for (;;) {
        int ret = av_buffersink_get_frame(s.sink, m_filtered.get());
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF) {
            s.done = true;
            if (!s.encFlushed) {
                s.encFlushed = true;
                return Submit(s, nullptr);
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
        ret = Submit(s, m_filtered.get());
        av_frame_unref(m_filtered.get());
        if (ret < 0)
            return ret;
    }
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
    const int64_t end = (in->start_time != AV_NOPTS_VALUE ? in->start_time : s.startTs) + in->duration;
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
    if (!d || d->sample_rate <= 0 || toTs <= s.padNext)
        return 0;
    const AVRational rate { 1, d->sample_rate };
    int64_t left = av_rescale_q(toTs - s.padNext, s.tb, rate);
    while (left > 0) {
        av::FramePtr f(av_frame_alloc());
        if (!f)
            return AVERROR(ENOMEM);
        f->format = d->sample_fmt != AV_SAMPLE_FMT_NONE ? d->sample_fmt : AV_SAMPLE_FMT_FLTP;
        f->sample_rate = d->sample_rate;
        if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || d->ch_layout.nb_channels <= 0)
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
        map[index] = static_cast<int>(k);
    }
    m_map = std::move(map);
    m_in = std::move(in);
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

int Transcoder::ToFilter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs)
{
    if (!m_stages)
        return Filter(s, frame, kind, closeTs);
    AVFrame *owned = nullptr;
    RgbPicture rgb;
    if (frame) {
        if (m_hookStage && kind == FilterKind::Frame && s->type == AVMEDIA_TYPE_VIDEO) {
            rgb = TakeRgb();
            int ret = HookToRgb(frame, *rgb);
            if (ret < 0)
                return ret;
        }
        owned = av_frame_alloc();
        if (!owned)
            return AVERROR(ENOMEM);
        av_frame_move_ref(owned, frame);
    }
    return Push(m_hookStage ? m_hook : m_filter, FilterWork { s, owned, kind, closeTs, rgb });
}

int Transcoder::Push(Stage &stage, const FilterWork &work)
{
    AVFrame *owned = work.frame;
    std::unique_lock lock(stage.mutex);
    // A slow stage (a heavy frame hook) holds the stages before it back here; a stop or a
    // failure of the stage ends the wait.
    while (stage.queue.size() >= kStageQueueFrames && stage.error.load() == 0
           && !stage.abandoned.load() && !m_control.StopRequested())
        stage.space.wait_for(lock, std::chrono::milliseconds(50));
    int err = stage.error.load();
    if (err < 0 || stage.abandoned.load() || m_control.StopRequested()) {
        av_frame_free(&owned);
        return err < 0 ? err : AVERROR_EXIT;
    }
    stage.queue.push_back(work);
    stage.ready.notify_one();
    return 0;
}

int Transcoder::Filter(Stream *s, AVFrame *frame, FilterKind kind, int64_t closeTs, Bitmap *rgb)
{
    if (kind == FilterKind::End) {
        // Every decoder is drained: the encoders get their end, the silent track its last part.
        for (Stream &st : m_streams) {
            if (st.copy || st.silent || st.blank || st.encFlushed)
                continue;
            st.encFlushed = true;
            int ret = Submit(st, nullptr);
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
    int ret = closeTs != AV_NOPTS_VALUE ? av_buffersrc_close(s->src, closeTs, 0)
                                        : av_buffersrc_add_frame_flags(s->src, nullptr, 0);
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    return Pull(*s);
}

int Transcoder::Hook(FilterWork &w)
{
    Stream *s = w.stream;
    if (w.kind == FilterKind::Frame && s->type == AVMEDIA_TYPE_VIDEO && !s->done && w.rgb) {
        CallHook(*s, w.frame, *w.rgb);
        // From here on the picture is the RGB one: the decoded pixels go back to the decoder
        // now rather than after the filtering stage, unless the handler left a picture of
        // another size and the frame has to go on as it was decoded.
        if (RgbFits(*w.rgb, w.frame->width, w.frame->height)) {
            AVFrame *bare = av_frame_alloc();
            if (!bare)
                return AVERROR(ENOMEM);
            bare->format = w.frame->format;
            bare->width = w.frame->width;
            bare->height = w.frame->height;
            int ret = av_frame_copy_props(bare, w.frame);
            if (ret < 0) {
                av_frame_free(&bare);
                return ret;
            }
            av_frame_free(&w.frame);
            w.frame = bare;
        }
    }
    FilterWork next = w;
    w.frame = nullptr; // the filtering stage owns it now
    return Push(m_filter, next);
}

void Transcoder::StageLoop(Stage &stage)
{
    CountLogOnThisThread count(&m_log);
    for (;;) {
        FilterWork w;
        {
            std::unique_lock lock(stage.mutex);
            stage.ready.wait(lock, [&] { return !stage.queue.empty() || stage.quit; });
            if (stage.queue.empty())
                return; // quit
            w = stage.queue.front();
            stage.queue.pop_front();
        }
        stage.space.notify_one();
        // A pause holds the hook and the graphs too; a stop leaves the rest to the job's thread.
        if (!m_control.WaitWhilePaused()) {
            av_frame_free(&w.frame);
            stage.abandoned.store(true);
            stage.space.notify_all();
            return;
        }
        const bool end = w.kind == FilterKind::End;
        if (stage.error.load() == 0) {
            int ret = &stage == &m_hook
                ? Hook(w)
                : Filter(w.stream, w.frame, w.kind, w.closeTs, w.rgb.get());
            if (ret < 0) {
                stage.error.store(ret);
                stage.space.notify_all();
            }
        }
        av_frame_free(&w.frame);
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
    {
        std::lock_guard lock(stage.mutex);
        stage.quit = true;
        for (FilterWork &w : stage.queue)
            av_frame_free(&w.frame);
        stage.queue.clear();
    }
    stage.ready.notify_all();
    stage.thread.join();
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

    int readError = 0;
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
                readError = ret;
                report.readError = ReadErrorText(ret);
                if (m_cb.log)
                    m_cb.log(report.readError);
            }
            break;
        }
        int idx = m_packet->stream_index < int(m_map.size()) ? m_map[m_packet->stream_index] : -1;
        if (idx >= 0 && !m_streams[idx].done) {
            Stream &s = m_streams[idx];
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
        if (s.type == AVMEDIA_TYPE_AUDIO && !s.silent && !s.copy && !s.done && s.dec) {
            ret = PadSound(s, av_rescale_q(endUs, AV_TIME_BASE_Q, s.tb));
            if (ret < 0)
                return Fail(report, "Converting failed at the end", ret);
        }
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
        ret = ToFilter(&s, nullptr, FilterKind::Close, av_rescale_q(endUs, AV_TIME_BASE_Q, s.tb));
        if (ret < 0)
            return Fail(report, "Converting failed at the end", ret);
    }
    break;
    }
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
    // An output without a stream it should have is no success (a start offset past the end,
    // a stream that starts after the clip, a source whose frames are all damaged).
    if (const std::string missing = MissingStreamText(); !missing.empty()) {
        if (m_packetsWritten == 0 && readError < 0 && !m_decodedAny)
            return Fail(report,
                        "Cannot read \"" + Source().file + "\": no frame could be read",
                        readError);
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
        report.outputKept = false;
        if (out.headerWritten && written > 0 && av_write_trailer(out.ctx) >= 0) {
            avio_flush(out.ctx->pb);
            report.outputKept = out.ctx->pb->error >= 0;
        }
        return JobResult::Stopped;
    };
    auto fail = [&](const std::string &what, int ret) {
        if (control.StopRequested())
            return stopped();
        report.error = what + (ret < 0 ? ": " + av::ErrorText(ret) : std::string());
        return JobResult::Failed;
    };
    int ret = out.Open(plan, o.OutputFile, fd, control);
    if (ret < 0)
        return fail("Cannot create the output", ret);
    AVIOInterruptCB interrupt { Interrupted, &control };
    const std::vector<SourceInfo> list
        = o.JoinInputs ? inputs : std::vector<SourceInfo> { inputs.front() };

    AVStream *outVideo = nullptr, *outAudio = nullptr;
    int64_t lastDts[2] = { INT64_MIN, INT64_MIN };
    int64_t offsetUs = 0, currentUs = 0;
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
        if (n == 0) {
            auto make = [&](int index) -> AVStream * {
                if (index < 0)
                    return nullptr;
                AVStream *st = avformat_new_stream(out.ctx, nullptr);
                if (!st || avcodec_parameters_copy(st->codecpar, ic->streams[index]->codecpar) < 0)
                    return nullptr;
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
            if (!outVideo && !outAudio)
                return fail("The first input has no stream to copy", 0);
            ret = avformat_write_header(out.ctx, nullptr);
            if (ret < 0)
                return fail("Cannot write the output's header", ret);
            out.headerWritten = true;
        }
        // Inputs after the first must carry the same kind of streams.
        auto same = [](const AVCodecParameters *a, const AVCodecParameters *b) {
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
        int64_t endUs = offsetUs;
        for (;;) {
            if (!control.WaitWhilePaused())
                return stopped();
            ret = av_read_frame(ic, pkt.get());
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
            int64_t shift = av_rescale_q(offsetUs - startUs, AV_TIME_BASE_Q, is->time_base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += shift;
            av_packet_rescale_ts(pkt.get(), is->time_base, os->time_base);
            if (pkt->dts != AV_NOPTS_VALUE) {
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
                int64_t us = ToUs(ts + std::max<int64_t>(0, pkt->duration), os->time_base);
                endUs = std::max(endUs, us);
                currentUs = std::max(currentUs, ToUs(ts, os->time_base));
            }
            pkt->stream_index = os->index;
            pkt->pos = -1;
            ret = av_interleaved_write_frame(out.ctx, pkt.get());
            av_packet_unref(pkt.get());
            if (ret < 0)
                return fail("Writing the output failed", ret);
            ++written;
            if (cb.progress && Clock::now() - lastReport >= std::chrono::milliseconds(500)) {
                lastReport = Clock::now();
                cb.progress(plan.totalUs > 0 ? std::min(currentUs, plan.totalUs) : currentUs,
                            plan.totalUs);
            }
        }
        // The next input starts where the longest stream of this one ended.
        offsetUs = std::max(endUs, offsetUs + (endUs == offsetUs ? src.durationUs : 0));
    }
    if (control.StopRequested())
        return stopped();
    ret = av_write_trailer(out.ctx);
    if (ret < 0)
        return fail("Cannot finish the output", ret);
    avio_flush(out.ctx->pb);
    if (out.ctx->pb->error < 0)
        return fail("Writing the output failed", out.ctx->pb->error);
    if (cb.progress)
        cb.progress(plan.totalUs, plan.totalUs);
    return JobResult::Finished;
}

} // namespace

std::string FinishedWarning(const JobReport &job, int64_t expectedUs, double frameRate)
{
    std::string text;
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : "; ") + part; };
    // Clearly short: more than half a second, two pictures and 2 % of the length missing (a
    // stream's last frame or a rounded duration is never that much).
    if (job.outputUs >= 0 && expectedUs > 0) {
        const int64_t frameUs = frameRate > 0 ? int64_t(1e6 / frameRate) : 0;
        const int64_t allowed = std::max({ int64_t(500000), 2 * frameUs, expectedUs / 50 });
        if (expectedUs - job.outputUs > allowed)
            add("the output is " + SecondsText(job.outputUs) + " long, the source announces "
                + SecondsText(expectedUs) + ": the source seems cut off or damaged");
    }
    if (job.damagedFrames > 0)
        add(std::to_string(job.damagedFrames)
            + (job.damagedFrames == 1 ? " damaged frame was" : " damaged frames were")
            + " skipped");
    return text;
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
        return RunJoin(inputs, output, plan, fd, control, callbacks, report);
    Transcoder t(inputs, output, plan, control, callbacks);
    const JobResult result = t.Run(fd, report);
    report.libraryMessages = t.LibraryMessages();
    return result;
}

} // namespace trelvane::conv
