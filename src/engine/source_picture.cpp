/*
 * Works out from a stream's display matrix and colour tags which libavfilter chain makes decoded
 * pictures look as a player shows them, and runs frames through it. ShownPictureChain joins the
 * turn chain from OrientationFilters with the HDR chain from ToneMapFilters. SourcePicture holds
 * that chain and a buffer-to-buffersink graph. It builds the graph on the first frame, rebuilds it
 * when the frame size or pixel format changes, and swaps each frame's contents for the graph's
 * output. DescribeVideo collects coded and shown sizes, orientation and colour names for reports.
 */
#include "source_picture.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace trelvane::av {

// A copy is taken so the flip can be undone without touching the caller's matrix.
Orientation OrientationOf(const int32_t *matrix)
{
    Orientation o;
    if (!matrix)
        return o;
    int32_t m[9];
    std::memcpy(m, matrix, sizeof m);
    // A mirrored matrix is a rotation followed by a left-right flip (its first column negated,
    // as av_display_matrix_flip does): its determinant is negative. Undo the flip to read the
    // rotation.
    const double det = double(m[0]) * m[4] - double(m[1]) * m[3];
    if (det < 0) {
        o.mirrored = true;
        m[0] = -m[0];
        m[3] = -m[3];
        m[6] = -m[6];
    }
    // av_display_rotation_get gives the counterclockwise angle, so it is negated and rounded to
    // quarters. An angle of 90 gives -1, which wraps to 3, so 270 clockwise. An angle of -80 gives
    // 0.89, which rounds to 1, so 90. A degenerate matrix gives NaN and reads as upright.
    const double ccw = av_display_rotation_get(m);
    if (std::isnan(ccw))
        return Orientation {};
    long quarter = std::lround(-ccw / 90.0) % 4;
    if (quarter < 0)
        quarter += 4;
    o.rotation = static_cast<int>(quarter) * 90;
    return o;
}

Orientation StreamOrientation(const AVStream *stream)
{
    if (!stream)
        return {};
    size_t size = 0;
    const uint8_t *sd = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Side data shorter than nine int32 values is read as upright.
    if (!sd || size < 9 * sizeof(int32_t))
        return {};
    return OrientationOf(reinterpret_cast<const int32_t *>(sd));
}

// Each case undoes the orientation with one filter step where possible. For example, a half turn
// followed by a left-right flip leaves only a top-bottom flip, so 180 mirrored is just vflip.
std::string OrientationFilters(const Orientation &o)
{
    switch (o.rotation) {
    case 90:
        return o.mirrored ? "transpose=cclock_flip" : "transpose=clock";
    case 180:
        return o.mirrored ? "vflip" : "hflip,vflip";
    case 270:
        return o.mirrored ? "transpose=clock_flip" : "transpose=cclock";
    default:
        return o.mirrored ? "hflip" : "";
    }
}

// PQ is SMPTE 2084 and HLG is ARIB STD-B67.
bool IsHdrTransfer(int transfer)
{
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

std::string ToneMapFilters(int transfer, int primaries, int matrix)
{
    // zscale's names of the source's properties; HDR from phones is BT.2020 when unsaid.
    const std::string tin = transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    // Any transfer other than HLG is named PQ, and any primaries or matrix other than BT.709 are
    // named BT.2020.
    const std::string pin = primaries == AVCOL_PRI_BT709 ? "bt709" : "bt2020";
    const std::string min = matrix == AVCOL_SPC_BT709 ? "709" : "2020_ncl";
    // The picture is made linear with 100 nits as nominal peak and held in float RGB. Its
    // primaries are converted to BT.709 and it is compressed with Hable without desaturation. It
    // is then given BT.709 transfer and matrix in limited (tv) range.
    return "zscale=tin=" + tin + ":pin=" + pin + ":min=" + min
        + ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
          "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

// The comma is libavfilter's separator between filters in one chain, so "hflip" and "" give
// "hflip".
std::string JoinChains(const std::string &first, const std::string &second)
{
    if (first.empty())
        return second;
    return second.empty() ? first : first + "," + second;
}

// The turn comes before the tone map in the joined chain.
std::string ShownPictureChain(const AVStream *stream)
{
    if (!stream)
        return {};
    const AVCodecParameters *p = stream->codecpar;
    return JoinChains(OrientationFilters(StreamOrientation(stream)),
                      IsHdrTransfer(p->color_trc)
                          ? ToneMapFilters(p->color_trc, p->color_primaries, p->color_space)
                          : std::string());
}

namespace {

// Null, "unknown" and "unspecified" become empty, which the report prints as "?".
std::string Name(const char *s)
{
    return s && std::strcmp(s, "unknown") != 0 && std::strcmp(s, "unspecified") != 0 ? s : "";
}

} // namespace

void DescribeVideo(const AVStream *stream, VideoInfo &v)
{
    const AVCodecParameters *p = stream->codecpar;
    v.codedWidth = p->width;
    v.codedHeight = p->height;
    const Orientation o = StreamOrientation(stream);
    v.rotation = o.rotation;
    v.mirrored = o.mirrored;
    // A quarter turn swaps the sides: coded 1920x1080 at rotation 90 is shown as 1080x1920.
    v.width = o.SwapsSides() ? p->height : p->width;
    v.height = o.SwapsSides() ? p->width : p->height;
    if (p->color_primaries != AVCOL_PRI_UNSPECIFIED)
        v.primaries = Name(av_color_primaries_name(p->color_primaries));
    if (p->color_trc != AVCOL_TRC_UNSPECIFIED)
        v.transfer = Name(av_color_transfer_name(p->color_trc));
    if (p->color_space != AVCOL_SPC_UNSPECIFIED)
        v.matrix = Name(av_color_space_name(p->color_space));
    if (p->color_range != AVCOL_RANGE_UNSPECIFIED)
        v.range = Name(av_color_range_name(p->color_range));
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format));
    // Prefers the stream's raw sample depth, then the pixel format's first component depth, then
    // 0.
    v.bitDepth = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : d ? d->comp[0].depth : 0;
    v.hdr = IsHdrTransfer(p->color_trc);
}

// Owns one configured filter graph and the frame that receives its output; width, height and
// format record what the graph was built for.
struct SourcePicture::Graph
{
    AVFilterGraph *graph = nullptr;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
    int width = 0, height = 0, format = -1;
    AVFrame *out = av_frame_alloc();

    ~Graph()
    {
        avfilter_graph_free(&graph);
        av_frame_free(&out);
    }

    int Configure(const AVFrame *f, const std::string &chain)
    {
        // Any earlier graph is freed first, so Configure can be called again on the same object.
        avfilter_graph_free(&graph);
        src = sink = nullptr;
        graph = avfilter_graph_alloc();
        if (!graph || !out)
            return AVERROR(ENOMEM);
        graph->nb_threads = 1;
        // An unknown sample aspect ratio is given to the buffer source as 1:1.
        const AVRational sar
            = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational { 1, 1 };
        char args[256];
        std::snprintf(args,
                      sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                      f->width,
                      f->height,
                      f->format,
                      sar.num,
                      sar.den);
        int ret = avfilter_graph_create_filter(
            &src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph);
        if (ret < 0)
            return ret;
        ret = avfilter_graph_create_filter(
            &sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
        if (ret < 0)
            return ret;
        // The buffer source's output "in" and the sink's input "out" are the open ends the parsed
        // chain is joined between.
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        // ENOMEM stands when either link allocation fails.
        ret = AVERROR(ENOMEM);
        if (outputs && inputs) {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = src;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink;
            ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
            if (ret >= 0)
                ret = avfilter_graph_config(graph, nullptr);
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        // The size and format are recorded only on success, so Apply compares frames against a
        // graph that really exists.
        if (ret >= 0) {
            width = f->width;
            height = f->height;
            format = f->format;
        }
        return ret;
    }
};

// Defined here, where Graph is complete, because unique_ptr<Graph> needs the full type to delete
// it.
SourcePicture::SourcePicture() = default;
SourcePicture::~SourcePicture() = default;
SourcePicture::SourcePicture(SourcePicture &&) noexcept = default;
SourcePicture &SourcePicture::operator=(SourcePicture &&) noexcept = default;

// A new chain drops the graph, so the next Apply builds one from it.
void SourcePicture::SetChain(std::string chain)
{
    if (chain == m_chain)
        return;
    m_chain = std::move(chain);
    m_graph.reset();
}

int SourcePicture::Apply(AVFrame *frame)
{
    // An empty chain returns 0 and leaves the frame as it is.
    if (m_chain.empty())
        return 0;
    if (!m_graph || m_graph->width != frame->width || m_graph->height != frame->height
        || m_graph->format != frame->format) {
        m_graph = std::make_unique<Graph>();
        const int ret = m_graph->Configure(frame, m_chain);
        if (ret < 0) {
            // A graph that failed to configure is dropped, so the next call tries again.
            m_graph.reset();
            return ret;
        }
    }
    // The chain changes no time: the frame's own timestamp is put back on the output.
    const int64_t pts = frame->pts;
    frame->pts = 0;
    // KEEP_REF makes the source take its own reference, so the caller's frame still holds the
    // decoded picture if a later step fails.
    int ret = av_buffersrc_add_frame_flags(m_graph->src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    frame->pts = pts;
    if (ret < 0)
        return ret;
    AVFrame *out = m_graph->out;
    // One frame is asked for per input; any negative result, including none being ready, goes back
    // to the caller.
    ret = av_buffersink_get_frame(m_graph->sink, out);
    if (ret < 0)
        return ret;
    // The picture's own properties (its time, duration, side data) stay; its shape and, after
    // tone mapping, its colour description are the chain's.
    const AVRational sar = out->sample_aspect_ratio;
    ret = av_frame_copy_props(out, frame);
    if (ret < 0) {
        av_frame_unref(out);
        return ret;
    }
    out->sample_aspect_ratio = sar;
    // ToneMapFilters always contains "tonemap" and ends in BT.709 limited range, so the output is
    // tagged to match.
    if (m_chain.find("tonemap") != std::string::npos) {
        out->color_primaries = AVCOL_PRI_BT709;
        out->color_trc = AVCOL_TRC_BT709;
        out->colorspace = AVCOL_SPC_BT709;
        out->color_range = AVCOL_RANGE_MPEG;
    }
    // The turned picture carries no display matrix any more.
    av_frame_remove_side_data(out, AV_FRAME_DATA_DISPLAYMATRIX);
    // The frame's old data is released and the output moved in, which leaves out empty for the
    // next call.
    av_frame_unref(frame);
    av_frame_move_ref(frame, out);
    return 0;
}

} // namespace trelvane::av
