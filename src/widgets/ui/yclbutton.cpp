#include "yclbutton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

using picturefade::Frame;

TYCLButton::TYCLButton(QWidget *parent)
    : QAbstractButton(parent)
{
    resize(105, 105);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &TYCLButton::fadeTick);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TYCLButton::setPicture(const QImage &strip)
{
    m_strip = strip;
    if (strip.width() > 0 && strip.height() > 0) {
        setFixedSize(strip.width() / 4, strip.height());
        m_ani = true;
    }
    m_shownFrame = isEnabled() ? 0 : 3;
    update();
}

QImage TYCLButton::frameImage(Frame frame) const
{
    const int w = m_strip.width() / 4;
    return m_strip.copy(int(frame) * w, 0, w, m_strip.height());
}

QSize TYCLButton::sizeHint() const
{
    return m_strip.isNull() ? QSize(105, 105) : QSize(m_strip.width() / 4, m_strip.height());
}

void TYCLButton::showFrame(Frame frame)
{
    m_shownFrame = int(frame);
    m_blend = QImage();
    update();
}

void TYCLButton::apply(const picturefade::FadeState::Show &show)
{
    if (m_fade.timerOn() != m_timer.isActive()) {
        if (m_fade.timerOn())
            m_timer.start();
        else
            m_timer.stop();
    }
    if (show.frame)
        showFrame(show.which);
}

void TYCLButton::fadeTick()
{
    const picturefade::FadeState::Show s = m_fade.Tick();
    if (s.blend) {
        m_blend = picturefade::BlendImages(
            frameImage(Frame::Normal), frameImage(Frame::Hover), s.level);
        m_shownFrame = -1;
        update();
    }
    apply(s);
}

void TYCLButton::paintEvent(QPaintEvent *)
{
    if (m_strip.isNull())
        return;
    QPainter p(this);
    // Painting shows the normal frame when enabled and the disabled frame otherwise; a running
    // fade or a mouse look draws what it chose last.
    if (!isEnabled()) {
        p.drawImage(0, 0, frameImage(Frame::Disabled));
        return;
    }
    if (m_shownFrame < 0 && !m_blend.isNull())
        p.drawImage(0, 0, m_blend);
    else
        p.drawImage(0, 0, frameImage(Frame(qBound(0, m_shownFrame, 2))));
}

void TYCLButton::enterEvent(QEnterEvent *event)
{
    apply(m_fade.MouseEnter(m_ani, isEnabled()));
    QAbstractButton::enterEvent(event);
    emit mouseEntered();
}

void TYCLButton::leaveEvent(QEvent *event)
{
    apply(m_fade.MouseLeave(m_ani, isEnabled()));
    QAbstractButton::leaveEvent(event);
    emit mouseLeft();
}

void TYCLButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        apply(m_fade.Press());
    QAbstractButton::mousePressEvent(event);
}

void TYCLButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        apply(m_fade.Release());
    QAbstractButton::mouseReleaseEvent(event);
}

void TYCLButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_timer.stop();
        m_shownFrame = isEnabled() ? 0 : 3;
        m_blend = QImage();
        update();
    }
    QAbstractButton::changeEvent(event);
}

TYCLImage::TYCLImage(QWidget *parent)
    : QLabel(parent)
{
}

void TYCLImage::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void TYCLImage::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void TYCLImage::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    emit mousePressed(event->button());
}

void TYCLImage::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    emit mouseReleased(event->button());
}
