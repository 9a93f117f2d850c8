#include "frame_effects.h"

#include "picture_ops.h"
#include "row_kernels.h"

#include <array>
#include <iterator>
#include <random>

namespace effects {

namespace {

std::unique_ptr<RandomSource> SystemSeeded()
{
    std::random_device device;
    const uint64_t seed = (uint64_t(device()) << 32) ^ device();
    return std::make_unique<SeededRandom>(seed);
}

// The PerValue and PerByte steps of one stage, on one row, in the order they were added;
// neighbouring steps that one loop does together share it (a saturation scale with the level
// shifts after it, level shifts of different channels).
class RowSteps
{
public:
    void Shift(int channel, int amount) // channel -1: every channel
    {
        const unsigned mask = channel < 0 ? 7u : 1u << channel;
        if (m_count == 0 || Last().kind != Kind::Pixel || (Last().shifted & mask))
            Add(Kind::Pixel);
        Op &op = Last();
        for (int ch = 0; ch < 3; ++ch)
            if (mask & (1u << ch))
                op.amounts[ch] = amount;
        op.shifted |= mask;
        op.pixel.SetShift(op.amounts[0], op.amounts[1], op.amounts[2]);
    }
    void Saturate(int scale)
    {
        if (scale == 256)
            return;
        Add(Kind::Pixel).pixel.SetSaturation(scale);
    }
    void Contrast(int amount)
    {
        Add(Kind::Contrast).contrast.Set(amount);
    }
    void Noise(int amount, uint32_t seed)
    {
        Op &op = Add(Kind::Noise);
        op.noise = amount;
        op.seed = seed;
    }
    bool Any() const { return m_count > 0; }
    void Row(uint8_t *px, int w, int y) const
    {
        for (int i = 0; i < m_count; ++i) {
            const Op &op = m_ops[size_t(i)];
            switch (op.kind) {
            case Kind::Pixel:
                PixelRow(px, w, op.pixel);
                break;
            case Kind::Contrast:
                ContrastBytes(px, w * 3, op.contrast);
                break;
            case Kind::Noise: {
                thread_local std::vector<uint32_t> hashes;
                AddRowNoise(px, w * 3, y, op.noise, op.seed, hashes);
                break;
            }
            }
        }
    }

private:
    enum class Kind { Pixel, Contrast, Noise };
    struct Op
    {
        Kind kind = Kind::Pixel;
        PixelSteps pixel;
        ContrastStep contrast;
        int noise = 0;
        uint32_t seed = 0;
        unsigned shifted = 0; // the channels pixel shifts (bits 0, 1, 2)
        int amounts[3] = { 0, 0, 0 };
    };
    Op &Add(Kind kind)
    {
        Op &op = m_ops[size_t(m_count++)];
        op = Op();
        op.kind = kind;
        return op;
    }
    Op &Last() { return m_ops[size_t(m_count - 1)]; }
    std::array<Op, rules::Pipeline.size()> m_ops;
    int m_count = 0;
};

} // namespace

FrameEffects::FrameEffects(std::unique_ptr<RandomSource> random, int threads)
    : m_random(random ? std::move(random) : SystemSeeded())
    , m_rows(std::make_unique<RowSplitter>(threads))
{}

FrameEffects::~FrameEffects() = default;

void FrameEffects::SetOldFilmClip(trelvane::TAVProbe *clip)
{
    std::lock_guard lock(m_mutex);
    m_clip = clip;
}

void FrameEffects::RewindOldFilmClip()
{
    std::lock_guard lock(m_mutex);
    if (m_clip)
        m_clip->RewindToStart();
}

void FrameEffects::CloseOldFilmClip()
{
    std::lock_guard lock(m_mutex);
    if (m_clip)
        m_clip->Close();
}

void FrameEffects::SetRandomSource(std::unique_ptr<RandomSource> random)
{
    std::lock_guard lock(m_mutex);
    m_random = random ? std::move(random) : SystemSeeded();
}

void FrameEffects::RebuildOldFilmLines(int v, int n)
{
    std::lock_guard lock(m_mutex);
    m_lines.Rebuild(v, n, *m_random);
}

std::vector<TOLDLine> FrameEffects::OldFilmLineSet() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.lines;
}

bool FrameEffects::ApplyEffectPipeline(PictureView region, const EffectValues &v)
{
    std::lock_guard lock(m_mutex);
    return Pipeline(region, v);
}

bool FrameEffects::ApplyFrameEffects(Bitmap &frame, const EffectValues &v, bool wholeFrame,
                                     Rect region)
{
    if (frame.empty() || v.AllZero())
        return true; // the region would be copied out and drawn back unchanged
    if (wholeFrame)
        region = Rect { 0, 0, frame.width, frame.height };
    const PictureView p = SubView(frame, region);
    if (p.empty())
        return true;
    std::lock_guard lock(m_mutex);
    return Pipeline(p, v);
}

int StepAmount(rules::Step step, const EffectValues &v)
{
    using rules::Step;
    if (step == Step::Saturation && v.OldFilm)
        return 0; // Old Film's grey takes its place
    // Each step's value, in rules::Step's order.
    static constexpr int EffectValues::*values[] = {
        &EffectValues::OldFilm, &EffectValues::Brightness, &EffectValues::Mosaic,
        &EffectValues::Contrast, &EffectValues::Saturation, &EffectValues::Blur,
        &EffectValues::Sharpen, &EffectValues::Emboss, &EffectValues::Noise,
        &EffectValues::OldFilm, &EffectValues::Red, &EffectValues::Green, &EffectValues::Blue,
    };
    static_assert(std::size(values) == size_t(Step::Blue) + 1);
    return v.*values[size_t(step)];
}

bool FrameEffects::Pipeline(PictureView p, const EffectValues &v)
{
    if (p.empty())
        return true;
    RowSplitter *rows = m_rows.get();
    // The steps of rules::Pipeline in its order, into the renderer's stages (see
    // rules::FitsTheStages): the layer runs at once; the PerValue steps before the neighbour
    // passes gather in head, those after them and Noise in tail; the neighbour passes gather
    // in passes.
    bool overlayRead = true;
    bool overlayOnTiles = false; // with Mosaic on, only the tiles' colours get the overlay
    int mosaic = 0;
    RowSteps head, tail;
    std::vector<NeighbourPass> passes;
    bool afterNeighbours = false;
    for (const rules::Step step : rules::Pipeline) {
        afterNeighbours = afterNeighbours || rules::KindOf(step) == rules::StepKind::Neighbour;
        RowSteps &steps = afterNeighbours ? tail : head;
        const int a = StepAmount(step, v);
        if (!a)
            continue;
        switch (step) {
        case rules::Step::OldFilmLayer:
            overlayOnTiles = ApplyOldFilmLayer(
                p, m_lines, m_clip, *m_random, m_overlay, rows, v.Mosaic, &overlayRead);
            break;
        case rules::Step::Mosaic:
            mosaic = a;
            break;
        case rules::Step::Brightness:
            steps.Shift(-1, a);
            break;
        case rules::Step::Red:
            steps.Shift(0, a);
            break;
        case rules::Step::Green:
            steps.Shift(1, a);
            break;
        case rules::Step::Blue:
            steps.Shift(2, a);
            break;
        case rules::Step::Contrast:
            steps.Contrast(a);
            break;
        case rules::Step::Saturation:
            steps.Saturate(rules::SaturationScale(a));
            break;
        case rules::Step::OldFilmGrey:
            steps.Saturate(rules::OldFilmSaturation(a));
            break;
        case rules::Step::Blur:
            AddBlurPasses(passes, a);
            break;
        case rules::Step::Sharpen:
            passes.push_back({ Neighbour::Sharpen, a });
            break;
        case rules::Step::Emboss:
            passes.push_back({ Neighbour::Emboss, a });
            break;
        case rules::Step::Noise:
            steps.Noise(a, m_random->Next());
            break;
        }
    }
    // The head's steps work channel by channel or pixel by pixel, and Mosaic only copies
    // pixels: they commute with it, so they run as one pass after it, and with Mosaic on only
    // on the tiles' colours.
    const std::function<void(PictureView)> tileColours = [&](PictureView q) {
        if (overlayOnTiles)
            MultiplyResizedOntoTiles(q, m_overlay, mosaic, mosaic, p.width, p.height);
        if (head.Any())
            ForEachRow(q, [&head, w = q.width](uint8_t *row, int y) { head.Row(row, w, y); });
    };
    // With a neighbour pass after it, the mosaic is never drawn into the picture: the passes
    // take its rows straight from the tiles.
    const bool mosaicFeedsPasses = mosaic && !passes.empty();
    if (mosaicFeedsPasses)
        m_tiles.Take(p, mosaic, mosaic, rows, tileColours);
    else if (mosaic)
        BlockMosaic(p, mosaic, mosaic, rows, tileColours);
    else if (head.Any())
        ForEachRow(p, [&head, w = p.width](uint8_t *row, int y) { head.Row(row, w, y); }, rows);
    // The tail runs on each row as soon as the last neighbour pass has written it.
    const int w = p.width;
    const RowFn tailRow = [&tail, w](uint8_t *row, int y) { tail.Row(row, w, y); };
    const SourceRowFn mosaicRows = [this](int y, uint8_t *dst) { m_tiles.Row(y, dst); };
    NeighbourPasses(p, passes, rows, tail.Any() ? &tailRow : nullptr,
                    mosaicFeedsPasses ? &mosaicRows : nullptr);
    return overlayRead;
}

} // namespace effects
