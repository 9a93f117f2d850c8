/*
 * Turns effect amounts into the parameters of the per-pixel and contrast loops, and forwards every
 * row loop to one of three builds of the same loops. The build is chosen once, at static
 * initialisation, from the processor's features and kept in best. running holds the build in use,
 * which UseLoops can lower but never raise above best. Each wrapper reads running on every call,
 * so a change applies from the next call on. NeighbourOne does not dispatch: it applies the rule
 * to one value directly.
 */
#include "row_kernels.h"

#include "random_source.h"

#include <algorithm>
#include <atomic>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// The AVX2 and AVX-512 builds exist only under GCC on x86-64; anywhere else only the plain loops
// are declared and every wrapper calls them.
#define EFFECTS_X86_LOOPS 1
#endif

namespace effects {

void PixelSteps::SetSaturation(int scale)
{
    // 256 is the identity scale (SaturationScale(0)), so the step is switched off rather than run
    // with no effect.
    saturate = scale != 256;
    s = scale;
}

void PixelSteps::SetShift(int r, int g, int b)
{
    const int amounts[3] = { r, g, b };
    shift = false;
    for (int ch = 0; ch < 3; ++ch) {
        const rules::ShiftCoefficients c = rules::ShiftLevelCoefficients(amounts[ch]);
        k[ch] = c.k;
        m[ch] = c.m;
        // m is 255 only when the clamped amount is 0, and k is then 0 too, so shift stays false
        // only when all three channels keep their values.
        shift = shift || c.m != 255;
    }
}

void ContrastStep::Set(int amount)
{
    const int a = std::clamp(amount, -255, 255);
    on = a != 0;
    // v * 1024 + (a - 255.5) * 1024 + 0.5 crosses zero between 255 - a and 256 - a. For a = 200: v
    // = 56 gives 512.5, clamped to 255, and v = 55 gives -511.5, clamped to 0.
    if (a >= 128) { // a threshold at 256 - a: a steep line through it, clamped
        offset = float((a - 255.5) * 1024.0);
        scale = 1024.0f;
    } else if (a > 0) { // a..255 - a stretched onto 0..255
        // offset + v * scale equals (v - a) * 255 / (255 - 2a). For a = 50 the scale is 255 / 155,
        // v = 50 maps to 0 and v = 205 maps to 255.
        const double s = 255.0 / double(255 - 2 * a);
        offset = float(-a * s);
        scale = float(s);
    } else { // 0..255 squeezed onto -a..255 + a (downwards below -127)
        // For a = -200 the scale is -145 / 255, so v = 0 gives 200 and v = 255 gives 55: the line
        // runs downwards.
        offset = float(-a);
        scale = float((255.0 + 2.0 * a) / 255.0);
    }
}

// The loops of each build (row_kernels_plain.cpp, row_kernels_avx2.cpp,
// row_kernels_avx512.cpp).
#define EFFECTS_LOOP_DECLARATIONS                                                              \
    void PixelRow(uint8_t *px, int w, const PixelSteps &steps);                                \
    void ContrastBytes(uint8_t *px, int n, const ContrastStep &step);                          \
    void NoiseBytes(uint8_t *px, const uint8_t *bits, int n, uint32_t a, int half);            \
    void HashRun(uint32_t *out, uint32_t seed, uint32_t first, int count);                     \
    void NeighbourRun(Neighbour op, uint8_t *out, const uint8_t *c, const uint8_t *a,          \
                      const uint8_t *b, int k3, int first, int end);                           \
    void MultiplyBytes(uint8_t *a, const uint8_t *b, size_t n);                                \
    void ResampleRow(uint16_t *out, const int32_t *s, const int32_t *first, const int32_t *f,  \
                     int n);                                                                   \
    void BlendRows(uint8_t *out, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n);  \
    void BlendMultiply(uint8_t *pa, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n);

namespace plain {
EFFECTS_LOOP_DECLARATIONS
}
#ifdef EFFECTS_X86_LOOPS
namespace avx2 {
EFFECTS_LOOP_DECLARATIONS
}
namespace avx512 {
EFFECTS_LOOP_DECLARATIONS
}
#endif

namespace {

LoopBuild BestOnThisProcessor()
{
#ifdef EFFECTS_X86_LOOPS
    __builtin_cpu_init();
    // The AVX-512 build is taken only when all four extensions it is compiled for are present;
    // otherwise AVX2, otherwise plain.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return LoopBuild::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return LoopBuild::Avx2;
#endif
    return LoopBuild::Plain;
}

const LoopBuild best = BestOnThisProcessor();
std::atomic<LoopBuild> running { best };

} // namespace

LoopBuild UseLoops(LoopBuild wanted)
{
    // LoopBuild is ordered Plain < Avx2 < Avx512, so min caps the request at what the processor
    // supports.
    const LoopBuild use = std::min(wanted, best);
    running.store(use, std::memory_order_relaxed);
    return use;
}

#ifdef EFFECTS_X86_LOOPS
// DISPATCH returns from the wrapper it is placed in; Plain breaks out of the switch and falls
// through to the plain call after it.
#define DISPATCH(call)                                                                         \
    switch (running.load(std::memory_order_relaxed)) {                                         \
    case LoopBuild::Avx512:                                                                    \
        return avx512::call;                                                                   \
    case LoopBuild::Avx2:                                                                      \
        return avx2::call;                                                                     \
    case LoopBuild::Plain:                                                                     \
        break;                                                                                 \
    }                                                                                          \
    return plain::call
#else
#define DISPATCH(call) return plain::call
#endif

void PixelRow(uint8_t *px, int w, const PixelSteps &steps)
{
    DISPATCH(PixelRow(px, w, steps));
}

void ContrastBytes(uint8_t *px, int n, const ContrastStep &step)
{
    DISPATCH(ContrastBytes(px, n, step));
}

void NoiseBytes(uint8_t *px, const uint8_t *bits, int n, uint32_t a, int half)
{
    DISPATCH(NoiseBytes(px, bits, n, a, half));
}

void HashRun(uint32_t *out, uint32_t seed, uint32_t first, int count)
{
    DISPATCH(HashRun(out, seed, first, count));
}

void NeighbourRun(Neighbour op, uint8_t *out, const uint8_t *c, const uint8_t *a,
                  const uint8_t *b, int k3, int first, int end)
{
    DISPATCH(NeighbourRun(op, out, c, a, b, k3, first, end));
}

uint8_t NeighbourOne(Neighbour op, int c, int ul, int ur, int ll, int lr)
{
    // Emboss breaks out of the switch to the shared return, so every value not matched above also
    // goes through EmbossValue.
    switch (op) {
    case Neighbour::Blur:
        // BlurValue averages bytes and the other two rules clamp, so the results are already
        // 0..255 and the casts to uint8_t lose nothing.
        return uint8_t(rules::BlurValue(ul, ur, ll, lr));
    case Neighbour::Sharpen:
        return uint8_t(rules::SharpenValue(c, ul, ur, ll, lr));
    case Neighbour::Emboss:
        break;
    }
    return uint8_t(rules::EmbossValue(c, ul, ur, ll, lr));
}

void MultiplyBytes(uint8_t *a, const uint8_t *b, size_t n)
{
    DISPATCH(MultiplyBytes(a, b, n));
}

void ResampleRow(uint16_t *out, const int32_t *s, const int32_t *first, const int32_t *f, int n)
{
    DISPATCH(ResampleRow(out, s, first, f, n));
}

void BlendRows(uint8_t *out, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n)
{
    DISPATCH(BlendRows(out, a, b, f, n));
}

void BlendMultiply(uint8_t *pa, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n)
{
    DISPATCH(BlendMultiply(pa, a, b, f, n));
}

} // namespace effects
