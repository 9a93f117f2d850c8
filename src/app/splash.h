// Tlogo_flash: the borderless splash that fades in, holds and fades out over the screen's
// middle. A click on the picture skips ahead (see SplashFade).
#pragma once

#include "splashfade.h"

#include <QDialog>
#include <QTimer>

class QLabel;

class Tlogo_flash : public QDialog
{
    Q_OBJECT
public:
    explicit Tlogo_flash(QWidget *parent = nullptr);

    const SplashFade &fade() const { return m_fade; }
    QTimer &timer1() { return m_timer1; }
    QTimer &timer2() { return m_timer2; }

    void Timer1Timer();
    void Timer2Timer();
    void Image1Mouse(); // Image1MouseDown and Image1MouseUp

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();

    SplashFade m_fade;
    QTimer m_timer1;
    QTimer m_timer2;
    QLabel *m_image1;
};
