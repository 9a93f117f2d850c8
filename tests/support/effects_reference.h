// The frame effects' rules written out pixel by pixel, slowly and plainly, with no code of the
// renderer: an independent expected picture for the renderer's tests and for conversions with
// effects. Covers values without Noise and without the old-film layer's random lines (their
// line set is empty and no clip is given).
#pragma once

#include "edit/effects/frame_effects.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace reference {

using effects::Bitmap;
using effects::EffectValues;

inline int Clamp(int v)
{
    return std::clamp(v, 0, 255);
}

// --- The rules, written out pixel by pixel, slowly and plainly ------------------------------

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
    void perChannel(const std::function<int(int)> &f)
    {
        for (int &c : v)
            c = Clamp(f(c));
    }
    void shift(int a)
    {
        a = std::min(a, 255);
        perChannel([a](int c) {
            return a > 0 ? int(std::lround(a + c * (255.0 - a) / 255.0))
                         : int(std::lround(c * (255.0 + a) / 255.0));
        });
    }
    void shiftChannel(int ch, int a)
    {
        for (size_t i = size_t(ch); i < v.size(); i += 3)
            v[i] = Clamp(a > 0 ? int(std::lround(a + v[i] * (255.0 - a) / 255.0))
                               : int(std::lround(v[i] * (255.0 + a) / 255.0)));
    }
    void contrast(int a)
    {
        perChannel([a](int c) -> int {
            if (a >= 128)
                return c >= 256 - a ? 255 : 0;
            if (a > 0)
                return c < a ? 0 : c > 255 - a ? 255 : int(std::lround((c - a) * 255.0 / (255 - 2 * a)));
            return int(std::lround(-a + c * (255.0 + 2 * a) / 255.0));
        });
    }
    void saturation(int s)
    {
        for (size_t i = 0; i < v.size(); i += 3) {
            const int grey = (v[i] + v[i + 1] + v[i + 2]) / 3;
            for (int c = 0; c < 3; ++c)
                v[i + c] = Clamp(grey + int(std::floor((v[i + c] - grey) * s / 256.0)));
        }
    }
    template<typename F>
    void neighbours(F f)
    {
        const Ref src = *this;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    at(x, y, c) = Clamp(f(src, x, y, c));
    }
    void blur(int n)
    {
        for (int k = 1; k <= n; ++k)
            neighbours([k](const Ref &s, int x, int y, int c) {
                return (s.get(x - k, y - k, c) + s.get(x + k, y - k, c) + s.get(x - k, y + k, c)
                        + s.get(x + k, y + k, c))
                    / 4;
            });
    }
    void sharpen(int d)
    {
        neighbours([d](const Ref &s, int x, int y, int c) {
            return (10 * s.get(x, y, c)
                    - (s.get(x - d, y - d, c) + s.get(x + d, y - d, c) + s.get(x - d, y + d, c)
                       + s.get(x + d, y + d, c)))
                / 6;
        });
    }
    void emboss(int d)
    {
        neighbours([d](const Ref &s, int x, int y, int c) {
            return (10 * s.get(x, y, c) + 4 * (s.get(x - d, y - d, c) + s.get(x + d, y - d, c))
                    - 4 * (s.get(x - d, y + d, c) + s.get(x + d, y + d, c)))
                / 10;
        });
    }
    void mosaic(int m)
    {
        const Ref src = *this;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    at(x, y, c) = src.get(x / m * m + (m + 1) / 2, y / m * m + (m + 1) / 2, c);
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

// The pipeline by its steps.
inline Bitmap ReferencePipeline(const Bitmap &in, const EffectValues &e)
{
    Ref r(in);
    if (e.Brightness)
        r.shift(e.Brightness);
    if (e.Mosaic)
        r.mosaic(e.Mosaic);
    if (e.Contrast)
        r.contrast(e.Contrast);
    if (e.Saturation && !e.OldFilm)
        r.saturation(e.Saturation + 256);
    if (e.Blur)
        r.blur(e.Blur);
    if (e.Sharpen)
        r.sharpen(e.Sharpen);
    if (e.Emboss)
        r.emboss(e.Emboss);
    if (e.OldFilm)
        r.saturation(std::max(0, 128 - 4 * e.OldFilm));
    if (e.Red)
        r.shiftChannel(0, e.Red);
    if (e.Green)
        r.shiftChannel(1, e.Green);
    if (e.Blue)
        r.shiftChannel(2, e.Blue);
    return r.bitmap();
}

} // namespace reference
