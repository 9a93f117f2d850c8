/*
 * Maps between a source frame, the picture rectangle where it is drawn fitted and centred in a
 * control, and a floating selection band in control pixels, and applies the crop rules built on
 * that geometry. FitPicture gives the picture rectangle, ScaleX and ScaleY give source pixels per
 * picture pixel, and BandToSource and SourceToBand convert using those scales. HandleAt, MoveBand
 * and ResizeBand drive the band from the mouse. CropForEngine turns edge values into what the
 * converter keeps, and CropNote reports how they changed. Rounding goes through RoundEven, and no
 * function keeps state between calls.
 */
#include "edit/croprules.h"

#include "trelvane/crop_rule.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace crop {

// The rounding mode is global floating-point state, so it is switched only when needed and
// restored afterwards. Example: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double value)
{
    // std::nearbyint rounds in the current mode; make sure it is to-nearest-even.
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return static_cast<int>(r);
}

// The smaller of the two ratios makes the whole frame fit. Example: a 1920x1080 source in a
// 640x480 control has scale min(0.333, 0.444), which gives 640x360 at left 0, top 60, so the
// result is {0, 60, 640, 420}.
Rect FitPicture(int controlWidth, int controlHeight, int sourceWidth, int sourceHeight)
{
    if (controlWidth <= 0 || controlHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return {};
    const double scale
        = std::min(double(controlWidth) / sourceWidth, double(controlHeight) / sourceHeight);
    // Clamping to at least 1 keeps a very thin source visible, and the upper limit stops rounding
    // from overflowing the control.
    const int w = std::clamp(RoundEven(sourceWidth * scale), 1, controlWidth);
    const int h = std::clamp(RoundEven(sourceHeight * scale), 1, controlHeight);
    const int left = (controlWidth - w) / 2;
    const int top = (controlHeight - h) / 2;
    return { left, top, left + w, top + h };
}

// Dividing by the picture width, not the control width, makes the scale apply to offsets measured
// from the picture's left edge.
double ScaleX(int sourceWidth, const Rect &picture)
{
    return picture.width() > 0 ? double(sourceWidth) / picture.width() : 0.0;
}

double ScaleY(int sourceHeight, const Rect &picture)
{
    return picture.height() > 0 ? double(sourceHeight) / picture.height() : 0.0;
}

Rect RoundBand(const Band &band)
{
    return {
        RoundEven(band.left), RoundEven(band.top), RoundEven(band.right), RoundEven(band.bottom)
    };
}

// Example: picture {0, 60, 640, 420} with scale 3 and band {10.4, 50, 700, 300} rounds to {10, 50,
// 700, 300}. Then r is 640, L is 10, R is 640, T is 0 and B is 240, which scale to {30, 0, 1920,
// 720}.
Rect BandToSource(const Band &band,
                  const Rect &picture,
                  double scaleX,
                  double scaleY,
                  int sourceWidth,
                  int sourceHeight)
{
    const Rect b = RoundBand(band);
    const int r = std::min(b.right, picture.right);
    const int bottom = std::min(b.bottom, picture.bottom);
    // Only left and top are floored at the picture edge here. Right and bottom were capped against
    // the picture just above.
    int L = std::max(b.left - picture.left, 0);
    int R = r - picture.left;
    int T = std::max(b.top - picture.top, 0);
    int B = bottom - picture.top;
    L = RoundEven(L * scaleX);
    R = RoundEven(R * scaleX);
    T = RoundEven(T * scaleY);
    B = RoundEven(B * scaleY);
    const int w = std::max(sourceWidth, 0);
    const int h = std::max(sourceHeight, 0);
    L = std::clamp(L, 0, w);
    // The lower bound L (and T for B) keeps the rectangle from turning inside out after rounding.
    R = std::clamp(R, L, w);
    T = std::clamp(T, 0, h);
    B = std::clamp(B, T, h);
    return { L, T, R, B };
}

Band SourceToBand(const Rect &source, const Rect &picture, double scaleX, double scaleY)
{
    // A non-positive scale cannot be divided by, so the edge falls back to the picture's corner.
    auto x = [&](int v) { return scaleX > 0 ? v / scaleX + picture.left : double(picture.left); };
    auto y = [&](int v) { return scaleY > 0 ? v / scaleY + picture.top : double(picture.top); };
    return { x(source.left), y(source.top), x(source.right), y(source.bottom) };
}

Band ClampBand(const Band &band, const Rect &picture)
{
    return { std::max(band.left, double(picture.left)),
             std::max(band.top, double(picture.top)),
             std::min(band.right, double(picture.right)),
             std::min(band.bottom, double(picture.bottom)) };
}

Band WholeControl(int width, int height)
{
    return { 0, 0, double(width), double(height) };
}

// Corners are tested before edge middles, and both before the inside. On a band small enough that
// squares overlap, the corner wins. A point just outside the band but within half a handle of a
// spot still picks that handle.
Handle HandleAt(const Band &band, double x, double y, double handleSize)
{
    const double h = handleSize / 2;
    const double mx = (band.left + band.right) / 2;
    const double my = (band.top + band.bottom) / 2;
    auto near = [h](double a, double b) { return std::abs(a - b) <= h; };
    struct Spot
    {
        double x, y;
        Handle handle;
    };
    const Spot spots[] = {
        { band.left, band.top, Handle::TopLeft },
        { band.right, band.top, Handle::TopRight },
        { band.right, band.bottom, Handle::BottomRight },
        { band.left, band.bottom, Handle::BottomLeft },
        { mx, band.top, Handle::Top },
        { band.right, my, Handle::Right },
        { mx, band.bottom, Handle::Bottom },
        { band.left, my, Handle::Left },
    };
    for (const Spot &s : spots)
        if (near(x, s.x) && near(y, s.y))
            return s.handle;
    if (x >= band.left && x <= band.right && y >= band.top && y <= band.bottom)
        return Handle::Move;
    return Handle::None;
}

Band MoveBand(const Band &band, double dx, double dy, const Rect &bounds)
{
    const double w = band.width();
    const double h = band.height();
    // std::max is applied last, so a band wider than bounds ends up at bounds.left. Example:
    // bounds 0..100, width 40, left 50, dx +30 gives min(80, 60) = 60.
    const double left = std::max<double>(bounds.left, std::min(band.left + dx, bounds.right - w));
    const double top = std::max<double>(bounds.top, std::min(band.top + dy, bounds.bottom - h));
    return { left, top, left + w, top + h };
}

Band ResizeBand(
    const Band &band, Handle handle, double dx, double dy, const Rect &bounds, double minSize)
{
    Band b = band;
    const bool left
        = handle == Handle::TopLeft || handle == Handle::Left || handle == Handle::BottomLeft;
    const bool right
        = handle == Handle::TopRight || handle == Handle::Right || handle == Handle::BottomRight;
    const bool top
        = handle == Handle::TopLeft || handle == Handle::Top || handle == Handle::TopRight;
    const bool bottom
        = handle == Handle::BottomLeft || handle == Handle::Bottom || handle == Handle::BottomRight;
    // The upper limit is raised to at least bounds.left so that std::clamp always gets lo <= hi.
    // Example: right 150, minSize 20, dx +60 gives left 130.
    if (left)
        b.left = std::clamp(band.left + dx,
                            double(bounds.left),
                            std::max(double(bounds.left), band.right - minSize));
    // Edges are measured from the original band, not from b, so a corner drag moves two edges
    // independently.
    if (right)
        b.right = std::clamp(band.right + dx,
                             std::min(double(bounds.right), band.left + minSize),
                             double(bounds.right));
    if (top)
        b.top = std::clamp(
            band.top + dy, double(bounds.top), std::max(double(bounds.top), band.bottom - minSize));
    if (bottom)
        b.bottom = std::clamp(band.bottom + dy,
                              std::min(double(bounds.bottom), band.top + minSize),
                              double(bounds.bottom));
    return b;
}

int EditedEdge(Edge edge, int value, int opposite, int maximum)
{
    switch (edge) {
    case Edge::Left:
    case Edge::Top:
        // Example: opposite 100 and value 95 gives 80. For Right or Bottom, opposite 100 and value
        // 105 gives 120. After that the value is limited to 0..maximum, which can undo the jump.
        if (value >= opposite - 10)
            value = opposite - 20;
        break;
    case Edge::Right:
    case Edge::Bottom:
        if (value <= opposite + 10)
            value = opposite + 20;
        break;
    }
    // A negative maximum becomes 0, so std::clamp never gets lo > hi.
    return std::clamp(value, 0, std::max(maximum, 0));
}

bool NoCropConfirmed(int viewLeft, int viewRight, int viewTop, int viewBottom)
{
    return viewLeft == viewRight || viewTop == viewBottom;
}

QStringList NodeLines(int left, int right, int top, int bottom)
{
    // The size line takes right minus left and bottom minus top, so edges the wrong way round show
    // a negative size.
    return { QStringLiteral("Left = %1").arg(left),
             QStringLiteral("Right   = %1").arg(right),
             QStringLiteral("Top = %1").arg(top),
             QStringLiteral("Bottom = %1").arg(bottom),
             QStringLiteral("Cropped area size = %1 X %2").arg(right - left).arg(bottom - top) };
}

EngineCrop
CropForEngine(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight)
{
    EngineCrop c;
    const int w = std::max(sourceWidth, 0);
    const int h = std::max(sourceHeight, 0);
    // Each edge is clamped to 0..w or 0..h independently, so a rectangle lying wholly off the
    // picture collapses onto a border.
    Rect r { std::clamp(left, 0, w),
             std::clamp(top, 0, h),
             std::clamp(right, 0, w),
             std::clamp(bottom, 0, h) };
    c.clamped = r != Rect { left, top, right, bottom };
    // valid stays false on this path.
    if (r.right < r.left || r.bottom < r.top) {
        c.rect = r;
        return c; // edges the wrong way round: nothing is kept
    }
    const Rect before = r;
    // The engine's own rule, so that what is said here is what it keeps.
    int keptWidth = 0, keptHeight = 0;
    // Margins are passed as distances from each side, and the result is rebuilt from the returned
    // left and top plus the kept sizes. Negative kept sizes are treated as 0.
    const trelvane::CropMargins m = trelvane::EvenCropMargins(
        w, h, { r.left, r.top, w - r.right, h - r.bottom }, keptWidth, keptHeight);
    r = { m.left, m.top, m.left + std::max(keptWidth, 0), m.top + std::max(keptHeight, 0) };
    c.evened = r != before;
    c.rect = r;
    // A zero-width rectangle passes the check above and is rejected here.
    c.valid = r.width() >= 2 && r.height() >= 2;
    return c;
}

QString
CropNote(const QString &fileName, int left, int top, int right, int bottom, const EngineCrop &crop)
{
    const QString asked = QStringLiteral("%1,%2,%3,%4").arg(left).arg(top).arg(right).arg(bottom);
    // There are three outcomes. An invalid crop gives a message that the whole picture is
    // converted, an unchanged crop gives an empty string, and any other crop gives the requested
    // and resulting rectangles with the reasons joined by "and".
    if (!crop.valid)
        return QStringLiteral("%1: the crop %2 keeps no picture inside the source; the whole "
                              "picture is converted")
            .arg(fileName, asked);
    if (!crop.clamped && !crop.evened)
        return {};
    QStringList why;
    if (crop.clamped)
        why << QStringLiteral("limited to the picture");
    if (crop.evened)
        why << QStringLiteral("made even inward for the encoder");
    const Rect &r = crop.rect;
    // The requested size uses the caller's edges as given, before any clamping.
    return QStringLiteral("%1: crop %2 (%3 X %4) becomes %5,%6,%7,%8 (%9 X %10), %11")
        .arg(fileName, asked)
        .arg(right - left)
        .arg(bottom - top)
        .arg(r.left)
        .arg(r.top)
        .arg(r.right)
        .arg(r.bottom)
        .arg(r.width())
        .arg(r.height())
        .arg(why.join(QStringLiteral(" and ")));
}

} // namespace crop
