#include "frame_effects.h"

#include "picture_ops.h"
#include "row_kernels.h"

#include <random>

namespace effects {

namespace {

std::unique_ptr<RandomSource> SystemSeeded()
{
    std::random_device device;
    const uint64_t seed = (uint64_t(device()) << 32) ^ device();
    return std::make_unique<SeededRandom>(seed);
}

// The steps of the pipeline that work pixel by pixel before the neighbour operations, on one
// row: Brightness (a level shift), Contrast, then the saturation scale.
struct Head
{
    PixelSteps brighten;
    ContrastStep contrast;
    PixelSteps steps;

    bool Any() const { return brighten.Any() || contrast.on || steps.Any(); }
    void Row(uint8_t *px, int w) const
    {
        if (brighten.Any())
            PixelRow(px, w, brighten);
        if (contrast.on)
            ContrastBytes(px, w * 3, contrast);
        PixelRow(px, w, steps);
    }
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

bool FrameEffects::Pipeline(PictureView p, const EffectValues &v)
{
    if (p.empty())
        return true;
    RowSplitter *rows = m_rows.get();
    // With Mosaic on, only the tiles' colours get the overlay.
    bool overlayRead = true;
    const bool overlayOnTiles = v.OldFilm
        && ApplyOldFilmLayer(
            p, m_lines, m_clip, *m_random, m_overlay, rows, v.Mosaic, &overlayRead);
    // Brightness and Contrast work channel by channel, Saturation pixel by pixel, and Mosaic
    // only copies pixels: they commute with it, so they run as one pass after it, and with
    // Mosaic on only on the tiles' colours.
    Head head;
    head.steps.SetSaturation((v.Saturation && !v.OldFilm) ? v.Saturation + 256 : 256);
    if (v.Brightness && !v.Contrast && !head.steps.saturate)
        head.steps.SetShift(v.Brightness, v.Brightness, v.Brightness); // one pass with it
    else
        head.brighten.SetShift(v.Brightness, v.Brightness, v.Brightness);
    head.contrast.Set(v.Contrast);
    const std::function<void(PictureView)> tileColours = [&](PictureView q) {
        if (overlayOnTiles)
            MultiplyResizedOntoTiles(q, m_overlay, v.Mosaic, v.Mosaic, p.width, p.height);
        if (head.Any())
            ForEachRow(q, [&head, w = q.width](uint8_t *row, int) { head.Row(row, w); });
    };
    // With a neighbour pass after it, the mosaic is never drawn into the picture: the passes
    // take its rows straight from the tiles.
    const bool mosaicFeedsPasses = v.Mosaic && (v.Blur || v.Sharpen || v.Emboss);
    if (mosaicFeedsPasses)
        m_tiles.Take(p, v.Mosaic, v.Mosaic, rows, tileColours);
    else if (v.Mosaic)
        BlockMosaic(p, v.Mosaic, v.Mosaic, rows, tileColours);
    else if (head.Any())
        ForEachRow(p, [&head, w = p.width](uint8_t *row, int) { head.Row(row, w); }, rows);
    // After Blur, Sharpen and Emboss the rest works byte by byte or pixel by pixel again:
    // Noise, Old Film's grey and the three channels run on each row as soon as the last
    // neighbour pass has written it.
    const uint32_t noiseSeed = v.Noise ? m_random->Next() : 0;
    PixelSteps tailSteps;
    tailSteps.SetSaturation(v.OldFilm ? OldFilmSaturation(v.OldFilm) : 256);
    tailSteps.SetShift(v.Red, v.Green, v.Blue);
    const int w = p.width, noise = v.Noise;
    const RowFn tail = [&tailSteps, w, noise, noiseSeed](uint8_t *row, int y) {
        if (noise) {
            thread_local std::vector<uint32_t> hashes;
            AddRowNoise(row, w * 3, y, noise, noiseSeed, hashes);
        }
        PixelRow(row, w, tailSteps);
    };
    const bool haveTail = noise || tailSteps.Any();
    const SourceRowFn mosaicRows = [this](int y, uint8_t *dst) { m_tiles.Row(y, dst); };
    NeighbourPasses(p, v.Blur, v.Sharpen, v.Emboss, rows, haveTail ? &tail : nullptr,
                    mosaicFeedsPasses ? &mosaicRows : nullptr);
    return overlayRead;
}

} // namespace effects
