// The preview player. One Session per open file runs three threads:
//   demux  - reads packets, routes them to the two packet queues, carries out seeks;
//   video  - decodes pictures and shows each when the master clock reaches it; without a video
//            stream it only reports the position while the sound plays;
//   audio  - decodes and resamples sound into a ring buffer that the SDL callback drains.
// The master clock is the sound actually handed to SDL; without sound (no stream, no device,
// or the sound has run out) a steady wall clock takes over.
// A seek bumps the session's serial: every queued packet, decoded frame and buffered sample of
// an older serial is dropped, and the first picture of the new serial is shown at once.
#include "av_util.h"
#include "internal.h"
#include "player_queue.h"
#include "source_picture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
}

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvane {
namespace {

using namespace std::chrono_literals;
using player::PacketQueue;
using player::QueueItem;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct SwrDeleter
{
    void operator()(SwrContext *s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Settings that outlive one file: read by the SDL callback, written by the controlling thread.
struct SoundSettings
{
    std::atomic<int> volume { SDL_MIX_MAXVOLUME };
    std::atomic<bool> mute { false };
};

// The SDL audio subsystem, started once per process for as long as a player exists.
class SdlAudio
{
public:
    static bool Acquire()
    {
        std::lock_guard lock(Mutex());
        // SDL would otherwise take SIGINT and SIGTERM for its own quit event, and the program
        // could no longer be ended from outside (log-out, kill).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (Users() == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        ++Users();
        return true;
    }
    static void Release()
    {
        std::lock_guard lock(Mutex());
        if (Users() > 0 && --Users() == 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static std::mutex &Mutex()
    {
        static std::mutex m;
        return m;
    }
    static int &Users()
    {
        static int n = 0; // guarded by Mutex()
        return n;
    }
};

class Session
{
public:
    Session(std::shared_ptr<SoundSettings> sound, PlayerListener *listener, VideoSink *sink)
        : m_sound(std::move(sound))
        , m_listener(listener)
        , m_sink(sink)
    {
    }

    ~Session()
    {
        Quit();
        Join();
        av_channel_layout_uninit(&m_swrInLayout);
    }

    // On the controlling thread, before Start.
    bool Open(const std::string &path, bool paused, bool audioAvailable, std::string &error);
    void Start(bool paused);

    // Ends the threads' work and closes the sound device; afterwards neither sink nor listener
    // is called again. On the controlling thread (or from the destructor).
    void Quit()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_closed = true;
        }
        m_quit = true;
        if (m_device) {
            SDL_CloseAudioDevice(m_device); // returns once the callback has finished
            m_device = 0;
        }
        m_stateCond.notify_all();
        m_ringCond.notify_all();
        m_videoQueue.Wake();
        m_audioQueue.Wake();
    }
    void Join()
    {
        for (std::thread *t : { &m_demuxThread, &m_videoThread, &m_audioThread })
            if (t->joinable())
                t->join();
    }

    bool Pause();
    bool Resume();
    void Seek(int64_t position);
    bool IsPaused() const
    {
        std::lock_guard lock(m_stateMutex);
        return m_paused;
    }
    bool CurrentFrame(Bitmap &out) const;

    int VideoIndex() const { return m_videoIndex; }
    int AudioIndex() const { return m_audioIndex; }
    int64_t Duration() const { return m_duration; }
    int64_t Position() const { return m_position.load(); }
    // The picture's size as it is shown (turned by the display matrix).
    int Width() const { return m_video ? (m_swapSides ? m_video->height : m_video->width) : 0; }
    int Height() const { return m_video ? (m_swapSides ? m_video->width : m_video->height) : 0; }
    int ScreenWidth() const { return m_screenWidth; }
    int ScreenHeight() const { return m_screenHeight; }
    void SetScreenSize(int w, int h)
    {
        m_screenWidth = w;
        m_screenHeight = h;
    }

private:
    static int Interrupt(void *opaque) { return static_cast<Session *>(opaque)->m_quit ? 1 : 0; }
    static void AudioCallback(void *opaque, Uint8 *stream, int len);

    void DemuxLoop();
    void VideoLoop();
    void AudioLoop();

    void HandleVideoItem(QueueItem &item);
    void HandleVideoFrame(AVFrame *frame, int serial);
    void Present(AVFrame *frame, int64_t pts);
    void HandleAudioFrame(AVFrame *frame, int serial);
    // Makes the resampler take frames of this format, rate and channel layout: a recording's
    // sound may change any of them mid-stream (stereo to mono, 48 kHz to 44.1 kHz), and a
    // resampler fed frames it was not set up for reads past their buffers.
    bool FitResampler(const AVFrame *frame);
    void PushSound(const uint8_t *data, size_t bytes, int64_t pts, int serial);
    void ReportClockPosition(int64_t &lastReported);
    void CheckEnd();

    int64_t ToUs(int64_t ts, AVRational tb) const
    {
        return av_rescale_q(ts, tb, AV_TIME_BASE_Q) - m_startUs;
    }
    int64_t RunningClockLocked(); // needs m_stateMutex
    int64_t Clock();

    // Calls into the sink or listener from the player's threads, unless the session is closed.
    template<typename F>
    void ThroughGate(F &&f)
    {
        std::lock_guard lock(m_gateMutex);
        if (!m_closed)
            f();
    }

    // Shared with the player object; atomics.
    std::shared_ptr<SoundSettings> m_sound;
    // Fixed for the session's life; called from the player's threads only through ThroughGate.
    PlayerListener *const m_listener;
    VideoSink *const m_sink;

    // Set by Open on the controlling thread before the threads start; read-only afterwards,
    // except: m_input is read (av_read_frame, seeks) by the demux thread only, the other
    // threads look only at its streams' fixed parameters; m_video belongs to the video thread
    // and m_audio to the audio thread once they run.
    av::InputPtr m_input;
    av::CodecPtr m_video, m_audio;
    int m_videoIndex = -1, m_audioIndex = -1;
    bool m_audioActive = false; // the sound is decoded and played (an SDL device is open)
    int64_t m_duration = 0, m_startUs = 0;
    SDL_AudioDeviceID m_device = 0; // controlling thread only (opened, paused, closed there)
    SDL_AudioSpec m_spec {};
    int m_bytesPerSample = 0; // all channels of one sample
    int64_t m_deviceBufferUs = 0;
    std::vector<uint8_t> m_scratch; // the SDL callback's copy buffer, sized once here
    std::thread m_demuxThread, m_videoThread, m_audioThread;

    // Set on the controlling thread before Start; read by the video thread afterwards.
    int m_screenWidth = 0, m_screenHeight = 0;

    std::atomic<bool> m_quit { false };
    std::atomic<int> m_serial { 0 }; // written under m_stateMutex, read anywhere
    std::atomic<int64_t> m_position { 0 }; // last reported position
    std::atomic<int64_t> m_seekTarget { 0 }; // written under m_stateMutex with m_serial

    // Playback state, guarded by m_stateMutex (taken before m_ringMutex, never after it).
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateCond;
    bool m_paused = false;
    bool m_seekPending = false;
    bool m_showFirst = true; // the next picture of the current serial is shown at once
    int64_t m_pausedClock = 0; // the clock while paused
    int64_t m_wallBase = 0; // the wall clock: m_wallBase + (now - m_wallStart)
    int64_t m_wallStart = 0;
    bool m_audioMaster = false; // the sound drives the clock
    bool m_videoDone = false; // the last picture of the current serial has been shown
    bool m_endSent = false;

    // The sound ring and the sound clock, guarded by m_ringMutex. The SDL callback takes it.
    std::mutex m_ringMutex;
    std::condition_variable m_ringCond; // space freed, or a seek or quit
    std::vector<uint8_t> m_ring;
    size_t m_ringRead = 0, m_ringFill = 0;
    uint64_t m_readBytes = 0, m_writtenBytes = 0;
    bool m_clockValid = false; // some sound of the current serial has been buffered
    int64_t m_clockBasePts = 0;
    uint64_t m_clockBaseBytes = 0;
    bool m_audioEof = false; // all sound of the current serial has been buffered

    // The gate for calls into the sink and the listener, guarded by m_gateMutex.
    std::mutex m_gateMutex;
    bool m_closed = false;

    // The picture on screen, guarded by m_frameMutex.
    mutable std::mutex m_frameMutex;
    av::FramePtr m_shown;

    PacketQueue m_videoQueue, m_audioQueue;

    // Video thread only.
    av::FramePtr m_lastSkipped; // the latest picture before the seek target
    bool m_shownSinceSeek = false;
    av::SwsPtr m_scaler;
    Bitmap m_picture;
    int64_t m_lastVideoPts = 0;
    // Turns pictures upright and maps HDR to SDR, as every player shows them (set on the
    // opening thread before the video thread starts; then video thread only).
    av::SourcePicture m_upright;
    bool m_swapSides = false; // the display matrix turns the picture by a quarter

    // Audio thread only (set up on the opening thread before the audio thread starts).
    SwrPtr m_resampler;
    AVSampleFormat m_swrInFormat = AV_SAMPLE_FMT_NONE; // what m_resampler takes
    int m_swrInRate = 0;
    AVChannelLayout m_swrInLayout {};
    std::vector<uint8_t> m_resampled;
};

bool Session::Open(const std::string &path, bool paused, bool audioAvailable, std::string &error)
{
    AVIOInterruptCB cb { &Session::Interrupt, this };
    int ret = av::OpenInput(path, {}, m_input, &cb);
    if (ret < 0) {
        error = "Can not open file: " + av::ErrorText(ret);
        return false;
    }
    AVFormatContext *fmt = m_input.get();
    m_startUs = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    m_duration = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 ? fmt->duration : 0;

    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0 && !(fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)
        && av::OpenDecoder(fmt->streams[v], m_video, 2) == 0) {
        m_videoIndex = v;
        m_upright.SetChain(av::ShownPictureChain(fmt->streams[v]));
        m_swapSides = av::StreamOrientation(fmt->streams[v]).SwapsSides();
    }
    else
        m_video.reset();
    int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, v >= 0 ? v : -1, nullptr, 0);
    if (a >= 0 && av::OpenDecoder(fmt->streams[a], m_audio, 1) == 0)
        m_audioIndex = a;
    else
        m_audio.reset();
    if (m_videoIndex < 0 && m_audioIndex < 0) {
        error = "The file has no picture or sound that can be played.";
        return false;
    }
    if (m_duration == 0) {
        int s = m_videoIndex >= 0 ? m_videoIndex : m_audioIndex;
        const AVStream *st = fmt->streams[s];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            m_duration = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != m_videoIndex && static_cast<int>(i) != m_audioIndex)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    if (m_audioIndex >= 0 && audioAvailable) {
        const AVCodecContext *ac = m_audio.get();
        SDL_AudioSpec want {};
        want.freq = ac->sample_rate > 0 ? ac->sample_rate : 44100;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(std::clamp(ac->ch_layout.nb_channels, 1, 2));
        want.samples = 1024;
        want.callback = &Session::AudioCallback;
        want.userdata = this;
        m_device = SDL_OpenAudioDevice(nullptr,
                                       0,
                                       &want,
                                       &m_spec,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE
                                           | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_device && m_spec.channels > 0 && m_spec.freq > 0) {
            AVChannelLayout out {};
            av_channel_layout_default(&out, m_spec.channels);
            SwrContext *swr = nullptr;
            ret = swr_alloc_set_opts2(&swr,
                                      &out,
                                      AV_SAMPLE_FMT_S16,
                                      m_spec.freq,
                                      const_cast<AVChannelLayout *>(&ac->ch_layout),
                                      ac->sample_fmt,
                                      ac->sample_rate,
                                      0,
                                      nullptr);
            av_channel_layout_uninit(&out);
            m_resampler.reset(swr);
            m_swrInFormat = ac->sample_fmt;
            m_swrInRate = ac->sample_rate;
            av_channel_layout_uninit(&m_swrInLayout);
            av_channel_layout_copy(&m_swrInLayout, &ac->ch_layout);
            if (ret >= 0 && swr_init(swr) >= 0) {
                m_bytesPerSample = 2 * m_spec.channels;
                m_ring.assign(static_cast<size_t>(m_spec.freq) * m_bytesPerSample / 2, 0); // 0.5 s
                m_scratch.assign(std::max<size_t>(m_spec.size, 4096), 0);
                m_deviceBufferUs = static_cast<int64_t>(m_spec.samples) * 1000000 / m_spec.freq;
                m_audioActive = true;
            }
        }
        if (!m_audioActive && m_device) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
    }
    m_paused = paused;
    m_audioMaster = m_audioActive;
    m_wallStart = NowUs();
    return true;
}

void Session::Start(bool paused)
{
    m_demuxThread = std::thread(&Session::DemuxLoop, this);
    m_videoThread = std::thread(&Session::VideoLoop, this);
    if (m_audioActive)
        m_audioThread = std::thread(&Session::AudioLoop, this);
    if (m_device && !paused)
        SDL_PauseAudioDevice(m_device, 0);
}

void Session::AudioCallback(void *opaque, Uint8 *stream, int len)
{
    auto *s = static_cast<Session *>(opaque);
    std::memset(stream, s->m_spec.silence, static_cast<size_t>(len));
    size_t n = 0;
    {
        std::lock_guard lock(s->m_ringMutex);
        n = std::min({ static_cast<size_t>(len), s->m_ringFill, s->m_scratch.size() });
        const size_t cap = s->m_ring.size();
        const size_t first = std::min(n, cap - s->m_ringRead);
        std::memcpy(s->m_scratch.data(), s->m_ring.data() + s->m_ringRead, first);
        std::memcpy(s->m_scratch.data() + first, s->m_ring.data(), n - first);
        s->m_ringRead = (s->m_ringRead + n) % cap;
        s->m_ringFill -= n;
        s->m_readBytes += n;
    }
    s->m_ringCond.notify_all();
    const int volume = s->m_sound->volume.load();
    if (n > 0 && !s->m_sound->mute.load() && volume > 0)
        SDL_MixAudioFormat(
            stream, s->m_scratch.data(), AUDIO_S16SYS, static_cast<Uint32>(n), volume);
}

int64_t Session::RunningClockLocked()
{
    if (m_audioMaster) {
        std::lock_guard lock(m_ringMutex);
        if (m_audioEof && m_ringFill == 0) {
            // The sound has run out: the wall clock carries on from where it ended.
            int64_t last = m_clockValid ? m_clockBasePts
                    + static_cast<int64_t>(m_readBytes - m_clockBaseBytes) * 1000000
                        / (m_bytesPerSample * m_spec.freq)
                                        : m_seekTarget.load();
            m_audioMaster = false;
            m_wallBase = last;
            m_wallStart = NowUs();
        } else if (!m_clockValid) {
            return m_seekTarget.load();
        } else {
            int64_t played = static_cast<int64_t>(m_readBytes - m_clockBaseBytes) * 1000000
                / (m_bytesPerSample * m_spec.freq);
            return m_clockBasePts + std::max<int64_t>(0, played - m_deviceBufferUs);
        }
    }
    return m_wallBase + (NowUs() - m_wallStart);
}

int64_t Session::Clock()
{
    std::lock_guard lock(m_stateMutex);
    return m_paused ? m_pausedClock : RunningClockLocked();
}

bool Session::Pause()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_paused)
            return false;
        m_pausedClock = RunningClockLocked();
        m_paused = true;
    }
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
    m_stateCond.notify_all();
    return true;
}

bool Session::Resume()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_paused)
            return false;
        m_paused = false;
        m_wallBase = m_pausedClock;
        m_wallStart = NowUs();
    }
    if (m_device)
        SDL_PauseAudioDevice(m_device, 0);
    m_stateCond.notify_all();
    return true;
}

void Session::Seek(int64_t position)
{
    position = std::clamp<int64_t>(position, 0, std::max<int64_t>(0, m_duration));
    {
        std::lock_guard lock(m_stateMutex);
        m_seekTarget = position;
        ++m_serial;
        m_seekPending = true;
        m_showFirst = true;
        m_videoDone = false;
        m_endSent = false;
        m_pausedClock = position;
        m_wallBase = position;
        m_wallStart = NowUs();
        m_audioMaster = m_audioActive;
        std::lock_guard ring(m_ringMutex);
        m_ringRead = m_ringFill = 0;
        m_readBytes = m_writtenBytes;
        m_clockValid = false;
        m_audioEof = false;
    }
    m_stateCond.notify_all();
    m_ringCond.notify_all();
    m_videoQueue.Wake();
    m_audioQueue.Wake();
}

bool Session::CurrentFrame(Bitmap &out) const
{
    std::lock_guard lock(m_frameMutex);
    if (!m_shown || m_shown->width <= 0 || m_shown->height <= 0) {
        out = Bitmap {};
        return false;
    }
    const AVFrame *f = m_shown.get();
    av::SwsPtr sws(sws_getContext(f->width,
                                  f->height,
                                  static_cast<AVPixelFormat>(f->format),
                                  f->width,
                                  f->height,
                                  AV_PIX_FMT_RGB24,
                                  SWS_BICUBIC,
                                  nullptr,
                                  nullptr,
                                  nullptr));
    if (!sws) {
        out = Bitmap {};
        return false;
    }
    out.resize(f->width, f->height);
    uint8_t *dst[4] = { out.pixels.data(), nullptr, nullptr, nullptr };
    int dstStride[4] = { out.stride, 0, 0, 0 };
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

void Session::DemuxLoop()
{
    AVFormatContext *fmt = m_input.get();
    av::PacketPtr pkt(av_packet_alloc());
    int serial = m_serial.load();
    bool eof = false;
    while (!m_quit) {
        bool seek = false;
        int64_t target = 0;
        {
            std::unique_lock lock(m_stateMutex);
            if (m_seekPending) {
                m_seekPending = false;
                seek = true;
                target = m_seekTarget.load();
                serial = m_serial.load();
            }
        }
        if (seek) {
            const int64_t ts = target + m_startUs;
            if (avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) < 0)
                av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
            m_videoQueue.Clear();
            m_audioQueue.Clear();
            if (m_videoIndex >= 0)
                m_videoQueue.Push({ QueueItem::Flush, serial, {} });
            if (m_audioActive)
                m_audioQueue.Push({ QueueItem::Flush, serial, {} });
            eof = false;
            continue;
        }
        const bool full = m_videoQueue.Bytes() + m_audioQueue.Bytes() > 15 * 1024 * 1024
            || ((m_videoIndex < 0 || m_videoQueue.Count() > 50)
                && (!m_audioActive || m_audioQueue.Count() > 50));
        if (eof || full) {
            std::unique_lock lock(m_stateMutex);
            m_stateCond.wait_for(
                lock, eof ? 50ms : 10ms, [this] { return m_quit || m_seekPending; });
            continue;
        }
        int ret = av_read_frame(fmt, pkt.get());
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            // The end of the file, or a read error: whatever was read is played out.
            if (m_videoIndex >= 0)
                m_videoQueue.Push({ QueueItem::Eof, serial, {} });
            if (m_audioActive)
                m_audioQueue.Push({ QueueItem::Eof, serial, {} });
            eof = true;
            continue;
        }
        PacketQueue *queue = nullptr;
        if (pkt->stream_index == m_videoIndex)
            queue = &m_videoQueue;
        else if (pkt->stream_index == m_audioIndex && m_audioActive)
            queue = &m_audioQueue;
        if (queue) {
            av::PacketPtr copy(av_packet_alloc());
            av_packet_move_ref(copy.get(), pkt.get());
            queue->Push({ QueueItem::Packet, serial, std::move(copy) });
        } else {
            av_packet_unref(pkt.get());
        }
    }
}

void Session::VideoLoop()
{
    int64_t lastReported = INT64_MIN;
    while (!m_quit) {
        if (m_videoIndex >= 0) {
            QueueItem item;
            if (m_videoQueue.Pop(item, 20ms))
                HandleVideoItem(item);
        } else {
            {
                std::unique_lock lock(m_stateMutex);
                m_stateCond.wait_for(lock, 40ms);
            }
            ReportClockPosition(lastReported);
        }
        CheckEnd();
    }
}

void Session::ReportClockPosition(int64_t &lastReported)
{
    int64_t p = std::clamp<int64_t>(Clock(), 0, std::max<int64_t>(0, m_duration));
    if (p == lastReported)
        return;
    lastReported = p;
    m_position = p;
    ThroughGate([&] {
        if (m_listener)
            m_listener->OnPosition(p);
    });
}

void Session::CheckEnd()
{
    bool fire = false;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_paused || m_endSent || m_seekPending)
            return;
        bool videoOver = m_videoIndex < 0 || m_videoDone;
        bool audioOver = true;
        if (m_audioActive) {
            std::lock_guard ring(m_ringMutex);
            audioOver = m_audioEof && m_ringFill == 0;
        }
        if (m_videoIndex < 0 && !m_audioActive)
            audioOver = RunningClockLocked() >= m_duration;
        if (videoOver && audioOver) {
            m_endSent = true;
            fire = true;
        }
    }
    if (fire)
        ThroughGate([&] {
            if (m_listener)
                m_listener->OnState(PlayerState::End);
        });
}

void Session::HandleVideoItem(QueueItem &item)
{
    AVCodecContext *dec = m_video.get();
    if (item.kind == QueueItem::Flush) {
        avcodec_flush_buffers(dec);
        m_lastSkipped.reset();
        m_shownSinceSeek = false;
        return;
    }
    if (item.serial != m_serial.load())
        return;
    av::FramePtr frame(av_frame_alloc());
    int ret = avcodec_send_packet(dec, item.kind == QueueItem::Eof ? nullptr : item.packet.get());
    if (ret < 0 && ret != AVERROR(EAGAIN) && item.kind != QueueItem::Eof)
        return; // a damaged packet: skip it
    while ((ret = avcodec_receive_frame(dec, frame.get())) >= 0) {
        HandleVideoFrame(frame.get(), item.serial);
        av_frame_unref(frame.get());
        if (m_quit || item.serial != m_serial.load())
            return;
    }
    if (item.kind == QueueItem::Eof) {
        avcodec_flush_buffers(dec);
        if (!m_shownSinceSeek && m_lastSkipped) {
            // The target lies past the last picture: show the last one.
            Present(m_lastSkipped.get(), m_lastVideoPts);
            m_lastSkipped.reset();
        }
        std::lock_guard lock(m_stateMutex);
        if (item.serial == m_serial.load()) {
            m_videoDone = true;
            m_showFirst = false;
        }
    }
}

void Session::HandleVideoFrame(AVFrame *frame, int serial)
{
    const AVStream *st = m_input->streams[m_videoIndex];
    int64_t ts = frame->best_effort_timestamp;
    int64_t pts = ts != AV_NOPTS_VALUE ? ToUs(ts, st->time_base) : m_lastVideoPts;
    int64_t frameUs = frame->pkt_duration > 0
        ? av_rescale_q(frame->pkt_duration, st->time_base, AV_TIME_BASE_Q)
        : 40000;
    m_lastVideoPts = pts;
    const int64_t target = m_seekTarget.load();
    if (!m_shownSinceSeek && pts + frameUs <= target) {
        if (!m_lastSkipped)
            m_lastSkipped.reset(av_frame_alloc());
        av_frame_unref(m_lastSkipped.get());
        av_frame_ref(m_lastSkipped.get(), frame);
        return;
    }
    m_lastSkipped.reset();
    {
        std::unique_lock lock(m_stateMutex);
        if (serial != m_serial.load())
            return;
        if (m_showFirst) {
            m_showFirst = false;
            if (!m_audioMaster) {
                m_wallBase = pts;
                m_wallStart = NowUs();
                if (m_paused)
                    m_pausedClock = pts;
            }
        } else {
            while (!m_quit && serial == m_serial.load()) {
                if (m_paused) {
                    m_stateCond.wait_for(lock, 50ms);
                    continue;
                }
                int64_t wait = pts - RunningClockLocked();
                if (wait <= 0)
                    break;
                m_stateCond.wait_for(lock,
                                     std::chrono::microseconds(std::min<int64_t>(wait, 20000)));
            }
            if (m_quit || serial != m_serial.load())
                return;
            // Far behind the clock: skip drawing this picture to catch up.
            if (RunningClockLocked() - pts > 300000) {
                m_position = std::clamp<int64_t>(pts, 0, std::max<int64_t>(m_duration, 0));
                return;
            }
        }
    }
    Present(frame, pts);
}

void Session::Present(AVFrame *frame, int64_t pts)
{
    m_shownSinceSeek = true;
    // The picture as it is shown: upright, SDR. A picture the chain cannot take is shown as
    // decoded.
    m_upright.Apply(frame);
    {
        std::lock_guard lock(m_frameMutex);
        if (!m_shown)
            m_shown.reset(av_frame_alloc());
        av_frame_unref(m_shown.get());
        av_frame_ref(m_shown.get(), frame);
    }
    pts = std::clamp<int64_t>(pts, 0, std::max<int64_t>(m_duration, 0));
    m_position = pts;
    if (m_sink) {
        // A turned picture's pixel shape is its own (the stream's is the coded one's).
        AVRational sar = m_swapSides
            ? frame->sample_aspect_ratio
            : av_guess_sample_aspect_ratio(m_input.get(), m_input->streams[m_videoIndex], frame);
        double aspect = double(frame->width) / std::max(1, frame->height);
        if (sar.num > 0 && sar.den > 0)
            aspect *= av_q2d(sar);
        int w = 0, h = 0;
        if (m_screenWidth > 0 && m_screenHeight > 0) {
            w = m_screenWidth;
            h = m_screenHeight;
        } else {
            ThroughGate([&] { m_sink->FrameSize(frame->width, frame->height, aspect, w, h); });
        }
        w = std::clamp(w, 1, 8192);
        h = std::clamp(h, 1, 8192);
        m_scaler.reset(sws_getCachedContext(m_scaler.release(),
                                            frame->width,
                                            frame->height,
                                            static_cast<AVPixelFormat>(frame->format),
                                            w,
                                            h,
                                            AV_PIX_FMT_RGB24,
                                            SWS_BILINEAR,
                                            nullptr,
                                            nullptr,
                                            nullptr));
        if (m_scaler) {
            if (m_picture.width != w || m_picture.height != h)
                m_picture.resize(w, h);
            uint8_t *dst[4] = { m_picture.pixels.data(), nullptr, nullptr, nullptr };
            int dstStride[4] = { m_picture.stride, 0, 0, 0 };
            sws_scale(
                m_scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            ThroughGate([&] { m_sink->PresentFrame(m_picture); });
        }
    }
    ThroughGate([&] {
        if (m_listener)
            m_listener->OnPosition(pts);
    });
}

void Session::AudioLoop()
{
    AVCodecContext *dec = m_audio.get();
    av::FramePtr frame(av_frame_alloc());
    while (!m_quit) {
        QueueItem item;
        if (!m_audioQueue.Pop(item, 50ms))
            continue;
        if (item.kind == QueueItem::Flush) {
            avcodec_flush_buffers(dec);
            if (m_resampler) {
                swr_close(m_resampler.get());
                swr_init(m_resampler.get());
            }
            continue;
        }
        if (item.serial != m_serial.load())
            continue;
        int ret
            = avcodec_send_packet(dec, item.kind == QueueItem::Eof ? nullptr : item.packet.get());
        if (ret < 0 && ret != AVERROR(EAGAIN) && item.kind != QueueItem::Eof)
            continue;
        while (!m_quit && (ret = avcodec_receive_frame(dec, frame.get())) >= 0) {
            HandleAudioFrame(frame.get(), item.serial);
            av_frame_unref(frame.get());
        }
        if (item.kind == QueueItem::Eof) {
            avcodec_flush_buffers(dec);
            std::lock_guard lock(m_ringMutex);
            if (item.serial == m_serial.load())
                m_audioEof = true;
        }
    }
}

void Session::HandleAudioFrame(AVFrame *frame, int serial)
{
    const AVStream *st = m_input->streams[m_audioIndex];
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : m_audio->sample_rate;
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame->pts;
    const int64_t frameUs = int64_t(frame->nb_samples) * 1000000 / std::max(1, inRate);
    int64_t pts = ts != AV_NOPTS_VALUE ? ToUs(ts, st->time_base) : -1;
    const int64_t target = m_seekTarget.load();
    if (pts >= 0 && pts + frameUs <= target)
        return;

    if (!FitResampler(frame))
        return;
    const int maxOut = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
    if (maxOut <= 0)
        return;
    m_resampled.resize(static_cast<size_t>(maxOut) * m_bytesPerSample);
    uint8_t *out[1] = { m_resampled.data() };
    const int got = swr_convert(m_resampler.get(),
                                out,
                                maxOut,
                                const_cast<const uint8_t **>(frame->extended_data),
                                frame->nb_samples);
    if (got <= 0)
        return;
    size_t skip = 0;
    if (pts >= 0 && pts < target) {
        skip = static_cast<size_t>((target - pts) * m_spec.freq / 1000000) * m_bytesPerSample;
        skip = std::min(skip, static_cast<size_t>(got) * m_bytesPerSample);
        pts = target;
    }
    PushSound(
        m_resampled.data() + skip, static_cast<size_t>(got) * m_bytesPerSample - skip, pts, serial);
}

bool Session::FitResampler(const AVFrame *frame)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0
        || frame->format < 0)
        return false;
    AVChannelLayout in {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (m_resampler && format == m_swrInFormat && frame->sample_rate == m_swrInRate
        && av_channel_layout_compare(&in, &m_swrInLayout) == 0) {
        av_channel_layout_uninit(&in);
        return true;
    }
    // The device keeps its format: only the resampler's input side changes.
    AVChannelLayout out {};
    av_channel_layout_default(&out, m_spec.channels);
    SwrContext *swr = nullptr;
    int ret = swr_alloc_set_opts2(
        &swr, &out, AV_SAMPLE_FMT_S16, m_spec.freq, &in, format, frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (ret >= 0)
        ret = swr_init(swr);
    if (ret < 0) {
        swr_free(&swr);
        av_channel_layout_uninit(&in);
        m_resampler.reset();
        m_swrInFormat = AV_SAMPLE_FMT_NONE; // try again with the next frame
        return false;
    }
    m_resampler.reset(swr);
    m_swrInFormat = format;
    m_swrInRate = frame->sample_rate;
    av_channel_layout_uninit(&m_swrInLayout);
    m_swrInLayout = in;
    return true;
}

void Session::PushSound(const uint8_t *data, size_t bytes, int64_t pts, int serial)
{
    std::unique_lock lock(m_ringMutex);
    while (bytes > 0) {
        if (m_quit || serial != m_serial.load())
            return;
        if (!m_clockValid) {
            m_clockValid = true;
            m_clockBasePts = pts >= 0 ? pts : m_seekTarget.load();
            m_clockBaseBytes = m_writtenBytes;
        }
        const size_t cap = m_ring.size();
        const size_t space = cap - m_ringFill;
        if (space == 0) {
            m_ringCond.wait_for(lock, 50ms);
            continue;
        }
        const size_t n = std::min(bytes, space);
        const size_t writeAt = (m_ringRead + m_ringFill) % cap;
        const size_t first = std::min(n, cap - writeAt);
        std::memcpy(m_ring.data() + writeAt, data, first);
        std::memcpy(m_ring.data(), data + first, n - first);
        m_ringFill += n;
        m_writtenBytes += n;
        data += n;
        bytes -= n;
    }
}

class Player final : public TFFPlayer
{
public:
    Player()
        : m_audioAvailable(SdlAudio::Acquire())
    {
    }
    ~Player() override
    {
        Stop(true);
        if (m_audioAvailable)
            SdlAudio::Release();
    }

    void SetListener(PlayerListener *listener) override { m_listener = listener; }

    bool Open(const std::string &file, VideoSink *sink, bool paused) override
    {
        Stop(true);
        m_fileName = file;
        m_error.clear();
        auto session = std::make_unique<Session>(m_sound, m_listener, sink);
        session->SetScreenSize(m_screenWidth, m_screenHeight);
        if (!session->Open(file, paused, m_audioAvailable, m_error))
            return false;
        int w = session->Width(), h = session->Height();
        if (m_screenWidth <= 0 || m_screenHeight <= 0) {
            if (sink && w > 0 && h > 0) {
                sink->FrameSize(w, h, double(w) / h, m_screenWidth, m_screenHeight);
            } else {
                m_screenWidth = w;
                m_screenHeight = h;
            }
        }
        session->Start(paused);
        m_session = std::move(session);
        if (m_listener) {
            m_listener->OnFileOpen(m_session->Duration(), w, h);
            if (!paused)
                m_listener->OnState(PlayerState::Play);
        }
        return true;
    }

    std::string LastError() const override { return m_error; }

    void Stop(bool wait) override
    {
        PruneFinished();
        if (!m_session) {
            if (wait)
                JoinAll();
            return;
        }
        std::shared_ptr<Session> session(std::move(m_session));
        session->Quit();
        if (wait) {
            session.reset(); // joins the threads
            JoinAll();
        } else {
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_finishing.push_back({ std::thread([session, done]() mutable {
                                        session.reset();
                                        *done = true;
                                    }),
                                    done });
        }
        if (m_listener)
            m_listener->OnState(PlayerState::Stop);
    }

    void Pause() override
    {
        if (m_session && m_session->Pause() && m_listener)
            m_listener->OnState(PlayerState::Pause);
    }
    void Resume() override
    {
        if (m_session && m_session->Resume() && m_listener)
            m_listener->OnState(PlayerState::Resume);
    }
    bool Seek(int64_t position, int flags) override
    {
        if (!m_session)
            return false;
        m_session->Seek(position);
        return true;
    }
    bool CurrentFrame(Bitmap &out) const override
    {
        if (!m_session) {
            out = Bitmap {};
            return false;
        }
        return m_session->CurrentFrame(out);
    }
    bool IsPaused() const override { return !m_session || m_session->IsPaused(); }
    int VideoStreamIndex() const override { return m_session ? m_session->VideoIndex() : -1; }
    int AudioStreamIndex() const override { return m_session ? m_session->AudioIndex() : -1; }
    std::string FileName() const override { return m_fileName; }
    int64_t Duration() const override { return m_session ? m_session->Duration() : 0; }
    int64_t Position() const override { return m_session ? m_session->Position() : 0; }
    void SetAudioVolume(int volume) override
    {
        m_sound->volume = std::clamp(volume, 0, SDL_MIX_MAXVOLUME);
    }
    int AudioVolume() const override { return m_sound->volume.load(); }
    void SetMute(bool mute) override { m_sound->mute = mute; }
    bool Mute() const override { return m_sound->mute.load(); }
    void SetScreenSize(int width, int height) override
    {
        m_screenWidth = std::max(0, width);
        m_screenHeight = std::max(0, height);
    }
    int ScreenWidth() const override { return m_screenWidth; }
    int ScreenHeight() const override { return m_screenHeight; }

private:
    struct Finishing
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void PruneFinished()
    {
        for (auto it = m_finishing.begin(); it != m_finishing.end();) {
            if (*it->done) {
                it->thread.join();
                it = m_finishing.erase(it);
            } else {
                ++it;
            }
        }
    }
    void JoinAll()
    {
        for (Finishing &f : m_finishing)
            f.thread.join();
        m_finishing.clear();
    }

    // All fields belong to the controlling thread, except m_sound (atomics, shared with the
    // sessions' SDL callbacks) and the sessions' threads.
    const bool m_audioAvailable;
    std::shared_ptr<SoundSettings> m_sound = std::make_shared<SoundSettings>();
    PlayerListener *m_listener = nullptr;
    std::unique_ptr<Session> m_session;
    std::vector<Finishing> m_finishing; // sessions closing in the background after Stop(false)
    std::string m_fileName, m_error;
    int m_screenWidth = 0, m_screenHeight = 0;
};

} // namespace

namespace detail {

std::unique_ptr<TFFPlayer> MakePlayer()
{
    return std::make_unique<Player>();
}

} // namespace detail
} // namespace trelvane
