#include "picture_ops.h"

#include "random_source.h"
#include "row_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace effects {

namespace {

// Runs fn over the rows, split when a splitter is given.
template<typename Fn>
void ForRows(RowSplitter *rows, int height, Fn &&fn, int minRows = 32)
{
    if (!rows || rows->Threads() <= 1) {
        fn(0, height);
        return;
    }
    const std::function<void(int, int)> f = fn;
    rows->For(height, f, minRows);
}

// Scratch memory of the calling thread, kept between frames so that large pictures do not
// cost fresh pages every time.
std::vector<uint8_t> &Scratch(int which)
{
    thread_local std::vector<uint8_t> buffers[3];
    return buffers[which];
}

// One row of a diagonal neighbour operation: out(x) := op(centre, upper left, upper right,
// lower left, lower right) per channel, with c the row itself, a the row k above and b the row
// k below (both clamped to the picture by the caller) and the columns clamped here. The inner
// columns, whose neighbours need no clamping, run in one plain loop over bytes that the
// compiler vectorises.
void DiagonalRow(Neighbour op, int k, uint8_t *out, const uint8_t *c, const uint8_t *a,
                 const uint8_t *b, int w)
{
    auto edge = [&](int x) {
        const int xl = std::max(x - k, 0) * 3, xr = std::min(x + k, w - 1) * 3;
        for (int ch = 0; ch < 3; ++ch) {
            const int i = x * 3 + ch;
            out[i] = NeighbourOne(op, c[i], a[xl + ch], a[xr + ch], b[xl + ch], b[xr + ch]);
        }
    };
    const int innerFirst = std::min(k, w), innerEnd = std::max(w - k, innerFirst);
    for (int x = 0; x < innerFirst; ++x)
        edge(x);
    NeighbourRun(op, out, c, a, b, k * 3, innerFirst * 3, innerEnd * 3);
    for (int x = innerEnd; x < w; ++x)
        edge(x);
}

// The chain of passes over the rows [b0, b1) of p, row by row: each pass keeps only the few
// rows of its result that the next one still reads, in a ring, so the whole chain works in
// the cache and the picture is read and written once. A pass needs the rows k above and below
// of the one before it, so the earlier passes start and end a little outside the band (those
// rows are worked out again by the neighbouring band). fetch(y, dst) gives row y of the
// picture the chain starts from.
void ChainBand(PictureView p, const std::vector<NeighbourPass> &passes, int b0, int b1,
               const std::function<void(int, uint8_t *)> &fetch, const RowFn *tail)
{
    const int stages = int(passes.size()); // stage 0: the rows fetched; stage i + 1: pass i
    const int h = p.height, w = p.width;
    const size_t w3 = size_t(w) * 3;
    std::vector<int> reach(size_t(stages) + 1), hi(reach.size()), next(reach.size()),
        ringRows(reach.size());
    std::vector<uint8_t *> ring(reach.size());
    reach[stages] = 0;
    for (int t = stages - 1; t >= 0; --t)
        reach[t] = reach[t + 1] + passes[size_t(t)].k;
    size_t total = 0;
    for (int t = 0; t <= stages; ++t) {
        next[t] = std::max(0, b0 - reach[t]);
        hi[t] = std::min(h, b1 + reach[t]);
        // The window the next pass reads: 2k + 1 rows, and one spare.
        ringRows[t] = t < stages ? 2 * passes[size_t(t)].k + 2 : 0;
        total += size_t(ringRows[t]) * w3;
    }
    thread_local std::vector<uint8_t> memory;
    if (memory.size() < total)
        memory.resize(total);
    for (int t = 0, offset = 0; t <= stages; offset += ringRows[t] * int(w3), ++t)
        ring[t] = memory.data() + offset;
    auto row = [&](int t, int y) { return ring[t] + size_t(y % ringRows[t]) * w3; };
    // Works out stage t up to and including row upto, and what it needs of the stages before.
    auto produce = [&](auto &self, int t, int upto) -> void {
        for (; next[t] <= upto; ++next[t]) {
            const int y = next[t];
            if (t == 0) {
                fetch(y, row(0, y));
                continue;
            }
            const NeighbourPass &pass = passes[size_t(t - 1)];
            self(self, t - 1, std::min(y + pass.k, hi[t - 1] - 1));
            const uint8_t *a = row(t - 1, std::max(y - pass.k, 0));
            const uint8_t *b = row(t - 1, std::min(y + pass.k, h - 1));
            uint8_t *out = t == stages ? p.row(y) : row(t, y);
            DiagonalRow(pass.op, pass.k, out, row(t - 1, y), a, b, w);
            if (t == stages && tail)
                (*tail)(out, y);
        }
    };
    produce(produce, stages, b1 - 1);
}

// The source coordinates of bilinear resampling: for each target position the first source
// position and the weight (0..255, in 256ths) of the next one.
struct Taps
{
    std::vector<int> first;
    std::vector<int> weight;
};

Taps BilinearTaps(int srcSize, int dstSize)
{
    Taps t;
    t.first.resize(size_t(dstSize));
    t.weight.resize(size_t(dstSize));
    for (int i = 0; i < dstSize; ++i) {
        // Centre of target pixel i in source pixels, in 256ths: (i + 0.5) * src / dst - 0.5.
        int64_t s = (int64_t(2 * i + 1) * srcSize * 256) / (2 * int64_t(dstSize)) - 128;
        if (s < 0)
            s = 0;
        int first = int(s >> 8);
        int weight = int(s & 255);
        if (first >= srcSize - 1) {
            first = srcSize - 1;
            weight = 0;
        }
        t.first[size_t(i)] = first;
        t.weight[size_t(i)] = weight;
    }
    return t;
}

// The horizontal half of bilinear resampling: every source row resampled to dstW, as
// 256ths (0..65280).
void HorizontalPass(const Bitmap &src, int dstW, std::vector<uint16_t> &out, RowSplitter *rows)
{
    const Taps tx = BilinearTaps(src.width, dstW);
    const size_t dw3 = size_t(dstW) * 3;
    out.resize(dw3 * size_t(src.height));
    // Per target value: the source value on the left and the weight of the one on its right
    // (the row is padded with a copy of its last pixel, whose weight is 0 anyway).
    std::vector<int32_t> first(dw3), weight(dw3);
    for (int x = 0; x < dstW; ++x)
        for (int ch = 0; ch < 3; ++ch) {
            first[size_t(x) * 3 + size_t(ch)] = tx.first[size_t(x)] * 3 + ch;
            weight[size_t(x) * 3 + size_t(ch)] = tx.weight[size_t(x)];
        }
    const int sw3 = src.width * 3;
    ForRows(rows, src.height, [&](int y0, int y1) {
        std::vector<int32_t> wide(size_t(sw3) + 3);
        for (int y = y0; y < y1; ++y) {
            const uint8_t *s = src.row(y);
            for (int i = 0; i < sw3; ++i)
                wide[size_t(i)] = s[i];
            for (int ch = 0; ch < 3; ++ch)
                wide[size_t(sw3 + ch)] = s[sw3 - 3 + ch];
            ResampleRow(out.data() + size_t(y) * dw3, wide.data(), first.data(), weight.data(),
                        int(dw3));
        }
    });
}

// Calls fn(y, a, b, f) for every target row y of the bilinear resample of src to dstW x dstH:
// the row is BlendRows(a, b, f) of the two horizontally resampled source rows a and b.
template<typename Fn>
void ResampleRows(const Bitmap &src, int dstW, int dstH, RowSplitter *rows, Fn fn)
{
    thread_local std::vector<uint16_t> buffer; // kept between frames, like Scratch()
    HorizontalPass(src, dstW, buffer, rows);
    // The bands run on other threads: they reach the caller's buffer through this pointer.
    const uint16_t *horizontal = buffer.data();
    const Taps ty = BilinearTaps(src.height, dstH);
    const size_t dw3 = size_t(dstW) * 3;
    ForRows(rows, dstH, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const int r0 = ty.first[size_t(y)];
            const int r1 = std::min(r0 + 1, src.height - 1);
            const uint32_t f = uint32_t(ty.weight[size_t(y)]);
            fn(y, horizontal + size_t(r0) * dw3, horizontal + size_t(r1) * dw3, f);
        }
    });
}

} // namespace

void AddBlurPasses(std::vector<NeighbourPass> &passes, int n)
{
    for (int k = 1; k <= n; ++k)
        passes.push_back({ Neighbour::Blur, k });
}

void NeighbourPasses(PictureView p, const std::vector<NeighbourPass> &passes, RowSplitter *rows,
                     const RowFn *tail, const SourceRowFn *source)
{
    if (p.empty())
        return;
    const int h = p.height;
    const size_t w3 = size_t(p.width) * 3;
    if (passes.empty()) {
        if (source)
            ForRows(rows, h, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    (*source)(y, p.row(y));
            });
        if (tail)
            ForEachRow(p, *tail, rows);
        return;
    }
    int reach = 0;
    for (const NeighbourPass &pass : passes)
        reach += pass.k;
    // Bands for the threads, a few more than threads so that one starting late evens out, as
    // long as a band stays well taller than the rows its chain reaches beyond it.
    int bands = rows && rows->Threads() > 1 ? rows->Threads() * 2 : 1;
    while (bands > 1 && h / bands < 8 * reach + 64)
        --bands;
    auto bandStart = [&](int i) { return int(int64_t(h) * i / bands); };
    // The rows a band reads from its neighbours are kept aside first, as the neighbour may
    // write its result over them before this band gets to them.
    // Boundary i keeps the rows bandStart(i) - reach .. bandStart(i) + reach - 1.
    std::vector<uint8_t> &halo = Scratch(2);
    auto haloRow = [&](int boundary, int y) {
        return halo.data()
            + (size_t(boundary) * size_t(2 * reach) + size_t(y - (bandStart(boundary) - reach))) * w3;
    };
    if (bands > 1 && !source) {
        halo.resize(size_t(bands) * size_t(2 * reach) * w3);
        for (int i = 1; i < bands; ++i)
            for (int y = std::max(0, bandStart(i) - reach); y < std::min(h, bandStart(i) + reach); ++y)
                std::memcpy(haloRow(i, y), p.row(y), w3);
    }
    auto runBand = [&](int i) {
        const int b0 = bandStart(i), b1 = bandStart(i + 1);
        const std::function<void(int, uint8_t *)> fetch = [&](int y, uint8_t *dst) {
            if (source) {
                (*source)(y, dst);
                return;
            }
            const uint8_t *from = y < b0 ? haloRow(i, y) : y >= b1 ? haloRow(i + 1, y) : p.row(y);
            std::memcpy(dst, from, w3);
        };
        ChainBand(p, passes, b0, b1, fetch, tail);
    };
    if (bands == 1) {
        runBand(0);
        return;
    }
    const std::function<void(int, int)> work = [&](int first, int end) {
        for (int i = first; i < end; ++i)
            runBand(i);
    };
    rows->For(bands, work, 1);
}

void CornerBlur(PictureView p, int n, RowSplitter *rows)
{
    std::vector<NeighbourPass> passes;
    AddBlurPasses(passes, n);
    NeighbourPasses(p, passes, rows, nullptr);
}

void ForEachRow(PictureView p, const RowFn &fn, RowSplitter *rows)
{
    if (p.empty())
        return;
    ForRows(rows, p.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            fn(p.row(y), y);
    });
}

void AddRowNoise(uint8_t *row, int n, int y, int a, uint32_t seed, std::vector<uint32_t> &hashes)
{
    if (n <= 0 || a <= 0)
        return;
    a = std::min(a, 65535);
    const int half = a / 2;
    const uint32_t rowSeed = RowSeed(seed, y);
    if (a <= 256) {
        // One hash gives the random bytes of four picture bytes: random(a) = (byte * a) div 256.
        const int count = (n + 3) / 4;
        if (hashes.size() < size_t(count))
            hashes.resize(size_t(count));
        HashRun(hashes.data(), rowSeed, 0, count);
        uint8_t bits[4];
        const int whole = n / 4 * 4;
        NoiseBytes(row, reinterpret_cast<const uint8_t *>(hashes.data()), whole, uint32_t(a), half);
        if (whole < n) { // the last few bytes, from the last hash, byte by byte
            std::memcpy(bits, &hashes[size_t(count - 1)], 4);
            NoiseBytes(row + whole, bits, n - whole, uint32_t(a), half);
        }
        return;
    }
    // Larger amounts: 16 random bits per byte, ((bits * a) >> 16).
    for (int i = 0; i < n; ++i) {
        const int r = rules::NoiseRandomFromBits(HashBits(rowSeed, uint32_t(i)) >> 16, uint32_t(a));
        row[i] = uint8_t(rules::NoiseValue(row[i], r, a));
    }
}

void BlockMosaic(PictureView p, int m, int n, RowSplitter *rows)
{
    BlockMosaic(p, m, n, rows, {});
}

void MosaicTiles::Take(PictureView p, int m, int n, RowSplitter *rows,
                       const std::function<void(PictureView)> &changeColours)
{
    static std::atomic<uint64_t> generations { 0 };
    m_generation = ++generations;
    m_m = m;
    m_n = n;
    m_width = p.width;
    m_tilesX = (p.width + m - 1) / m;
    m_tilesY = (p.height + n - 1) / n;
    const int w = p.width, h = p.height;
    // Every tile's colour first (the sample of a tile may lie in the next tile).
    m_colours.resize(size_t(m_tilesX) * size_t(m_tilesY) * 3);
    // The byte offsets of the columns the tiles take their colours from.
    m_sampleColumns.resize(size_t(m_tilesX));
    for (int tx = 0; tx < m_tilesX; ++tx)
        m_sampleColumns[size_t(tx)] = rules::MosaicSample(tx, m, w) * 3;
    ForRows(rows, m_tilesY, [&](int t0, int t1) {
        for (int ty = t0; ty < t1; ++ty) {
            const uint8_t *srcRow = p.row(rules::MosaicSample(ty, n, h));
            uint8_t *c = m_colours.data() + size_t(ty) * size_t(m_tilesX) * 3;
            for (int tx = 0; tx < m_tilesX; ++tx) {
                const uint8_t *s = srcRow + m_sampleColumns[size_t(tx)];
                c[tx * 3] = s[0];
                c[tx * 3 + 1] = s[1];
                c[tx * 3 + 2] = s[2];
            }
        }
    }, 4);
    if (changeColours)
        changeColours(PictureView { m_colours.data(), m_tilesX, m_tilesY, std::ptrdiff_t(m_tilesX) * 3 });
}

void MosaicTiles::Row(int y, uint8_t *dst) const
{
    // The rows of a row of tiles are all the same: the last one made on this thread is copied.
    thread_local std::vector<uint8_t> made;
    thread_local uint64_t madeGeneration = 0;
    thread_local int madeTileRow = -1;
    const size_t w3 = size_t(m_width) * 3;
    const int tileRow = y / m_n;
    if (madeGeneration != m_generation || madeTileRow != tileRow || made.size() != w3 + 1) {
        // One spare byte at the end: each pixel is written as four bytes, the fourth
        // overwritten by the next pixel.
        made.resize(w3 + 1);
        const uint8_t *c = m_colours.data() + size_t(tileRow) * size_t(m_tilesX) * 3;
        uint8_t *out = made.data();
        for (int tx = 0; tx < m_tilesX; ++tx) {
            const int end = std::min((tx + 1) * m_m, m_width);
            uint8_t colour[4] = { c[tx * 3], c[tx * 3 + 1], c[tx * 3 + 2], 0 };
            uint32_t four;
            std::memcpy(&four, colour, 4);
            for (int x = tx * m_m; x < end; ++x)
                std::memcpy(out + size_t(x) * 3, &four, 4);
        }
        madeGeneration = m_generation;
        madeTileRow = tileRow;
    }
    std::memcpy(dst, made.data(), w3);
}

void BlockMosaic(PictureView p, int m, int n, RowSplitter *rows,
                 const std::function<void(PictureView)> &changeColours)
{
    if (p.empty() || m <= 0 || n <= 0)
        return;
    thread_local MosaicTiles mine;
    // The bands run on other threads: they reach this thread's tiles through the reference
    // (the name of a thread_local would mean their own).
    MosaicTiles &tiles = mine;
    tiles.Take(p, m, n, rows, changeColours);
    ForRows(rows, p.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            tiles.Row(y, p.row(y));
    });
}

void ResizeBilinear(const Bitmap &src, Bitmap &dst, int w, int h, RowSplitter *rows)
{
    if (src.empty() || w <= 0 || h <= 0) {
        dst.resize(std::max(w, 0), std::max(h, 0));
        return;
    }
    Bitmap out;
    out.resize(w, h);
    ResampleRows(src, w, h, rows, [&](int y, const uint16_t *a, const uint16_t *b, uint32_t f) {
        BlendRows(out.row(y), a, b, f, size_t(w) * 3);
    });
    dst = std::move(out);
}

void MultiplyLayers(PictureView a, const Bitmap &b, RowSplitter *rows)
{
    if (a.empty() || b.width != a.width || b.height != a.height)
        return;
    const size_t w3 = size_t(a.width) * 3;
    ForRows(rows, a.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            MultiplyBytes(a.row(y), b.row(y), w3);
    });
}

void MultiplyResized(PictureView p, const Bitmap &overlay, RowSplitter *rows)
{
    if (p.empty() || overlay.empty())
        return;
    const size_t w3 = size_t(p.width) * 3;
    ResampleRows(overlay, p.width, p.height, rows,
                 [&](int y, const uint16_t *a, const uint16_t *b, uint32_t f) {
                     BlendMultiply(p.row(y), a, b, f, w3);
                 });
}

void MultiplyResizedOntoTiles(PictureView colours, const Bitmap &overlay, int m, int n, int w,
                              int h)
{
    if (colours.empty() || overlay.empty() || m <= 0 || n <= 0 || w <= 0 || h <= 0)
        return;
    const int tilesX = colours.width, tilesY = colours.height;
    // The taps at the sampled columns and rows only, kept while the sizes stay the same.
    struct TileTaps
    {
        int srcW = -1, srcH = -1, w = -1, h = -1, m = -1, n = -1;
        Taps tx, ty;
    };
    thread_local TileTaps cache;
    if (cache.srcW != overlay.width || cache.srcH != overlay.height || cache.w != w
        || cache.h != h || cache.m != m || cache.n != n || int(cache.tx.first.size()) < tilesX
        || int(cache.ty.first.size()) < tilesY) {
        // The taps of resampling srcSize to size, at the positions the tiles sample.
        auto sampled = [](int srcSize, int size, int tiles, int tileSize) {
            const Taps all = BilinearTaps(srcSize, size);
            Taps t;
            for (int i = 0; i < tiles; ++i) {
                const size_t at = size_t(rules::MosaicSample(i, tileSize, size));
                t.first.push_back(all.first[at]);
                t.weight.push_back(all.weight[at]);
            }
            return t;
        };
        cache = TileTaps { overlay.width, overlay.height, w, h, m, n,
                           sampled(overlay.width, w, tilesX, m), sampled(overlay.height, h, tilesY, n) };
    }
    const Taps &tx = cache.tx, &ty = cache.ty;
    const int lastX = overlay.width - 1, lastY = overlay.height - 1;
    for (int t = 0; t < tilesY; ++t) {
        // HorizontalPass and BlendMultiply at one pixel.
        const int r0 = ty.first[size_t(t)], r1 = std::min(r0 + 1, lastY);
        const uint32_t fy = uint32_t(ty.weight[size_t(t)]);
        const uint8_t *s0 = overlay.row(r0), *s1 = overlay.row(r1);
        uint8_t *row = colours.row(t);
        for (int u = 0; u < tilesX; ++u) {
            const int x0 = tx.first[size_t(u)] * 3, x1 = std::min(tx.first[size_t(u)] + 1, lastX) * 3;
            const uint32_t fx = uint32_t(tx.weight[size_t(u)]);
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t a = uint16_t(rules::ResampleTap(s0[x0 + ch], s0[x1 + ch], fx));
                const uint32_t b = uint16_t(rules::ResampleTap(s1[x0 + ch], s1[x1 + ch], fx));
                uint8_t &v = row[u * 3 + ch];
                v = uint8_t(rules::MultiplyValue(v, rules::BlendTaps(a, b, fy)));
            }
        }
    }
}

void CopyOut(PictureView p, Bitmap &out)
{
    out.resize(std::max(p.width, 0), std::max(p.height, 0));
    for (int y = 0; y < p.height; ++y)
        std::memcpy(out.row(y), p.row(y), size_t(p.width) * 3);
}

void CopyIn(const Bitmap &in, PictureView p)
{
    if (in.width != p.width || in.height != p.height)
        return;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(p.row(y), in.row(y), size_t(p.width) * 3);
}

} // namespace effects
