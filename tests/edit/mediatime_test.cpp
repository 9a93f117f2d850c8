#include "edit/mediatime.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *text;
    qint64 expected;
};

TEST(ParseMediaTime, ReadsThreeItemsIntoMicroseconds)
{
    const Case cases[] = {
        { "00:00:00.000", 0 },
        { "1:2:3", 3723000000LL },
        { "01:02:03.456", 3723456000LL },
        { "0:1.5:0", 90000000LL }, // fractions in every item
        { "0.5:0:0", 1800000000LL },
        { "0:0:10", 10000000LL },
        { "100:00:00", 360000000000LL }, // hours are not limited
        { "0:0:0.0000004", 0 }, // each term rounds on its own
        { "0:0:0.0000006", 1 },
        { "0:90:0", 5400000000LL }, // minutes and seconds may exceed 59
        { "1 : 2 : 3", 3723000000LL }, // blanks around ':' are one break
        { "  0:0:1  ", 1000000 }, // leading and trailing blanks are skipped
        { "+1:0:0", 3600000000LL },
        { "0:0:1e1", 10000000LL },
        { "\"1\":2:3", 3723000000LL }, // a quoted item
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseMediaTime(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ParseMediaTime, RefusesEverythingElse)
{
    const char *invalid[] = {
        "",
        "1:2", // two items
        "1:2:3:4", // four items
        "a:b:c", // not numbers
        "1:2:x",
        "1::3", // empty middle item
        "1:2:", // a trailing ':' adds an empty item
        "1:2:3:", // three items and a trailing ':' are four
        "1:2:3: ", // blanks after the trailing ':' change nothing
        "1:2:3 : \t",
        ":1:2",
        "1:2 3:4", // a blank also separates: four items
        "-1:0:0", // no field may be negative
        "0:-1:0",
        "0:0:-1.0",
        "0:0:-5", // would move a clip's start 5 s before the file's
        "-2:0:0",
        "0:-0.5:10",
        "1:0:-0.001",
        "0:0:-0", // a minus sign is refused even on zero
        "-1e-9:0:0",
        "0,5:0:0", // ',' is not a decimal point
        "0x10:0:0",
        "inf:0:0",
        "nan:0:0",
        "99999999999999:0:0", // beyond the 64-bit range
    };
    for (const char *text : invalid)
        EXPECT_EQ(ParseMediaTime(QString::fromUtf8(text)), -1) << text;
    // Blanks alone separate items too, so "1 2 3" reads like "1:2:3".
    EXPECT_EQ(ParseMediaTime("1 2 3"), 3723000000LL);
}

} // namespace
