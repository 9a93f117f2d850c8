/*
 * Shows the player's frames. PresentFrame copies each frame into an image under a mutex, whatever
 * thread calls it, and queues at most one repaint at a time. paintEvent draws the image centred on
 * black at the largest size its aspect allows. FrameSize reports the fitted size from the widget
 * size kept by resizeEvent.
 */
#include "preview/ui/previewdisplay.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>
#include <cstring>

PreviewDisplay::PreviewDisplay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("display"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Kept in members updated by resizeEvent, which FrameSize reads.
    m_width = width();
    m_height = height();
}

QRect PreviewDisplay::FitRect(int areaWidth, int areaHeight, double aspect)
{
    // The negated test also rejects a NaN aspect.
    if (areaWidth <= 0 || areaHeight <= 0 || !(aspect > 0))
        return {};
    int w = areaWidth;
    // Fits to the width first and to the height if that is too tall. For example, a 400x300 area
    // at aspect 16/9 gives h 225 and the rectangle (0, 37, 400, 225).
    int h = static_cast<int>(std::lround(areaWidth / aspect));
    if (h > areaHeight) {
        h = areaHeight;
        w = static_cast<int>(std::lround(areaHeight * aspect));
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return QRect((areaWidth - w) / 2, (areaHeight - h) / 2, w, h);
}

void PreviewDisplay::FrameSize(
    int videoWidth, int videoHeight, double aspect, int &width, int &height)
{
    QRect r = FitRect(m_width, m_height, aspect);
    // With no area, the video's own size is used.
    if (r.isEmpty()) {
        width = videoWidth;
        height = videoHeight;
        return;
    }
    width = r.width();
    height = r.height();
}

void PreviewDisplay::PresentFrame(const trelvane::Bitmap &frame)
{
    if (frame.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Reallocated only when the size changes; rows are copied one by one at 3 bytes per pixel,
        // since scanlines may be padded.
        if (m_image.width() != frame.width || m_image.height() != frame.height)
            m_image = QImage(frame.width, frame.height, QImage::Format_RGB888);
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(m_image.scanLine(y), frame.row(y), static_cast<size_t>(frame.width) * 3);
    }
    // exchange lets only the first frame since the last update queue a call; later frames are
    // drawn by that same update.
    if (!m_updateQueued.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_updateQueued = false;
                update();
            },
            Qt::QueuedConnection);
}

void PreviewDisplay::ClearDisplay()
{
    {
        std::lock_guard lock(m_mutex);
        m_image = QImage();
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage PreviewDisplay::picture() const
{
    std::lock_guard lock(m_mutex);
    // A deep copy, so the caller's image stays valid after the lock is released.
    return m_image.copy();
}

void PreviewDisplay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Locked while drawing, so PresentFrame cannot rewrite the image mid-paint.
    std::lock_guard lock(m_mutex);
    if (m_image.isNull())
        return;
    QRect r = FitRect(width(), height(), double(m_image.width()) / m_image.height());
    // Drawn unscaled when the fitted size equals the image size.
    if (r.size() == m_image.size())
        p.drawImage(r.topLeft(), m_image);
    else
        p.drawImage(r, m_image);
}

void PreviewDisplay::resizeEvent(QResizeEvent *event)
{
    m_width = event->size().width();
    m_height = event->size().height();
    QWidget::resizeEvent(event);
}
