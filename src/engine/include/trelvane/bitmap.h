// A plain RGB24 picture as it crosses the engine boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvane {

struct Bitmap
{
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row; rows are top-down, 3 bytes per pixel (R, G, B)
    std::vector<uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    void resize(int w, int h)
    {
        width = w;
        height = h;
        stride = w * 3;
        pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    }
    uint8_t *row(int y) { return pixels.data() + static_cast<size_t>(y) * stride; }
    const uint8_t *row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
};

} // namespace trelvane
