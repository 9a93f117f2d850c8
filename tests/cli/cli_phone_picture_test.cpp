// Phone recordings through trelvane-cli: clips whose display matrix turns the picture (all
// four angles, mirrored too) come out upright with no turn left in the file, also with a crop,
// an effect region, in a merge and through the printed ffmpeg command; HDR clips (PQ, HLG)
// come out tone-mapped to SDR BT.709. Everything is checked on pictures decoded by the ffmpeg
// tool.
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

struct CliResult
{
    int rc = -1;
    QString out, err;
    QString Text() const { return QString("rc=%1\n%2\n%3").arg(rc).arg(out, err); }
    // "done: SOURCE -> OUTPUT" lines: the output of each source.
    QString OutputOf(const QString &source) const
    {
        static const QRegularExpression re(QStringLiteral("^done: (.*) -> (.*)$"),
                                           QRegularExpression::MultilineOption);
        for (auto it = re.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1) == source)
                return m.captured(2);
        }
        return {};
    }
};

// Whether ffprobe finds a display matrix that turns the file's picture.
bool TurnedByMatrix(const QString &file)
{
    const QJsonObject v = FirstStream(Probe(file), "video");
    for (const QJsonValue &sd : v.value("side_data_list").toArray()) {
        const QJsonObject o = sd.toObject();
        if (o.value("side_data_type").toString() == "Display Matrix"
            && o.value("rotation").toDouble() != 0)
            return true;
    }
    return false;
}

class PhonePicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // One clip per turn, made once for the suite.
    static QString Clip(int rotation, bool mirrored)
    {
        const QString name = QString("phone_%1%2.mp4").arg(rotation).arg(mirrored ? "_m" : "");
        const QString path = s_dir->filePath(name);
        return QFile::exists(path) ? path
                                   : MakeOrientedClip(s_dir->path(), name, rotation, mirrored);
    }
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && out.isValid());
        ASSERT_TRUE(QDir().mkpath(home.filePath("Merge")));
    }
    CliResult Cli(const QString &profile, const QStringList &args)
    {
        CliResult r;
        r.rc = fixtures::Run(ProgramDir() + "/trelvane-cli",
                             QStringList { "--home", home.path(), "-o", out.path(), "-p", profile }
                                 + args,
                             &r.out,
                             &r.err,
                             240000);
        return r;
    }

    QTemporaryDir home, out;
    static inline QTemporaryDir *s_dir = nullptr;
};

} // namespace

// Every turn a display matrix can hold, into a Nokia profile's fixed frame: the picture is
// shown as players show the source (ffmpeg's decoding of the source agrees with the table),
// the output holds no turn of its own, and a portrait picture is fitted between side bars.
TEST_F(PhonePicture, EveryTurnComesOutUprightInANokiaProfile)
{
    struct Case
    {
        int rotation;
        bool mirrored;
    };
    const Case cases[] = { { 0, false }, { 90, false }, { 180, false }, { 270, false },
                           { 0, true },  { 90, true },  { 180, true },  { 270, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("rotation %1%2")
                         .arg(c.rotation)
                         .arg(c.mirrored ? " mirrored" : "")
                         .toStdString());
        const QString source = Clip(c.rotation, c.mirrored);
        const QString expected = ExpectedMarkerCorners(c.rotation, c.mirrored);
        ASSERT_EQ(MarkerCorners(source), expected) << "the fixture is shown so by ffmpeg";

        const CliResult r = Cli("Nokia N95", { source });
        ASSERT_EQ(r.rc, 0) << r.Text().toStdString();
        const QString output = r.OutputOf(source);
        int w = 0, h = 0;
        EXPECT_EQ(MarkerCorners(output, 0.5, &w, &h), expected);
        EXPECT_EQ(QSize(w, h), QSize(320, 240));
        EXPECT_FALSE(TurnedByMatrix(output)) << "the picture is turned, the tag is gone";
        // A portrait picture (180x320 shown) fills the frame's height between bars.
        const QByteArray rgb = DecodeFrameRgb24(output, 0.5);
        ASSERT_EQ(rgb.size(), 320 * 240 * 3);
        const uchar *left = reinterpret_cast<const uchar *>(rgb.constData()) + (120 * 320 + 4) * 3;
        const bool bar = left[0] < 40 && left[1] < 40 && left[2] < 40;
        EXPECT_EQ(bar, c.rotation == 90 || c.rotation == 270);
    }
}

// The crop's edges and the effect region are drawn on the upright picture: they are taken in
// its pixels. The clip turned 90 degrees shows red at the top right and green at the bottom
// right of a 180x320 picture.
TEST_F(PhonePicture, CropAndEffectRegionAreInTheShownPicture)
{
    const QString source = Clip(90, false);
    struct Case
    {
        const char *what;
        QStringList args;
        const char *corners;
    };
    const Case cases[] = {
        // The upper 120x200 of the right side: the red square, not the green one.
        { "crop", { "--crop", "60,0,180,200" }, "red TR, green --" },
        // The lower half painted white: the green square is gone, the red one is kept.
        { "effect region",
          { "--effect", "brightness=255", "--effect-region", "0,160,180,320" },
          "red TR, green --" },
        // The whole picture painted: both squares gone.
        { "effect everywhere", { "--effect", "brightness=255" }, "red --, green --" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = Cli("Nokia N95", c.args + QStringList { source });
        ASSERT_EQ(r.rc, 0) << r.Text().toStdString();
        EXPECT_EQ(MarkerCorners(r.OutputOf(source), 0.5), c.corners);
    }
}

// A profile for today's phones (H.264 in MP4): upright, no turn left in the file.
TEST_F(PhonePicture, DeviceProfileComesOutUpright)
{
    const QString source = Clip(270, false);
    const CliResult r = Cli("Android Phone and Tablet 720p", { source });
    ASSERT_EQ(r.rc, 0) << r.Text().toStdString();
    const QString output = r.OutputOf(source);
    EXPECT_EQ(MarkerCorners(output, 0.5), ExpectedMarkerCorners(270, false));
    EXPECT_FALSE(TurnedByMatrix(output));
}

// A merged item whose members are turned differently: each part is upright.
TEST_F(PhonePicture, MergedMembersComeOutUpright)
{
    const QString turned = Clip(90, true), flat = Clip(0, false);
    const CliResult r = Cli("Nokia N95", { "--merge", "Phone", turned, flat });
    ASSERT_EQ(r.rc, 0) << r.Text().toStdString();
    const QString output = out.filePath("Phone_(new).mp4");
    ASSERT_TRUE(QFile::exists(output)) << r.Text().toStdString();
    EXPECT_EQ(MarkerCorners(output, 0.5), ExpectedMarkerCorners(90, true));
    EXPECT_EQ(MarkerCorners(output, 1.5), ExpectedMarkerCorners(0, false));
    EXPECT_FALSE(TurnedByMatrix(output));
}

// The command --dry-run prints turns the picture as the conversion does when ffmpeg runs it,
// crop included, and leaves no turn in its output either.
TEST_F(PhonePicture, DryRunCommandTurnsThePictureTheSameWay)
{
    struct Case
    {
        int rotation;
        bool mirrored;
        QStringList args;
        QString corners;
    };
    const Case cases[] = {
        { 90, true, {}, ExpectedMarkerCorners(90, true) },
        // Shown 180x320 with green at the top left: the upper left 120x200 keeps only green.
        { 270, false, { "--crop", "0,0,120,200" }, "red --, green TL" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("rotation %1").arg(c.rotation).toStdString());
        const QString source = Clip(c.rotation, c.mirrored);
        const CliResult dry = Cli("Nokia N95", c.args + QStringList { "--dry-run", source });
        ASSERT_EQ(dry.rc, 0) << dry.Text().toStdString();
        const QStringList lines = dry.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << dry.Text().toStdString();
        QString err;
        ASSERT_EQ(fixtures::Run("bash", { "-c", lines[1] }, nullptr, &err), 0) << err.toStdString();
        EXPECT_EQ(MarkerCorners(lines[0], 0.5), c.corners);
        EXPECT_FALSE(TurnedByMatrix(lines[0]));

        const CliResult run = Cli("Nokia N95", c.args + QStringList { source });
        ASSERT_EQ(run.rc, 0) << run.Text().toStdString();
        EXPECT_EQ(MarkerCorners(run.OutputOf(source), 0.5), c.corners);
        EXPECT_GT(Ssim(run.OutputOf(source), lines[0]), 0.9)
            << "the engine and the printed command make the same picture";
    }
}

// HDR clips from phones (10-bit HEVC, BT.2020, PQ or HLG) into 8-bit SDR profiles: the picture
// looks like ffmpeg's own tone mapping (zscale + tonemap) of the same clip, far more saturated
// than the grey picture the values give when read as BT.709, and the output says BT.709.
// The HEVC profile writes 8 bits too and maps the same way.
TEST_F(PhonePicture, HdrIsToneMappedToSdr)
{
    struct Case
    {
        const char *transfer;
        const char *profile;
        double overFlat; // how much more saturated than the values read as BT.709, at least
    };
    // PQ read as BT.709 is very grey; HLG is made to look about right on SDR screens, so it
    // gains less.
    const Case cases[] = { { "smpte2084", "Android Phone and Tablet 720p", 2.0 },
                           { "arib-std-b67", "Nokia N95", 1.4 },
                           { "smpte2084", "HEVC MP4 Video (H.265)", 2.0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 into %2").arg(c.transfer, c.profile).toStdString());
        const QString name = QString("hdr_%1.mp4").arg(c.transfer);
        const QString source = QFile::exists(s_dir->filePath(name))
            ? s_dir->filePath(name)
            : MakeHdrClip(s_dir->path(), name, c.transfer);
        QStringList args { source };
        if (!QString(c.profile).startsWith("Nokia")) // HD encoders are slow at their own size
            args = QStringList { "--size", "320x240" } + args;
        const CliResult r = Cli(c.profile, args);
        ASSERT_EQ(r.rc, 0) << r.Text().toStdString();
        const QString output = r.OutputOf(source);

        // ffmpeg's reference and the picture without tone mapping, at the output's size.
        const QString reference = out.filePath(QString("reference_%1.mkv").arg(c.transfer));
        const QString flat = out.filePath(QString("flat_%1.mkv").arg(c.transfer));
        const QString tonemap = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,"
                                "format=yuv420p";
        Ffmpeg({ "-i", source, "-vf", tonemap, "-c:v", "ffv1", reference });
        Ffmpeg({ "-i", source, "-vf", "format=yuv420p", "-c:v", "ffv1", flat });
        const double saturation = MeanSaturation(output);
        const double referenceSaturation = MeanSaturation(reference);
        const double flatSaturation = MeanSaturation(flat);
        ASSERT_GT(referenceSaturation, 0);
        EXPECT_GT(saturation, 0.8 * referenceSaturation);
        EXPECT_GT(saturation, c.overFlat * flatSaturation);
        EXPECT_GT(Ssim(output, reference), 0.9);

        // The printed command maps the same way when ffmpeg runs it.
        const CliResult dry = Cli(c.profile, QStringList { "--dry-run" } + args);
        ASSERT_EQ(dry.rc, 0) << dry.Text().toStdString();
        const QStringList lines = dry.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << dry.Text().toStdString();
        QString err;
        ASSERT_EQ(fixtures::Run("bash", { "-c", lines[1] }, nullptr, &err), 0) << err.toStdString();
        EXPECT_GT(Ssim(lines[0], reference), 0.9);
        EXPECT_GT(MeanSaturation(lines[0]), 0.8 * referenceSaturation);

        const QJsonObject v = FirstStream(Probe(output), "video");
        EXPECT_EQ(v["color_transfer"].toString(), "bt709");
        EXPECT_EQ(v["color_primaries"].toString(), "bt709");
        EXPECT_EQ(v["color_space"].toString(), "bt709");
        EXPECT_EQ(v["pix_fmt"].toString(), "yuv420p");
    }
}
