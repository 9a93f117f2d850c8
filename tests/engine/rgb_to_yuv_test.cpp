// The hook's RGB to YUV 4:2:0 conversion against the BT.601 formulas worked out in floating
// point, and against the scaler's own conversion (area filter) on a camera-sized picture.
#include "rgb_to_yuv.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using trelvane::Rgb24ToYuv420p;

namespace {

// Each plane starts filled with 0xEE, so a byte the conversion never writes still reads 0xEE
// afterwards. Chroma sizes round up: a 7x5 picture gets cw 4 and ch 3.
struct Planes
{
    // For w=7 the Y stride is 12 and the chroma stride is 7, so bytes 7..11 of each Y row and byte
    // 4..6 of each chroma row must stay 0xEE.
    Planes(int w, int h)
        : cw((w + 1) / 2)
        , ch((h + 1) / 2)
        // Strides wider than the rows, so that a write past a row's end shows.
        , stride { w + 5, cw + 3, cw + 3 }
        , y(size_t(stride[0]) * h, 0xEE)
        , u(size_t(stride[1]) * ch, 0xEE)
        , v(size_t(stride[2]) * ch, 0xEE)
    {}
    // The pointer array is refilled from the vectors on each call, and the returned pointer points
    // into this object, so it is valid only while the Planes lives.
    uint8_t *const *Data()
    {
        data = { y.data(), u.data(), v.data() };
        return data.data();
    }
    int cw, ch;
    int stride[3];
    std::vector<uint8_t> y, u, v;
    std::array<uint8_t *, 3> data {};
};

// A seeded generator makes the picture repeatable for each size. Only the first w*3 bytes of each
// row are filled; the padding up to the stride stays 0.
std::vector<uint8_t> Picture(int w, int h, int stride, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(size_t(stride) * h, 0);
    for (int yy = 0; yy < h; ++yy)
        for (int i = 0; i < w * 3; ++i)
            rgb[size_t(yy) * stride + i] = uint8_t(random());
    // Corners of the colour cube too: the extremes must not wrap.
    const uint8_t extremes[][3] = { { 0, 0, 0 }, { 255, 255, 255 }, { 255, 0, 0 }, { 0, 0, 255 } };
    // k/w and k%w place the first four pixels in row-major order, so for w=3 the fourth extreme
    // lands at row 1, column 0. The k < w*h bound stops a 1x1 picture from taking more than the
    // black pixel, and a 3x1 picture from taking more than three.
    for (int k = 0; k < 4 && k < w * h; ++k)
        std::copy_n(extremes[k], 3, &rgb[size_t(k / w) * stride + size_t(k % w) * 3]);
    return rgb;
}

TEST(RgbToYuv, MatchesTheFormulasAtEverySizeWithinOneStep)
{
    const struct
    {
        int w, h;
    } sizes[] = { { 1, 1 }, { 2, 2 }, { 3, 1 }, { 7, 5 }, { 64, 2 }, { 33, 17 }, { 130, 9 } };
    for (auto [w, h] : sizes) {
        // Seven bytes of padding per RGB row mean the conversion must step rows by rgbStride and
        // not by w*3.
        const int rgbStride = w * 3 + 7;
        const std::vector<uint8_t> rgb = Picture(w, h, rgbStride, uint32_t(w * 100 + h));
        Planes out(w, h);
        Rgb24ToYuv420p(rgb.data(), rgbStride, w, h, out.Data(), out.stride);
        // Coordinates are clamped to the last column and row, so an edge chroma block repeats its
        // edge pixels. For w=7, chroma column 3 averages pixel 6 with itself, because x=7 becomes
        // 6.
        auto at = [&](int x, int y, int c) {
            x = std::min(x, w - 1), y = std::min(y, h - 1);
            return double(rgb[size_t(y) * rgbStride + size_t(x) * 3 + size_t(c)]);
        };
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // This is BT.601 limited-range luma. The coefficients sum to 219, so black gives
                // 16 and white gives 235.
                const double luma = 16 + (65.481 * at(x, y, 0) + 128.553 * at(x, y, 1)
                                          + 24.966 * at(x, y, 2)) / 255;
                // The error is rounded to the nearest step, so 1.4 counts as 1 and 1.6 counts as
                // 2.
                worst = std::max(worst, int(std::lround(std::abs(out.y[size_t(y) * out.stride[0] + x] - luma))));
            }
        for (int y = 0; y < out.ch; ++y)
            for (int x = 0; x < out.cw; ++x) {
                double m[3];
                for (int c = 0; c < 3; ++c)
                    m[c] = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c)
                            + at(2 * x + 1, 2 * y + 1, c)) / 4;
                // Each row of coefficients sums to zero, so any grey gives 128 for Cb and Cr. Pure
                // blue gives Cb = 128 + 112 = 240.
                const double cb = 128 + (-37.797 * m[0] - 74.203 * m[1] + 112.0 * m[2]) / 255;
                const double cr = 128 + (112.0 * m[0] - 93.786 * m[1] - 18.214 * m[2]) / 255;
                worst = std::max(worst, int(std::lround(std::abs(out.u[size_t(y) * out.stride[1] + x] - cb))));
                worst = std::max(worst, int(std::lround(std::abs(out.v[size_t(y) * out.stride[2] + x] - cr))));
            }
        EXPECT_LE(worst, 1) << w << "x" << h;
        // Nothing is written past the end of a row.
        for (int y = 0; y < h; ++y)
            for (int x = w; x < out.stride[0]; ++x)
                ASSERT_EQ(out.y[size_t(y) * out.stride[0] + x], 0xEE) << w << "x" << h;
        // The U and V strides are equal, so one loop checks the padding of both planes.
        for (int y = 0; y < out.ch; ++y)
            for (int x = out.cw; x < out.stride[1]; ++x) {
                ASSERT_EQ(out.u[size_t(y) * out.stride[1] + x], 0xEE) << w << "x" << h;
                ASSERT_EQ(out.v[size_t(y) * out.stride[2] + x], 0xEE) << w << "x" << h;
            }
    }
}

TEST(RgbToYuv, AgreesWithTheScalerOnASmoothPicture)
{
    // Both sides are even, so every chroma sample covers a full 2x2 block and no edge rule
    // applies.
    const int w = 1280, h = 720;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            // Integer division makes the ramps reach exactly 255 at the last column, row or
            // diagonal, and neighbouring pixels differ by at most one step.
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x + y) * 255 / (w + h - 2));
        }
    Planes ours(w, h), theirs(w, h);
    Rgb24ToYuv420p(rgb.data(), w * 3, w, h, ours.Data(), ours.stride);
    // Same size in and out, from packed RGB24 to planar 4:2:0, with the area filter. A null
    // context fails the test before any use.
    SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_AREA,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    // RGB24 is a single packed plane, so only the first of the four source entries is set.
    const uint8_t *src[4] = { rgb.data(), nullptr, nullptr, nullptr };
    const int srcStride[4] = { w * 3, 0, 0, 0 };
    uint8_t *const *d = theirs.Data();
    // The scaler writes into the second Planes with the same padded strides, so both outputs are
    // read at the same offsets.
    uint8_t *dst[4] = { d[0], d[1], d[2], nullptr };
    int dstStride[4] = { theirs.stride[0], theirs.stride[1], theirs.stride[2], 0 };
    // A slice starting at row 0 and h rows high converts the whole picture in one call.
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            worst = std::max(worst, std::abs(ours.y[size_t(y) * ours.stride[0] + x]
                                             - theirs.y[size_t(y) * theirs.stride[0] + x]));
    // With even w and h, w/2 and h/2 equal cw and ch.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            worst = std::max(worst, std::abs(ours.u[size_t(y) * ours.stride[1] + x]
                                             - theirs.u[size_t(y) * theirs.stride[1] + x]));
            worst = std::max(worst, std::abs(ours.v[size_t(y) * ours.stride[2] + x]
                                             - theirs.v[size_t(y) * theirs.stride[2] + x]));
        }
    EXPECT_LE(worst, 1);
}

} // namespace
