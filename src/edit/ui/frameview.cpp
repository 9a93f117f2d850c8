/*
 * Implements the picture control: a bitmap is copied into a QImage, fitted into the control as the
 * picture rectangle, and painted on black with the band and its eight handle squares over it. The
 * band lives in control pixels, and sourceRect() and setSourceRect() convert it to and from source
 * pixels through the picture rectangle and the scales. The last rectangle set exactly is
 * remembered, so typed or nudged values come back unrounded. Mouse drags rebuild the band from
 * where it stood at the press, arrow keys step in source pixels, and both emit bandChanged() only
 * when the band really changed.
 */
#include "edit/ui/frameview.h"

#include "trelvane/bitmap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

using crop::Band;
using crop::Handle;

FrameView::FrameView(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent() fills the whole control with black before drawing, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // At construction the control has its default size, so the band starts over the whole control
    // until a frame and a real size arrive.
    m_band = crop::WholeControl(width(), height());
    updateDescription();
}

QImage FrameView::ImageOf(const trelvane::Bitmap &bitmap)
{
    if (bitmap.empty())
        return {};
    // Rows are copied one at a time because QImage pads each scan line to four bytes: a 5-pixel
    // row is 15 bytes of data in a 16-byte line.
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGB888);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(image.scanLine(y), bitmap.row(y), static_cast<size_t>(bitmap.width) * 3);
    return image;
}

void FrameView::setFrame(const QImage &frame)
{
    // The picture rectangle depends only on the frame's size and the control's size, so a new
    // frame of the same size (each preview tick) keeps the picture rectangle and the band and is
    // only repainted.
    const bool sizeChanged = frame.size() != m_frame.size();
    m_frame = frame;
    if (sizeChanged)
        updatePicture();
    update();
}

void FrameView::setFrame(const trelvane::Bitmap &frame)
{
    setFrame(ImageOf(frame));
}

void FrameView::clearFrame()
{
    setFrame(QImage());
}

void FrameView::updatePicture()
{
    m_picture = crop::FitPicture(width(), height(), m_frame.width(), m_frame.height());
    updateDescription();
}

double FrameView::scaleX() const
{
    return crop::ScaleX(m_frame.width(), m_picture);
}

double FrameView::scaleY() const
{
    return crop::ScaleY(m_frame.height(), m_picture);
}

void FrameView::setBandVisible(bool visible)
{
    m_bandVisible = visible;
    setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
    if (!visible)
        unsetCursor();
    update();
}

void FrameView::setBand(const Band &band)
{
    m_band = band;
    updateDescription();
    update();
}

void FrameView::selectWholeControl()
{
    // Clamped into bounds(), so with a frame the band covers exactly the picture rectangle rather
    // than the black margins.
    setBand(crop::ClampBand(crop::WholeControl(width(), height()), bounds()));
}

void FrameView::clampBand()
{
    setBand(crop::ClampBand(m_band, bounds()));
}

crop::Rect FrameView::sourceRect() const
{
    // The cached rectangle counts only while the band is still the one setSourceRect() produced;
    // any drag changes the band and the value is recomputed with rounding.
    if (m_exactValid && m_band == m_exactBand)
        return m_exactSource;
    return crop::BandToSource(
        m_band, m_picture, scaleX(), scaleY(), m_frame.width(), m_frame.height());
}

void FrameView::setSourceRect(const crop::Rect &source)
{
    setBand(crop::SourceToBand(source, m_picture, scaleX(), scaleY()));
    m_exactSource = source;
    m_exactBand = m_band;
    m_exactValid = true;
}

void FrameView::nudge(int dx, int dy, bool resize)
{
    const int w = m_frame.width();
    const int h = m_frame.height();
    if (w <= 0 || h <= 0) {
        // No picture to count source pixels in: control pixels.
        if (resize)
            userChange(crop::ResizeBand(m_band, Handle::BottomRight, dx, dy, bounds(), kMinBand));
        else
            userChange(crop::MoveBand(m_band, dx, dy, bounds()));
        return;
    }
    crop::Rect r = sourceRect();
    if (resize) {
        // The right and bottom edges follow; the band keeps at least 2 x 2 source pixels.
        r.right = std::clamp(r.right + dx, r.left + 2, w);
        r.bottom = std::clamp(r.bottom + dy, r.top + 2, h);
    } else {
        // The step is shortened so the band stays inside the frame: with left 5, dx = -10 becomes
        // -5.
        dx = std::clamp(dx, -r.left, w - r.right);
        dy = std::clamp(dy, -r.top, h - r.bottom);
        r = { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
    }
    // At an edge the clamped step can be zero; then neither the band nor the signal changes.
    if (r == sourceRect())
        return;
    setSourceRect(r);
    emit bandChanged();
}

crop::Rect FrameView::bounds() const
{
    // Without a frame the picture rectangle is empty, so the whole control is the limit.
    if (m_picture.width() > 0 && m_picture.height() > 0)
        return m_picture;
    return { 0, 0, width(), height() };
}

Handle FrameView::handleAt(const QPointF &pos) const
{
    if (!m_bandVisible)
        return Handle::None;
    return crop::HandleAt(m_band, pos.x(), pos.y(), kHandleSize);
}

void FrameView::userChange(const Band &band)
{
    // A drag step that gives the same band, for example one pushed against the picture edge, emits
    // nothing.
    if (band == m_band)
        return;
    setBand(band);
    emit bandChanged();
}

void FrameView::updateDescription()
{
    // Without a visible band or a frame there is no selection to describe, so the accessible
    // description is cleared.
    if (!m_bandVisible || m_frame.isNull()) {
        setAccessibleDescription(QString());
        return;
    }
    const crop::Rect s = sourceRect();
    setAccessibleDescription(QStringLiteral("Selection from %1, %2 to %3, %4 (%5 x %6 pixels)")
                                 .arg(s.left)
                                 .arg(s.top)
                                 .arg(s.right)
                                 .arg(s.bottom)
                                 .arg(s.width())
                                 .arg(s.height()));
}

void FrameView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The frame is scaled into the picture rectangle with smoothing; without a picture only the
    // black fill remains.
    if (!m_frame.isNull() && m_picture.width() > 0 && m_picture.height() > 0) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(m_picture.left, m_picture.top, m_picture.width(), m_picture.height()),
                    m_frame);
    }
    if (!m_bandVisible)
        return;
    const QRectF band(QPointF(m_band.left, m_band.top), QPointF(m_band.right, m_band.bottom));
    // The band: a light line with a dashed dark one over it, visible on any picture.
    QRectF line = band.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.drawRect(line);
    p.setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
    p.drawRect(line);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0xf0, 0xc0, 0x40), 1, Qt::DotLine));
        // The focus marker sits 2.5 pixels further in, inside the band's line, so the two never
        // overlap.
        p.drawRect(band.adjusted(2.5, 2.5, -2.5, -2.5));
    }
    const double h = kHandleSize / 2;
    const double mx = (m_band.left + m_band.right) / 2;
    const double my = (m_band.top + m_band.bottom) / 2;
    const QPointF spots[] = {
        { m_band.left, m_band.top },     { mx, m_band.top },
        { m_band.right, m_band.top },    { m_band.right, my },
        { m_band.right, m_band.bottom }, { mx, m_band.bottom },
        { m_band.left, m_band.bottom },  { m_band.left, my },
    };
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    for (const QPointF &s : spots)
        p.drawRect(QRectF(s.x() - h, s.y() - h, kHandleSize - 1, kHandleSize - 1));
}

void FrameView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With no frame, or on the first resize (empty old size), there is no selection to keep, so
    // only the picture rectangle is recomputed.
    if (m_frame.isNull() || event->oldSize().isEmpty()) {
        updatePicture();
        return;
    }
    // The same part of the frame stays selected in the new picture rectangle.
    const crop::Rect source = sourceRect();
    updatePicture();
    setSourceRect(source);
}

void FrameView::updateCursor(const QPointF &pos)
{
    // While a drag runs, the cursor shows the dragged handle even when the pointer leaves it.
    switch (m_drag != Handle::None ? m_drag : handleAt(pos)) {
    case Handle::None:
        unsetCursor();
        break;
    case Handle::Move:
        setCursor(Qt::SizeAllCursor);
        break;
    case Handle::TopLeft:
    case Handle::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case Handle::TopRight:
    case Handle::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case Handle::Top:
    case Handle::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case Handle::Left:
    case Handle::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    }
}

void FrameView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_bandVisible) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A press outside the band gives Handle::None, so no drag starts and later moves only update
    // the cursor.
    m_drag = handleAt(event->position());
    m_dragStart = event->position();
    // Moves are computed from this starting band and the total displacement, so clamping in one
    // step does not build up over later steps.
    m_dragBand = m_band;
    updateCursor(event->position());
}

void FrameView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Handle::None) {
        if (m_bandVisible)
            updateCursor(event->position());
        return;
    }
    const QPointF d = event->position() - m_dragStart;
    if (m_drag == Handle::Move)
        userChange(crop::MoveBand(m_dragBand, d.x(), d.y(), bounds()));
    else
        userChange(crop::ResizeBand(m_dragBand, m_drag, d.x(), d.y(), bounds(), kMinBand));
}

void FrameView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_drag != Handle::None) {
        // Ending the drag here is what lets mouseMoveEvent() go back to updating only the cursor.
        m_drag = Handle::None;
        updateCursor(event->position());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FrameView::keyPressEvent(QKeyEvent *event)
{
    if (!m_bandVisible) {
        QWidget::keyPressEvent(event);
        return;
    }
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        dx *= 10;
        dy *= 10;
    }
    // One step is one source pixel (ten with Shift), whatever the view's scale.
    nudge(int(dx), int(dy), event->modifiers() & Qt::ControlModifier);
    event->accept();
}
