// Intermediate files a killed run left in the "Merge" folder: removed when no other process
// uses the folder, kept while one does; only the names this program gives its parts.
#include "edit/merge_phase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

QStringList Names(const QString &dir)
{
    QStringList n = QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    n.sort();
    return n;
}

TEST(MergeLeftovers, OnlyThePartNamesOfThisProgramCount)
{
    struct Case
    {
        const char *name;
        bool part;
    };
    const Case cases[] = {
        { "Merge_Temp_(new).mp4", true },       { "Merge_Temp_(new_1).avi", true },
        { "Merge_Temp_(new_27)_rv10.rm", true }, { "Merge_Temp_(new).3gp", true },
        { "Merge_Temp_(new)", true },           { "Merge_Temp.mp4", false },
        { "Merge_Temp_(new_0).mp4", false },    { "Merge_Temp_(new_1).mp4.part", false },
        { "my Merge_Temp_(new).mp4", false },   { "Merge_Temp_(new) copy.mp4", false },
        { "holiday.mp4", false },               { "Merge_Temp_(new_x).mp4", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsMergeTempName(QString::fromUtf8(c.name)), c.part) << c.name;
}

TEST(MergeLeftovers, RemovedOnlyWhenNoOtherProcessUsesTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString merge = dir.filePath("Merge");
    ASSERT_TRUE(QDir().mkpath(merge));
    QTemporaryDir elsewhere;
    Touch(elsewhere.filePath("kept.mp4"));
    Touch(merge + "/Merge_Temp_(new).mp4");
    Touch(merge + "/Merge_Temp_(new_3).mkv");
    Touch(merge + "/notes.txt");
    // A link with a part's name is not a part: neither it nor what it leads to goes.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("kept.mp4"), merge + "/Merge_Temp_(new_4).mp4"));
    ASSERT_TRUE(QDir().mkpath(merge + "/Merge_Temp_(new_5).mp4"));

    auto first = std::make_unique<MergeFolderLock>(merge);
    EXPECT_EQ(first->removedLeftovers(), 2);
    EXPECT_EQ(Names(merge), QStringList({ "Merge_Temp_(new_4).mp4", "notes.txt" }));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath("kept.mp4")));
    EXPECT_TRUE(QDir(merge + "/Merge_Temp_(new_5).mp4").exists());

    // While the first user runs, its parts are not leftovers to a second one.
    Touch(merge + "/Merge_Temp_(new).mp4");
    {
        const MergeFolderLock second(merge);
        EXPECT_EQ(second.removedLeftovers(), 0);
        EXPECT_TRUE(QFile::exists(merge + "/Merge_Temp_(new).mp4"));
    }
    // Once it has gone (a crash frees its lock too), the next start clears them.
    first.reset();
    const MergeFolderLock third(merge);
    EXPECT_EQ(third.removedLeftovers(), 1);
    EXPECT_FALSE(QFile::exists(merge + "/Merge_Temp_(new).mp4"));

    // A folder that is missing is made, so that every user takes the lock.
    const MergeFolderLock made(dir.filePath("NewMerge"));
    EXPECT_TRUE(QDir(dir.filePath("NewMerge")).exists());
}

} // namespace

// A join is refused before it starts only when the free space is clearly too small: below half
// of what the group's bit rates promise; nothing is said when the size cannot be told.
TEST(MergeSpace, OnlyClearlyTooLittleFreeSpaceIsSaid)
{
    TTree video;
    video.Width = 320;
    video.Height = 240;
    video.Video_Bitrate = 1000000;
    video.Audio_Bitrate = 128000;
    TTree sound = video;
    sound.Width = sound.Height = 0;
    TTree open = video;
    open.Video_Bitrate = 0; // left to the encoder
    EXPECT_EQ(EstimatedJoinBytes(video, 10000000), 1410000);
    EXPECT_EQ(EstimatedJoinBytes(sound, 10000000), 160000);
    EXPECT_EQ(EstimatedJoinBytes(open, 10000000), 0);
    EXPECT_EQ(EstimatedJoinBytes(video, 0), 0);

    const struct
    {
        qint64 estimate, free;
        bool said;
    } cases[] = {
        { 1410000, 700000, true },   { 1410000, 705000, false }, { 1410000, 100000000, false },
        { 0, 0, false },             { 1410000, -1, false },     { 100000000000, 0, true },
    };
    for (const auto &c : cases) {
        const QString why = SpaceProblem(c.estimate, c.free, "/media/out");
        EXPECT_EQ(!why.isEmpty(), c.said) << c.estimate << " " << c.free;
        if (c.said)
            EXPECT_TRUE(why.contains("/media/out") && why.contains("MB free")) << why.toStdString();
    }
}
