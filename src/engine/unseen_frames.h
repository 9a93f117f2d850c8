// Frames that need not be decoded: with an output frame rate below the source's, the frame-rate
// filter drops some pictures. A picture that no other picture refers to (an H.264 slice with
// nal_ref_idc 0, or a packet its container flags disposable) and that the filter would drop can
// be left undecoded: the pictures written stay the same, one decode fewer.
//
// The frame-rate filter (fps, rounding to nearest, no start time) puts each picture at its time
// rounded to the output's frame grid, and drops a picture when the next one lands on the same
// grid point. So a picture at time p is dropped when the next picture, at p + d for a source
// of constant frame length d, rounds to the same point. The next picture must be known to
// exist: its packet has been read already (with B-pyramids it always has), and the stream's
// packets must all last d.
#pragma once

#include "av_util.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace trelvane::conv {

class UnseenFrames
{
public:
    // Whether the stream's frames can be judged at all: a constant frame rate above the
    // output's. graphTb: the time base of the timestamps the graph gets (the stream's own).
    void Setup(const AVStream *in, AVRational outRate)
    {
        m_on = false;
        m_count = 0;
        if (!in || in->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            return;
        const AVRational rate = in->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, in->r_frame_rate) != 0
            || outRate.num <= 0 || outRate.den <= 0 || av_cmp_q(outRate, rate) >= 0)
            return;
        // One frame's length, exact in the stream's time base.
        const AVRational frame = av_div_q(av_inv_q(rate), in->time_base);
        if (frame.den != 1 || frame.num <= 0)
            return;
        m_frame = frame.num;
        m_tb = in->time_base;
        m_outTb = av_inv_q(outRate);
        m_h264 = in->codecpar->codec_id == AV_CODEC_ID_H264;
        m_lengthSize = 0;
        const AVCodecParameters *par = in->codecpar;
        if (m_h264 && par->extradata_size >= 7 && par->extradata[0] == 1)
            m_lengthSize = (par->extradata[4] & 3) + 1; // length-prefixed NAL units (MP4)
        m_on = true;
    }

    // Called for every packet of the stream, in the order read. startTs: the input's start in
    // the stream's time base (the graph's timestamps count from it). True: the packet's
    // picture would be dropped by the frame-rate filter and nothing refers to it.
    bool Skip(const AVPacket *pkt, int64_t startTs)
    {
        if (!m_on || pkt->pts == AV_NOPTS_VALUE)
            return false;
        if (pkt->duration != m_frame) {
            m_on = false; // not constant after all: judge nothing from here on
            return false;
        }
        const int64_t pts = pkt->pts;
        const bool next = Seen(pts + m_frame);
        m_seen[m_count++ % m_seen.size()] = pts;
        if (!next || (pkt->flags & AV_PKT_FLAG_KEY) || !Unreferenced(pkt))
            return false;
        const int64_t at = av_rescale_q_rnd(pts - startTs, m_tb, m_outTb, AV_ROUND_NEAR_INF);
        const int64_t nextAt
            = av_rescale_q_rnd(pts + m_frame - startTs, m_tb, m_outTb, AV_ROUND_NEAR_INF);
        return at == nextAt;
    }

private:
    bool Seen(int64_t pts) const
    {
        const size_t n = m_count < m_seen.size() ? m_count : m_seen.size();
        for (size_t i = 0; i < n; ++i)
            if (m_seen[i] == pts)
                return true;
        return false;
    }

    bool Unreferenced(const AVPacket *pkt) const
    {
        if (pkt->flags & AV_PKT_FLAG_DISPOSABLE)
            return true;
        if (!m_h264)
            return false;
        // Every picture slice of the packet must have nal_ref_idc 0.
        bool slices = false;
        auto unit = [&](const uint8_t *nal, size_t size) {
            if (size == 0)
                return true;
            const int type = nal[0] & 0x1F;
            if (type == 1 || type == 5) {
                slices = true;
                return (nal[0] & 0x60) == 0;
            }
            return true;
        };
        const uint8_t *p = pkt->data, *end = pkt->data + pkt->size;
        if (m_lengthSize > 0) {
            while (end - p >= m_lengthSize) {
                size_t size = 0;
                for (int i = 0; i < m_lengthSize; ++i)
                    size = (size << 8) | *p++;
                if (size > size_t(end - p))
                    return false;
                if (!unit(p, size))
                    return false;
                p += size;
            }
            return slices;
        }
        // Start codes (MPEG-TS, raw H.264).
        const uint8_t *nal = nullptr;
        for (const uint8_t *q = p; q + 3 <= end; ++q) {
            if (q[0] == 0 && q[1] == 0 && q[2] == 1) {
                if (nal && !unit(nal, size_t(q - nal)))
                    return false;
                nal = q + 3;
                q += 2;
            }
        }
        if (nal && !unit(nal, size_t(end - nal)))
            return false;
        return slices;
    }

    bool m_on = false;
    bool m_h264 = false;
    int m_lengthSize = 0;
    int64_t m_frame = 0; // one frame's length in m_tb
    AVRational m_tb { 1, 1 }, m_outTb { 1, 1 };
    std::array<int64_t, 32> m_seen {}; // the latest packets' times
    size_t m_count = 0;
};

} // namespace trelvane::conv
