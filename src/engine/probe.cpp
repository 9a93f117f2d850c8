/*
 * Opens a media file with libavformat, checks that it is a regular file holding a real audio or
 * video stream, and reports its format and streams as text lines. It also decodes the pictures of
 * the first video stream that is not cover art, one per call. Each picture passes through
 * SourcePicture so it comes out upright and SDR, and can then be turned into an RGB Bitmap.
 * LoadFile fills m_input. The decoder, frame and packet are created on the first DecodeNextFrame.
 * m_eof stops decoding until RewindToStart, and Close releases everything.
 */
#include "av_util.h"
#include "internal.h"
#include "source_picture.h"
#include "trelvane/timetext.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <locale>
#include <sys/stat.h>

namespace trelvane {
namespace {

// Reads the decimal point of the user's environment locale. std::locale("") throws when that
// locale name is not valid, so '.' is the fallback.
char LocaleDecimalPoint()
{
    try {
        return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
    } catch (...) {
        return '.';
    }
}

// The format attribute lets the compiler check arguments against fmt; output is capped at 511
// characters and longer text is cut.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Gives a rate as text, whole when within 0.005 of an integer: 25/1 gives "25", 30000/1001 gives
// "29.97" and 24000/1001 gives "23.98". A zero or negative part gives an empty string, so callers
// leave the rate out.
std::string Rate(AVRational r)
{
    if (r.num <= 0 || r.den <= 0)
        return {};
    double v = av_q2d(r);
    return std::fabs(v - std::round(v)) < 0.005 ? Format("%.0f", v) : Format("%.2f", v);
}

// A missing or empty language tag reads as "und".
std::string Language(const AVStream *s)
{
    const AVDictionaryEntry *e = av_dict_get(s->metadata, "language", nullptr, 0);
    return e && e->value && *e->value ? e->value : "und";
}

// Builds one report line for a stream; the video sizes come from DescribeVideo and are the shown
// ones, after any quarter turn.
std::string StreamLine(unsigned index, const AVStream *s)
{
    const AVCodecParameters *p = s->codecpar;
    const char *codec = avcodec_get_name(p->codec_id);
    std::string line = Format("Stream #%u: ", index);
    switch (p->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
        line += Format("Video: %s, ", codec);
        const char *pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
        VideoInfo v;
        av::DescribeVideo(s, v);
        line += Format("%s, %dx%d", pix ? pix : "unknown", v.width, v.height);
        if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
            // The pixel's shape as shown: a quarter turn turns it too.
            AVRational sar = p->sample_aspect_ratio;
            if (v.rotation == 90 || v.rotation == 270)
                sar = AVRational { sar.den, sar.num };
            AVRational dar;
            // DAR is shown width times SAR over height. Example: 1080x1920 shown with SAR 4:3
            // turned to 3:4 gives 3240:7680, reduced to 27:64. No term may exceed 1 << 20.
            av_reduce(&dar.num, &dar.den, int64_t(v.width) * sar.num, int64_t(v.height) * sar.den,
                      1 << 20);
            line += Format(" [SAR %d:%d DAR %d:%d]", sar.num, sar.den, dar.num, dar.den);
        }
        // A zero avg_frame_rate numerator falls back to r_frame_rate.
        std::string fps = Rate(s->avg_frame_rate.num ? s->avg_frame_rate : s->r_frame_rate);
        if (!fps.empty())
            line += ", " + fps + " fps";
        // The size above is the one shown; how the codec stores it, when a player turns it.
        if (v.rotation || v.mirrored)
            line += Format(", stored %dx%d, rotation %d%s", v.codedWidth, v.codedHeight,
                           v.rotation, v.mirrored ? " mirrored" : "");
        // Colour tags are listed only for HDR streams.
        if (v.hdr)
            line += Format(", colour %s/%s/%s%s", v.primaries.empty() ? "?" : v.primaries.c_str(),
                           v.transfer.empty() ? "?" : v.transfer.c_str(),
                           v.matrix.empty() ? "?" : v.matrix.c_str(), v.hdr ? " (HDR)" : "");
        break;
    }
    case AVMEDIA_TYPE_AUDIO: {
        line += Format("Audio: %s, %d Hz, ", codec, p->sample_rate);
        char layout[128] = {};
        // When the layout cannot be described, the bare channel count is written instead.
        if (av_channel_layout_describe(&p->ch_layout, layout, sizeof layout) < 0)
            std::snprintf(layout, sizeof layout, "%d channels", p->ch_layout.nb_channels);
        line += layout;
        const char *fmt = av_get_sample_fmt_name(static_cast<AVSampleFormat>(p->format));
        if (fmt)
            line += Format(", %s", fmt);
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        line += Format("Subtitle: %s", codec);
        break;
    case AVMEDIA_TYPE_DATA:
        line += Format("Data: %s", codec);
        break;
    default:
        line += Format("Other: %s", codec);
        break;
    }
    if (p->bit_rate > 0)
        line += Format(", %lld kb/s", static_cast<long long>(p->bit_rate / 1000));
    line += " (" + Language(s) + ")";
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
        // Stream durations are in the stream's time base: 90000 ticks at 1/90000 become 1000000
        // microseconds for TimeText.
        int64_t us = av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000});
        line += ", length " + TimeText(us);
    }
    return line;
}

class AVProbe final : public TAVProbe
{
public:
    ~AVProbe() override { Close(); }

    // Close runs first, so a failed load leaves nothing open, while m_error keeps the reason. The
    // stat checks come before libavformat, so a missing file or a folder gets a file-system
    // message.
    bool LoadFile(const std::string &path, const std::string &formatName) override
    {
        Close();
        if (path.empty()) {
            m_error = "No file name given";
            return false;
        }
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            m_error = path + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            m_error = path + ": is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            m_error = path + ": " + av::ErrorText(av::kErrorNotRegularFile);
            return false;
        }
        // The open and stream probing are bounded to 20 seconds: Interrupt returns 1 once the
        // deadline passes and libavformat then abandons its blocking I/O.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        AVIOInterruptCB cb{&AVProbe::Interrupt, this};
        int ret = av::OpenInput(path, formatName, m_input, &cb);
        if (ret < 0) {
            m_error = path + ": " + av::ErrorText(ret);
            m_input.reset();
            return false;
        }
        // Text files can pass as ANSI art; a media file has a real audio or video stream.
        if (std::strcmp(m_input->iformat->name, "tty") == 0 || !HasMediaStream()) {
            m_error = path + ": no audio or video stream found";
            m_input.reset();
            return false;
        }
        // Path, size and video index are set only once every check has passed.
        m_path = path;
        m_fileSize = st.st_size;
        const AVStream *video = FirstStream(AVMEDIA_TYPE_VIDEO);
        m_videoIndex = video ? video->index : -1;
        // Lifting the deadline keeps later reads during decoding from being cut off.
        m_deadline = std::chrono::steady_clock::time_point::max();
        m_error.clear();
        return true;
    }

    std::string LastError() const override { return m_error; }
    bool IsOpen() const override { return m_input != nullptr; }

    // Lines end in CRLF. Durations are in microseconds; start_time is printed in seconds, so
    // 1500000 reads "1.500000".
    std::string InfoText() const override
    {
        if (!m_input)
            return {};
        const AVFormatContext *f = m_input.get();
        std::string t;
        auto line = [&t](const std::string &s) { t += s + "\r\n"; };
        line("File Name: " + m_path);
        line(Format("Format: %s (%s)", f->iformat->name,
                    f->iformat->long_name ? f->iformat->long_name : f->iformat->name));
        line("Duration: " + (f->duration != AV_NOPTS_VALUE ? TimeText(f->duration) : "N/A"));
        if (f->start_time != AV_NOPTS_VALUE)
            line(Format("Start Time: %.6f", f->start_time / 1e6));
        line(f->bit_rate > 0 ? Format("Bit Rate: %lld kb/s", static_cast<long long>(f->bit_rate / 1000))
                             : std::string("Bit Rate: N/A"));
        line("File Size: " + FileSizeText(m_fileSize, LocaleDecimalPoint()));
        for (unsigned i = 0; i < f->nb_streams; ++i)
            line(StreamLine(i, f->streams[i]));
        return t;
    }

    // Microseconds, or 0 when the container gives no duration.
    int64_t FileDuration() const override
    {
        return m_input && m_input->duration != AV_NOPTS_VALUE ? m_input->duration : 0;
    }
    int AudioStreamCount() const override { return Count(AVMEDIA_TYPE_AUDIO); }
    int VideoStreamCount() const override { return Count(AVMEDIA_TYPE_VIDEO); }

    void FirstVideoSize(int &width, int &height) const override
    {
        VideoInfo v = FirstVideoInfo();
        width = v.width;
        height = v.height;
    }

    VideoInfo FirstVideoInfo() const override
    {
        VideoInfo v;
        const AVStream *s = FirstStream(AVMEDIA_TYPE_VIDEO);
        if (!s)
            return v;
        av::DescribeVideo(s, v);
        // Uses r_frame_rate when the average rate has no positive numerator.
        AVRational r = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        v.frameRateNum = r.num;
        v.frameRateDen = r.den;
        return v;
    }

    AudioInfo FirstAudioInfo() const override
    {
        AudioInfo a;
        const AVStream *s = FirstStream(AVMEDIA_TYPE_AUDIO);
        if (!s)
            return a;
        // -1 marks a value the container does not give.
        a.bitRate = s->codecpar->bit_rate > 0 ? s->codecpar->bit_rate : -1;
        a.sampleRate = s->codecpar->sample_rate > 0 ? s->codecpar->sample_rate : -1;
        a.channels = s->codecpar->ch_layout.nb_channels > 0 ? s->codecpar->ch_layout.nb_channels : -1;
        return a;
    }

    // The scaler, picture graph, frame and packet are released before the decoder, and the decoder
    // before the input it reads from. m_error is left as it was, so LastError survives Close.
    void Close() override
    {
        m_sws.reset();
        m_picture = av::SourcePicture {};
        m_frame.reset();
        m_packet.reset();
        m_decoder.reset();
        m_input.reset();
        m_path.clear();
        m_fileSize = 0;
        m_videoIndex = -1;
        m_eof = false;
        m_haveFrame = false;
    }

    // Returns true with m_frame holding the next shown picture. Returns false at end of stream or
    // on error, after which it keeps returning false until RewindToStart.
    bool DecodeNextFrame() override
    {
        if (!m_input || m_videoIndex < 0 || m_eof)
            return false;
        if (!m_decoder && !OpenVideoDecoder())
            return false;
        for (;;) {
            // Receiving comes first, because the decoder may still hold frames from packets sent
            // earlier.
            int ret = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (ret == 0) {
                // The picture as a player shows it: upright, HDR mapped to SDR.
                ret = m_picture.Apply(m_frame.get());
                if (ret < 0) {
                    m_error = "cannot turn the picture upright: " + av::ErrorText(ret);
                    av_frame_unref(m_frame.get());
                    m_eof = true;
                    return false;
                }
                m_haveFrame = true;
                return true;
            }
            // Reached after draining, once the decoder has given out its last frame.
            if (ret == AVERROR_EOF) {
                m_eof = true;
                return false;
            }
            // Every result other than EAGAIN here is a decoding error.
            if (ret != AVERROR(EAGAIN)) {
                m_error = "decoding failed: " + av::ErrorText(ret);
                m_eof = true;
                return false;
            }
            // The decoder wants more input.
            for (;;) {
                ret = av_read_frame(m_input.get(), m_packet.get());
                if (ret < 0) {
                    // At end of file or on a read error a null packet starts draining; the outer
                    // loop then collects the remaining frames and finally AVERROR_EOF.
                    avcodec_send_packet(m_decoder.get(), nullptr); // drain
                    break;
                }
                if (m_packet->stream_index == m_videoIndex) {
                    ret = avcodec_send_packet(m_decoder.get(), m_packet.get());
                    av_packet_unref(m_packet.get());
                    // On EAGAIN, or once a packet is accepted, the loop goes back to receiving.
                    if (ret < 0 && ret != AVERROR(EAGAIN)) {
                        // A damaged packet: skip it and go on with the next one.
                        continue;
                    }
                    break;
                }
                // Packets of other streams are dropped.
                av_packet_unref(m_packet.get());
            }
        }
    }

    // Needs a frame from DecodeNextFrame. m_sws is mutable so this const call can keep its scaler
    // context between calls.
    bool PictureToBitmap(Bitmap &out) const override
    {
        if (!m_haveFrame || m_frame->width <= 0 || m_frame->height <= 0)
            return false;
        return av::FrameToRgb(m_sws, m_frame.get(), out);
    }

    bool RewindToStart() override
    {
        if (!m_input || m_videoIndex < 0)
            return false;
        // Seeks all streams to a timestamp at or before 0. If that fails, it seeks the video
        // stream back to the key frame at or before 0.
        int ret = avformat_seek_file(m_input.get(), -1, INT64_MIN, 0, 0, 0);
        if (ret < 0)
            ret = av_seek_frame(m_input.get(), m_videoIndex, 0, AVSEEK_FLAG_BACKWARD);
        // Flushing drops frames decoded before the seek, so the next decode starts from the new
        // position.
        if (m_decoder)
            avcodec_flush_buffers(m_decoder.get());
        // The flags clear even when both seeks fail; only the return value tells the caller.
        m_eof = false;
        m_haveFrame = false;
        return ret >= 0;
    }

private:
    // libavformat calls this during blocking I/O; a nonzero result aborts the operation.
    static int Interrupt(void *opaque)
    {
        auto *self = static_cast<AVProbe *>(opaque);
        return std::chrono::steady_clock::now() > self->m_deadline ? 1 : 0;
    }

    bool HasMediaStream() const
    {
        return Count(AVMEDIA_TYPE_AUDIO) + Count(AVMEDIA_TYPE_VIDEO) > 0;
    }

    // Skips streams whose codec is unknown, and video streams marked as attached pictures, so a
    // cover image does not count as video.
    int Count(AVMediaType type) const
    {
        if (!m_input)
            return 0;
        int n = 0;
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            const AVCodecParameters *p = m_input->streams[i]->codecpar;
            if (p->codec_type == type && p->codec_id != AV_CODEC_ID_NONE
                && (type != AVMEDIA_TYPE_VIDEO || !IsCoverArt(m_input->streams[i])))
                ++n;
        }
        return n;
    }

    static bool IsCoverArt(const AVStream *s) { return s->disposition & AV_DISPOSITION_ATTACHED_PIC; }

    // Uses the same filter as Count, so the stream found is the first one Count counted.
    const AVStream *FirstStream(AVMediaType type) const
    {
        if (!m_input)
            return nullptr;
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            const AVStream *s = m_input->streams[i];
            if (s->codecpar->codec_type == type && s->codecpar->codec_id != AV_CODEC_ID_NONE
                && (type != AVMEDIA_TYPE_VIDEO || !IsCoverArt(s)))
                return s;
        }
        return nullptr;
    }

    // Builds the decoder for m_videoIndex, the frame and packet it works with, and the stream's
    // turn and tone-map chain for SourcePicture.
    bool OpenVideoDecoder()
    {
        int ret = av::OpenDecoder(m_input->streams[m_videoIndex], m_decoder, 1);
        if (ret < 0) {
            m_error = "cannot open the video decoder: " + av::ErrorText(ret);
            m_eof = true;
            return false;
        }
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        // SetChain keeps an existing graph when the chain is unchanged.
        m_picture.SetChain(av::ShownPictureChain(m_input->streams[m_videoIndex]));
        return m_frame && m_packet;
    }

    av::InputPtr m_input;
    av::CodecPtr m_decoder;
    av::FramePtr m_frame;
    av::PacketPtr m_packet;
    mutable av::SwsPtr m_sws;
    av::SourcePicture m_picture; // turns decoded pictures as a player shows them
    std::string m_path;
    std::string m_error;
    int64_t m_fileSize = 0;
    // -1 when the file has no counted video stream; DecodeNextFrame and RewindToStart then refuse.
    int m_videoIndex = -1;
    bool m_eof = false;
    // Set only while m_frame holds a picture that came through Apply.
    bool m_haveFrame = false;
    // Read by Interrupt; it stays at max except during LoadFile's open.
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

} // namespace

namespace detail {
// Factory that hands out the probe type, which has no name outside this file.
std::unique_ptr<TAVProbe> MakeProbe()
{
    return std::make_unique<AVProbe>();
}
} // namespace detail

} // namespace trelvane
