// The inner loops of the picture operations, one row (or one run of bytes) at a time. They are
// built three times, for any x86-64 processor, for processors with AVX2 and for processors with
// AVX-512 (in 512-bit vectors); the best build the processor has runs. All give the same bytes.
// Every loop is a plain loop over bytes or pixels without table lookups, so that the compiler
// vectorises it. What each loop computes is a rule of pixel_rules.h.
#pragma once

#include "pixel_rules.h"

#include <cstddef>
#include <cstdint>

namespace effects {

// The per-pixel steps after one another: an optional saturation scale (s, 256 = none), then
// an optional level shift per channel (rules::SaturatePixel, then rules::ShiftLevel with the
// amount of each channel).
struct PixelSteps
{
    bool saturate = false;
    int s = 256;
    bool shift = false;
    // The coefficients of rules::ShiftLevel per channel (rules::ShiftLevelCoefficients).
    int k[3] = { 0, 0, 0 };
    int m[3] = { 255, 255, 255 };

    void SetSaturation(int scale);
    void SetShift(int r, int g, int b);
    bool Any() const { return saturate || shift; }
};

// The builds of the loops, from the plainest up. By default the best one the processor has
// runs; UseLoops picks another (tests compare them): the one asked for, or the best the
// processor has below it. Returns the build that now runs.
enum class LoopBuild { Plain, Avx2, Avx512 };
LoopBuild UseLoops(LoopBuild wanted);

// w pixels (3 bytes each) from px, in place.
void PixelRow(uint8_t *px, int w, const PixelSteps &steps);

// rules::ContrastLevel with one amount for every channel, as a line: v := clamp(trunc(offset +
// v * scale + 1/2)). In single precision that is exact: every result of the rule lies at least
// 1/510 from a rounding boundary, far beyond a float's error at these sizes.
struct ContrastStep
{
    bool on = false;
    float offset = 0, scale = 1;

    void Set(int amount); // -255..255 (clamped); 0 is off
};
// n bytes from px, in place.
void ContrastBytes(uint8_t *px, int n, const ContrastStep &step);

// n bytes: v := v + (byte of bits * a) div 256 - half, clamped; one random byte per picture
// byte, bits holding at least n bytes. a at most 256.
void NoiseBytes(uint8_t *px, const uint8_t *bits, int n, uint32_t a, int half);
// count hashes HashBits(seed, first + i) into out.
void HashRun(uint32_t *out, uint32_t seed, uint32_t first, int count);

// out[i] := op(c[i], a[i - k3], a[i + k3], b[i - k3], b[i + k3]) for i in [first, end): the
// diagonal neighbour operations on the columns whose neighbours need no clamping.
enum class Neighbour { Blur, Sharpen, Emboss };
void NeighbourRun(Neighbour op, uint8_t *out, const uint8_t *c, const uint8_t *a,
                  const uint8_t *b, int k3, int first, int end);
// The same operation on one value (the rule itself: rules::BlurValue, SharpenValue, EmbossValue).
uint8_t NeighbourOne(Neighbour op, int c, int ul, int ur, int ll, int lr);

// n bytes: a := a * b div 256.
void MultiplyBytes(uint8_t *a, const uint8_t *b, size_t n);
// n values of a horizontal resample: out[i] := s[first[i]] * (256 - f[i]) + s[first[i] + 3] * f[i].
void ResampleRow(uint16_t *out, const int32_t *s, const int32_t *first, const int32_t *f, int n);
// n values: out := (a * (256 - f) + b * f + 32768) div 65536, a and b in 256ths.
void BlendRows(uint8_t *out, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n);
// Both: the blend multiplied onto pa.
void BlendMultiply(uint8_t *pa, const uint16_t *a, const uint16_t *b, uint32_t f, size_t n);

} // namespace effects
