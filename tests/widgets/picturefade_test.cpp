// The picture button's fade without a window: the blend table and the fade state.
#include "widgets/picturefade.h"

#include <gtest/gtest.h>

using namespace picturefade;

// Each expected value is (a * d) >> 8 with an arithmetic shift, which rounds toward minus
// infinity: 100 * -3 = -300 gives -2 where division would give -1, and 255 * -255 gives -255.
TEST(Blend, ArithmeticShiftKeepsTheSign)
{
    const struct
    {
        int a, d, t;
    } cases[] = { { 0, 255, 0 },  { 255, 255, 254 },   { 128, 100, 50 }, { 128, -100, -50 },
                  { 10, -1, -1 }, { 255, -255, -255 }, { 1, 255, 0 },    { 100, -3, -2 } };
    for (const auto &c : cases)
        EXPECT_EQ(Blend(c.a, c.d), c.t) << c.a << "," << c.d;
}

TEST(Blend, ImagesMoveFromNormalTowardsHover)
{
    QImage n(2, 1, QImage::Format_RGB32), h(2, 1, QImage::Format_RGB32);
    n.setPixel(0, 0, qRgb(0, 200, 100));
    h.setPixel(0, 0, qRgb(200, 0, 100));
    n.setPixel(1, 0, qRgb(10, 10, 10));
    h.setPixel(1, 0, qRgb(10, 10, 10));
    // At level 128 each channel moves half its difference: red 0 + (128 * 200) >> 8 = 100, green
    // 200 + (128 * -200) >> 8 = 100; the equal second pixel has no difference and stays.
    const QImage half = BlendImages(n, h, 128);
    EXPECT_EQ(half.pixel(0, 0), qRgb(100, 100, 100));
    EXPECT_EQ(half.pixel(1, 0), qRgb(10, 10, 10));
    EXPECT_EQ(BlendImages(n, h, 0).pixel(0, 0), qRgb(0, 200, 100));
}

TEST(FadeState, FadeInTakesTwentySixTicksThenShowsHover)
{
    FadeState s;
    s.MouseEnter(true, true);
    EXPECT_TRUE(s.timerOn());
    int ticks = 0;
    FadeState::Show last;
    std::vector<int> drawn;
    while (s.timerOn()) {
        int level = -1;
        last = s.Tick(&level);
        drawn.push_back(level);
        ++ticks;
    }
    // The levels drawn step by 10 from 0 to 250, 26 values; the tick that draws 250 also stops the
    // timer and reports the hover frame.
    EXPECT_EQ(ticks, 26);
    EXPECT_EQ(drawn.front(), 0);
    EXPECT_EQ(drawn.back(), 250);
    EXPECT_TRUE(last.frame);
    EXPECT_EQ(last.which, Frame::Hover);
    EXPECT_EQ(s.level(), 255);
}

TEST(FadeState, LeavingHalfwayReversesFromTheLevelReached)
{
    FadeState s;
    s.MouseEnter(true, true);
    // Twelve ticks draw 0 to 110 and leave the level at 120, so the fade out starts from there
    // rather than from 255.
    for (int i = 0; i < 12; ++i)
        s.Tick();
    EXPECT_EQ(s.level(), 120);
    s.MouseLeave(true, true);
    EXPECT_TRUE(s.fadingOut());
    EXPECT_FALSE(s.fadingIn());
    int ticks = 0;
    FadeState::Show last;
    while (s.timerOn()) {
        last = s.Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 13); // 120, 110 ... 0, then below 0
    EXPECT_EQ(last.which, Frame::Normal);
    EXPECT_EQ(s.level(), 0);
}

TEST(FadeState, PressStopsTheFadeAndShowsPressedAtOnce)
{
    FadeState s;
    s.MouseEnter(true, true);
    s.Tick();
    // A press in the middle of the fade stops the timer and sets the level to 255.
    const FadeState::Show press = s.Press();
    EXPECT_FALSE(s.timerOn());
    EXPECT_TRUE(press.frame);
    EXPECT_EQ(press.which, Frame::Pressed);
    EXPECT_EQ(s.level(), 255);
    EXPECT_EQ(s.Release().which, Frame::Hover);
}

TEST(FadeState, WithoutAniOrDisabledTheLooksJumpOrStay)
{
    FadeState s;
    EXPECT_EQ(s.MouseEnter(false, true).which, Frame::Hover);
    EXPECT_FALSE(s.timerOn());
    EXPECT_EQ(s.MouseLeave(false, true).which, Frame::Normal);
    // With the second argument false no frame is returned and no timer starts, even with the fade
    // allowed.
    EXPECT_FALSE(s.MouseEnter(true, false).frame);
    EXPECT_FALSE(s.timerOn());
    EXPECT_FALSE(s.MouseLeave(false, false).frame);
}
