#include "frame_effects.h"

#include "picture_ops.h"

#include <random>

namespace effects {

namespace {

std::unique_ptr<RandomSource> SystemSeeded()
{
    std::random_device device;
    const uint64_t seed = (uint64_t(device()) << 32) ^ device();
    return std::make_unique<SeededRandom>(seed);
}

LevelTable Identity()
{
    LevelTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = uint8_t(v);
    return t;
}

inline uint8_t Clamp255(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One pass over the pixels: a level table on every channel (optional), then a saturation
// scale (256 = none), then one level table per channel (optional).
template<bool Before, bool Saturate, bool After>
void PixelPass(PictureView p,
               const LevelTable &before,
               int s,
               const LevelTable &r,
               const LevelTable &g,
               const LevelTable &b,
               RowSplitter *rows)
{
    const std::function<void(int, int)> band = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t *__restrict px = p.row(y);
            for (int x = 0; x < p.width; ++x, px += 3) {
                int c0 = px[0], c1 = px[1], c2 = px[2];
                if constexpr (Before) {
                    c0 = before[size_t(c0)];
                    c1 = before[size_t(c1)];
                    c2 = before[size_t(c2)];
                }
                if constexpr (Saturate) {
                    const int grey = (c0 + c1 + c2) / 3;
                    c0 = Clamp255(grey + (((c0 - grey) * s) >> 8));
                    c1 = Clamp255(grey + (((c1 - grey) * s) >> 8));
                    c2 = Clamp255(grey + (((c2 - grey) * s) >> 8));
                }
                if constexpr (After) {
                    c0 = r[size_t(c0)];
                    c1 = g[size_t(c1)];
                    c2 = b[size_t(c2)];
                }
                px[0] = uint8_t(c0);
                px[1] = uint8_t(c1);
                px[2] = uint8_t(c2);
            }
        }
    };
    if (rows)
        rows->For(p.height, band);
    else
        band(0, p.height);
}

void PixelPass(PictureView p,
               const LevelTable *before,
               int s,
               const LevelTable *r,
               const LevelTable *g,
               const LevelTable *b,
               RowSplitter *rows)
{
    static const LevelTable identity = Identity();
    const bool saturate = s != 256;
    const bool after = r || g || b;
    const LevelTable &tb = before ? *before : identity;
    const LevelTable &tr = r ? *r : identity, &tg = g ? *g : identity, &tbl = b ? *b : identity;
    if (before) {
        if (saturate)
            after ? PixelPass<true, true, true>(p, tb, s, tr, tg, tbl, rows)
                  : PixelPass<true, true, false>(p, tb, s, tr, tg, tbl, rows);
        else
            after ? PixelPass<true, false, true>(p, tb, s, tr, tg, tbl, rows)
                  : PixelPass<true, false, false>(p, tb, s, tr, tg, tbl, rows);
    } else {
        if (saturate)
            after ? PixelPass<false, true, true>(p, tb, s, tr, tg, tbl, rows)
                  : PixelPass<false, true, false>(p, tb, s, tr, tg, tbl, rows);
        else if (after)
            PixelPass<false, false, true>(p, tb, s, tr, tg, tbl, rows);
    }
}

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

void FrameEffects::ApplyEffectPipeline(PictureView region, const EffectValues &v)
{
    std::lock_guard lock(m_mutex);
    Pipeline(region, v);
}

void FrameEffects::ApplyFrameEffects(Bitmap &frame, const EffectValues &v, bool wholeFrame,
                                     Rect region)
{
    if (frame.empty() || v.AllZero())
        return; // the region would be copied out and drawn back unchanged
    if (wholeFrame)
        region = Rect { 0, 0, frame.width, frame.height };
    const PictureView p = SubView(frame, region);
    if (p.empty())
        return;
    std::lock_guard lock(m_mutex);
    Pipeline(p, v);
}

void FrameEffects::Pipeline(PictureView p, const EffectValues &v)
{
    if (p.empty())
        return;
    RowSplitter *rows = m_rows.get();
    if (v.OldFilm)
        ApplyOldFilmLayer(p, m_lines, m_clip, *m_random, m_overlay, rows);
    // Brightness and Contrast work channel by channel and copy no pixel elsewhere, so they
    // commute with Mosaic and run as one table after it, together with Saturation.
    if (v.Mosaic)
        BlockMosaic(p, v.Mosaic, v.Mosaic, rows);
    LevelTable levels;
    const bool haveLevels = v.Brightness || v.Contrast;
    if (haveLevels) {
        levels = ShiftLevelsTable(v.Brightness);
        if (v.Contrast)
            levels = Compose(levels, StretchContrastTable(v.Contrast));
    }
    const int saturation = (v.Saturation && !v.OldFilm) ? v.Saturation + 256 : 256;
    PixelPass(p, haveLevels ? &levels : nullptr, saturation, nullptr, nullptr, nullptr, rows);
    if (v.Blur)
        CornerBlur(p, v.Blur, rows);
    if (v.Sharpen)
        DiagonalSharpen(p, v.Sharpen, rows);
    if (v.Emboss)
        DiagonalEmboss(p, v.Emboss, rows);
    if (v.Noise)
        AddChannelNoise(p, v.Noise, m_random->Next(), rows);
    // Old Film's grey, then the three channels.
    const int grey = v.OldFilm ? OldFilmSaturation(v.OldFilm) : 256;
    LevelTable red, green, blue;
    if (v.Red)
        red = ShiftLevelsTable(v.Red);
    if (v.Green)
        green = ShiftLevelsTable(v.Green);
    if (v.Blue)
        blue = ShiftLevelsTable(v.Blue);
    PixelPass(p,
              nullptr,
              grey,
              v.Red ? &red : nullptr,
              v.Green ? &green : nullptr,
              v.Blue ? &blue : nullptr,
              rows);
}

} // namespace effects
