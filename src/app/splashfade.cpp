/*
 * Steps the fade value and the timer flags only; the caller applies them to its timers and window
 * after each call.
 */
#include "splashfade.h"

void SplashFade::Show()
{
    m_timer1 = true;
    m_fade = 0;
    m_fadingOut = false;
}

bool SplashFade::Timer1Tick()
{
    // Fade-in ticks show 0, 15, … 255; the next tick finds 270, clamps it to 255 and hands over to
    // the hold timer.
    if (m_fade > 255) {
        m_fade = 255;
        m_timer1 = false;
        m_timer2 = true;
    }
    m_opacity = m_fade & 0xFF;
    m_fade += m_fadingOut ? -10 : 15;
    if (m_fade < 0) {
        m_closed = true;
        m_timer1 = m_timer2 = false;
        return true;
    }
    return false;
}

void SplashFade::Timer2Tick()
{
    m_fadingOut = true;
    m_timer2 = false;
    m_timer1 = true;
}

void SplashFade::Mouse()
{
    if (m_timer1 && !m_fadingOut) {
        m_fade = 255;
        m_timer1 = false;
        m_timer2 = true;
        m_opacity = 255;
    } else if (m_timer2) {
        m_fadingOut = true;
        m_timer2 = false;
        m_timer1 = true;
    }
}
