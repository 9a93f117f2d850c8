// Start-up rules: the splash's fade arithmetic with its clicks, the count of start days in a
// real "Setup.ini", the update interval and the centring rule.
#include "app/splashfade.h"
#include "app/startuprules.h"
#include "settings/fileaccess.h"
#include "settings/inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Runs the splash with its timers as the event loop would: Timer1 every tick while on,
// Timer2 once per hold. Records the opacity after every Timer1 tick and counts the holds.
struct SplashRun
{
    std::vector<int> opacities;
    int holds = 0;
    int ticks = 0;
};

SplashRun RunToClose(SplashFade &s, int maxSteps = 1000)
{
    SplashRun r;
    for (int i = 0; i < maxSteps && !s.closed(); ++i) {
        if (s.timer1On()) {
            s.Timer1Tick();
            ++r.ticks;
            r.opacities.push_back(s.opacity());
        } else if (s.timer2On()) {
            ++r.holds;
            s.Timer2Tick();
        }
    }
    return r;
}

} // namespace

TEST(SplashFade, WithoutClicksFadesInHoldsTwiceAndFadesOut)
{
    SplashFade s;
    s.Show();
    EXPECT_TRUE(s.timer1On());
    EXPECT_FALSE(s.timer2On());
    const SplashRun r = RunToClose(s);
    ASSERT_TRUE(s.closed());
    EXPECT_EQ(r.holds, 2); // the first fade-out tick still finds the value above 255

    std::vector<int> expected;
    for (int v = 0; v <= 255; v += 15)
        expected.push_back(v); // 0, 15 ... 255
    expected.push_back(255); // the tick that starts the first hold
    expected.push_back(255); // the tick that starts the second hold
    for (int v = 245; v >= 5; v -= 10)
        expected.push_back(v); // 245, 235 ... 5
    // The last tick shows 5 and then closes as the value passes below 0.
    EXPECT_EQ(r.opacities, expected);
    EXPECT_EQ(r.opacities.back(), 5);
}

TEST(SplashFade, ClickWhileFadingInJumpsToFullAndItsReleaseStartsTheFadeOut)
{
    SplashFade s;
    s.Show();
    for (int i = 0; i < 4; ++i)
        s.Timer1Tick();
    s.Mouse(); // press
    EXPECT_EQ(s.opacity(), 255);
    EXPECT_FALSE(s.timer1On());
    EXPECT_TRUE(s.timer2On());
    s.Mouse(); // release of the same click
    EXPECT_TRUE(s.fadingOut());
    EXPECT_TRUE(s.timer1On());
    const SplashRun r = RunToClose(s);
    EXPECT_EQ(r.holds, 0);
    EXPECT_EQ(r.ticks, 26);
    EXPECT_EQ(r.opacities.front(), 255);
    EXPECT_EQ(r.opacities.back(), 5);
}

TEST(SplashFade, ClickWhileHoldingFadesOutAndClickWhileFadingOutDoesNothing)
{
    SplashFade s;
    s.Show();
    while (!s.timer2On())
        s.Timer1Tick();
    s.Mouse();
    EXPECT_TRUE(s.fadingOut());
    EXPECT_TRUE(s.timer1On());
    EXPECT_FALSE(s.timer2On());
    s.Timer1Tick(); // 270 -> a hold again: the value was still above 255
    s.Timer2Tick();
    s.Timer1Tick();
    const int fade = s.fade();
    s.Mouse();
    EXPECT_EQ(s.fade(), fade);
    EXPECT_TRUE(s.timer1On());
    EXPECT_TRUE(s.fadingOut());
}

TEST(UpdateSchedule, IntervalDays)
{
    EXPECT_EQ(startup::UpdateIntervalDays(0), 1);
    EXPECT_EQ(startup::UpdateIntervalDays(1), 7);
    EXPECT_EQ(startup::UpdateIntervalDays(2), 30);
    EXPECT_EQ(startup::UpdateIntervalDays(-1), 30);
}

TEST(UpdateSchedule, CountsDistinctStartDaysInSetupIni)
{
    const QDate today(2026, 3, 14);
    const struct
    {
        const char *what;
        const char *iniText; // empty: no file
        int interval;
        bool due;
        int countAfter;
        const char *dateAfter;
    } cases[] = {
        { "no file yet", "", 7, false, 1, "2026-03-14" },
        { "no file, every day", "", 1, true, 0, "2026-03-14" },
        { "new day, not yet due",
          "[Setup]\nDate=2026-03-10\nDate_count=3\n",
          7,
          false,
          4,
          "2026-03-14" },
        { "new day reaches the interval",
          "[Setup]\nDate=2026-03-13\nDate_count=6\n",
          7,
          true,
          0,
          "2026-03-14" },
        { "same day is not counted",
          "[Setup]\nDate=2026-03-14\nDate_count=3\n",
          7,
          false,
          3,
          "2026-03-14" },
        { "same day, interval shortened below the count",
          "[Setup]\nDate=2026-03-14\nDate_count=9\n",
          7,
          true,
          0,
          "2026-03-14" },
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Setup.ini");
        if (*c.iniText) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.iniText);
        }
        IniFile ini(path);
        EXPECT_EQ(startup::CountStartDay(ini, today, c.interval), c.due) << c.what;
        EXPECT_EQ(ini.ReadInteger("Setup", "Date_count", -1), c.countAfter) << c.what;
        EXPECT_EQ(ini.ReadString("Setup", "Date"), QString::fromLatin1(c.dateAfter)) << c.what;
    }
}

TEST(Placement, CentredWithTruncatingDivision)
{
    EXPECT_EQ(startup::CenteredTopLeft(QSize(1280, 800), QSize(480, 260)), QPoint(400, 270));
    EXPECT_EQ(startup::CenteredTopLeft(QSize(1281, 801), QSize(481, 261)), QPoint(400, 270));
    // A window larger than the screen goes above and left of it.
    EXPECT_EQ(startup::CenteredTopLeft(QSize(800, 600), QSize(1001, 700)), QPoint(-100, -50));
}

// Names given on the command line: relative ones are taken in the working folder on their
// bytes, so a Latin-1 name (not UTF-8) reaches the file; "." and ".." are resolved by name.
TEST(CommandLine, RelativeNamesBecomeAbsoluteWithTheirBytes)
{
    const QByteArray latin1 = QByteArray("caf") + char(0xe9) + " clip.avi";
    struct Case
    {
        QByteArray argument;
        QByteArray workingDir;
        QByteArray expected;
    };
    const Case cases[] = {
        { latin1, "/home/u/v", "/home/u/v/" + latin1 },
        { "./" + latin1, "/home/u", "/home/u/" + latin1 },
        { "../x/" + latin1, "/home/u", "/home/x/" + latin1 },
        { "/abs//dir/./a.mp4", "/ignored", "/abs/dir/a.mp4" },
        { "a.mp4", "/home/" + latin1, "/home/" + latin1 + "/a.mp4" },
        { "../../..", "/a", "/" },
    };
    for (const Case &c : cases) {
        const QString path = startup::ArgumentPath(c.argument, c.workingDir);
        EXPECT_EQ(FileAccess::PathBytes(path), c.expected) << c.argument.toStdString();
    }

    // And the file is found by that name.
    QTemporaryDir dir;
    const QByteArray real = QFile::encodeName(dir.path()) + "/" + latin1;
    FILE *f = std::fopen(real.constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(FileAccess::Exists(startup::ArgumentPath(latin1, QFile::encodeName(dir.path()))));
}

// A kept window frame is fitted to the screen's available area: shrunk to it (never below the
// smallest size) and moved so that its top left corner, then as much as possible, is inside.
TEST(Placement, KeptFrameFitsTheAvailableScreen)
{
    const QRect screen(0, 0, 1024, 608); // 1280 x 800 at 125 %, less a panel
    const QSize minimum(900, 560);
    struct Case
    {
        const char *what;
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        { "fits: unchanged", QRect(10, 20, 950, 580), QRect(10, 20, 950, 580) },
        { "larger than the screen", QRect(50, 40, 1475, 925), QRect(0, 0, 1024, 608) },
        { "off the right and bottom", QRect(400, 300, 950, 580), QRect(74, 28, 950, 580) },
        { "above and left of it", QRect(-200, -50, 950, 580), QRect(0, 0, 950, 580) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(startup::FitToScreen(c.frame, minimum, screen), c.expected) << c.what;
    // A smallest size larger than the screen wins over the screen; the top left stays inside.
    EXPECT_EQ(startup::FitToScreen(QRect(100, 100, 1200, 700), QSize(1100, 650), screen),
              QRect(0, 0, 1100, 650));
}
