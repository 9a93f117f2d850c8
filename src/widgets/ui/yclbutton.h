// Picture buttons and hover pictures.
//
// TYCLButton shows one of four frames cut from one picture strip (normal, hover, pressed,
// disabled, side by side), follows the mouse with the hover frame and, with Ani on, fades
// between the normal and hover frames in 10 ms steps.
// TYCLImage is a picture that reports the mouse entering and leaving it.
//
// Keyboard: a picture button takes focus with Tab (a mouse click leaves the focus where it
// was), shows its pressed frame while Space or Enter is held and clicks when the key is
// released. The focus itself is shown by the theme's focus frame around the button.
#pragma once

#include "widgets/picturefade.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

class TYCLButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(bool Ani READ ani WRITE setAni)
public:
    explicit TYCLButton(QWidget *parent = nullptr);

    // Assigning a strip with a positive size makes the button strip width / 4 by strip
    // height and switches Ani on.
    void setPicture(const QImage &strip);
    const QImage &picture() const { return m_strip; }
    bool ani() const { return m_ani; }
    void setAni(bool on) { m_ani = on; }

    // What the button shows now (for tests and accessibility): the frame, or -1 during a blend.
    int shownFrame() const { return m_shownFrame; }
    const picturefade::FadeState &fadeState() const { return m_fade; }
    QImage frameImage(picturefade::Frame frame) const;
    // One fade step, as the 10 ms timer does it.
    void fadeTick();

    QSize sizeHint() const override;

signals:
    void mouseEntered();
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void apply(const picturefade::FadeState::Show &show);
    void showFrame(picturefade::Frame frame);

    QImage m_strip;
    bool m_ani = false;
    picturefade::FadeState m_fade;
    QTimer m_timer;
    int m_shownFrame = 0;
    QImage m_blend; // the picture drawn during a fade
    bool m_enterDown = false; // Enter or Return is held on the button
};

class TYCLImage : public QLabel
{
    Q_OBJECT
public:
    explicit TYCLImage(QWidget *parent = nullptr);

    // A picture that acts as a button (the speaker): it takes focus with Tab, and Space or
    // Enter send it a left click (press and release) as the mouse would.
    void setKeyboardClickable(bool on);
    bool keyboardClickable() const { return m_clickable; }
    // Sends the left-button press and release of a click to the picture.
    void clickFromKeyboard();

signals:
    void mouseEntered();
    void mouseLeft();
    void mousePressed(Qt::MouseButton button);
    void mouseReleased(Qt::MouseButton button);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_clickable = false;
};
