/*
 * Checks the arithmetic between a playback position and a slider, in microseconds: slider value
 * from position, position from slider value, and the played bar's width for a slider value. Each
 * table is run in a loop, and a failure prints its inputs.
 */
#include "preview/previewrules.h"

#include <gtest/gtest.h>

using namespace preview;

// SliderValue is position times max divided by duration, truncated. For example, 599999999 * 270 /
// 600000000 is 269.99, which gives 269. A duration of zero or below gives 0 instead of a division.
TEST(PreviewRules, SliderFollowsThePosition)
{
    struct Case
    {
        qint64 position, duration;
        int max, expected;
    };
    const Case cases[] = {
        { 300000000, 600000000, 270, 135 }, // 5 of 10 minutes
        { 0, 600000000, 270, 0 },
        { 600000000, 600000000, 270, 270 },
        { 599999999, 600000000, 270, 269 }, // integer division, not rounding
        { 5000000, 0, 270, 0 }, // no duration known
        { 5000000, -1, 270, 0 },
        { 50000000000LL, 100000000000LL, 270, 135 }, // 64-bit product
        { 5000000, 10000000, 406, 203 }, // the clip dialog's slider
    };
    for (const Case &c : cases)
        EXPECT_EQ(SliderValue(c.position, c.duration, c.max), c.expected)
            << c.position << "/" << c.duration;
}

TEST(PreviewRules, SliderTimeAndPlayedBar)
{
    // 54 * 600000000 / 270 is exactly 120000000; a call without a max uses 270, as the first
    // table's rows do.
    EXPECT_EQ(SliderTime(54, 600000000), 120000000); // releasing at 54 of a 10-minute file
    EXPECT_EQ(SliderTime(270, 600000000), 600000000);
    EXPECT_EQ(SliderTime(1, 7000000000000LL), 25925925925LL); // no 32-bit overflow
    EXPECT_EQ(SliderTime(203, 10000000, 406), 5000000);

    // These pairs fit value * 240 / 270 rounded to the nearest whole: 100 gives 88.9, so 89; 5
    // gives 4.4, so 4; 1 gives 0.9, so 1.
    const std::pair<int, int> bars[]
        = { { 0, 0 }, { 1, 1 }, { 100, 89 }, { 270, 240 }, { 5, 4 }, { 50, 44 } };
    for (auto [value, width] : bars)
        EXPECT_EQ(PlayedBarWidth(value), width) << value;
}
