/*
 * Computes a fade between a button's normal and hover pictures and tracks that fade, without any
 * window. BlendImages mixes two pictures at a level from 0 to 255. FadeState moves that level by
 * 10 on each Tick and ends the fade on the hover or normal frame.
 */
#include "picturefade.h"

namespace picturefade {

int Blend(int a, int d)
{
    // Example: a = 128, d = 100 gives 12800 >> 8 = 50, and d = -100 gives -50, so a step towards a
    // darker hover channel goes down.
    return (a * d) >> 8; // arithmetic on signed ints: the sign is kept
}

QImage BlendImages(const QImage &normal, const QImage &hover, int a)
{
    QImage n = normal.convertToFormat(QImage::Format_RGB32);
    const QImage h = hover.convertToFormat(QImage::Format_RGB32);
    // Only the overlap of the two sizes is blended. Pixels of the normal picture outside it are
    // returned unchanged.
    const int w = qMin(n.width(), h.width());
    const int rows = qMin(n.height(), h.height());
    for (int y = 0; y < rows; ++y) {
        auto *np = reinterpret_cast<QRgb *>(n.scanLine(y));
        const auto *hp = reinterpret_cast<const QRgb *>(h.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = qRed(np[x]) + Blend(a, qRed(hp[x]) - qRed(np[x]));
            const int g = qGreen(np[x]) + Blend(a, qGreen(hp[x]) - qGreen(np[x]));
            const int b = qBlue(np[x]) + Blend(a, qBlue(hp[x]) - qBlue(np[x]));
            np[x] = qRgb(r, g, b);
        }
    }
    return n;
}

FadeState::Show FadeState::MouseEnter(bool ani, bool enabled)
{
    if (ani && enabled) {
        m_in = true;
        m_out = false;
        m_timer = true;
        // The level is not reset, so a fade that reverses mid-way carries on from where it was.
        return {};
    }
    if (enabled)
        return { true, Frame::Hover };
    return {};
}

FadeState::Show FadeState::MouseLeave(bool ani, bool enabled)
{
    if (ani && enabled) {
        m_out = true;
        m_in = false;
        m_timer = true;
        return {};
    }
    if (enabled)
        return { true, Frame::Normal };
    return {};
}

FadeState::Show FadeState::Press()
{
    m_timer = false;
    m_in = m_out = false;
    // The level is set to full, so a fade-out after the press starts from the hover picture.
    m_level = 255;
    return { true, Frame::Pressed };
}

FadeState::Show FadeState::Release()
{
    m_timer = false;
    m_in = m_out = false;
    return { true, Frame::Hover };
}

FadeState::Show FadeState::Tick(int *blendLevelDrawn)
{
    Show s;
    if (m_in || m_out) {
        s.blend = true;
        s.level = m_level;
        if (blendLevelDrawn)
            *blendLevelDrawn = m_level;
        // The step happens after the draw. Example: fading in at 250 draws 250, the level becomes
        // 260, and the range check below then clamps it to 255 and shows Hover. Fading out at 5
        // draws 5, the level becomes -5, and the fade ends at 0 on Normal.
        m_level += m_in ? 10 : -10;
    }
    // With no fade running, the level stays in range, so an empty Show comes back.
    if (m_level >= 0 && m_level <= 255)
        return s;
    if (m_in) {
        m_level = 255;
        s.frame = true;
        s.which = Frame::Hover;
    } else {
        m_level = 0;
        s.frame = true;
        s.which = Frame::Normal;
    }
    m_timer = false;
    m_in = m_out = false;
    return s;
}

} // namespace picturefade
