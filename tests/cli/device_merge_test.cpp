// A merge into a profile for today's devices, as a person joins phone clips for a tablet:
// members of different picture shapes, frame rates, sample rates and channels joined by
// trelvane-cli into the profile's H.264 file, checked with ffprobe and the ffmpeg tool's
// decoded pictures: the profile's own values, every member's length, sound in step, and each
// member's picture fitted into the 16:9 frame (bars for the 4:3 one, none for the 16:9 one).
#include "edit/merge_checks.h"
#include "support/media_fixtures.h"

#include "profiles/catalogue.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

double Rate(const QString &fraction)
{
    const QStringList p = fraction.split('/');
    return p.size() == 2 && p[1].toDouble() != 0 ? p[0].toDouble() / p[1].toDouble()
                                                 : fraction.toDouble();
}

// The black columns at the left and right of a decoded picture (RGB24), judged on its middle
// third of rows.
std::pair<int, int> SideBars(const QByteArray &rgb, int width, int height)
{
    const auto *px = reinterpret_cast<const uint8_t *>(rgb.constData());
    auto black = [&](int x) {
        double sum = 0;
        for (int y = height / 3; y < 2 * height / 3; ++y) {
            const uint8_t *p = px + (qsizetype(y) * width + x) * 3;
            sum += p[0] + p[1] + p[2];
        }
        return sum / (3.0 * (2 * height / 3 - height / 3)) < 20.0;
    };
    int left = 0, right = 0;
    while (left < width && black(left))
        ++left;
    while (right < width && black(width - 1 - right))
        ++right;
    return { left, right };
}

} // namespace

TEST(DeviceMerge, MembersJoinIntoTheDeviceProfile)
{
    const char *const profileName = "Android Phone and Tablet 720p";
    Catalogue cat;
    QString error;
    ASSERT_TRUE(
        LoadProgramCatalogue(ProgramDir() + "/format.dat", "/nonexistent/User.ini", cat, &error))
        << error.toStdString();
    const TFormat *profile = nullptr;
    for (int i = 0; i < cat.builtInCount; ++i)
        if (cat.profiles[i].Name == QLatin1String(profileName))
            profile = &cat.profiles[i];
    ASSERT_TRUE(profile) << "the profile is in the catalogue";

    QTemporaryDir dir, home, out;
    ASSERT_TRUE(dir.isValid() && home.isValid() && out.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath("Merge")));
    // A 4:3 phone clip and a 16:9 one, with different rates and channels.
    const QString phone = MakeClip(dir.path(), "phone.mp4", "320x240", 1.0, 2, 25, 44100);
    const QString wide = MakeClip(dir.path(), "wide.mkv", "640x360", 1.2, 1, 30, 48000);

    // At the smallest size the profile lists (854x480, 16:9 as well): the same road as at
    // 1280x720, in a fraction of the time.
    QString o, e;
    ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli",
                            { "--home", home.path(), "-p", profileName, "-o", out.path(),
                              "--size", "854x480", "--merge", "Tablet", phone, wide },
                            &o, &e, 300000),
              0)
        << o.toStdString() << e.toStdString();
    const QString joined = out.filePath("Tablet_(new).mp4");
    ASSERT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList { "Tablet_(new).mp4" });
    EXPECT_EQ(QDir(home.filePath("Merge")).entryList(QDir::Files), QStringList())
        << "the intermediate files are gone";

    // The profile's own values, not the members'.
    const QJsonObject probe = Probe(joined);
    const QJsonObject v = FirstStream(probe, "video");
    const QJsonObject a = FirstStream(probe, "audio");
    EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains("mp4"));
    EXPECT_EQ(v["codec_name"].toString(), "h264");
    EXPECT_TRUE(profile->SizeList.contains("854*480")) << profile->SizeList.toStdString();
    EXPECT_EQ(v["width"].toInt(), 854);
    EXPECT_EQ(v["height"].toInt(), 480);
    EXPECT_NEAR(Rate(v["r_frame_rate"].toString()), profile->Frame_Rate, 0.01);
    EXPECT_EQ(a["codec_name"].toString(), "aac");
    EXPECT_EQ(a["sample_rate"].toString().toInt(), profile->Sample_Rate);
    EXPECT_EQ(a["channels"].toInt(), profile->Channels);

    // Both members whole, the sound in step with the picture to the end.
    const double video = mergecheck::StreamEnd(joined, "v:0");
    EXPECT_NEAR(video, 2.2, 1.5 / profile->Frame_Rate);
    EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), video, 0.1);
    QString count, countErr;
    ASSERT_EQ(fixtures::Run("ffprobe",
                            { "-v", "error", "-count_frames", "-select_streams", "v:0",
                              "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", joined },
                            &count, &countErr),
              0)
        << countErr.toStdString();
    EXPECT_NEAR(count.trimmed().toInt(), 2.2 * profile->Frame_Rate, 1.0);
    EXPECT_TRUE(mergecheck::Silences(joined).empty()) << "the tone goes on across the joint";

    // Each member's picture as the frame's shape asks: the 4:3 one between bars of
    // (854 - 640) / 2, the 16:9 one edge to edge.
    int width = 0, height = 0;
    const QByteArray first = DecodeFrameRgb24(joined, 0.5, &width, &height);
    ASSERT_FALSE(first.isEmpty());
    const auto [left, right] = SideBars(first, width, height);
    const int bar = (width - height * 4 / 3) / 2;
    EXPECT_NEAR(left, bar, 3);
    EXPECT_NEAR(right, bar, 3);
    const QByteArray second = DecodeFrameRgb24(joined, 1.7, &width, &height);
    ASSERT_FALSE(second.isEmpty());
    const auto [left2, right2] = SideBars(second, width, height);
    EXPECT_LE(left2, 1);
    EXPECT_LE(right2, 1);
}
