// The one rule that turns crop margins into the rectangle the converter keeps. The engine's
// plan applies it to the margins it is given, and the program applies the same function to
// say beforehand what will be kept, so the two can never disagree.
#pragma once

#include <algorithm>

namespace trelvane {

// Margins cut off each side of a picture, in source pixels.
struct CropMargins
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CropMargins &) const = default;
};

// Crop areas keep the chroma planes of subsampled pictures aligned: the left and top margins
// grow to the next even number, then the kept width and height shrink to even numbers (the
// right and bottom margins grow by what that takes). Everything moves inward, so nothing
// outside the chosen rectangle shows. Negative margins count as 0.
//
// Returns the margins that are actually cut. keptWidth/keptHeight receive the size that is
// left; they are below 2 when the margins leave no usable picture (the caller refuses such a
// crop).
inline CropMargins EvenCropMargins(int sourceWidth,
                                   int sourceHeight,
                                   CropMargins m,
                                   int &keptWidth,
                                   int &keptHeight)
{
    const int w = std::max(sourceWidth, 0);
    const int h = std::max(sourceHeight, 0);
    auto up = [](int v) { return v <= 0 ? 0 : v + (v & 1); };
    m.left = std::min(up(m.left), w & ~1); // past the picture nothing is kept anyway
    m.top = std::min(up(m.top), h & ~1);
    m.right = std::clamp(m.right, 0, w - m.left);
    m.bottom = std::clamp(m.bottom, 0, h - m.top);
    keptWidth = (w - m.left - m.right) & ~1;
    keptHeight = (h - m.top - m.bottom) & ~1;
    m.right = w - m.left - keptWidth;
    m.bottom = h - m.top - keptHeight;
    return m;
}

} // namespace trelvane
