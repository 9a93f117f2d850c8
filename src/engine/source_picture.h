// A stream's pictures as a player shows them: turned by the stream's display matrix (rotation,
// mirror) and, for HDR, tone-mapped to SDR BT.709. Shared by the probe, the player and the
// conversion, so that every consumer sees the same picture.
#pragma once

#include "trelvane/probe.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace trelvane::av {

// How a player turns the coded picture: clockwise by `rotation` degrees (0, 90, 180 or 270),
// then, when `mirrored`, flipped left to right.
struct Orientation
{
    int rotation = 0;
    bool mirrored = false;

    bool Turned() const { return rotation != 0 || mirrored; }
    bool SwapsSides() const { return rotation == 90 || rotation == 270; }
    bool operator==(const Orientation &) const = default;
};

// From a display matrix (nullptr: upright). Angles that are not a multiple of 90 degrees are
// taken to the nearest one.
Orientation OrientationOf(const int32_t *matrix);
Orientation StreamOrientation(const AVStream *stream);

// The libavfilter chain that turns the coded picture upright ("transpose=clock", "hflip,vflip"
// ...); empty when it is upright already.
std::string OrientationFilters(const Orientation &o);

// Whether a stream's transfer is an HDR one (PQ or HLG).
bool IsHdrTransfer(int transfer);

// The chain that maps an HDR picture (BT.2020 primaries, PQ or HLG transfer) to SDR BT.709
// with the Hable operator, ending in 8-bit 4:2:0 tagged BT.709, limited range. The source's
// colour properties are named, so that untagged frames are read right too.
std::string ToneMapFilters(int transfer, int primaries, int matrix);

// The chain that makes a stream's decoded pictures what a player shows: turned upright, then
// HDR mapped to SDR. Empty when the pictures are shown as decoded.
std::string ShownPictureChain(const AVStream *stream);

// Two chains one after the other (either may be empty).
std::string JoinChains(const std::string &first, const std::string &second);

// The stream's colour properties, display matrix and sizes, read from its parameters.
void DescribeVideo(const AVStream *stream, VideoInfo &info);

// Runs decoded frames through a small filter chain (the source's turn and tone mapping), set
// up again when the frames change size or format. An empty chain passes frames untouched.
class SourcePicture
{
public:
    SourcePicture();
    ~SourcePicture();
    SourcePicture(SourcePicture &&) noexcept;
    SourcePicture &operator=(SourcePicture &&) noexcept;

    void SetChain(std::string chain);
    const std::string &Chain() const { return m_chain; }
    bool Active() const { return !m_chain.empty(); }
    // Replaces the frame's picture by the chain's output (timestamp and properties kept).
    // Returns 0 or a negative AVERROR.
    int Apply(AVFrame *frame);

private:
    struct Graph;
    std::string m_chain;
    std::unique_ptr<Graph> m_graph;
};

} // namespace trelvane::av
