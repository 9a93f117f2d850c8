/*
 * Draws the old-film layer onto a picture region: black scratch lines that move sideways from
 * frame to frame, broken up by restoring some of their original bytes, then the next picture of a
 * looping overlay clip multiplied on. OldFilmLines keeps the lines between calls, and
 * ApplyOldFilmLayer draws, advances and replaces them. NextOverlayFrame pulls overlay pictures
 * from the clip two frames at a time. When a mosaic follows, the overlay is left in the caller's
 * bitmap to be multiplied onto the tile colours.
 */
#include "oldfilm.h"

#include "picture_ops.h"

#include <algorithm>
#include <cmath>

namespace effects {

int TOLDLine::Column() const
{
    // Rounds to the nearest column, so PosX 3.6 gives column 4.
    return int(std::nearbyint(PosX));
}

void TOLDLine::DrawAndStep(PictureView p)
{
    const int x = Column();
    if (!p.empty() && x >= 0 && x < p.width) {
        const uint8_t r = uint8_t(Color >> 16), g = uint8_t(Color >> 8), b = uint8_t(Color);
        for (int y = 0; y < p.height; ++y) {
            uint8_t *px = p.row(y) + x * 3;
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    }
    // The line moves and counts down even when its column lies outside the picture, so it can
    // drift back in.
    PosX += DeltaX;
    --FramesLeft;
    if (FramesLeft <= 0)
        Finished = true;
}

TOLDLine OldFilmLines::NewRandomLine(int n, RandomSource &random)
{
    const int frames = random.Random(90) + 10;
    const double delta = (random.Random(10) - 5) / 5.0;
    const double x = random.Random(n);
    return TOLDLine(x, 0x000000, delta, frames);
}

void OldFilmLines::Rebuild(int v, int n, RandomSource &random)
{
    lines.clear();
    // A negative value counts as 0, so there is always at least one line; v 12 gives 3 lines.
    const int count = std::max(v, 0) / 5 + 1;
    for (int i = 0; i < count; ++i)
        lines.push_back(NewRandomLine(n, random));
}

bool NextOverlayFrame(trelvane::TAVProbe &clip, Bitmap &out)
{
    if (!clip.IsOpen())
        return false;
    clip.DecodeNextFrame(); // skipped: the clip advances two frames per picture
    // At the end of the clip, start again from its beginning; a clip that gives nothing even
    // from there gives no picture.
    for (int attempt = 0; !clip.DecodeNextFrame(); ++attempt)
        if (attempt >= 1 || !clip.RewindToStart())
            return false;
    return clip.PictureToBitmap(out);
}

uint32_t SpeckleThreshold(int w, int h)
{
    // Computed in double so that w * h cannot overflow int.
    const double picks = double(w) * double(h);
    const double bytes = 3.0 * picks;
    // A zero-sized region gives threshold 0, so no byte is restored.
    if (picks <= 0)
        return 0;
    // 1 - (1 - 1/bytes)^picks
    const double chance = -std::expm1(picks * std::log1p(-1.0 / bytes));
    // Scales the chance to 32 bits; the cap keeps a chance of 1 from overflowing uint32_t.
    return uint32_t(std::min(chance * 4294967296.0, 4294967295.0));
}

bool ApplyOldFilmLayer(PictureView p,
                       OldFilmLines &set,
                       trelvane::TAVProbe *clip,
                       RandomSource &random,
                       Bitmap &overlay,
                       RowSplitter *rows,
                       int mosaic,
                       bool *overlayRead)
{
    // Cleared first so that every early return reports no overlay.
    if (overlayRead)
        *overlayRead = false;
    if (p.empty())
        return false;
    const int w = p.width, h = p.height;
    // Lines, keeping each drawn column as it was before (the clean copy of those bytes).
    struct Column
    {
        int x;
        std::vector<uint8_t> clean;
    };
    std::vector<Column> columns;
    // Each column's clean bytes are copied only once, before any line draws into it, so a second
    // line on the same column cannot save bytes that are already black.
    for (TOLDLine &line : set.lines) {
        const int x = line.Column();
        if (x >= 0 && x < w
            && std::none_of(columns.begin(), columns.end(), [x](const Column &c) {
                   return c.x == x;
               })) {
            Column c { x, std::vector<uint8_t>(size_t(h) * 3) };
            for (int y = 0; y < h; ++y)
                std::copy_n(p.row(y) + x * 3, 3, c.clean.data() + size_t(y) * 3);
            columns.push_back(std::move(c));
        }
        line.DrawAndStep(p);
        if (line.Finished)
            line = OldFilmLines::NewRandomLine(w, random);
    }
    // Broken scratches.
    if (!columns.empty()) {
        const uint32_t threshold = SpeckleThreshold(w, h);
        // One seed per frame; index runs over every restored byte of every column, so each byte
        // gets its own hash.
        const uint32_t seed = random.Next();
        uint32_t index = 0;
        for (const Column &c : columns) {
            for (int y = 0; y < h; ++y) {
                uint8_t *px = p.row(y) + c.x * 3;
                for (int ch = 0; ch < 3; ++ch, ++index)
                    if (HashBits(seed, index) < threshold)
                        px[ch] = c.clean[size_t(y) * 3 + size_t(ch)];
            }
        }
    }
    // The overlay clip.
    if (!clip || !NextOverlayFrame(*clip, overlay))
        return false;
    if (overlayRead)
        *overlayRead = true;
    // True tells the caller that overlay holds the picture for the tile colours.
    if (mosaic > 0)
        return true; // multiplied onto the tiles by the caller
    MultiplyResized(p, overlay, rows);
    return false;
}

} // namespace effects
