// The one reader of quoted lists, in both of its blank rules, and that the two readers built on
// it (catalogue lists, typed media times) still take their own rule from it.
#include "edit/mediatime.h"
#include "profiles/catalogue.h"
#include "settings/quotedlist.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    QString text;
    QStringList insideItems; // ListBlanks::InsideItems with ','
    QStringList separate;    // ListBlanks::Separate with ','
};

} // namespace

TEST(SplitQuotedList, BothBlankRulesOnTheSameTexts)
{
    const Case cases[] = {
        { "", {}, {} },
        { "   ", {}, {} },
        { "a,b,c", { "a", "b", "c" }, { "a", "b", "c" } },
        { "  a ,  b", { "a ", "b" }, { "a", "b" } },
        // Blanks inside a bare item: kept, or a break.
        { "320 x 240,640 x 480", { "320 x 240", "640 x 480" }, { "320", "x", "240", "640", "x", "480" } },
        // A trailing delimiter: right at the end it adds an empty item in both rules; with
        // blanks behind it only where blanks separate.
        { "a,", { "a", "" }, { "a", "" } },
        { "a,  ", { "a" }, { "a", "" } },
        { "a,,b", { "a", "", "b" }, { "a", "", "b" } },
        { ",a", { "", "a" }, { "", "a" } },
        // Quoted items hold the delimiter, blanks and doubled quotes.
        { "\"x, y\",z", { "x, y", "z" }, { "x, y", "z" } },
        { "\"say \"\"hi\"\"\" , 2", { "say \"hi\"", "2" }, { "say \"hi\"", "2" } },
        { "\"open, never closed", { "open, never closed" }, { "open, never closed" } },
        { "\"\",b", { "", "b" }, { "", "b" } },
        // Control characters count as blanks (a bare item keeps its own where blanks are inside).
        { "\ta\t,\nb\r", { "a\t", "b\r" }, { "a", "b" } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplitQuotedList(c.text, u',', ListBlanks::InsideItems), c.insideItems)
            << "inside: " << c.text.toStdString();
        EXPECT_EQ(SplitQuotedList(c.text, u',', ListBlanks::Separate), c.separate)
            << "separate: " << c.text.toStdString();
    }
}

TEST(SplitQuotedList, TheCatalogueAndMediaTimesUseTheirOwnRule)
{
    // Catalogue list fields keep blanks inside an item.
    EXPECT_EQ(SplitCommaList("Keep Original, 320*240"),
              (QStringList { "Keep Original", "320*240" }));
    // A media time breaks at blanks as at ':' ("1 2 3" is three items), and a ':' with only
    // blanks behind it is an empty, invalid item.
    EXPECT_EQ(ParseMediaTime("0 1 2"), 62000000);
    EXPECT_EQ(ParseMediaTime(" 0 : 1 :\"2\""), 62000000);
    EXPECT_EQ(ParseMediaTime("0:1:2: "), -1);
}
