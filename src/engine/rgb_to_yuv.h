// Packed RGB24 into planar YUV 4:2:0 for the pictures the frame hook hands back: BT.601
// limited range, which is what the scaler assumes for these formats when the hook's RGB is
// made, so a picture the hook leaves alone comes back within a step of where it was.
#pragma once

#include <cstdint>

namespace trelvane {

// Writes width x height luma samples and ((width + 1) / 2) x ((height + 1) / 2) samples of each
// chroma plane, every chroma sample from the mean of its 2x2 block (the last column or row
// stands in for its missing neighbour at odd sizes). dst and dstStride: Y, U, V.
void Rgb24ToYuv420p(const uint8_t *rgb,
                    int rgbStride,
                    int width,
                    int height,
                    uint8_t *const dst[3],
                    const int dstStride[3]);

} // namespace trelvane
