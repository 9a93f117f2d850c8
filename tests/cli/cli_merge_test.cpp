// trelvane-cli --merge: files of different sizes, rates and channels (one without sound)
// converted and joined into one file, as the window's merged items are; checked with ffmpeg's
// tools.
#include "edit/merge_checks.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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

// The effects reach the black frames made for a member without picture too, and a chosen
// aspect reaches the joined file (with "Auto" its pixels are square).
TEST_F(CliMergeTest, EffectsAndAspectReachEveryFrameOfTheJoin)
{
    const QString sound = MakeClip(s_dir->path(), "fx.mp3", "", 1.0, 1, 25, 22050);
    QString o, e;
    ASSERT_EQ(Cli({ "--effect", "brightness=200", "--merge", "Bright", s_a, sound }, &o, &e), 0)
        << e.toStdString();
    const QString bright = out.filePath("Bright_(new).mp4");
    EXPECT_NEAR(mergecheck::StreamEnd(bright, "v:0"), 2.2, 0.05);
    EXPECT_EQ(mergecheck::Blacks(bright).size(), 0u) << "the made-up frames were painted";
    EXPECT_EQ(FirstStream(Probe(bright), "video")["display_aspect_ratio"].toString(), "4:3");

    ASSERT_EQ(Cli({ "--aspect", "16:9", "--merge", "Wide", s_a, s_c }, &o, &e), 0)
        << e.toStdString();
    const QJsonObject v = FirstStream(Probe(out.filePath("Wide_(new).mp4")), "video");
    EXPECT_EQ(v["display_aspect_ratio"].toString(), "16:9");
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

// Ctrl-C during a join: the joined file is finished off with what was joined so far and kept,
// and that is what the messages say; nothing is left in "Merge".
TEST_F(CliMergeTest, InterruptingKeepsWhatWasJoined)
{
    // Five minutes of a tiny picture: made in a moment (one second repeated), far longer to
    // convert than the test needs to signal.
    const QString longer = MakeLongClip(s_dir->path(), "long.mp4", "64x48", 300, 2);
    QProcess p;
    p.start(ProgramDir() + "/trelvane-cli",
            { "--home", home.path(), "-p", "Nokia N95", "-o", out.path(), "--merge", "Stop",
              s_a, longer });
    ASSERT_TRUE(p.waitForStarted());
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("% Stop_(new)") && p.state() == QProcess::Running)
        if (p.waitForReadyRead(30000))
            err += p.readAllStandardError();
    ASSERT_EQ(p.state(), QProcess::Running) << err.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("interrupted, stopping; the part converted so far is kept"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Stop: stopped; the part converted so far is kept in "
                             + out.filePath("Stop_(new).mp4").toUtf8()))
        << err.toStdString();
    EXPECT_FALSE(err.contains("removed")) << err.toStdString();
    EXPECT_EQ(MergeFiles(), QStringList());
    ASSERT_EQ(OutFiles(), QStringList { "Stop_(new).mp4" });
    const double kept = mergecheck::StreamEnd(out.filePath("Stop_(new).mp4"), "v:0");
    EXPECT_GT(kept, 0.0);
    EXPECT_LT(kept, 301.2);
}

// Members whose lengths are no whole number of output frames: the total stays within one
// frame of their sum however many there are, and the sound has no holes at the joints.
TEST_F(CliMergeTest, MembersOfAnyLengthAddUpWithoutGaps)
{
    const QString d = s_dir->path();
    const QString f37 = MakeClip(d, "f37.mp4", "64x48", 37.0 / 30, 2, 30, 44100);
    QString frames;
    fixtures::Run("ffprobe",
                  { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", f37 },
                  &frames);
    ASSERT_EQ(frames.trimmed(), QString("37"));
    const QString mp3 = MakeClip(d, "s101.mp3", "", 1.01, 2, 25, 44100);
    struct Case
    {
        const char *name;
        QStringList files;
        double sum;
    };
    QStringList eight;
    for (int i = 0; i < 8; ++i)
        eight << f37;
    const Case cases[] = {
        { "eight of 37 frames at 30 fps", eight, 8 * 37.0 / 30 },
        { "a 1.01 s MP3 between two", { f37, mp3, f37 }, 2 * 37.0 / 30 + 1.01 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir o8;
        QString o, e;
        QStringList all = { "--home", home.path(), "-p", "MP4 H.264 Video", "-o", o8.path(),
                            "--size", "128x96", "--merge", "Odd" };
        ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", all + c.files, &o, &e, 300000), 0)
            << e.toStdString();
        const QString joined = o8.filePath("Odd_(new).mp4");
        const double frame = 1.0 / 25;
        EXPECT_NEAR(mergecheck::StreamEnd(joined, "v:0"), c.sum, frame + 0.002);
        // The AAC encoder's last frame may add up to 1024 samples once.
        EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), c.sum, frame + 1024.0 / 44100);
        EXPECT_LT(mergecheck::LargestGap(joined, "a:0"), 0.001) << "a hole in the sound";
        EXPECT_EQ(mergecheck::Silences(joined).size(), 0u) << "silence at a joint";
    }
}

// A member whose picture outlasts its sound counts with its picture's length: its sound is
// made up with silence up to there, and the next member starts after it.
TEST_F(CliMergeTest, AMemberLastsAsLongAsItsLongerStream)
{
    const QString d = s_dir->path();
    const QString uneven = d + "/uneven.mp4";
    ASSERT_EQ(fixtures::Run("ffmpeg",
                            { "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                              "testsrc=size=96x64:rate=25:duration=1.4", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=1.0", "-c:v",
                              "mpeg4", "-c:a", "aac", uneven }),
              0);
    const QString two = MakeClip(d, "two.mp4", "96x64", 2.0, 2, 25, 44100);
    for (const char *profile : { "MP4 H.264 Video", "AVI XviD Video" }) {
        for (const QStringList &files : { QStringList { uneven, two }, QStringList { two, uneven } }) {
            SCOPED_TRACE(std::string(profile) + " " + QFileInfo(files[0]).fileName().toStdString());
            QTemporaryDir o2;
            QString o, e;
            QStringList all = { "--home", home.path(), "-p", profile, "-o", o2.path(),
                                "--size", "128x96", "--merge", "Uneven" };
            ASSERT_EQ(fixtures::Run(ProgramDir() + "/trelvane-cli", all + files, &o, &e, 300000),
                      0)
                << e.toStdString();
            const QStringList made = QDir(o2.path()).entryList(QDir::Files);
            ASSERT_EQ(made.size(), 1);
            const QString joined = o2.filePath(made.front());
            const double frame = 1.0 / 25;
            EXPECT_NEAR(mergecheck::StreamEnd(joined, "v:0"), 3.4, frame + 0.002);
            EXPECT_NEAR(mergecheck::StreamEnd(joined, "a:0"), 3.4, frame + 2 * 1152.0 / 44100);
            // The made-up silence is where the member's sound ends, up to its picture's end.
            const double at = files[0] == uneven ? 1.0 : 3.0;
            const mergecheck::Spans silent = mergecheck::Silences(joined);
            ASSERT_EQ(silent.size(), 1u) << made.front().toStdString();
            EXPECT_NEAR(silent[0].first, at, 0.3 + frame); // the detector needs 0.3 s of it
            // Last: the silence runs to the file's end, with the sound encoder's padding that
            // MP3 in AVI cannot state.
            const double end = files[0] == uneven ? frame : frame + 2 * 1152.0 / 44100;
            EXPECT_NEAR(silent[0].second, at + 0.4, end);
        }
    }
}

// Nothing but the output grows while a group is joined: no file per member in "Merge" or next
// to the output.
TEST_F(CliMergeTest, OnlyTheOutputGrowsDuringAJoin)
{
    const QString d = s_dir->path();
    const QString big = MakeClip(d, "w1.mp4", "320x240", 3.0, 2, 25, 44100);
    const QString mute = mergecheck::MakeMuteBlack(d, "w2.mp4", "320x240", 2.0, 30);
    const QString sound = MakeClip(d, "w3.mp3", "", 2.0, 1, 25, 22050);
    const QString merge = home.filePath("Merge");
    // Every file under the folders but the output, with its size.
    auto others = [&](const QString &output) {
        qint64 bytes = 0;
        QStringList names;
        for (const QString &dir : { merge, out.path() }) {
            QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                if (f == output)
                    continue;
                bytes += QFileInfo(f).size();
                names << f;
            }
        }
        return std::make_pair(bytes, names);
    };
    QProcess p;
    p.start(ProgramDir() + "/trelvane-cli",
            { "--home", home.path(), "-p", "MP4 H.264 Video", "-o", out.path(), "--size",
              "640x480", "--merge", "Watched", big, mute, sound });
    ASSERT_TRUE(p.waitForStarted());
    const QString output = out.filePath("Watched_(new).mp4");
    qint64 most = 0;
    QStringList seen;
    int polls = 0;
    while (!p.waitForFinished(10)) {
        const auto [bytes, names] = others(output);
        most = std::max(most, bytes);
        for (const QString &n : names)
            if (!seen.contains(n))
                seen << n;
        ++polls;
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_GT(polls, 3) << "the join was too quick to be watched";
    EXPECT_LE(most, 4096) << seen.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(output).size() > 0);
    EXPECT_NEAR(mergecheck::StreamEnd(output, "v:0"), 7.0, 0.05);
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
    EXPECT_FALSE(o.contains("Merge_Temp")) << o.toStdString();
    EXPECT_TRUE(o.startsWith(out.filePath("X_(new).mp4") + "\nffmpeg ")) << o.toStdString();
    EXPECT_TRUE(o.contains("# not equivalent: the inputs differ")) << o.toStdString();
    EXPECT_TRUE(o.contains("# one pass: the 2 files are decoded one after another"))
        << o.toStdString();
    EXPECT_EQ(OutFiles(), QStringList());
    EXPECT_EQ(MergeFiles(), QStringList());
}

} // namespace
