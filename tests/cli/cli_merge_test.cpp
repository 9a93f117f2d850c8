// trelvane-cli --merge: files of different sizes, rates and channels (one without sound)
// converted and joined into one file, as the window's merged items are; checked with ffmpeg's
// tools.
#include "edit/merge_checks.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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

// Every member brings its own encoder delay and last-frame padding: none of it may add up.
// Eight members of 1 s, every other one without sound: each joint is where the sum of the
// members before it puts it, within one frame, after as many as seven joints.
TEST_F(CliMergeTest, EightMembersNeitherDriftNorGrow)
{
    const QString d = s_dir->path();
    const QString tone = MakeClip(d, "tone8.mp4", "64x48", 1.0, 2, 25, 44100);
    const QString mute = MakeClip(d, "mute8.mp4", "64x48", 1.0, 0, 25);
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << tone << mute;
    for (const char *profile : { "AVI XviD Video", "MP4 H.264 Video" }) {
        QTemporaryDir o8;
        QString o, e;
        QStringList all = { "--home", home.path(), "-p", profile, "-o", o8.path(),
                            "--size", "128x96", "--merge", "Eight" };
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", all + files, &o, &e, 300000), 0)
            << e.toStdString();
        const QStringList made = QDir(o8.path()).entryList(QDir::Files);
        ASSERT_EQ(made.size(), 1) << profile;
        const QString joined = o8.filePath(made.front());
        const double frame = 1.0 / 25;
        // The sound encoder's own delay and its last frame's padding (MP3 in AVI cannot state
        // them) come once, not once per member.
        const double padding = 1152.0 * 2 / 44100;
        EXPECT_NEAR(mergecheck::StreamEnd(joined, "v:0"), 8.0, frame) << profile;
        EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), 8.0, padding) << profile;
        EXPECT_NEAR(DurationSeconds(Probe(joined)), 8.0, padding) << profile;
        const mergecheck::Spans silent = mergecheck::Silences(joined);
        ASSERT_GE(silent.size(), 3u) << profile;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(silent[i].first, 1.0 + 2.0 * i, frame) << profile << " joint " << i;
            EXPECT_NEAR(silent[i].second, 2.0 + 2.0 * i, frame) << profile << " joint " << i;
        }
    }
}

// The members of a merged group get the effects like any other file.
TEST_F(CliMergeTest, EffectsArePaintedIntoEveryMember)
{
    QString o, e;
    ASSERT_EQ(Cli({ "--effect", "brightness=-255", "--merge", "Dark", s_a, s_c }, &o, &e), 0)
        << e.toStdString();
    const QString joined = out.filePath("Dark_(new).mp4");
    const mergecheck::Spans black = mergecheck::Blacks(joined);
    ASSERT_EQ(black.size(), 1u) << "the whole file is dark";
    EXPECT_NEAR(black[0].first, 0.0, 0.05);
    EXPECT_NEAR(black[0].second, mergecheck::StreamEnd(joined, "v:0"), 0.1);
}

// A member that cannot be converted is named with its group and the reason.
TEST_F(CliMergeTest, AMemberThatCannotBeConvertedIsNamed)
{
    // A sound-only profile does not take a file of picture alone: its silence stands in.
    QString o, e;
    QStringList all = { "--home", home.path(), "-p", "MP3 Audio", "-o", out.path(),
                        "--merge", "Quiet", s_mute, s_c };
    ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", all, &o, &e, 240000), 0)
        << e.toStdString();
    const QString joined = out.filePath("Quiet_(new).mp3");
    EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), 2.4, 0.06);
    const mergecheck::Spans silent = mergecheck::Silences(joined);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_NEAR(silent[0].first, 0.0, 0.06);
    EXPECT_NEAR(silent[0].second, 1.0, 0.06);

    // An unreadable member: the group, the member and why.
    const QString broken = s_dir->filePath("broken.mp4");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_EQ(Cli({ "--merge", "Bad", s_a, broken }, &o, &e), 1);
    EXPECT_TRUE(e.contains("broken.mp4")) << e.toStdString();
    EXPECT_EQ(MergeFiles(), QStringList());
}

// Parts that a killed run left in "Merge" are removed at the start of the next run, a merge
// or a plain conversion; other files stay.
TEST_F(CliMergeTest, LeftoversOfAKilledRunAreRemoved)
{
    const QString merge = home.filePath("Merge");
    const QStringList leftovers = { "Merge_Temp_(new).mp4", "Merge_Temp_(new_12).mkv",
                                    "Merge_Temp_(new_1)_rv10.rm" };
    const QStringList others = { "Merge_Temp.mp4", "holiday.mp4", "Merge_Temp_(new)x.mp4 copy" };
    const QStringList runs[] = { { "--merge", "Again", s_a, s_c }, { s_a } };
    for (const QStringList &run : runs) {
        SCOPED_TRACE(run.join(' ').toStdString());
        for (const QString &n : leftovers + others) {
            QFile f(merge + "/" + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QString o, e;
        ASSERT_EQ(Cli(run, &o, &e), 0) << e.toStdString();
        QStringList left = MergeFiles();
        left.sort();
        QStringList want = others;
        want.sort();
        EXPECT_EQ(left, want);
    }
}

// Ctrl-C while the members convert: nothing is merged and the parts go, and that is what the
// messages say (not that a part is kept).
TEST_F(CliMergeTest, InterruptingSaysThatThePartsAreRemoved)
{
    // Five minutes of a tiny picture: made in a moment, far longer to convert than the test
    // needs to signal.
    const QString longer = MakeClip(s_dir->path(), "long.mp4", "64x48", 300.0, 2);
    QProcess p;
    p.start(ProgramDir() + "/trelvane-cli",
            { "--home", home.path(), "-p", "Nokia N95", "-o", out.path(), "--merge", "Stop",
              s_a, longer });
    ASSERT_TRUE(p.waitForStarted());
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("% Merge_Temp_(new_1)") && p.state() == QProcess::Running)
        if (p.waitForReadyRead(30000))
            err += p.readAllStandardError();
    ASSERT_EQ(p.state(), QProcess::Running) << err.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("nothing will be merged and the intermediate files are removed"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("long.mp4: stopped")) << err.toStdString();
    EXPECT_FALSE(err.contains("is kept in")) << err.toStdString();
    EXPECT_EQ(MergeFiles(), QStringList());
    EXPECT_EQ(OutFiles(), QStringList());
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
