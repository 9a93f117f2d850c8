// Following an input's clock across restarts.
//
// Formats that carry a running clock rather than a file's timeline (MPEG-TS, MPEG-PS) may
// restart it: recordings joined end to end with cat, a broadcast that resets. A packet that
// goes back a tenth of a second or more behind its stream, or jumps more than ten seconds
// either way from where its stream should go on, starts a new run of timestamps, moved to
// follow on where the stream was going. The other streams take the same shift when they reach
// their own restart: their packets are interleaved, so a stream's last packets before the
// joint may come after another stream's first ones behind it (the ffmpeg command line shifts
// those too and then sees a second restart, making the output longer). Without this, the
// frames after a restart would lie before the ones already written and be dropped.
#pragma once

#include "av_util.h"

#include <algorithm>
#include <vector>

namespace trelvane::conv {

class ClockRestarts
{
public:
    void Reset(const AVFormatContext *ic)
    {
        m_on = ic && ic->iformat && (ic->iformat->flags & AVFMT_TS_DISCONT);
        m_shiftsUs.assign(1, 0);
        m_lastAtUs = AV_NOPTS_VALUE;
        m_streams.assign(ic ? ic->nb_streams : 0, StreamClock {});
    }

    // Moves the packet of stream st by the restarts seen so far; true when the packet starts a
    // new run of timestamps (it is moved to follow on as well).
    bool Follow(const AVStream *st, AVPacket *pkt)
    {
        if (!m_on || !st || st->index < 0 || st->index >= int(m_streams.size()))
            return false;
        StreamClock &c = m_streams[st->index];
        const AVRational tb = st->time_base;
        auto shiftBy = [&](int64_t us) {
            const int64_t shift = av_rescale_q(us, AV_TIME_BASE_Q, tb);
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += shift;
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += shift;
        };
        shiftBy(m_shiftsUs[c.run]);
        if (pkt->dts == AV_NOPTS_VALUE)
            return false;
        int64_t dtsUs = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        bool restart = false;
        if (c.nextUs != AV_NOPTS_VALUE && Jumps(c, dtsUs)) {
            if (c.run + 1 < m_shiftsUs.size()) {
                // Another stream has started the new run already (the streams' packets are
                // interleaved, so one restarts a little before the other): this one takes the
                // same shift, so that they stay together.
                const int64_t more = m_shiftsUs[c.run + 1] - m_shiftsUs[c.run];
                ++c.run;
                shiftBy(more);
                dtsUs += more;
            } else {
                const int64_t delta = dtsUs - c.nextUs;
                m_shiftsUs.push_back(m_shiftsUs.back() - delta);
                ++c.run;
                shiftBy(-delta);
                dtsUs -= delta;
                m_lastAtUs = c.nextUs;
                restart = true;
            }
        }
        int64_t durationUs
            = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : 0;
        if (durationUs == 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
            durationUs = av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
        c.nextUs = dtsUs + durationUs;
        c.lastUs = c.lastUs == AV_NOPTS_VALUE ? dtsUs : std::max(c.lastUs, dtsUs);
        return restart;
    }

    int Restarts() const { return int(m_shiftsUs.size()) - 1; }
    // Where the latest restart happened on the input's followed clock (us).
    int64_t LastRestartUs() const { return m_lastAtUs; }

private:
    struct StreamClock
    {
        size_t run = 0; // how many restarts the stream has gone through
        int64_t lastUs = AV_NOPTS_VALUE; // the latest packet time (us, after the shift)
        int64_t nextUs = AV_NOPTS_VALUE; // where the next packet should start
    };
    static bool Jumps(const StreamClock &c, int64_t dtsUs)
    {
        constexpr int64_t kJumpUs = 10 * int64_t(AV_TIME_BASE), kBackUs = AV_TIME_BASE / 10;
        const int64_t delta = dtsUs - c.nextUs;
        return delta < -kJumpUs || delta > kJumpUs || dtsUs + kBackUs < c.lastUs;
    }
    bool m_on = false;
    std::vector<int64_t> m_shiftsUs { 0 }; // the shift of each run of timestamps
    int64_t m_lastAtUs = AV_NOPTS_VALUE;
    std::vector<StreamClock> m_streams;
};

} // namespace trelvane::conv
