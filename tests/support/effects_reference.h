// The frame effects done step by step, slowly and plainly: each step of the effect order
// (effects::rules::Pipeline) applied to the whole picture in turn, every value through its
// rule function (edit/effects/pixel_rules.h), neighbours and mosaic samples clamped to the
// picture here. None of the renderer's fused, threaded or vectorised code runs, so the
// renderer's tests compare against it; the rule functions themselves are checked against
// literal values in frame_effects_test. Covers values without the old-film layer's random
// lines (their line set is empty and no clip is given); Noise only with its seed given.
#pragma once

#include "edit/effects/frame_effects.h"
#include "edit/effects/pixel_rules.h"
#include "edit/effects/random_source.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace reference {

using effects::Bitmap;
using effects::EffectValues;
namespace rules = effects::rules;

struct Ref
{
    int w, h;
    std::vector<int> v; // 3 per pixel
    explicit Ref(const Bitmap &b)
        : w(b.width)
        , h(b.height)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                v.push_back(b.row(y)[x]);
    }
    int &at(int x, int y, int c) { return v[size_t((y * w + x) * 3 + c)]; }
    int get(int x, int y, int c) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[size_t((y * w + x) * 3 + c)];
    }
    void shiftChannel(int ch, int a)
    {
        for (size_t i = size_t(ch); i < v.size(); i += 3)
            v[i] = rules::ShiftLevel(a, v[i]);
    }
    void shift(int a)
    {
        for (int ch = 0; ch < 3; ++ch)
            shiftChannel(ch, a);
    }
    void contrast(int a)
    {
        for (int &c : v)
            c = rules::ContrastLevel(a, c);
    }
    void saturation(int s)
    {
        for (size_t i = 0; i < v.size(); i += 3) {
            const rules::Rgb p = rules::SaturatePixel(s, { v[i], v[i + 1], v[i + 2] });
            v[i] = p.r, v[i + 1] = p.g, v[i + 2] = p.b;
        }
    }
    // f(c, ul, ur, ll, lr) on every channel with the diagonal neighbours at distance k.
    void neighbours(int k, const std::function<int(int, int, int, int, int)> &f)
    {
        const Ref src = *this;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    at(x, y, c) = f(src.get(x, y, c), src.get(x - k, y - k, c),
                                    src.get(x + k, y - k, c), src.get(x - k, y + k, c),
                                    src.get(x + k, y + k, c));
    }
    void blur(int n)
    {
        for (int k = 1; k <= n; ++k)
            neighbours(k, [](int, int ul, int ur, int ll, int lr) {
                return rules::BlurValue(ul, ur, ll, lr);
            });
    }
    void sharpen(int d) { neighbours(d, rules::SharpenValue); }
    void emboss(int d) { neighbours(d, rules::EmbossValue); }
    void mosaic(int m)
    {
        const Ref src = *this;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    at(x, y, c) = src.get(rules::MosaicSample(x / m, m, w),
                                          rules::MosaicSample(y / m, m, h), c);
    }
    // Noise a (at most 256) with the seed the renderer drew for the picture: byte i of row y
    // takes byte i mod 4 (lowest first) of hash i div 4 of the row as its random byte.
    void noise(int a, uint32_t seed)
    {
        for (int y = 0; y < h; ++y) {
            const uint32_t rowSeed = effects::RowSeed(seed, y);
            for (int i = 0; i < w * 3; ++i) {
                const uint32_t hash = effects::HashBits(rowSeed, uint32_t(i / 4));
                const uint32_t byte = (hash >> (8 * (i % 4))) & 255u;
                int &c = v[size_t(y * w * 3 + i)];
                c = rules::NoiseValue(c, rules::NoiseRandomFromByte(byte, uint32_t(a)), a);
            }
        }
    }
    Bitmap bitmap() const
    {
        Bitmap b;
        b.resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                b.row(y)[x] = uint8_t(v[size_t(y * w * 3 + x)]);
        return b;
    }
};

// The pipeline by its steps, in rules::Pipeline's order. noiseSeed: the first number the
// renderer's random source gives (without old-film lines nothing draws before it); without it
// Noise is left out.
inline Bitmap ReferencePipeline(const Bitmap &in, const EffectValues &e,
                                std::optional<uint32_t> noiseSeed = std::nullopt)
{
    using rules::Step;
    Ref r(in);
    for (const Step step : rules::Pipeline) {
        const int a = effects::StepAmount(step, e);
        if (!a)
            continue;
        switch (step) {
        case Step::OldFilmLayer: // no lines and no clip: nothing to draw
            break;
        case Step::Brightness:
            r.shift(a);
            break;
        case Step::Mosaic:
            r.mosaic(a);
            break;
        case Step::Contrast:
            r.contrast(a);
            break;
        case Step::Saturation:
            r.saturation(rules::SaturationScale(a));
            break;
        case Step::Blur:
            r.blur(a);
            break;
        case Step::Sharpen:
            r.sharpen(a);
            break;
        case Step::Emboss:
            r.emboss(a);
            break;
        case Step::Noise:
            if (noiseSeed)
                r.noise(a, *noiseSeed);
            break;
        case Step::OldFilmGrey:
            r.saturation(rules::OldFilmSaturation(a));
            break;
        case Step::Red:
            r.shiftChannel(0, a);
            break;
        case Step::Green:
            r.shiftChannel(1, a);
            break;
        case Step::Blue:
            r.shiftChannel(2, a);
            break;
        }
    }
    return r.bitmap();
}

} // namespace reference
