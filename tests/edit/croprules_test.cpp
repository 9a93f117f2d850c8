/*
 * Checks the crop editor's geometry rules against worked cases: fitting a source frame into the
 * 280 by 209 preview, mapping a drawn band between preview and source pixels, hit-testing and
 * dragging the band's handles, adjusting typed edges, formatting the node lines, and trimming a
 * crop to even values for the encoder. The cases chain the calls: FitPicture gives the picture
 * rectangle, ScaleX and ScaleY turn it into source pixels per picture pixel, and BandToSource and
 * SourceToBand convert with those scales. The last test runs trelvane::EvenCropMargins over every
 * small margin combination.
 */
#include "edit/croprules.h"
#include "trelvane/crop_rule.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace crop;

namespace crop {
// Google Test finds these printers by argument-dependent lookup, so they sit in namespace crop; a
// failing comparison then prints a Rect as its two corners instead of raw bytes.
void PrintTo(const Rect &r, std::ostream *os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}
// Same format for the fractional Band, so a failed clamp, move or resize shows its edges directly.
void PrintTo(const Band &b, std::ostream *os)
{
    *os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}
} // namespace crop

TEST(CropRules, PictureIsFittedAndCentred)
{
    struct Case
    {
        int sw, sh;
        Rect expected;
    };
    // Worked: 1280x720 at the full 280 width is 157.5 high; with 158 rows the spare 51 rows leave
    // a top bar of 25, so the picture spans rows 25 to 183. Portrait 480x640 at full height is
    // 156.75 wide, kept as 157 columns from 61 to 218.
    const Case cases[] = {
        { 640, 480, { 0, 0, 279, 209 } }, // height decides: 278.67 wide
        { 1280, 720, { 0, 25, 280, 183 } }, // 157.5 high rounds to even 158, bars above and below
        { 480, 640, { 61, 0, 218, 209 } }, // portrait: bars left and right
        { 160, 120, { 0, 0, 279, 209 } }, // small frames are enlarged
        { 280, 209, { 0, 0, 280, 209 } },
        { 4000, 10, { 0, 104, 280, 105 } }, // a sliver keeps at least one pixel
        { 0, 480, {} },
        { 640, -1, {} },
    };
    for (const Case &c : cases) {
        const Rect r = FitPicture(280, 209, c.sw, c.sh);
        EXPECT_EQ(r, c.expected) << c.sw << "x" << c.sh;
        // Zero or negative sizes give an empty rectangle, so the bounds checks apply only to real
        // frames.
        if (c.sw > 0 && c.sh > 0) {
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, 280);
            EXPECT_LE(r.bottom, 209);
        }
    }
    // The scales are source pixels per picture pixel: 640 over the fitted 279 columns and 480 over
    // 209 rows; an empty picture gives 0 instead of a division by zero.
    EXPECT_EQ(ScaleX(640, FitPicture(280, 209, 640, 480)), 640.0 / 279);
    EXPECT_EQ(ScaleY(480, FitPicture(280, 209, 640, 480)), 480.0 / 209);
    EXPECT_EQ(ScaleX(640, Rect {}), 0.0);
}

// A band over the whole control (the first opening, "Default") selects the whole source.
TEST(CropRules, WholeControlBandGivesTheWholeSource)
{
    // Odd and tiny sizes are included so that rounding in the fit and the scales cannot lose or
    // add an edge pixel of the source.
    const int sizes[][2] = { { 640, 480 },   { 1280, 720 }, { 480, 640 }, { 161, 121 },
                             { 1920, 1080 }, { 720, 576 },  { 3, 2 } };
    for (const auto &s : sizes) {
        const Rect pic = FitPicture(280, 209, s[0], s[1]);
        const Band band = ClampBand(WholeControl(280, 209), pic);
        const Rect src = BandToSource(band, pic, ScaleX(s[0], pic), ScaleY(s[1], pic), s[0], s[1]);
        EXPECT_EQ(src, (Rect { 0, 0, s[0], s[1] })) << s[0] << "x" << s[1];
        // Unclamped the same: the band's parts outside the picture count for nothing.
        EXPECT_EQ(
            BandToSource(
                WholeControl(280, 209), pic, ScaleX(s[0], pic), ScaleY(s[1], pic), s[0], s[1]),
            src);
    }
}

TEST(CropRules, BandAndSourceMapBothWays)
{
    const Rect pic = FitPicture(280, 209, 640, 480); // (0,0)-(279,209)
    const double sx = ScaleX(640, pic), sy = ScaleY(480, pic);
    struct Case
    {
        Band band;
        Rect source;
    };
    // Band edges are rounded to whole picture pixels, halves to even, before scaling: in the
    // second case 10.4 becomes 10 and 10 × 640/279 ≈ 22.9 gives 23; 100.5 becomes 100 and ≈ 229.4
    // gives 229; 20.6 becomes 21 and 21 × 480/209 ≈ 48.2 gives 48. An inside-out band collapses to
    // zero size at its left and top.
    const Case cases[] = {
        { { 0, 0, 139.5, 104.5 }, { 0, 0, 321, 239 } }, // 139.5 -> 140 (even), 104.5 -> 104
        { { 10.4, 20.6, 100.5, 200 }, { 23, 48, 229, 459 } },
        { { -30, -30, 500, 500 }, { 0, 0, 640, 480 } }, // outside the picture: clamped
        { { 290, 5, 300, 50 }, { 640, 11, 640, 115 } }, // right of the picture: nothing kept
        { { 100, 100, 90, 90 }, { 229, 230, 229, 230 } }, // turned inside out: empty
    };
    for (const Case &c : cases)
        EXPECT_EQ(BandToSource(c.band, pic, sx, sy, 640, 480), c.source)
            << c.band.left << "," << c.band.top << "," << c.band.right << "," << c.band.bottom;

    // Typed edges go to the band and come back within one picture pixel's worth.
    const Rect typed[]
        = { { 10, 10, 630, 470 }, { 0, 0, 640, 480 }, { 285, 100, 305, 120 }, { 1, 2, 3, 4 } };
    // The tolerance is the scale rounded up, 3 source pixels here (640/279 ≈ 2.29, 480/209 ≈
    // 2.30), since one picture pixel covers that many source pixels.
    for (const Rect &t : typed) {
        const Band b = SourceToBand(t, pic, sx, sy);
        const Rect back = BandToSource(b, pic, sx, sy, 640, 480);
        EXPECT_LE(std::abs(back.left - t.left), std::ceil(sx)) << t.left << "," << t.top;
        EXPECT_LE(std::abs(back.right - t.right), std::ceil(sx)) << t.left << "," << t.top;
        EXPECT_LE(std::abs(back.top - t.top), std::ceil(sy)) << t.left << "," << t.top;
        EXPECT_LE(std::abs(back.bottom - t.bottom), std::ceil(sy)) << t.left << "," << t.top;
    }
    // The band of a typed rectangle on a letterboxed picture starts below the bar.
    const Rect wide = FitPicture(280, 209, 1280, 720);
    // The whole 1280x720 source maps back onto exactly the fitted picture, rows 25 to 183, once
    // RoundBand makes the band whole.
    const Band b = SourceToBand({ 0, 0, 1280, 720 }, wide, ScaleX(1280, wide), ScaleY(720, wide));
    EXPECT_EQ(RoundBand(b), (Rect { 0, 25, 280, 183 }));
    // Without a frame the band sits on the picture's corner instead of dividing by zero.
    EXPECT_EQ(SourceToBand({ 10, 10, 20, 20 }, Rect { 5, 6, 5, 6 }, 0, 0), (Band { 5, 6, 5, 6 }));
}

TEST(CropRules, ClampKeepsTheBandInsideThePicture)
{
    // The portrait picture from the fitting test, with bars over columns 0 to 61 and 218 to 280.
    const Rect pic { 61, 0, 218, 209 };
    EXPECT_EQ(ClampBand(WholeControl(280, 209), pic), (Band { 61, 0, 218, 209 }));
    EXPECT_EQ(ClampBand({ 70, 10, 100, 20 }, pic), (Band { 70, 10, 100, 20 }));
    // The fractional 50.5 and every other edge lie outside the picture, so each snaps to the
    // picture's own edge.
    EXPECT_EQ(ClampBand({ 50.5, -3, 230, 300 }, pic), (Band { 61, 0, 218, 209 }));
}

TEST(CropRules, HandlesAndDragging)
{
    // A band 100 wide and 60 high; HandleAt is called with a grab distance of 7.
    const Band band { 20, 30, 120, 90 };
    struct Hit
    {
        double x, y;
        Handle handle;
    };
    // (122,28) is 2 off the top-right corner on both axes and (117,93) 3 off the bottom-right,
    // both within 7, so a point near two edges reports the corner; (19,60) is 1 left of the left
    // edge; (200,60) is 80 past the right edge and hits nothing.
    const Hit hits[] = {
        { 20, 30, Handle::TopLeft },      { 70, 30, Handle::Top },
        { 122, 28, Handle::TopRight },    { 120, 60, Handle::Right },
        { 117, 93, Handle::BottomRight }, { 70, 90, Handle::Bottom },
        { 20, 90, Handle::BottomLeft },   { 19, 60, Handle::Left },
        { 60, 50, Handle::Move },         { 5, 5, Handle::None },
        { 200, 60, Handle::None },
    };
    for (const Hit &h : hits)
        EXPECT_EQ(HandleAt(band, h.x, h.y, 7), h.handle) << h.x << "," << h.y;

    const Rect bounds { 10, 10, 210, 160 };
    // Moving keeps the size and stays inside.
    EXPECT_EQ(MoveBand(band, 5, -5, bounds), (Band { 25, 25, 125, 85 }));
    // Pushed past the top-left, the band stops at the bounds' corner 10,10 and keeps 100 by 60;
    // pushed past the bottom-right it ends at 210 − 100 = 110 and 160 − 60 = 100.
    EXPECT_EQ(MoveBand(band, -100, -100, bounds), (Band { 10, 10, 110, 70 }));
    EXPECT_EQ(MoveBand(band, 500, 500, bounds), (Band { 110, 100, 210, 160 }));
    // A band larger than the bounds keeps its size and only has its left and top aligned to the
    // bounds, so it still overhangs on the right and bottom.
    EXPECT_EQ(MoveBand({ 0, 0, 300, 300 }, 3, 3, bounds), (Band { 10, 10, 310, 310 }));

    struct Drag
    {
        Handle handle;
        double dx, dy;
        Band expected;
    };
    // Resizes run with minSize 2: the left edge dragged 200 to the right stops at 120 − 2 = 118,
    // the top edge at 90 − 2 = 88; outward drags stop at the bounds, so top-left by −50 lands on
    // 10,10.
    const Drag drags[] = {
        { Handle::BottomRight, 10, 10, { 20, 30, 130, 100 } },
        { Handle::BottomRight, 500, 500, { 20, 30, 210, 160 } }, // stops at the bounds
        { Handle::TopLeft, -50, -50, { 10, 10, 120, 90 } },
        { Handle::Left, 200, 0, { 118, 30, 120, 90 } }, // stops minSize before the other edge
        { Handle::Top, 0, 200, { 20, 88, 120, 90 } },
        { Handle::Right, -200, 0, { 20, 30, 22, 90 } },
        { Handle::Bottom, 0, -5, { 20, 30, 120, 85 } },
        { Handle::TopRight, 5, 5, { 20, 35, 125, 90 } },
        { Handle::BottomLeft, 5, 5, { 25, 30, 120, 95 } },
        { Handle::Move, 5, 5, band }, // not a resize
    };
    for (const Drag &d : drags)
        EXPECT_EQ(ResizeBand(band, d.handle, d.dx, d.dy, bounds, 2), d.expected)
            << int(d.handle) << " by " << d.dx << "," << d.dy;
}

TEST(CropRules, TypedEdgesKeepTheirDistance)
{
    struct Case
    {
        Edge edge;
        int value, opposite, maximum, expected;
    };
    // A typed edge within 10 of its opposite is set 20 away from it instead: Top 470 against
    // Bottom 480 becomes 460, Bottom 12 against Top 2 becomes 22. The result is then held to
    // 0..maximum: Left 5 against 15 would be −5 and becomes 0; Bottom 700 against 10 is far enough
    // away but exceeds 480.
    const Case cases[] = {
        { Edge::Left, 300, 305, 640, 285 }, // within 10 of Right: 20 from it
        { Edge::Left, 295, 305, 640, 285 }, // exactly 10 apart counts as too close
        { Edge::Left, 294, 305, 640, 294 },
        { Edge::Left, 5, 15, 640, 0 }, // the box keeps its minimum
        { Edge::Right, 300, 295, 640, 315 },
        { Edge::Right, 630, 625, 640, 640 }, // and its maximum
        { Edge::Right, 306, 295, 640, 306 },
        { Edge::Top, 470, 480, 480, 460 },
        { Edge::Bottom, 12, 2, 480, 22 },
        { Edge::Bottom, 700, 10, 480, 480 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(EditedEdge(c.edge, c.value, c.opposite, c.maximum), c.expected)
            << int(c.edge) << " " << c.value << " against " << c.opposite;
}

TEST(CropRules, NodeLinesAndConfirmation)
{
    // The size line is (right − left) X (bottom − top): 630 − 10 = 620 and 470 − 12 = 458. The
    // extra spaces after Right are part of the expected text.
    EXPECT_EQ(NodeLines(10, 630, 12, 470),
              (QStringList { "Left = 10",
                             "Right   = 630",
                             "Top = 12",
                             "Bottom = 470",
                             "Cropped area size = 620 X 458" }));
    // Read in NodeLines' order (left, right, top, bottom), both true cases keep no area and the
    // false one keeps the whole 640 X 480 picture.
    EXPECT_TRUE(NoCropConfirmed(0, 0, 0, 0));
    EXPECT_TRUE(NoCropConfirmed(5, 100, 7, 7));
    EXPECT_FALSE(NoCropConfirmed(0, 640, 0, 480));
}

TEST(CropRules, WhatReachesTheConverter)
{
    struct Case
    {
        const char *what;
        int l, t, r, b, sw, sh;
        Rect expected;
        bool valid, clamped, evened;
    };
    // Odd left or top edges move up by one (11 → 12) and odd right or bottom edges down by one
    // (631 → 630, 641 → 640), so the kept area only shrinks. Edges outside the source are first
    // cut to it and flagged clamped. A crop left under 2 wide or high is invalid: 10..11 becomes
    // 10..10. Zero width and reversed edges are invalid and come back unchanged.
    const Case cases[] = {
        { "even rectangle", 10, 10, 630, 470, 640, 480, { 10, 10, 630, 470 }, true, false, false },
        { "whole picture", 0, 0, 640, 480, 640, 480, { 0, 0, 640, 480 }, true, false, false },
        { "odd edges, inward",
          11,
          11,
          631,
          471,
          640,
          480,
          { 12, 12, 630, 470 },
          true,
          false,
          true },
        { "odd size", 10, 20, 331, 261, 640, 480, { 10, 20, 330, 260 }, true, false, true },
        { "odd source", 0, 0, 641, 481, 641, 481, { 0, 0, 640, 480 }, true, false, true },
        { "odd source, odd edges", 1, 1, 320, 240, 321, 241, { 2, 2, 320, 240 }, true, false,
          true },
        { "under 2 x 2 once even", 10, 10, 11, 100, 160, 120, { 10, 10, 10, 100 }, false, false,
          true },
        { "outside", -8, -2, 700, 500, 640, 480, { 0, 0, 640, 480 }, true, true, false },
        { "outside and odd", -8, 3, 700, 500, 640, 480, { 0, 4, 640, 480 }, true, true, true },
        { "zero width", 100, 10, 100, 200, 640, 480, { 100, 10, 100, 200 }, false, false, false },
        { "one pixel", 0, 0, 1, 1, 640, 480, { 0, 0, 0, 0 }, false, false, true },
        { "edges reversed",
          300,
          10,
          200,
          200,
          640,
          480,
          { 300, 10, 200, 200 },
          false,
          false,
          false },
        { "entirely right of it",
          700,
          0,
          800,
          480,
          640,
          480,
          { 640, 0, 640, 480 },
          false,
          true,
          false },
    };
    for (const Case &c : cases) {
        const EngineCrop e = CropForEngine(c.l, c.t, c.r, c.b, c.sw, c.sh);
        EXPECT_EQ(e.valid, c.valid) << c.what;
        EXPECT_EQ(e.clamped, c.clamped) << c.what;
        EXPECT_EQ(e.evened, c.evened) << c.what;
        // Only valid results are held to the bounds and parity checks; an invalid rectangle may be
        // reversed or empty.
        if (c.valid) {
            EXPECT_EQ(e.rect, c.expected) << c.what;
            // Never more than asked for, never outside the picture, always even.
            EXPECT_GE(e.rect.left, std::max(c.l, 0)) << c.what;
            EXPECT_GE(e.rect.top, std::max(c.t, 0)) << c.what;
            EXPECT_LE(e.rect.right, std::min(c.r, c.sw)) << c.what;
            EXPECT_LE(e.rect.bottom, std::min(c.b, c.sh)) << c.what;
            EXPECT_EQ(e.rect.width() % 2, 0) << c.what;
            EXPECT_EQ(e.rect.height() % 2, 0) << c.what;
            EXPECT_EQ(e.rect.left % 2, 0) << c.what;
            EXPECT_EQ(e.rect.top % 2, 0) << c.what;
        }
    }
}

TEST(CropRules, NotesSayWhatChanged)
{
    // A crop that needs no change gives an empty note.
    EXPECT_EQ(CropNote("a.avi", 10, 10, 630, 470, CropForEngine(10, 10, 630, 470, 640, 480)),
              QString());
    EXPECT_EQ(CropNote("a.avi", 11, 11, 631, 471, CropForEngine(11, 11, 631, 471, 640, 480)),
              QString("a.avi: crop 11,11,631,471 (620 X 460) becomes 12,12,630,470 (618 X 458), "
                      "made even inward for the encoder"));
    // The note quotes the requested edges and their size before any change, 700 − (−8) = 708 by
    // 500 − 3 = 497, then the result, 640 by 476.
    EXPECT_EQ(CropNote("a.avi", -8, 3, 700, 500, CropForEngine(-8, 3, 700, 500, 640, 480)),
              QString("a.avi: crop -8,3,700,500 (708 X 497) becomes 0,4,640,480 (640 X 476), "
                      "limited to the picture and made even inward for the encoder"));
    EXPECT_EQ(CropNote("a.avi", 5, 5, 5, 9, CropForEngine(5, 5, 5, 9, 640, 480)),
              QString("a.avi: the crop 5,5,5,9 keeps no picture inside the source; the whole "
                      "picture is converted"));
}

// The engine's rule, which the notes above use too: every margin moves inward only, the left
// and top edges and the kept size come out even, and the margins and the kept size add up to
// the picture. Checked for every margin up to 7 on small odd and even pictures.
TEST(CropRules, TheEngineRuleMovesEveryEdgeInwardToEvenOnes)
{
    // 5 widths × 3 heights × 8⁴ margin sets make 61,440 calls; ASSERT stops at the first failing
    // combination, and SCOPED_TRACE names it.
    for (int w : { 2, 3, 8, 9, 21 })
        for (int h : { 2, 5, 8 })
            for (int l = 0; l < 8; ++l)
                for (int t = 0; t < 8; ++t)
                    for (int r = 0; r < 8; ++r)
                        for (int b = 0; b < 8; ++b) {
                            // Started at −1 so that a call which never writes the kept sizes fails
                            // the sum and range checks.
                            int kw = -1, kh = -1;
                            const trelvane::CropMargins m
                                = trelvane::EvenCropMargins(w, h, { l, t, r, b }, kw, kh);
                            SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << l << ","
                                                              << t << "," << r << "," << b);
                            ASSERT_EQ(m.left + kw + m.right, w);
                            ASSERT_EQ(m.top + kh + m.bottom, h);
                            ASSERT_GE(kw, 0);
                            ASSERT_GE(kh, 0);
                            ASSERT_EQ(kw % 2, 0);
                            ASSERT_EQ(kh % 2, 0);
                            ASSERT_EQ(m.left % 2, 0);
                            ASSERT_EQ(m.top % 2, 0);
                            // Inward movement and the slack of at most 2 are checked only when the
                            // requested margins leave some width or height; otherwise only the
                            // sums and parity must hold.
                            if (l + r < w) {
                                ASSERT_GE(m.left, l);
                                ASSERT_GE(m.right, r);
                                ASSERT_LE(m.left - l + m.right - r, 2); // never more than needed
                            }
                            if (t + b < h) {
                                ASSERT_GE(m.top, t);
                                ASSERT_GE(m.bottom, b);
                                ASSERT_LE(m.top - t + m.bottom - b, 2);
                            }
                        }
}
