// trelvane-cli --effect and --effect-region: refused values, and effects that reach the output
// (decoded by the ffmpeg tool).
#include "support/effects_reference.h"
#include "support/media_fixtures.h"

#include "edit/effectrules.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace fixtures;

namespace {

struct CliResult
{
    int rc = -1;
    QString out, err;
};

CliResult Cli(const QStringList &args)
{
    CliResult r;
    r.rc = Run(ProgramDir() + "/trelvane-cli", args, &r.out, &r.err, 240000);
    return r;
}

// The colour at (x, y) of a file's picture at 0.5 s, decoded by the ffmpeg tool.
std::array<int, 3> PixelAt(const QString &file, int x, int y)
{
    // The filter crops the 4x4 block whose top-left corner is (x, y) and scales it to one pixel,
    // so a good decode yields exactly three rgb24 bytes, the block's average colour.
    QProcess p;
    p.start("ffmpeg",
            { "-nostdin", "-loglevel", "error", "-ss", "0.5", "-i", file, "-frames:v", "1", "-vf",
              QString("crop=4:4:%1:%2,scale=1:1").arg(x).arg(y), "-f", "rawvideo", "-pix_fmt",
              "rgb24", "-" });
    p.waitForFinished(60000);
    const QByteArray rgb = p.readAllStandardOutput();
    // Any other size, such as a failed or empty decode, gives -1 in every channel, which no real
    // colour has; SaturationGivesTheRulesColour checks source[0] against this.
    if (rgb.size() != 3)
        return { -1, -1, -1 };
    // The uchar casts keep bytes above 127 from turning negative through a signed char: 0xC0 stays
    // 192 instead of -64.
    return { uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2]) };
}

// Each test gets a fresh temporary folder holding "out", "home" and a one-second 320x240 grey
// clip, all removed with m_dir when the fixture ends.
class CliEffect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("out");
        QDir(m_dir.path()).mkpath("home");
        // A mid-grey picture, so that darker and lighter both show.
        Ffmpeg({ "-f", "lavfi", "-i", "color=c=0x808080:s=320x240:r=25:d=1", "-pix_fmt",
                 "yuv420p", m_dir.filePath("grey.mp4") });
    }
    // These are the arguments every run shares; they keep the program's home and its outputs
    // inside m_dir, so "out" holds only what the run under test wrote.
    QStringList Base() const
    {
        return { "--home", m_dir.filePath("home"), "-o", m_dir.filePath("out"), "-p", "0" };
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(EffectOptions, ValuesOutsideTheirRangeAreRefusedByName)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *messagePart;
    };
    // The first two rows accept each range's ends and names written with spaces, capitals and
    // spaces around commas; a refused row's message names the effect as displayed ("Old Film")
    // even when it is typed as "oldfilm".
    const Case cases[] = {
        { "blur=10,noise=255,oldfilm=30,red=-255", true, "" },
        { "Old Film=1, mosaic=30 ,contrast=-255", true, "" },
        { "blur=11", false, "Blur takes a whole number from 0 to 10" },
        { "mosaic=-1", false, "Mosaic takes a whole number from 0 to 30" },
        { "oldfilm=31", false, "Old Film takes a whole number from 0 to 30" },
        { "brightness=256", false, "Brightness takes a whole number from -255 to 255" },
        { "noise=2.5", false, "Noise takes a whole number from 0 to 255" },
        { "sepia=3", false, "no effect named \"sepia\"" },
        { "blur", false, "is not NAME=VALUE" },
        { "", false, "is not NAME=VALUE" },
    };
    for (const Case &c : cases) {
        effects::EffectValues v;
        QString error;
        EXPECT_EQ(effectrules::ParseEffectList(c.text, v, &error), c.ok) << c.text;
        EXPECT_TRUE(error.contains(c.messagePart)) << c.text << ": " << error.toStdString();
    }
    // "old-film" also reaches OldFilm, and an effect the text does not name, such as Brightness,
    // stays 0.
    effects::EffectValues v;
    QString error;
    ASSERT_TRUE(effectrules::ParseEffectList("old-film=12,blue=-3", v, &error));
    EXPECT_EQ(v.OldFilm, 12);
    EXPECT_EQ(v.Blue, -3);
    EXPECT_EQ(v.Brightness, 0);

    effects::Rect r;
    // A region is left,top,right,bottom. Each bad one is refused: an empty width (left 10, right
    // 10), bottom 4 above top 5, three numbers, letters, or a negative left.
    EXPECT_TRUE(effectrules::ParseRegion("0,0,10,20", r, &error));
    EXPECT_EQ(r.right, 10);
    for (const char *bad : { "10,0,10,20", "0,5,10,4", "0,0,10", "a,b,c,d", "-1,0,10,10" })
        EXPECT_FALSE(effectrules::ParseRegion(bad, r, &error)) << bad;

    // The task: whole frame without a region; a region must fit the picture.
    TTree t;
    // SetTaskEffects needs a picture and its size; with no region the effect covers the whole
    // frame, so EffectRight becomes the width, 320.
    t.HasVideo = true;
    t.SourceWidth = 320;
    t.SourceHeight = 240;
    ASSERT_TRUE(effectrules::SetTaskEffects(t, v, nullptr, &error));
    EXPECT_TRUE(t.EffectOn);
    EXPECT_TRUE(t.EffectWholeFrame);
    EXPECT_EQ(t.EffectRight, 320);
    EXPECT_EQ(t.OldFilm, 12);
    effects::Rect part { 0, 0, 100, 240 };
    ASSERT_TRUE(effectrules::SetTaskEffects(t, v, &part, &error));
    EXPECT_FALSE(t.EffectWholeFrame);
    // A right edge of 321 passes the 320-pixel width by one pixel, so it is refused, and the
    // message names the picture's size.
    effects::Rect tooBig { 0, 0, 321, 240 };
    EXPECT_FALSE(effectrules::SetTaskEffects(t, v, &tooBig, &error));
    EXPECT_TRUE(error.contains("320x240")) << error.toStdString();
    // With no picture, effects are refused even without a region.
    t.HasVideo = false;
    EXPECT_FALSE(effectrules::SetTaskEffects(t, v, nullptr, &error));
}

TEST_F(CliEffect, RefusesBadValuesAndCreatesNothing)
{
    // These are refused before any file is read, so the exit code is 2: an out-of-range value, an
    // unknown name, a region with no effect, and a region of zero width.
    for (const QStringList &extra :
         { QStringList { "--effect", "blur=11" }, QStringList { "--effect", "sepia=1" },
           QStringList { "--effect-region", "0,0,10,10" },
           QStringList { "--effect", "blur=1", "--effect-region", "0,0,0,10" } }) {
        const CliResult r = Cli(Base() + extra + QStringList { m_dir.filePath("grey.mp4") });
        EXPECT_EQ(r.rc, 2) << extra.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("effect")) << r.err.toStdString();
    }
    // A region outside the picture fails that file.
    const CliResult r = Cli(Base()
                            + QStringList { "--effect", "blur=1", "--effect-region", "0,0,400,10",
                                            m_dir.filePath("grey.mp4") });
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("does not fit the 320x240 picture")) << r.err.toStdString();
    EXPECT_TRUE(QDir(m_dir.filePath("out")).entryList(QDir::Files).isEmpty());
}

TEST_F(CliEffect, EffectsReachTheOutputInsideTheRegionOnly)
{
    // brightness=-255 is applied to the left half only, columns 0 to 160 of 320.
    const CliResult r = Cli(Base()
                            + QStringList { "--effect", "brightness=-255", "--effect-region",
                                            "0,0,160,240", m_dir.filePath("grey.mp4") });
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QStringList outputs = QDir(m_dir.filePath("out")).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    const QString out = m_dir.filePath("out/" + outputs.front());
    const QJsonObject video = FirstStream(Probe(out), "video");
    EXPECT_GT(video.value("width").toInt(), 0);
    // The profile may scale the picture: look well inside each half.
    const int w = video.value("width").toInt(), h = video.value("height").toInt();
    // Quarter points sit in the middle of each half, away from the seam that scaling and coding
    // smear. The left must be near black; the right must stay near the source's 0x80 grey, between
    // 100 and 160.
    const auto left = PixelAt(out, w / 4, h / 2), right = PixelAt(out, w * 3 / 4, h / 2);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(left[size_t(c)], 30) << "left half, channel " << c;
        EXPECT_GT(right[size_t(c)], 100) << "right half, channel " << c;
        EXPECT_LT(right[size_t(c)], 160) << "right half, channel " << c;
    }
}

// Saturation through the whole program: an orange picture desaturated and saturated; the
// output's colour is the rules' result (written out in tests/support/effects_reference.h) on the
// source's decoded colour, up to the error of lossy coding.
TEST_F(CliEffect, SaturationGivesTheRulesColour)
{
    const QString orange = m_dir.filePath("orange.mp4");
    // yuv444p at -qp 0 keeps the colour unsubsampled and uncompressed, but the RGB-to-YUV round
    // trip still rounds it, so the decoded source colour is read back below instead of assuming
    // 0xC04020.
    Ffmpeg({ "-f", "lavfi", "-i", "color=c=0xC04020:s=320x240:r=25:d=1", "-pix_fmt", "yuv444p",
             "-c:v", "libx264", "-qp", "0", orange });
    const auto source = PixelAt(orange, 160, 120);
    ASSERT_GE(source[0], 0);
    for (const int amount : { -128, 200 }) {
        SCOPED_TRACE(amount);
        // There is one output folder per amount, sat128 and sat456, so each run's single output is
        // easy to find.
        const QString out = m_dir.filePath(QStringLiteral("sat%1").arg(amount + 256));
        ASSERT_TRUE(QDir().mkpath(out));
        const CliResult r = Cli({ "--home", m_dir.filePath("home"), "-o", out, "-p", "0",
                                  "--effect", QStringLiteral("saturation=%1").arg(amount), orange });
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        const QStringList outputs = QDir(out).entryList(QDir::Files);
        ASSERT_EQ(outputs.size(), 1);
        const QString file = out + '/' + outputs.front();
        const QJsonObject video = FirstStream(Probe(file), "video");
        const auto got = PixelAt(file, video.value("width").toInt() / 2,
                                 video.value("height").toInt() / 2);
        // A 1x1 bitmap of the source colour is fed to the reference rules.
        trelvane::Bitmap one;
        one.resize(1, 1);
        for (int c = 0; c < 3; ++c)
            one.row(0)[c] = uint8_t(source[size_t(c)]);
        reference::Ref expected(one);
        // The reference takes the amount offset by 256: -128 becomes 128 and 200 becomes 456.
        expected.saturation(amount + 256);
        // A tolerance of 12 per channel allows for the lossy coding of the output.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], expected.get(0, 0, c), 12)
                << "channel " << c << " of " << source[0] << "," << source[1] << "," << source[2];
    }
}
