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
        v.OldFilm = pick(0, 3) == 0 ? pick(1, 30) : 0;
        v.Red = maybe(-255, 255);
        v.Green = maybe(-255, 255);
        v.Blue = maybe(-255, 255);
        const Bitmap expected = ReferencePipeline(in, v);
        // Every build of the row loops the processor has.
        for (LoopBuild build : { LoopBuild::Plain, LoopBuild::Avx2, LoopBuild::Avx512 }) {
            if (UseLoops(build) != build)
                continue;
            for (int threads : { 1, 3 })
                EXPECT_TRUE(SamePicture(Rendered(in, v, threads), expected))
                    << "round " << round << " " << w << "x" << h << " threads " << threads
                    << " build " << int(build) << " values " << v.Brightness << " "
                    << v.Mosaic << " " << v.Contrast << " " << v.Saturation << " " << v.Blur
                    << " " << v.Sharpen << " " << v.Emboss << " " << v.OldFilm << " " << v.Red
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

TEST(FrameEffects, LevelStepsEqualTheirTablesForEveryAmountAndValue)
{
    // The arithmetic forms of Contrast and of the level shifts against the tables of the
    // rules, for every amount and every value, in every build of the loops.
    std::vector<uint8_t> values(256 * 3);
    for (LoopBuild build : { LoopBuild::Plain, LoopBuild::Avx2, LoopBuild::Avx512 }) {
        if (UseLoops(build) != build)
            continue;
        for (int a = -255; a <= 255; ++a) {
            const LevelTable contrast = StretchContrastTable(a), shift = ShiftLevelsTable(a);
            if (build == LoopBuild::Plain) {
                // The tables are the rules written out pixel by pixel.
                Bitmap ramp;
                ramp.resize(256, 1);
                for (int v = 0; v < 256 * 3; ++v)
                    ramp.row(0)[v] = uint8_t(v / 3);
                Ref c(ramp), l(ramp);
                c.contrast(a);
                l.shift(a);
                for (int v = 0; v < 256; ++v) {
                    ASSERT_EQ(int(contrast[size_t(v)]), c.get(v, 0, 0)) << "contrast " << a;
                    ASSERT_EQ(int(shift[size_t(v)]), l.get(v, 0, 0)) << "shift " << a;
                }
            }
            for (int v = 0; v < 256 * 3; ++v)
                values[size_t(v)] = uint8_t(v / 3);
            ContrastStep step;
            step.Set(a);
            if (step.on)
                ContrastBytes(values.data(), int(values.size()), step);
            for (int v = 0; v < 256 * 3; ++v)
                ASSERT_EQ(int(values[size_t(v)]), int(contrast[size_t(v / 3)]))
                    << "contrast " << a << " value " << v / 3 << " build " << int(build);
            for (int v = 0; v < 256 * 3; ++v)
                values[size_t(v)] = uint8_t(v / 3);
            PixelSteps steps;
            steps.SetShift(a, a, a);
            PixelRow(values.data(), 256, steps);
            for (int v = 0; v < 256 * 3; ++v)
                ASSERT_EQ(int(values[size_t(v)]), int(shift[size_t(v / 3)]))
                    << "shift " << a << " value " << v / 3 << " build " << int(build);
        }
    }
    UseLoops(LoopBuild::Avx512);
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
