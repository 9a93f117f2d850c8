// The run's window-free rules: the clip line, gauges, times, tray and the after-done dispatch.
#include "convert/fake_desktop_actions.h"
#include "convert/run_rules.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace RunRules;

namespace {

// The line is 76 characters, over the 63 the table below keeps unchanged, so folders are dropped
// starting next to the file name (Beach, then Day 1, then Camera) until it fits at 60. The folders
// nearest the drive survive before the "..".
TEST(ShortClipText, RemovesFoldersNearestTheFileNameOnePerPass)
{
    const QString prefix = "Current Clip [1/1]: ";
    const QString line = prefix + R"(C:\Videos\Holiday 2009\Camera\Day 1\Beach\clip_(new).mp4)";
    // Guards the fixture. If the literal changes length, the expected output below no longer
    // proves anything about the limit.
    ASSERT_EQ(line.size(), 76);
    const QString out = ShortClipText(line);
    EXPECT_EQ(out, prefix + R"(C:\Videos\Holiday 2009\..\clip_(new).mp4)");
    EXPECT_EQ(out.size(), 60);
}

TEST(ShortClipText, Table)
{
    // Each case carries its own reason, which is printed on failure so a broken row can be told
    // apart inside the loop.
    struct Case
    {
        QString in;
        QString out;
        const char *why;
    } cases[] = {
        { "short\\path\\a.mp4", "short\\path\\a.mp4", "short lines stay" },
        { QString(63, 'x'), QString(63, 'x'), "63 characters stay" },
        { QString(70, 'x'), QString(63, 'x') + "..", "no separators: cut to 63 + .." },
        { "/home/user/some/rather/long/unix/style/folder/names/that/go/on/clip.mp4",
          "/home/user/some/rather/long/unix/style/folder/names/../clip.mp4",
          "forward slashes are separators too" },
        // One big folder before the file: removing it is enough.
        { "C:\\" + QString(70, 'f') + "\\clip.mp4", "C:\\..\\clip.mp4", "one pass" },
        // The file name alone is too long: after the folders are gone the line is cut.
        { "C:\\a\\" + QString(80, 'n') + ".mp4",
          "C:\\..\\" + QString(14, 'n') + ".." + QString(39, 'n') + ".mp4",
          "a name longer than the line keeps its end and extension" },
        { "/a/" + QString(40, 'f') + "/" + QString(30, 'n') + ".mp4",
          "/a/../" + QString(30, 'n') + ".mp4",
          "one pass on a Linux path" },
        { "Current Clip [1/2]: /" + QString(10, 'a') + "/" + QString(45, 'n') + ".mp4",
          "Current Clip ../" + QString(45, 'n') + ".mp4",
          "after the folders the start is cut, never the file name" },
    };
    for (const Case &c : cases) {
        const QString out = ShortClipText(c.in);
        EXPECT_EQ(out, c.out) << c.why;
        // 65 is the 63-character limit plus a two-character ".." marker, the longest any case here
        // may produce. The long-name row reaches it exactly: 6 + 14 + 2 + 39 + 4.
        EXPECT_LE(out.size(), 65) << c.why;
    }
}

TEST(ShortClipText, LinuxPathsKeepTheFileNameWhole)
{
    // The "/" of "[1/2]" is no folder separator; the path's are.
    const QString prefix = "Current Clip [1/2]: ";
    // The prefix and path are both built so that only separators inside the path decide what is
    // dropped. The file name must come through unbroken.
    const QString line = prefix + "/home/ren/Videos/Holiday 2009/Camera/Day 1/Beach/clip_(new).mp4";
    const QString out = ShortClipText(line);
    EXPECT_EQ(out, prefix + "/home/ren/Videos/../clip_(new).mp4");
    EXPECT_TRUE(out.endsWith("/clip_(new).mp4"));
}

// The progress dialog's line never looks like a path: what is left out is marked with "…" in
// the middle, never "..", and the file name stays whole where it can.
TEST(ClipLineTest, ElidesInTheMiddleWithAnEllipsis)
{
    // U+2026 is a single character, so it costs one place where ".." would cost two. The 70-x row
    // therefore splits as 32 + 1 + 32 = 65.
    const QString ellipsis = QString(QChar(0x2026));
    struct Case
    {
        QString in;
        QString out;
        const char *why;
    } cases[] = {
        { "Current Clip [1/2]: /out/a.mp4", "Current Clip [1/2]: /out/a.mp4", "short stays" },
        { "Current Clip [1/2]: /home/ren/Videos/Holiday 2009/Camera/Day 1/Beach/clip_(new).mp4",
          "Current Clip [1/2]: /home/ren/Vi" + ellipsis + "amera/Day 1/Beach/clip_(new).mp4",
          "half and half" },
        { "Current Clip [1/2]: /a/" + QString(50, 'f') + "/" + QString(40, 'n') + ".mp4",
          "Current Clip [1/2]: " + ellipsis + QString(40, 'n') + ".mp4",
          "a long name stays whole, the text before the path too" },
        { "Current Clip [1/2]: /a/" + QString(90, 'n') + ".mp4",
          "Current Clip [1/2]: " + ellipsis + QString(40, 'n') + ".mp4",
          "a name longer than the line keeps its end" },
        { QString(70, 'x'), QString(32, 'x') + ellipsis + QString(32, 'x'), "no path" },
    };
    // Worked check for the "half and half" row: the kept start "Current Clip [1/2]: /home/ren/Vi"
    // is 32 characters and the kept end "amera/Day 1/Beach/clip_(new).mp4" is 32, giving 65 with
    // the ellipsis.
    for (const Case &c : cases) {
        const QString out = ElideMiddle(c.in);
        EXPECT_EQ(out, c.out) << c.why;
        EXPECT_LE(out.size(), 65) << c.why;
        // Any ".." would make the line look like a relative path, which is the ShortClipText style
        // this rule must not produce.
        EXPECT_FALSE(out.contains("..")) << c.why;
    }
    // ClipLine formats the numbered line first and then applies ElideMiddle to the whole of it,
    // prefix included.
    EXPECT_EQ(ClipLine(0, 2, "/home/ren/Videos/Holiday 2009/Camera/Day 1/Beach/clip_(new).mp4"),
              ElideMiddle("Current Clip [1/2]: /home/ren/Videos/Holiday 2009/Camera/Day "
                          "1/Beach/clip_(new).mp4"));
}

// Each input is made of separators with empty or dot-only folder names. Reaching the assertion at
// all shows the passes terminate; the assertion shows the 65 bound still holds.
TEST(ShortClipText, DegenerateSeparatorsEnd)
{
    // Empty folder names would make a pass longer; the rule must still end and respect the
    // length limit.
    for (const QString &in : { QString(100, '\\'),
                               "\\..\\" + QString(90, '\\'),
                               QString("a\\\\").repeated(40),
                               QString("\\.\\").repeated(40) }) {
        const QString out = ShortClipText(in);
        EXPECT_LE(out.size(), 65) << in.toStdString();
    }
}

TEST(ClipLineTest, NumbersFromOne)
{
    // The first argument counts from zero and is shown from one; the second is shown as given.
    EXPECT_EQ(ClipLine(0, 2, "/out/a.mp4"), "Current Clip [1/2]: /out/a.mp4");
    EXPECT_EQ(ClipLine(1, 2, "/out/b.mp4"), "Current Clip [2/2]: /out/b.mp4");
}

TEST(Gauges, CurrentAndTotalPercent)
{
    // A total of zero or below gives no percentage, so callers leave the gauges untouched instead
    // of dividing by zero.
    EXPECT_EQ(CurrentPercent(5, 0), std::nullopt) << "no total time: gauges stay";
    EXPECT_EQ(CurrentPercent(5, -1), std::nullopt);
    // Rows are (done, total, expected). Exact halves round to the even neighbour: 1/8 = 12.5 gives
    // 12, while 3/8 = 37.5 gives 38.
    struct
    {
        int64_t done, total;
        int percent;
    } current[] = { { 0, 10, 0 },
                    { 1, 2, 50 },
                    { 1, 8, 12 } /* 12.5: halves to even */,
                    { 3, 8, 38 } /* 37.5 */,
                    { 1, 256, 0 } /* 0.39 */,
                    { 1, 128, 1 } /* 0.78 */,
                    { 10, 10, 100 },
                    { 3333333, 10000000, 33 } };
    for (auto c : current)
        EXPECT_EQ(CurrentPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;

    // Rows are (current task percent p, zero-based task index i, task count n, expected total).
    // Worked example: 25, 0, 4 gives 25/4 = 6.25, rounded to 6.
    struct
    {
        int p, i, n, t;
    } total[] = { { 50, 1, 3, 50 }, // 50/3 + 100/3 = 50
                  { 0, 0, 1, 0 },   { 100, 0, 1, 100 },         { 100, 2, 3, 100 },
                  { 0, 1, 2, 50 },  { 25, 0, 4, 6 } /* 6.25 */, { 50, 0, 4, 12 } /* 12.5 -> 12 */,
                  { 50, 1, 4, 38 } /* 37.5 -> 38 */ };
    for (auto c : total)
        EXPECT_EQ(TotalPercent(c.p, c.i, c.n), c.t) << c.p << " " << c.i << "/" << c.n;
    // The tray picture is the tens digit of the total: 50 maps to picture 5.
    EXPECT_EQ(TrayPicture(TotalPercent(50, 1, 3)), 5);
}

// Several tasks at once: the total is the sum of every task's progress over the task count;
// one task at a time it is exactly the one-task formula.
TEST(Gauges, RunTotalIsTheSumOfTheTasksProgress)
{
    // (p + 100 i) / n rounded to the nearest, halves to the even neighbour, in integers.
    auto exact = [](int p, int i, int n) {
        // Integer-only reference. q/n is the floor, and twice the remainder compared with n
        // decides rounding. For p = 50, i = 0, n = 4: q = 50, whole = 12, twice = 4 == n, and 12
        // is even, so 12 stays.
        const int q = p + 100 * i, whole = q / n, twice = 2 * (q % n);
        return whole + (twice > n || (twice == n && whole % 2 == 1) ? 1 : 0);
    };
    for (int n : { 1, 2, 3, 4, 7 })
        for (int i = 0; i < n; ++i)
            for (int p : { 0, 1, 12, 50, 99, 100 }) {
                // With one task running, RunTotalPercent(ended, sum, n) takes the ended count as i
                // and the single task's progress as the sum. It must then agree with TotalPercent
                // for every row.
                EXPECT_EQ(RunTotalPercent(i, p, n), exact(p, i, n)) << p << " " << i << "/" << n;
                EXPECT_EQ(TotalPercent(p, i, n), exact(p, i, n)) << p << " " << i << "/" << n;
            }
    // Rows are (tasks ended, sum of running tasks' percents, n, expected). For 1, 40, 4: (100 +
    // 40) / 4 = 35. For 3, 0, 8: 300 / 8 = 37.5, and 37 is odd, so the result is 38.
    struct
    {
        int ended, sum, n, t;
    } cases[] = { { 0, 50 + 50, 4, 25 },  // two of four half done
                  { 1, 30 + 10, 4, 35 },  // one ended, two running at 30 and 10
                  { 2, 100 + 100, 4, 100 }, // the last two at their end
                  { 0, 0, 2, 0 },
                  { 3, 0, 8, 38 } /* 37.5 -> 38 */ };
    for (auto c : cases)
        EXPECT_EQ(RunTotalPercent(c.ended, c.sum, c.n), c.t) << c.ended << " " << c.sum << "/" << c.n;
}

TEST(Gauges, CancelButtonRule)
{
    // Zero disables Cancel, 1 to 89 enable it, and from 90 up the button is left as it is.
    EXPECT_EQ(CancelStateFor(0), CancelState::Disable);
    EXPECT_EQ(CancelStateFor(1), CancelState::Enable);
    EXPECT_EQ(CancelStateFor(89), CancelState::Enable);
    EXPECT_EQ(CancelStateFor(90), CancelState::Keep);
    EXPECT_EQ(CancelStateFor(100), CancelState::Keep);
}

TEST(Times, HoursAndRemaining)
{
    // Inputs are microseconds: 90,000,000 is 90 s. Fractions are truncated, so 3,599,999,999 stays
    // at 00:59:59. Hours are not wrapped at 24: 90,061.999999 s shows as 25:01:01.
    EXPECT_EQ(HoursText(0), "00:00:00");
    EXPECT_EQ(HoursText(90'000'000), "00:01:30");
    EXPECT_EQ(HoursText(90'061'999'999), "25:01:01") << "hours keep counting";
    EXPECT_EQ(HoursText(3'599'999'999), "00:59:59");

    // 30 s with the total gauge at 25: 75 / 25 x 30 s = 90 s.
    auto est = RemainingEstimate(100, 25, 30'000'000, std::nullopt);
    EXPECT_EQ(RemainingText(est), "00:01:30");
    // A gauge at 0 gives no estimate, and an absent estimate prints as question marks.
    EXPECT_EQ(RemainingText(RemainingEstimate(100, 0, 5'000'000, std::nullopt)), "??:??:??");
    // The fourth argument is the estimate kept from before. It is ignored while there is no
    // progress.
    EXPECT_EQ(RemainingEstimate(100, 0, 5'000'000, 42), std::nullopt) << "no progress: no estimate";
    // With the gauge at 100 nothing remains to extrapolate, so the previous estimate is passed
    // back unchanged.
    EXPECT_EQ(RemainingEstimate(100, 100, 5'000'000, 7'000'000), 7'000'000)
        << "nothing left keeps the last estimate";
    EXPECT_EQ(RemainingText(RemainingEstimate(100, 100, 1, std::nullopt)), "??:??:??");
    // Negative values print as unknown, the same as an absent estimate.
    EXPECT_EQ(RemainingText(-1), "??:??:??");
    // (100 - 3) / 3 × 1,000,000 = 32,333,333.33, truncated to whole microseconds.
    EXPECT_EQ(RemainingEstimate(100, 3, 1'000'000, std::nullopt), 32'333'333);
}

TEST(Waiting, AnimationCycleAndGaugeCreep)
{
    // The animation runs while the label is empty or still showing the "Converting" dots. Once a
    // percentage is shown it stops.
    EXPECT_TRUE(WaitingAnimationRuns(""));
    EXPECT_TRUE(WaitingAnimationRuns("Converting.."));
    EXPECT_FALSE(WaitingAnimationRuns("0 %"));
    EXPECT_FALSE(WaitingAnimationRuns("57 %"));

    const char *texts[]
        = { "Converting.", "Converting..", "Converting...", "Converting", "Converting." };
    // The number of dots is the counter modulo 4, and the gauge creeps by one. From 99 it wraps to
    // 1 rather than to 0 or 100, so it never reads as empty or done.
    int counter = 1, gauge = 97;
    const int gauges[] = { 98, 99, 1, 2, 3 };
    for (int k = 0; k < 5; ++k) {
        WaitingStep s = NextWaitingStep(counter, gauge);
        EXPECT_EQ(s.text, texts[k]) << k;
        EXPECT_EQ(s.nextGaugeValue, gauges[k]) << k;
        counter = s.nextCounter;
        gauge = s.nextGaugeValue;
    }
}

TEST(Tray, HintAndPicture)
{
    // The parts are joined with "\r". The labels carry no space after the colon, and the percent
    // goes last.
    EXPECT_EQ(TrayHint("Current Clip [1/1]: a.mp4", "00:00:05", "??:??:??", 7),
              "Current Clip [1/1]: a.mp4\rElapsed time:00:00:05\rRemaining time:??:??:??\r"
              "7 % Processed");
    // Pairs are (percent, picture). The picture is the tens digit clamped to 0..10, so 130 gives
    // 10 and -5 gives 0.
    const int pictures[][2] = { { 0, 0 },  { 9, 0 },    { 10, 1 },   { 55, 5 },
                                { 99, 9 }, { 100, 10 }, { 130, 10 }, { -5, 0 } };
    for (auto c : pictures)
        EXPECT_EQ(TrayPicture(c[0]), c[1]) << c[0];
}

TEST(Preview, FittedAndCentred)
{
    // The video is scaled to fit the 278×210 box and centred. For 320×240 the width binds: 278 ×
    // 240 / 320 = 208.5, truncated to 208, leaving y = (210 - 208) / 2 = 1.
    EXPECT_EQ(PreviewRect({ 278, 210 }, { 320, 240 }), QRect(0, 1, 278, 208));
    EXPECT_EQ(PreviewRect({ 278, 210 }, { 176, 144 }), QRect(11, 0, 256, 210))
        << "taller than the box's shape: spans the height, inset left and right";
    // 278 × 1080 / 1920 = 156.375 gives 156, and (210 - 156) / 2 = 27 from the top.
    EXPECT_EQ(PreviewRect({ 278, 210 }, { 1920, 1080 }), QRect(0, 27, 278, 156));
    // A zero width or height cannot be fitted, so no rectangle is given.
    EXPECT_EQ(PreviewRect({ 278, 210 }, { 0, 240 }), std::nullopt);
    EXPECT_EQ(PreviewRect({ 278, 210 }, { 320, 0 }), std::nullopt);
}

class AfterDone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real file is needed because the dispatch only shows the last output when it exists on
        // disk as a file. Otherwise it falls back to the output folder.
        ASSERT_TRUE(dir.isValid());
        existing = dir.filePath("clip.mp4");
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QStringList Run(int index, const QString &last)
    {
        RecordingDesktopActions desktop;
        // The finish callback writes into the same recorder as the desktop actions. This lets the
        // lists below check its order relative to ShowFileInFolder and ExitProgram.
        AfterDoneAction(index, last, "/out", desktop, [&] { desktop.calls << "PressFinish"; });
        return desktop.calls;
    }
    QTemporaryDir dir;
    QString existing;
};

TEST_F(AfterDone, DispatchByIndex)
{
    struct
    {
        // Indices 0 and 6 and -1 do nothing. Index 1 finishes then exits, 2 shows the file, 3 does
        // both in the order finish, show, exit, 4 restarts and 5 powers off.
        int index;
        QStringList calls;
    } cases[] = {
        { 0, {} },
        { 1, { "PressFinish", "ExitProgram" } },
        { 2, { "ShowFileInFolder " + existing } },
        { 3, { "PressFinish", "ShowFileInFolder " + existing, "ExitProgram" } },
        { 4, { "Restart" } },
        { 5, { "PowerOff" } },
        { 6, {} },
        { -1, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.index, existing), c.calls) << c.index;
}

TEST_F(AfterDone, DestinationFallsBackToTheOutputFolder)
{
    // The three fallbacks are an empty path, a file that no longer exists, and a directory. Each
    // one opens "/out", the folder passed to AfterDoneAction.
    EXPECT_EQ(Run(2, ""), QStringList { "OpenFolder /out" }) << "no output yet";
    EXPECT_EQ(Run(2, dir.filePath("gone.mp4")), QStringList { "OpenFolder /out" })
        << "last output deleted since";
    EXPECT_EQ(Run(2, dir.path()), QStringList { "OpenFolder /out" }) << "a folder is not a file";
    EXPECT_EQ(Run(3, ""), QStringList({ "PressFinish", "OpenFolder /out", "ExitProgram" }));
}

} // namespace
