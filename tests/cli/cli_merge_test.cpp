// trelvane-cli --merge: files of different sizes, rates and channels (one without sound)
// converted and joined into one file, as the window's merged items are; checked with ffmpeg's
// tools.
#include "edit/merge_checks.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class CliMergeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const QString d = s_dir->path();
        s_a = MakeClip(d, "a.mp4", "160x120", 1.2, 2, 25, 44100);
        s_mute = mergecheck::MakeMuteBlack(d, "mute.mp4", "320x240", 1.0, 30);
        s_c = MakeClip(d, "c.mkv", "240x180", 1.4, 1, 15, 48000);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && out.isValid());
        ASSERT_TRUE(QDir().mkpath(home.filePath("Merge")));
    }

    int Cli(const QStringList &args, QString *stdOut, QString *stdErr)
    {
        QStringList all = { "--home", home.path(), "-p", "Nokia N95", "-o", out.path() };
        all += args;
        return fixtures::Run(ProgramDir() + "/trelvane-cli", all, stdOut, stdErr, 240000);
    }
    QStringList OutFiles() const { return QDir(out.path()).entryList(QDir::Files); }
    QStringList MergeFiles() const
    {
        return QDir(home.filePath("Merge")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    QTemporaryDir home, out;
    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_a, s_mute, s_c;
};

TEST_F(CliMergeTest, JoinsTheFilesInOrderWithSoundInStep)
{
    QString o, e;
    ASSERT_EQ(Cli({ "--merge", "Trip", s_a, s_mute, s_c }, &o, &e), 0) << e.toStdString();
    const QString joined = out.filePath("Trip_(new).mp4");
    EXPECT_TRUE(o.contains("done: Trip -> " + joined)) << o.toStdString();
    EXPECT_EQ(OutFiles(), QStringList { "Trip_(new).mp4" });
    EXPECT_EQ(MergeFiles(), QStringList()) << "the intermediate files are gone";

    const QJsonObject probe = Probe(joined);
    EXPECT_EQ(FirstStream(probe, "video")["width"].toInt(), 320);
    EXPECT_EQ(FirstStream(probe, "audio")["channels"].toInt(), 2);
    const double video = mergecheck::StreamEnd(joined, "v:0");
    EXPECT_NEAR(video, 3.6, 0.1);
    EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), video, 0.1);
    const mergecheck::Spans silent = mergecheck::Silences(joined);
    const mergecheck::Spans black = mergecheck::Blacks(joined);
    ASSERT_EQ(silent.size(), 1u);
    ASSERT_EQ(black.size(), 1u);
    EXPECT_NEAR(silent[0].first, 1.2, 0.1);
    EXPECT_NEAR(silent[0].second, 2.2, 0.1);
    EXPECT_NEAR(black[0].first, silent[0].first, 0.08);
    EXPECT_NEAR(black[0].second, silent[0].second, 0.08);

    // A second merge of the same name never overwrites the first.
    ASSERT_EQ(Cli({ "--merge", "Trip", s_c, s_a }, &o, &e), 0) << e.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({ "Trip_(new).mp4", "Trip_(new_1).mp4" }));
    EXPECT_NEAR(mergecheck::StreamEnd(out.filePath("Trip_(new_1).mp4"), "v:0"), 2.6, 0.1);

    // A dot in the name is part of it, not an extension to drop.
    ASSERT_EQ(Cli({ "--merge", "Trip.2009 v2", s_c, s_a }, &o, &e), 0) << e.toStdString();
    EXPECT_TRUE(OutFiles().contains("Trip.2009 v2_(new).mp4")) << OutFiles().join(' ').toStdString();
}

TEST_F(CliMergeTest, BadMergesSayWhyAndLeaveNothing)
{
    const QString missing = s_dir->filePath("missing.avi");
    struct Case
    {
        QStringList args;
        int rc;
        const char *says;
    };
    const Case cases[] = {
        { { "--merge", "X", s_a }, 2, "at least two files" },
        { { "--merge", "X", s_a, missing }, 1, "missing.avi" },
        { { "--merge", "X", "--clip", "0:0:0,0:0:1", s_a, s_c }, 2, "--clip" },
        { { "--merge", "a/b", s_a, s_c }, 2, "without a folder" },
    };
    for (const Case &c : cases) {
        QString o, e;
        EXPECT_EQ(Cli(c.args, &o, &e), c.rc) << c.args.join(' ').toStdString();
        EXPECT_TRUE(e.contains(c.says)) << e.toStdString();
        EXPECT_EQ(OutFiles(), QStringList());
        EXPECT_EQ(MergeFiles(), QStringList());
    }
    // A dry run shows the work and creates nothing.
    QString o, e;
    ASSERT_EQ(Cli({ "--dry-run", "--merge", "X", s_a, s_c }, &o, &e), 0) << e.toStdString();
    EXPECT_TRUE(o.contains("Merge_Temp_(new).mp4")) << o.toStdString();
    EXPECT_TRUE(o.contains(out.filePath("X_(new).mp4"))) << o.toStdString();
    EXPECT_EQ(OutFiles(), QStringList());
    EXPECT_EQ(MergeFiles(), QStringList());
}

} // namespace
