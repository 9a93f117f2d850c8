// The splash's fade: in by 15 every 30 ms tick, a 2000 ms hold, out by 10 per tick. A plain
// state machine; Tlogo_flash drives it with two timers.
#pragma once

class SplashFade
{
public:
    static constexpr int kTickMs = 30; // Timer1
    static constexpr int kHoldMs = 2000; // Timer2

    // FormShow: Timer1 on, fade value 0, not fading out.
    void Show();
    // Timer1: returns true when the splash is to close now.
    bool Timer1Tick();
    // Timer2.
    void Timer2Tick();
    // Mouse button pressed or released on the picture (both do the same).
    void Mouse();

    int fade() const { return m_fade; }
    int opacity() const { return m_opacity; } // 0..255, what the window shows
    bool fadingOut() const { return m_fadingOut; }
    bool timer1On() const { return m_timer1; }
    bool timer2On() const { return m_timer2; }
    bool closed() const { return m_closed; }

private:
    int m_fade = 0;
    int m_opacity = 0;
    bool m_fadingOut = false;
    bool m_timer1 = false;
    bool m_timer2 = false;
    bool m_closed = false;
};
