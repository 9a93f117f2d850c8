// Following an input's clock across restarts and damaged timestamps.
//
// Formats that carry a running clock rather than a file's timeline (MPEG-TS, MPEG-PS, Ogg) may
// restart it: recordings joined end to end with cat, a broadcast that resets. A packet that
// goes back a tenth of a second or more behind its stream, or jumps more than ten seconds
// either way from where its stream should go on, starts a new run of timestamps, moved to
// follow on where the stream was going. The other streams take the same shift when they reach
// their own restart: their packets are interleaved, so a stream's last packets before the
// joint may come after another stream's first ones behind it (the ffmpeg command line shifts
// those too and then sees a second restart, making the output longer). Without this, the
// frames after a restart would lie before the ones already written and be dropped.
//
// Every other format keeps one timeline, so a jump there is damage (a flipped byte in an FLV
// tag moves a packet by 2^32 ms): a packet more than ten seconds away from where its stream
// should go on, that lies outside what the input announces (its start to its end, with ten
// seconds to spare), or more than an hour away when the input announces no length, loses its
// timestamp and follows on where its stream was going, as the ffmpeg command line drops a
// timestamp it cannot believe. A stream whose first packet lies outside the announced span
// starts where the input's clock is. Each packet is judged on its own: the packets after a
// damaged one keep their own times when those are right.
#pragma once

#include "av_util.h"

#include <algorithm>
#include <vector>

namespace trelvane::conv {

class ClockRestarts
{
public:
    // What Follow did with a packet.
    enum class Step {
        On, // its time is believed (moved by the restarts seen before, if any)
        Restart, // it starts a new run of timestamps (a clock that restarts)
        Jump, // its time could not be believed: it was moved to follow on (damage)
    };

    void Reset(const AVFormatContext *ic)
    {
        m_restarts = ic && ic->iformat && (ic->iformat->flags & AVFMT_TS_DISCONT);
        m_shiftsUs.assign(1, 0);
        m_lastAtUs = AV_NOPTS_VALUE;
        m_streams.assign(ic ? ic->nb_streams : 0, StreamClock {});
        m_jumps = 0;
        m_firstJumpUs = AV_NOPTS_VALUE;
        m_nowUs = AV_NOPTS_VALUE;
        m_startUs = ic && ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        m_spanFromUs = m_spanToUs = AV_NOPTS_VALUE;
        if (ic && ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
            // A length guessed from the bit rate may be far off: it gets as much again.
            const int64_t spare = kJumpUs
                + (ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ? ic->duration
                                                                                   : 0);
            m_spanFromUs = m_startUs - kJumpUs;
            m_spanToUs = m_startUs + ic->duration + spare;
        }
    }

    // Moves the packet of stream st by the restarts seen so far, or to follow on when its time
    // cannot be believed; says which.
    Step Follow(const AVStream *st, AVPacket *pkt)
    {
        if (!st || st->index < 0 || st->index >= int(m_streams.size()))
            return Step::On;
        return m_restarts ? FollowRestarts(st, pkt) : FollowTimeline(st, pkt);
    }

    int Restarts() const { return int(m_shiftsUs.size()) - 1; }
    // Where the latest restart happened on the input's followed clock (us).
    int64_t LastRestartUs() const { return m_lastAtUs; }
    // Packets whose time was not believed, and where the first of them was put (us).
    int Jumps() const { return m_jumps; }
    int64_t FirstJumpUs() const { return m_firstJumpUs; }

private:
    static constexpr int64_t kJumpUs = 10 * int64_t(AV_TIME_BASE);
    static constexpr int64_t kBackUs = AV_TIME_BASE / 10;
    static constexpr int64_t kFarUs = 3600 * int64_t(AV_TIME_BASE);

    struct StreamClock
    {
        size_t run = 0; // how many restarts the stream has gone through
        int64_t lastUs = AV_NOPTS_VALUE; // the latest packet time (us, after the shift)
        int64_t nextUs = AV_NOPTS_VALUE; // where the next packet should start
    };

    static void ShiftBy(AVPacket *pkt, AVRational tb, int64_t us)
    {
        const int64_t shift = av_rescale_q(us, AV_TIME_BASE_Q, tb);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += shift;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += shift;
    }

    // How long the packet lasts (us): its own duration, else one picture or one audio frame.
    static int64_t DurationUs(const AVStream *st, const AVPacket *pkt)
    {
        if (pkt->duration > 0)
            return av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
        const AVCodecParameters *par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0
            && st->avg_frame_rate.den > 0)
            return av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
        return 0;
    }

    void Went(StreamClock &c, const AVStream *st, const AVPacket *pkt, int64_t dtsUs)
    {
        c.nextUs = dtsUs + DurationUs(st, pkt);
        c.lastUs = c.lastUs == AV_NOPTS_VALUE ? dtsUs : std::max(c.lastUs, dtsUs);
        m_nowUs = m_nowUs == AV_NOPTS_VALUE ? dtsUs : std::max(m_nowUs, dtsUs);
    }

    Step FollowRestarts(const AVStream *st, AVPacket *pkt)
    {
        StreamClock &c = m_streams[st->index];
        const AVRational tb = st->time_base;
        ShiftBy(pkt, tb, m_shiftsUs[c.run]);
        if (pkt->dts == AV_NOPTS_VALUE)
            return Step::On;
        int64_t dtsUs = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        Step step = Step::On;
        if (c.nextUs != AV_NOPTS_VALUE && Restarts(c, dtsUs)) {
            if (c.run + 1 < m_shiftsUs.size()) {
                // Another stream has started the new run already (the streams' packets are
                // interleaved, so one restarts a little before the other): this one takes the
                // same shift, so that they stay together.
                const int64_t more = m_shiftsUs[c.run + 1] - m_shiftsUs[c.run];
                ++c.run;
                ShiftBy(pkt, tb, more);
                dtsUs += more;
            } else {
                const int64_t delta = dtsUs - c.nextUs;
                m_shiftsUs.push_back(m_shiftsUs.back() - delta);
                ++c.run;
                ShiftBy(pkt, tb, -delta);
                dtsUs -= delta;
                m_lastAtUs = c.nextUs;
                step = Step::Restart;
            }
        }
        Went(c, st, pkt, dtsUs);
        return step;
    }

    Step FollowTimeline(const AVStream *st, AVPacket *pkt)
    {
        StreamClock &c = m_streams[st->index];
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts == AV_NOPTS_VALUE)
            return Step::On;
        int64_t dtsUs = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
        Step step = Step::On;
        if (Unbelievable(c, dtsUs)) {
            // Where the stream was going; a stream's first packet starts where the input is.
            const int64_t to = c.nextUs != AV_NOPTS_VALUE ? c.nextUs
                : m_nowUs != AV_NOPTS_VALUE               ? m_nowUs
                                                          : m_startUs;
            ShiftBy(pkt, st->time_base, to - dtsUs);
            dtsUs = to;
            if (m_jumps++ == 0)
                m_firstJumpUs = to - m_startUs;
            step = Step::Jump;
        }
        Went(c, st, pkt, dtsUs);
        return step;
    }

    static bool Restarts(const StreamClock &c, int64_t dtsUs)
    {
        const int64_t delta = dtsUs - c.nextUs;
        return delta < -kJumpUs || delta > kJumpUs || dtsUs + kBackUs < c.lastUs;
    }

    bool Unbelievable(const StreamClock &c, int64_t dtsUs) const
    {
        const bool outside = m_spanToUs != AV_NOPTS_VALUE
            && (dtsUs < m_spanFromUs || dtsUs > m_spanToUs);
        if (c.nextUs == AV_NOPTS_VALUE)
            return outside;
        const int64_t delta = dtsUs - c.nextUs;
        if (delta >= -kJumpUs && delta <= kJumpUs)
            return false;
        return outside || delta > kFarUs || delta < -kFarUs;
    }

    bool m_restarts = false; // the format's clock may restart (else: one timeline)
    std::vector<int64_t> m_shiftsUs { 0 }; // the shift of each run of timestamps
    int64_t m_lastAtUs = AV_NOPTS_VALUE;
    std::vector<StreamClock> m_streams;
    int m_jumps = 0;
    int64_t m_firstJumpUs = AV_NOPTS_VALUE; // from the input's start
    int64_t m_nowUs = AV_NOPTS_VALUE; // the latest packet time of any stream (us)
    int64_t m_startUs = 0; // the input's start (us)
    // What the input announces, with room to spare (us); no bounds when it announces no length.
    int64_t m_spanFromUs = AV_NOPTS_VALUE, m_spanToUs = AV_NOPTS_VALUE;
};

} // namespace trelvane::conv
