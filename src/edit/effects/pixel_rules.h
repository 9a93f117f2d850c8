// Every effect's rule, each in one function, on one channel value or one pixel, and the order
// in which the renderer applies the effects (Pipeline). This is where to read what an effect
// does to a value.
//
// The renderer's fast loops (row_kernels_loops.inc, built three times) call these functions
// where the plain expression vectorises as it is (the overlay multiply, bilinear blending,
// the neighbour operations at the picture's edges); where they need another form of the same
// arithmetic to vectorise well (16-bit lanes, a division as a multiplication, float
// contrast), their tests check that form against the function here for every input that
// matters. The plain reference of the tests (tests/support/effects_reference.h) calls these
// functions pixel by pixel and walks Pipeline step by step.
#pragma once

#include <array>
#include <cstdint>

#if defined(__GNUC__)
#define EFFECT_RULE __attribute__((always_inline)) constexpr inline
#else
#define EFFECT_RULE constexpr inline
#endif

namespace effects::rules {

EFFECT_RULE int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

EFFECT_RULE int ClampAmount(int a)
{
    return a < -255 ? -255 : (a > 255 ? 255 : a);
}

// --- Level shift: Brightness (every channel), Red, Green, Blue (their channel) -------------

// a > 0 maps 0..255 onto a..255, a < 0 onto 0..255 + a, 0 keeps; amounts beyond +-255 count
// as +-255. As a line: v := round(k / 255 + v * m / 255), with these coefficients.
struct ShiftCoefficients
{
    int k; // 255 a for a > 0, else 0
    int m; // 255 - |a|
};
EFFECT_RULE ShiftCoefficients ShiftLevelCoefficients(int amount)
{
    const int a = ClampAmount(amount);
    return { a > 0 ? 255 * a : 0, 255 - (a < 0 ? -a : a) };
}
// round((k + v m) / 255): no ties, as 255 is odd.
EFFECT_RULE int ShiftLevel(int amount, int v)
{
    const ShiftCoefficients c = ShiftLevelCoefficients(amount);
    return (c.k + v * c.m + 127) / 255;
}

// --- Contrast (every channel) ---------------------------------------------------------------

// a >= 128: a threshold at 256 - a. 0 < a < 128: cuts a off both ends and stretches the rest
// onto 0..255, v := round((v - a) 255 / (255 - 2a)). a < 0: squeezes 0..255 onto -a..255 + a,
// v := round(-a + v (255 + 2a) / 255), which runs downwards (inverts) below -127. Every
// division has an odd divisor and a numerator >= 0, so the rounding never meets a tie.
EFFECT_RULE int ContrastLevel(int amount, int v)
{
    const int a = ClampAmount(amount);
    if (a >= 128)
        return v >= 256 - a ? 255 : 0;
    if (a > 0) {
        if (v < a)
            return 0;
        if (v > 255 - a)
            return 255;
        const int d = 255 - 2 * a;
        return (2 * (v - a) * 255 + d) / (2 * d);
    }
    const int n = -a * 255 + v * (255 + 2 * a); // >= 0
    return (2 * n + 255) / 510;
}

// --- Saturation, and Old Film's grey ----------------------------------------------------------

struct Rgb
{
    int r, g, b;
    constexpr bool operator==(const Rgb &) const = default;
};

// grey := (r + g + b) div 3; each channel c := grey + (c - grey) * s / 256, rounded down,
// clamped. s = 256 keeps the pixel, 0 makes it grey.
EFFECT_RULE int SaturateChannel(int s, int grey, int c)
{
    return Clamp255(grey + (((c - grey) * s) >> 8));
}
EFFECT_RULE Rgb SaturatePixel(int s, Rgb p)
{
    const int grey = (p.r + p.g + p.b) / 3;
    return { SaturateChannel(s, grey, p.r), SaturateChannel(s, grey, p.g),
             SaturateChannel(s, grey, p.b) };
}
// The scale of the Saturation effect's value (-255..255).
EFFECT_RULE int SaturationScale(int saturation)
{
    return saturation + 256;
}
// The scale of Old Film t's grey: max(0, 128 - 4 t).
EFFECT_RULE int OldFilmSaturation(int t)
{
    return t > 32 ? 0 : 128 - 4 * t;
}

// --- Mosaic ---------------------------------------------------------------------------------

// m x m tiles from the top-left corner, each filled with the pixel at offset (m + 1) div 2
// inside it on both axes: the column (or row) that tile number `tile` takes its colour from,
// clamped to a picture `size` wide (or high).
EFFECT_RULE int MosaicSample(int tile, int m, int size)
{
    const int at = tile * m + (m + 1) / 2;
    return at < size - 1 ? at : size - 1;
}

// --- Blur, Sharpen, Emboss: the diagonal neighbours at distance k ----------------------------
// c: the pixel's channel value; ul, ur: the row k above at x - k and x + k; ll, lr: the row k
// below at x - k and x + k (neighbours outside the picture are clamped to its edge).

// One of Blur n's passes (k = 1..n): the average of the four diagonal neighbours, rounded down.
EFFECT_RULE int BlurValue(int ul, int ur, int ll, int lr)
{
    return (ul + ur + ll + lr) / 4;
}
// Sharpen d: (10 c - the four neighbours) / 6, truncated toward zero, clamped.
EFFECT_RULE int SharpenValue(int c, int ul, int ur, int ll, int lr)
{
    return Clamp255((10 * c - (ul + ur + ll + lr)) / 6);
}
// Emboss d: (10 c + 4 (the upper two) - 4 (the lower two)) / 10, truncated toward zero, clamped.
EFFECT_RULE int EmbossValue(int c, int ul, int ur, int ll, int lr)
{
    return Clamp255((10 * c + 4 * (ul + ur) - 4 * (ll + lr)) / 10);
}

// --- Noise ------------------------------------------------------------------------------------

// Noise a: v + random(a) - a div 2, clamped; r is the random number, 0..a-1.
EFFECT_RULE int NoiseValue(int v, int r, int a)
{
    return Clamp255(v + r - a / 2);
}
// random(a) from one random byte (a at most 256): (byte * a) div 256.
EFFECT_RULE int NoiseRandomFromByte(uint32_t byte, uint32_t a)
{
    return int((byte * a) >> 8);
}
// random(a) from 16 random bits (larger a): (bits * a) div 65536.
EFFECT_RULE int NoiseRandomFromBits(uint32_t bits16, uint32_t a)
{
    return int((bits16 * a) >> 16);
}

// --- Old Film's overlay: the clip's picture resized (bilinear) and multiplied on -----------------

// The overlay multiply: v := v * o div 256.
EFFECT_RULE uint32_t MultiplyValue(uint32_t v, uint32_t o)
{
    return (v * o) >> 8;
}
// Bilinear resampling in 256ths: one axis between values s0 and s1 with the weight f (0..255) of
// s1, kept in 256ths; then the other axis between two such values, rounded back to 0..255.
EFFECT_RULE uint32_t ResampleTap(uint32_t s0, uint32_t s1, uint32_t f)
{
    return s0 * (256 - f) + s1 * f;
}
EFFECT_RULE uint32_t BlendTaps(uint32_t a, uint32_t b, uint32_t f)
{
    return (a * (256 - f) + b * f + 32768u) >> 16;
}

// --- The order --------------------------------------------------------------------------------

enum class Step {
    OldFilmLayer, // the scratch lines, their speckles and the overlay clip (Old Film on)
    Brightness,
    Mosaic,
    Contrast,
    Saturation, // only while Old Film is off
    Blur,
    Sharpen,
    Emboss,
    Noise,
    OldFilmGrey, // SaturatePixel with OldFilmSaturation (Old Film on)
    Red,
    Green,
    Blue,
};

// What a step does to the picture, as far as running steps together is concerned.
enum class StepKind {
    Layer, // random drawing and the overlay; runs first, on the picture
    PerValue, // channel by channel or pixel by pixel, the same rule on every pixel
    Mosaic, // only copies pixels: commutes with every PerValue step
    Neighbour, // reads neighbours
    PerByte, // byte by byte with the byte's place (Noise)
};

EFFECT_RULE StepKind KindOf(Step s)
{
    switch (s) {
    case Step::OldFilmLayer:
        return StepKind::Layer;
    case Step::Mosaic:
        return StepKind::Mosaic;
    case Step::Blur:
    case Step::Sharpen:
    case Step::Emboss:
        return StepKind::Neighbour;
    case Step::Noise:
        return StepKind::PerByte;
    default:
        return StepKind::PerValue;
    }
}

// The effects in the order they are applied. The renderer and the tests' reference both walk
// this list.
inline constexpr std::array<Step, 13> Pipeline = {
    Step::OldFilmLayer, Step::Brightness, Step::Mosaic,  Step::Contrast, Step::Saturation,
    Step::Blur,         Step::Sharpen,    Step::Emboss,  Step::Noise,    Step::OldFilmGrey,
    Step::Red,          Step::Green,      Step::Blue,
};

// The renderer runs the list in three stages: the layer; the PerValue steps and the mosaic
// (the PerValue steps on the mosaic's tile colours, since they commute with it); the
// neighbour passes as one chain, with the PerByte and PerValue steps after them on each row
// as the chain writes it. That needs the list in that shape: at most a layer first, then
// PerValue and Mosaic steps, then Neighbour steps, then PerValue and PerByte steps.
constexpr bool FitsTheStages(const std::array<Step, 13> &list)
{
    int stage = 0; // 0 the layer, 1 before the neighbour passes, 2 the passes, 3 after them
    for (Step s : list) {
        const StepKind kind = KindOf(s);
        const int want = kind == StepKind::Layer ? 0
            : kind == StepKind::Mosaic           ? 1
            : kind == StepKind::Neighbour        ? 2
            : kind == StepKind::PerByte          ? 3
                                                 : (stage < 2 ? 1 : 3); // PerValue: either side
        if (want < stage)
            return false;
        stage = want;
    }
    return true;
}
static_assert(FitsTheStages(Pipeline), "the effect order no longer fits the renderer's stages");

} // namespace effects::rules
