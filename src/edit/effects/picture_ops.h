// The picture operations of the effects, on 24-bit pictures (8 bits per channel, 0..255).
// Every result is clamped to 0..255. Operations that look at neighbours clamp the neighbour's
// coordinates to the picture (the view), so a region is processed as if it were a picture of
// its own, and read the neighbours from the picture as it was before the operation.
//
// Each operation takes an optional RowSplitter that shares its rows between threads; the
// result does not depend on the split.
#pragma once

#include "picture.h"
#include "row_kernels.h"
#include "row_split.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace effects {

// Blur n alone: n passes, k = 1..n, of rules::BlurValue at distance k.
void CornerBlur(PictureView p, int n, RowSplitter *rows = nullptr);
// Noise a on row y of a picture (n bytes from row): rules::NoiseValue on each byte, its random
// number made from seed, y and the byte's place. hashes: scratch memory of the calling thread.
void AddRowNoise(uint8_t *row, int n, int y, int a, uint32_t seed, std::vector<uint32_t> &hashes);

// Work on one row of a picture: fn(row, y).
using RowFn = std::function<void(uint8_t *row, int y)>;
// Calls fn on every row, rows shared between threads.
void ForEachRow(PictureView p, const RowFn &fn, RowSplitter *rows = nullptr);
// One pass of a neighbour operation at distance k.
struct NeighbourPass
{
    Neighbour op;
    int k;
};
// The passes of Blur n: rules::BlurValue at k = 1..n, in that order.
void AddBlurPasses(std::vector<NeighbourPass> &passes, int n);
// The passes, in their order, as one chain without a copy between them; tail (optional) runs
// on each row once the last pass has written it (on every row when there is no pass), while
// that row is still in the cache.
// source (optional) gives the rows of the picture the passes start from (fills the row's
// width * 3 bytes of dst with row y); without it they start from p itself.
using SourceRowFn = std::function<void(int y, uint8_t *dst)>;
void NeighbourPasses(PictureView p, const std::vector<NeighbourPass> &passes, RowSplitter *rows,
                     const RowFn *tail, const SourceRowFn *source = nullptr);
// m x n tiles from the top-left corner, each filled with the pixel rules::MosaicSample picks
// (clamped to the picture); the tiles at the right and bottom edges are cut off.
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
    std::vector<int> m_sampleColumns;
    uint64_t m_generation = 0; // tells the rows a thread made from one Take from the next's
    int m_m = 1, m_n = 1, m_width = 0, m_tilesX = 0, m_tilesY = 0;
};

// Bilinear resampling of src to w x h (pixel centres aligned).
void ResizeBilinear(const Bitmap &src, Bitmap &dst, int w, int h, RowSplitter *rows = nullptr);
// a := rules::MultiplyValue(a, b) per channel; b has a's size (else nothing happens).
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
