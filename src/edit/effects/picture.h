// A window onto a 24-bit picture (R, G, B bytes, rows top-down): a whole bitmap or a rectangle
// inside one. The picture operations work on views, so a frame's region is changed in place.
#pragma once

#include "trelvane/bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace effects {

using trelvane::Bitmap;

struct PictureView
{
    uint8_t *data = nullptr; // first byte of the top-left pixel
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next

    bool empty() const { return !data || width <= 0 || height <= 0; }
    uint8_t *row(int y) const { return data + y * stride; }
};

struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

inline PictureView ViewOf(Bitmap &b)
{
    if (b.empty())
        return {};
    return { b.pixels.data(), b.width, b.height, b.stride };
}

// The part of r that lies inside the bitmap.
inline Rect ClampToPicture(Rect r, int width, int height)
{
    r.left = std::clamp(r.left, 0, std::max(width, 0));
    r.right = std::clamp(r.right, 0, std::max(width, 0));
    r.top = std::clamp(r.top, 0, std::max(height, 0));
    r.bottom = std::clamp(r.bottom, 0, std::max(height, 0));
    return r;
}

// A view of the rectangle r of b (clamped to the picture; empty when nothing is left).
inline PictureView SubView(Bitmap &b, Rect r)
{
    r = ClampToPicture(r, b.width, b.height);
    if (b.empty() || r.empty())
        return {};
    return { b.pixels.data() + r.top * std::ptrdiff_t(b.stride) + r.left * 3,
             r.width(),
             r.height(),
             b.stride };
}

} // namespace effects
