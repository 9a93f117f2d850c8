// The old-film layer: moving vertical scratch lines, broken up into speckles, and a looping
// overlay clip of film damage multiplied onto the picture.
#pragma once

#include "picture.h"
#include "random_source.h"
#include "row_split.h"

#include "trelvane/probe.h"

#include <cstdint>
#include <vector>

namespace effects {

// One scratch line.
class TOLDLine
{
public:
    TOLDLine(double x, uint32_t color, double delta, int frames)
        : FramesLeft(frames)
        , PosX(x)
        , DeltaX(delta)
        , Color(color)
    {}

    // Draws a line one pixel wide from (round(PosX), 0) down to the bottom of the picture in
    // Color (0xRRGGBB), then moves by DeltaX and counts a frame off; Finished once none is left.
    void DrawAndStep(PictureView p);
    // The column DrawAndStep draws into next (may lie outside the picture).
    int Column() const;

    bool Finished = false;
    int FramesLeft = 0;
    double PosX = 0;
    double DeltaX = 0;
    uint32_t Color = 0; // always black
};

// The program's one set of scratch lines (OldFilmLines), in order.
class OldFilmLines
{
public:
    // A new line: FramesLeft 10..99, DeltaX -1.0..+0.8 in steps of 0.2, PosX random(n), black.
    static TOLDLine NewRandomLine(int n, RandomSource &random);

    // Empties the set, then adds v div 5 + 1 new random lines with position range n.
    void Rebuild(int v, int n, RandomSource &random);

    std::vector<TOLDLine> lines;
};

// Reads the next overlay picture from the old-film clip: decodes a frame, then one more, and
// gives the second; when that second one fails (the end of the clip) it starts again from the
// beginning and decodes once more, so the clip advances two frames per call and loops. False
// when the clip yields no picture even from its start, so a broken clip never hangs the caller.
bool NextOverlayFrame(trelvane::TAVProbe &clip, Bitmap &out);

// The whole layer on a region w x h: every line drawn and advanced once (finished lines are
// replaced by new random lines with position range w, first drawn in the next frame), the
// drawn lines broken up by restoring their bytes at random, then the clip's next picture
// resized to w x h and multiplied onto the region. clip may be nullptr (no overlay).
//
// The broken scratches restore each byte of the drawn lines with the chance that w * h random
// picks among the region's 3 * w * h bytes meet it at least once, about 28 %.
//
// mosaic > 0: a BlockMosaic(mosaic, mosaic) follows, so only the mosaic's tile colours need
// the overlay: it is not multiplied here, and the answer says whether overlay now holds the
// clip's picture for the caller to multiply onto the tile colours (MultiplyResizedOntoTiles);
// the result after the mosaic is the same. Otherwise the answer is false.
//
// overlayRead (optional) tells whether the clip gave its picture for this frame; false when
// there is no clip or it yields none, so the caller can say that the overlay is missing.
bool ApplyOldFilmLayer(PictureView p,
                       OldFilmLines &lines,
                       trelvane::TAVProbe *clip,
                       RandomSource &random,
                       Bitmap &overlay,
                       RowSplitter *rows = nullptr,
                       int mosaic = 0,
                       bool *overlayRead = nullptr);

// That chance as a threshold on 32 random bits, for a region of w x h pixels.
uint32_t SpeckleThreshold(int w, int h);

} // namespace effects
