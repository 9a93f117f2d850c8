/*
 * Shows the logo in a frameless, translucent dialog whose fade is decided by a SplashFade. Each
 * timeout or mouse event first updates that state, then sync starts or stops both QTimers to match
 * its flags and sets the window opacity. Showing the dialog starts the fade, and the tick that
 * reports the end accepts it.
 */
#include "splash.h"

#include "skinart.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

Tlogo_flash::Tlogo_flash(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("Tlogo_flash"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setPixmap(QPixmap::fromImage(skin::Logo(QSize(480, 260))));
    m_image1->installEventFilter(this);
    layout->addWidget(m_image1);
    setFixedSize(480, 260);

    m_timer1.setInterval(SplashFade::kTickMs);
    m_timer2.setInterval(SplashFade::kHoldMs);
    connect(&m_timer1, &QTimer::timeout, this, &Tlogo_flash::Timer1Timer);
    connect(&m_timer2, &QTimer::timeout, this, &Tlogo_flash::Timer2Timer);
}

void Tlogo_flash::sync()
{
    // A running timer is left alone, so a sync does not restart its countdown.
    auto set = [](QTimer &t, bool on) {
        if (on && !t.isActive())
            t.start();
        else if (!on)
            t.stop();
    };
    set(m_timer1, m_fade.timer1On());
    set(m_timer2, m_fade.timer2On());
    setWindowOpacity(m_fade.opacity() / 255.0);
}

void Tlogo_flash::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_fade.Show();
    sync();
}

void Tlogo_flash::Timer1Timer()
{
    const bool close = m_fade.Timer1Tick();
    // Synced before accept, so both timers are stopped when the dialog closes.
    sync();
    if (close)
        accept();
}

void Tlogo_flash::Timer2Timer()
{
    m_fade.Timer2Tick();
    sync();
}

void Tlogo_flash::Image1Mouse()
{
    m_fade.Mouse();
    sync();
}

bool Tlogo_flash::eventFilter(QObject *watched, QEvent *event)
{
    // Press and release both go to Image1Mouse and are swallowed, so one click during fade-in
    // jumps to the hold on press and starts the fade-out on release.
    if (watched == m_image1
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonRelease)) {
        Image1Mouse();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
