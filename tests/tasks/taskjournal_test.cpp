// The task-list journal's file: every field of every node survives a write and a read, states
// come back as a restart must show them, and damaged files are recognised and set aside.
#include "tasks/taskjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace taskjournal;

namespace {

// A record with every field away from its default, each with a value of its own.
TTree FullRecord(int seed)
{
    TTree t;
    int n = seed * 100;
    auto next = [&n] { return ++n; };
    t.SourcePath = QStringLiteral("/media/ä ö/clip %1.avi").arg(seed);
    t.NameText = QStringLiteral("clip %1.avi").arg(seed);
    t.TaskId = next();
    t.DurationText = QStringLiteral("00:01:%1").arg(seed);
    t.SizeText = QStringLiteral("%1 MB").arg(seed);
    t.ProfileText = QStringLiteral("Profile %1").arg(seed);
    t.EstimateText = QStringLiteral("%1.25 MB").arg(seed);
    t.StateText = QStringLiteral("Ready");
    t.NameSource = QStringLiteral("/media/clip%1.avi").arg(seed);
    t.Duration = 9000000000123LL + seed; // beyond a double's exact integers
    t.ProfileIndex = next();
    t.HasAudio = true;
    t.HasVideo = true;
    t.SourceWidth = next();
    t.SourceHeight = next();
    t.Variant = QStringLiteral("PS3 ");
    t.Extension = QStringLiteral(".mp4");
    t.Width = next();
    t.Height = next();
    t.AspectRatio = QStringLiteral("16:9");
    t.Video_Bitrate = 5000000000LL + next();
    t.Frame_Rate = 29.97002997;
    t.Sample_Rate = 44100 + next();
    t.Audio_Bitrate = 128000 + next();
    t.Channels = next();
    t.Interpolation = next();
    t.ResizeStyle = next();
    t.Zoom = next();
    t.AudioEncoder = QStringLiteral("libopus");
    t.VideoEncoder = QStringLiteral("libvpx-vp9");
    t.Norm = 2;
    t.Volume = -1;
    t.Formate = next();
    t.EffectOn = true;
    t.EffectWholeFrame = true;
    t.EffectScaleX = 0.1 + seed;
    t.EffectScaleY = 0.2 + seed;
    t.EffectLeft = next();
    t.EffectTop = next();
    t.EffectRight = next();
    t.EffectBottom = next();
    t.EffectBandLeft = next();
    t.EffectBandTop = next();
    t.EffectBandRight = next();
    t.EffectBandBottom = next();
    t.Brightness = -next();
    t.Mosaic = next();
    t.Contrast = next();
    t.Saturation = -next();
    t.Blur = next();
    t.Sharpen = next();
    t.Emboss = next();
    t.Noise = next();
    t.OldFilm = next();
    t.Red = next();
    t.Green = -next();
    t.Blue = next();
    t.Merged = true;
    t.ClipOn = true;
    t.ClipStart = 1000001LL * seed;
    t.ClipEnd = 7000000001LL + seed;
    t.CropOn = true;
    t.CropViewLeft = next();
    t.CropViewRight = next();
    t.CropViewTop = next();
    t.CropViewBottom = next();
    t.CropBandLeft = next();
    t.CropBandRight = next();
    t.CropBandTop = next();
    t.CropBandBottom = next();
    t.CropScaleX = 1.0 / 3 + seed;
    t.CropScaleY = 2.0 / 3 + seed;
    t.CropLeft = next();
    t.CropRight = next();
    t.CropTop = next();
    t.CropBottom = next();
    return t;
}

// Field by field, naming the first field that differs.
void ExpectSameRecord(const TTree &a, const TTree &b)
{
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
    SAME(SourcePath); SAME(NameText); SAME(TaskId); SAME(DurationText); SAME(SizeText);
    SAME(ProfileText); SAME(EstimateText); SAME(StateText); SAME(NameSource); SAME(Duration);
    SAME(ProfileIndex); SAME(HasAudio); SAME(HasVideo); SAME(SourceWidth); SAME(SourceHeight);
    SAME(Variant); SAME(Extension); SAME(Width); SAME(Height); SAME(AspectRatio);
    SAME(Video_Bitrate); SAME(Frame_Rate); SAME(Sample_Rate); SAME(Audio_Bitrate);
    SAME(Channels); SAME(Interpolation); SAME(ResizeStyle); SAME(Zoom); SAME(AudioEncoder);
    SAME(VideoEncoder); SAME(Norm); SAME(Volume); SAME(Formate); SAME(EffectOn);
    SAME(EffectWholeFrame); SAME(EffectScaleX); SAME(EffectScaleY); SAME(EffectLeft);
    SAME(EffectTop); SAME(EffectRight); SAME(EffectBottom); SAME(EffectBandLeft);
    SAME(EffectBandTop); SAME(EffectBandRight); SAME(EffectBandBottom); SAME(Brightness);
    SAME(Mosaic); SAME(Contrast); SAME(Saturation); SAME(Blur); SAME(Sharpen); SAME(Emboss);
    SAME(Noise); SAME(OldFilm); SAME(Red); SAME(Green); SAME(Blue); SAME(Merged); SAME(ClipOn);
    SAME(ClipStart); SAME(ClipEnd); SAME(CropOn); SAME(CropViewLeft); SAME(CropViewRight);
    SAME(CropViewTop); SAME(CropViewBottom); SAME(CropBandLeft); SAME(CropBandRight);
    SAME(CropBandTop); SAME(CropBandBottom); SAME(CropScaleX); SAME(CropScaleY);
    SAME(CropLeft); SAME(CropRight); SAME(CropTop); SAME(CropBottom);
#undef SAME
}

void ExpectSameEntries(const std::vector<Entry> &a, const std::vector<Entry> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].rec.NameText.toStdString());
        ExpectSameRecord(a[i].rec, b[i].rec);
        EXPECT_EQ(a[i].hasCheckBox, b[i].hasCheckBox);
        EXPECT_EQ(a[i].checked, b[i].checked);
        EXPECT_EQ(a[i].partialOutput, b[i].partialOutput);
        ExpectSameEntries(a[i].children, b[i].children);
    }
}

// A list as the program builds it: a task with clip, crop and effect nodes (each with a detail
// line), an unchecked task that was converting, and a merged group with two members.
TaskNode &BuildList(TaskNode &root)
{
    auto add = [](TaskNode &parent, TTree rec, bool box, bool checked) -> TaskNode & {
        return *parent.appendChild(std::make_unique<TaskNode>(std::move(rec), box, checked));
    };
    TaskNode &edited = add(root, FullRecord(1), true, true);
    for (const char *name : { "Clip", "Crop", "Effect" }) {
        TTree edit;
        edit.NameText = QLatin1String(name);
        TaskNode &node = add(edited, edit, true, true);
        TTree line;
        line.NameText = QStringLiteral("%1 detail").arg(QLatin1String(name));
        add(node, line, false, false);
    }
    TTree converting = FullRecord(2);
    converting.StateText = QStringLiteral("Converting");
    converting.Merged = false;
    add(root, converting, true, false);
    TTree group = FullRecord(3);
    group.SourcePath = QStringLiteral("Merged Item 1");
    TaskNode &g = add(root, group, true, true);
    add(g, FullRecord(4), false, false);
    add(g, FullRecord(5), false, false);
    return root;
}

} // namespace

TEST(TaskJournal, EveryFieldOfEveryNodeSurvivesWriteAndRead)
{
    TaskNode root;
    BuildList(root);
    const qint32 convertingId = root.child(1)->rec.TaskId;
    const Journal written = Capture(root, false, 83, [convertingId](qint32 id) {
        return id == convertingId ? QStringLiteral("/out/clip 2_(new).mp4") : QString();
    });
    ASSERT_EQ(written.tasks.size(), 3u);
    EXPECT_EQ(written.tasks[1].partialOutput, QStringLiteral("/out/clip 2_(new).mp4"));
    EXPECT_TRUE(written.tasks[0].partialOutput.isEmpty()) << "only a converting task has one";

    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(kFileName));
    ASSERT_TRUE(Write(path, Serialize(written)));
    Journal read;
    QString error;
    ASSERT_EQ(Read(path, read, &error), ReadResult::Read) << error.toStdString();
    EXPECT_FALSE(read.endedNormally);
    EXPECT_EQ(read.builtInCount, 83);
    ExpectSameEntries(written.tasks, read.tasks);
    // Nothing is left beside the journal by the atomic write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { kFileName });
}

TEST(TaskJournal, RestoreMakesAnInterruptedTaskNotDone)
{
    const struct
    {
        const char *before;
        const char *after;
    } cases[] = { { "Converting", "Ready" }, { "Waiting", "Ready" }, { "Done", "Done" },
                  { "Ready", "Ready" },      { "---", "---" } };
    for (const auto &c : cases) {
        TTree t;
        t.StateText = QLatin1String(c.before);
        PrepareForRestore(t);
        EXPECT_EQ(t.StateText, QLatin1String(c.after)) << c.before;
    }
}

TEST(TaskJournal, OfferedAfterACrashOrWhenAskedFor)
{
    Journal withTasks;
    withTasks.tasks.resize(1);
    const struct
    {
        bool endedNormally, always, hasTasks, offered;
    } cases[] = {
        { false, false, true, true },   // a crash or a kill
        { true, false, true, false },   // the documented start: an empty list
        { true, true, true, true },     // the preference
        { false, true, false, false },  // nothing to bring back
        { false, false, false, false },
    };
    for (const auto &c : cases) {
        Journal j = c.hasTasks ? withTasks : Journal {};
        j.endedNormally = c.endedNormally;
        EXPECT_EQ(ShouldOffer(j, c.always), c.offered)
            << c.endedNormally << c.always << c.hasTasks;
    }
}

TEST(TaskJournal, DamagedJournalsAreSetAsideNotTrusted)
{
    TaskNode root;
    BuildList(root);
    const QByteArray good = Serialize(Capture(root, false, 71));
    QByteArray wrongType = good;
    wrongType.replace("\"ClipOn\": true", "\"ClipOn\": \"yes\"");
    ASSERT_NE(wrongType, good);
    QByteArray notAList = good;
    notAList.replace("\"tasks\": [", "\"tasks\": {\"x\": [");
    notAList.replace("\n    ]\n}", "\n    ]}\n}");
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        { "empty", {} },
        { "cut off mid-write", good.left(good.size() / 2) },
        { "garbage", QByteArray("\x00\xff\xfe garbage \x01", 14) },
        { "another program's JSON", "{\"tasks\": []}" },
        { "a field of the wrong kind", wrongType },
        { "tasks not a list", notAList },
        { "a task not an object", "{\"journal\": 1, \"tasks\": [42]}" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(kFileName));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.data);
        f.close();
        Journal j;
        QString why;
        EXPECT_EQ(Read(path, j, &why), ReadResult::Damaged);
        EXPECT_FALSE(why.isEmpty());
        const QString aside = SetAside(path);
        EXPECT_EQ(aside, path + QStringLiteral(".damaged"));
        EXPECT_FALSE(QFileInfo::exists(path));
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.data) << "the damaged file is kept as it was";
    }
    // A folder in the journal's place, and a second damaged journal beside the first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(kFileName));
    ASSERT_TRUE(QDir().mkpath(path));
    Journal j;
    QString why;
    EXPECT_EQ(Read(path, j, &why), ReadResult::Damaged);
    EXPECT_EQ(SetAside(path), path + QStringLiteral(".damaged"));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write("{");
    again.close();
    EXPECT_EQ(SetAside(path), path + QStringLiteral(".damaged-1"));
    EXPECT_EQ(Read(path, j, &why), ReadResult::Missing);
}
