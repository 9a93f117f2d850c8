/*
 * A picture button that paints one of four frames cut from a strip, with m_shownFrame holding the
 * frame index, or -1 while a blend is shown. Mouse events go to picturefade::FadeState, and
 * apply() turns each Show it returns into a started or stopped 10 ms timer and a chosen frame.
 * fadeTick mixes the normal and hover frames at the level the state gives. Enter and Return copy
 * Space's press through m_enterDown, and losing focus cancels the press. TYCLImage forwards mouse
 * events as signals and can turn Space or Enter into a sent left click.
 */
#include "yclbutton.h"

#include <QEnterEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using picturefade::Frame;

TYCLButton::TYCLButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Matches sizeHint's 105 x 105 until a strip is assigned.
    resize(105, 105);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &TYCLButton::fadeTick);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab; a click with the mouse does not take the focus away from the list.
    setFocusPolicy(Qt::TabFocus);
}

void TYCLButton::setPicture(const QImage &strip)
{
    m_strip = strip;
    if (strip.width() > 0 && strip.height() > 0) {
        // For example, a 420 x 105 strip makes a 105 x 105 button. A null or empty strip keeps the
        // size and leaves Ani as it was.
        setFixedSize(strip.width() / 4, strip.height());
        m_ani = true;
    }
    m_shownFrame = isEnabled() ? 0 : 3;
    update();
}

QImage TYCLButton::frameImage(Frame frame) const
{
    const int w = m_strip.width() / 4;
    // The frame index times the frame width. Pressed (index 2) in a 420-wide strip copies x 210 to
    // 314.
    return m_strip.copy(int(frame) * w, 0, w, m_strip.height());
}

QSize TYCLButton::sizeHint() const
{
    return m_strip.isNull() ? QSize(105, 105) : QSize(m_strip.width() / 4, m_strip.height());
}

void TYCLButton::showFrame(Frame frame)
{
    m_shownFrame = int(frame);
    // Clearing the blend makes paintEvent draw the frame instead of an old mix.
    m_blend = QImage();
    update();
}

void TYCLButton::apply(const picturefade::FadeState::Show &show)
{
    // The timer is toggled only on a change, because start() on a running QTimer would restart its
    // interval.
    if (m_fade.timerOn() != m_timer.isActive()) {
        if (m_fade.timerOn())
            m_timer.start();
        else
            m_timer.stop();
    }
    // A Show without a frame leaves the current picture, for example a blend, in place.
    if (show.frame)
        showFrame(show.which);
}

void TYCLButton::fadeTick()
{
    const picturefade::FadeState::Show s = m_fade.Tick();
    if (s.blend) {
        m_blend = picturefade::BlendImages(
            frameImage(Frame::Normal), frameImage(Frame::Hover), s.level);
        // -1 tells paintEvent to draw m_blend.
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
    // A held button wins over any fade. Otherwise the blend is drawn only at -1, and qBound keeps
    // other values among normal, hover and pressed, so frame 3 is never drawn while the button is
    // enabled.
    if (isDown()) // held by the mouse, Space or Enter
        p.drawImage(0, 0, frameImage(Frame::Pressed));
    else if (m_shownFrame < 0 && !m_blend.isNull())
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
    // Only the left button of an enabled button reaches the fade state.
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
        // Stops any fade and drops the blend, so the frame shown matches the new enabled state.
        m_timer.stop();
        m_shownFrame = isEnabled() ? 0 : 3;
        m_blend = QImage();
        update();
    }
    QAbstractButton::changeEvent(event);
}

namespace {
bool IsEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
} // namespace

void TYCLButton::keyPressEvent(QKeyEvent *event)
{
    // Space is the platform's own press; Enter and Return press the same way.
    if (IsEnterKey(event) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && isEnabled()) {
            // Marks that this press began on the button, so a stray Enter release cannot click.
            // Auto-repeat is ignored, and repaint() shows the pressed frame at once.
            m_enterDown = true;
            m_timer.stop();
            setDown(true);
            repaint();
        }
        // Accepted even when disabled or repeating, so the key does not go on to the parent
        // widget.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TYCLButton::keyReleaseEvent(QKeyEvent *event)
{
    if (IsEnterKey(event)) {
        // The release is handled regardless of modifiers, so a press that began without them still
        // ends.
        if (!event->isAutoRepeat() && m_enterDown) {
            m_enterDown = false;
            setDown(false);
            click(); // does nothing when the button was disabled meanwhile
        }
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void TYCLButton::focusOutEvent(QFocusEvent *event)
{
    // A held Enter that loses the focus is no click, as with Space.
    if (m_enterDown) {
        m_enterDown = false;
        // The button goes up without click(), so no clicked signal is emitted.
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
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

void TYCLImage::setKeyboardClickable(bool on)
{
    m_clickable = on;
    setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

void TYCLImage::clickFromKeyboard()
{
    // sendEvent delivers both events synchronously, so mousePressed and mouseReleased are emitted
    // before this returns.
    const QPointF centre = QRectF(rect()).center();
    const QPointF global = mapToGlobal(centre);
    QMouseEvent press(
        QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
}

void TYCLImage::keyPressEvent(QKeyEvent *event)
{
    // Space is handled here because QLabel has no press of its own. Auto-repeat is ignored, so a
    // held key clicks once.
    if (m_clickable && isEnabled() && !event->isAutoRepeat() && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Space || IsEnterKey(event))) {
        event->accept();
        clickFromKeyboard();
        return;
    }
    QLabel::keyPressEvent(event);
}
