// The frame effect renderer: the edge cases of the twelve effects, the pipeline against a
// plain pixel-by-pixel rendering of the rules, regions, threads, and the old-film layer with
// its lines and overlay clip.
#include "edit/effectrules.h"
#include "edit/effects/frame_effects.h"
#include "edit/effects/picture_ops.h"
#include "edit/effects/row_kernels.h"
#include "settings/engine_host.h"
#include "settings/paths.h"
#include "support/effects_reference.h"
#include "support/media_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace effects;

namespace {

// A w x h picture with every byte from a fixed pseudo-random sequence.
Bitmap Noisy(int w, int h, uint32_t seed = 1)
{
    Bitmap b;
    b.resize(w, h);
    std::mt19937 gen(seed);
    for (uint8_t &v : b.pixels)
        v = uint8_t(gen() & 255);
    return b;
}

// A picture with every value 0..255 in every channel, and some colour.
Bitmap Ramp()
{
    Bitmap b;
    b.resize(256, 3);
    for (int x = 0; x < 256; ++x) {
        uint8_t *p = b.row(0) + x * 3;
        p[0] = p[1] = p[2] = uint8_t(x);
        p = b.row(1) + x * 3;
        p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(x / 2);
        p = b.row(2) + x * 3;
        p[0] = 255, p[1] = uint8_t(x), p[2] = 0;
    }
    return b;
}

using reference::ReferencePipeline;
using reference::Ref;

Bitmap Rendered(Bitmap b, const EffectValues &v, int threads = 1, uint64_t seed = 7)
{
    FrameEffects fx(std::make_unique<SeededRandom>(seed), threads);
    fx.ApplyEffectPipeline(ViewOf(b), v);
    return b;
}

::testing::AssertionResult SamePicture(const Bitmap &a, const Bitmap &b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
            << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 3; ++x)
            if (a.row(y)[x] != b.row(y)[x])
                return ::testing::AssertionFailure()
                    << "first difference at x " << x / 3 << " y " << y << " channel " << x % 3
                    << ": " << int(a.row(y)[x]) << " vs " << int(b.row(y)[x]);
    return ::testing::AssertionSuccess();
}

// An old-film clip of n solid frames whose grey level is 10 + 40 * frame number; it records
// which frames were handed out.
class FakeClip : public trelvane::TAVProbe
{
public:
    explicit FakeClip(int frames)
        : m_frames(frames)
    {}
    bool LoadFile(const std::string &, const std::string &) override { return true; }
    std::string LastError() const override { return {}; }
    std::string InfoText() const override { return {}; }
    int64_t FileDuration() const override { return 0; }
    int AudioStreamCount() const override { return 0; }
    int VideoStreamCount() const override { return 1; }
    void FirstVideoSize(int &w, int &h) const override { w = 4, h = 2; }
    trelvane::VideoInfo FirstVideoInfo() const override { return {}; }
    trelvane::AudioInfo FirstAudioInfo() const override { return {}; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    bool DecodeNextFrame() override
    {
        ++decodes;
        if (m_eof || m_next >= m_frames) {
            m_eof = true;
            return false;
        }
        m_current = m_next++;
        return true;
    }
    bool PictureToBitmap(trelvane::Bitmap &out) const override
    {
        if (m_current < 0)
            return false;
        handedOut.push_back(m_current);
        out.resize(4, 2);
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t(10 + 40 * m_current));
        return true;
    }
    bool RewindToStart() override
    {
        m_next = 0;
        m_current = -1;
        m_eof = false;
        return true;
    }

    mutable std::vector<int> handedOut;
    int decodes = 0;

private:
    int m_frames;
    int m_next = 0;
    int m_current = -1;
    bool m_eof = false;
};

// The same clip with pictures of 7 x 5 noise instead of solid frames.
class NoisyClip : public FakeClip
{
public:
    using FakeClip::FakeClip;
    bool PictureToBitmap(trelvane::Bitmap &out) const override
    {
        if (!FakeClip::PictureToBitmap(out))
            return false;
        out = Noisy(7, 5, out.pixels[0]);
        return true;
    }
};

// A random source that counts its draws.
class CountingRandom : public RandomSource
{
public:
    uint32_t Next() override
    {
        ++draws;
        return m_inner.Next();
    }
    int draws = 0;

private:
    SeededRandom m_inner { 99 };
};

} // namespace

TEST(FrameEffects, EdgeCasesOfTheEffects)
{
    const Bitmap ramp = Ramp();
    struct Case
    {
        const char *what;
        EffectValues values;
        std::function<int(int x, int y, int c, int v)> expected; // v: the original value
    };
    auto at = [&](int x, int y, int c) { return int(ramp.row(y)[x * 3 + c]); };
    const Case cases[] = {
        { "all values 0 leave the picture unchanged", {}, [](int, int, int, int v) { return v; } },
        { "brightness 255 makes white", { .Brightness = 255 }, [](int, int, int, int) { return 255; } },
        { "brightness -255 makes black", { .Brightness = -255 }, [](int, int, int, int) { return 0; } },
        { "contrast -255 inverts", { .Contrast = -255 }, [](int, int, int, int v) { return 255 - v; } },
        { "contrast -127 flattens to 127..128",
          { .Contrast = -127 },
          [](int, int, int, int v) { return v < 128 ? 127 : 128; } },
        { "contrast 255 turns every value above 0 to 255",
          { .Contrast = 255 },
          [](int, int, int, int v) { return v > 0 ? 255 : 0; } },
        { "contrast 128 thresholds at 128",
          { .Contrast = 128 },
          [](int, int, int, int v) { return v >= 128 ? 255 : 0; } },
        { "mosaic 1 shifts by one pixel both ways, except at the last row and column",
          { .Mosaic = 1 },
          [&](int x, int y, int c, int) { return at(std::min(x + 1, 255), std::min(y + 1, 2), c); } },
        { "red 255 fills the red channel only",
          { .Red = 255 },
          [](int, int, int c, int v) { return c == 0 ? 255 : v; } },
        { "green -255 empties the green channel only",
          { .Green = -255 },
          [](int, int, int c, int v) { return c == 1 ? 0 : v; } },
        { "blue 300 counts as 255", { .Blue = 300 }, [](int, int, int c, int v) { return c == 2 ? 255 : v; } },
        { "saturation -256 is grey", // s + 256 = 0
          { .Saturation = -256 },
          [&](int x, int y, int, int) { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3; } },
    };
    for (const Case &c : cases) {
        const Bitmap out = Rendered(ramp, c.values);
        int wrong = 0;
        for (int y = 0; y < ramp.height && wrong < 3; ++y)
            for (int x = 0; x < ramp.width && wrong < 3; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int want = c.expected(x, y, ch, at(x, y, ch));
                    const int got = out.row(y)[x * 3 + ch];
                    if (got != want) {
                        ADD_FAILURE() << c.what << ": x " << x << " y " << y << " channel " << ch
                                      << " is " << got << ", expected " << want;
                        ++wrong;
                    }
                }
    }
}

TEST(FrameEffects, OldFilmDesaturatesAndOverridesSaturation)
{
    // Without lines and clip the layer leaves the picture alone: what remains is the grey.
    const Bitmap in = Noisy(40, 30);
    struct Case
    {
        int oldFilm, saturation, amount;
    };
    for (const Case &c : { Case { 30, 0, 8 }, Case { 1, 0, 124 }, Case { 30, 200, 8 },
                           Case { 1, -255, 124 }, Case { 0, 100, 356 } }) {
        Ref r(in);
        r.saturation(c.amount);
        const Bitmap expected = r.bitmap();
        EXPECT_TRUE(SamePicture(Rendered(in, { .Saturation = c.saturation, .OldFilm = c.oldFilm }),
                                expected))
            << "old film " << c.oldFilm << ", saturation " << c.saturation;
    }
}

TEST(FrameEffects, PipelineFollowsTheRulesStepByStep)
{
    // The fused, vectorised and threaded pipeline against the rules done one by one, on odd
    // sizes (edges, tails of vector loops) and with distances larger than the picture.
    std::mt19937 gen(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 2, 7 }, { 37, 23 }, { 64, 48 }, { 131, 67 } };
    for (int round = 0; round < 60; ++round) {
        const auto [w, h] = sizes[size_t(round) % std::size(sizes)];
        const Bitmap in = Noisy(w, h, uint32_t(round));
        EffectValues v;
        auto maybe = [&](int lo, int hi) { return pick(0, 2) == 0 ? 0 : pick(lo, hi); };
        v.Brightness = maybe(-255, 255);
        v.Mosaic = maybe(0, 30);
        v.Contrast = maybe(-255, 255);
        v.Saturation = maybe(-255, 255);
        v.Blur = maybe(0, 10);
        v.Sharpen = maybe(0, 10);
        v.Emboss = maybe(0, 10);
        v.Noise = maybe(1, 255);
        v.OldFilm = pick(0, 3) == 0 ? pick(1, 30) : 0;
        v.Red = maybe(-255, 255);
        v.Green = maybe(-255, 255);
        v.Blue = maybe(-255, 255);
        // Without old-film lines the noise's seed is the random source's first number.
        const Bitmap expected = ReferencePipeline(in, v, SeededRandom(7).Next());
        // Every build of the row loops the processor has.
        for (LoopBuild build : { LoopBuild::Plain, LoopBuild::Avx2, LoopBuild::Avx512 }) {
            if (UseLoops(build) != build)
                continue;
            for (int threads : { 1, 3 })
                EXPECT_TRUE(SamePicture(Rendered(in, v, threads), expected))
                    << "round " << round << " " << w << "x" << h << " threads " << threads
                    << " build " << int(build) << " values " << v.Brightness << " "
                    << v.Mosaic << " " << v.Contrast << " " << v.Saturation << " " << v.Blur
                    << " " << v.Sharpen << " " << v.Emboss << " " << v.Noise << " " << v.OldFilm << " " << v.Red
                    << " " << v.Green << " " << v.Blue;
        }
        UseLoops(LoopBuild::Avx512);
    }
}

TEST(FrameEffects, TallPicturesSplitIntoBandsMatchTheRules)
{
    // Tall enough that the neighbour passes split the rows into bands for the threads, each
    // band reading the rows next to it: whatever the split, the result is the rules' result.
    struct Case
    {
        int w, h;
        EffectValues v;
    };
    const Case cases[] = {
        { 61, 1100, [] { EffectValues v; v.Blur = 2; v.Sharpen = 3; v.Emboss = 2; return v; }() },
        { 1, 900, [] { EffectValues v; v.Blur = 1; v.Emboss = 1; return v; }() },
        { 45, 1000, [] { EffectValues v; v.Sharpen = 1; v.Red = 30; v.Green = -5; return v; }() },
        { 53, 1000, [] { EffectValues v; v.Mosaic = 5; v.Blur = 3; v.Contrast = 50; v.Blue = -20; return v; }() },
        { 38, 1300, [] { EffectValues v; v.Mosaic = 1; v.Emboss = 4; v.Brightness = 10; return v; }() },
        // Large enough that every thread fills some of the mosaic's rows.
        { 1500, 1200, [] { EffectValues v; v.Mosaic = 3; v.Brightness = 20; return v; }() },
    };
    for (const Case &c : cases) {
        const Bitmap in = Noisy(c.w, c.h, uint32_t(c.w));
        const Bitmap expected = ReferencePipeline(in, c.v);
        for (int threads : { 1, 2, 3 })
            EXPECT_TRUE(SamePicture(Rendered(in, c.v, threads), expected))
                << c.w << "x" << c.h << " threads " << threads;
    }
}

TEST(FrameEffects, EveryBuildOfTheLoopsGivesTheSameBytes)
{
    // Every effect with noise, on sizes that end vector loops at every remainder: the builds
    // of the row loops must agree byte for byte (the noise too, it is defined by its seed and
    // the byte's place).
    if (UseLoops(LoopBuild::Avx2) != LoopBuild::Avx2)
        GTEST_SKIP() << "this processor has no AVX2";
    const EffectValues sets[] = {
        { 40, 3, -30, 50, 2, 1, 1, 60, 10, 20, -20, 10 },
        { -200, 0, 130, -255, 0, 0, 0, 255, 0, 255, -255, 1 },
        { 0, 0, 0, 255, 1, 3, 2, 1, 0, 0, 0, 0 },
        { 255, 1, -255, 0, 0, 0, 0, 7, 30, -1, 128, -128 },
    };
    for (int w : { 1, 5, 11, 33, 70, 150 })
        for (const EffectValues &v : sets) {
            const Bitmap in = Noisy(w, 9, uint32_t(w));
            UseLoops(LoopBuild::Plain);
            const Bitmap plain = Rendered(in, v, 1, 3);
            for (LoopBuild build : { LoopBuild::Avx2, LoopBuild::Avx512 }) {
                if (UseLoops(build) == build) {
                    EXPECT_TRUE(SamePicture(Rendered(in, v, 1, 3), plain))
                        << "width " << w << " build " << int(build);
                }
            }
        }
    UseLoops(LoopBuild::Avx512);
}

TEST(EffectRules, EachRuleGivesTheseValues)
{
    // Each rule on a few values worked out by hand from its definition (fractions rounded half
    // up, divisions truncated as the rule says), so that a fault in a rule shows even though
    // the renderer and the reference both call it.
    namespace r = effects::rules;
    struct Level
    {
        int amount, v, want;
    };
    for (const Level c : { Level { 0, 77, 77 }, Level { 100, 0, 100 }, Level { 100, 255, 255 },
                           Level { 100, 128, 178 }, Level { -100, 255, 155 }, Level { -100, 128, 78 },
                           Level { 1, 128, 128 }, Level { -1, 128, 127 }, Level { 255, 0, 255 },
                           Level { -255, 200, 0 }, Level { 300, 10, 255 }, Level { -300, 10, 0 },
                           Level { 37, 200, 208 } })
        EXPECT_EQ(r::ShiftLevel(c.amount, c.v), c.want) << "shift " << c.amount << " of " << c.v;
    for (const Level c : { Level { 0, 77, 77 }, Level { 60, 59, 0 }, Level { 60, 60, 0 },
                           Level { 60, 100, 76 }, Level { 60, 195, 255 }, Level { 60, 196, 255 },
                           Level { 127, 127, 0 }, Level { 127, 128, 255 }, Level { 128, 127, 0 },
                           Level { 128, 128, 255 }, Level { 200, 55, 0 }, Level { 200, 56, 255 },
                           Level { -60, 0, 60 }, Level { -60, 255, 195 }, Level { -60, 100, 113 },
                           Level { -200, 0, 200 }, Level { -200, 255, 55 }, Level { -200, 100, 143 },
                           Level { -255, 30, 225 } })
        EXPECT_EQ(r::ContrastLevel(c.amount, c.v), c.want) << "contrast " << c.amount << " of " << c.v;
    struct Saturation
    {
        int s;
        r::Rgb in, want;
    };
    for (const Saturation c : { Saturation { 256, { 10, 200, 90 }, { 10, 200, 90 } },
                                Saturation { 0, { 10, 200, 90 }, { 100, 100, 100 } },
                                Saturation { 128, { 10, 200, 90 }, { 55, 150, 95 } },
                                Saturation { 356, { 10, 200, 90 }, { 0, 239, 86 } },
                                Saturation { 511, { 250, 5, 128 }, { 255, 0, 128 } },
                                Saturation { 68, { 0, 255, 30 }, { 69, 137, 77 } } }) {
        const r::Rgb got = r::SaturatePixel(c.s, c.in);
        EXPECT_TRUE(got == c.want) << "saturation " << c.s << " of " << c.in.r << "," << c.in.g
                                   << "," << c.in.b << ": " << got.r << "," << got.g << "," << got.b;
    }
    EXPECT_EQ(r::SaturationScale(-100), 156);
    EXPECT_EQ(r::SaturationScale(0), 256);
    EXPECT_EQ(r::SaturationScale(255), 511);
    EXPECT_EQ(r::OldFilmSaturation(1), 124);
    EXPECT_EQ(r::OldFilmSaturation(15), 68);
    EXPECT_EQ(r::OldFilmSaturation(32), 0);
    EXPECT_EQ(r::OldFilmSaturation(33), 0);
    struct Sample
    {
        int tile, m, size, want;
    };
    for (const Sample c : { Sample { 0, 4, 100, 2 }, Sample { 3, 4, 100, 14 }, Sample { 0, 1, 10, 1 },
                            Sample { 9, 1, 10, 9 }, Sample { 2, 5, 12, 11 }, Sample { 0, 30, 10, 9 } })
        EXPECT_EQ(r::MosaicSample(c.tile, c.m, c.size), c.want)
            << "mosaic " << c.m << " tile " << c.tile << " of " << c.size;
    struct Diagonal
    {
        int c, ul, ur, ll, lr, want;
    };
    for (const Diagonal d : { Diagonal { 0, 10, 20, 30, 41, 25 }, Diagonal { 0, 255, 255, 255, 254, 254 },
                              Diagonal { 0, 0, 0, 0, 3, 0 } })
        EXPECT_EQ(r::BlurValue(d.ul, d.ur, d.ll, d.lr), d.want) << "blur " << d.ul;
    for (const Diagonal d : { Diagonal { 100, 90, 90, 90, 90, 106 }, Diagonal { 10, 100, 100, 100, 100, 0 },
                              Diagonal { 255, 0, 0, 0, 0, 255 }, Diagonal { 50, 40, 60, 30, 70, 50 },
                              Diagonal { 20, 30, 30, 30, 31, 13 } })
        EXPECT_EQ(r::SharpenValue(d.c, d.ul, d.ur, d.ll, d.lr), d.want) << "sharpen " << d.c;
    for (const Diagonal d : { Diagonal { 100, 50, 50, 50, 50, 100 }, Diagonal { 100, 80, 70, 20, 10, 148 },
                              Diagonal { 100, 0, 0, 200, 200, 0 }, Diagonal { 200, 255, 255, 0, 0, 255 },
                              Diagonal { 33, 10, 11, 12, 12, 31 } })
        EXPECT_EQ(r::EmbossValue(d.c, d.ul, d.ur, d.ll, d.lr), d.want) << "emboss " << d.c;
    // Noise: v + random(a) - a div 2, random(a) from a byte as byte * a div 256.
    EXPECT_EQ(r::NoiseValue(128, 0, 30), 113);
    EXPECT_EQ(r::NoiseValue(128, 29, 30), 142);
    EXPECT_EQ(r::NoiseValue(5, 0, 255), 0);
    EXPECT_EQ(r::NoiseValue(250, 254, 255), 255);
    EXPECT_EQ(r::NoiseValue(100, 3, 7), 100);
    EXPECT_EQ(r::NoiseRandomFromByte(255, 30), 29);
    EXPECT_EQ(r::NoiseRandomFromByte(0, 30), 0);
    EXPECT_EQ(r::NoiseRandomFromByte(128, 30), 15);
    EXPECT_EQ(r::NoiseRandomFromByte(200, 255), 199);
    EXPECT_EQ(r::NoiseRandomFromBits(65535, 300), 299);
    // The overlay: multiply, and the bilinear taps in 256ths.
    EXPECT_EQ(r::MultiplyValue(255, 255), 254u);
    EXPECT_EQ(r::MultiplyValue(128, 255), 127u);
    EXPECT_EQ(r::MultiplyValue(7, 100), 2u);
    EXPECT_EQ(r::MultiplyValue(200, 50), 39u);
    EXPECT_EQ(r::ResampleTap(10, 20, 0), 2560u);
    EXPECT_EQ(r::ResampleTap(10, 20, 128), 3840u);
    EXPECT_EQ(r::ResampleTap(255, 0, 255), 255u);
    EXPECT_EQ(r::BlendTaps(2560, 5120, 0), 10u);
    EXPECT_EQ(r::BlendTaps(3840, 3840, 100), 15u);
    EXPECT_EQ(r::BlendTaps(65280, 0, 128), 128u);
}

TEST(EffectRules, ThePipelineOrderGivesTheseValues)
{
    // Whole pictures through the renderer with effects whose order matters, the expected
    // pixels worked out by hand step by step in the documented order (Brightness, Mosaic,
    // Contrast, Saturation, Blur, Sharpen, Emboss, Noise, Old Film's grey, Red, Green, Blue).
    struct Case
    {
        const char *what;
        int w, h;
        std::vector<uint8_t> in, want;
        EffectValues v;
    };
    const std::vector<uint8_t> six { 10, 200, 90, 250, 5, 128, 60, 60, 60,
                                     0, 255, 30, 128, 128, 128, 90, 180, 20 };
    const Case cases[] = {
        { "brightness, contrast, saturation, then the channels", 1, 1, { 200, 100, 50 },
          { 184, 138, 217 },
          { .Brightness = 40, .Contrast = 60, .Saturation = -100, .Red = -30, .Green = 20, .Blue = 200 } },
        { "old film's grey replaces saturation, after contrast", 1, 1, { 200, 100, 50 },
          { 132, 96, 156 },
          { .Brightness = -50, .Contrast = -200, .Saturation = 200, .OldFilm = 10, .Green = -90 } },
        { "contrast before sharpen, blue after it", 3, 2, six,
          { 0, 255, 0, 255, 0, 148, 0, 0, 0, 0, 255, 0, 216, 89, 148, 0, 255, 0 },
          { .Contrast = 100, .Sharpen = 1, .Blue = -80 } },
        { "mosaic, contrast and saturation before blur", 4, 2,
          { 10, 200, 90, 250, 5, 128, 60, 60, 60, 33, 66, 99,
            0, 255, 30, 128, 128, 128, 90, 180, 20, 240, 10, 70 },
          { 128, 128, 128, 191, 64, 65, 191, 64, 65, 255, 0, 3,
            128, 128, 128, 191, 64, 65, 191, 64, 65, 255, 0, 3 },
          { .Mosaic = 2, .Contrast = 50, .Saturation = 120, .Blur = 1 } },
    };
    for (const Case &c : cases) {
        Bitmap in, want;
        in.resize(c.w, c.h);
        want.resize(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * 3; ++x) {
                in.row(y)[x] = c.in[size_t(y * c.w * 3 + x)];
                want.row(y)[x] = c.want[size_t(y * c.w * 3 + x)];
            }
        EXPECT_TRUE(SamePicture(Rendered(in, c.v), want)) << c.what;
        EXPECT_TRUE(SamePicture(ReferencePipeline(in, c.v), want)) << c.what << " (reference)";
    }
}

// Runs check once with each build of the row loops the processor has, then goes back to the
// best.
static void ForEachLoopBuild(const std::function<void(LoopBuild)> &check)
{
    for (LoopBuild build : { LoopBuild::Plain, LoopBuild::Avx2, LoopBuild::Avx512 })
        if (UseLoops(build) == build)
            check(build);
    UseLoops(LoopBuild::Avx512);
}

TEST(FrameEffects, LevelLoopsEqualTheirRulesForEveryAmountAndValue)
{
    // The arithmetic forms of Contrast (float) and of the level shifts (the division by 255 as
    // shifts, in 32 and 16 bits) against rules::ContrastLevel and rules::ShiftLevel, for every
    // amount and every value, in every build of the loops.
    std::vector<uint8_t> values(256 * 3);
    auto fill = [&values] {
        for (int v = 0; v < 256 * 3; ++v)
            values[size_t(v)] = uint8_t(v / 3);
    };
    ForEachLoopBuild([&](LoopBuild build) {
        for (int a = -255; a <= 255; ++a) {
            fill();
            ContrastStep step;
            step.Set(a);
            if (step.on)
                ContrastBytes(values.data(), int(values.size()), step);
            for (int v = 0; v < 256 * 3; ++v)
                ASSERT_EQ(int(values[size_t(v)]), rules::ContrastLevel(a, v / 3))
                    << "contrast " << a << " value " << v / 3 << " build " << int(build);
            for (int saturate : { 256, 100, 300 }) { // alone, and after the 16- and 32-bit grey
                fill();
                PixelSteps steps;
                steps.SetSaturation(saturate);
                steps.SetShift(a, a, a);
                PixelRow(values.data(), 256, steps);
                // A grey pixel keeps its value through any saturation.
                for (int v = 0; v < 256 * 3; ++v)
                    ASSERT_EQ(int(values[size_t(v)]), rules::ShiftLevel(a, v / 3))
                        << "shift " << a << " value " << v / 3 << " saturation " << saturate
                        << " build " << int(build);
            }
        }
    });
}

TEST(FrameEffects, SaturationLoopsEqualTheRule)
{
    // A channel's result depends on its value and the pixel's sum: every pair of them, for
    // every scale the effects give (Saturation -255..255 and Old Film's grey: 0..511).
    std::vector<uint8_t> pixels;
    for (int sum = 0; sum <= 765; ++sum)
        for (int c = std::max(0, sum - 510); c <= std::min(255, sum); ++c) {
            const int rest = sum - c, g = std::min(255, rest);
            pixels.insert(pixels.end(), { uint8_t(c), uint8_t(g), uint8_t(rest - g) });
        }
    const int n = int(pixels.size() / 3);
    std::vector<uint8_t> want(pixels.size()), row(pixels.size());
    for (int s = 0; s <= 511; ++s) {
        for (int i = 0; i < n; ++i) {
            const uint8_t *p = &pixels[size_t(i) * 3];
            const rules::Rgb out = rules::SaturatePixel(s, { p[0], p[1], p[2] });
            want[size_t(i) * 3] = uint8_t(out.r);
            want[size_t(i) * 3 + 1] = uint8_t(out.g);
            want[size_t(i) * 3 + 2] = uint8_t(out.b);
        }
        ForEachLoopBuild([&](LoopBuild build) {
            row = pixels;
            PixelSteps steps;
            steps.SetSaturation(s);
            PixelRow(row.data(), n, steps);
            const auto [got, expected] = std::mismatch(row.begin(), row.end(), want.begin());
            ASSERT_TRUE(got == row.end())
                << "saturation " << s << " build " << int(build) << " pixel "
                << (got - row.begin()) / 3 << ": " << int(*got) << " instead of " << int(*expected);
        });
    }
}

TEST(FrameEffects, NeighbourLoopsEqualTheirRules)
{
    // The 16-bit and byte forms of the neighbour operations against rules::BlurValue,
    // SharpenValue and EmbossValue. Blur's result depends on the sums of the upper and the
    // lower pair, Sharpen's on the centre and the sum of all four, Emboss's on the centre and
    // the difference of the pairs: every combination of those, the pairs split two ways.
    struct Quad
    {
        int c, ul, ur, ll, lr;
    };
    auto split = [](int sum, bool even) { // two bytes adding up to sum
        const int a = even ? sum / 2 : std::min(sum, 255);
        return std::pair { a, sum - a };
    };
    std::vector<Quad> blur, sharpen, emboss;
    for (bool even : { false, true }) {
        for (int up = 0; up <= 510; ++up)
            for (int down = 0; down <= 510; ++down) {
                const auto [ul, ur] = split(up, even);
                const auto [ll, lr] = split(down, !even);
                blur.push_back({ 0, ul, ur, ll, lr });
            }
        for (int c = 0; c <= 255; ++c) {
            for (int sum = 0; sum <= 1020; ++sum) {
                const auto [ul, ur] = split(std::min(sum, 510), even);
                const auto [ll, lr] = split(sum - std::min(sum, 510), !even);
                sharpen.push_back({ c, ul, ur, ll, lr });
            }
            for (int diff = -510; diff <= 510; ++diff) {
                const auto [ul, ur] = split(std::max(diff, 0), even);
                const auto [ll, lr] = split(std::max(-diff, 0), !even);
                emboss.push_back({ c, ul, ur, ll, lr });
            }
        }
    }
    struct Op
    {
        Neighbour op;
        const std::vector<Quad> &quads;
        int (*rule)(int, int, int, int, int);
    };
    const Op ops[] = {
        { Neighbour::Blur, blur,
          [](int, int ul, int ur, int ll, int lr) { return rules::BlurValue(ul, ur, ll, lr); } },
        { Neighbour::Sharpen, sharpen, [](int c, int ul, int ur, int ll, int lr) {
              return rules::SharpenValue(c, ul, ur, ll, lr);
          } },
        { Neighbour::Emboss, emboss, [](int c, int ul, int ur, int ll, int lr) {
              return rules::EmbossValue(c, ul, ur, ll, lr);
          } },
    };
    for (const Op &op : ops) {
        // NeighbourRun reads a[i - k3], a[i + k3], b[i - k3], b[i + k3]; k3 = 1 here.
        const size_t n = op.quads.size();
        // Row a holds ul at i and ur at i + 2, so every quad takes its own column pair: three
        // columns per quad.
        std::vector<uint8_t> c3(3 * n), a3(3 * n), b3(3 * n), out3(3 * n);
        for (size_t i = 0; i < n; ++i) {
            const Quad &q = op.quads[i];
            c3[3 * i + 1] = uint8_t(q.c);
            a3[3 * i] = uint8_t(q.ul), a3[3 * i + 2] = uint8_t(q.ur);
            b3[3 * i] = uint8_t(q.ll), b3[3 * i + 2] = uint8_t(q.lr);
        }
        ForEachLoopBuild([&](LoopBuild build) {
            NeighbourRun(op.op, out3.data(), c3.data(), a3.data(), b3.data(), 1, 1, int(3 * n - 1));
            for (size_t i = 0; i < n; ++i) {
                const Quad &q = op.quads[i];
                ASSERT_EQ(int(out3[3 * i + 1]), op.rule(q.c, q.ul, q.ur, q.ll, q.lr))
                    << "operation " << int(op.op) << " build " << int(build) << " centre " << q.c
                    << " neighbours " << q.ul << " " << q.ur << " " << q.ll << " " << q.lr;
                ASSERT_EQ(int(NeighbourOne(op.op, q.c, q.ul, q.ur, q.ll, q.lr)),
                          op.rule(q.c, q.ul, q.ur, q.ll, q.lr));
            }
        });
    }
}

TEST(FrameEffects, NoiseAndOverlayLoopsEqualTheirRules)
{
    // Noise: every value, random byte and amount the effect gives.
    std::vector<uint8_t> px(256 * 256), bits(256 * 256), want(px.size());
    for (int a = 1; a <= 256; ++a) {
        for (int v = 0; v < 256; ++v)
            for (int r = 0; r < 256; ++r) {
                bits[size_t(v * 256 + r)] = uint8_t(r);
                want[size_t(v * 256 + r)] = uint8_t(
                    rules::NoiseValue(v, rules::NoiseRandomFromByte(uint32_t(r), uint32_t(a)), a));
            }
        ForEachLoopBuild([&](LoopBuild build) {
            for (int v = 0; v < 256; ++v)
                std::fill_n(px.begin() + v * 256, 256, uint8_t(v));
            NoiseBytes(px.data(), bits.data(), int(px.size()), uint32_t(a), a / 2);
            ASSERT_TRUE(px == want) << "noise " << a << " build " << int(build);
        });
    }
    // The overlay multiply: every pair of values.
    std::vector<uint8_t> layer(256 * 256), over(256 * 256);
    for (int v = 0; v < 256 * 256; ++v) {
        over[size_t(v)] = uint8_t(v & 255);
        want[size_t(v)] = uint8_t(rules::MultiplyValue(uint32_t(v >> 8), uint32_t(v & 255)));
    }
    ForEachLoopBuild([&](LoopBuild build) {
        for (int v = 0; v < 256 * 256; ++v)
            layer[size_t(v)] = uint8_t(v >> 8);
        MultiplyBytes(layer.data(), over.data(), layer.size());
        ASSERT_TRUE(layer == want) << "multiply, build " << int(build);
    });
}

TEST(FrameEffects, NoiseStaysInItsRangeAndIsRepeatable)
{
    Bitmap grey;
    grey.resize(300, 200);
    std::fill(grey.pixels.begin(), grey.pixels.end(), uint8_t(128));
    for (int a : { 1, 2, 7, 100, 255 }) {
        const Bitmap out = Rendered(grey, { .Noise = a }, 1, 11);
        // v + random(a) - a div 2, random(a) in 0..a-1.
        const int lo = 128 - a / 2, hi = 128 + a - 1 - a / 2;
        double sum = 0;
        std::vector<int> seen(256);
        for (uint8_t v : out.pixels) {
            ASSERT_GE(v, lo) << "noise " << a;
            ASSERT_LE(v, hi) << "noise " << a;
            sum += v - 128;
            ++seen[v];
        }
        const double mean = sum / double(out.pixels.size());
        EXPECT_NEAR(mean, (a - 1) / 2.0 - a / 2, 0.05 * std::max(a, 2)) << "noise " << a;
        EXPECT_GT(seen[size_t(lo)], 0) << "noise " << a;
        EXPECT_GT(seen[size_t(hi)], 0) << "noise " << a;
        // The same seed gives the same picture, whatever the threads; another seed another.
        EXPECT_TRUE(SamePicture(Rendered(grey, { .Noise = a }, 4, 11), out));
        if (a > 1)
            EXPECT_FALSE(SamePicture(Rendered(grey, { .Noise = a }, 1, 12), out));
    }
}

TEST(FrameEffects, RegionOnlyAndWholeFrame)
{
    const Bitmap frame = Noisy(97, 61, 3);
    const EffectValues all { 40, 3, -30, 50, 2, 1, 1, 60, 10, 20, -20, 10 };
    struct Case
    {
        const char *what;
        Rect region;
        Rect changed; // the part of the frame that may change
    };
    const Case cases[] = {
        { "inner region", { 10, 5, 50, 40 }, { 10, 5, 50, 40 } },
        { "region anchored top left", { 0, 0, 30, 20 }, { 0, 0, 30, 20 } },
        { "region beyond the frame is cut to it", { 60, 30, 500, 400 }, { 60, 30, 97, 61 } },
        { "empty region", { 20, 20, 20, 40 }, { 0, 0, 0, 0 } },
        { "region left of the frame", { -50, -9, -3, 20 }, { 0, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        FrameEffects fx(std::make_unique<SeededRandom>(1), 2);
        FakeClip clip(5);
        fx.SetOldFilmClip(&clip);
        fx.RebuildOldFilmLines(all.OldFilm, 40);
        Bitmap out = frame;
        fx.ApplyFrameEffects(out, all, false, c.region);
        int changedInside = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const bool inside = x >= c.changed.left && x < c.changed.right
                    && y >= c.changed.top && y < c.changed.bottom;
                const bool same = std::equal(out.row(y) + x * 3, out.row(y) + x * 3 + 3,
                                             frame.row(y) + x * 3);
                if (!inside)
                    ASSERT_TRUE(same) << c.what << ": pixel " << x << "," << y << " changed";
                else
                    changedInside += !same;
            }
        if (!c.changed.empty())
            EXPECT_GT(changedInside, c.changed.width() * c.changed.height() / 2) << c.what;

        // The region is painted as a picture of its own: the same as cutting it out first.
        if (!c.changed.empty()) {
            FrameEffects alone(std::make_unique<SeededRandom>(1), 1);
            FakeClip clip2(5);
            alone.SetOldFilmClip(&clip2);
            alone.RebuildOldFilmLines(all.OldFilm, 40);
            Bitmap part;
            CopyOut(SubView(const_cast<Bitmap &>(frame), c.changed), part);
            alone.ApplyEffectPipeline(ViewOf(part), all);
            Bitmap painted;
            CopyOut(SubView(out, c.changed), painted);
            EXPECT_TRUE(SamePicture(painted, part)) << c.what;
        }
    }
    // Whole frame: every frame is covered, whatever its size and the stored region.
    for (auto [w, h] : { std::pair { 97, 61 }, std::pair { 20, 300 } }) {
        FrameEffects fx(std::make_unique<SeededRandom>(1), 1);
        Bitmap out;
        out.resize(w, h);
        std::fill(out.pixels.begin(), out.pixels.end(), uint8_t(90));
        fx.ApplyFrameEffects(out, { .Brightness = 255 }, true, Rect { 5, 5, 6, 6 });
        EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t v) {
            return v == 255;
        })) << w << "x" << h;
    }
    // All twelve values 0: nothing changes, not even the old-film clip's position.
    FakeClip clip(5);
    FrameEffects fx;
    fx.SetOldFilmClip(&clip);
    const int decodes = clip.decodes;
    Bitmap out = frame;
    fx.ApplyFrameEffects(out, {}, true, {});
    EXPECT_TRUE(SamePicture(out, frame));
    EXPECT_EQ(clip.decodes, decodes);
}

TEST(FrameEffects, OldFilmLineSet)
{
    FrameEffects fx(std::make_unique<SeededRandom>(3), 1);
    const std::pair<int, size_t> counts[] = { { 0, 1 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 9, 2 },
                                              { 10, 3 }, { 29, 6 }, { 30, 7 } };
    for (auto [v, n] : counts) {
        fx.RebuildOldFilmLines(v, 200);
        const std::vector<TOLDLine> lines = fx.OldFilmLineSet();
        EXPECT_EQ(lines.size(), n) << "old film " << v;
        for (const TOLDLine &l : lines) {
            EXPECT_FALSE(l.Finished);
            EXPECT_GE(l.FramesLeft, 10);
            EXPECT_LE(l.FramesLeft, 99);
            EXPECT_GE(l.PosX, 0);
            EXPECT_LT(l.PosX, 200);
            EXPECT_EQ(l.PosX, std::floor(l.PosX));
            const double steps = (l.DeltaX + 1.0) / 0.2;
            EXPECT_NEAR(steps, std::round(steps), 1e-9);
            EXPECT_GE(l.DeltaX, -1.0);
            EXPECT_LE(l.DeltaX, 0.8 + 1e-9);
            EXPECT_EQ(l.Color, 0u);
        }
    }
    // Position range 0: every line starts at column 0.
    fx.RebuildOldFilmLines(12, 0);
    for (const TOLDLine &l : fx.OldFilmLineSet())
        EXPECT_EQ(l.PosX, 0);
}

TEST(FrameEffects, ScratchLinesAreDrawnBrokenMovedAndRenewed)
{
    OldFilmLines set;
    set.lines.push_back(TOLDLine(10, 0, 0.6, 2));
    set.lines.push_back(TOLDLine(500, 0, 1, 50)); // outside the picture: nothing drawn
    Bitmap b;
    b.resize(40, 400);
    std::fill(b.pixels.begin(), b.pixels.end(), uint8_t(200));
    CountingRandom random;
    Bitmap overlay;
    ApplyOldFilmLayer(ViewOf(b), set, nullptr, random, overlay);
    // Column 10 is black but for the broken bits (about 28 % of its bytes), nothing else.
    int black = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = b.row(y)[x * 3 + c];
                if (x != 10)
                    ASSERT_EQ(v, 200) << x << "," << y;
                else
                    black += v == 0;
            }
    const double share = black / (3.0 * b.height);
    EXPECT_NEAR(share, 1 - 0.2835, 0.06);
    EXPECT_DOUBLE_EQ(set.lines[0].PosX, 10.6);
    EXPECT_EQ(set.lines[0].FramesLeft, 1);
    EXPECT_DOUBLE_EQ(set.lines[1].PosX, 501);

    // The second frame: round(10.6) = 11, and the line has run out: a new random line with
    // position range 40 takes its place (three draws), first drawn in the next frame.
    std::fill(b.pixels.begin(), b.pixels.end(), uint8_t(200));
    const int drawsBefore = random.draws;
    ApplyOldFilmLayer(ViewOf(b), set, nullptr, random, overlay);
    int blackAt11 = 0;
    for (int y = 0; y < b.height; ++y)
        blackAt11 += b.row(y)[11 * 3] == 0;
    EXPECT_GT(blackAt11, b.height / 2);
    EXPECT_EQ(set.lines.size(), 2u);
    EXPECT_FALSE(set.lines[0].Finished);
    EXPECT_GE(set.lines[0].FramesLeft, 10);
    EXPECT_LT(set.lines[0].PosX, 40);
    EXPECT_EQ(random.draws - drawsBefore, 3 + 1); // the new line, the broken bits' seed
}

TEST(FrameEffects, OverlayClipLoopsTwoFramesPerFrame)
{
    FakeClip clip(5);
    Bitmap overlay;
    std::vector<bool> ok;
    for (int i = 0; i < 8; ++i)
        ok.push_back(NextOverlayFrame(clip, overlay));
    EXPECT_EQ(ok, std::vector<bool>(8, true));
    // 0 1 | 2 3 | 4 (end) 0 | 1 2 | 3 4 | (end, end) 0 | 1 2 | 3 4
    EXPECT_EQ(clip.handedOut, (std::vector<int> { 1, 3, 0, 2, 4, 0, 2, 4 }));

    // A clip without frames gives nothing, and does not hang.
    FakeClip empty(0);
    EXPECT_FALSE(NextOverlayFrame(empty, overlay));
    EXPECT_LE(empty.decodes, 4);

    // The overlay darkens multiplicatively: frame 1 of the fake clip is grey 50.
    FakeClip clip2(5);
    Bitmap b;
    b.resize(16, 8);
    std::fill(b.pixels.begin(), b.pixels.end(), uint8_t(200));
    OldFilmLines none;
    SeededRandom random(1);
    ApplyOldFilmLayer(ViewOf(b), none, &clip2, random, overlay);
    EXPECT_TRUE(std::all_of(b.pixels.begin(), b.pixels.end(), [](uint8_t v) {
        return v == 200 * 50 / 256;
    }));
}

TEST(FrameEffects, OldFilmUnderMosaicMatchesTheWholeLayer)
{
    // With Mosaic on, the overlay is multiplied only onto the pixels the mosaic samples; the
    // frames must come out as from the whole layer followed by the mosaic, also where the
    // last tiles are cut off and with tiles larger than the picture.
    struct Case
    {
        int w, h, m;
    };
    for (const Case c : { Case { 64, 36, 4 }, Case { 37, 23, 5 }, Case { 10, 7, 30 },
                          Case { 33, 17, 1 }, Case { 200, 3, 7 } })
    for (int blur : { 0, 1 }) { // with a neighbour pass the mosaic is never drawn on its own
        NoisyClip clipA(6), clipB(6);
        FrameEffects fx(std::make_unique<SeededRandom>(5), 1);
        fx.SetOldFilmClip(&clipA);
        fx.RebuildOldFilmLines(10, c.w);
        SeededRandom random(5);
        OldFilmLines lines;
        lines.Rebuild(10, c.w, random);
        Bitmap overlay;
        for (int frame = 0; frame < 4; ++frame) {
            const Bitmap in = Noisy(c.w, c.h, uint32_t(21 + frame));
            Bitmap a = in, b = in;
            fx.ApplyEffectPipeline(ViewOf(a), { .Mosaic = c.m, .Blur = blur, .OldFilm = 10 });
            ApplyOldFilmLayer(ViewOf(b), lines, &clipB, random, overlay);
            BlockMosaic(ViewOf(b), c.m, c.m);
            CornerBlur(ViewOf(b), blur);
            Ref grey(b);
            grey.saturation(128 - 4 * 10); // Old Film 10
            b = grey.bitmap();
            EXPECT_TRUE(SamePicture(a, b)) << c.w << "x" << c.h << " mosaic " << c.m << " blur "
                                           << blur << " frame " << frame;
        }
    }
}

TEST(FrameEffects, ResizeAndMultiply)
{
    const Bitmap small = Noisy(13, 9, 4);
    Bitmap same;
    ResizeBilinear(small, same, 13, 9);
    EXPECT_TRUE(SamePicture(same, small)); // the same size is a copy

    Bitmap flat;
    flat.resize(5, 4);
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t(77));
    Bitmap big;
    ResizeBilinear(flat, big, 41, 29);
    EXPECT_EQ(big.width, 41);
    EXPECT_TRUE(std::all_of(big.pixels.begin(), big.pixels.end(), [](uint8_t v) { return v == 77; }));

    // Resampling keeps to the values between neighbours: a two-pixel ramp stays monotonic.
    Bitmap two;
    two.resize(2, 1);
    two.pixels = { 0, 0, 0, 255, 255, 255 };
    Bitmap wide;
    ResizeBilinear(two, wide, 50, 1);
    for (int x = 1; x < 50; ++x)
        EXPECT_GE(wide.row(0)[x * 3], wide.row(0)[(x - 1) * 3]);
    EXPECT_LT(wide.row(0)[0], 10);
    EXPECT_GT(wide.row(0)[49 * 3], 245);

    // The fused multiply equals resizing first and multiplying after.
    for (auto [w, h] : { std::pair { 64, 36 }, std::pair { 7, 3 }, std::pair { 200, 120 } }) {
        const Bitmap picture = Noisy(w, h, 8);
        Bitmap resized;
        ResizeBilinear(small, resized, w, h);
        Bitmap a = picture;
        MultiplyLayers(ViewOf(a), resized);
        Bitmap b = picture;
        RowSplitter rows(3);
        MultiplyResized(ViewOf(b), small, &rows);
        EXPECT_TRUE(SamePicture(a, b)) << w << "x" << h;
    }
    // MultiplyLayers: a * b div 256.
    Bitmap a, b;
    a.resize(1, 1);
    b.resize(1, 1);
    a.pixels = { 255, 128, 7 };
    b.pixels = { 255, 255, 100 };
    MultiplyLayers(ViewOf(a), b);
    EXPECT_EQ(a.pixels, (std::vector<uint8_t> { 254, 127, 2 }));
}

TEST(FrameEffects, SeededRenderingIsRepeatableAndThreadIndependent)
{
    // Everything on, old film with the real clip: the same seed gives the same frames, with
    // one thread or several.
    Paths::SetProgramDirForTesting(fixtures::ProgramDir());
    ASSERT_TRUE(EngineHost::EnsureLoaded()) << EngineHost::LastError().toStdString();
    auto clipA = EngineHost::Get()->CreateProbe();
    auto clipB = EngineHost::Get()->CreateProbe();
    const std::string oldFilm = QFile::encodeName(Paths::OldFilm()).toStdString();
    ASSERT_TRUE(clipA->LoadFile(oldFilm)) << clipA->LastError();
    ASSERT_TRUE(clipB->LoadFile(oldFilm)) << clipB->LastError();
    FrameEffects one(std::make_unique<SeededRandom>(42), 1), four(std::make_unique<SeededRandom>(42), 4);
    one.SetOldFilmClip(clipA.get());
    four.SetOldFilmClip(clipB.get());
    one.RebuildOldFilmLines(25, 160);
    four.RebuildOldFilmLines(25, 160);
    const EffectValues all { 20, 2, 30, 40, 1, 1, 1, 30, 25, 10, 0, -10 };
    const Bitmap frame = Noisy(160, 120, 9);
    double firstMean = 0;
    // 60 frames: the 100-frame clip, two frames a picture, loops after 50.
    for (int i = 0; i < 60; ++i) {
        Bitmap a = frame, b = frame;
        one.ApplyFrameEffects(a, all, true, {});
        four.ApplyFrameEffects(b, all, true, {});
        ASSERT_TRUE(SamePicture(a, b)) << "frame " << i;
        if (i == 0) {
            for (uint8_t v : a.pixels)
                firstMean += v;
            firstMean /= double(a.pixels.size());
        }
    }
    EXPECT_GT(firstMean, 20);
    clipA->Close();
    clipB->Close();
}

TEST(EffectRules, TableNodeLinesAndNames)
{
    TTree t;
    EXPECT_TRUE(effectrules::NodeLines(t).isEmpty());
    t.Blue = 3;
    t.Brightness = -40;
    t.OldFilm = 30;
    t.Saturation = 1;
    EXPECT_EQ(effectrules::NodeLines(t),
              QStringList({ "Brightness = -40", "Saturation = 1", "Old Film = 30", "Blue = 3" }));
    EXPECT_EQ(effectrules::FindEffect("old-film")->field, &TTree::OldFilm);
    EXPECT_EQ(effectrules::FindEffect("OLDFILM")->field, &TTree::OldFilm);
    EXPECT_EQ(effectrules::FindEffect("blur")->maximum, 10);
    EXPECT_EQ(effectrules::FindEffect("noise")->maximum, 255);
    EXPECT_EQ(effectrules::FindEffect("mosaic")->maximum, 30);
    EXPECT_EQ(effectrules::FindEffect("red")->minimum, -255);
    EXPECT_EQ(effectrules::FindEffect("sepia"), nullptr);
    EXPECT_EQ(effectrules::FindEffect(""), nullptr);
}

TEST(EffectRules, BandToRegion)
{
    // A 640x480 source in a 280x209 box: the height limits, 279 x 209.
    const QRect pic = effectrules::FitPicture(280, 209, 640, 480);
    EXPECT_EQ(pic.height(), 209);
    EXPECT_EQ(pic.width(), 279);
    EXPECT_EQ(pic.left(), 0);
    EXPECT_EQ(pic.top(), 0);
    const double sx = 640.0 / pic.width(), sy = 480.0 / pic.height();
    // The whole box as band: the whole source.
    const effects::Rect whole = effectrules::RegionOfBand(0, 0, 280, 209, pic, sx, sy);
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.right, 640);
    EXPECT_EQ(whole.bottom, 480);
    EXPECT_TRUE(effectrules::CoversWholeFrame(whole, 640, 480));
    // Anchored at the top left, smaller: not the whole frame.
    const effects::Rect part = effectrules::RegionOfBand(0, 0, 140, 100, pic, sx, sy);
    EXPECT_FALSE(effectrules::CoversWholeFrame(part, 640, 480));
    EXPECT_EQ(part.right, int(std::lrint(140 * sx)));
    // A wide source: bars above and below; a band above the picture starts at row 0.
    const QRect wide = effectrules::FitPicture(280, 209, 1280, 720);
    EXPECT_EQ(wide.width(), 280);
    EXPECT_EQ(wide.height(), 158);
    EXPECT_EQ(wide.top(), 25);
    const effects::Rect r = effectrules::RegionOfBand(10, 0, 100, 60, wide, 1280.0 / 280, 720.0 / 158);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, int(std::lrint(35 * 720.0 / 158)));
    EXPECT_EQ(r.left, int(std::lrint(10 * 1280.0 / 280)));
}
