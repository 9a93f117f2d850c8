#include "rgb_to_yuv.h"

#include <algorithm>
#include <vector>

// Each loop is built for AVX-512, AVX2 and any processor; the loader picks one at start.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VECTOR_CLONES
#endif

namespace trelvane {

namespace {

// Fixed point with 8 fraction bits: every sum stays inside 16 bits (the largest is
// 219 * 255 + 0x1080 for luma and 224 * 255 + 0x8080 for chroma, and the negative terms never
// take a sum below zero when the positive ones come first), so the loops run on 16-bit lanes.
constexpr unsigned kYR = 66, kYG = 129, kYB = 25, kYBias = 0x1080; // 16.5 << 8
constexpr unsigned kUR = 38, kUG = 74, kUB = 112, kVR = 112, kVG = 94, kVB = 18;
constexpr unsigned kCBias = 0x8080; // 128.5 << 8

// One row of RGB24 into three planes of width samples.
VECTOR_CLONES void Split(const uint8_t *__restrict rgb,
                                                              int width,
                                                              uint8_t *__restrict r,
                                                              uint8_t *__restrict g,
                                                              uint8_t *__restrict b)
{
    for (int x = 0; x < width; ++x) {
        r[x] = rgb[3 * x];
        g[x] = rgb[3 * x + 1];
        b[x] = rgb[3 * x + 2];
    }
}

VECTOR_CLONES void Luma(const uint8_t *__restrict r,
                                                             const uint8_t *__restrict g,
                                                             const uint8_t *__restrict b,
                                                             int width,
                                                             uint8_t *__restrict y)
{
    for (int x = 0; x < width; ++x)
        y[x] = uint8_t(uint16_t(kYR * r[x] + kYG * g[x] + kYB * b[x] + kYBias) >> 8);
}

// Chroma of a pair of rows given as planes of an even width (padded by the caller).
VECTOR_CLONES void Chroma(const uint8_t *__restrict r0,
                                                               const uint8_t *__restrict g0,
                                                               const uint8_t *__restrict b0,
                                                               const uint8_t *__restrict r1,
                                                               const uint8_t *__restrict g1,
                                                               const uint8_t *__restrict b1,
                                                               int chromaWidth,
                                                               uint8_t *__restrict u,
                                                               uint8_t *__restrict v)
{
    for (int x = 0; x < chromaWidth; ++x) {
        const int i = 2 * x;
        const unsigned r = (r0[i] + r0[i + 1] + r1[i] + r1[i + 1] + 2) >> 2;
        const unsigned g = (g0[i] + g0[i + 1] + g1[i] + g1[i + 1] + 2) >> 2;
        const unsigned b = (b0[i] + b0[i + 1] + b1[i] + b1[i + 1] + 2) >> 2;
        u[x] = uint8_t(uint16_t(kUB * b + kCBias - kUR * r - kUG * g) >> 8);
        v[x] = uint8_t(uint16_t(kVR * r + kCBias - kVG * g - kVB * b) >> 8);
    }
}

} // namespace

void Rgb24ToYuv420p(const uint8_t *rgb,
                    int rgbStride,
                    int width,
                    int height,
                    uint8_t *const dst[3],
                    const int dstStride[3])
{
    if (width <= 0 || height <= 0)
        return;
    const int chromaWidth = (width + 1) / 2;
    const int padded = 2 * chromaWidth;
    // Two rows of planes; at an odd width the last sample is repeated into the pad.
    thread_local std::vector<uint8_t> planes;
    planes.resize(size_t(6) * size_t(padded));
    uint8_t *p[2][3];
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 3; ++c)
            p[row][c] = planes.data() + size_t(row * 3 + c) * size_t(padded);
    for (int y = 0; y < height; y += 2) {
        const int rows = std::min(2, height - y);
        for (int k = 0; k < rows; ++k) {
            Split(rgb + size_t(y + k) * size_t(rgbStride), width, p[k][0], p[k][1], p[k][2]);
            if (padded != width)
                for (int c = 0; c < 3; ++c)
                    p[k][c][width] = p[k][c][width - 1];
            Luma(p[k][0], p[k][1], p[k][2], width, dst[0] + size_t(y + k) * size_t(dstStride[0]));
        }
        const int second = rows == 2 ? 1 : 0; // at an odd height the last row pairs with itself
        Chroma(p[0][0], p[0][1], p[0][2], p[second][0], p[second][1], p[second][2], chromaWidth,
               dst[1] + size_t(y / 2) * size_t(dstStride[1]),
               dst[2] + size_t(y / 2) * size_t(dstStride[2]));
    }
}

} // namespace trelvane
