// A picture control that shows one source frame fitted and centred on black, optionally with a
// resizable selection band over it: eight handles and the move cursor, dragged with the mouse or
// moved with the arrow keys (Shift: 10 pixels at a time; Ctrl: the right and bottom edges move,
// so the band grows or shrinks). The crop and effect dialogs use it for their left picture
// ("Image32") and, without the band, for their right picture ("Image").
//
// The band is kept in the control's pixels (floating coordinates, as the dialogs store it); the
// mouse and the keys keep it inside the picture rectangle. setBand() places it anywhere, as the
// dialogs' own rules decide (clampBand() applies the picture rectangle afterwards).
#pragma once

#include "edit/croprules.h"

#include <QImage>
#include <QWidget>

namespace trelvane {
struct Bitmap;
}

class FrameView : public QWidget
{
    Q_OBJECT
public:
    explicit FrameView(QWidget *parent = nullptr);

    // The frame shown. The picture rectangle follows the frame's size and the control's size.
    void setFrame(const QImage &frame);
    void setFrame(const trelvane::Bitmap &frame);
    const QImage &frame() const { return m_frame; }
    void clearFrame();
    // An RGB24 bitmap as an image (a deep copy).
    static QImage ImageOf(const trelvane::Bitmap &bitmap);

    // The picture rectangle (bmpL, bmpT, bmpR, bmpB) and the scales (source pixels per picture
    // pixel) for the current frame; empty / 0 without a frame.
    crop::Rect pictureRect() const { return m_picture; }
    double scaleX() const;
    double scaleY() const;

    // The band in control pixels. setBand() does not emit bandChanged().
    bool bandVisible() const { return m_bandVisible; }
    void setBandVisible(bool visible);
    crop::Band band() const { return m_band; }
    void setBand(const crop::Band &band);
    // The band over the whole control (what "Default" and "Restore" start from).
    void selectWholeControl();
    // Keeps the band inside the picture rectangle.
    void clampBand();
    // The band in source pixels (left, top, right, bottom) and back. A rectangle set here (or
    // by the arrow keys) is given back exactly while the band stays where it put it.
    crop::Rect sourceRect() const;
    void setSourceRect(const crop::Rect &source);

    // The handle under a control point (for tests and the cursor).
    crop::Handle handleAt(const QPointF &pos) const;
    static constexpr double kHandleSize = 7;
    static constexpr double kMinBand = 2; // the mouse and keys never make the band smaller

    QSize sizeHint() const override { return QSize(280, 209); }

signals:
    // The user moved or resized the band (mouse or keys); emitted on every step of a drag.
    void bandChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The arrow keys: move the band by (dx, dy) source pixels, or with resize move its right
    // and bottom edges; the other edges keep their source positions.
    void nudge(int dx, int dy, bool resize);
    void updatePicture();
    crop::Rect bounds() const; // where the user may put the band: the picture, else the control
    void userChange(const crop::Band &band);
    void updateCursor(const QPointF &pos);
    void updateDescription();

    QImage m_frame;
    crop::Rect m_picture;
    crop::Band m_band;
    // The source rectangle last set exactly (typed or nudged) and the band it gave: while the
    // band is that band, sourceRect() gives the rectangle back without rounding.
    crop::Rect m_exactSource;
    crop::Band m_exactBand;
    bool m_exactValid = false;
    bool m_bandVisible = true;
    crop::Handle m_drag = crop::Handle::None;
    QPointF m_dragStart;
    crop::Band m_dragBand;
};
