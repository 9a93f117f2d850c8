// The task-list journal's file: every field of every node survives a write and a read, states
// come back as a restart must show them, and damaged files are recognised and set aside.
#include "tasks/taskjournal.h"
#include "tasks/ttree_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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
    t.RunWarning = QStringLiteral("%1 damaged frames skipped").arg(seed);
    t.Duration = 9000000000123LL + seed; // beyond a double's exact integers
    t.ProfileIndex = next();
    t.HasAudio = true;
    t.HasVideo = true;
    t.SourceWidth = next();
    t.SourceHeight = next();
    t.SourceSampleRate = next();
    t.SourceChannels = next();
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

// Every field of a record as text, by name, from the record's own field list.
std::vector<std::pair<std::string, QString>> FieldTexts(const TTree &t)
{
    std::vector<std::pair<std::string, QString>> out;
    VisitTTreeFields(t, [&out](const char *name, const auto &v) {
        using T = std::decay_t<decltype(v)>;
        QString text;
        if constexpr (std::is_same_v<T, QString>)
            text = QLatin1Char('"') + v + QLatin1Char('"');
        else if constexpr (std::is_same_v<T, double>)
            text = QString::number(v, 'g', 17);
        else
            text = QString::number(v);
        out.emplace_back(name, text);
    });
    return out;
}

// Field by field, naming each field that differs.
void ExpectSameRecord(const TTree &a, const TTree &b)
{
    const auto x = FieldTexts(a), y = FieldTexts(b);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i].second, y[i].second) << x[i].first;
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

// The record's field list names every member: laid side by side in the order of their places,
// the members leave no room for another one beyond what alignment needs.
TEST(TaskRecord, FieldListCoversTheWholeRecord)
{
    TTree t;
    struct Span
    {
        size_t offset, size, align;
        std::string name;
    };
    std::vector<Span> spans;
    VisitTTreeFields(t, [&](const char *name, auto &field) {
        spans.push_back({ size_t(reinterpret_cast<const char *>(&field)
                                 - reinterpret_cast<const char *>(&t)),
                          sizeof field, alignof(std::decay_t<decltype(field)>), name });
    });
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.offset < b.offset; });
    auto alignUp = [](size_t n, size_t a) { return (n + a - 1) / a * a; };
    size_t end = 0;
    for (const Span &s : spans) {
        EXPECT_EQ(s.offset, alignUp(end, s.align))
            << "a member of TTree before \"" << s.name << "\" is not in VisitTTreeFields";
        end = s.offset + s.size;
    }
    EXPECT_EQ(sizeof(TTree), alignUp(end, alignof(TTree)))
        << "a member at the end of TTree is not in VisitTTreeFields";
}

// The test's full record really sets every field away from its default (a field added to the
// record and not set there would pass every comparison unnoticed).
TEST(TaskRecord, TheFullRecordSetsEveryField)
{
    const auto defaults = FieldTexts(TTree {});
    const auto full = FieldTexts(FullRecord(3));
    ASSERT_EQ(defaults.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_NE(full[i].second, defaults[i].second) << full[i].first;
}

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

// The journal names the output of every task of the run that is not done: under way,
// stopped with its partial output kept, or not started (its reserved name).
TEST(TaskJournal, OutputsOfTheRunsTasksThatAreNotDone)
{
    const struct
    {
        const char *state;
        bool named;
    } cases[] = { { "Converting", true }, { "Stopped", true }, { "Done", false },
                  { "Ready", true },      { "Waiting", true } };
    for (const auto &c : cases) {
        TaskNode root;
        TTree t;
        t.TaskId = 7;
        t.StateText = QLatin1String(c.state);
        root.appendChild(std::make_unique<TaskNode>(t, true, true));
        const Journal j = Capture(root, true, 1, [](qint32 id) {
            return id == 7 ? QStringLiteral("/out/a.mp4") : QString();
        });
        EXPECT_EQ(j.tasks[0].partialOutput.isEmpty(), !c.named) << c.state;
    }
}

// An end for an update's restart says so; an ordinary journal does not.
TEST(TaskJournal, ResumeAtStartSurvivesWriteAndRead)
{
    for (bool resume : { false, true }) {
        Journal j;
        j.endedNormally = true;
        j.resumeAtStart = resume;
        Journal read;
        QString why;
        ASSERT_TRUE(Parse(Serialize(j), read, &why)) << why.toStdString();
        EXPECT_EQ(read.resumeAtStart, resume);
    }
}

// A file left where the journal named a run's output is the run's own only when it is the very
// file (device and inode) the journal saw: empty, it is a reserved name; else a partial file.
TEST(TaskJournal, LeftOutputsAreKnownByDeviceAndInode)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("a_(new).mp4");
    auto write = [&out](const QByteArray &data) {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    };
    auto capture = [&out] {
        TaskNode root;
        TTree t;
        t.TaskId = 1;
        t.StateText = QStringLiteral("Converting");
        root.appendChild(std::make_unique<TaskNode>(t, true, true));
        return Capture(root, false, 1, [&out](qint32) { return out; }).tasks[0];
    };
    write({});
    Entry e = capture();
    EXPECT_NE(e.outputInode, 0);
    EXPECT_EQ(ClassifyLeftOutput(e), LeftOutput::Placeholder);
    write("some bytes");
    EXPECT_EQ(ClassifyLeftOutput(e), LeftOutput::Partial);
    // Another file in its place is not ours. (The run's file lives on under another name, so
    // that its inode is not handed to the new one.)
    const QString keep = dir.filePath("keep");
    ASSERT_EQ(::link(QFile::encodeName(out).constData(), QFile::encodeName(keep).constData()), 0);
    ASSERT_TRUE(QFile::remove(out));
    write({});
    EXPECT_EQ(ClassifyLeftOutput(e), LeftOutput::None);
    ASSERT_TRUE(QFile::remove(out));
    EXPECT_EQ(ClassifyLeftOutput(e), LeftOutput::None);
}
