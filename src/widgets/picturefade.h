// The picture button's fade between its normal and hover pictures, without any window.
#pragma once

#include <QImage>

namespace picturefade {

// t(a, d) = (a * d) >> 8 with the sign kept, for a = 0..255 and d = -255..255.
int Blend(int a, int d);

// normal := normal + t(a, hover - normal) on every colour channel; both images the same size.
// Returns the blended picture (RGB32).
QImage BlendImages(const QImage &normal, const QImage &hover, int a);

enum class Frame { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

// The fade state of one button. Each call returns what to show next.
class FadeState
{
public:
    struct Show
    {
        bool frame = false; // show `which`
        Frame which = Frame::Normal;
        bool blend = false; // draw the blend at `level`
        int level = 0;
    };

    int level() const { return m_level; }
    bool fadingIn() const { return m_in; }
    bool fadingOut() const { return m_out; }
    bool timerOn() const { return m_timer; }

    Show MouseEnter(bool ani, bool enabled);
    Show MouseLeave(bool ani, bool enabled);
    Show Press();
    Show Release();
    // One 10 ms tick: blend and draw at the current level, then step by 10; past the ends the
    // final frame is shown and the timer stops. Returns the frame only when it ended.
    Show Tick(int *blendLevelDrawn = nullptr);

private:
    int m_level = 0;
    bool m_in = false;
    bool m_out = false;
    bool m_timer = false;
};

} // namespace picturefade
