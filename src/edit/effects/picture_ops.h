// The picture operations of the effects, on 24-bit pictures (8 bits per channel, 0..255).
// Every result is clamped to 0..255. Operations that look at neighbours clamp the neighbour's
// coordinates to the picture (the view), so a region is processed as if it were a picture of
// its own, and read the neighbours from the picture as it was before the operation.
//
// Each operation takes an optional RowSplitter that shares its rows between threads; the
// result does not depend on the split.
#pragma once

#include "picture.h"
#include "row_split.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace effects {

using LevelTable = std::array<uint8_t, 256>;

// ShiftLevels for one channel: a > 0 maps 0..255 onto a..255, a < 0 onto 0..255 + a, 0 keeps.
LevelTable ShiftLevelsTable(int a);
// StretchContrast for one channel (see StretchContrast).
LevelTable StretchContrastTable(int a);
// The table applying `first`, then `second`.
LevelTable Compose(const LevelTable &first, const LevelTable &second);

// Per channel level shift with its own amount (values above 255 count as 255).
void ShiftLevels(PictureView p, int r, int g, int b, RowSplitter *rows = nullptr);
// Per channel contrast: a > 0 (at most 255) cuts a off both ends and stretches the rest onto
// 0..255 (from 128 on a threshold at 256 - a); a < 0 squeezes 0..255 onto -a..255 + a, which
// runs downwards (inverts) below -127.
void StretchContrast(PictureView p, int r, int g, int b, RowSplitter *rows = nullptr);
// grey := (r + g + b) div 3; each channel c := grey + (c - grey) * s / 256.
void ScaleSaturation(PictureView p, int s, RowSplitter *rows = nullptr);
// n passes, k = 1..n: each pixel := the average (sum div 4) of the pixels at (x +- k, y +- k).
void CornerBlur(PictureView p, int n, RowSplitter *rows = nullptr);
// (10 * centre - the four pixels at (x +- d, y +- d)) / 6, truncated toward zero.
void DiagonalSharpen(PictureView p, int d, RowSplitter *rows = nullptr);
// (10 * centre + 4 * (row y - d at x - d and x + d) - 4 * (row y + d at x - d and x + d)) / 10,
// truncated toward zero; row y - d is the row above.
void DiagonalEmboss(PictureView p, int d, RowSplitter *rows = nullptr);
// Each channel of each pixel: v + random(a) - a div 2, random numbers made from seed.
void AddChannelNoise(PictureView p, int a, uint32_t seed, RowSplitter *rows = nullptr);
// The same on row y of a picture (n bytes from row): AddChannelNoise is this on every row.
// hashes: scratch memory of the calling thread.
void AddRowNoise(uint8_t *row, int n, int y, int a, uint32_t seed, std::vector<uint32_t> &hashes);

// Work on one row of a picture: fn(row, y).
using RowFn = std::function<void(uint8_t *row, int y)>;
// Calls fn on every row, rows shared between threads.
void ForEachRow(PictureView p, const RowFn &fn, RowSplitter *rows = nullptr);
// Blur n, then Sharpen d, then Emboss e (each skipped at 0) as one chain of passes without a
// copy between them; tail (optional) runs on each row once its last pass has written it (on
// every row when no pass runs), while that row is still in the cache.
// source (optional) gives the rows of the picture the passes start from (fills the row's
// width * 3 bytes of dst with row y); without it they start from p itself.
using SourceRowFn = std::function<void(int y, uint8_t *dst)>;
void NeighbourPasses(PictureView p, int blur, int sharpen, int emboss, RowSplitter *rows,
                     const RowFn *tail, const SourceRowFn *source = nullptr);
// m x n tiles from the top-left corner, each filled with the pixel at offset ((m + 1) div 2,
// (n + 1) div 2) inside it (clamped to the picture); the tiles at the right and bottom edges
// are cut off.
void BlockMosaic(PictureView p, int m, int n, RowSplitter *rows = nullptr);
// The same, with colours (if given) changing the tiles' colours before they are filled in: a
// picture of one pixel per tile. Anything done pixel by pixel gives the same result there as
// on the whole picture after the mosaic, at a fraction of the cost.
void BlockMosaic(PictureView p, int m, int n, RowSplitter *rows,
                 const std::function<void(PictureView)> &colours);
// The tiles of BlockMosaic(m, n) apart from the picture: their colours, taken from a picture
// (and changed by changeColours, if given, as in BlockMosaic), and the rows they make.
class MosaicTiles
{
public:
    void Take(PictureView p, int m, int n, RowSplitter *rows,
              const std::function<void(PictureView)> &changeColours);
    // Row y of the mosaic: the picture's width * 3 bytes into dst. Safe on several threads.
    void Row(int y, uint8_t *dst) const;

private:
    std::vector<uint8_t> m_colours;
    uint64_t m_generation = 0; // tells the rows a thread made from one Take from the next's
    int m_m = 1, m_n = 1, m_width = 0, m_tilesX = 0, m_tilesY = 0;
};

// Bilinear resampling of src to w x h (pixel centres aligned).
void ResizeBilinear(const Bitmap &src, Bitmap &dst, int w, int h, RowSplitter *rows = nullptr);
// a := a * b div 256 per channel; b has a's size (else nothing happens).
void MultiplyLayers(PictureView a, const Bitmap &b, RowSplitter *rows = nullptr);
// The same as resizing overlay to p's size with ResizeBilinear and multiplying it onto p with
// MultiplyLayers, in one pass and without a resized copy.
void MultiplyResized(PictureView p, const Bitmap &overlay, RowSplitter *rows = nullptr);
// The same, but onto the tile colours of BlockMosaic(m, n) of a w x h picture (colours: one
// pixel per tile): each tile's colour is multiplied by the resized overlay at the pixel the
// mosaic takes it from. When the mosaic follows the multiply, that is all of the multiply that
// shows in the result.
void MultiplyResizedOntoTiles(PictureView colours, const Bitmap &overlay, int m, int n, int w,
                              int h);

// Copies the view into a packed bitmap, and a packed bitmap of the same size back into a view.
void CopyOut(PictureView p, Bitmap &out);
void CopyIn(const Bitmap &in, PictureView p);

} // namespace effects
