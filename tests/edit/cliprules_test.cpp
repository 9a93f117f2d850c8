#include "edit/cliprules.h"

#include <gtest/gtest.h>

using namespace clip;

TEST(ClipRules, TrackMapping)
{
    // A 10 s file: 25,063 µs per position, so the whole track is 10,000,137 µs.
    EXPECT_EQ(Step(10000000), 25063);
    EXPECT_EQ(TimeOfPosition(399, Step(10000000)), 10000137);
    EXPECT_EQ(TimeOfPosition(300, 90000000), 27000000000LL); // 64-bit product

    struct Case
    {
        qint64 time, duration;
        int position;
    };
    const Case cases[] = {
        { 0, 10000000, 0 },
        { 10000000, 10000000, 399 },
        { 5000000, 10000000, 200 }, // 199.5 rounds to even
        { 3723000000LL, 7200000000LL, 206 },
        { 25063 * 10, 10000000, 10 },
        { 1000, 0, 0 }, // no duration
        { 12500000, 10000000, 499 }, // a typed end beyond the file maps past the track
    };
    for (const Case &c : cases)
        EXPECT_EQ(PositionOfTime(c.time, c.duration), c.position) << c.time << " " << c.duration;
}

TEST(ClipRules, MarkerDraggingKeepsTheGap)
{
    struct Case
    {
        const char *what;
        bool start;
        int startLeft, endLeft, dx, expected;
    };
    const Case cases[] = {
        { "start moves right", true, 22, 421, 50, 72 },
        { "start cannot leave the track", true, 30, 421, -9, 30 }, // candidate 21
        { "start to the track origin", true, 30, 421, -8, 22 },
        { "start pushed into the end", true, 100, 110, 20, 103 }, // snaps 7 left of the end
        { "start not left of end - 6", true, 104, 110, -10, 103 }, // no move; snaps to the gap
        { "end moves left", false, 22, 421, -100, 321 },
        { "end cannot leave the track", false, 22, 415, 7, 415 }, // candidate 422
        { "end to the track end", false, 22, 415, 6, 421 },
        { "end pushed into the start", false, 100, 130, -40, 107 },
    };
    for (const Case &c : cases) {
        const int got = c.start ? DragStartMarker(c.startLeft, c.endLeft, c.dx)
                                : DragEndMarker(c.startLeft, c.endLeft, c.dx);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    EXPECT_EQ(RangeBar(22, 421).left, 28);
    EXPECT_EQ(RangeBar(22, 421).width, 394);
}

TEST(ClipRules, StoredClipAndPlaySelection)
{
    EXPECT_EQ(StoredEndLeft(122, 150), 172);
    EXPECT_EQ(StoredEndLeft(122, 103), 131); // 125 is only 3 right of the start: 6 further
    EXPECT_EQ(StoredEndLeft(122, 105), 133); // 5 right: still moved
    EXPECT_EQ(StoredEndLeft(122, 106), 128); // 6 right: kept

    struct Case
    {
        bool current, startMoved;
        int start, end;
        bool expected;
    };
    const Case cases[] = {
        { false, true, 10, 399, true },
        { true, true, 0, 300, true }, // start back at 0 but the end is in: kept
        { false, true, 0, 300, false }, // kept off
        { false, false, 0, 398, true },
        { true, false, 20, 399, true }, // end at 399 after an end change: kept
        { true, true, 0, 399, false }, // whole track: off
        { true, false, 0, 399, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaySelectionEnabled(c.current, c.startMoved, c.start, c.end), c.expected)
            << c.current << c.startMoved << c.start << "-" << c.end;

    EXPECT_EQ(PlayedBarWidth(406), 376);
    EXPECT_EQ(PlayedBarWidth(0), 0);
    EXPECT_EQ(PlayedBarWidth(20), 18); // 18.5 rounds to even
}

TEST(ClipRules, NodeLines)
{
    EXPECT_EQ(NodeLines(1500000, 10000137),
              QStringList({ "StartTime = 00:00:01.500",
                            "EndTime   = 00:00:10.000",
                            "TotalTime = 00:00:08.500" }));
}
