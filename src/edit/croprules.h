// The geometry of a frame view with a selection band, and the crop rules built on it.
//
// A frame view draws a source frame fitted and centred into a black control; the picture
// rectangle (bmpL, bmpT, bmpR, bmpB) is where the frame lands. The selection band lives in the
// control's pixels (floating coordinates); the source rectangle is the band in source pixels.
// Everything here is plain arithmetic, used by the crop and effect dialogs and by the options
// builder, and tested without a window.
#pragma once

#include <QString>
#include <QStringList>

namespace crop {

// An integer rectangle by its edges: right and bottom are exclusive (width = right - left).
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect &) const = default;
};

// The band: a rectangle in control pixels with floating edges.
struct Band
{
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const Band &) const = default;
};

// Rounding to the nearest integer, halves to the even neighbour.
int RoundEven(double value);

// Where a source frame of sourceWidth x sourceHeight is drawn in a control: scaled (up or down)
// to fit, keeping its shape, and centred. An empty rectangle when either size is not positive.
Rect FitPicture(int controlWidth, int controlHeight, int sourceWidth, int sourceHeight);

// Source pixels per picture pixel: source width / (bmpR - bmpL), source height / (bmpB - bmpT);
// 0 for an empty picture rectangle.
double ScaleX(int sourceWidth, const Rect &picture);
double ScaleY(int sourceHeight, const Rect &picture);

// The band's location rounded to integers.
Rect RoundBand(const Band &band);

// The band as a source rectangle: with the band rounded to (l, t, r, b),
//   r := min(r, bmpR); b := min(b, bmpB);
//   L := max(l - bmpL, 0); R := r - bmpL; T := max(t - bmpT, 0); B := b - bmpT;
//   L, R, T, B scaled by scale X / scale Y and rounded.
// The result is then kept inside the source picture (0..sourceWidth, 0..sourceHeight) with
// R >= L and B >= T, so a band off the picture can never name pixels the source does not have.
Rect BandToSource(const Band &band,
                  const Rect &picture,
                  double scaleX,
                  double scaleY,
                  int sourceWidth,
                  int sourceHeight);

// A source rectangle as a band: (L / scale X + bmpL, T / scale Y + bmpT, R / scale X + bmpL,
// B / scale Y + bmpT). A zero scale puts the band on the picture's corner.
Band SourceToBand(const Rect &source, const Rect &picture, double scaleX, double scaleY);

// The band kept inside the picture rectangle: left := max(left, bmpL), top := max(top, bmpT),
// right := min(right, bmpR), bottom := min(bottom, bmpB).
Band ClampBand(const Band &band, const Rect &picture);

// The band over a whole control of width x height.
Band WholeControl(int width, int height);

// The eight handles of the band, and its inside (moving).
enum class Handle {
    None,
    Move,
    TopLeft,
    Top,
    TopRight,
    Right,
    BottomRight,
    Bottom,
    BottomLeft,
    Left
};
// The handle at a point: handles are squares of handleSize centred on the corners and the
// middles of the edges; inside the band is Move; elsewhere None.
Handle HandleAt(const Band &band, double x, double y, double handleSize);

// The band moved by (dx, dy), kept whole inside bounds (its size does not change; a band larger
// than bounds is placed at their top-left corner).
Band MoveBand(const Band &band, double dx, double dy, const Rect &bounds);
// The band resized by dragging a handle by (dx, dy): the dragged edges follow, stay inside
// bounds, and stay at least minSize from the opposite edge.
Band ResizeBand(
    const Band &band, Handle handle, double dx, double dy, const Rect &bounds, double minSize);

// ---- Crop dialog rules ----

// Opposite edges are kept more than 10 pixels apart: an edited edge that comes within 10 pixels
// of the opposite one jumps to 20 pixels from it. The value then stays within 0..maximum.
enum class Edge { Left, Right, Top, Bottom };
int EditedEdge(Edge edge, int value, int opposite, int maximum);

// No crop was ever confirmed when the stored view rectangle is empty in either direction.
bool NoCropConfirmed(int viewLeft, int viewRight, int viewTop, int viewBottom);

// The five lines under a task's "Crop" node.
QStringList NodeLines(int left, int right, int top, int bottom);

// ---- What reaches the converter ----

// The rectangle the converter gets for a task's crop: kept inside the source picture, then
// made even inward (left and top up to an even pixel, width and height down to even numbers),
// so that encoders which need even sizes take it and nothing outside the chosen rectangle
// shows. valid is false when less than 2 x 2 pixels remain: such a crop is not applied.
struct EngineCrop
{
    Rect rect;
    bool valid = false;
    bool clamped = false; // the rectangle reached outside the picture
    bool evened = false; // an edge or size was odd
};
EngineCrop
CropForEngine(int left, int top, int right, int bottom, int sourceWidth, int sourceHeight);

// The log line for a crop that had to be changed on its way to the converter; empty when the
// rectangle went through unchanged.
QString
CropNote(const QString &fileName, int left, int top, int right, int bottom, const EngineCrop &crop);

} // namespace crop
